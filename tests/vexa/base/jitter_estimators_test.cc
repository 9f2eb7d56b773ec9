#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "src/vexa/base/vx_net_histogram.h"
#include "src/vexa/base/vx_net_timestamp_extrapolator.h"

namespace vexa {
namespace {

// ------------------------------------------------------------- histogram

TEST(NetHistogram, ClampsSamplesAndKeepsASlidingWindow) {
  VXNetHistogram wide(60, 128);
  wide.add(75);
  EXPECT_EQ(wide.buckets()[59], 1u);

  VXNetHistogram h(10, 3);
  for (size_t v : {1, 2, 3, 4}) h.add(v);
  EXPECT_EQ(h.values(), (std::vector<size_t>{4, 2, 3}));
  EXPECT_EQ(h.num_values(), 3u);
  EXPECT_EQ(h.buckets()[1], 0u);
  EXPECT_EQ(h.buckets()[4], 1u);
  size_t total = 0;
  for (size_t c : h.buckets()) total += c;
  EXPECT_EQ(total, h.num_values());

  h.clear();
  EXPECT_EQ(h.num_values(), 0u);
  h.add(7);
  h.add(8);
  EXPECT_EQ(h.values(), (std::vector<size_t>{7, 8}));  // written from position 0
  for (size_t c : {h.buckets()[1], h.buckets()[2], h.buckets()[3], h.buckets()[4]}) {
    EXPECT_EQ(c, 0u);
  }
}

TEST(NetHistogram, InverseCdfReturnsOnePastThePercentileBucket) {
  VXNetHistogram h(10, 100);
  for (size_t v : {0, 0, 1, 5}) h.add(v);
  struct Case {
    float p;
    size_t expected;
  } cases[] = {{0.0f, 0}, {-1.0f, 0}, {0.25f, 1}, {0.5f, 1}, {0.6f, 2},
               {0.75f, 2}, {0.8f, 6}, {1.0f, 6}, {1.5f, 10}};
  for (const Case& c : cases) EXPECT_EQ(h.inverse_cdf(c.p), c.expected) << c.p;
}

// --------------------------------------------------------- extrapolator

TEST(TimestampExtrapolator, NoEstimateBeforeTheFirstUpdate) {
  VXNetTimestampExtrapolator e(0);
  EXPECT_EQ(e.extrapolate_local_time(90000), -1);
  e.update(1000, 90000);
  EXPECT_EQ(e.extrapolate_local_time(99000), 1100);
  EXPECT_EQ(e.extrapolate_local_time(90000 - 4500), 951);  // -49.5 truncates to -49
}

TEST(TimestampExtrapolator, UnwrapsForwardAndBackward) {
  VXNetTimestampExtrapolator e(0);
  e.update(1000, 4294967000u);
  // 109 after 4294967000 is a forward wrap; one wrap adds 2^32 - 1, so the
  // distance is 404 ticks (4.49 ms, rounds to 4; 405 would round to 5).
  EXPECT_EQ(e.extrapolate_local_time(109), 1004);
  // And back across the wrap again.
  EXPECT_EQ(e.extrapolate_local_time(4294967100u), 1001);
}

// Feeds `count` frames every 33 ms with `ticks_per_ms` RTP ticks per ms.
void Feed(VXNetTimestampExtrapolator& e, int64_t& now, uint32_t& ts, int count,
          uint32_t ticks_per_ms) {
  for (int i = 0; i < count; ++i) {
    now += 33;
    ts += 33 * ticks_per_ms;
    e.update(now, ts);
  }
}

TEST(TimestampExtrapolator, LearnsTheClockRate) {
  VXNetTimestampExtrapolator e(0);
  int64_t now = 0;
  uint32_t ts = 0;
  Feed(e, now, ts, 300, 95);
  EXPECT_NEAR(e.clock_rate(), 95.0, 0.01);
  EXPECT_NEAR(e.extrapolate_local_time(ts + 95 * 1000), now + 1000, 1);
}

TEST(TimestampExtrapolator, OutOfOrderFramesDoNotUpdateTheFilter) {
  VXNetTimestampExtrapolator e(0);
  int64_t now = 0;
  uint32_t ts = 0;
  Feed(e, now, ts, 20, 92);
  const double w0 = e.clock_rate();
  const double w1 = e.offset_ticks();
  e.update(now + 33, ts - 3000);
  EXPECT_EQ(e.clock_rate(), w0);
  EXPECT_EQ(e.offset_ticks(), w1);
  e.update(now + 66, ts + 66 * 92);
  EXPECT_NE(e.clock_rate(), w0);
}

TEST(TimestampExtrapolator, LongGapResetsTheFilterAndTheOffsetTracking) {
  struct Case {
    int64_t gap_ms;
    bool resets;
  } cases[] = {{10000, false}, {10001, true}};
  for (const Case& c : cases) {
    VXNetTimestampExtrapolator e(0);
    e.set_max_extra_delay(100);
    int64_t now = 0;
    uint32_t ts = 0;
    Feed(e, now, ts, 100, 95);
    ASSERT_GT(e.clock_rate(), 94.0);
    e.update(now + c.gap_ms, ts + static_cast<uint32_t>(c.gap_ms) * 95);
    EXPECT_EQ(e.clock_rate() == 90.0, c.resets) << c.gap_ms;
    EXPECT_EQ(e.offset_samples(), c.resets ? 1 : 101) << c.gap_ms;
  }
  // An explicit reset keeps the offset tracking.
  VXNetTimestampExtrapolator e(0);
  e.set_max_extra_delay(100);
  e.update(1000, 90000);
  e.reset(2000);
  EXPECT_EQ(e.offset_samples(), 1);
  EXPECT_EQ(e.clock_rate(), 90.0);
  EXPECT_EQ(e.extrapolate_local_time(99000), 1100);  // floor: 1100 + offset 0
}

TEST(TimestampExtrapolator, OffsetTrackingSmoothsCutsRisesAndFollowsFalls) {
  {
    // First sample taken as is, then 1/n smoothing, at least 5 % when falling.
    VXNetTimestampExtrapolator e(0);
    e.set_max_extra_delay(0);
    e.update(1000, 90000);    // x = 0
    e.update(1200, 99000);    // x = 100, weight 1
    EXPECT_DOUBLE_EQ(e.offset_ms(), 100.0);
    e.update(1250, 108000);   // x = 50, weight 1/2
    EXPECT_DOUBLE_EQ(e.offset_ms(), 75.0);
    EXPECT_EQ(e.extrapolate_local_time(117000), 1375);  // 1300 + 75, window 0
  }
  {
    // A rise of more than 150 ms is cut once more than five samples are in.
    VXNetTimestampExtrapolator e(0);
    e.set_max_extra_delay(1000);
    for (int i = 0; i < 7; ++i) e.update(1000 + 100 * i, 90000 + 9000 * i);
    EXPECT_DOUBLE_EQ(e.offset_ms(), 0.0);
    e.update(2700, 90000 + 9000 * 7);  // x = 1000, cut to 150, weight 1/7
    EXPECT_NEAR(e.offset_ms(), 150.0 / 7.0, 1e-9);
  }
  {
    VXNetTimestampExtrapolator e(0);
    e.set_max_extra_delay(1000);
    for (int i = 0; i < 100; ++i) e.update(1000 + 10 * i, 90000 + 900 * i);
    e.update(1000 + 10 * 100 - 100, 90000 + 900 * 100);  // x = -100
    EXPECT_NEAR(e.offset_ms(), -5.0, 1e-9);
  }
  {
    // Without the window there is no offset tracking.
    VXNetTimestampExtrapolator e(0);
    e.update(1000, 90000);
    e.update(1200, 99000);
    EXPECT_EQ(e.offset_samples(), 0);
  }
}

TEST(TimestampExtrapolator, ClampKeepsResultsInsideTheWindow) {
  VXNetTimestampExtrapolator empty(0);
  empty.set_max_extra_delay(0);
  EXPECT_EQ(empty.extrapolate_local_time(90000), 1000);  // floor replaces -1

  for (int32_t window : {0, 10}) {
    VXNetTimestampExtrapolator clamped(0);
    VXNetTimestampExtrapolator free(0);
    clamped.set_max_extra_delay(window);
    // Jittery arrivals of a 30 fps stream. The offset tracking follows the
    // early arrivals, the filter the mean, so the two part ways.
    const int jitter[] = {0, 150, 0, 140, 0, 160, 10, 0, 150, 0};
    for (int i = 0; i < 60; ++i) {
      const int64_t now = 1000 + 33 * i + jitter[i % 10];
      const uint32_t ts = 90000 + 2970 * static_cast<uint32_t>(i);
      clamped.update(now, ts);
      free.update(now, ts);
    }
    int bound_below = 0, bound_above = 0;
    for (uint32_t ts = 0; ts < 90000 + 2970 * 80; ts += 1485) {
      const int64_t floor =
          static_cast<int64_t>(ts / 90.0 + clamped.offset_ms() + 0.5);
      const int64_t unclamped = free.extrapolate_local_time(ts);
      int64_t expected = unclamped;
      if (expected < floor) {
        expected = floor;
        ++bound_below;
      } else if (expected > floor + window) {
        expected = floor + window;
        ++bound_above;
      }
      EXPECT_EQ(clamped.extrapolate_local_time(ts), expected) << ts;
    }
    EXPECT_GT(bound_below, 0) << "window " << window;
    EXPECT_GT(bound_above, 0) << "window " << window;
  }
}

TEST(TimestampExtrapolator, RestoreSkewOnlyAfterALargeDrift) {
  // 300 frames at 90 ticks/ms, then the sender clock runs fast until the
  // delay-change test fires. At 95 ticks/ms the estimate has moved less than
  // 2.0 by then; at 97 more.
  struct Case {
    uint32_t fast_rate;
    int fast_frames;
    bool restored;
  } cases[] = {{95, 220, false}, {97, 200, true}};
  for (const Case& c : cases) {
    double w0[2];
    for (int restore = 0; restore < 2; ++restore) {
      VXNetTimestampExtrapolator e(0);
      e.set_restore_skew(restore == 1);
      int64_t now = 0;
      uint32_t ts = 0;
      Feed(e, now, ts, 300, 90);
      Feed(e, now, ts, c.fast_frames, c.fast_rate);
      w0[restore] = e.clock_rate();
    }
    if (c.restored) {
      EXPECT_GT(w0[0], 92.0) << c.fast_rate;
      EXPECT_LT(w0[1], 90.5) << c.fast_rate;
    } else {
      EXPECT_GT(w0[0], 91.0) << c.fast_rate;
      EXPECT_EQ(w0[0], w0[1]) << c.fast_rate;
    }
  }
}

}  // namespace
}  // namespace vexa
