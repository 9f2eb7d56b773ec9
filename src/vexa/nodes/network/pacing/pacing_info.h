#pragma once

#include <cstdint>

namespace vexa {

// Pacing information of a sent packet (56 bytes, copied whole): the send
// bitrate and the probe cluster it belonged to (id -1 outside a cluster, with
// the cluster's minimum packet and byte counts), then the fields the pacer
// fills for packets outside a cluster: `extra[0]` the pacing-gain cycle index
// and `extra[1]` the pacing rate in kbps. It travels with the packet into the
// send-time history and back with its feedback; fields the pacer leaves keep
// their defaults.
struct PacingInfo {
  int32_t send_bitrate_bps = -1;
  int32_t probe_cluster_id = -1;
  int32_t probe_cluster_min_probes = -1;
  int32_t probe_cluster_min_bytes = -1;
  int32_t extra[4] = {-1, -1, -1, -1};
  int64_t extra64[2] = {0, 0};
  int64_t last = 1;
};

}  // namespace vexa
