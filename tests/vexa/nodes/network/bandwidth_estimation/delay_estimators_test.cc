// Packet grouping, the over-use filter and the trendline detector against
// hand-worked timings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/vexa/nodes/network/bandwidth_estimation/inter_arrival.h"
#include "src/vexa/nodes/network/bandwidth_estimation/overuse_estimator.h"
#include "src/vexa/nodes/network/bandwidth_estimation/trendline_estimator.h"

namespace vexa {
namespace {

uint32_t MsToTicks(int64_t ms) { return static_cast<uint32_t>(ms * (int64_t{1} << 26) / 1000); }

struct Pkt {
  int64_t send_ms;
  int64_t arrival_ms;
  uint64_t size;
  bool deltas;             // a group completed with deltas
  int64_t arrival_delta;   // checked when deltas
  int32_t size_delta;      // checked when deltas
  int64_t send_delta_ms;   // checked when deltas (rounded)
};

struct GroupingCase {
  std::string name;
  bool burst;
  std::vector<Pkt> packets;
};

class InterArrivalTable : public ::testing::TestWithParam<GroupingCase> {};

TEST_P(InterArrivalTable, DeltasBetweenCompleteGroups) {
  const GroupingCase& c = GetParam();
  InterArrival ia(InterArrival::kGroupLengthTicks, InterArrival::kTimestampToMs, c.burst);
  for (size_t i = 0; i < c.packets.size(); ++i) {
    const Pkt& p = c.packets[i];
    int64_t ts_delta = -999, arrival_delta = -999;
    int32_t size_delta = -999;
    const bool got = ia.compute_deltas(MsToTicks(p.send_ms), p.arrival_ms, p.arrival_ms, p.size,
                                       &ts_delta, &arrival_delta, &size_delta);
    ASSERT_EQ(got, p.deltas) << c.name << " packet " << i;
    if (!got) continue;
    EXPECT_EQ(arrival_delta, p.arrival_delta) << c.name << " packet " << i;
    EXPECT_EQ(size_delta, p.size_delta) << c.name << " packet " << i;
    EXPECT_EQ(static_cast<int64_t>(ts_delta * InterArrival::kTimestampToMs + 0.5), p.send_delta_ms)
        << c.name << " packet " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InterArrivalTable,
    ::testing::Values(
        // One packet per 10 ms: the first deltas come with the third group.
        GroupingCase{"groups_of_one",
                     true,
                     {{0, 100, 100, false, 0, 0, 0},
                      {10, 112, 200, false, 0, 0, 0},
                      {20, 121, 300, true, 12, 100, 10},
                      {30, 133, 400, true, 9, 100, 10}}},
        // 2 ms after the previous arrival but 8 ms later in send time: the
        // packet joins the group as part of a burst.
        GroupingCase{"burst_joins_group",
                     true,
                     {{0, 100, 100, false, 0, 0, 0},
                      {10, 110, 100, false, 0, 0, 0},
                      {18, 112, 100, false, 0, 0, 0},
                      {30, 130, 100, true, 12, 100, 18},
                      {40, 140, 100, true, 18, -100, 12}}},
        GroupingCase{"burst_off_starts_group",
                     false,
                     {{0, 100, 100, false, 0, 0, 0},
                      {10, 110, 100, false, 0, 0, 0},
                      {18, 112, 100, true, 10, 0, 10}}},
        // An older stamp is ignored and adds nothing to the group.
        GroupingCase{"older_stamp_ignored",
                     true,
                     {{0, 100, 100, false, 0, 0, 0},
                      {10, 110, 100, false, 0, 0, 0},
                      {5, 111, 100, false, 0, 0, 0},
                      {20, 120, 100, true, 10, 0, 10}}},
        // Arrival minus send spacing of 290 ms: recorded, no deltas.
        GroupingCase{"time_difference_too_large",
                     true,
                     {{0, 100, 100, false, 0, 0, 0},
                      {10, 400, 100, false, 0, 0, 0},
                      {20, 410, 100, false, 0, 0, 0},
                      {30, 420, 100, true, 10, 0, 10}}},
        // Two reordered groups are dropped silently, the third resets:
        // afterwards grouping starts over.
        GroupingCase{"reordering_resets",
                     false,
                     {{0, 100, 100, false, 0, 0, 0},
                      {10, 90, 100, false, 0, 0, 0},
                      {20, 80, 100, false, 0, 0, 0},
                      {30, 70, 100, false, 0, 0, 0},
                      {40, 60, 100, false, 0, 0, 0},
                      {50, 200, 100, false, 0, 0, 0},
                      {60, 210, 100, false, 0, 0, 0},
                      {70, 220, 100, true, 10, 0, 10}}}),
    [](const auto& info) { return info.param.name; });

TEST(InterArrival, WrappingStampsKeepForwardDeltas) {
  InterArrival ia(InterArrival::kGroupLengthTicks, InterArrival::kTimestampToMs, true);
  const uint32_t start = 0xFFFFFFFFu - MsToTicks(15);
  int64_t ts = 0, at = 0;
  int32_t sz = 0;
  EXPECT_FALSE(ia.compute_deltas(start, 100, 100, 10, &ts, &at, &sz));
  EXPECT_FALSE(ia.compute_deltas(start + MsToTicks(10), 110, 110, 10, &ts, &at, &sz));
  ASSERT_TRUE(ia.compute_deltas(start + MsToTicks(20), 120, 120, 10, &ts, &at, &sz));
  EXPECT_EQ(ts, static_cast<int64_t>(MsToTicks(10)));
  EXPECT_EQ(at, 10);
}

TEST(OveruseEstimator, BoundsHoldAndOffsetFollowsGrowingDelay) {
  OveruseEstimator est{OveruseEstimatorOptions{}};
  for (int i = 0; i < 1200; ++i) est.update(10, 10.0, 0, UsageState::kNormal);
  EXPECT_EQ(est.num_of_deltas(), 1000);
  EXPECT_EQ(est.history_size(), 60u);
  EXPECT_GE(est.var_noise(), 1.0);
  EXPECT_NEAR(est.offset(), 0.0, 1e-6);
  // Each group arrives 2 ms later than sent: the offset climbs towards 2.
  for (int i = 0; i < 200; ++i) est.update(12, 10.0, 0, UsageState::kNormal);
  EXPECT_GT(est.offset(), 1.0);
  EXPECT_LT(est.offset(), 2.5);
}

TEST(OveruseDetector, DeclaresOveruseOnlyAfterTimeAndTwoHits) {
  struct Step {
    double offset;
    double send_delta;
    uint16_t n;
    UsageState expected;
  };
  // T = min(n, 60) x offset against 12.5; over-use needs > 100 ms of send
  // time (the first contribution halved), two hits and a non-falling offset.
  const std::vector<Step> steps = {
      {5.0, 40, 1, UsageState::kNormal},     // fewer than 2 deltas
      {1.0, 40, 20, UsageState::kNormal},     // T = 20 > 12.5, time 20
      {1.0, 40, 20, UsageState::kNormal},     // time 60
      {1.0, 40, 20, UsageState::kNormal},     // time 100, not above
      {1.0, 40, 20, UsageState::kOverusing},  // time 140
      {-1.0, 40, 20, UsageState::kUnderusing},
      {0.1, 40, 20, UsageState::kNormal},     // T = 2
      {1.0, 400, 20, UsageState::kNormal},    // time 200 but one hit
      {0.9, 40, 20, UsageState::kNormal},     // offset falling
      {0.9, 40, 20, UsageState::kOverusing},
  };
  OveruseDetector d;
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(d.detect(steps[i].offset, steps[i].send_delta, steps[i].n, 0), steps[i].expected)
        << "step " << i;
  }
}

struct TrendCase {
  double delay_growth_ms;  // per 10 ms group
  double slope;
  UsageState state;
};

class TrendlineTable : public ::testing::TestWithParam<TrendCase> {};

// With smoothing 0 the smoothed delay is the accumulated delay n x d at x =
// 10 n ms, so the fitted slope is d / 10. The threshold falls to its 6 ms
// floor during the quiet first updates; 21 x slope x 4 is then compared with
// it.
TEST_P(TrendlineTable, SlopeAndVerdict) {
  const TrendCase& c = GetParam();
  VXTrendlineEstimator t(20, 0.0, 4.0, TrendlineThresholds{});
  for (int i = 1; i <= 21; ++i) {
    t.update(10.0 + c.delay_growth_ms, 10.0, 1000 + 10 * i);
    if (i <= 2) {
      EXPECT_EQ(t.state(), UsageState::kNormal) << "update " << i;
    }
    if (i < 20) {
      EXPECT_EQ(t.trend(), 0.0) << "update " << i;
    }
  }
  EXPECT_NEAR(t.trend(), c.slope, 1e-9);
  EXPECT_EQ(t.state(), c.state);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrendlineTable,
                         ::testing::Values(TrendCase{0.0, 0.0, UsageState::kNormal},
                                           TrendCase{0.2, 0.02, UsageState::kNormal},
                                           TrendCase{1.0, 0.1, UsageState::kOverusing},
                                           TrendCase{2.0, 0.2, UsageState::kOverusing},
                                           TrendCase{-1.0, -0.1, UsageState::kUnderusing}));

TEST(TrendlineEstimator, ThresholdFloorFollowsMinimum) {
  VXTrendlineEstimator t(20, 0.9, 4.0, TrendlineThresholds{});
  for (int i = 1; i <= 5; ++i) t.update(10, 10, 10 * i);
  EXPECT_DOUBLE_EQ(t.threshold(), 6.0);  // 12.5 -> 7.625 -> floor 6
  t.set_min_threshold(30);
  t.update(10, 10, 60);
  EXPECT_DOUBLE_EQ(t.threshold(), 30.0);
  t.restore_min_threshold();
  for (int i = 7; i <= 12; ++i) t.update(10, 10, 10 * i);
  EXPECT_DOUBLE_EQ(t.threshold(), 6.0);
  // A spike more than 15 above the threshold leaves it alone.
  VXTrendlineEstimator spike(2, 0.0, 4.0, TrendlineThresholds{1, 0, 0});
  spike.update(10, 10, 0);     // one delta: nothing adapts
  spike.update(10, 10, 100);   // first adaptation only stamps the time
  spike.update(10, 10, 200);   // 12.5 - 0.039 x 12.5 x 100 -> floor 1
  EXPECT_DOUBLE_EQ(spike.threshold(), 1.0);
  spike.update(110, 10, 300);  // slope 1, T = 4 x 1 x 4 = 16, not above 1 + 15
  EXPECT_NEAR(spike.threshold(), 1.0 + 0.0087 * 15.0 * 100, 1e-9);
  const double before = spike.threshold();
  spike.update(1010, 10, 400);  // slope 10, T = 200
  EXPECT_DOUBLE_EQ(spike.threshold(), before);
}

TEST(TrendlineEstimator, ZeroThresholdsTakeDefaults) {
  VXTrendlineEstimator t(20, 0.9, 4.0, TrendlineThresholds{0, 0, 0});
  t.set_thresholds(TrendlineThresholds{0, 0, 0});
  for (int i = 1; i <= 10; ++i) t.update(10, 10, 10 * i);
  EXPECT_DOUBLE_EQ(t.threshold(), 6.0);
  // A configured minimum of 8 is restored after a raised floor.
  t.set_thresholds(TrendlineThresholds{8, 0, 0});
  t.set_min_threshold(30);
  t.update(10, 10, 200);
  t.restore_min_threshold();
  for (int i = 21; i <= 30; ++i) t.update(10, 10, 10 * i);
  EXPECT_DOUBLE_EQ(t.threshold(), 8.0);
}

}  // namespace
}  // namespace vexa
