#pragma once

// The network state the bandwidth allocator hands the resilience
// controllers each allocation round.

#include <cstdint>

namespace vexa {

struct VXNetworkInformation {
  float loss = 0.0f;         // fraction of packets lost
  int32_t rtt_ms = 0;        // round-trip time
  bool congested = false;    // congestion signal
  float second_loss = 0.0f;  // used when `loss` is not positive
  int32_t delay_ms = 0;
  int32_t second_delay_ms = 0;  // used when `delay_ms` is 0
  // Read by the older bandwidth allocator only: its reference rate (bps),
  // a loss percentage and a flag byte (bit 2 is read).
  uint32_t rate_bps = 0;
  int32_t loss_percent = 0;
  uint8_t flags = 0;
};

}  // namespace vexa
