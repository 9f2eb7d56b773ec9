#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "src/vexa/nodes/network/jitter_buffer/neteq/delay_peak_detector.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/multi_delay_peak_detector.h"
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

class MultiPeakDetectorTest : public ::testing::Test {
 protected:
  std::unique_ptr<MultiDelayPeakDetector> Make() {
    auto d = std::make_unique<MultiDelayPeakDetector>(clock_, timer_, false, config_);
    d->SetPacketLengthMs(20);
    return d;
  }
  corvane_test::ManualVXClock clock_{1000};
  TickTimer timer_{clock_, true};
  VXNetAudioJitterBufferConfig config_;
};

TEST_F(MultiPeakDetectorTest, LevelsNeedTheirPeakCounts) {
  auto d = Make();
  std::vector<std::array<bool, 3>> active;
  for (int i = 0; i < 3; ++i) {
    d->Update(100, false, 4);
    active.push_back({d->level(0).IsPeakActive(), d->level(1).IsPeakActive(),
                      d->level(2).IsPeakActive()});
    clock_.ms += 1000;
  }
  // Every level records its first peak at once (held for its minimum hold).
  EXPECT_EQ(d->level(0).num_peaks(), 3u);
  EXPECT_EQ(active[0], (std::array<bool, 3>{false, false, false}));
  EXPECT_EQ(active[1], (std::array<bool, 3>{true, true, false}));
  EXPECT_EQ(active[2], (std::array<bool, 3>{true, true, true}));
  EXPECT_EQ(d->MaxPeakPeriod(), 4000u);  // the first record's minimum hold
  EXPECT_TRUE(d->IsPeakActive());
  EXPECT_EQ(d->MaxPeakHeight(), 100);
}

TEST_F(MultiPeakDetectorTest, HeightCapsLimitLongHoldLevels) {
  struct Case {
    int32_t cap1_ms;
    int32_t min_delay;
    int32_t height;
  };
  // Level 0 resets after the 25 s gap; levels 1 and 2 still hold the peaks,
  // capped at cap / 20 ms packets.
  for (const Case& c : {Case{400, 0, 20}, Case{1000, 0, 50}, Case{400, 200, 30}}) {
    auto d = Make();
    d->SetHeightCaps(5000, c.cap1_ms, 200, c.min_delay);
    for (int i = 0; i < 3; ++i) {
      d->Update(100, false, 4);
      clock_.ms += 1000;
    }
    clock_.ms += 24000;
    d->Update(100, false, 4);
    ASSERT_FALSE(d->level(0).IsPeakActive());
    ASSERT_TRUE(d->level(1).IsPeakActive());
    EXPECT_EQ(d->MaxPeakHeight(), c.height) << c.cap1_ms << "/" << c.min_delay;
  }
}

TEST_F(MultiPeakDetectorTest, ResetSeedsLevelTwo) {
  auto d = Make();
  d->Update(100, false, 4);
  d->Reset();
  EXPECT_EQ(d->level(0).MaxPeakHeight(), -1);
  EXPECT_EQ(d->level(1).MaxPeakHeight(), -1);
  EXPECT_EQ(d->level(2).MaxPeakHeight(), 4);
  EXPECT_FALSE(d->IsPeakActive());
}

TEST_F(MultiPeakDetectorTest, ConfirmationsRaisePeakLevel) {
  struct Case {
    bool reordered;
    int confirming_arrivals;  // later arrivals above 0.6 × height
    int32_t level;
  };
  for (const Case& c : {Case{false, 0, 30}, Case{true, 0, 6}, Case{true, 1, 15},
                        Case{true, 2, 30}, Case{true, 5, 30}}) {
    InnerDelayPeakDetector d(clock_, timer_, 12, 2, 78, 10000, 4000, false, 0);
    d.SetPacketLengthMs(20);
    d.Update(30, c.reordered, 16);  // 30 > 16 + 3
    for (int i = 0; i < c.confirming_arrivals; ++i) {
      clock_.ms += 100;
      d.Update(19, false, 16);  // no peak itself: 19 ≤ 16 + 3, ≤ 32, ≤ 3 + 16.2 + 5
    }
    EXPECT_EQ(d.num_peaks(), 1u);
    EXPECT_EQ(d.PeakLevel(), c.level) << c.reordered << "/" << c.confirming_arrivals;
  }
}

TEST_F(MultiPeakDetectorTest, RecentPeakHeightReadsOnceForASecond) {
  config_.quick_respond_histogram_version = 1;
  auto d = Make();
  EXPECT_EQ(d->RecentPeakHeight(), 0);
  for (int i = 0; i < 3; ++i) {
    d->Update(40, false, 4);
    clock_.ms += 1000;
  }
  EXPECT_EQ(d->RecentPeakHeight(), 40);
  clock_.ms += 999;
  EXPECT_EQ(d->RecentPeakHeight(), 40);
  clock_.ms += 1;
  EXPECT_EQ(d->RecentPeakHeight(), 0);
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
