#include "src/vexa/nodes/network/quality/vx_net_quality_evaluator.h"

#include <algorithm>

namespace vexa {

namespace {

constexpr double kBucketTolerance = 0.0001;

}  // namespace

int32_t VXNetQualityEvaluator::quality_bucket(double value, double threshold) {
  if (value >= threshold + kBucketTolerance) return 5;
  const double step = threshold / 4;
  if (value < step + kBucketTolerance) return 1;
  for (int32_t n = 3; n >= 1; --n) {
    if (value >= n * step + kBucketTolerance) return n + 1;
  }
  return 0;
}

int32_t VXNetQualityEvaluator::AdjustedLevel(int32_t verdict, int32_t level) const {
  if (!config_.qoe_related) return level;
  if (verdict == 1) return std::max(level - 2, 1);
  if (verdict == 3) return std::min(level + 1, 5);
  return level;
}

void VXNetQualityEvaluator::evaluate(const NetQualityInput& input, int32_t* level,
                                     int32_t* verdict, int32_t* adjusted_level) const {
  if (level == nullptr || verdict == nullptr || adjusted_level == nullptr) return;
  *level = 0;
  *verdict = 0;
  *adjusted_level = 0;
  if (!config_.enabled) return;
  if (!config_.rate_screen_audio && input.is_audio && input.is_screen) return;
  const bool screen_video = input.is_screen && !input.is_audio;
  int32_t rated;
  if (input.use_network_metrics) {
    if (input.rtt <= 0) return;
    const int32_t rtt_bucket = quality_bucket(
        input.rtt, screen_video ? config_.screen_rtt_threshold : config_.rtt_threshold);
    const int32_t loss_bucket = quality_bucket(
        input.loss, screen_video ? config_.screen_loss_threshold : config_.loss_threshold);
    if (rtt_bucket < 1 || rtt_bucket > 5 || loss_bucket < 1 || loss_bucket > 5) return;
    rated = std::max(rtt_bucket, loss_bucket);
    float ratio = input.bandwidth_ratio;
    if (config_.cpu_usage && input.cpu_load > config_.cpu_threshold) ratio = 1.0f;
    if (config_.bw_ratio_factor) {
      if (ratio < config_.bw_ratio_threshold / 2) {
        rated = std::max(rated, 3);
      } else if (ratio < config_.bw_ratio_threshold) {
        rated = std::max(rated, 2);
      }
    }
  } else {
    rated = input.preset_level;
  }
  if (rated < 1 || rated > 5) return;
  *level = rated;
  int32_t judged;
  if (input.use_network_metrics) {
    const float t = screen_video ? config_.screen_rloss_threshold : config_.rloss_threshold;
    if (input.residual_loss >= t) {
      judged = 3;
    } else if (input.residual_loss >= t / 2) {
      judged = 2;
    } else if (config_.bw_ratio_threshold > input.bandwidth_ratio) {
      judged = 2;
    } else {
      judged = 1;
    }
  } else {
    const float s = screen_video ? config_.screen_stuck_threshold
                    : input.is_audio ? config_.audio_stuck_threshold
                                     : config_.video_stuck_threshold;
    const int32_t d = screen_video ? config_.screen_e2e_delay_threshold : config_.e2e_delay_threshold;
    if (input.e2e_delay <= 0) {
      judged = 0;
    } else if (input.stuck_ratio > s || input.e2e_delay > d) {
      judged = 3;
    } else if (input.stuck_ratio > s / 2 && input.e2e_delay > d / 2) {
      judged = 2;
    } else {
      judged = 1;
    }
  }
  *verdict = judged;
  *adjusted_level = AdjustedLevel(judged, rated);
}

void VXNetQualityEvaluator::adjust_quality(int32_t verdict, int32_t level,
                                           int32_t* adjusted_level, int32_t* second) const {
  if (adjusted_level == nullptr) return;
  *adjusted_level = 0;
  if (!config_.enabled || level == 0) {
    if (second) *second = 0;
    return;
  }
  if (verdict < 1 || verdict > 3) {
    *adjusted_level = level;
    return;
  }
  *adjusted_level = AdjustedLevel(verdict, level);
}

void VXNetQualityEvaluator::update_bandwidth_levels(int32_t count1, int32_t value1, int32_t count2,
                                                    int32_t value2) {
  const int32_t e = count1 >= 3 ? config_.addition : 0;
  const int32_t f = count2 >= 3 ? config_.addition : 0;
  filter1_.set_thresholds(config_.bw_exlow_threshold + e, config_.bw_low_threshold + e);
  filter2_.set_thresholds(config_.bw_exlow_threshold + f, config_.bw_low_threshold + f);
  filtered1_ = filter1_.filter(value1);
  filtered2_ = filter2_.filter(value2);
}

int32_t BandwidthLevelFilter::filter(int32_t v) {
  int32_t result = v;
  bool zero_in_middle = false;
  if (state_ == 0) {
    if (v > high_) {
      state_ = 1;
    } else if (v > low_) {
      state_ = 2;
    } else if (v > 0) {
      state_ = 3;
    }
  } else if (v == 0) {
    ++zero_count_;
    if (state_ == 2) middle_up_count_ = 0;
    if (state_ == 3) low_up_count_ = 0;
    if (zero_count_ > limit_ / 2) {
      state_ = 0;
      zero_count_ = 0;
      result = 0;
    } else {
      result = last_value_;
      zero_in_middle = state_ == 2;
    }
  } else if (state_ == 1) {
    if (v < low_) {
      state_ = 3;
    } else if (v < high_) {
      state_ = 2;
    }
    zero_count_ = 0;
  } else if (state_ == 2) {
    if (v < low_) {
      state_ = 3;
      middle_up_count_ = 0;
      low_up_count_ = 0;
    } else if (v <= high_ + margin_) {
      middle_up_count_ = 0;
    } else if (middle_up_count_ > limit_) {
      state_ = 1;
      middle_up_count_ = 0;
    } else {
      ++middle_up_count_;
    }
    zero_count_ = 0;
  } else {  // state 3
    if (v > low_ + margin_) {
      if (low_up_count_ > limit_) {
        state_ = 2;
        low_up_count_ = 0;
      } else {
        ++low_up_count_;
      }
    } else {
      low_up_count_ = 0;
    }
    zero_count_ = 0;
  }
  if (result > 0) last_value_ = result;
  if (state_ == 3) return low_;
  if (state_ == 2) return zero_in_middle ? result : std::min(v, high_);
  return result;
}

}  // namespace vexa
