#pragma once

// Between the negotiated codec records of the session description
// (cricket::AudioCodec, cricket::VideoCodec) and the media engine's codec
// types and per-stream records: codec names and types, the audio encoder
// parameters of a negotiated codec, the choice of the audio send codec, the
// decoder table of an audio receive stream, the RTX and RED/FEC payload-type
// bookkeeping and the local codec lists the engine offers. Free functions,
// no locks: they run on the thread of the engine or track call that uses
// them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/vexa/base/vx_video_codec_info.h"
#include "src/vexa/base/webrtc/media/base/codec.h"
#include "src/vexa/engine/config/vx_global_context_records.h"

namespace vexa {

struct VXAudioSendSettings;
class VXGlobalContext;
struct VXAudioFormatRecord;
class VXAudioPayloadTypeTable;
class VXVideoPayloadTypeTable;

// Exact, case-sensitive: "opus" 10001, "PCMA" 10002, "PCMU" 10003,
// "MP4A-LATM" 10004, "G7221" 10005; any other name 0.
uint32_t VXAudioCodecFromName(const std::string& name);
// The reverse; "Unknown" for any other type.
std::string VXAudioCodecName(uint32_t type);

// The engine-wide audio send configuration the send-codec choice reads.
struct VXAudioSendCodecConfig {
  uint32_t room_codec = 0;     // chosen by the server, 0 none
  uint32_t default_codec = 0;  // 0 none
  std::optional<int32_t> stereo;  // non-zero: stereo
  std::optional<int32_t> bitrate;
  std::optional<int32_t> sample_rate;
  std::optional<int32_t> channels;
  std::optional<bool> dtx;
  std::optional<bool> inband_fec;
  std::optional<int32_t> further[3];
};
VXAudioSendCodecConfig AudioSendCodecConfigFromSettings(const VXAudioSendSettings& settings);

using VXAudioEncParams = VXAudioSendInfo::EncParams;

void fill_audio_enc_params(const cricket::AudioCodec& codec, VXAudioEncParams& params);

// Chooses the send codec (the wanted one when offered, else the first
// supported one), fills the encoder parameters, the payload type and the
// track's feedback switches. False, nothing changed, when no supported codec
// is offered.
bool select_audio_codec(const VXAudioSendCodecConfig& config, VXAudioSendInfo& send,
                        VXTrackStreamInfo& track, const std::vector<cricket::AudioCodec>& codecs);

// Gives `context` its audio codec re-selection: select_audio_codec over the
// record's offered codecs with the context's audio send settings.
void install_audio_codec_selection(VXGlobalContext& context);

// The decoder table entry of one received codec; `configured_channels`
// replaces the channel count of opus.
VXAudioCodecInfo make_audio_codec_info(const cricket::AudioCodec& codec,
                                       std::optional<int32_t> configured_channels);

// Associated payload type -> RTX payload type. An RTX codec without a valid
// "apt" (0..127) ends the walk.
std::map<uint8_t, uint8_t> build_rtx_payload_map(const std::vector<cricket::AudioCodec>& codecs);
std::map<uint8_t, uint8_t> build_rtx_payload_map(const std::vector<cricket::VideoCodec>& codecs);

// 0, or 1 (logged, nothing changed) for an empty list.
int update_payload_types(VXTrackStreamInfo& track, const std::vector<cricket::AudioCodec>& codecs);
int update_payload_types(VXTrackStreamInfo& track, const std::vector<cricket::VideoCodec>& codecs);

// The engine's local codec lists, payload types from the tables.
std::vector<cricket::AudioCodec> build_audio_codec_list(
    const std::vector<VXAudioFormatRecord>& configured, VXAudioPayloadTypeTable& table);
std::vector<cricket::VideoCodec> build_video_codec_list(
    const std::vector<VXVideoCodecInfo>& descriptors, VXVideoPayloadTypeTable& table,
    int32_t h264_packetization_mode, bool per_profile);

}  // namespace vexa
