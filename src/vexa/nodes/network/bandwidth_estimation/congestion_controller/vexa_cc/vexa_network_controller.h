#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/nodes/network/bandwidth_estimation/congestion_controller/vexa_cc/vx_active_prober.h"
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
  // Active prober: the switch, the target selection and its own settings.
  std::optional<bool> active_prober_enabled;         // false
  std::optional<bool> use_gcc_if_higher;             // true
  std::optional<bool> use_active_rtt;                // false
  std::optional<int32_t> num_to_overuse_state;       // 5
  std::optional<int32_t> num_to_heavy_compete_state; // 50
  VXActiveProberSettings active_prober;
  std::optional<bool> low_quality_boost;             // false
  std::optional<bool> remote_low_loss_substitution;  // false
  // Loss-deviation factors of the link-quality estimate (0.2 and 0.125).
  std::optional<float> loss_std_big;
  std::optional<float> loss_std_small;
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

// A snapshot of the controller for the statistics; the prober's figures stay
// 0 while the prober is off.
struct VXNetworkControllerStats {
  int32_t delay_based_bps = 0;
  int32_t receiver_estimate_bps = 0;
  int32_t loss_based_bps = 0;
  int32_t delay_detector_state = 0;
  LinkQualityReport link_quality;
  int32_t prober_target_bps = 0;
  int32_t gcc_target_count = 0;
  int32_t process_count = 0;
  int32_t remote_quality[3] = {0, 0, 0};
  int32_t prober_counters[6] = {0, 0, 0, 0, 0, 0};
  int32_t overuse_count = 0;
  int32_t reserved_a[3] = {0, 0, 0};
  int32_t loss_decrease_count = 0;
  int32_t estimate_decrease_count = 0;
  int32_t reserved_b = 0;
  int32_t last_probe_bps = 0;
  int32_t reserved_c = 0;
  int32_t last_reported_target_bps = 0;
};

// Combines the loss-based rate, the delay-based estimate, probing and the
// receiver's estimate into a target bitrate. Single owner, no lock.
class VexaNetworkController {
 public:
  VexaNetworkController(const VexaNetworkControllerSettings& settings, const VXClock* clock);

  VXNetworkControlUpdate on_network_route_change();
  // Reads the prober's counters and the per-report counts, which restart.
  VXNetworkControllerStats get_network_stats();
  // Re-reads every setting; the running estimate and the measured state stay.
  void apply_config(const VexaNetworkControllerSettings& settings);
  VXNetworkControlUpdate on_process_interval(int64_t now_us);
  VXNetworkControlUpdate on_receiver_estimate(int64_t now_us, int64_t bitrate_bps);
  VXNetworkControlUpdate on_round_trip_time(int64_t now_us, int64_t rtt_us);
  VXNetworkControlUpdate on_sent_packet(const VXSentPacket& packet);
  VXNetworkControlUpdate on_transport_loss_report(int64_t now_us, int32_t lost, int32_t expected);
  VXNetworkControlUpdate on_transport_packets_feedback(const TransportFeedbackReport& report);
  // The remote quality report with its first two values swapped, as the
  // send side delivers it.
  void on_remote_network_quality(uint8_t q2, uint8_t q1, uint8_t q3, int32_t unused, int64_t time_ms);

  // Target selection with the active prober (public for tables).
  void select_target(int32_t* target, uint8_t* loss, int64_t* rtt_ms, VXPacingGainInfo* info);
  bool blend_competing_target(int32_t* target);
  const VXActiveProber& active_prober() const { return active_prober_; }
  VXActiveProber& active_prober() { return active_prober_; }
  bool competing() const { return competing_; }
  int32_t overuse_count() const { return overuse_count_; }

  int64_t current_bitrate() const { return current_bitrate_; }
  int64_t loss_based_bitrate() const { return loss_based_bitrate_; }
  int64_t delay_based_bitrate() const { return delay_based_bitrate_; }
  uint8_t last_fraction_loss() const { return last_fraction_loss_; }
  int64_t min_bitrate_configured() const { return min_bitrate_configured_; }
  int32_t start_bitrate() const { return start_bitrate_; }
  double pacing_factor() const { return pacing_factor_; }
  bool apply_loss_based() const { return apply_loss_based_; }
  bool delay_based_enabled() const { return delay_based_enabled_; }
  bool enable_new_active_probe() const { return enable_new_active_probe_; }
  bool link_quality_enabled() const { return link_quality_enabled_; }
  bool low_quality_boost() const { return low_quality_boost_; }
  bool remote_low_loss_substitution() const { return remote_low_loss_substitution_; }
  bool active_prober_enabled() const { return active_prober_enabled_; }
  int32_t equal_delay_result_count() const { return equal_delay_result_count_; }
  const NetLinkQualityEstimation& link_quality() const { return link_quality_; }
  // The remote quality values of the last report (first, second, third).
  void set_remote_quality_for_test(uint8_t q1, uint8_t q2, uint8_t q3) {
    remote_quality_[0] = q1;
    remote_quality_[1] = q2;
    remote_quality_[2] = q3;
  }
  LinkQualityReport& link_quality_report_for_test() { return link_quality_report_; }
  void set_delay_based_bitrate_for_test(int64_t bps) { delay_based_bitrate_ = bps; }
  void set_equal_delay_result_count_for_test(int32_t n) { equal_delay_result_count_ = n; }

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
  bool active_prober_enabled_;
  bool use_gcc_if_higher_;
  bool use_active_rtt_;
  bool enable_new_active_probe_ = false;
  int32_t num_to_overuse_state_;
  int32_t num_to_heavy_compete_state_;
  int32_t overuse_count_ = 0;
  bool competing_ = false;
  int32_t gcc_target_count_ = 0;
  int32_t process_count_ = 0;
  uint8_t remote_quality_[3] = {0, 0, 0};
  int64_t remote_quality_time_ms_ = 0;
  VXActiveProber active_prober_;
  bool low_quality_boost_ = false;
  bool remote_low_loss_substitution_ = false;
};

}  // namespace vexa
