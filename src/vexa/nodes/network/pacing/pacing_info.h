#pragma once

#include <cstdint>

namespace vexa {

// Pacing information of a sent packet: the probe cluster it belonged to (or
// -1), the pacer's tag and pacing rate; it travels with the packet into the
// send-time history and back with its feedback.
struct PacingInfo {
  int32_t send_bitrate_bps = -1;
  int32_t probe_cluster_id = -1;
  int32_t probe_cluster_min_probes = -1;
  int32_t probe_cluster_min_bytes = -1;
  int32_t pacing_tag = -1;
  int64_t pacing_rate_kbps = -1;
  int64_t value_a = 0;
  int64_t value_b = 0;
  int64_t value_c = 1;
};

}  // namespace vexa
