#include "src/vexa/base/webrtc/media/base/codec.h"

#include <absl/strings/match.h>

#include <charconv>
#include <cstdio>
#include <limits>

#include "src/vexa/base/webrtc/media/base/quillvc1_profile_level_id.h"
#include "webrtc/api/video_codecs/h264_profile_level_id.h"

namespace cricket {

const char kCodecParamAssociatedPayloadType[] = "apt";
const char kCodecParamPacketizationMode[] = "packetization-mode";
const char kCodecParamObject[] = "object";
const char kCodecParamBitrate[] = "bitrate";

const char kRtxCodecName[] = "rtx";
const char kH264CodecName[] = "H264";
const char kQuillVC1CodecName[] = "QuillVC1";
const char kMp4aLatmCodecName[] = "MP4A-LATM";
const char kG7221CodecName[] = "G7221";

const char kRtcpFbParamNack[] = "nack";
const char kRtcpFbParamTransportCc[] = "transport-cc";
const char kRtcpFbParamRrtr[] = "rrtr";
const char kRtcpFbParamFrameAck[] = "frame-ack";
const char kRtcpFbParamSysFeedback[] = "sys-feedback";

namespace {

constexpr int kVideoClockrate = 90000;
// Both text forms are built in a buffer of this size (255 characters kept).
constexpr size_t kTextBufferSize = 256;

std::string ParamOrEmpty(const CodecParameterMap& params, const char* name) {
  const auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

std::string PacketizationMode(const CodecParameterMap& params) {
  const auto it = params.find(kCodecParamPacketizationMode);
  return it == params.end() ? std::string("0") : it->second;
}

// For formats that share a name: false when both carry `name` and differ.
bool SameOptionalParam(const Codec& a, const Codec& b, const char* name) {
  const std::string va = ParamOrEmpty(a.params, name);
  const std::string vb = ParamOrEmpty(b.params, name);
  return va.empty() || vb.empty() || va == vb;
}

}  // namespace

// ------------------------------------------------------------ feedback

bool FeedbackParam::operator==(const FeedbackParam& other) const {
  return absl::EqualsIgnoreCase(id_, other.id_) &&
         absl::EqualsIgnoreCase(param_, other.param_);
}

void FeedbackParams::Add(const FeedbackParam& param) {
  if (param.id().empty() || Has(param)) return;
  params_.push_back(param);
}

bool FeedbackParams::Has(const FeedbackParam& param) const {
  for (const FeedbackParam& p : params_) {
    if (p == param) return true;
  }
  return false;
}

void FeedbackParams::Intersect(const FeedbackParams& from) {
  std::vector<FeedbackParam> kept;
  for (const FeedbackParam& p : params_) {
    if (from.Has(p)) kept.push_back(p);
  }
  params_.swap(kept);
}

// --------------------------------------------------------------- codec

Codec::Codec(int id, const std::string& name, int clockrate)
    : id(id), name(name), clockrate(clockrate) {}

bool Codec::Matches(const Codec& other) const {
  if (id <= kMaxStaticPayloadType || other.id <= kMaxStaticPayloadType) {
    return id == other.id;
  }
  return absl::EqualsIgnoreCase(name, other.name);
}

bool Codec::GetParam(const std::string& param_name, std::string* out) const {
  const auto it = params.find(param_name);
  if (it == params.end()) return false;
  if (out != nullptr) *out = it->second;
  return true;
}

bool Codec::GetParam(const std::string& param_name, int* out) const {
  const auto it = params.find(param_name);
  if (it == params.end()) return false;
  const std::string& text = it->second;
  if (text.empty() || !((text[0] >= '0' && text[0] <= '9') || text[0] == '-')) {
    return false;
  }
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value, 10);
  if (result.ec != std::errc() || result.ptr != end) return false;
  if (value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  if (out != nullptr) *out = static_cast<int>(value);
  return true;
}

void Codec::SetParam(const std::string& param_name, const std::string& value) {
  params[param_name] = value;
}

void Codec::SetParam(const std::string& param_name, int value) {
  params[param_name] = std::to_string(value);
}

bool Codec::HasNack() const {
  return feedback_params.Has(FeedbackParam(kRtcpFbParamNack));
}
bool Codec::HasTransportCc() const {
  return feedback_params.Has(FeedbackParam(kRtcpFbParamTransportCc));
}
bool Codec::HasRrtr() const {
  return feedback_params.Has(FeedbackParam(kRtcpFbParamRrtr));
}
bool Codec::HasFrameAck() const {
  return feedback_params.Has(FeedbackParam(kRtcpFbParamFrameAck));
}
bool Codec::HasSysFeedback() const {
  return feedback_params.Has(FeedbackParam(kRtcpFbParamSysFeedback));
}

webrtc::RtpCodecParameters Codec::ToCodecParameters() const {
  webrtc::RtpCodecParameters codec_params;
  codec_params.payload_type = id;
  codec_params.name = name;
  codec_params.clock_rate = clockrate;
  codec_params.parameters.insert(params.begin(), params.end());
  return codec_params;
}

bool Codec::operator==(const Codec& other) const {
  return id == other.id && name == other.name && clockrate == other.clockrate &&
         params == other.params && feedback_params == other.feedback_params;
}

// --------------------------------------------------------------- audio

AudioCodec::AudioCodec(int id, const std::string& name, int clockrate,
                       int bitrate, size_t channels)
    : Codec(id, name, clockrate), bitrate(bitrate), channels(channels) {}

AudioCodec::AudioCodec(int id, const std::string& name, int clockrate,
                       size_t channels)
    : AudioCodec(id, name, clockrate, 0, channels) {}

AudioCodec AudioCodec::CreateRtxCodec(int rtx_payload_type,
                                      int associated_payload_type,
                                      int clockrate, size_t channels) {
  AudioCodec rtx(rtx_payload_type, kRtxCodecName, clockrate, 0, channels);
  rtx.SetParam(kCodecParamAssociatedPayloadType, associated_payload_type);
  return rtx;
}

bool AudioCodec::Matches(const AudioCodec& other) const {
  if (name == other.name && name == kMp4aLatmCodecName &&
      !SameOptionalParam(*this, other, kCodecParamObject)) {
    return false;
  }
  if (name == other.name && name == kG7221CodecName &&
      !SameOptionalParam(*this, other, kCodecParamBitrate)) {
    return false;
  }
  return Codec::Matches(other) &&
         (other.clockrate == 0 || clockrate == other.clockrate) &&
         (other.bitrate == 0 || bitrate <= 0 || bitrate == other.bitrate) &&
         ((channels < 2 && other.channels < 2) || channels == other.channels);
}

webrtc::RtpCodecParameters AudioCodec::ToCodecParameters() const {
  webrtc::RtpCodecParameters codec_params = Codec::ToCodecParameters();
  codec_params.num_channels = static_cast<int>(channels);
  codec_params.kind = MEDIA_TYPE_AUDIO;
  return codec_params;
}

std::string AudioCodec::ToString() const {
  char text[kTextBufferSize];
  std::snprintf(text, sizeof(text), "AudioCodec[%d:%s:%d:%d:%zu]", id,
                name.c_str(), clockrate, bitrate, channels);
  return text;
}

bool AudioCodec::operator==(const AudioCodec& other) const {
  return Codec::operator==(other) && bitrate == other.bitrate &&
         channels == other.channels;
}

// --------------------------------------------------------------- video

VideoCodec::VideoCodec() : Codec(0, std::string(), kVideoClockrate) {}

VideoCodec::VideoCodec(int id, const std::string& name)
    : Codec(id, name, kVideoClockrate) {
  SetDefaultParameters();
}

VideoCodec VideoCodec::CreateRtxCodec(int rtx_payload_type,
                                      int associated_payload_type) {
  VideoCodec rtx(rtx_payload_type, kRtxCodecName);
  rtx.SetParam(kCodecParamAssociatedPayloadType, associated_payload_type);
  return rtx;
}

bool VideoCodec::Matches(const VideoCodec& other) const {
  if (!Codec::Matches(other)) return false;
  if (absl::EqualsIgnoreCase(name, kH264CodecName)) {
    return webrtc::H264IsSameProfile(params, other.params) &&
           PacketizationMode(params) == PacketizationMode(other.params);
  }
  if (absl::EqualsIgnoreCase(name, kQuillVC1CodecName)) {
    return webrtc::IsSameQuillVC1Profile(params, other.params) &&
           PacketizationMode(params) == PacketizationMode(other.params);
  }
  return true;
}

void VideoCodec::SetDefaultParameters() {
  if (absl::EqualsIgnoreCase(name, kH264CodecName) ||
      absl::EqualsIgnoreCase(name, kQuillVC1CodecName)) {
    SetParam(kCodecParamPacketizationMode, "1");
  }
}

webrtc::RtpCodecParameters VideoCodec::ToCodecParameters() const {
  webrtc::RtpCodecParameters codec_params = Codec::ToCodecParameters();
  codec_params.kind = MEDIA_TYPE_VIDEO;
  return codec_params;
}

std::string VideoCodec::ToString() const {
  char text[kTextBufferSize];
  std::snprintf(text, sizeof(text), "VideoCodec[%d:%s]", id, name.c_str());
  return text;
}

// ---------------------------------------------------------------- data

DataCodec::DataCodec() : Codec(0, std::string(), kVideoClockrate) {}

DataCodec::DataCodec(int id, const std::string& name)
    : Codec(id, name, kVideoClockrate) {}

}  // namespace cricket
