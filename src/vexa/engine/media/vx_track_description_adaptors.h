#pragma once

// Copies the negotiated media section of one track into the engine's
// per-stream records of the global context: the track record (SSRCs, header
// extensions, payload types, feedback switches) and the stream's send or
// receive context (codecs, encoder parameters, decoder table). One operation
// per track kind and direction, run on the thread of the engine or track call
// that uses it. The records must exist (the engine registers the stream
// first); an unknown track id changes nothing.

#include <cstdint>
#include <string>
#include <vector>

#include "src/vexa/base/webrtc/media/base/codec.h"
#include "src/vexa/webrtc_impl/webrtc/pc/session_description.h"
#include "webrtc/api/rtp_parameters.h"

namespace vexa {

class VXGlobalContext;

// The negotiated description of one track, as the peer-connection layer
// builds it; the codec list of the track's kind is the one read.
struct VXRemoteTrackDescription {
  std::string description_id;
  int32_t fec_mode = -1;  // 1: FEC SSRCs from "FEC-FR" groups
  cricket::StreamParams stream_params;
  std::vector<webrtc::RtpExtension> rtp_extensions;
  std::vector<cricket::AudioCodec> audio_codecs;
  std::vector<cricket::VideoCodec> video_codecs;
  bool operator==(const VXRemoteTrackDescription&) const = default;
};

// The kept header extensions of a media type (1 audio, 2 video; any other
// keeps all): unsupported ones dropped with a log line, sorted (encrypted
// first, then by URI), duplicates removed, and only the first present of
// transport-wide sequence number, absolute send time and time offset.
std::vector<webrtc::RtpExtension> filter_rtp_extensions(
    const std::vector<webrtc::RtpExtension>& extensions, int32_t media_type);

// SSRCs of the "SIM" group when there is one, else the first SSRC.
std::vector<uint32_t> primary_ssrcs_of(const cricket::StreamParams& params);

// All answer 0, except apply_video_send_description: 1 for an empty codec
// list (the track is then not created).
int apply_audio_send_description(VXGlobalContext& context, int32_t track_id,
                                 const VXRemoteTrackDescription& description);
int update_audio_send_description(VXGlobalContext& context, int32_t track_id,
                                  const VXRemoteTrackDescription& description);
int apply_audio_receive_description(VXGlobalContext& context, int32_t track_id,
                                    const VXRemoteTrackDescription& description);
int apply_video_send_description(VXGlobalContext& context, int32_t track_id,
                                 const VXRemoteTrackDescription& description);
int update_video_send_description(VXGlobalContext& context, int32_t track_id,
                                  const VXRemoteTrackDescription& description);
int apply_video_receive_description(VXGlobalContext& context, int32_t track_id,
                                    const VXRemoteTrackDescription& description);
// The audio send track's set_parameters: nothing to copy.
int set_audio_send_parameters(VXGlobalContext& context, int32_t track_id);

}  // namespace vexa
