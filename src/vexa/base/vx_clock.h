#pragma once

#include <cstdint>

namespace vexa {

// A source of "now" in nanoseconds, so that a node can be handed a clock.
class VXClock {
 public:
  virtual ~VXClock() = default;
  virtual int64_t now() const = 0;
};

// The steady clock.
class VXSystemClock : public VXClock {
 public:
  int64_t now() const override;
};

// Wall-clock time since 1900-01-01 (NTP epoch), minus an offset.
class VXNtpClock : public VXClock {
 public:
  explicit VXNtpClock(int64_t offset_ns = 0) : offset(offset_ns) {}
  int64_t now() const override;

  int64_t offset;
};

// Seconds from 1900-01-01 to 1970-01-01, in nanoseconds.
inline constexpr int64_t kNtpEpochOffsetNanos = 2208988800LL * 1000000000LL;

int64_t NtpTimeNanos();
int64_t SteadyTimeNanos();
int64_t SystemTimeNanos();  // since 1970, 100 ns resolution
int64_t SteadyTimeMicros();
int64_t SteadyTimeMillis();
int64_t SystemTimeMillis();
int64_t SystemTimeSeconds();

constexpr int64_t TimeInfinite() { return INT64_MAX; }
constexpr bool IsFiniteTime(int64_t t) { return t != TimeInfinite(); }
constexpr int64_t MillisToNanos(int64_t ms) { return ms * 1000000; }
constexpr int64_t MicrosToNanos(int64_t us) { return us * 1000; }
// Truncates toward zero; out-of-range values saturate, NaN gives 0.
int64_t SecondsToNanos(double seconds);

int64_t SteadyToSystemNanos(int64_t steady_ns);
int64_t SteadyToSystemMillis(int64_t steady_ms);

}  // namespace vexa
