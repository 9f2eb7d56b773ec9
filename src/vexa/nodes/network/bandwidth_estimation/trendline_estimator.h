#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

#include "src/vexa/nodes/network/bandwidth_estimation/bwe_types.h"

namespace vexa {

// Adaptive-threshold bounds in ms; 0 takes the default (6, 600, 10).
struct TrendlineThresholds {
  uint16_t min_threshold = 0;
  uint16_t max_threshold = 0;
  uint16_t overusing_time_threshold = 0;
};

class DelayIncreaseDetectorInterface {
 public:
  virtual ~DelayIncreaseDetectorInterface() = default;
  virtual void set_thresholds(const TrendlineThresholds& thresholds) = 0;
  virtual void update(double recv_delta_ms, double send_delta_ms, int64_t arrival_time_ms) = 0;
  virtual UsageState state() const = 0;
  virtual void set_min_threshold(double min_threshold) = 0;
  virtual void restore_min_threshold() = 0;
};

// Fits a line through the smoothed one-way delay variation of the last window
// of packet groups and turns its slope into a usage verdict.
class VXTrendlineEstimator : public DelayIncreaseDetectorInterface {
 public:
  VXTrendlineEstimator(size_t window_size, double smoothing_coef, double threshold_gain,
                       const TrendlineThresholds& thresholds);

  void set_thresholds(const TrendlineThresholds& thresholds) override;
  void update(double recv_delta_ms, double send_delta_ms, int64_t arrival_time_ms) override;
  UsageState state() const override { return state_; }
  void set_min_threshold(double min_threshold) override { min_threshold_ = min_threshold; }
  void restore_min_threshold() override { min_threshold_ = configured_.min_threshold; }

  double trend() const { return prev_trend_; }
  double threshold() const { return threshold_; }
  size_t history_size() const { return delay_hist_.size(); }

 private:
  void detect(double trend, double send_delta_ms, int64_t now_ms);
  void update_threshold(double modified_trend, int64_t now_ms);

  size_t window_size_;
  double smoothing_coef_;
  double threshold_gain_;
  int32_t num_of_deltas_ = 0;
  int64_t first_arrival_time_ms_ = -1;
  double accumulated_delay_ = 0;
  double smoothed_delay_ = 0;
  std::deque<std::pair<double, double>> delay_hist_;
  double k_up_ = 0.0087;
  double k_down_ = 0.039;
  double overusing_time_threshold_ = 10;
  double min_threshold_ = 6;
  double max_threshold_ = 600;
  double threshold_ = 12.5;
  int64_t last_update_ms_ = -1;
  double prev_trend_ = 0;
  OveruseHysteresis hysteresis_;
  UsageState state_ = UsageState::kNormal;
  TrendlineThresholds configured_;
};

}  // namespace vexa
