#include "src/vexa/nodes/network/bandwidth_estimation/overuse_estimator.h"

#include <algorithm>
#include <cmath>

#include "webrtc/rtc_base/logging.h"

namespace vexa {

OveruseEstimator::OveruseEstimator(const OveruseEstimatorOptions& options)
    : options_(options),
      slope_(options.initial_slope),
      offset_(options.initial_offset),
      prev_offset_(options.initial_offset),
      avg_noise_(options.initial_avg_noise),
      var_noise_(options.initial_var_noise) {
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) e_[i][j] = options.initial_e[i][j];
    process_noise_[i] = options.initial_process_noise[i];
  }
}

double OveruseEstimator::update_min_frame_period(double ts_delta) {
  if (ts_delta_hist_.size() >= kHistorySize) ts_delta_hist_.pop_front();
  double min_period = ts_delta;
  for (double d : ts_delta_hist_) min_period = std::min(d, min_period);
  ts_delta_hist_.push_back(ts_delta);
  return min_period;
}

void OveruseEstimator::update_noise_estimate(double residual, double min_frame_period,
                                             bool stable) {
  if (!stable) return;
  const double alpha = num_of_deltas_ > 300 ? 0.002 : 0.01;
  const double beta = std::pow(1 - alpha, min_frame_period * 30.0 / 1000.0);
  avg_noise_ = beta * avg_noise_ + (1 - beta) * residual;
  var_noise_ = beta * var_noise_ + (1 - beta) * (avg_noise_ - residual) * (avg_noise_ - residual);
  if (var_noise_ < 1) var_noise_ = 1;
}

void OveruseEstimator::update(int64_t arrival_delta_ms, double send_delta_ms, int32_t size_delta,
                              UsageState state) {
  const double min_frame_period = update_min_frame_period(send_delta_ms);
  const double t_ts_delta = static_cast<double>(arrival_delta_ms) - send_delta_ms;
  const double fs_delta = size_delta;
  if (num_of_deltas_ < kMaxDeltas) ++num_of_deltas_;

  e_[0][0] += process_noise_[0];
  e_[1][1] += process_noise_[1];
  if ((state == UsageState::kOverusing && offset_ < prev_offset_) ||
      (state == UsageState::kUnderusing && offset_ > prev_offset_)) {
    e_[1][1] += 10 * process_noise_[1];
  }
  const double h[2] = {fs_delta, 1.0};
  const double eh[2] = {e_[0][0] * h[0] + e_[0][1] * h[1], e_[1][0] * h[0] + e_[1][1] * h[1]};
  const double residual = t_ts_delta - slope_ * h[0] - offset_;

  const double max_residual = 3.0 * std::sqrt(var_noise_);
  const double clipped = std::clamp(residual, -max_residual, max_residual);
  update_noise_estimate(clipped, min_frame_period, state == UsageState::kNormal);

  const double denom = var_noise_ + h[0] * eh[0] + eh[1];
  const double k[2] = {eh[0] / denom, eh[1] / denom};
  const double e00 = e_[0][0], e01 = e_[0][1], e10 = e_[1][0], e11 = e_[1][1];
  e_[0][0] = (1 - k[0] * h[0]) * e00 - k[0] * e10;
  e_[0][1] = (1 - k[0] * h[0]) * e01 - k[0] * e11;
  e_[1][0] = -k[1] * h[0] * e00 + (1 - k[1]) * e10;
  e_[1][1] = -k[1] * h[0] * e01 + (1 - k[1]) * e11;
  const bool positive_semi_definite = e_[0][0] + e_[1][1] >= 0 &&
                                      e_[0][0] * e_[1][1] - e_[0][1] * e_[1][0] >= 0 &&
                                      e_[0][0] >= 0;
  if (!positive_semi_definite) {
    RTC_LOG(LS_ERROR) << "The over-use estimator's covariance matrix is no longer semi-definite.";
  }
  slope_ += k[0] * residual;
  prev_offset_ = offset_;
  offset_ += k[1] * residual;
}

UsageState OveruseDetector::detect(double offset, double send_delta_ms, uint16_t num_of_deltas,
                                   int64_t /*now_ms*/) {
  if (num_of_deltas < 2) return UsageState::kNormal;
  const double t = std::min<int>(num_of_deltas, 60) * offset;
  state_ = hysteresis_.next(state_, t, threshold_, send_delta_ms, overusing_time_threshold_,
                            offset >= prev_offset_);
  prev_offset_ = offset;
  return state_;
}

}  // namespace vexa
