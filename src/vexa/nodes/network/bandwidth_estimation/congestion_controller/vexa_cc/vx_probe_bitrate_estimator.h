#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "src/vexa/nodes/network/bandwidth_estimation/bwe_types.h"

namespace vexa {

// Rate that a probe cluster measured, from the feedback of its packets.
class VXProbeBitrateEstimator {
 public:
  // Rate in bps when the packet completed a valid measurement, else -1.
  int32_t handle_probe_and_estimate_bitrate(const SentPacketRecord& packet);
  std::optional<int32_t> fetch_and_reset_estimate();
  void set_min_size_scale(float scale) { min_size_scale_ = scale; }
  size_t cluster_count() const { return clusters_.size(); }

 private:
  struct ProbeClusterStats {
    int32_t num_probes = 0;
    int64_t first_send_ms = kPlusInfinity;
    int64_t last_send_ms = 0;
    int64_t first_receive_ms = kPlusInfinity;
    int64_t last_receive_ms = 0;
    int32_t size_last_send = 0;
    int32_t size_first_receive = 0;
    int32_t size_total = 0;
    int64_t last_sequence = -1;
    bool in_order = true;
  };

  std::map<int32_t, ProbeClusterStats> clusters_;
  std::optional<int32_t> estimated_bitrate_bps_;
  float min_size_scale_ = 1.0f;
};

}  // namespace vexa
