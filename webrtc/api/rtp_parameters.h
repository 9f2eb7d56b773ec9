#pragma once

// RTP parameter records passed between the session description, the
// transports and the RTP senders and receivers. Plain values: copies are
// deep, nothing is shared. Every optional member is absent after default
// construction.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "webrtc/api/media_types.h"

namespace webrtc {

enum class RtcpFeedbackType { CCM, LNTF, NACK, REMB, TRANSPORT_CC };
enum class RtcpFeedbackMessageType { GENERIC_NACK, PLI, FIR };

// One RTCP feedback mechanism of a codec.
struct RtcpFeedback {
  RtcpFeedback() = default;
  explicit RtcpFeedback(RtcpFeedbackType t) : type(t) {}
  RtcpFeedback(RtcpFeedbackType t, RtcpFeedbackMessageType m)
      : type(t), message_type(m) {}

  RtcpFeedbackType type = RtcpFeedbackType::CCM;
  std::optional<RtcpFeedbackMessageType> message_type;
  bool operator==(const RtcpFeedback&) const = default;
};

struct RtpCodecParameters {
  std::string name;
  cricket::MediaType kind = cricket::MEDIA_TYPE_AUDIO;
  int payload_type = 0;
  std::optional<int> clock_rate;
  std::optional<int> num_channels;
  std::optional<int> max_ptime;
  std::optional<int> ptime;
  std::vector<RtcpFeedback> rtcp_feedback;
  // Format parameters ("fmtp" name and value).
  std::unordered_map<std::string, std::string> parameters;

  bool operator==(const RtpCodecParameters&) const = default;
};

// One negotiated RTP header extension.
struct RtpExtension {
  RtpExtension() = default;
  RtpExtension(std::string u, int i) : uri(std::move(u)), id(i) {}
  RtpExtension(std::string u, int i, bool e)
      : uri(std::move(u)), id(i), encrypt(e) {}

  std::string uri;
  int id = 0;
  bool encrypt = false;

  bool operator==(const RtpExtension&) const = default;

  // ---- Session-description additions: the text form used in logs and the
  // engine's header-extension URIs. Defined with the URI lists in
  // src/vexa/webrtc_impl/webrtc/pc/rtp_extension.cc.
  // "{uri: <uri>, id: <id>[, encrypt]}"
  std::string ToText() const;
  // The RFC 6904 marker written before the URI of an encrypted extension.
  static const char kEncryptHeaderExtensionsUri[];
  static const char kAudioLevelUri[];
  static const char kTimestampOffsetUri[];
  static const char kAbsSendTimeUri[];
  static const char kVideoRotationUri[];
  static const char kTransportSequenceNumberUri[];
  static const char kPlayoutDelayUri[];
  static const char kVideoContentTypeUri[];
  static const char kFrameMarkingUri[];
  static const char kVideoTimingUri[];
  static const char kMidUri[];
  static const char kDecodingTimestampUri[];
  static const char kCompositionTimeUri[];
  static const char kGenericFrameDescriptorUri[];
  static const char kColorSpaceUri[];
  static const char kRidUri[];
  static const char kRepairedRidUri[];
  static const char kFrameDescriptorUri[];
  static const char kStreamStartInfoUri[];
  static const char kStreamEventSessionIdUri[];
  static const char kReferenceFrameTimestampUri[];
  static const char kFrameTypeUri[];
  static const char kFrameSeqRangeUri[];
  static const char kVelaUri[];
  static const char kStreamSyncInfoUri[];
  // ---- end of session-description additions
};

// Header-extension parameters of an RTP parameter set.
using RtpHeaderExtensionParameters = RtpExtension;

struct RtcpParameters {
  std::optional<uint32_t> ssrc;
  std::string cname;
  bool reduced_size = false;
  bool mux = true;

  bool operator==(const RtcpParameters&) const = default;
};

enum class FecMechanism { RED, RED_AND_ULPFEC, FLEXFEC };

struct RtpFecParameters {
  RtpFecParameters() = default;
  explicit RtpFecParameters(FecMechanism m) : mechanism(m) {}
  RtpFecParameters(FecMechanism m, uint32_t s) : ssrc(s), mechanism(m) {}

  std::optional<uint32_t> ssrc;
  FecMechanism mechanism = FecMechanism::RED;

  bool operator==(const RtpFecParameters&) const = default;
};

struct RtpRtxParameters {
  RtpRtxParameters() = default;
  explicit RtpRtxParameters(uint32_t s) : ssrc(s) {}

  std::optional<uint32_t> ssrc;

  bool operator==(const RtpRtxParameters&) const = default;
};

enum class DtxStatus { DISABLED, ENABLED };

enum class DegradationPreference {
  DISABLED = 0,
  MAINTAIN_FRAMERATE = 1,
  MAINTAIN_RESOLUTION = 2,
  BALANCED = 3,
};

inline constexpr double kDefaultBitratePriority = 1.0;

// One encoding (simulcast layer or video profile) of a sender.
struct RtpEncodingParameters {
  std::optional<uint32_t> ssrc;
  std::optional<int> codec_payload_type;
  std::optional<RtpFecParameters> fec;
  std::optional<RtpRtxParameters> rtx;
  std::optional<DtxStatus> dtx;
  double bitrate_priority = kDefaultBitratePriority;
  double network_priority = kDefaultBitratePriority;
  std::optional<int> ptime;
  std::optional<int> max_bitrate_bps;
  std::optional<int> min_bitrate_bps;
  std::optional<int> max_framerate;
  std::optional<int> num_temporal_layers;
  std::optional<double> scale_resolution_down_by;
  std::optional<double> scale_framerate_down_by;

  // Engine layer settings, filled from the video-layer and video-profile
  // configuration; stored and copied here only.
  std::optional<int> layer_width;
  std::optional<int> layer_height;
  std::optional<int> layer_setting3;
  std::optional<int> layer_setting4;
  std::optional<int> layer_setting5;
  std::optional<int> layer_setting6;
  std::optional<int> layer_setting7;
  std::optional<int> layer_setting8;

  bool active = true;
  std::string rid;
  std::vector<std::string> dependency_rids;

  std::optional<bool> engine_flag1;
  std::optional<bool> engine_flag2;
  // "H264", "QuillVC1" or "Auto" when set.
  std::string preferred_codec_name;
  std::optional<int> engine_value1;
  std::optional<int> engine_value2;
  std::optional<int> engine_value3;
  std::optional<bool> engine_flag3;

  bool operator==(const RtpEncodingParameters&) const = default;
};

struct RtpParameters {
  std::string transaction_id;
  std::string mid;
  std::vector<RtpCodecParameters> codecs;
  std::vector<RtpExtension> header_extensions;
  std::vector<RtpEncodingParameters> encodings;
  // Engine: the second list of encodings a video track may carry.
  std::vector<RtpEncodingParameters> second_encodings;
  RtcpParameters rtcp;
  DegradationPreference degradation_preference =
      DegradationPreference::BALANCED;

  bool operator==(const RtpParameters&) const = default;
};

struct RtpHeaderExtensionCapability {
  RtpHeaderExtensionCapability() = default;
  explicit RtpHeaderExtensionCapability(std::string u) : uri(std::move(u)) {}
  RtpHeaderExtensionCapability(std::string u, int id)
      : uri(std::move(u)), preferred_id(id) {}

  std::string uri;
  std::optional<int> preferred_id;
  bool preferred_encrypt = false;

  bool operator==(const RtpHeaderExtensionCapability&) const = default;
};

struct RtpCodecCapability {
  std::string name;
  cricket::MediaType kind = cricket::MEDIA_TYPE_AUDIO;
  std::optional<int> clock_rate;
  std::optional<int> preferred_payload_type;
  std::optional<int> max_ptime;
  std::optional<int> ptime;
  std::optional<int> num_channels;
  std::vector<RtcpFeedback> rtcp_feedback;
  std::unordered_map<std::string, std::string> parameters;
  std::unordered_map<std::string, std::string> options;
  int max_temporal_layer_count = 0;
  int max_spatial_layer_count = 0;
  bool svc_multi_stream_support = false;

  bool operator==(const RtpCodecCapability&) const = default;
};

struct RtpCapabilities {
  std::vector<RtpCodecCapability> codecs;
  std::vector<RtpHeaderExtensionCapability> header_extensions;
  std::vector<FecMechanism> fec;

  bool operator==(const RtpCapabilities&) const = default;
};

}  // namespace webrtc
