#pragma once

// A contributing or synchronisation source recently seen by a receiver.

#include <cstdint>
#include <optional>

namespace webrtc {

enum class RtpSourceType { SSRC, CSRC };

struct RtpSource {
  int64_t timestamp_ms = 0;
  uint32_t source_id = 0;
  RtpSourceType source_type = RtpSourceType::SSRC;
  std::optional<uint8_t> audio_level;
  uint32_t rtp_timestamp = 0;

  bool operator==(const RtpSource&) const = default;
};

}  // namespace webrtc
