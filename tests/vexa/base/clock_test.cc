#include "src/vexa/base/vx_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vexa {
namespace {

TEST(ClockTest, UnitConversions) {
  EXPECT_EQ(MillisToNanos(3), 3000000);
  EXPECT_EQ(MillisToNanos(-2), -2000000);
  EXPECT_EQ(MicrosToNanos(500), 500000);
  // Rounding a nanosecond difference to milliseconds.
  EXPECT_EQ((MillisToNanos(7) + 500000 + MicrosToNanos(500)) / 1000000, 8);
  EXPECT_EQ((MillisToNanos(7) + 499999 + MicrosToNanos(500)) / 1000000, 7);

  struct Case {
    double seconds;
    int64_t nanos;
  };
  const Case cases[] = {
      {1.5, 1500000000},
      {-0.0000000015, -1},  // truncates toward zero
      {0.0000000019, 1},
      {0.0, 0},
      {1e30, std::numeric_limits<int64_t>::max()},
      {-1e30, std::numeric_limits<int64_t>::min()},
      {std::nan(""), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SecondsToNanos(c.seconds), c.nanos) << c.seconds;

  EXPECT_FALSE(IsFiniteTime(TimeInfinite()));
  EXPECT_TRUE(IsFiniteTime(0));
  EXPECT_TRUE(IsFiniteTime(TimeInfinite() - 1));
  EXPECT_EQ(TimeInfinite(), std::numeric_limits<int64_t>::max());
}

TEST(ClockTest, ReadingsAgreeAcrossUnitsAndTimeBases) {
  const int64_t us = SteadyTimeMicros();
  const int64_t ms = SteadyTimeMillis();
  EXPECT_GE(ms, us / 1000);
  EXPECT_LT(ms - us / 1000, 1000) << "steady millis ran far ahead of micros";

  // Seconds and milliseconds of the wall clock, read within one second.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int64_t before = SystemTimeMillis();
    const int64_t seconds = SystemTimeSeconds();
    const int64_t after = SystemTimeMillis();
    if (before / 1000 != after / 1000) continue;
    EXPECT_EQ(seconds, before / 1000);
    break;
  }

  const int64_t system0 = SystemTimeNanos();
  const int64_t ntp = NtpTimeNanos();
  const int64_t system1 = SystemTimeNanos();
  EXPECT_EQ(system0 % 100, 0) << "wall clock has 100 ns resolution";
  EXPECT_GE(ntp - kNtpEpochOffsetNanos, system0);
  EXPECT_LE(ntp - kNtpEpochOffsetNanos, system1);
  EXPECT_EQ(kNtpEpochOffsetNanos, 2208988800000000000LL);
  // Wall clock since 1970 is well past 2020.
  EXPECT_GT(system0, 1577836800LL * 1000000000LL);
}

TEST(ClockTest, ClockObjects) {
  VXSystemClock steady;
  const int64_t a = SteadyTimeNanos();
  const int64_t b = steady.now();
  const int64_t c = SteadyTimeNanos();
  EXPECT_LE(a, b);
  EXPECT_LE(b, c);

  VXNtpClock ntp0(0);
  VXNtpClock ntp1(1000000000);
  const int64_t first = ntp0.now();
  const int64_t second = ntp1.now();
  const int64_t third = ntp0.now();
  // ntp1 reads one second behind ntp0 (allowing for the time between reads).
  EXPECT_GE(first - second, 1000000000 - (third - first));
  EXPECT_LE(first - second, 1000000000);
  VXClock* as_base = &ntp1;
  EXPECT_LT(as_base->now(), NtpTimeNanos());
}

TEST(ClockTest, SteadyToSystem) {
  const int64_t steady = SteadyTimeNanos();
  const int64_t system_before = SystemTimeNanos();
  const int64_t converted = SteadyToSystemNanos(steady);
  const int64_t system_after = SystemTimeNanos();
  // "now" in steady time maps onto "now" in wall time.
  EXPECT_LE(converted, system_after);
  EXPECT_NEAR(static_cast<double>(converted), static_cast<double>(system_before), 1e8);

  // One second ago on the steady clock is one second ago on the wall clock.
  const int64_t ms_now = SystemTimeMillis();
  const int64_t past = SteadyToSystemMillis(SteadyTimeMillis() - 1000);
  EXPECT_NEAR(static_cast<double>(ms_now - past), 1000.0, 50.0);
}

}  // namespace
}  // namespace vexa
