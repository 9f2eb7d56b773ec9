#include "src/vexa/engine/media/vx_codec_adaptors.h"

#include <strings.h>

#include <algorithm>

#include "src/vexa/base/vx_mpeg4_audio_config.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/media/vx_payload_type_tables.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {
namespace {

bool CodecAdaptorNameIs(const std::string& name, const char* wanted) {
  return strcasecmp(name.c_str(), wanted) == 0;
}

template <typename CodecT>
std::map<uint8_t, uint8_t> CodecAdaptorRtxMap(const std::vector<CodecT>& codecs) {
  std::map<uint8_t, uint8_t> map;
  for (const CodecT& codec : codecs) {
    if (codec.name != cricket::kRtxCodecName) continue;
    int apt = -1;
    if (!codec.GetParam(cricket::kCodecParamAssociatedPayloadType, &apt) || apt < 0 ||
        apt > 127) {
      RTC_LOG(LS_WARNING) << "RTX codec with invalid or no associated payload type: "
                          << codec.ToString();
      break;
    }
    map[static_cast<uint8_t>(apt)] = static_cast<uint8_t>(codec.id);
  }
  return map;
}

template <typename CodecT>
int CodecAdaptorUpdatePayloadTypes(VXTrackStreamInfo& track, const std::vector<CodecT>& codecs) {
  if (codecs.empty()) {
    RTC_LOG(LS_WARNING) << "update payload types with empty codecs";
    return 1;
  }
  track.payload_types.clear();
  track.red_payload_type = 0xFF;
  track.fec_payload_type = 0xFF;
  for (const CodecT& codec : codecs) {
    const auto payload_type = static_cast<uint8_t>(codec.id);
    track.payload_types.push_back(payload_type);
    if (CodecAdaptorNameIs(codec.name, "red")) track.red_payload_type = payload_type;
    if (CodecAdaptorNameIs(codec.name, "hxfec")) track.fec_payload_type = payload_type;
  }
  return 0;
}

}  // namespace

uint32_t VXAudioCodecFromName(const std::string& name) {
  return static_cast<uint32_t>(VXAudioCodecIdFromName(name));
}

std::string VXAudioCodecName(uint32_t type) {
  return VXAudioCodecTypeName(static_cast<int32_t>(type));
}

VXAudioSendCodecConfig AudioSendCodecConfigFromSettings(const VXAudioSendSettings& settings) {
  VXAudioSendCodecConfig config;
  config.room_codec =
      settings.audio_codec_present ? static_cast<uint32_t>(settings.audio_codec) : 0;
  config.default_codec = static_cast<uint32_t>(std::max(settings.default_audio_codec, 0));
  config.stereo = settings.mode;
  config.bitrate = settings.bitrate;
  config.sample_rate = settings.sr;
  config.channels = settings.chn;
  config.dtx = settings.usedtx;
  config.inband_fec = settings.useInbandfec;
  config.further[0] = settings.inbandfecMode;
  return config;
}

void fill_audio_enc_params(const cricket::AudioCodec& codec, VXAudioEncParams& params) {
  params.mode_nonzero = codec.channels > 1;
  params.enc_codec_type = static_cast<int32_t>(VXAudioCodecFromName(codec.name));
  params.enc_sample_rate = codec.clockrate;
  params.enc_channel_num = static_cast<int32_t>(codec.channels);
  params.frame_ms = 20;
  int value = 0;
  if (codec.GetParam("ptime", &value)) {
    params.frame_ms = value <= 20 ? 20 : value <= 40 ? 40 : 60;
  }
  if (codec.GetParam("useinbandfec", &value)) params.inband_fec = value != 0;
  if (codec.GetParam("usedtx", &value)) params.dtx = value != 0;
  if (CodecAdaptorNameIs(codec.name, cricket::kG7221CodecName) &&
      codec.GetParam(cricket::kCodecParamBitrate, &value)) {
    params.bitrate = value;
  }
  if (params.enc_codec_type == kVXAudioCodecOpus) {
    params.enc_channel_num = codec.GetParam("stereo", &value) && value == 1 ? 2 : 1;
  }
  if (params.enc_codec_type == kVXAudioCodecMp4aLatm) {
    if (codec.GetParam(cricket::kCodecParamObject, &value)) params.value_2 = value;
    if (codec.GetParam("cpresent", &value)) params.value_1 = value == 0 ? 4 : 3;
  }
}

bool select_audio_codec(const VXAudioSendCodecConfig& config, VXAudioSendInfo& send,
                        VXTrackStreamInfo& track,
                        const std::vector<cricket::AudioCodec>& codecs) {
  uint32_t wanted = config.room_codec;
  if (wanted == 0 || wanted == 10006) {
    RTC_LOG(LS_WARNING)
        << "signal server sent invalid audio codec, using default audio codec: opus.";
    wanted = config.default_codec != 0 ? config.default_codec : kVXAudioCodecOpus;
  }
  RTC_LOG(LS_INFO) << "select_audio_codec: room_codec: " << config.room_codec
                   << ", (opus:10001).";
  const cricket::AudioCodec* choice = nullptr;
  for (const cricket::AudioCodec& codec : codecs) {
    const uint32_t type = VXAudioCodecFromName(codec.name);
    if (type == 0) {
      RTC_LOG(LS_INFO) << "Unknown codec " << codec.name;
      continue;
    }
    if (!choice) choice = &codec;
    if (type == wanted) {
      choice = &codec;
      break;
    }
  }
  if (!choice) return false;

  VXAudioEncParams& params = send.audio_enc_params;
  fill_audio_enc_params(*choice, params);
  if (CodecAdaptorNameIs(choice->name, "opus")) {
    if (config.stereo) params.mode_nonzero = *config.stereo != 0;
    if (config.bitrate) {
      params.bitrate = *config.bitrate;
      send.bitrate_c = *config.bitrate;
      send.bitrate_d = *config.bitrate;
    }
    if (config.sample_rate) params.enc_sample_rate = *config.sample_rate;
    if (config.channels) params.enc_channel_num = *config.channels;
    if (config.dtx) params.dtx = *config.dtx;
    if (config.inband_fec) params.inband_fec = *config.inband_fec;
    if (config.further[0]) params.inbandfecMode = *config.further[0];
    if (config.further[1]) params.value_3 = *config.further[1];
    if (config.further[2]) params.value_1c = *config.further[2];
    send.params_applied = false;
  }
  send.payload_type = static_cast<uint8_t>(choice->id);
  track.fb_transport_cc = choice->HasTransportCc();
  track.fb_rrtr = choice->HasRrtr();
  track.fb_nack = choice->HasNack();
  return true;
}

void install_audio_codec_selection(VXGlobalContext& context) {
  VXGlobalContext* owner = &context;
  context.audio_codec_selector = [owner](VXAudioSendInfo& send, VXTrackStreamInfo& track) {
    const VXAudioSendCodecConfig config = AudioSendCodecConfigFromSettings(owner->settings().audio_send);
    return select_audio_codec(config, send, track, send.codecs);
  };
}

VXAudioCodecInfo make_audio_codec_info(const cricket::AudioCodec& codec,
                                       std::optional<int32_t> configured_channels) {
  VXAudioCodecInfo info;
  info.codec_type = VXAudioCodecFromName(codec.name);
  info.sample_rate = static_cast<uint32_t>(std::max(codec.clockrate, 0));
  info.channels = static_cast<uint32_t>(codec.channels);
  info.aac_trans_type = 1;
  info.aac_aot = 2;
  info.params = codec.params;
  info.flag = false;
  int value = 0;
  if (info.codec_type == kVXAudioCodecMp4aLatm) {
    // An "object" that is no decimal integer keeps the default.
    if (codec.GetParam(cricket::kCodecParamObject, &value) && value >= 0) {
      info.aac_aot = static_cast<uint32_t>(value);
    }
    std::string cpresent;
    info.aac_trans_type = codec.GetParam("cpresent", &cpresent) && cpresent == "0" ? 4 : 3;
    std::string config_text;
    Mpeg4AudioConfig latm;
    if (info.aac_trans_type == 4 && codec.GetParam("config", &config_text) &&
        ParseLatmConfigText(config_text, &latm)) {
      info.aac_aot = static_cast<uint32_t>(latm.object_type);
      info.sample_rate = static_cast<uint32_t>(latm.sample_rate);
      info.channels = static_cast<uint32_t>(latm.channels);
    }
  }
  if (info.codec_type == kVXAudioCodecOpus) {
    info.channels = codec.GetParam("stereo", &value) && value == 1 ? 2 : 1;
    if (configured_channels) info.channels = static_cast<uint32_t>(*configured_channels);
  }
  return info;
}

std::map<uint8_t, uint8_t> build_rtx_payload_map(const std::vector<cricket::AudioCodec>& codecs) {
  return CodecAdaptorRtxMap(codecs);
}
std::map<uint8_t, uint8_t> build_rtx_payload_map(const std::vector<cricket::VideoCodec>& codecs) {
  return CodecAdaptorRtxMap(codecs);
}

int update_payload_types(VXTrackStreamInfo& track,
                         const std::vector<cricket::AudioCodec>& codecs) {
  return CodecAdaptorUpdatePayloadTypes(track, codecs);
}
int update_payload_types(VXTrackStreamInfo& track,
                         const std::vector<cricket::VideoCodec>& codecs) {
  return CodecAdaptorUpdatePayloadTypes(track, codecs);
}

std::vector<cricket::AudioCodec> build_audio_codec_list(
    const std::vector<VXAudioFormatRecord>& configured, VXAudioPayloadTypeTable& table) {
  std::vector<cricket::AudioCodec> list;
  for (const VXAudioFormatRecord& record : configured) {
    std::optional<cricket::AudioCodec> codec = table.to_audio_codec(record);
    if (!codec) continue;
    list.push_back(*codec);
    if (record.codec_type == kVXAudioCodecOpus) list.push_back(table.make_audio_rtx(*codec));
  }
  list.push_back(table.make_audio_hxfec());
  const cricket::AudioCodec red = table.make_audio_red();
  list.push_back(red);
  list.push_back(table.make_audio_rtx(red));
  return list;
}

std::vector<cricket::VideoCodec> build_video_codec_list(
    const std::vector<VXVideoCodecInfo>& descriptors, VXVideoPayloadTypeTable& table,
    int32_t h264_packetization_mode, bool per_profile) {
  std::vector<VXVideoCodecInfo> unique;
  for (const VXVideoCodecInfo& d : descriptors) {
    const bool seen = std::any_of(unique.begin(), unique.end(), [&](const VXVideoCodecInfo& u) {
      return u.codec == d.codec && (!per_profile || u.profile == d.profile);
    });
    if (!seen) unique.push_back(d);
  }
  VXVideoCodecInfo quill;
  quill.codec = kVXVideoCodecQuillVC1;
  quill.implementation = 0;
  quill.profile = 1;
  quill.type = 0;
  unique.push_back(quill);

  std::vector<cricket::VideoCodec> list;
  for (const VXVideoCodecInfo& d : unique) {
    if (d.codec == kVXVideoCodecQuillVC1Scc) continue;
    std::string profile_level_id = "42e01f";
    if (per_profile) {
      switch (d.profile) {
        case 5: profile_level_id = "640032"; break;
        case 2: profile_level_id = "428032"; break;
        case 4: profile_level_id = "640c32"; break;
        case 3: profile_level_id = "4d0032"; break;
        default: break;
      }
    }
    if (std::optional<cricket::VideoCodec> codec = table.to_video_codec(d, profile_level_id, true)) {
      list.push_back(*codec);
      list.push_back(table.make_video_rtx(*codec));
    }
    if (d.codec == kVXVideoCodecH264 && h264_packetization_mode != 0) {
      if (std::optional<cricket::VideoCodec> codec =
              table.to_video_codec(d, profile_level_id, false)) {
        list.push_back(*codec);
        list.push_back(table.make_video_rtx(*codec));
      }
    }
  }
  const cricket::VideoCodec red = table.make_video_red();
  list.push_back(red);
  list.push_back(table.make_video_rtx(red));
  list.push_back(table.make_video_hxfec());
  return list;
}

}  // namespace vexa
