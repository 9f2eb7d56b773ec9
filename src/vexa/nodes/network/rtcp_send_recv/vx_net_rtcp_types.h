#pragma once

// Records the RTCP receive node hands to its callbacks.

#include <cstdint>

namespace vexa {

// One report block of a received SR or RR, with the SSRC of its sender.
struct VXNetReportBlock {
  uint32_t sender_ssrc = 0;
  uint32_t source_ssrc = 0;
  uint8_t fraction_lost = 0;  // 1/256
  int32_t cumulative_lost = 0;
  uint32_t extended_highest_sequence_number = 0;
  uint32_t jitter = 0;  // RTP timestamp units
  uint32_t last_sr = 0;  // compact NTP, 0 = none
  uint32_t delay_since_last_sr = 0;  // 1/65536 s
};

// A receiver reference time of a received XR and its local arrival.
struct VXNetReceiveTimeInfo {
  uint32_t sender_ssrc = 0;
  uint32_t ntp_mid = 0;      // middle 32 bits of the reference time
  uint32_t arrival_mid = 0;  // middle 32 bits of the local arrival time
};

}  // namespace vexa
