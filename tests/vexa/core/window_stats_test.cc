#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "src/vexa/core/vx_resource_config_model.h"
#include "src/vexa/core/vx_video_quality_tables.h"
#include "src/vexa/core/vx_window_stats.h"

#include "tests/fakes/manual_vx_clock.h"

namespace vexa {
namespace {

using TestClock = corvane_test::ManualVXClock;

class SampleWindowAt : public VXSampleWindow {
 public:
  SampleWindowAt(uint32_t capacity, const int64_t* now) : VXSampleWindow(capacity), now_(now) {
    set_base_ms(*now);
  }
  int64_t now_ms() const override { return *now_; }

 private:
  const int64_t* now_;
};

class VarianceWindowAt : public VXVarianceWindow {
 public:
  VarianceWindowAt(int32_t keep, const int64_t* now) : VXVarianceWindow(keep), now_(now) {}
  int64_t now_ms() const override { return *now_; }

 private:
  const int64_t* now_;
};

TEST(RateCounterTest, RatesOverTheWindow) {
  VXRateCounter counter(100, 10);
  EXPECT_EQ(counter.rate_at(1000, 0), 0) << "nothing added yet";
  counter.update_at(1000, 0);
  EXPECT_EQ(counter.rate_at(1000, 50), 0) << "less than one bucket since the first sample";
  EXPECT_EQ(counter.rate_at(1000, 1000), 1000);
  // A steady 100 per 100 ms gives 1000 per second over the full window.
  VXRateCounter steady(100, 10);
  for (int64_t t = 0; t < 3000; t += 100) steady.update_at(100, t);
  EXPECT_NEAR(steady.rate_at(1000, 2999), 1000, 100);
  EXPECT_NEAR(steady.rate_at(500, 2999), 1000, 200) << "shorter interval, same rate";
  EXPECT_EQ(steady.total(), 3000u);
  // After a pause longer than the window the rate is 0 and the next update
  // starts in the bucket that holds the new time.
  EXPECT_EQ(steady.rate_at(1000, 2999 + 1200), 0);
  steady.update_at(100, 5050);
  EXPECT_GT(steady.rate_at(1000, 5200), 0);
  steady.reset();
  EXPECT_EQ(steady.total(), 0u);
  EXPECT_EQ(steady.rate_at(1000, 6000), 0);
}

TEST(SampleWindowTest, QueriesSeeOnlyTheWindow) {
  int64_t now = 10000;
  SampleWindowAt window(4, &now);
  EXPECT_EQ(window.min_within(1000), 2147483647) << "nothing ever added";
  EXPECT_EQ(window.max_within(1000), -2147483647 - 1);
  EXPECT_EQ(window.sum_within(1000), 0);
  for (int32_t v : {1, 2, 3, 4, 5, 6}) {
    ++now;
    window.add(v);
  }
  EXPECT_EQ(window.average_within(1000), (3 + 4 + 5 + 6) / 4);
  EXPECT_EQ(window.last_used(), 4u) << "the ring holds only four";
  EXPECT_EQ(window.sum_within(2), 6 + 5) << "samples younger than 2 ms";
  EXPECT_EQ(window.last_used(), 2u);
  EXPECT_EQ(window.max_within(1000), 6);
  EXPECT_EQ(window.min_within(1000), 3);
  now += 5000;
  EXPECT_EQ(window.min_within(1000), 0) << "old samples only";
  EXPECT_EQ(window.max_within(1000), -2147483647 - 1);
  window.clear();
  EXPECT_EQ(window.average_within(100000), 0);
}

TEST(SampleWindowTest, RebasesWhenTheOffsetWouldOverflow) {
  int64_t now = 0;
  SampleWindowAt window(8, &now);
  window.add(7);
  now = 3000000000LL;  // 35 days later
  window.add(9);
  now += 1;
  EXPECT_EQ(window.max_within(10), 9);
  EXPECT_EQ(window.sum_within(10), 9) << "the old sample stays out of the window";
}

TEST(HistogramWindowTest, PercentileAndExpiry) {
  auto clock = std::make_shared<TestClock>();
  clock->ms = 1000;
  VXHistogramWindow histogram(1000, 100, 10, clock);
  EXPECT_EQ(histogram.percentile(0.5f, 500), 0);
  for (uint32_t v : {5u, 15u, 25u, 35u}) histogram.add(v);
  EXPECT_EQ(histogram.percentile(0.5f, 500), 10);
  EXPECT_EQ(histogram.percentile(1.0f, 500), 30);
  histogram.add(5000);  // clamped into the last bucket
  EXPECT_EQ(histogram.percentile(1.0f, 500), 1000);
  clock->ms = 1600;
  histogram.add(45);
  EXPECT_EQ(histogram.percentile(0.5f, 500), 40) << "the five older samples expired";

  VXHistogramWindow small(100, 2, 10, clock);
  for (uint32_t v : {5u, 15u, 25u}) small.add(v);
  EXPECT_EQ(small.percentile(0.0f, 100000), 10) << "the ring keeps the two newest";
}

TEST(ClampedDeltaTest, TakeClampsTheGrowth) {
  VXClampedDelta delta(100, 0, 0);
  delta.set(250);
  EXPECT_EQ(delta.take(), 100);
  delta.set(200);
  EXPECT_EQ(delta.take(), 0) << "a decrease clamps to the lower bound";
  delta.add(30);
  EXPECT_EQ(delta.take(), 30);
  delta.reset();
  delta.add(5);
  EXPECT_EQ(delta.take(), 5);
}

TEST(VarianceWindowTest, VarianceOfRecentSamples) {
  int64_t now = 1000;
  VarianceWindowAt window(2000, &now);
  EXPECT_EQ(window.variance_within(500), 0);
  for (int32_t v : {2, 4, 4, 4, 5, 5, 7, 9}) {
    now += 10;
    window.add(v);
  }
  EXPECT_DOUBLE_EQ(window.variance_within(1000), 4.0);
  EXPECT_DOUBLE_EQ(window.variance_within(15), 1.0) << "only 7 and 9";
  now += 5000;
  window.add(3);
  EXPECT_DOUBLE_EQ(window.variance_within(100000), 0) << "older samples aged out";
}

TEST(IntervalAccumulatorTest, ReadsEndTheInterval) {
  VXIntervalMax max;
  max.update(4);
  max.update(9);
  EXPECT_EQ(max.read(), 9);
  EXPECT_EQ(max.read(), 9) << "no update in between";
  max.update(2);
  EXPECT_EQ(max.read(), 2) << "a new interval";
  VXIntervalMin min;
  EXPECT_EQ(min.read(), 2147483647);
  min.update(5);
  min.update(3);
  EXPECT_EQ(min.read(), 3);
  min.update(8);
  EXPECT_EQ(min.read(), 8);
  VXIntervalSum sum;
  EXPECT_EQ(sum.average(), 0);
  sum.update(10);
  sum.update(20);
  EXPECT_EQ(sum.samples(), 2);
  EXPECT_EQ(sum.average(), 15);
  sum.update(7);
  EXPECT_EQ(sum.sum(), 7);
  EXPECT_EQ(sum.samples(), 1);
}

TEST(EnginePoliciesTest, ResourceVersionsLogLevelsAndPresets) {
  VXResourceConfigModelAutoUpgradeAndRollDelete model;
  using L = std::vector<std::string>;
  EXPECT_TRUE(model.pinned_versions().empty());
  EXPECT_EQ(model.versions_to_delete({"1.0", "1.1", "1.0"}, "1.0"), L{"1.1"});
  EXPECT_EQ(model.versions_to_delete({"1.0", "1.1"}, "2.0"), (L{"1.0", "1.1"}));
  EXPECT_TRUE(model.versions_to_delete({}, "1.0").empty());
  model.set_current("3.2");
  model.set_current(model.current());
  EXPECT_EQ(model.current(), "3.2");

  const std::pair<const char*, int32_t> levels[] = {
      {"debug", 0}, {"trace", 1}, {"info", 2}, {"warning", 3}, {"error", 4},
      {"none", 5},  {"Warning", 2}, {"warn", 2}, {"", 2}};
  for (const auto& [name, level] : levels) EXPECT_EQ(log_level_from_name(name), level) << name;

  EXPECT_EQ(encoder_preset_from_name("kEncoderPresetSlow"), 2);
  EXPECT_EQ(encoder_preset_from_name("kEncoderPresetslow"), 0);
  EXPECT_EQ(encoder_preset_from_name("kEncoderPresetMedium"), 1);

  const VXPerfTable* seen[4] = {};
  std::vector<std::thread> first_calls;
  for (auto& s : seen) first_calls.emplace_back([&s] { s = &simulcast_perf_table(); });
  for (auto& t : first_calls) t.join();
  for (auto* s : seen) EXPECT_EQ(s, &simulcast_perf_table());
  EXPECT_EQ(simulcast_perf_table().at(1).levels.size(), 7u);
  EXPECT_EQ(reference_bitrate_table().at(2073600).back(), std::make_pair(60, 4780000));
  EXPECT_EQ(default_perf_table().at(0).levels, (std::vector<VXPerfLevel>{{33177600, 30, 2}}));
}

}  // namespace
}  // namespace vexa
