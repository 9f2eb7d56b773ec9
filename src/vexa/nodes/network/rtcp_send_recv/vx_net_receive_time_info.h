#pragma once

#include <cstdint>

namespace vexa {

// A reference time received from a sender, kept until an extended report
// answers it: the SSRC, the reference time as received and the local arrival
// time in compact NTP form (1/65536 s).
struct VXNetReceiveTimeInfo {
  uint32_t ssrc = 0;
  uint32_t reference_time = 0;
  uint32_t arrival_compact_ntp = 0;
};

}  // namespace vexa
