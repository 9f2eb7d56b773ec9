#pragma once

#include <cstdint>
#include <optional>

#include "src/vexa/nodes/network/bandwidth_estimation/bwe_types.h"

namespace vexa {

// Smoothed estimate of the link capacity (kbps) with its deviation.
class LinkCapacityTracker {
 public:
  bool has_estimate() const { return estimate_kbps_.has_value(); }
  int64_t estimate_bps() const;
  int64_t upper_bound_bps() const;
  int64_t lower_bound_bps() const;
  void reset() { estimate_kbps_.reset(); }
  void on_overuse_detected(int64_t throughput_bps) { update(throughput_bps, 0.05); }
  void on_probe_rate(int64_t probe_bps) { update(probe_bps, 0.5); }
  double deviation() const { return deviation_kbps_; }

 private:
  void update(int64_t sample_bps, double alpha);

  std::optional<double> estimate_kbps_;
  double deviation_kbps_ = 0.4;
};

struct RateControlSample {
  UsageState state = UsageState::kNormal;
  std::optional<int64_t> throughput_bps;
};

// Additive increase near the known capacity, multiplicative increase away
// from it, and a cut to a fraction of the measured throughput on over-use.
class AimdBitrateControl {
 public:
  enum class RateState { kRateHold = 0, kRateIncrease = 1, kRateDecrease = 2 };

  int64_t update(const RateControlSample& sample, int64_t now_us);
  void set_estimate(int64_t bitrate_bps, int64_t now_us);
  void set_start_bitrate(int64_t bitrate_bps);
  void set_min_bitrate(int64_t bitrate_bps);
  void set_max_bitrate(int64_t bitrate_bps) { max_bitrate_ = bitrate_bps; }
  void set_rtt(int64_t rtt_us) { rtt_us_ = rtt_us; }
  void set_low_rate_increase_factor(float factor) { low_rate_increase_factor_ = factor; }
  bool time_to_reduce_further(int64_t now_us, int64_t throughput_bps) const;
  bool initial_time_to_reduce_further(int64_t now_us) const;
  int64_t latest_estimate() const { return current_bitrate_; }
  bool valid_estimate() const { return initialized_; }
  int64_t feedback_interval_us() const;
  RateState rate_state() const { return rate_state_; }
  // Additive step rate in bits per second per second at the current bitrate.
  int64_t near_max_increase_rate_bps() const;

 private:
  int64_t change_bitrate(int64_t new_bitrate, const RateControlSample& sample, int64_t now_us);
  int64_t clamp_bitrate(int64_t new_bitrate, int64_t throughput) const;

  int64_t min_bitrate_ = 200000;
  int64_t max_bitrate_ = 30000000;
  int64_t current_bitrate_ = 30000000;
  int64_t latest_throughput_ = 30000000;
  LinkCapacityTracker link_capacity_;
  RateState rate_state_ = RateState::kRateHold;
  int64_t time_last_bitrate_change_ = kMinusInfinity;
  int64_t time_first_throughput_ = kMinusInfinity;
  bool initialized_ = false;
  double beta_ = 0.85;
  int64_t rtt_us_ = 200000;
  float low_rate_increase_factor_ = 1.08f;
};

}  // namespace vexa
