#pragma once

// Other parts of the engine know some members of the encoding and parameter
// records by older names: the five optional integers after the two
// priorities as "extra ints" (or, the fourth of them, "option a"), the eight
// layer settings as "layer ints" or "layer slots", the engine flags as "flag
// a/b/c", the preferred codec name as "codec name"/"extra text", the three
// engine values as "mode"/"option b", "degradation preference"/"encoding
// mode" and "layer index"/"option c", and the second encodings list as
// "configured encodings". These accessors map those names onto the record,
// position by position.

#include <optional>
#include <string>
#include <vector>

#include "webrtc/api/rtp_parameters.h"

namespace webrtc::encoding_alias {

// n = 1..5: ptime, max bitrate, min bitrate, max framerate, temporal layers.
inline std::optional<int>& extra_int(RtpEncodingParameters& e, int n) {
  switch (n) {
    case 1: return e.ptime;
    case 2: return e.max_bitrate_bps;
    case 3: return e.min_bitrate_bps;
    case 4: return e.max_framerate;
    default: return e.num_temporal_layers;
  }
}
inline std::optional<int>& option_a(RtpEncodingParameters& e) { return e.max_framerate; }

// n = 1..8: layer width, layer height, layer settings 3 to 8.
inline std::optional<int>& layer_int(RtpEncodingParameters& e, int n) {
  switch (n) {
    case 1: return e.layer_width;
    case 2: return e.layer_height;
    case 3: return e.layer_setting3;
    case 4: return e.layer_setting4;
    case 5: return e.layer_setting5;
    case 6: return e.layer_setting6;
    case 7: return e.layer_setting7;
    default: return e.layer_setting8;
  }
}
// i = 0..7, the same eight settings counted from 0.
inline std::optional<int>& layer_slot(RtpEncodingParameters& e, int i) {
  return layer_int(e, i + 1);
}

inline std::optional<bool>& flag_a(RtpEncodingParameters& e) { return e.engine_flag1; }
inline std::optional<bool>& flag_b(RtpEncodingParameters& e) { return e.engine_flag2; }
inline std::optional<bool>& flag_c(RtpEncodingParameters& e) { return e.engine_flag3; }
inline std::optional<bool>& global_flag(RtpEncodingParameters& e) { return e.engine_flag3; }
inline std::string& codec_name(RtpEncodingParameters& e) { return e.preferred_codec_name; }
inline std::string& extra_text(RtpEncodingParameters& e) { return e.preferred_codec_name; }
inline std::optional<int>& mode(RtpEncodingParameters& e) { return e.engine_value1; }
inline std::optional<int>& option_b(RtpEncodingParameters& e) { return e.engine_value1; }
inline std::optional<int>& degradation_preference(RtpEncodingParameters& e) {
  return e.engine_value2;
}
inline std::optional<int>& encoding_mode(RtpEncodingParameters& e) { return e.engine_value2; }
inline std::optional<int>& layer_index(RtpEncodingParameters& e) { return e.engine_value3; }
inline std::optional<int>& option_c(RtpEncodingParameters& e) { return e.engine_value3; }

inline std::vector<RtpEncodingParameters>& configured_encodings(RtpParameters& p) {
  return p.second_encodings;
}

}  // namespace webrtc::encoding_alias
