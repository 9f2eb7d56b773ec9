#include "src/vexa/nodes/network/bandwidth_estimation/aimd_bitrate_control.h"

#include <algorithm>
#include <cmath>

namespace vexa {

int64_t LinkCapacityTracker::estimate_bps() const {
  return estimate_kbps_ ? DoubleToSat(*estimate_kbps_ * 1000) : 0;
}

int64_t LinkCapacityTracker::upper_bound_bps() const {
  if (!estimate_kbps_) return kPlusInfinity;
  return DoubleToSat((*estimate_kbps_ + 3 * std::sqrt(*estimate_kbps_ * deviation_kbps_)) * 1000);
}

int64_t LinkCapacityTracker::lower_bound_bps() const {
  if (!estimate_kbps_) return 0;
  return DoubleToSat(
      std::max(0.0, *estimate_kbps_ - 3 * std::sqrt(*estimate_kbps_ * deviation_kbps_)) * 1000);
}

void LinkCapacityTracker::update(int64_t sample_bps, double alpha) {
  const double sample_kbps = static_cast<double>((sample_bps + 500) / 1000);
  if (!estimate_kbps_) {
    estimate_kbps_ = sample_kbps;
  } else {
    estimate_kbps_ = (1 - alpha) * *estimate_kbps_ + alpha * sample_kbps;
  }
  const double norm = std::max(*estimate_kbps_, 1.0);
  const double error = *estimate_kbps_ - sample_kbps;
  deviation_kbps_ = (1 - alpha) * deviation_kbps_ + alpha * error * error / norm;
  deviation_kbps_ = std::clamp(deviation_kbps_, static_cast<double>(0.4f), 2.5);
}

void AimdBitrateControl::set_start_bitrate(int64_t bitrate_bps) {
  current_bitrate_ = bitrate_bps;
  latest_throughput_ = bitrate_bps;
  initialized_ = true;
}

void AimdBitrateControl::set_min_bitrate(int64_t bitrate_bps) {
  min_bitrate_ = bitrate_bps;
  current_bitrate_ = std::max(current_bitrate_, bitrate_bps);
}

bool AimdBitrateControl::time_to_reduce_further(int64_t now_us, int64_t throughput_bps) const {
  const int64_t interval = std::clamp<int64_t>(rtt_us_, 10000, 200000);
  if (SatSub(now_us, time_last_bitrate_change_) >= interval) return true;
  if (initialized_) {
    const int64_t half = static_cast<int64_t>(std::llround(0.5 * static_cast<double>(current_bitrate_)));
    return throughput_bps < half;
  }
  return false;
}

bool AimdBitrateControl::initial_time_to_reduce_further(int64_t now_us) const {
  return initialized_ && time_to_reduce_further(now_us, current_bitrate_ / 2 - 1);
}

int64_t AimdBitrateControl::feedback_interval_us() const {
  const int64_t rtcp_rate = std::llround(0.05 * static_cast<double>(current_bitrate_));
  if (rtcp_rate <= 0) return 1000000;
  return std::clamp<int64_t>(640000000 / rtcp_rate, 200000, 1000000);
}

int64_t AimdBitrateControl::update(const RateControlSample& sample, int64_t now_us) {
  if (!initialized_) {
    if (time_first_throughput_ == kMinusInfinity) {
      if (sample.throughput_bps) time_first_throughput_ = now_us;
    } else if (SatSub(now_us, time_first_throughput_) > 5000000 && sample.throughput_bps) {
      current_bitrate_ = *sample.throughput_bps;
      initialized_ = true;
    }
  }
  current_bitrate_ = change_bitrate(current_bitrate_, sample, now_us);
  return current_bitrate_;
}

void AimdBitrateControl::set_estimate(int64_t bitrate_bps, int64_t now_us) {
  initialized_ = true;
  current_bitrate_ = clamp_bitrate(bitrate_bps, bitrate_bps);
  time_last_bitrate_change_ = now_us;
}

int64_t AimdBitrateControl::near_max_increase_rate_bps() const {
  const int64_t frame_size = (33333 * current_bitrate_ + 4000000) / 8000000;
  const int64_t packets_per_frame = std::max<int64_t>(1, (frame_size + 1199) / 1200);
  const int64_t avg_packet = std::llround(static_cast<double>(frame_size) /
                                          static_cast<double>(packets_per_frame));
  const int64_t response_us = std::max<int64_t>(1, rtt_us_ + 100000);
  return std::max<int64_t>(4000, avg_packet * 8000000 / response_us);
}

int64_t AimdBitrateControl::change_bitrate(int64_t new_bitrate, const RateControlSample& sample,
                                           int64_t now_us) {
  int64_t throughput = latest_throughput_;
  if (sample.throughput_bps) {
    throughput = *sample.throughput_bps;
    latest_throughput_ = throughput;
  }
  if (!initialized_ && sample.state != UsageState::kOverusing) return current_bitrate_;

  switch (sample.state) {
    case UsageState::kNormal:
      if (rate_state_ == RateState::kRateHold) {
        time_last_bitrate_change_ = now_us;
        rate_state_ = RateState::kRateIncrease;
      }
      break;
    case UsageState::kOverusing:
      rate_state_ = RateState::kRateDecrease;
      break;
    case UsageState::kUnderusing:
      rate_state_ = RateState::kRateHold;
      break;
  }

  switch (rate_state_) {
    case RateState::kRateHold:
      break;
    case RateState::kRateIncrease: {
      if (throughput > link_capacity_.upper_bound_bps()) link_capacity_.reset();
      if (link_capacity_.has_estimate()) {
        const double seconds =
            static_cast<double>(SatSub(now_us, time_last_bitrate_change_)) / 1e6;
        new_bitrate = SatAdd(new_bitrate,
                             DoubleToSat(static_cast<double>(near_max_increase_rate_bps()) * seconds));
      } else {
        double alpha = new_bitrate >= 400000 ? 1.08 : std::max(1.08, static_cast<double>(low_rate_increase_factor_));
        if (!IsInfinite(time_last_bitrate_change_)) {
          const double seconds =
              static_cast<double>(SatSub(now_us, time_last_bitrate_change_)) / 1e6;
          alpha = std::pow(alpha, std::min(seconds, 1.0));
        }
        new_bitrate += std::max<int64_t>(
            1000, std::llround((alpha - 1.0) * static_cast<double>(new_bitrate)));
      }
      new_bitrate = std::min(max_bitrate_, new_bitrate);
      time_last_bitrate_change_ = now_us;
      break;
    }
    case RateState::kRateDecrease: {
      int64_t decreased;
      if (throughput > 0) {
        decreased = std::llround(beta_ * static_cast<double>(throughput));
        if (decreased > current_bitrate_ && link_capacity_.has_estimate()) {
          decreased = std::llround(beta_ * static_cast<double>(link_capacity_.estimate_bps()));
        }
      } else {
        int64_t m = throughput;
        if (link_capacity_.has_estimate()) m = std::max(m, link_capacity_.estimate_bps());
        decreased = std::min<int64_t>(0, m);
      }
      new_bitrate = std::min(current_bitrate_, decreased);
      if (throughput < link_capacity_.lower_bound_bps()) link_capacity_.reset();
      initialized_ = true;
      link_capacity_.on_overuse_detected(throughput);
      rate_state_ = RateState::kRateHold;
      time_last_bitrate_change_ = now_us;
      break;
    }
  }
  return clamp_bitrate(new_bitrate, throughput);
}

int64_t AimdBitrateControl::clamp_bitrate(int64_t new_bitrate, int64_t throughput) const {
  const int64_t cap = SatAdd(DoubleToSat(std::round(2.0 * static_cast<double>(throughput))), 10000);
  if (new_bitrate > current_bitrate_ && new_bitrate > cap) {
    new_bitrate = std::max(current_bitrate_, cap);
  }
  return std::max(new_bitrate, min_bitrate_);
}

}  // namespace vexa
