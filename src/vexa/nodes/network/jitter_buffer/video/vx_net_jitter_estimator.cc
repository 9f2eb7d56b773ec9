#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_jitter_estimator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "src/vexa/base/quill_basic_log.h"

namespace vexa {

namespace {

constexpr double kOsDelayMs = 10.0;
constexpr int64_t kNackCountTimeoutMs = 60000000;
constexpr int64_t kNackTimesWindowMs = 60000;
constexpr size_t kMaxQueued = 100;

template <typename T>
T Clamped(T v, T lo, T hi) {
  return std::min(std::max(v, lo), hi);
}

template <typename T>
void WarnUnequal(const char* first, T argument, const char* second, T stored) {
  if (argument == stored) return;
  if constexpr (std::is_floating_point_v<T>) {
    VD_LOGW << first << static_cast<double>(argument) << second << static_cast<double>(stored)
            << " is Unequal! ";
  } else {
    VD_LOGW << first << argument << second << stored << " is Unequal! ";
  }
}

}  // namespace

// ---- RTT filter ----

void VXNetRttFilter::reset() {
  seen_nonzero_ = false;
  rtt_mean_ = 0;
  rtt_var_ = 0;
  rtt_max_ = 0;
  sample_count_ = 1;
  jump_run_ = 0;
  drift_run_ = 0;
  std::fill(std::begin(jump_samples_), std::end(jump_samples_), 0);
  std::fill(std::begin(drift_samples_), std::end(drift_samples_), 0);
}

void VXNetRttFilter::short_filter(const int64_t* samples, int32_t n) {
  if (n <= 0) return;
  int64_t max = 0;
  double sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    max = std::max(max, samples[i]);
    sum += static_cast<double>(samples[i]);
  }
  rtt_max_ = max;
  rtt_mean_ = sum / n;
}

void VXNetRttFilter::update(int64_t rtt_ms) {
  if (!seen_nonzero_) {
    if (rtt_ms == 0) return;
    seen_nonzero_ = true;
  }
  const int64_t r = std::min<int64_t>(rtt_ms, 3000);
  const double g = sample_count_ > 1 ? static_cast<double>(sample_count_ - 1) / sample_count_ : 0;
  sample_count_ = std::min(sample_count_ + 1, sample_count_max_);
  rtt_max_ = std::max(rtt_max_, r);
  const double old_mean = rtt_mean_;
  const double old_var = rtt_var_;
  const double rd = static_cast<double>(r);
  rtt_mean_ = g * rtt_mean_ + (1 - g) * rd;
  rtt_var_ = g * rtt_var_ + (1 - g) * (rd - rtt_mean_) * (rd - rtt_mean_);

  const double d = rtt_mean_ - rd;
  if (std::fabs(d) > jump_std_devs_ * std::sqrt(rtt_var_)) {
    const int32_t direction = d >= 0 ? 1 : -1;
    const int32_t run_direction = jump_run_ >= 0 ? 1 : -1;
    if (direction != run_direction) jump_run_ = 0;
    if (std::abs(jump_run_) < 5) {
      jump_samples_[std::abs(jump_run_)] = r;
      jump_run_ += direction;
    }
    if (std::abs(jump_run_) >= detect_threshold_) {
      short_filter(jump_samples_, std::abs(jump_run_));
      sample_count_ = static_cast<uint32_t>(detect_threshold_ + 1);
      jump_run_ = 0;
    } else {
      rtt_mean_ = old_mean;
      rtt_var_ = old_var;
      return;
    }
  } else {
    jump_run_ = 0;
  }

  if (static_cast<double>(rtt_max_) - rtt_mean_ > drift_std_devs_ * std::sqrt(rtt_var_)) {
    if (drift_run_ < 5) drift_samples_[drift_run_++] = r;
    if (drift_run_ >= detect_threshold_) {
      short_filter(drift_samples_, drift_run_);
      sample_count_ = static_cast<uint32_t>(detect_threshold_ + 1);
      drift_run_ = 0;
    }
  } else {
    drift_run_ = 0;
  }
}

// ---- jitter estimator ----

VXNetVCMJitterEstimator::VXNetVCMJitterEstimator(const VXClock* clock) : clock_(clock) {}

void VXNetVCMJitterEstimator::reset() {
  size_delay_slope_ = 1.0 / 64000;
  delay_offset_ = 0;
  noise_var_ = 4.0;
  state_cov_[0][0] = 0.0001;
  state_cov_[0][1] = 0;
  state_cov_[1][0] = 0;
  state_cov_[1][1] = 100;
  process_noise_[0][0] = 2.5e-10;
  process_noise_[0][1] = 0;
  process_noise_[1][0] = 0;
  process_noise_[1][1] = 1e-10;
  avg_frame_size_ = 500;
  var_frame_size_ = 100;
  max_frame_size_ = 500;
  frame_size_sum_ = 0;
  frame_size_count_ = 0;
  last_update_ms_ = -1;
  prev_estimate_ = -1.0;
  prev_frame_size_ = 0;
  avg_noise_ = 0;
  alpha_count_ = 1;
  filtered_estimate_ = 0;
  startup_count_ = 0;
  latest_nack_ms_ = 0;
  nack_count_ = 0;
  rtt_filter_.reset();
  frame_interval_count_ = 0;
  frame_interval_index_ = 0;
  frame_interval_sum_ = 0;
}

void VXNetVCMJitterEstimator::add_frame_sample(int64_t frame_delay_ms, uint32_t frame_size) {
  if (frame_size == 0) return;
  const int32_t size_delta =
      static_cast<int32_t>(static_cast<uint32_t>(frame_size - prev_frame_size_));
  const double size = static_cast<double>(frame_size);

  if (frame_size_count_ < 5) {
    frame_size_sum_ += frame_size;
    ++frame_size_count_;
  } else if (frame_size_count_ == 5) {
    avg_frame_size_ = frame_size_sum_ / 5.0;
    frame_size_count_ = 6;
  }

  const double alpha = frame_size_alpha_;
  const double candidate = alpha * avg_frame_size_ + (1 - alpha) * size;
  if (size < avg_frame_size_ + 2 * std::sqrt(var_frame_size_)) avg_frame_size_ = candidate;
  var_frame_size_ = std::max(
      alpha * var_frame_size_ + (1 - alpha) * (size - candidate) * (size - candidate), 1.0);
  max_frame_size_ = std::max(max_frame_size_decay_ * max_frame_size_, size);

  const uint32_t previous = prev_frame_size_;
  prev_frame_size_ = frame_size;
  if (previous == 0) return;

  const double sd = std::sqrt(noise_var_);
  const int64_t m = static_cast<int64_t>(max_deviation_std_devs_ * sd + 0.5);
  const double delay = static_cast<double>(std::clamp(frame_delay_ms, -m, m));
  const double deviation = delay - (size_delta * size_delay_slope_ + delay_offset_);

  if (std::fabs(deviation) < delay_outlier_std_devs_ * sd ||
      size > avg_frame_size_ + frame_size_outlier_std_devs_ * std::sqrt(var_frame_size_)) {
    update_noise(deviation);
    if (size_delta > -0.25 * max_frame_size_) kalman_update(delay, size_delta);
  } else {
    const double bound = delay_outlier_std_devs_ * sd;
    update_noise(deviation < 0 ? -bound : bound);
  }

  if (startup_count_ >= 30) {
    filtered_estimate_ = calculate_estimate();
  } else {
    ++startup_count_;
  }
}

void VXNetVCMJitterEstimator::add_interval(uint64_t interval_ms) {
  if (frame_interval_count_ == kFrameIntervalWindow) {
    frame_interval_sum_ -= frame_intervals_[frame_interval_index_];
  } else {
    ++frame_interval_count_;
  }
  frame_intervals_[frame_interval_index_] = interval_ms;
  frame_interval_sum_ += interval_ms;
  frame_interval_index_ = (frame_interval_index_ + 1) % kFrameIntervalWindow;
}

void VXNetVCMJitterEstimator::update_noise(double deviation) {
  const int64_t now = now_ms();
  if (last_update_ms_ != -1) add_interval(static_cast<uint64_t>(now - last_update_ms_));
  last_update_ms_ = now;

  const uint32_t n = alpha_count_;
  double w = static_cast<double>(n - 1) / n;
  alpha_count_ = std::min(n + 1, alpha_count_max_);

  const double fps = get_frame_rate();
  if (fps > 0) {
    double scale = 30.0 / fps;
    if (alpha_count_ < 30) scale = (alpha_count_ * scale + (30 - alpha_count_)) / 30.0;
    w = std::pow(w, scale);
    const double e = calculate_estimate() + kOsDelayMs;
    const double q = (deviation - avg_noise_) * (deviation - avg_noise_);
    if (q > noise_var_ && low_delay_mode_ && low_delay_adaptive_max_ms_ > e) {
      double f = low_delay_jitter_up_alpha_;
      if (e > low_delay_adaptive_min_ms_) {
        const double mx = low_delay_adaptive_max_ms_;
        const double mn = low_delay_adaptive_min_ms_;
        f = 1 - (1 - low_delay_jitter_up_alpha_) * (mx * mx - e * e) / (mx * mx - mn * mn);
      }
      w *= f;
    }
    if (q <= noise_var_ && low_delay_mode_ &&
        last_low_delay_update_ms_ + low_jitter_update_interval_ms_ > now) {
      return;
    }
    last_low_delay_update_ms_ = now;
  }
  const double old_avg = avg_noise_;
  avg_noise_ = w * avg_noise_ + (1 - w) * deviation;
  noise_var_ = w * noise_var_ + (1 - w) * (deviation - old_avg) * (deviation - old_avg);
  noise_var_ = std::max(noise_var_, 1.0);
}

void VXNetVCMJitterEstimator::kalman_update(double delay, int32_t size_delta) {
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) state_cov_[i][j] += process_noise_[i][j];
  }
  const double ds = size_delta;
  const double m0 = state_cov_[0][0] * ds + state_cov_[0][1];
  const double m1 = state_cov_[1][0] * ds + state_cov_[1][1];
  if (max_frame_size_ < 1.0) return;
  const double sd = std::sqrt(noise_var_);
  const double sigma = std::max(1.0, (300 * std::exp(-std::fabs(ds) / max_frame_size_) + 1) * sd);
  const double h = ds * m0 + m1 + sigma;
  if (h > -1e-9 && h < 1e-9) return;
  const double k0 = m0 / h;
  const double k1 = m1 / h;
  const double residual = delay - (ds * size_delay_slope_ + delay_offset_);
  size_delay_slope_ += k0 * residual;
  delay_offset_ += k1 * residual;
  size_delay_slope_ = std::max(size_delay_slope_, min_size_delay_slope_);

  const double c00 = state_cov_[0][0];
  const double c01 = state_cov_[0][1];
  const double c10 = state_cov_[1][0];
  const double c11 = state_cov_[1][1];
  state_cov_[0][0] = (1 - k0 * ds) * c00 - k0 * c10;
  state_cov_[0][1] = (1 - k0 * ds) * c01 - k0 * c11;
  state_cov_[1][0] = (1 - k1) * c10 - k1 * ds * c00;
  state_cov_[1][1] = (1 - k1) * c11 - k1 * ds * c01;
}

double VXNetVCMJitterEstimator::noise_threshold() const {
  const double sd = std::sqrt(noise_var_);
  double v = noise_std_devs_ * sd;
  if (low_delay_mode_ && sd > 70) {
    v = low_delay_noise_std_devs_ * (sd - 70) + noise_std_devs_ * 70;
  }
  return std::max(1.0, v - noise_std_dev_offset_);
}

double VXNetVCMJitterEstimator::calculate_estimate() {
  double t = size_delay_slope_ * (max_frame_size_ - avg_frame_size_);
  if (max_jitter_by_frame_bps_var_ms_ >= 0) {
    if (t > 20 && low_delay_noise_std_devs_ < 2.33f) {
      t = (t - 20) * (low_delay_noise_std_devs_ / 2.33) + 20;
    }
    t = std::min(t, static_cast<double>(max_jitter_by_frame_bps_var_ms_));
  }
  double r = t + noise_threshold();
  if (r < 1.0) r = prev_estimate_ <= 0.01 ? 1.0 : prev_estimate_;
  r = std::min(r, 10000.0);
  prev_estimate_ = r;
  return r;
}

double VXNetVCMJitterEstimator::stall_count_term(int64_t now) {
  if (get_frame_rate() <= 7) return 0;
  const int64_t timeout = stall_count_timeout_ms_;
  while (!stall_times_.empty() &&
         (stall_times_.front().first + timeout < now || stall_times_.size() > kMaxQueued)) {
    stall_times_.pop_front();
  }
  if (stall_times_.empty()) return 0;
  double v = static_cast<double>(stall_times_.size()) / stall_count_divisor_;
  const int64_t third = timeout / 3;
  const int64_t age = now - stall_times_.back().first;
  if (age > third) v *= 1 - static_cast<double>(age - third) * 0.6 / static_cast<double>(timeout - third);
  return 30 * v;
}

double VXNetVCMJitterEstimator::stall_peak_term(int64_t now) {
  const int64_t timeout = stall_count_timeout_ms_;
  while (!stall_peaks_.empty() &&
         ((stall_peaks_.front().first + timeout < now &&
           static_cast<double>(now) > static_cast<double>(stall_peaks_.back().first) + 0.6 * timeout) ||
          stall_peaks_.size() > kMaxQueued)) {
    stall_peaks_.pop_front();
  }
  if (stall_peaks_.size() <= 2) return 0;
  const int64_t third = timeout / 3;
  double largest = 0.0001;
  double second = 0.0001;
  for (const auto& [time, value] : stall_peaks_) {
    const int32_t age = static_cast<int32_t>(now - time);
    double weight = 1;
    if (age >= timeout) {
      weight = 0.4;
    } else if (age > third) {
      weight = 1 - static_cast<double>(age - third) * 0.6 / static_cast<double>(timeout - third);
    }
    const double v = value * weight;
    if (v > largest) {
      second = largest;
      largest = v;
    } else if (v > second) {
      second = v;
    }
  }
  return second;
}

int32_t VXNetVCMJitterEstimator::get_jitter_estimate(double rtt_multiplier) {
  std::lock_guard<std::mutex> guard(lock_);
  const int64_t now = now_ms();
  double j = calculate_estimate() + kOsDelayMs;
  if (static_cast<uint64_t>(now - latest_nack_ms_) > static_cast<uint64_t>(kNackCountTimeoutMs)) {
    nack_count_ = 0;
  }
  if (filtered_estimate_ > j) j = filtered_estimate_;
  if (low_delay_mode_) {
    const double stalls = stall_count_term(now);
    while (!nack_times_.empty() &&
           (nack_times_.front() + kNackTimesWindowMs < now || nack_times_.size() > kMaxQueued)) {
      nack_times_.pop_front();
    }
    const size_t k = nack_times_.size();
    const double ratio =
        k < nack_limit_ ? static_cast<double>(k) / nack_limit_ : 1.0;
    const double base = std::max<int64_t>(20, static_cast<int64_t>(smoothed_rtt_ms_));
    const double peaks = stall_peak_term(now);
    const double candidate = std::min(40.0, base * rtt_multiplier * ratio) + peaks + stalls;
    j = std::max(j, std::min(candidate, j + low_delay_max_peek_add_ms_));
  } else if (nack_count_ >= nack_limit_ && rtt_filter_.rtt_ms() < 2000) {
    j += static_cast<double>(rtt_filter_.rtt_ms()) * rtt_multiplier;
  }
  if (!disable_fps_scaling_ && !low_delay_mode_) {
    const double fps = get_frame_rate();
    if (fps > 0 && fps < 5) return 0;
    if (fps >= 5 && fps < 10) j = (fps - 5) * 0.2 * j;
  }
  return static_cast<int32_t>(std::max(j, 0.0) + 0.5);
}

double VXNetVCMJitterEstimator::get_frame_rate() {
  if (frame_interval_count_ == 0 || frame_interval_sum_ == 0) return 0;
  const double mean = static_cast<double>(frame_interval_sum_) / frame_interval_count_;
  return std::min(200.0, 1000.0 / mean);
}

double VXNetVCMJitterEstimator::expected_frame_interval_ms() {
  const double fps = get_frame_rate();
  if (fps > 1.0) return 1000.0 / std::min(60.0, fps) + 0.5;
  return 1000;
}

void VXNetVCMJitterEstimator::on_frame_nacked() {
  std::lock_guard<std::mutex> guard(lock_);
  if (nack_count_ < nack_limit_) ++nack_count_;
  latest_nack_ms_ = now_ms();
  if (low_delay_mode_) nack_times_.push_back(latest_nack_ms_);
}

void VXNetVCMJitterEstimator::update_rtt(int64_t rtt_ms) {
  rtt_filter_.update(rtt_ms);
  const double v = static_cast<double>(std::min<int64_t>(rtt_ms, 250));
  smoothed_rtt_ms_ += (v - smoothed_rtt_ms_) * (v > smoothed_rtt_ms_ ? 0.2 : 0.1);
}

void VXNetVCMJitterEstimator::on_stall(double stall_ms, int32_t target_delay_ms) {
  std::lock_guard<std::mutex> guard(lock_);
  const int64_t now = now_ms();
  stall_times_.emplace_back(now, stall_ms);
  stall_peaks_.emplace_back(now, stall_ms + target_delay_ms);
  const int64_t e = static_cast<int64_t>(calculate_estimate());
  if (e < 180) {
    add_frame_sample(static_cast<int64_t>(static_cast<double>(e) * 0.7 + 54 + 0.5),
                     static_cast<uint32_t>(avg_frame_size_));
  }
}

void VXNetVCMJitterEstimator::get_filter_state(int32_t* bytes_per_ms, int32_t* offset_ms,
                                               int32_t* noise_threshold_ms,
                                               int32_t* max_frame_size,
                                               int32_t* avg_frame_size) const {
  *bytes_per_ms = static_cast<int32_t>(1 / (size_delay_slope_ + 1e-9));
  *offset_ms = static_cast<int32_t>(delay_offset_);
  *noise_threshold_ms = static_cast<int32_t>(noise_threshold());
  *max_frame_size = static_cast<int32_t>(max_frame_size_);
  *avg_frame_size = static_cast<int32_t>(avg_frame_size_);
}

void VXNetVCMJitterEstimator::set_fast_max_frame_decay(bool fast) {
  max_frame_size_decay_ = fast ? 0.985 : 0.9999;
  alpha_count_max_ = fast ? 66 : 400;
}

void VXNetVCMJitterEstimator::set_low_delay_mode(bool on) {
  low_delay_mode_ = on;
  alpha_count_max_ = 400;
  nack_limit_ = 5;
}

void VXNetVCMJitterEstimator::set_low_delay_jitter_up_alpha(float v) {
  low_delay_jitter_up_alpha_ = Clamped(v, 0.8f, 0.9999f);
  WarnUnequal("low_delay_jitter_up_alpha ", v, " low_delay_jitter_up_alpha_ ",
              low_delay_jitter_up_alpha_);
}

void VXNetVCMJitterEstimator::set_low_delay_noise_std_devs(float v) {
  low_delay_noise_std_devs_ = Clamped(v, 0.5f, 5.0f);
  if (v > noise_std_devs_) noise_std_devs_ = v;
  WarnUnequal("low_delay_noise_std_devs ", v, " low_delay_noise_std_devs_ ",
              low_delay_noise_std_devs_);
}

void VXNetVCMJitterEstimator::set_low_delay_adaptive_range(float min_ms, float max_ms) {
  low_delay_adaptive_min_ms_ = Clamped(min_ms, 1.0f, 3000.0f);
  low_delay_adaptive_max_ms_ = Clamped(max_ms, 100.0f, 5000.0f);
  if (low_delay_adaptive_min_ms_ >= low_delay_adaptive_max_ms_) {
    low_delay_adaptive_max_ms_ = low_delay_adaptive_min_ms_ + 100;
  }
  WarnUnequal("low_delay_adaptive_min_ms ", min_ms, " low_delay_adaptive_min_ms_ ",
              low_delay_adaptive_min_ms_);
  WarnUnequal("low_delay_adaptive_max_ms ", max_ms, " low_delay_adaptive_max_ms_ ",
              low_delay_adaptive_max_ms_);
}

void VXNetVCMJitterEstimator::set_low_delay_max_peek_add_ms(float v) {
  low_delay_max_peek_add_ms_ = Clamped(v, 0.1f, 5000.0f);
  WarnUnequal("low_delay_max_peek_add_ms ", v, " low_delay_max_peek_add_ms_ ",
              low_delay_max_peek_add_ms_);
}

void VXNetVCMJitterEstimator::set_low_jitter_update_interval_ms(int32_t v) {
  low_jitter_update_interval_ms_ = Clamped(v, 0, 500);
  WarnUnequal("low_jitter_update_interval_ms ", v, " low_jitter_update_interval_ms_ ",
              low_jitter_update_interval_ms_);
}

void VXNetVCMJitterEstimator::set_max_jitter_by_frame_bps_var_ms(int32_t v) {
  max_jitter_by_frame_bps_var_ms_ = Clamped(v, -1, 3000);
  WarnUnequal("max_jitter_by_frame_bps_var_ms ", v, " max_jitter_by_frame_bps_var_ms_ ",
              max_jitter_by_frame_bps_var_ms_);
}

void VXNetVCMJitterEstimator::set_stall_count_timeout_ms(int32_t v) {
  stall_count_timeout_ms_ = Clamped(v, 10000, 200000);
  WarnUnequal("stall_count_timeout_ms ", v, "stall_count_timeout_ms_ ", stall_count_timeout_ms_);
}

}  // namespace vexa
