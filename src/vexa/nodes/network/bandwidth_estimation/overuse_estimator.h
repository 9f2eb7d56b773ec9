#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "src/vexa/nodes/network/bandwidth_estimation/bwe_types.h"

namespace vexa {

struct OveruseEstimatorOptions {
  double initial_slope = 8.0 / 512.0;
  double initial_offset = 0;
  double initial_e[2][2] = {{100, 0}, {0, 1e-1}};
  double initial_process_noise[2] = {1e-13, 1e-3};
  double initial_avg_noise = 0.0;
  double initial_var_noise = 50;
};

// Two-state Kalman filter over (inverse capacity, queueing delay offset).
class OveruseEstimator {
 public:
  static constexpr size_t kHistorySize = 60;
  static constexpr uint16_t kMaxDeltas = 1000;

  explicit OveruseEstimator(const OveruseEstimatorOptions& options);

  void update(int64_t arrival_delta_ms, double send_delta_ms, int32_t size_delta,
              UsageState state);
  double offset() const { return offset_; }
  double slope() const { return slope_; }
  double var_noise() const { return var_noise_; }
  uint16_t num_of_deltas() const { return num_of_deltas_; }
  size_t history_size() const { return ts_delta_hist_.size(); }

 private:
  double update_min_frame_period(double ts_delta);
  void update_noise_estimate(double residual, double min_frame_period, bool stable);

  OveruseEstimatorOptions options_;
  uint16_t num_of_deltas_ = 0;
  double slope_;
  double offset_;
  double prev_offset_;
  double e_[2][2];
  double process_noise_[2];
  double avg_noise_;
  double var_noise_;
  std::deque<double> ts_delta_hist_;
};

// Classifies the estimator's offset against a fixed threshold.
class OveruseDetector {
 public:
  virtual ~OveruseDetector() = default;
  UsageState detect(double offset, double send_delta_ms, uint16_t num_of_deltas, int64_t now_ms);
  UsageState state() const { return state_; }

 private:
  double threshold_ = 12.5;
  double overusing_time_threshold_ = 100;
  double prev_offset_ = 0;
  OveruseHysteresis hysteresis_;
  UsageState state_ = UsageState::kNormal;
};

}  // namespace vexa
