#pragma once

// Negotiated RTP payload formats: payload type, encoding name, clock rate,
// format parameters and RTCP feedback; audio adds bitrate and channels.
// Plain values, copied freely between layers.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "webrtc/api/rtp_parameters.h"

namespace cricket {

using CodecParameterMap = std::map<std::string, std::string>;

extern const char kCodecParamAssociatedPayloadType[];  // "apt"
extern const char kCodecParamPacketizationMode[];      // "packetization-mode"
extern const char kCodecParamObject[];                 // "object"
extern const char kCodecParamBitrate[];                // "bitrate"

extern const char kRtxCodecName[];       // "rtx"
extern const char kH264CodecName[];      // "H264"
extern const char kQuillVC1CodecName[];  // "QuillVC1"
extern const char kMp4aLatmCodecName[];  // "MP4A-LATM"
extern const char kG7221CodecName[];     // "G7221"

extern const char kRtcpFbParamNack[];         // "nack"
extern const char kRtcpFbParamTransportCc[];  // "transport-cc"
extern const char kRtcpFbParamRrtr[];         // "rrtr"
extern const char kRtcpFbParamFrameAck[];     // "frame-ack"
extern const char kRtcpFbParamSysFeedback[];  // "sys-feedback"

// Highest payload type of the static range.
constexpr int kMaxStaticPayloadType = 95;

// One SDP rtcp-fb entry. Compared ignoring ASCII letter case.
class FeedbackParam {
 public:
  FeedbackParam() = default;
  explicit FeedbackParam(const std::string& id) : id_(id) {}
  FeedbackParam(const std::string& id, const std::string& param)
      : id_(id), param_(param) {}

  const std::string& id() const { return id_; }
  const std::string& param() const { return param_; }

  bool operator==(const FeedbackParam& other) const;
  bool operator!=(const FeedbackParam& other) const { return !(*this == other); }

 private:
  std::string id_;     // "nack", "transport-cc", ...
  std::string param_;  // "pli", ...; empty when none
};

// Ordered, duplicate-free list of feedback parameters without empty ids.
class FeedbackParams {
 public:
  // Ignores an entry with an empty id or equal to one already present.
  void Add(const FeedbackParam& param);
  bool Has(const FeedbackParam& param) const;
  // Removes every entry that `from` does not have; keeps the order.
  void Intersect(const FeedbackParams& from);
  void Clear() { params_.clear(); }

  const std::vector<FeedbackParam>& params() const { return params_; }

  bool operator==(const FeedbackParams& other) const { return params_ == other.params_; }
  bool operator!=(const FeedbackParams& other) const { return !(*this == other); }

 private:
  std::vector<FeedbackParam> params_;
};

struct Codec {
  int id = 0;
  std::string name;
  int clockrate = 0;
  CodecParameterMap params;
  FeedbackParams feedback_params;

  Codec() = default;
  Codec(int id, const std::string& name, int clockrate);
  Codec(const Codec&) = default;
  Codec(Codec&&) = default;
  Codec& operator=(const Codec&) = default;
  Codec& operator=(Codec&&) = default;
  virtual ~Codec() = default;

  // Payload-type rule: static types match only themselves; dynamic types
  // match by name, ignoring case.
  bool Matches(const Codec& other) const;

  bool GetParam(const std::string& name, std::string* out) const;
  // Whole-text base-10 value (first character a digit or '-') within the
  // 32-bit range; otherwise false with `out` untouched.
  bool GetParam(const std::string& name, int* out) const;
  void SetParam(const std::string& name, const std::string& value);
  void SetParam(const std::string& name, int value);

  void AddFeedbackParam(const FeedbackParam& param) { feedback_params.Add(param); }
  bool HasFeedbackParam(const FeedbackParam& param) const {
    return feedback_params.Has(param);
  }
  void IntersectFeedbackParams(const Codec& other) {
    feedback_params.Intersect(other.feedback_params);
  }

  bool HasNack() const;
  bool HasTransportCc() const;
  bool HasRrtr() const;
  bool HasFrameAck() const;
  bool HasSysFeedback() const;

  // Payload type, name, clock rate and format parameters; no feedback.
  virtual webrtc::RtpCodecParameters ToCodecParameters() const;

  bool operator==(const Codec& other) const;
  bool operator!=(const Codec& other) const { return !(*this == other); }
};

struct AudioCodec : public Codec {
  int bitrate = 0;      // bits per second, 0 unspecified
  size_t channels = 0;  // 0 and 1 both mean mono

  AudioCodec() = default;
  AudioCodec(int id, const std::string& name, int clockrate, int bitrate,
             size_t channels);
  AudioCodec(int id, const std::string& name, int clockrate, size_t channels);

  static AudioCodec CreateRtxCodec(int rtx_payload_type,
                                   int associated_payload_type, int clockrate,
                                   size_t channels);

  // Not symmetric: a zero clock rate or bitrate on `other` means "any".
  bool Matches(const AudioCodec& other) const;

  webrtc::RtpCodecParameters ToCodecParameters() const override;
  // AudioCodec[id:name:clockrate:bitrate:channels]
  std::string ToString() const;

  bool operator==(const AudioCodec& other) const;
  bool operator!=(const AudioCodec& other) const { return !(*this == other); }
};

struct VideoCodec : public Codec {
  // Clock rate 90000, no parameters.
  VideoCodec();
  // Clock rate 90000 and the default parameters of the name.
  VideoCodec(int id, const std::string& name);

  static VideoCodec CreateRtxCodec(int rtx_payload_type,
                                   int associated_payload_type);

  // Payload-type rule, then for H264 and QuillVC1 the same profile and the
  // same packetization mode (absent counts as "0").
  bool Matches(const VideoCodec& other) const;

  // "packetization-mode" "1" for H264 and QuillVC1 (any case).
  void SetDefaultParameters();

  webrtc::RtpCodecParameters ToCodecParameters() const override;
  // VideoCodec[id:name]
  std::string ToString() const;
};

struct DataCodec : public Codec {
  DataCodec();
  DataCodec(int id, const std::string& name);
};

}  // namespace cricket
