#include <gtest/gtest.h>

#include <memory>

#include "src/vexa/nodes/network/jitter_buffer/neteq/delay_peak_detector.h"
#include "tests/fakes/log_capture.h"
#include "tests/fakes/manual_vx_clock.h"

namespace vexa {
namespace {

class PeakDetectorTest : public ::testing::Test {
 protected:
  std::unique_ptr<DelayPeakDetector> Make(bool optimized, int32_t outlier_threshold = 0) {
    config_.jb_optimized_peak = optimized;
    config_.outlier_index_threshold = outlier_threshold;
    auto d = std::make_unique<DelayPeakDetector>(clock_, timer_, false, config_);
    d->SetPacketLengthMs(20);  // threshold 78 / 20 = 3
    return d;
  }
  corvane_test::ManualVXClock clock_{1000};
  TickTimer timer_{clock_, true};
  VXNetAudioJitterBufferConfig config_;
};

TEST_F(PeakDetectorTest, PeakTestUsesThresholdOrDoubleTarget) {
  struct Case {
    int32_t target;
    int32_t iat;
    bool peak;
  };
  for (const Case& c : {Case{4, 7, false}, Case{4, 8, true}, Case{1, 3, true}, Case{1, 2, false},
                        Case{10, 13, false}, Case{10, 14, true}}) {
    vedodado::testing::LogCapture log;
    auto d = Make(false);
    d->Update(c.iat, false, c.target);
    EXPECT_EQ(log.Matching("update_peak first: ").size(), c.peak ? 1u : 0u)
        << c.target << "/" << c.iat;
    EXPECT_EQ(d->RecentMaxIat(), c.peak ? c.iat : 0);
  }
}

TEST_F(PeakDetectorTest, RecurringPeaksActivateUntilTwicePeriod) {
  vedodado::testing::LogCapture log;
  auto d = Make(false);
  EXPECT_FALSE(d->Update(20, false, 4));
  EXPECT_EQ(log.Matching("update_peak first: 10").size(), 1u);
  EXPECT_EQ(d->num_peaks(), 0u);
  clock_.ms += 3000;
  EXPECT_FALSE(d->Update(20, false, 4));
  EXPECT_EQ(log.Matching("update_peak middle: 20,dur:3000").size(), 1u);
  clock_.ms += 3000;
  EXPECT_TRUE(d->Update(16, false, 4));
  EXPECT_EQ(d->MaxPeakHeight(), 20);
  EXPECT_EQ(d->MaxPeakPeriod(), 3000u);
  clock_.ms += 6000;
  EXPECT_TRUE(d->Update(1, false, 4));
  EXPECT_TRUE(d->IsPeakActive());
  clock_.ms += 1;
  EXPECT_FALSE(d->Update(1, false, 4));
  // Same-instant peak: nothing recorded.
  clock_.ms += 1000;
  d->Update(30, false, 4);
  const size_t peaks = d->num_peaks();
  d->Update(30, false, 4);
  EXPECT_EQ(d->num_peaks(), peaks);
}

TEST_F(PeakDetectorTest, GapsAfterTheLastPeak) {
  struct Case {
    bool optimized;
    int64_t gap_ms;
    const char* log;
    size_t added;  // records the second peak adds
  };
  for (const Case& c : {Case{false, 3000, "update_peak middle: 24,dur:3000", 1},
                        Case{false, 15000, "update_peak long: 12", 0},
                        Case{true, 15000, "update_peak long: 12", 1},
                        Case{false, 25000, "update_peak reset: 24", 0},
                        Case{true, 25000, "update_peak reset: 24", 0}}) {
    vedodado::testing::LogCapture log;
    auto d = Make(c.optimized);
    d->Update(24, false, 4);
    const size_t before = d->num_peaks();
    clock_.ms += c.gap_ms;
    d->Update(24, false, 4);
    EXPECT_EQ(log.Matching(c.log).size(), 1u) << c.log;
    if (c.gap_ms > 20000) {
      EXPECT_EQ(d->num_peaks(), 0u);
    } else {
      EXPECT_EQ(d->num_peaks(), before + c.added) << c.log;
    }
    if (c.optimized && c.gap_ms == 15000) {
      EXPECT_EQ(d->MaxPeakPeriod(), 5000u);
      EXPECT_EQ(d->MaxPeakHeight(), 12);
    }
  }
}

TEST_F(PeakDetectorTest, OutlierHeldUntilNextRegularPeak) {
  vedodado::testing::LogCapture log;
  auto d = Make(false, 10);
  d->Update(8, false, 2);  // first: starts the stopwatch
  for (int32_t h : {8, 9}) {
    clock_.ms += 1000;
    d->Update(h, false, 2);
  }
  ASSERT_EQ(d->num_peaks(), 2u);
  clock_.ms += 1000;
  d->Update(30, false, 2);
  EXPECT_EQ(log.Matching("this is a outlier, peak_height:30,max:9").size(), 1u);
  EXPECT_EQ(d->num_peaks(), 2u);
  EXPECT_TRUE(d->has_held_outlier());
  EXPECT_EQ(d->MaxPeakHeight(), 9);
  clock_.ms += 1000;
  d->Update(9, false, 2);  // releases the held peak, then records itself
  EXPECT_FALSE(d->has_held_outlier());
  EXPECT_EQ(d->num_peaks(), 4u);
  EXPECT_EQ(d->MaxPeakHeight(), 30);
  // A threshold of 0 drops a held outlier.
  clock_.ms += 1000;
  d->Update(60, false, 2);
  EXPECT_TRUE(d->has_held_outlier());
  d->SetOutlierIndexThreshold(0);
  EXPECT_FALSE(d->has_held_outlier());
}

TEST_F(PeakDetectorTest, OptimizedForgetsOldPeaksAndKeepsTwelve) {
  auto d = Make(true);
  d->Update(20, false, 4);  // records (5000, 10)
  for (int i = 0; i < 14; ++i) {
    clock_.ms += 1000;
    d->Update(20, false, 4);
  }
  EXPECT_EQ(d->num_peaks(), 12u);
  EXPECT_TRUE(d->IsPeakActive());
  // Active for the 10 s minimum window even though periods are 1 s.
  clock_.ms += 10000;
  EXPECT_TRUE(d->Update(1, false, 4));
  clock_.ms += 50001;  // the newest peak is now over 60 s old
  d->Update(1, false, 4);
  EXPECT_EQ(d->num_peaks(), 0u);
  EXPECT_FALSE(d->IsPeakActive());
}

TEST_F(PeakDetectorTest, IgnoresReorderedOnlyWhenConfigured) {
  struct Case {
    bool configured;
    bool argument;
    bool ignored;
  };
  for (const Case& c : {Case{true, true, true}, Case{true, false, false},
                        Case{false, true, false}}) {
    config_.jb_peak_ignore_reordered = c.configured;
    DelayPeakDetector d(clock_, timer_, c.argument, config_);
    d.SetPacketLengthMs(20);
    d.Update(20, true, 4);
    EXPECT_EQ(d.RecentMaxIat(), c.ignored ? 0 : 20);
  }
}

TEST(TickTimerTest, StopwatchCountsTicksOrClockMs) {
  corvane_test::ManualVXClock clock(500);
  TickTimer ticks(clock, false);
  TickTimer steady(clock, true);
  auto a = ticks.GetNewStopwatch();
  auto b = steady.GetNewStopwatch();
  ticks.Increment();
  ticks.Increment();
  clock.ms += 7;
  EXPECT_EQ(a->ElapsedMs(), 20);
  EXPECT_EQ(b->ElapsedMs(), 7);
}

}  // namespace
}  // namespace vexa
