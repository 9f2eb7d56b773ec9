#include "src/vexa/engine/media/vx_payload_type_tables.h"

#include <strings.h>

#include <tuple>

#include "src/vexa/base/vx_mpeg4_audio_config.h"

namespace vexa {

const char* VXAudioCodecTypeName(int32_t codec_type) {
  switch (codec_type) {
    case kVXAudioCodecOpus:
      return "opus";
    case kVXAudioCodecPcma:
      return "PCMA";
    case kVXAudioCodecPcmu:
      return "PCMU";
    case kVXAudioCodecMp4aLatm:
      return "MP4A-LATM";
    case kVXAudioCodecG7221:
      return "G7221";
    default:
      return "Unknown";
  }
}

bool VXAudioPayloadTypeTable::FormatKey::operator<(const FormatKey& other) const {
  if (clock_rate != other.clock_rate) return clock_rate < other.clock_rate;
  if (channels != other.channels) return channels < other.channels;
  return strcasecmp(name.c_str(), other.name.c_str()) < 0;
}

VXAudioPayloadTypeTable::VXAudioPayloadTypeTable() {
  static const struct {
    const char* name;
    int32_t clock_rate;
    int32_t channels;
    int32_t payload_type;
  } kStatic[] = {
      {"PCMU", 8000, 1, 0},     {"GSM", 8000, 1, 3},
      {"G723", 8000, 1, 4},     {"DVI4", 8000, 1, 5},
      {"DVI4", 16000, 1, 6},    {"LPC", 8000, 1, 7},
      {"PCMA", 8000, 1, 8},     {"G722", 8000, 1, 9},
      {"L16", 44100, 2, 10},    {"L16", 44100, 1, 11},
      {"QCELP", 8000, 1, 12},   {"CN", 8000, 1, 13},
      {"MPA", 90000, 0, 14},    {"MPA", 90000, 1, 14},
      {"G728", 8000, 1, 15},    {"DVI4", 11025, 1, 16},
      {"DVI4", 22050, 1, 17},   {"G729", 8000, 1, 18},
      {"google-data", 0, 0, 109}, {"ILBC", 8000, 1, 102},
      {"ISAC", 16000, 1, 103},  {"ISAC", 32000, 1, 104},
      {"CN", 16000, 1, 105},    {"CN", 32000, 1, 106},
      {"google-sctp-data", 0, 0, 108}, {"opus", 48000, 2, 111},
      {"telephone-event", 48000, 1, 110}, {"telephone-event", 32000, 1, 112},
      {"telephone-event", 16000, 1, 113}, {"telephone-event", 8000, 1, 126},
  };
  for (const auto& entry : kStatic) {
    mappings_.emplace(FormatKey{entry.name, entry.clock_rate, entry.channels}, entry.payload_type);
  }
  reserved_.emplace(FormatKey{"red", 48000, 2}, 123);
  for (const auto& [key, type] : mappings_) used_.insert(type);
  for (const auto& [key, type] : reserved_) used_.insert(type);
  used_.insert(hxfec_payload_type_);
  used_.insert(red_payload_type_);
}

int32_t VXAudioPayloadTypeTable::next_payload_type() {
  const int32_t result = next_;
  used_.insert(result);
  do {
    ++next_;
    if (next_ >= upper_limit_ && !lower_range_entered_) {
      next_ = 35;
      lower_range_entered_ = true;
    }
  } while (used_.count(next_) != 0);
  return result;
}

std::optional<cricket::AudioCodec> VXAudioPayloadTypeTable::to_audio_codec(
    const VXAudioFormatRecord& record) {
  const std::string name = VXAudioCodecTypeName(record.codec_type);
  const FormatKey key{name, record.clock_rate, record.channels};
  auto it = mappings_.find(key);
  int32_t payload_type;
  if (it != mappings_.end()) {
    payload_type = it->second;
  } else {
    payload_type = next_payload_type();
    mappings_.emplace(key, payload_type);
  }
  cricket::AudioCodec codec(payload_type, name, record.clock_rate, 0,
                            static_cast<size_t>(record.channels < 0 ? 0 : record.channels));
  switch (record.codec_type) {
    case kVXAudioCodecOpus:
      codec.SetParam("minptime", "10");
      codec.SetParam("useinbandfec", "1");
      break;
    case kVXAudioCodecMp4aLatm:
      codec.SetParam("profile-level-id", "1");
      codec.SetParam("object", std::to_string(record.object_type));
      if (record.mode == 4) {
        codec.SetParam("cpresent", "0");
        codec.SetParam("config", BuildLatmConfigText(Mpeg4AudioConfig{
                                     record.object_type, record.clock_rate, record.channels}));
      } else {
        codec.SetParam("cpresent", "1");
      }
      break;
    case kVXAudioCodecG7221:
      codec.SetParam("bitrate", std::to_string(record.bitrate));
      break;
    default:
      break;
  }
  codec.AddFeedbackParam(cricket::FeedbackParam("rrtr", ""));
  codec.AddFeedbackParam(cricket::FeedbackParam("transport-cc", ""));
  codec.AddFeedbackParam(cricket::FeedbackParam("nack", ""));
  return codec;
}

cricket::AudioCodec VXAudioPayloadTypeTable::make_audio_rtx(const cricket::AudioCodec& codec) {
  return cricket::AudioCodec::CreateRtxCodec(next_payload_type(), codec.id, codec.clockrate,
                                             codec.channels);
}

cricket::AudioCodec VXAudioPayloadTypeTable::make_audio_red() {
  if (red_payload_type_ < 0) red_payload_type_ = next_payload_type();
  return cricket::AudioCodec(red_payload_type_, "red", 48000, 0, 2);
}

cricket::AudioCodec VXAudioPayloadTypeTable::make_audio_hxfec() {
  if (hxfec_payload_type_ < 0) hxfec_payload_type_ = next_payload_type();
  return cricket::AudioCodec(hxfec_payload_type_, "hxfec", 48000, 0, 2);
}

VXVideoPayloadTypeTable::VXVideoPayloadTypeTable() {
  VXVideoCodecInfo h264;
  h264.codec = kVXVideoCodecH264;
  h264.implementation = 0;
  h264.profile = 2;
  h264.type = 0;
  VXVideoCodecInfo quill = h264;
  quill.codec = kVXVideoCodecQuillVC1;
  descriptors_.emplace(96, h264);
  descriptors_.emplace(98, quill);
  rtx_types_.emplace(97, "H264");
  rtx_types_.emplace(99, "QuillVC1");
  rtx_types_.emplace(102, "red");
  used_ = {98, 96, 103, 101, 99, 97, 102};
}

int32_t VXVideoPayloadTypeTable::next_payload_type() {
  while (used_.count(next_) != 0) ++next_;
  const int32_t result = next_;
  used_.insert(result);
  while (used_.count(next_) != 0) ++next_;
  return result;
}

std::optional<cricket::VideoCodec> VXVideoPayloadTypeTable::to_video_codec(
    const VXVideoCodecInfo& descriptor, const std::string& profile_level_id,
    bool packetization_mode0) {
  int32_t payload_type = -1;
  for (const auto& [type, stored] : descriptors_) {
    if (stored.codec == descriptor.codec) {
      payload_type = type;
      break;
    }
  }
  if (payload_type < 0) {
    payload_type = next_payload_type();
    descriptors_.emplace(payload_type, descriptor);
  }
  cricket::VideoCodec codec(payload_type, VXVideoCodecName(descriptor.codec));
  if (descriptor.codec == kVXVideoCodecH264) {
    codec.SetParam("profile-level-id", profile_level_id);
    codec.SetParam("level-asymmetry-allowed", "1");
    if (packetization_mode0) codec.SetParam("packetization-mode", "0");
  }
  codec.AddFeedbackParam(cricket::FeedbackParam("goog-remb", ""));
  codec.AddFeedbackParam(cricket::FeedbackParam("transport-cc", ""));
  codec.AddFeedbackParam(cricket::FeedbackParam("ccm", "fir"));
  codec.AddFeedbackParam(cricket::FeedbackParam("nack", ""));
  codec.AddFeedbackParam(cricket::FeedbackParam("nack", "pli"));
  codec.AddFeedbackParam(cricket::FeedbackParam("sys-feedback", ""));
  codec.AddFeedbackParam(cricket::FeedbackParam("frame-ack", ""));
  if (descriptor.codec == kVXVideoCodecH264 || descriptor.codec == kVXVideoCodecQuillVC1 ||
      descriptor.codec == kVXVideoCodecVP8) {
    codec.AddFeedbackParam(cricket::FeedbackParam("rrtr", ""));
  }
  return codec;
}

cricket::VideoCodec VXVideoPayloadTypeTable::make_video_rtx(const cricket::VideoCodec& codec) {
  int32_t payload_type = -1;
  for (const auto& [type, name] : rtx_types_) {
    if (name == codec.name) {
      payload_type = type;
      break;
    }
  }
  if (payload_type < 0) payload_type = next_payload_type();
  return cricket::VideoCodec::CreateRtxCodec(payload_type, codec.id);
}

cricket::VideoCodec VXVideoPayloadTypeTable::make_video_red() {
  if (red_payload_type_ < 0) red_payload_type_ = next_payload_type();
  return cricket::VideoCodec(red_payload_type_, "red");
}

cricket::VideoCodec VXVideoPayloadTypeTable::make_video_hxfec() {
  if (hxfec_payload_type_ < 0) hxfec_payload_type_ = next_payload_type();
  return cricket::VideoCodec(hxfec_payload_type_, "hxfec");
}

}  // namespace vexa
