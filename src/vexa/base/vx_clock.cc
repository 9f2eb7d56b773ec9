#include "src/vexa/base/vx_clock.h"

#include <time.h>

#include <cmath>

namespace vexa {
namespace {

int64_t ReadClock(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Wall clock in 100 ns units since 1970.
int64_t SystemTicks() { return ReadClock(CLOCK_REALTIME) / 100; }

}  // namespace

int64_t VXSystemClock::now() const { return SteadyTimeNanos(); }

int64_t VXNtpClock::now() const { return NtpTimeNanos() - offset; }

int64_t SteadyTimeNanos() { return ReadClock(CLOCK_MONOTONIC); }
int64_t SystemTimeNanos() { return SystemTicks() * 100; }
int64_t NtpTimeNanos() { return SystemTimeNanos() + kNtpEpochOffsetNanos; }
int64_t SteadyTimeMicros() { return SteadyTimeNanos() / 1000; }
int64_t SteadyTimeMillis() { return SteadyTimeNanos() / 1000000; }
int64_t SystemTimeMillis() { return SystemTicks() / 10000; }
int64_t SystemTimeSeconds() { return SystemTicks() / 10000000; }

int64_t SecondsToNanos(double seconds) {
  const double ns = seconds * 1e9;
  if (std::isnan(ns)) return 0;
  if (ns >= 9.2233720368547758e18) return INT64_MAX;
  if (ns <= -9.2233720368547758e18) return INT64_MIN;
  return static_cast<int64_t>(ns);
}

int64_t SteadyToSystemNanos(int64_t steady_ns) {
  const int64_t system_now = SystemTimeNanos();
  return system_now + (steady_ns - SteadyTimeNanos());
}

int64_t SteadyToSystemMillis(int64_t steady_ms) {
  const int64_t system_now_ms = SystemTimeMillis();
  return system_now_ms + steady_ms - SteadyTimeMillis();
}

}  // namespace vexa
