#include "src/vexa/base/vx_net_timestamp_extrapolator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vexa {
namespace {

constexpr double kLambda = 1.0;
constexpr uint32_t kStartupDelayPackets = 2;
constexpr double kAlarmThreshold = 60000.0;
constexpr double kAccDrift = 6600.0;
constexpr double kAccMaxError = 7000.0;
constexpr double kP11Reset = 1e10;
constexpr int64_t kResetGapMs = 10000;
// One wrap adds 2^32 - 1 ticks.
constexpr int64_t kWrapTicks = 4294967295LL;
constexpr double kTicksPerMs = 90.0;
constexpr double kMaxOffsetRiseMs = 150.0;

// Truncation toward zero; saturates instead of overflowing on values that
// no sane clock produces.
int64_t Trunc(double v) {
  if (std::isnan(v)) return 0;
  constexpr double kLimit = 4611686018427387904.0;  // 2^62, leaves headroom
  if (v >= kLimit) return static_cast<int64_t>(kLimit);
  if (v <= -kLimit) return -static_cast<int64_t>(kLimit);
  return static_cast<int64_t>(v);
}

}  // namespace

VXNetTimestampExtrapolator::VXNetTimestampExtrapolator(int64_t start_ms) {
  reset(start_ms);
}

void VXNetTimestampExtrapolator::reset(int64_t start_ms) {
  std::lock_guard<std::mutex> guard(lock_);
  reset_locked(start_ms);
}

void VXNetTimestampExtrapolator::reset_locked(int64_t start_ms) {
  start_ms_ = start_ms;
  prev_ms_ = start_ms;
  first_timestamp_ = 0;
  wrap_arounds_ = 0;
  w0_ = 90.0;
  w1_ = 0.0;
  p_[0][0] = 1.0;
  p_[0][1] = 0.0;
  p_[1][0] = 0.0;
  p_[1][1] = kP11Reset;
  first_after_reset_ = true;
  prev_unwrapped_ = -1;
  prev_wrap_timestamp_ = -1;
  packet_count_ = 0;
  acc_pos_ = 0.0;
  acc_neg_ = 0.0;
}

int64_t VXNetTimestampExtrapolator::unwrap_locked(uint32_t ts) {
  if (prev_wrap_timestamp_ != -1) {
    const uint32_t prev = static_cast<uint32_t>(prev_wrap_timestamp_);
    if (ts < prev) {
      if (static_cast<int32_t>(ts - prev) > 0) ++wrap_arounds_;
    } else if (static_cast<int32_t>(prev - ts) > 0) {
      --wrap_arounds_;
    }
  }
  prev_wrap_timestamp_ = ts;
  return static_cast<int64_t>(ts) + static_cast<int64_t>(wrap_arounds_) * kWrapTicks;
}

void VXNetTimestampExtrapolator::update(int64_t now_ms, uint32_t ts90khz) {
  std::lock_guard<std::mutex> guard(lock_);
  if (now_ms - prev_ms_ > kResetGapMs) {
    reset_locked(now_ms);
    offset_samples_ = 0;
  } else {
    prev_ms_ = now_ms;
  }

  const double t = static_cast<double>(now_ms - start_ms_);
  const int64_t u = unwrap_locked(ts90khz);

  if (first_after_reset_) {
    w1_ = -w0_ * t;
    first_timestamp_ = static_cast<uint32_t>(u);
    first_after_reset_ = false;
  }

  if (max_extra_delay_ >= 0) {
    double x = static_cast<double>(now_ms) - static_cast<double>(u) / kTicksPerMs;
    const int64_t n = offset_samples_;
    if (n > 0) {
      const double s = offset_ms_;
      double a = std::max(0.01, 1.0 / static_cast<double>(n));
      if (x < s) a = std::max(a, 0.05);
      if (x > s + kMaxOffsetRiseMs && n > 5) x = s + kMaxOffsetRiseMs;
      x = s + a * (x - s);
    }
    offset_ms_ = x;
    offset_samples_ = n + 1;
  }

  const double residual = static_cast<double>(u) -
                          static_cast<double>(first_timestamp_) - w0_ * t - w1_;

  const double e = std::clamp(residual, -kAccMaxError, kAccMaxError);
  acc_pos_ = std::max(acc_pos_ + e - kAccDrift, 0.0);
  acc_neg_ = std::min(acc_neg_ + e + kAccDrift, 0.0);
  if (acc_pos_ > kAlarmThreshold || acc_neg_ < -kAlarmThreshold) {
    acc_pos_ = 0.0;
    acc_neg_ = 0.0;
    if (packet_count_ >= kStartupDelayPackets) {
      if (restore_skew_ && std::fabs(w0_ - saved_w0_) > 2.0) w0_ = saved_w0_;
      saved_w0_ = w0_;
      p_[1][1] = kP11Reset;
    }
  }

  if (prev_unwrapped_ >= 0 && u < prev_unwrapped_) return;  // out of order

  const double p00 = p_[0][0], p01 = p_[0][1], p10 = p_[1][0], p11 = p_[1][1];
  double k0 = p00 * t + p01;
  double k1 = p10 * t + p11;
  const double d = kLambda + t * k0 + k1;
  k0 /= d;
  k1 /= d;
  w0_ += k0 * residual;
  w1_ += k1 * residual;
  p_[0][0] = (p00 - (k0 * t * p00 + k0 * p10)) / kLambda;
  p_[0][1] = (p01 - (k0 * t * p01 + k0 * p11)) / kLambda;
  p_[1][0] = (p10 - (k1 * t * p00 + k1 * p10)) / kLambda;
  p_[1][1] = (p11 - (k1 * t * p01 + k1 * p11)) / kLambda;

  prev_unwrapped_ = u;
  if (packet_count_ < kStartupDelayPackets) ++packet_count_;
}

int64_t VXNetTimestampExtrapolator::extrapolate_local_time(uint32_t ts90khz) {
  std::lock_guard<std::mutex> guard(lock_);
  const double u = static_cast<double>(unwrap_locked(ts90khz));
  int64_t result;
  if (packet_count_ == 0) {
    result = -1;
  } else if (packet_count_ < kStartupDelayPackets) {
    result = prev_ms_ + Trunc((u - static_cast<double>(prev_unwrapped_)) / kTicksPerMs + 0.5);
  } else if (w0_ < 0.001) {
    result = start_ms_;
  } else {
    result = Trunc(static_cast<double>(start_ms_) +
                   (u - static_cast<double>(first_timestamp_) - w1_) / w0_ + 0.5);
  }
  if (max_extra_delay_ >= 0) {
    const int64_t floor = Trunc(u / kTicksPerMs + offset_ms_ + 0.5);
    if (result < floor) {
      result = floor;
    } else if (result > floor + max_extra_delay_) {
      result = floor + max_extra_delay_;
    }
  }
  return result;
}

void VXNetTimestampExtrapolator::set_max_extra_delay(int32_t max_extra_delay_ms) {
  std::lock_guard<std::mutex> guard(lock_);
  max_extra_delay_ = max_extra_delay_ms;
}

void VXNetTimestampExtrapolator::set_restore_skew(bool restore) {
  std::lock_guard<std::mutex> guard(lock_);
  restore_skew_ = restore;
}

double VXNetTimestampExtrapolator::clock_rate() const {
  std::lock_guard<std::mutex> guard(lock_);
  return w0_;
}

double VXNetTimestampExtrapolator::offset_ticks() const {
  std::lock_guard<std::mutex> guard(lock_);
  return w1_;
}

double VXNetTimestampExtrapolator::offset_ms() const {
  std::lock_guard<std::mutex> guard(lock_);
  return offset_ms_;
}

int64_t VXNetTimestampExtrapolator::offset_samples() const {
  std::lock_guard<std::mutex> guard(lock_);
  return offset_samples_;
}

}  // namespace vexa
