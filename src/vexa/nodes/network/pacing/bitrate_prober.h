#pragma once

// Schedules bandwidth probes for the paced sender: keeps the requested probe
// clusters in order, decides when probing starts, when the next probe packet
// is due and when a cluster is complete. Used under the pacer's lock only.

#include <cstddef>
#include <cstdint>
#include <deque>

#include "src/vexa/nodes/network/pacing/pacing_info.h"

namespace vexa {

// The part of congestion control's probe request the prober reads.
struct ProbeClusterConfig {
  int64_t target_bitrate_bps = 0;
  int64_t target_duration_us = 0;
  int32_t target_probe_count = 0;
};

class BitrateProber {
 public:
  enum class State { kDisabled = 0, kInactive = 1, kActive = 2, kSuspended = 3 };

  static constexpr int64_t kClusterTimeoutMs = 5000;
  static constexpr int32_t kMinProbePackets = 5;
  static constexpr int64_t kMinProbeDurationMs = 15;
  static constexpr int32_t kMinPacketSizeToProbe = 200;
  static constexpr int64_t kMaxProbeDelayMs = 3;

  BitrateProber();

  void set_enabled(bool enabled);
  bool is_probing() const { return state_ == State::kActive; }
  State state() const { return state_; }
  void create_probe_cluster(int32_t bitrate_bps, int64_t now_ms, const ProbeClusterConfig& request);
  void on_incoming_packet(uint64_t size, int64_t now_ms);
  int32_t time_until_next_probe(int64_t now_ms) const;
  PacingInfo current_cluster() const;
  int32_t recommended_min_probe_size() const;
  void probe_sent(int64_t now_ms, int32_t bytes);
  size_t cluster_count() const { return clusters_.size(); }

 private:
  struct ProbeCluster {
    PacingInfo pace_info;
    int32_t sent_probes = 0;
    int32_t sent_bytes = 0;
    int64_t time_created_ms = 0;
    int64_t time_started_ms = -1;
  };

  void DropExpired(int64_t now_ms);

  State state_ = State::kDisabled;
  std::deque<ProbeCluster> clusters_;
  int64_t next_probe_time_ms_ = -1;
  int32_t next_cluster_id_ = 0;
};

}  // namespace vexa
