#include <gtest/gtest.h>

#include <vector>

#include "src/vexa/nodes/network/jitter_buffer/neteq/buffer_level_filter.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/reorder_optimizer.h"
#include "tests/fakes/log_capture.h"
#include "tests/fakes/manual_vx_clock.h"

namespace vexa {
namespace {

// ---- buffer level filter ----

TEST(BufferLevelFilterTest, TargetChoosesFactor) {
  VXNetAudioJitterBufferConfig config;
  BufferLevelFilter filter(config);
  struct Case {
    int32_t target;
    int32_t factor;
  };
  for (const Case& c : {Case{-3, 251}, Case{0, 251}, Case{1, 251}, Case{2, 252}, Case{3, 252},
                        Case{4, 253}, Case{7, 253}, Case{8, 254}, Case{200, 254}}) {
    filter.SetTargetLevel(c.target);
    EXPECT_EQ(filter.level_factor(), c.factor) << "target " << c.target;
  }
  filter.Reset();
  EXPECT_EQ(filter.level_factor(), 253);
}

TEST(BufferLevelFilterTest, FiltersAndTakesOffStretchedSamples) {
  VXNetAudioJitterBufferConfig config;
  BufferLevelFilter filter(config);
  filter.SetTargetLevel(1);
  filter.Reset();  // back to factor 253, level 0
  filter.Update(10, 0, 0);
  EXPECT_EQ(filter.FilteredLevel(), 30);  // (256 - 253) * 10
  filter.Update(10, 0, 0);
  EXPECT_EQ(filter.FilteredLevel(), 30 + (253 * 30 >> 8));
  // 48 stretched samples of 480-sample packets: 25 Q8 packets off.
  filter.Update(10, 48, 480);
  EXPECT_EQ(filter.FilteredLevel(), 30 + (253 * 59 >> 8) - 25);
  // Only one of stretched/packet length given: no correction.
  filter.Update(10, 48, 0);
  EXPECT_EQ(filter.FilteredLevel(), 30 + (253 * 63 >> 8));
  // A correction below zero is held at zero.
  filter.Update(10, 4800, 480);
  EXPECT_EQ(filter.FilteredLevel(), 0);
  // Negative stretch (pre-emptive expand) adds.
  filter.Update(0, -480, 480);
  EXPECT_EQ(filter.FilteredLevel(), 256);
}

TEST(BufferLevelFilterTest, MillisecondUnits) {
  VXNetAudioJitterBufferConfig config;
  config.enable_target_level_unit_ms = true;
  config.packet_ms_for_unit_mode = 20;
  BufferLevelFilter filter(config);
  filter.Update(100, 0, 0);  // 300 Q8 = 1 packet
  EXPECT_EQ(filter.FilteredLevel(), 20);
  filter.Update(100, 0, 0);  // 300 + 296 = 596 Q8 = 2 packets
  EXPECT_EQ(filter.FilteredLevel(), 40);
  config.packet_ms_for_unit_mode = 10;
  EXPECT_EQ(filter.FilteredLevel(), 20);
}

// ---- interval histogram and reorder optimizer ----

constexpr int32_t kRate = 48000;

TEST(ReorderOptimizerTest, QuantilesOfReorderedPackets) {
  corvane_test::ManualVXClock clock;
  ReorderOptimizer optimizer(clock, 64, ReorderOptimizer::kWindowMs, false, false, 0, 0);
  // Fewer than five events: every percentile is 0, so the level is 1.
  optimizer.Update(3, 100, kRate, true, false, false);
  for (int i = 0; i < 3; ++i) optimizer.Update(1, 200 + i, kRate, true, false, false);
  EXPECT_EQ(optimizer.Quantile(100), 1);
  // In-order packets record nothing.
  optimizer.Update(9, 300, kRate, false, false, false);
  EXPECT_EQ(optimizer.histogram().num_events(), 4u);
  optimizer.Update(1, 400, kRate, true, false, false);
  EXPECT_EQ(optimizer.histogram().count(2), 1);
  EXPECT_EQ(optimizer.histogram().count(0), 4);
  struct Case {
    double percent;
    int32_t level;
  };
  // 100 (and out-of-range percentages): the highest bucket; below 100 at least
  // one event may lie above.
  for (const Case& c : {Case{100, 3}, Case{150, 3}, Case{-1, 3}, Case{80, 1}, Case{50, 1}}) {
    EXPECT_EQ(optimizer.Quantile(c.percent), c.level) << c.percent;
  }
}

TEST(ReorderOptimizerTest, OutlierBucketsLeftOutWithAging) {
  corvane_test::ManualVXClock clock;
  ReorderOptimizer optimizer(clock, 64, ReorderOptimizer::kWindowMs, true, false, 10, 0);
  for (int i = 0; i < 10; ++i) optimizer.Update(3, 100, kRate, true, false, false);
  optimizer.Update(31, 100, kRate, true, false, false);  // bucket 30, 28 above p90 2
  EXPECT_EQ(optimizer.histogram().p90_index(), 2);
  EXPECT_EQ(optimizer.Quantile(100), 3);
  EXPECT_EQ(optimizer.histogram().Quantile(100, false), 30);
  optimizer.SetAging(false);  // outliers count again
  EXPECT_EQ(optimizer.Quantile(100), 31);
  optimizer.SetAging(true);
  optimizer.SetOutlierIndexThreshold(30);
  EXPECT_EQ(optimizer.Quantile(100), 31);
}

TEST(IntervalHistogramTest, EventsExpireAfterTheWindowInRtpTime) {
  IntervalHistogram h(64, 30000);
  h.Add(4, 0, kRate, 1, false);
  h.Add(4, 10, kRate, 2, false);
  h.Add(-1, 1440000, kRate, 3, false);  // exactly 30 s: kept
  EXPECT_EQ(h.num_events(), 2u);
  // Both are older than 30 s now; without aging one expiry per call.
  h.Add(-1, 1440011, kRate, 4, false);
  EXPECT_EQ(h.num_events(), 1u);
  h.Add(-1, 1440011, kRate, 5, false);
  EXPECT_EQ(h.num_events(), 0u);
  EXPECT_EQ(h.count(4), 0);
  // An event newer than the current (late) packet counts as expired.
  h.Add(4, 5000, kRate, 6, false);
  h.Add(-1, 4000, kRate, 7, false);
  EXPECT_EQ(h.num_events(), 0u);
}

TEST(IntervalHistogramTest, AgingShortensLifetimeOfFarBuckets) {
  struct Case {
    int32_t bucket;
    int32_t lifetime_ms;
  };
  // p75 index 5: distances 10, 11, 20, 21, 30, 31, 35.
  for (const Case& c : {Case{15, 30000}, Case{16, 20000}, Case{25, 20000}, Case{26, 15000},
                        Case{35, 15000}, Case{36, 10000}, Case{40, 10000}}) {
    IntervalHistogram h(64, 30000);
    h.set_aging(true);
    for (int i = 0; i < 5; ++i) h.Add(5, 0, kRate, 1, false);
    const uint32_t ts = 100000;
    h.Add(c.bucket, ts, kRate, 2, false);
    ASSERT_EQ(h.p75_index(), 5);
    const uint32_t span = static_cast<uint32_t>(c.lifetime_ms) * 48;
    h.Add(-1, ts + span, kRate, 3, false);
    EXPECT_EQ(h.count(static_cast<size_t>(c.bucket)), 1) << c.bucket;
    h.Add(-1, ts + span + 1, kRate, 4, false);
    EXPECT_EQ(h.count(static_cast<size_t>(c.bucket)), 0) << c.bucket;
    if (c.lifetime_ms < 30000) {
      EXPECT_EQ(h.count(5), 5) << c.bucket;  // the p75 bucket lives the full window
    }
  }
}

// Drives seven one-second periods: five with 60 reorders each, then two with
// two reorders each, `recent_dtx` of which are discontinuous-transmission
// packets. Returns what the call closing the seventh period answered.
bool RunLevelShift(IntervalHistogram& h, int32_t recent_dtx) {
  int64_t t = 1000;
  h.Add(12, 0, kRate, t, false);  // opens the first period with one reorder
  int32_t in_period = 1;
  for (int period = 0; period < 5; ++period) {
    for (; in_period < 59; ++in_period) h.Add(12, 0, kRate, t + in_period, false);
    t += 1000;
    EXPECT_FALSE(h.Add(12, 0, kRate, t, false));  // 60th reorder closes it
    in_period = 0;
  }
  bool result = false;
  for (int period = 0; period < 2; ++period) {
    h.Add(12, 0, kRate, t + 1, recent_dtx-- > 0);
    t += 1000;
    result = h.Add(12, 0, kRate, t, recent_dtx-- > 0);
  }
  return result;
}

TEST(IntervalHistogramTest, LevelShiftDetection) {
  struct Case {
    int32_t threshold;
    int32_t recent_dtx;
    bool recovered;
  };
  // cur = 4 / 2 = 2 reorders per second against an old 60.
  for (const Case& c : {Case{8, 0, true}, Case{8, 2, true}, Case{8, 3, false},
                        Case{2, 0, false}, Case{3, 0, true}, Case{58, 0, false}}) {
    vedodado::testing::LogCapture log;
    IntervalHistogram h(64, 30000);
    h.set_level_shift_threshold(c.threshold);
    EXPECT_EQ(RunLevelShift(h, c.recent_dtx), c.recovered) << c.threshold << "/" << c.recent_dtx;
    const auto lines = log.Matching("recovered from bad net");
    if (c.recovered) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].text.find("recovered from bad net, old_rps:60,cur_rps:2"),
                std::string::npos)
          << lines[0].text;
      // Events that arrived before the older recent period are purged.
      EXPECT_EQ(h.num_events(), 5u);
      EXPECT_EQ(h.count(12), 5);
    } else {
      EXPECT_TRUE(lines.empty());
      EXPECT_EQ(h.num_events(), 5u * 60 + 4);
    }
  }
}

TEST(IntervalHistogramTest, RecoveryClearsThePeriodRecords) {
  IntervalHistogram h(64, 30000);
  h.set_level_shift_threshold(8);
  ASSERT_TRUE(RunLevelShift(h, 0));
  // Another quiet period closes with one record only: no second report.
  h.Add(12, 0, kRate, 8001, false);
  EXPECT_FALSE(h.Add(12, 0, kRate, 9000, false));
}

}  // namespace
}  // namespace vexa
