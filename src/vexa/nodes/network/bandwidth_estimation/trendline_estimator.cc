#include "src/vexa/nodes/network/bandwidth_estimation/trendline_estimator.h"

#include <algorithm>
#include <cmath>

namespace vexa {

VXTrendlineEstimator::VXTrendlineEstimator(size_t window_size, double smoothing_coef,
                                           double threshold_gain,
                                           const TrendlineThresholds& thresholds)
    : window_size_(window_size), smoothing_coef_(smoothing_coef), threshold_gain_(threshold_gain) {
  set_thresholds(thresholds);
}

void VXTrendlineEstimator::set_thresholds(const TrendlineThresholds& thresholds) {
  configured_.min_threshold = thresholds.min_threshold ? thresholds.min_threshold : 6;
  configured_.max_threshold = thresholds.max_threshold ? thresholds.max_threshold : 600;
  configured_.overusing_time_threshold =
      thresholds.overusing_time_threshold ? thresholds.overusing_time_threshold : 10;
  overusing_time_threshold_ = configured_.overusing_time_threshold;
  min_threshold_ = configured_.min_threshold;
  max_threshold_ = configured_.max_threshold;
}

void VXTrendlineEstimator::update(double recv_delta_ms, double send_delta_ms,
                                  int64_t arrival_time_ms) {
  num_of_deltas_ = std::min(num_of_deltas_ + 1, 1000);
  if (first_arrival_time_ms_ == -1) first_arrival_time_ms_ = arrival_time_ms;

  accumulated_delay_ += recv_delta_ms - send_delta_ms;
  smoothed_delay_ = smoothing_coef_ * smoothed_delay_ + (1 - smoothing_coef_) * accumulated_delay_;
  delay_hist_.emplace_back(static_cast<double>(arrival_time_ms - first_arrival_time_ms_),
                           smoothed_delay_);
  if (delay_hist_.size() > window_size_) delay_hist_.pop_front();

  double trend = prev_trend_;
  if (delay_hist_.size() == window_size_ && window_size_ > 0) {
    double sum_x = 0, sum_y = 0;
    for (const auto& p : delay_hist_) {
      sum_x += p.first;
      sum_y += p.second;
    }
    const double mean_x = sum_x / static_cast<double>(delay_hist_.size());
    const double mean_y = sum_y / static_cast<double>(delay_hist_.size());
    double numerator = 0, denominator = 0;
    for (const auto& p : delay_hist_) {
      numerator += (p.first - mean_x) * (p.second - mean_y);
      denominator += (p.first - mean_x) * (p.first - mean_x);
    }
    if (denominator != 0) trend = numerator / denominator;
  }
  detect(trend, send_delta_ms, arrival_time_ms);
}

void VXTrendlineEstimator::detect(double trend, double send_delta_ms, int64_t now_ms) {
  if (num_of_deltas_ < 2) {
    state_ = UsageState::kNormal;
    return;
  }
  const double modified_trend = std::min(num_of_deltas_, 60) * trend * threshold_gain_;
  state_ = hysteresis_.next(state_, modified_trend, threshold_, send_delta_ms,
                            overusing_time_threshold_, trend >= prev_trend_);
  prev_trend_ = trend;
  update_threshold(modified_trend, now_ms);
}

void VXTrendlineEstimator::update_threshold(double modified_trend, int64_t now_ms) {
  if (last_update_ms_ == -1) last_update_ms_ = now_ms;
  const double abs_trend = std::fabs(modified_trend);
  if (abs_trend > threshold_ + 15) {
    last_update_ms_ = now_ms;
    return;
  }
  const double k = abs_trend < threshold_ ? k_down_ : k_up_;
  const int64_t dt = std::min<int64_t>(now_ms - last_update_ms_, 100);
  threshold_ += k * (abs_trend - threshold_) * static_cast<double>(dt);
  if (threshold_ <= min_threshold_) {
    threshold_ = min_threshold_;
  } else if (threshold_ >= max_threshold_) {
    threshold_ = max_threshold_;
  }
  last_update_ms_ = now_ms;
}

}  // namespace vexa
