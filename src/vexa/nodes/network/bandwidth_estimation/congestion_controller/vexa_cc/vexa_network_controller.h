#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/nodes/network/bandwidth_estimation/congestion_controller/vexa_cc/vx_probe_bitrate_estimator.h"
#include "src/vexa/nodes/network/bandwidth_estimation/congestion_controller/vexa_cc/vx_probe_controller.h"
#include "src/vexa/nodes/network/bandwidth_estimation/delay_based_bwe.h"
#include "src/vexa/nodes/network/bandwidth_estimation/net_link_quality_estimation.h"
#include "src/vexa/nodes/network/bandwidth_estimation/transport_feedback_adapter.h"

namespace vexa {

// Settings the controller reads; an absent value takes its default.
struct VexaNetworkControllerSettings {
  std::optional<double> pacing_factor;               // 4.5
  std::optional<bool> apply_loss_based;              // true
  std::optional<float> low_loss_threshold;           // 0.02
  std::optional<float> high_loss_threshold;          // 0.1
  std::optional<bool> delay_based_enabled;           // false
  std::optional<uint32_t> delay_based_floor_bps;     // 0
  std::optional<int32_t> start_bitrate_bps;          // 350000
  std::optional<int64_t> min_bitrate_bps;            // 200000; below 7000 ignored
  std::optional<bool> use_video_probe;               // true
  std::optional<int32_t> first_probe_timeout_ms;     // 0
  std::optional<float> low_rate_increase_factor;     // 1.08
  std::optional<bool> link_quality_enabled;          // false
  std::optional<bool> enable_jitter_adjust;          // false
  DelayBasedBweConfig delay_based;
};

struct VXPacerSettings {
  int64_t time_us = kPlusInfinity;
  int64_t pacing_rate_bps = 0;
  int64_t padding_rate_bps = 0;
  int64_t window = 300000;
  bool flag = true;
};

struct VXPacingGainInfo {
  int32_t kind = 0;
  int32_t cycle_index = -1;
  double pacing_gain = 1.0;
  int64_t congestion_window = 0;
};

struct VXTargetRateUpdate {
  int64_t at_time_us = kPlusInfinity;
  LinkQualityReport link_quality;
  int32_t target_bitrate_bps = 0;
  int32_t reserved = 0;
  float reserved_f = 1.0f;
};

struct VXNetworkControlUpdate {
  std::optional<VXPacerSettings> pacer_settings;
  std::vector<ProbeClusterRequest> probe_clusters;
  std::optional<VXPacingGainInfo> pacing_gain_info;
  VXTargetRateUpdate target_rate;
};

// Combines the loss-based rate, the delay-based estimate, probing and the
// receiver's estimate into a target bitrate. Single owner, no lock.
class VexaNetworkController {
 public:
  VexaNetworkController(const VexaNetworkControllerSettings& settings, const VXClock* clock);

  VXNetworkControlUpdate on_network_route_change();
  VXNetworkControlUpdate on_process_interval(int64_t now_us);
  VXNetworkControlUpdate on_receiver_estimate(int64_t now_us, int64_t bitrate_bps);
  VXNetworkControlUpdate on_round_trip_time(int64_t now_us, int64_t rtt_us);
  VXNetworkControlUpdate on_sent_packet(const VXSentPacket& packet);
  VXNetworkControlUpdate on_transport_loss_report(int64_t now_us, int32_t lost, int32_t expected);
  VXNetworkControlUpdate on_transport_packets_feedback(const TransportFeedbackReport& report);

  int64_t current_bitrate() const { return current_bitrate_; }
  int64_t loss_based_bitrate() const { return loss_based_bitrate_; }
  int64_t delay_based_bitrate() const { return delay_based_bitrate_; }
  uint8_t last_fraction_loss() const { return last_fraction_loss_; }
  int64_t min_bitrate_configured() const { return min_bitrate_configured_; }

  // Loss-based step, bounds and the minimum history (public for tables).
  void update_loss_based_estimate(int64_t now_us);
  void cap_bitrate_to_thresholds(int64_t now_us, int64_t bitrate_bps);
  void set_current_bitrate_for_test(int64_t bps) { current_bitrate_ = bps; }
  const std::deque<std::pair<int64_t, int64_t>>& min_bitrate_history() const {
    return min_bitrate_history_;
  }

 private:
  void update_min_history(int64_t now_us);
  int64_t clock_ms() const;

  const VXClock* clock_;
  std::deque<std::pair<int64_t, int64_t>> min_bitrate_history_;
  int64_t lost_packets_since_last_loss_update_ = 0;
  int32_t expected_packets_since_last_loss_update_ = 0;
  int64_t current_bitrate_;
  int64_t min_bitrate_configured_ = 200000;
  int64_t max_bitrate_configured_ = 1000000000;
  int64_t last_low_bitrate_log_ = kMinusInfinity;
  bool has_decreased_since_last_fraction_loss_ = false;
  int64_t last_loss_feedback_ = kMinusInfinity;
  int64_t last_loss_packet_report_ = kMinusInfinity;
  uint8_t last_fraction_loss_ = 0;
  int64_t last_round_trip_time_ = 0;
  int64_t bwe_incoming_ = 0;
  int64_t delay_based_bitrate_ = 0;
  int64_t time_last_decrease_ = kMinusInfinity;
  int64_t first_report_time_ = kMinusInfinity;
  bool apply_loss_based_;
  float low_loss_threshold_;
  float high_loss_threshold_;
  int64_t loss_based_bitrate_ = 0;
  uint8_t delay_detector_state_ = 0;
  int32_t loss_decrease_count_ = 0;
  int32_t estimate_decrease_count_ = 0;
  int32_t equal_delay_result_count_ = 0;
  bool link_quality_enabled_;
  bool enable_jitter_adjust_;
  NetLinkQualityEstimation link_quality_;
  LinkQualityReport link_quality_report_;
  DelayBasedBwe delay_based_bwe_;
  bool delay_based_enabled_;
  uint32_t delay_based_floor_;
  int32_t start_bitrate_;
  VXProbeBitrateEstimator probe_bitrate_estimator_;
  float low_rate_increase_factor_;
  int32_t probe_bitrate_for_stats_ = 0;
  bool use_video_probe_;
  int32_t first_probe_timeout_ms_;
  VXProbeController probe_controller_;
  int64_t initial_probe_time_ms_ = -1;
  int32_t last_reported_target_ = 0;
  uint8_t last_reported_loss_ = 0;
  int64_t last_reported_rtt_ms_ = 0;
  double pacing_factor_;
  bool probing_allowed_ = false;
  int64_t first_send_time_ms_ = 0;
};

}  // namespace vexa
