#include "src/vexa/engine/media/vx_rtp_parameter_adaptors.h"

#include <cstring>
#include <vector>

#include "src/vexa/base/vx_video_codec_info.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"
#include "src/vexa/webrtc_impl/webrtc/pc/rtp_encoding_aliases.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {
namespace {

namespace alias = webrtc::encoding_alias;

constexpr size_t kRtpParamLayerSettings = 14;
constexpr size_t kRtpParamEncodingWords = 24;  // 96 bytes

// Layer settings 0..8 and the encoding field each pairs with.
std::optional<int>& RtpParamPairedField(webrtc::RtpEncodingParameters& e, int setting) {
  switch (setting) {
    case 0: return alias::layer_int(e, 1);
    case 1: return alias::layer_int(e, 2);
    case 2: return alias::extra_int(e, 2);
    case 3: return alias::extra_int(e, 3);
    case 4: return alias::extra_int(e, 4);
    case 5: return alias::layer_int(e, 5);
    case 6: return alias::layer_int(e, 6);
    case 7: return alias::layer_int(e, 8);
    default: return alias::layer_int(e, 7);
  }
}

void RtpParamHeaderExtensions(const VXTrackStreamInfo& track, webrtc::RtpParameters& parameters) {
  parameters.header_extensions.clear();
  for (const VXRtpMeta::ExtensionMapping& m : track.rtp_extensions) {
    parameters.header_extensions.emplace_back(RtpExtensionUriFromType(m.type), m.id);
  }
}

int RtpParamReceive(VXGlobalContext& context, int32_t track_id,
                    webrtc::RtpParameters& parameters) {
  const VXTrackStreamInfo* track = context.find_track_info(track_id);
  if (!track) return 0;
  RtpParamHeaderExtensions(*track, parameters);
  parameters.encodings.emplace_back();
  parameters.encodings[0].ssrc = track->ssrc;
  return 0;
}

std::vector<int32_t>& RtpParamLayer(VXVideoSendInfo& send, size_t layer) {
  std::vector<int32_t>& settings = send.encode_params[layer];
  if (settings.size() < kRtpParamLayerSettings) settings.resize(kRtpParamLayerSettings, 0);
  return settings;
}

// Same presence and equal values where present.
bool RtpParamSameLayerKey(webrtc::RtpEncodingParameters& a, webrtc::RtpEncodingParameters& b) {
  return alias::layer_int(a, 1) == alias::layer_int(b, 1) &&
         alias::layer_int(a, 2) == alias::layer_int(b, 2) &&
         alias::extra_int(a, 4) == alias::extra_int(b, 4) &&
         alias::extra_int(a, 2) == alias::extra_int(b, 2);
}

void RtpParamSetEncodingLayer(VXVideoSendInfo& send, size_t k, int32_t layer) {
  // The lists were sized when the stream was added; later encodings are ignored.
  if (k < send.encoding_values.size()) send.encoding_values[k] = layer;
  if (k < send.encoding_params.size()) {
    if (send.encoding_params[k].empty()) send.encoding_params[k] = DefaultEncodingSettings();
    send.encoding_params[k].back() = layer;
  }
}

int32_t RtpParamEncodingLayer(const VXVideoSendInfo& send, size_t k) {
  if (k < send.encoding_params.size() && !send.encoding_params[k].empty()) {
    return send.encoding_params[k].back();
  }
  return k < send.encoding_values.size() ? send.encoding_values[k] : -1;
}

}  // namespace

std::vector<int32_t> DefaultEncodingSettings() {
  std::vector<int32_t> words(kRtpParamEncodingWords, 0);
  words[0] = 1 << 16;  // byte 2
  words[1] = 300000;
  words[2] = 2000000;
  words[3] = 15;
  words[6] = 1000;
  words[7] = 40;
  words[8] = 20;
  words[10] = 1;
  words[12] = 1;
  words[15] = 2000;
  const float ratio = 0.3f;
  std::memcpy(&words[16], &ratio, sizeof(ratio));
  words[17] = 37;
  words[18] = 1 << 8;  // byte 73
  return words;
}

int get_audio_receive_rtp_parameters(VXGlobalContext& context, int32_t track_id,
                                     webrtc::RtpParameters& parameters) {
  return RtpParamReceive(context, track_id, parameters);
}

int get_video_receive_rtp_parameters(VXGlobalContext& context, int32_t track_id,
                                     webrtc::RtpParameters& parameters) {
  return RtpParamReceive(context, track_id, parameters);
}

int get_audio_send_rtp_parameters(VXGlobalContext& context, int32_t track_id,
                                  webrtc::RtpParameters& parameters) {
  const VXTrackStreamInfo* track = context.find_track_info(track_id);
  if (!track) return 0;
  RtpParamHeaderExtensions(*track, parameters);
  parameters.encodings.resize(track->primary_ssrcs.size());
  for (size_t i = 0; i < track->primary_ssrcs.size(); ++i) {
    parameters.encodings[i].ssrc = track->primary_ssrcs[i];
  }
  return 0;
}

int get_video_send_rtp_parameters(VXGlobalContext& context, int32_t track_id,
                                  webrtc::RtpParameters& parameters) {
  const VXTrackStreamInfo* track = context.find_track_info(track_id);
  VXVideoSendInfo* send = context.find_video_send_info(track_id);
  if (!track || !send) return 0;
  RtpParamHeaderExtensions(*track, parameters);
  parameters.encodings.resize(track->primary_ssrcs.size());
  const auto enabled = static_cast<uint32_t>(send->active_stream_mask.load());
  for (size_t i = 0; i < parameters.encodings.size(); ++i) {
    webrtc::RtpEncodingParameters& e = parameters.encodings[i];
    e.ssrc = track->primary_ssrcs[i];
    const int32_t layer = RtpParamEncodingLayer(*send, i);
    if (layer >= 0 && static_cast<size_t>(layer) < send->encode_params.size()) {
      const std::vector<int32_t>& settings = RtpParamLayer(*send, static_cast<size_t>(layer));
      for (int s = 0; s <= 8; ++s) RtpParamPairedField(e, s) = settings[s];
    }
    e.active = false;
    for (int32_t j = 0; j < send->layer_count && j < 32 &&
                        static_cast<size_t>(j) < send->encode_params.size();
         ++j) {
      if ((enabled >> j) & 1u &&
          RtpParamLayer(*send, static_cast<size_t>(j))[13] == static_cast<int32_t>(i)) {
        e.active = true;
        break;
      }
    }
    if (send->positive_value_a > 0) alias::layer_int(e, 3) = send->positive_value_a;
    if (send->positive_value_b > 0) alias::layer_int(e, 4) = send->positive_value_b;
  }
  return 0;
}

int update_video_send_rtp_parameters(VXGlobalContext& context, int32_t track_id,
                                     const webrtc::RtpParameters& given) {
  VXVideoSendInfo* send = context.find_video_send_info(track_id);
  if (!send) return 0;
  webrtc::RtpParameters parameters = given;  // the aliases hand out references
  std::vector<webrtc::RtpEncodingParameters>& configured = alias::configured_encodings(parameters);
  const size_t layers = send->encode_params.size();
  const bool from_configured = configured.size() == layers;
  std::vector<webrtc::RtpEncodingParameters>& source =
      from_configured ? configured : parameters.encodings;
  for (size_t i = 0; i < layers && i < source.size(); ++i) {
    webrtc::RtpEncodingParameters& s = source[i];
    std::vector<int32_t>& settings = RtpParamLayer(*send, i);
    const std::optional<int>& index = alias::layer_index(s);
    settings[13] = index && from_configured ? *index : static_cast<int32_t>(i);
    for (int k = 0; k <= 8; ++k) {
      if (const std::optional<int>& v = RtpParamPairedField(s, k)) settings[k] = *v;
    }
    if (alias::layer_int(s, 3)) send->positive_value_a = *alias::layer_int(s, 3);
    if (alias::layer_int(s, 4)) send->positive_value_b = *alias::layer_int(s, 4);
    // Two-valued settings: presence byte 1, value byte 2 (true) or 1 (false).
    if (alias::flag_a(s)) settings[10] = 1 | ((*alias::flag_a(s) ? 2 : 1) << 8);
    if (alias::flag_b(s)) settings[11] = 1 | ((*alias::flag_b(s) ? 2 : 1) << 8);
    if (const std::optional<int>& pref = alias::degradation_preference(s)) {
      if (*pref == 1) settings[9] = 2;
      if (*pref == 2) settings[9] = 1;
      if (*pref == 3) settings[9] = 0;
      if (*pref == 1 && send->content_type == 1) {
        send->internal_content_type = 0;
        send->content_type_forced = 1;
        RTC_LOG(LS_INFO) << "screen content, but preference is MAINTAIN_FRAMERATE, set "
                            "internal_content_type to kCameraVideo";
      }
    }
    if (const std::optional<int>& mode = alias::mode(s); mode && (*mode == 0 || *mode == 1)) {
      send->stream_mode = *mode;
    }
    if (alias::global_flag(s)) context.video_send_global_flag = *alias::global_flag(s);
    const uint8_t codec = VXVideoCodecFromName(alias::codec_name(s));
    if (codec != kVXVideoCodecUnknown) settings[12] = 1 | (codec << 8);
  }
  for (size_t k = 0; k < parameters.encodings.size(); ++k) {
    if (configured.empty()) {
      RtpParamSetEncodingLayer(*send, k, static_cast<int32_t>(k));
      continue;
    }
    for (size_t c = 0; c < configured.size(); ++c) {
      if (RtpParamSameLayerKey(configured[c], parameters.encodings[k])) {
        RtpParamSetEncodingLayer(*send, k, static_cast<int32_t>(c));
        break;
      }
    }
  }
  send->layer_settings_copy = send->encode_params;
  return 0;
}

int prepare_video_send_context(VXGlobalContext& context, int32_t track_id,
                               const webrtc::RtpParameters& parameters,
                               const VXVideoSendSource& source) {
  VXVideoSendInfo* send = context.find_video_send_info(track_id);
  if (!send) return 0;
  int32_t content = 0;
  if (source.external_content_type) {
    content = *source.external_content_type;
  } else if (source.has_capture && source.capture_is_screen) {
    content = 1;
  }
  send->content_type = content;
  send->internal_content_type = content;
  const size_t count = parameters.encodings.size();
  const size_t kept = std::min(count, send->encoding_params.size());
  for (size_t k = 0; k < kept; ++k) {
    if (send->encoding_params[k].empty()) send->encoding_params[k] = DefaultEncodingSettings();
  }
  if (count > send->encoding_params.size()) {
    send->encoding_params.resize(count, DefaultEncodingSettings());
  }
  return update_video_send_rtp_parameters(context, track_id, parameters);
}

}  // namespace vexa
