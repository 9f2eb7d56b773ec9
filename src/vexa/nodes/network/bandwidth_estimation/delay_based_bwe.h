#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "src/vexa/nodes/network/bandwidth_estimation/aimd_bitrate_control.h"
#include "src/vexa/nodes/network/bandwidth_estimation/bwe_types.h"
#include "src/vexa/nodes/network/bandwidth_estimation/inter_arrival.h"
#include "src/vexa/nodes/network/bandwidth_estimation/trendline_estimator.h"

namespace vexa {

// Throughput of acknowledged bytes: windowed byte counts refine a Bayesian
// estimate (kbps).
class BitrateEstimator {
 public:
  virtual ~BitrateEstimator() = default;
  virtual void update(int64_t at_ms, int32_t bytes);
  virtual std::optional<uint32_t> bitrate() const;
  virtual void expect_fast_rate_change() { bitrate_estimate_var_ += 200; }

 private:
  int32_t sum_ = 0;
  int32_t initial_window_ms_ = 500;
  int32_t noninitial_window_ms_ = 150;
  double uncertainty_scale_ = 10.0;
  int64_t current_window_ms_ = 0;
  int64_t prev_time_ms_ = -1;
  float bitrate_estimate_kbps_ = -1.0f;
  float bitrate_estimate_var_ = 50.0f;
};

class AckedBitrateTracker {
 public:
  void incoming_packet_feedback_vector(const std::vector<SentPacketRecord>& packets);
  std::optional<uint32_t> bitrate() const { return estimator_->bitrate(); }

 private:
  std::optional<int64_t> alr_ended_time_ms_;
  std::unique_ptr<BitrateEstimator> estimator_ = std::make_unique<BitrateEstimator>();
};

struct DelayBasedBweResult {
  bool updated = false;
  bool probe = false;
  int64_t target_bitrate_bps = 0;
  bool recovered_from_overuse = false;
  bool backoff_in_alr = false;
  uint8_t detector_state = 0;
};

struct DelayBasedBweConfig {
  std::optional<int64_t> max_bitrate_kbps;  // 30000 when absent
  TrendlineThresholds thresholds;
  std::optional<int64_t> min_bitrate_bps;  // taken when above 6999
  std::optional<float> low_rate_increase_factor;
};

// Send-side delay-based estimate from transport feedback.
class DelayBasedBwe {
 public:
  explicit DelayBasedBwe(const DelayBasedBweConfig& config);
  virtual ~DelayBasedBwe() = default;

  DelayBasedBweResult incoming_packet_feedback_vector(const std::vector<SentPacketRecord>& packets,
                                                      std::optional<int64_t> probe_bitrate_bps,
                                                      bool in_alr, int64_t now_us);
  void set_start_bitrate(int64_t bps);
  void set_min_bitrate(int64_t bps) { rate_control_.set_min_bitrate(bps); }
  void set_rtt(int64_t rtt_us) { rate_control_.set_rtt(rtt_us); }
  void set_low_rate_increase_factor(float f) { rate_control_.set_low_rate_increase_factor(f); }
  void apply_config(const DelayBasedBweConfig& config);
  void set_trend_min_threshold(double v) { detector_->set_min_threshold(v); }
  void restore_trend_min_threshold() { detector_->restore_min_threshold(); }
  UsageState detector_state() const { return detector_->state(); }
  int64_t latest_estimate() const { return rate_control_.latest_estimate(); }

 private:
  void incoming_packet_feedback(const SentPacketRecord& packet, int64_t now_us);
  DelayBasedBweResult maybe_update_estimate(std::optional<int64_t> acked_bitrate,
                                            std::optional<int64_t> probe_bitrate, bool recovered,
                                            int64_t now_us);

  std::unique_ptr<InterArrival> inter_arrival_;
  std::unique_ptr<DelayIncreaseDetectorInterface> detector_;
  int64_t last_seen_packet_us_ = kMinusInfinity;
  AimdBitrateControl rate_control_;
  size_t trendline_window_size_ = 20;
  double trendline_smoothing_coeff_ = 0.9;
  double trendline_threshold_gain_ = 4.0;
  int64_t prev_bitrate_ = 0;
  UsageState prev_state_ = UsageState::kNormal;
  TrendlineThresholds thresholds_;
  AckedBitrateTracker acked_bitrate_;
};

}  // namespace vexa
