#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

#include "src/vexa/base/vx_clock.h"

namespace vexa {

// RTT statistics with jump and drift detection; answers the largest RTT seen
// since the last detected change.
class VXNetRttFilter {
 public:
  void update(int64_t rtt_ms);
  int64_t rtt_ms() const { return rtt_max_; }
  void reset();

 private:
  void short_filter(const int64_t* samples, int32_t n);

  bool seen_nonzero_ = false;
  double rtt_mean_ = 0;
  double rtt_var_ = 0;
  int64_t rtt_max_ = 0;
  uint32_t sample_count_ = 1;
  const uint32_t sample_count_max_ = 35;
  const double jump_std_devs_ = 2.5;
  const double drift_std_devs_ = 3.5;
  int32_t jump_run_ = 0;
  int32_t drift_run_ = 0;
  const int32_t detect_threshold_ = 5;
  int64_t jump_samples_[5] = {};
  int64_t drift_samples_[5] = {};
};

// Network-jitter delay of one video stream: a two-state Kalman filter explains
// a frame's extra delay by its size difference to the previous frame, plus a
// filtered noise; low-delay mode adds NACK, RTT and stall terms.
class VXNetVCMJitterEstimator {
 public:
  explicit VXNetVCMJitterEstimator(const VXClock* clock);
  virtual ~VXNetVCMJitterEstimator() = default;

  void add_frame_sample(int64_t frame_delay_ms, uint32_t frame_size);
  void on_frame_nacked();
  void update_rtt(int64_t rtt_ms);
  void on_stall(double stall_ms, int32_t target_delay_ms);
  virtual int32_t get_jitter_estimate(double rtt_multiplier);
  virtual double expected_frame_interval_ms();
  virtual double get_frame_rate();
  void reset();
  void get_filter_state(int32_t* bytes_per_ms, int32_t* offset_ms, int32_t* noise_threshold_ms,
                        int32_t* max_frame_size, int32_t* avg_frame_size) const;

  void set_fast_max_frame_decay(bool fast);
  void set_low_delay_mode(bool on);
  void set_disable_fps_scaling(bool disable) { disable_fps_scaling_ = disable; }

  void set_low_delay_jitter_up_alpha(float v);
  void set_low_delay_noise_std_devs(float v);
  void set_low_delay_adaptive_range(float min_ms, float max_ms);
  void set_low_delay_max_peek_add_ms(float v);
  void set_low_jitter_update_interval_ms(int32_t v);
  void set_max_jitter_by_frame_bps_var_ms(int32_t v);
  void set_stall_count_timeout_ms(int32_t v);

  double size_delay_slope() const { return size_delay_slope_; }
  double delay_offset() const { return delay_offset_; }
  double noise_var() const { return noise_var_; }
  double avg_noise() const { return avg_noise_; }
  double noise_std_devs() const { return noise_std_devs_; }
  float low_delay_noise_std_devs() const { return low_delay_noise_std_devs_; }
  float low_delay_adaptive_min_ms() const { return low_delay_adaptive_min_ms_; }
  float low_delay_adaptive_max_ms() const { return low_delay_adaptive_max_ms_; }
  int32_t stall_count_timeout_ms() const { return stall_count_timeout_ms_; }
  uint32_t nack_limit() const { return nack_limit_; }

 private:
  int64_t now_ms() const { return clock_->now() / 1000000; }
  void update_noise(double deviation);
  void kalman_update(double delay, int32_t size_delta);
  double noise_threshold() const;
  double calculate_estimate();
  double stall_count_term(int64_t now);
  double stall_peak_term(int64_t now);
  void add_interval(uint64_t interval_ms);

  double size_delay_slope_ = 1.0 / 64000;
  double delay_offset_ = 0;
  double noise_var_ = 4.0;
  double frame_size_alpha_ = 0.97;
  double max_frame_size_decay_ = 0.9999;
  uint32_t alpha_count_max_ = 400;
  double min_size_delay_slope_ = 0.000001;
  uint32_t nack_limit_ = 3;
  int32_t delay_outlier_std_devs_ = 15;
  int32_t frame_size_outlier_std_devs_ = 3;
  double noise_std_devs_ = 2.33;
  double noise_std_dev_offset_ = 30.0;
  uint32_t stall_count_divisor_ = 2;
  double state_cov_[2][2] = {{0.0001, 0}, {0, 100}};
  double process_noise_[2][2] = {{2.5e-10, 0}, {0, 1e-10}};
  double avg_frame_size_ = 500;
  double var_frame_size_ = 100;
  double max_frame_size_ = 500;
  uint32_t frame_size_sum_ = 0;
  uint32_t frame_size_count_ = 0;
  int64_t last_update_ms_ = -1;
  double prev_estimate_ = -1.0;
  uint32_t prev_frame_size_ = 0;
  double avg_noise_ = 0;
  uint32_t alpha_count_ = 1;
  double filtered_estimate_ = 0;
  uint32_t startup_count_ = 0;
  int64_t latest_nack_ms_ = 0;
  uint32_t nack_count_ = 0;
  VXNetRttFilter rtt_filter_;
  static constexpr uint32_t kFrameIntervalWindow = 120;
  uint64_t frame_intervals_[kFrameIntervalWindow] = {};
  uint32_t frame_interval_count_ = 0;
  uint32_t frame_interval_index_ = 0;
  uint64_t frame_interval_sum_ = 0;
  double max_deviation_std_devs_ = 3.5;
  const VXClock* clock_;
  bool disable_fps_scaling_ = false;
  bool low_delay_mode_ = false;
  std::deque<int64_t> nack_times_;
  std::deque<std::pair<int64_t, double>> stall_times_;
  std::deque<std::pair<int64_t, double>> stall_peaks_;
  double smoothed_rtt_ms_ = 20.0;
  float low_delay_jitter_up_alpha_ = 0.96f;
  float low_delay_noise_std_devs_ = 2.03f;
  float low_delay_adaptive_min_ms_ = 150;
  float low_delay_adaptive_max_ms_ = 400;
  float low_delay_max_peek_add_ms_ = 250;
  int64_t last_low_delay_update_ms_ = 0;
  int32_t low_jitter_update_interval_ms_ = 0;
  int32_t max_jitter_by_frame_bps_var_ms_ = -1;
  int32_t stall_count_timeout_ms_ = 30000;
  std::mutex lock_;
};

}  // namespace vexa
