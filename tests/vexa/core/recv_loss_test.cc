#include <gtest/gtest.h>

#include "src/vexa/core/vx_recv_loss.h"

namespace vexa {
namespace {

// Feeds seq offset+0..57 (20 ms apart, 90 kHz) without the numbers in
// [gap_from, gap_from + gap), all stored at t = 1 ms, then evaluates the last
// one at t = 1000 ms.
VXRecvLossEstimator FeedStream(uint16_t offset, int gap_from, int gap, uint32_t rtt = 50) {
  VXRecvLossEstimator estimator(500, 1000);
  for (int i = 0; i <= 57; ++i) {
    if (i >= gap_from && i < gap_from + gap) continue;
    estimator.update(rtt, static_cast<uint16_t>(offset + i), 1000 + 1800u * i, 90,
                     i == 57 ? 1000 : 1);
  }
  return estimator;
}

TEST(RecvLossEstimatorTest, EvaluatesTheStretchOlderThanTheRecentSpan) {
  // Kept: ages up to 1050 ms (seq 5..57); recent: ages up to 250 ms (45..57);
  // evaluated: 5..44, 40 expected.
  struct Case {
    uint16_t offset;
    int gap_from, gap;
    uint32_t rtt;
    uint16_t expected;
    uint32_t loss;
  };
  const Case cases[] = {
      {0, 0, 0, 50, 40, 0},
      {0, 20, 5, 50, 40, 12},       // 5 of 40 missing
      {65520, 20, 5, 50, 40, 12},   // the numbers wrap inside the history
      {0, 50, 5, 50, 40, 0},        // a gap in the recent span is not counted
      {0, 20, 5, 900, 32, 15},      // rtt capped at 300: kept 0..57, evaluated 0..31
  };
  for (const Case& c : cases) {
    VXRecvLossEstimator e = FeedStream(c.offset, c.gap_from, c.gap, c.rtt);
    EXPECT_EQ(e.expected_count(), c.expected) << c.offset << "/" << c.gap_from << "/" << c.rtt;
    EXPECT_EQ(e.loss_percent(), c.loss) << c.offset << "/" << c.gap_from << "/" << c.rtt;
  }
}

TEST(RecvLossEstimatorTest, NoResultWithoutClockEnoughPacketsOrAnOldStretch) {
  VXRecvLossEstimator no_clock(500, 1000);
  for (int i = 0; i < 30; ++i) no_clock.update(50, i, 1800u * i, 0, 1000 * i + 1);
  EXPECT_EQ(no_clock.kept(), 30u) << "recorded";
  EXPECT_EQ(no_clock.expected_count(), 0);

  // Nine entries: no result; the tenth gives one.
  VXRecvLossEstimator nine(500, 1000);
  for (int i = 0; i < 8; ++i) nine.update(50, i, 1800u * i, 0, 1);
  nine.update(50, 60, 1800u * 40, 90, 1);
  EXPECT_EQ(nine.expected_count(), 0) << "nine entries";
  nine.update(50, 8, 1800u * 8, 90, 600);
  EXPECT_EQ(nine.expected_count(), 9) << "ten entries: 0..8 are older than 250 ms";
  EXPECT_EQ(nine.loss_percent(), 0u);

  // All packets recent: no result.
  VXRecvLossEstimator recent(500, 1000);
  for (int i = 0; i < 12; ++i) recent.update(50, i, 1800u * i, 90, 1);
  EXPECT_EQ(recent.expected_count(), 0);
}

TEST(RecvLossEstimatorTest, TimestampJumpingBackClearsTheHistory) {
  VXRecvLossEstimator e(500, 1000);
  for (int i = 0; i < 20; ++i) e.update(50, i, 900000 + 1800u * i, 0, 1);
  e.update(50, 20, 100, 90, 1);  // the sender restarted its clock
  EXPECT_EQ(e.kept(), 0u);
}

TEST(RateLimiterTest, CapsWhatIsMeasuredOverTheWindow) {
  int64_t now = 0;
  VXRateLimiter limiter(500, [&now] { return now; });
  // A fresh limiter grants everything.
  for (; now <= 1000; now += 100) ASSERT_TRUE(limiter.try_use_rate(750));
  now = 1050;  // about 66 kbit/s measured over the last 500 ms
  limiter.set_max_rate(100000);
  EXPECT_TRUE(limiter.try_use_rate(1500)) << "adds 24 kbit/s over the window";
  EXPECT_FALSE(limiter.try_use_rate(3000)) << "would add 48 kbit/s";
  EXPECT_FALSE(limiter.try_use_rate(3000)) << "a refusal counts nothing";
  EXPECT_TRUE(limiter.try_use_rate(1));

  int64_t t2 = 0;
  VXRateLimiter closed(500, [&t2] { return t2; });
  closed.set_max_rate(0);
  EXPECT_TRUE(closed.try_use_rate(100)) << "nothing measured yet";
  t2 = 200;
  EXPECT_FALSE(closed.try_use_rate(1));
  t2 = 5000;  // after a pause longer than the counter's span
  EXPECT_TRUE(closed.try_use_rate(100));
}

}  // namespace
}  // namespace vexa
