#pragma once

#include <cstdint>
#include <vector>

namespace vexa {

// One probe cluster for the pacer.
struct ProbeClusterRequest {
  int64_t at_time_us = 0;
  int64_t target_rate_bps = 0;
  int64_t target_duration_us = 0;
  int32_t target_probe_count = 0;
  int32_t id = 1;
  int32_t extra[4] = {0, 0, 0, -1};
};

// Decides when to send probe clusters: exponential probing at start, after a
// large drop of the estimate and when the maximum is raised.
class VXProbeController {
 public:
  enum class State { kInit = 0, kWaitingForProbingResult = 1, kProbingComplete = 2 };

  std::vector<ProbeClusterRequest> set_bitrates(int64_t min_bps, int64_t start_bps,
                                                int64_t max_bps, int64_t now_ms);
  std::vector<ProbeClusterRequest> set_estimated_bitrate(int64_t bitrate_bps, int64_t now_ms);
  std::vector<ProbeClusterRequest> process(int64_t now_ms);
  std::vector<ProbeClusterRequest> request_probe(int64_t now_ms);
  void reset(int64_t now_ms);
  void set_probing_complete() { state_ = State::kProbingComplete; }
  void set_cluster_shape(int32_t duration_ms, int32_t packet_count);
  State state() const { return state_; }

 private:
  std::vector<ProbeClusterRequest> initiate_probing(int64_t now_ms,
                                                    std::initializer_list<int64_t> rates,
                                                    bool probe_further);

  State state_ = State::kInit;
  int64_t min_bitrate_to_probe_further_ = 0;
  int64_t time_last_probing_initiated_ms_ = 0;
  int64_t estimated_bitrate_ = 0;
  int64_t start_bitrate_ = 0;
  int64_t max_bitrate_ = 0;
  int64_t last_bwe_drop_probing_time_ms_ = 0;
  int64_t time_of_last_large_drop_ms_ = 0;
  int64_t bitrate_before_last_large_drop_ = 0;
  int32_t min_probe_duration_ms_ = 30;
  int32_t min_probe_packets_ = 10;
};

}  // namespace vexa
