#pragma once

// Between the tracks' RtpParameters (SSRCs, per-encoding settings, header
// extensions) and the engine's records in the global context: the track
// record and, for video send streams, the per-layer settings of the video
// send context. Run on the calling track or engine thread; all answer 0, and
// an unknown track id changes nothing.

#include <cstdint>
#include <optional>

#include "webrtc/api/rtp_parameters.h"

namespace vexa {

class VXGlobalContext;

int get_audio_receive_rtp_parameters(VXGlobalContext& context, int32_t track_id,
                                     webrtc::RtpParameters& parameters);
int get_audio_send_rtp_parameters(VXGlobalContext& context, int32_t track_id,
                                  webrtc::RtpParameters& parameters);
int get_video_receive_rtp_parameters(VXGlobalContext& context, int32_t track_id,
                                     webrtc::RtpParameters& parameters);
int get_video_send_rtp_parameters(VXGlobalContext& context, int32_t track_id,
                                  webrtc::RtpParameters& parameters);

int update_video_send_rtp_parameters(VXGlobalContext& context, int32_t track_id,
                                     const webrtc::RtpParameters& parameters);

// What a new video send track's configuration says about its source.
struct VXVideoSendSource {
  std::optional<int32_t> external_content_type;  // an external source's type
  bool has_capture = false;                       // a capture object is given
  bool capture_is_screen = false;                 // and its screen flag is set
};

// Content type from the source, one settings record per encoding (new ones
// with their defaults), then update_video_send_rtp_parameters.
int prepare_video_send_context(VXGlobalContext& context, int32_t track_id,
                               const webrtc::RtpParameters& parameters,
                               const VXVideoSendSource& source);

// The 24 words of a new per-encoding settings record.
std::vector<int32_t> DefaultEncodingSettings();

}  // namespace vexa
