#pragma once

// Rates the network quality of one stream from 1 (best) to 5 (worst) for the
// engine's reports, with a verdict from what the user saw and two filters
// that steady the reported bandwidth figures.

#include <cstdint>

namespace vexa {

struct NetQualityConfig {
  uint8_t enabled = 1;
  uint8_t bw_ratio_factor = 1;
  uint8_t qoe_related = 1;
  uint8_t cpu_usage = 1;
  uint8_t audio_dtx = 1;
  uint8_t rate_screen_audio = 0;
  int32_t rtt_threshold = 1000;
  int32_t screen_rtt_threshold = 1600;
  float loss_threshold = 0.6f;
  float screen_loss_threshold = 0.4f;
  float bw_ratio_threshold = 0.25f;
  float rloss_threshold = 0.1f;
  float screen_rloss_threshold = 0.1f;
  float video_stuck_threshold = 0.6f;
  float audio_stuck_threshold = 0.3f;
  float screen_stuck_threshold = 0.8f;
  int32_t e2e_delay_threshold = 1200;
  int32_t screen_e2e_delay_threshold = 1200;
  float cpu_threshold = 0.8f;
  int32_t bw_exlow_threshold = 100;
  int32_t bw_low_threshold = 300;
  int32_t addition = 200;
};

struct NetQualityInput {
  uint8_t use_network_metrics = 1;
  uint8_t is_audio = 0;
  uint8_t is_screen = 0;
  float loss = 0;
  int32_t rtt = 0;
  float bandwidth_ratio = 1.0f;
  float residual_loss = 0;
  float cpu_load = 0;
  int32_t preset_level = 0;
  int32_t e2e_delay = 0;
  float stuck_ratio = 0;
};

class BandwidthLevelFilter {
 public:
  static constexpr int32_t kDefaultMargin = 50;
  static constexpr int32_t kDefaultLimit = 4;

  void set_thresholds(int32_t low, int32_t high) {
    low_ = low;
    high_ = high;
  }
  int32_t filter(int32_t value);
  int32_t state() const { return state_; }

 private:
  int32_t state_ = 0;  // 0 initial, 1 high, 2 middle, 3 low
  int32_t zero_count_ = 0;
  int32_t middle_up_count_ = 0;
  int32_t low_up_count_ = 0;
  int32_t last_value_ = 0;
  int32_t low_ = 100;
  int32_t high_ = 300;
  int32_t margin_ = kDefaultMargin;
  int32_t limit_ = kDefaultLimit;
};

class VXNetQualityEvaluator {
 public:
  NetQualityConfig& config() { return config_; }
  void set_config(const NetQualityConfig& config) { config_ = config; }

  void evaluate(const NetQualityInput& input, int32_t* level, int32_t* verdict,
                int32_t* adjusted_level) const;
  void adjust_quality(int32_t verdict, int32_t level, int32_t* adjusted_level,
                      int32_t* second) const;
  static int32_t quality_bucket(double value, double threshold);
  void update_bandwidth_levels(int32_t count1, int32_t value1, int32_t count2, int32_t value2);
  int32_t filtered_value1() const { return filtered1_; }
  int32_t filtered_value2() const { return filtered2_; }
  // The two filters' bandwidth states (0 initial, 1 high, 2 middle, 3 low).
  int32_t bandwidth_state1() const { return filter1_.state(); }
  int32_t bandwidth_state2() const { return filter2_.state(); }

 private:
  int32_t AdjustedLevel(int32_t verdict, int32_t level) const;

  NetQualityConfig config_;
  BandwidthLevelFilter filter1_;
  BandwidthLevelFilter filter2_;
  int32_t filtered1_ = 0;
  int32_t filtered2_ = 0;
};

}  // namespace vexa
