#pragma once

// Maps 90 kHz RTP timestamps to local time (ms) with a two-parameter
// recursive least-squares filter over ticks = w0 * (local - start) + w1.
// Resets after 10 s without updates, unwraps 32-bit timestamps and detects
// delay jumps with a two-sided CUSUM test. Optionally restores the previous
// clock-rate estimate after a jump, and tracks a smoothed arrival offset that
// bounds every extrapolated time to [floor, floor + max_extra_delay].
// Thread-safe: every call holds the object's lock.

#include <cstdint>
#include <mutex>

namespace vexa {

class VXNetTimestampExtrapolator {
 public:
  explicit VXNetTimestampExtrapolator(int64_t start_ms);
  VXNetTimestampExtrapolator(const VXNetTimestampExtrapolator&) = delete;
  VXNetTimestampExtrapolator& operator=(const VXNetTimestampExtrapolator&) = delete;

  // Restarts the filter at `start_ms`; keeps the settings and the offset
  // tracking.
  void reset(int64_t start_ms);
  void update(int64_t now_ms, uint32_t ts90khz);
  // Local time of `ts90khz`; -1 before the first update (unless clamped).
  int64_t extrapolate_local_time(uint32_t ts90khz);

  // Negative disables the offset tracking and the clamp.
  void set_max_extra_delay(int32_t max_extra_delay_ms);
  void set_restore_skew(bool restore);

  // Introspection for diagnostics and tests.
  double clock_rate() const;           // w0, ticks per ms
  double offset_ticks() const;         // w1
  double offset_ms() const;            // smoothed arrival offset
  int64_t offset_samples() const;

 private:
  void reset_locked(int64_t start_ms);
  // Unwraps `ts` against the last seen timestamp and returns it.
  int64_t unwrap_locked(uint32_t ts);

  mutable std::mutex lock_;
  double w0_ = 90.0;
  double w1_ = 0.0;
  double p_[2][2] = {{1.0, 0.0}, {0.0, 0.0}};
  int64_t start_ms_ = 0;
  int64_t prev_ms_ = 0;
  uint32_t first_timestamp_ = 0;
  int32_t wrap_arounds_ = 0;
  int64_t prev_unwrapped_ = -1;
  int64_t prev_wrap_timestamp_ = -1;
  bool first_after_reset_ = true;
  uint32_t packet_count_ = 0;
  double acc_pos_ = 0.0;
  double acc_neg_ = 0.0;
  double saved_w0_ = 90.0;
  bool restore_skew_ = false;
  double offset_ms_ = 0.0;
  int64_t offset_samples_ = 0;
  int32_t max_extra_delay_ = -1;
};

}  // namespace vexa
