#pragma once

// Measures a link instead of carrying media over it: sends its own probe RTP
// packets, runs probe clusters through its own probe controller, keeps short
// round-trip, loss and jitter statistics from the transport feedback of the
// ordinary (non-cluster) probe packets, and every 2 s of probing reports the
// measured bitrate and a quality score from 1 (good) to 5 (bad).
//
// `on_process` comes from the pacer's queue and `on_transport_feedback` from
// the feedback path; one lock of its own is held for the whole of each, and
// the callbacks run under it (they must not call back into the detector).

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "src/vexa/nodes/network/bandwidth_estimation/congestion_controller/vexa_cc/vexa_network_controller.h"

namespace vexa {

class VXNetRtpPacket;

struct DetectorSample {
  uint32_t total = 0;
  uint32_t received = 0;
  int32_t rtt_ms = 0;
  int32_t jitter_ms = 0;
  int64_t time_ms = 0;
};

class NetworkDetector {
 public:
  // (sub-pipeline id, bitrate kbps, loss, rtt ms, jitter ms, score)
  using ResultCallback = std::function<void(uint32_t, int32_t, float, int32_t, int32_t, int32_t)>;
  // (sub-pipeline id, SSRC, packet)
  using SendCallback = std::function<void(uint32_t, uint32_t, std::unique_ptr<VXNetRtpPacket>)>;

  // `max_rate_bps`: the configuration's maximum rate, 0 when none.
  explicit NetworkDetector(int64_t max_rate_bps);
  ~NetworkDetector();

  void set_identity(uint32_t sub_pipeline_id, uint32_t ssrc, uint8_t payload_type, int64_t now_ms);
  void set_send_callback(SendCallback callback);
  void set_result_callback(ResultCallback callback);

  VXNetworkControlUpdate on_process(int64_t now_ms);
  VXNetworkControlUpdate on_transport_feedback(const TransportFeedbackReport& report);

  // Inspection.
  int32_t max_bitrate() const { return max_bitrate_; }
  int32_t probe_max_bitrate() const { return probe_max_bitrate_; }
  int32_t probe_start_bitrate() const { return probe_start_bitrate_; }
  int32_t probe_bitrate() const { return probe_bitrate_; }
  float loss() const { return loss_; }
  int32_t rtt_ms() const { return rtt_ms_; }
  int32_t jitter_ms() const { return jitter_ms_; }
  size_t sample_count() const { return samples_.size(); }
  bool probing_armed() const { return probing_armed_; }
  int32_t quality_score() const;
  // Statistics as the feedback would leave them (for score tables).
  void set_statistics_for_test(float loss, int32_t rtt_ms, int32_t probe_bitrate) {
    loss_ = loss;
    rtt_ms_ = rtt_ms;
    probe_bitrate_ = probe_bitrate;
  }

 private:
  void send_probe_packet(size_t size, int64_t now_ms);
  std::vector<ProbeClusterRequest> decide_probing(int64_t now_ms);
  void collect_sample(const TransportFeedbackReport& report);
  void update_window(int64_t now_ms);
  VXPacerSettings pacer_settings(int64_t time_us) const;

  std::mutex lock_;
  VXProbeController probe_controller_;
  VXProbeBitrateEstimator probe_estimator_;
  int32_t max_bitrate_ = 5000000;
  int32_t min_bitrate_ = 200000;
  int32_t probe_max_bitrate_;
  int32_t probe_start_bitrate_;
  std::deque<DetectorSample> samples_;
  int32_t window_total_packets_ = 0;
  int32_t window_received_packets_ = 0;
  float loss_ = 0;
  int32_t rtt_ms_ = 1;
  int32_t probe_bitrate_ = 0;
  int32_t jitter_ms_ = 0;
  std::vector<std::pair<int32_t, int32_t>> probe_extensions_{{5, 5}};
  int64_t last_decision_ms_ = 0;
  int64_t last_restart_ms_ = 0;
  int64_t start_ms_ = 0;
  int64_t last_probe_result_ms_ = 0;
  int64_t last_probe_packet_ms_ = 0;
  uint16_t probe_sequence_number_ = 0;
  uint32_t sub_pipeline_id_ = 0;
  uint32_t ssrc_ = 0;
  uint8_t payload_type_ = 0;
  ResultCallback result_callback_;
  SendCallback send_callback_;
  int64_t last_stats_ms_ = 0;
  bool probing_armed_ = false;
};

}  // namespace vexa
