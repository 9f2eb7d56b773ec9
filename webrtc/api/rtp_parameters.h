#pragma once

// Codec entries of the RTP parameters record.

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
  RtcpFeedbackType type = RtcpFeedbackType::NACK;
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

}  // namespace webrtc
