#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/core/vx_window_stats.h"
#include "src/vexa/nodes/network/bandwidth_estimation/aimd_bitrate_control.h"
#include "src/vexa/nodes/network/bandwidth_estimation/inter_arrival.h"
#include "src/vexa/nodes/network/bandwidth_estimation/overuse_estimator.h"

namespace vexa {

class RemoteBitrateObserver {
 public:
  virtual void on_receive_bitrate_changed(const std::vector<uint32_t>& ssrcs, uint32_t bitrate) = 0;
  virtual ~RemoteBitrateObserver() = default;
};

// Receive-side estimate from absolute send times: grouping, the over-use
// filter and detector, AIMD on the incoming rate, and probe bursts at start.
class RemoteBitrateEstimatorAbsSendTime {
 public:
  RemoteBitrateEstimatorAbsSendTime(RemoteBitrateObserver* observer, const VXClock* clock);

  void incoming_packet(int64_t arrival_time_ms, uint64_t payload_size, uint32_t ssrc,
                       std::optional<uint32_t> abs_send_time_24bits);
  bool latest_estimate(std::vector<uint32_t>* ssrcs, uint32_t* bitrate_bps);
  void on_rtt_update(int64_t avg_rtt_ms);
  void remove_stream(uint32_t ssrc);
  void set_min_bitrate(int64_t bitrate_bps);
  int64_t time_until_next_process() const { return 1000; }
  static uint32_t convert_ms_to_24bits(int64_t ms);
  size_t probe_count();

 private:
  struct Probe {
    int64_t send_time_ms;
    int64_t recv_time_ms;
    uint64_t payload_size;
  };
  struct Cluster {
    float send_mean_ms = 0;
    float recv_mean_ms = 0;
    uint64_t mean_size = 0;
    int32_t count = 0;
    int32_t num_above_min_delta = 0;
    int32_t send_bitrate_bps() const;
    int32_t recv_bitrate_bps() const;
  };

  void incoming_packet_info(int64_t arrival_time_ms, uint32_t send_time_24bits,
                            uint64_t payload_size, uint32_t ssrc);
  void timeout_streams(int64_t now_ms);
  std::list<Cluster> compute_clusters() const;
  const Cluster* find_best_probe(const std::list<Cluster>& clusters) const;
  bool process_clusters(int64_t now_ms);  // true when the estimate was set
  std::optional<int64_t> incoming_rate(int64_t at_ms);

  const VXClock* clock_;
  RemoteBitrateObserver* observer_;
  std::unique_ptr<InterArrival> inter_arrival_;
  std::unique_ptr<OveruseEstimator> estimator_;
  OveruseDetector detector_;
  VXRateCounter incoming_bitrate_{1, 1000};
  bool incoming_bitrate_initialized_ = false;
  std::list<Probe> probes_;
  uint64_t total_probes_received_ = 0;
  int64_t first_packet_time_ms_ = -1;
  int64_t last_update_ms_ = -1;
  std::mutex lock_;
  std::map<uint32_t, int64_t> ssrcs_;
  AimdBitrateControl remote_rate_;
};

}  // namespace vexa
