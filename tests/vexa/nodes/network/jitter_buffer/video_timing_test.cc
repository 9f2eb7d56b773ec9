// Video timing: target and current delay, render times, smoothing, ramps of
// the minimum delay and the low-delay offset, on a hand-moved clock.
#include <gtest/gtest.h>

#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_vcm_timing.h"
#include "tests/fakes/manual_vx_clock.h"

namespace vexa {
namespace {

TEST(VideoTimingTest, DefaultsAndFirstJitterDelay) {
  corvane_test::ManualVXClock clock(1000);
  VXNetVCMTiming timing(&clock);
  EXPECT_EQ(timing.TargetDelayMs(), 10);
  timing.SetJitterDelayMs(40);
  EXPECT_EQ(timing.CurrentDelayMs(), 40);
  EXPECT_EQ(timing.TargetDelayMs(), 50);
  // No timestamp seen yet: now + the clamped current delay.
  EXPECT_EQ(timing.ComputeRenderTimeMs(90000, 1000), 1040);
  EXPECT_EQ(timing.WaitBudgetMs(1040, 1000), 30);
  int v[7];
  EXPECT_FALSE(timing.ReadTimings(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]));
  EXPECT_EQ(timing.TimingFrameInfoSnapshot(), nullptr);
}

TEST(VideoTimingTest, RenderTimeFollowsTheRtpClock) {
  corvane_test::ManualVXClock clock(1000);
  VXNetVCMTiming timing(&clock);
  timing.SetJitterDelayMs(20);
  for (uint32_t k = 0; k < 30; ++k) timing.OnFrameTimestamp(k * 3000, 1000 + k * 33);
  const int64_t now = 1000 + 29 * 33;
  // A frame one interval ahead is expected ~33 ms later, but never after now.
  EXPECT_EQ(timing.ComputeRenderTimeMs(30 * 3000, now), now + 20);
  const int64_t past = timing.ComputeRenderTimeMs(20 * 3000, now);
  EXPECT_NEAR(past, 1000 + 20 * 33 + 20, 3);
}

TEST(VideoTimingTest, MaxPlayoutDelayAndDirectMode) {
  struct Case {
    bool direct;
    int max;
    int stored;
  };
  const Case cases[] = {{false, 0, 10000}, {true, 0, 0}, {false, -1, 10000},
                        {false, -7, 10000}, {false, 300, 300}};
  for (const Case& c : cases) {
    corvane_test::ManualVXClock clock(1000);
    VXNetVCMTiming timing(&clock);
    timing.SetDirectMode(c.direct);
    timing.SetMaxPlayoutDelayMs(c.max);
    EXPECT_EQ(timing.MaxPlayoutDelayMs(), c.stored) << c.direct << "/" << c.max;
  }
  corvane_test::ManualVXClock clock(1000);
  VXNetVCMTiming timing(&clock);
  timing.SetDirectMode(true);
  timing.SetMaxPlayoutDelayMs(0);
  EXPECT_EQ(timing.ComputeRenderTimeMs(1234, 1000), 0);
  timing.SetJitterDelayMs(15000);
  EXPECT_EQ(timing.RawTargetDelayMs(), 15010);  // no cap in direct mode
  VXNetVCMTiming capped(&clock);
  capped.SetJitterDelayMs(15000);
  EXPECT_EQ(capped.RawTargetDelayMs(), 10010);
}

TEST(VideoTimingTest, AdjustCurrentDelay) {
  struct Case {
    const char* name;
    bool smooth;
    bool gradual;
    int current;
    int target;
    int64_t since_last_update;  // 0: first smooth update
    int64_t late_ms;
    int expected;
  };
  const Case cases[] = {
      {"standard, below target", false, false, 40, 60, 0, 15, 55},
      {"standard, capped at target", false, false, 50, 60, 0, 15, 60},
      {"smooth, step 5", true, false, 40, 60, 10, 15, 45},
      {"smooth, gradual decrease", true, true, 100, 60, 80, 0, 90},
      {"smooth, no gradual decrease", true, false, 100, 60, 80, 0, 60},
  };
  for (const Case& c : cases) {
    corvane_test::ManualVXClock clock(1000);
    VXNetVCMTiming timing(&clock);
    timing.SetSmoothRender(c.smooth);
    timing.SetGradualDecrease(c.gradual);
    timing.SetMinTargetDelayMs(c.target);
    timing.SetCurrentDelayMs(c.current);
    ASSERT_EQ(timing.TargetDelayMs(), c.target) << c.name;
    int64_t decode_at = 5000;
    if (c.since_last_update > 0) {
      timing.AdjustCurrentDelay(decode_at + 10, decode_at);  // on time: notes the update time
      timing.SetCurrentDelayMs(c.current);
      decode_at += c.since_last_update;
    }
    // render delay 10: render time = decode time + 10 - lateness
    timing.AdjustCurrentDelay(decode_at + 10 - c.late_ms, decode_at);
    EXPECT_EQ(timing.CurrentDelayMs(), c.expected) << c.name;
  }
}

TEST(VideoTimingTest, MinDelayTargetsAndRamps) {
  struct Case {
    int initial;
    int remembered;
    int target;
  };
  for (const Case& c : {Case{0, -1, 3}, Case{-3, -3, 5}, Case{40, 20, 43}}) {
    corvane_test::ManualVXClock clock(1000);
    VXNetVCMTiming timing(&clock);
    timing.SetInitialMinDelayMs(c.initial);
    if (c.remembered != -1) timing.SetMinDelayTargetMs(c.remembered, true, false);
    timing.SetMinDelayTargetMs(-1, true, false);
    EXPECT_EQ(timing.MinDelayTargetMs(), c.target);
    EXPECT_EQ(timing.RememberedMinDelayMs(), c.target);
  }
  // From a ramp base of 100 to 200 over ten frames.
  corvane_test::ManualVXClock clock(1000);
  VXNetVCMTiming timing(&clock);
  timing.SetQuickSyncMode(true);
  timing.SetQuickSyncSteps(10);
  timing.SetMinDelayTargetMs(100, false, true);
  EXPECT_EQ(timing.MinPlayoutDelayMs(), 100);
  timing.SetMinDelayTargetMs(200, false, false);
  for (int k = 1; k <= 10; ++k) {
    timing.StepMinDelayRamp();
    EXPECT_EQ(timing.MinPlayoutDelayMs(), 100 + 10 * k) << k;
  }
  timing.StepMinDelayRamp();
  EXPECT_EQ(timing.MinPlayoutDelayMs(), 200);
  // The start-up ramp raises the minimum to the initial delay.
  VXNetVCMTiming startup(&clock);
  startup.SetInitialMinDelayMs(50);
  for (int k = 0; k < 10; ++k) startup.StepMinDelayRamp();
  EXPECT_EQ(startup.MinPlayoutDelayMs(), 50);
  EXPECT_EQ(startup.TargetDelayMs(), 50);
}

TEST(VideoTimingTest, LowDelayOffsetAndReset) {
  corvane_test::ManualVXClock clock(1000);
  VXNetVCMTiming timing(&clock);
  timing.UpdateLowDelayOffset(120);
  EXPECT_DOUBLE_EQ(timing.LowDelayOffsetMs(), 45);
  timing.UpdateLowDelayOffset(120);
  EXPECT_DOUBLE_EQ(timing.LowDelayOffsetMs(), 67.5);
  timing.UpdateLowDelayOffset(-1);
  EXPECT_DOUBLE_EQ(timing.LowDelayOffsetMs(), 0);
  timing.SetJitterDelayMs(30);
  timing.SetMinPlayoutDelayMs(20, true);
  timing.SetMaxPlayoutDelayMs(500);
  timing.Reset();
  EXPECT_TRUE(timing.WasReset());
  EXPECT_EQ(timing.MinPlayoutDelayMs(), 0);
  EXPECT_EQ(timing.MaxPlayoutDelayMs(), 500);
  EXPECT_EQ(timing.TargetDelayMs(), 10);
  timing.ClearResetFlag();
  EXPECT_FALSE(timing.WasReset());
}

TEST(VideoTimingTest, SyncDelayAndFixedTarget) {
  corvane_test::ManualVXClock clock(1000);
  VXNetVCMTiming timing(&clock);
  timing.SetJitterDelayMs(40);
  timing.SetCompositionDelayMs(30);
  EXPECT_EQ(timing.SyncDelayMs(), 80);
  timing.SetGradualDecrease(true);
  EXPECT_EQ(timing.SyncDelayMs(), 70);  // clamped current (40) + composition
  timing.SetFixedTargetDelayMs(120);
  timing.SetFixedTargetEnabled(true);
  EXPECT_EQ(timing.TargetDelayMs(), 120);
  timing.SetSyncMinDelayMs(150, true);
  EXPECT_EQ(timing.TargetDelayMs(), 150);
}

TEST(VideoTimingTest, CurrentDelayStepsByMediaTime) {
  corvane_test::ManualVXClock clock(1000);
  VXNetVCMTiming timing(&clock);
  timing.SetMinTargetDelayMs(500);
  timing.SetCurrentDelayMs(100);
  timing.StepCurrentDelayByTimestamp(0);           // from 0: 0 ms of media, no change
  EXPECT_EQ(timing.CurrentDelayMs(), 100);
  timing.StepCurrentDelayByTimestamp(90000);        // one second: at most 100 ms
  EXPECT_EQ(timing.CurrentDelayMs(), 200);
  timing.StepCurrentDelayByTimestamp(90000 + 45000);  // half a second
  EXPECT_EQ(timing.CurrentDelayMs(), 250);
}

}  // namespace
}  // namespace vexa
