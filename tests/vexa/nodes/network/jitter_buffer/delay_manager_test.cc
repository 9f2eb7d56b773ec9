#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>

#include "src/vexa/nodes/network/jitter_buffer/neteq/delay_manager.h"
#include "tests/fakes/log_capture.h"
#include "tests/fakes/manual_vx_clock.h"

namespace vexa {
namespace {

class DelayManagerTest : public ::testing::Test {
 protected:
  // Other tests of the process may have lowered the shared IAT limit or the
  // limit probability.
#if defined(CORVANE_TEST_HOOKS)
  void SetUp() override { DelayManager::ResetSharedValuesForTesting(); }
  void TearDown() override { DelayManager::ResetSharedValuesForTesting(); }
#endif
  std::unique_ptr<DelayManager> Make(int32_t base_min_delay = 0) {
    peak_ = std::make_unique<DelayPeakDetector>(clock_, timer_, false, config_);
    return std::make_unique<DelayManager>(clock_, 150, base_min_delay, *peak_, timer_, config_);
  }
  static int32_t PeakBucket(const DelayManager& dm) {
    const auto& h = dm.IatHistogram();
    return static_cast<int32_t>(std::max_element(h.begin(), h.end()) - h.begin());
  }

  corvane_test::ManualVXClock clock_{100000};
  TickTimer timer_{clock_, true};
  VXNetAudioJitterBufferConfig config_;
  std::unique_ptr<DelayPeakDetector> peak_;
};

TEST_F(DelayManagerTest, StartsAtFourPacketsWithTheResetHistogram) {
  auto dm = Make();
  EXPECT_EQ(dm->TargetLevel(), 1024);
  EXPECT_EQ(dm->BaseTargetLevel(), 4);
  const auto& h = dm->IatHistogram();
  EXPECT_EQ(h.size(), static_cast<size_t>(DelayManager::MaxIatIndex()) + 1);
  EXPECT_EQ(h[0], 536936448);
  EXPECT_EQ(h[1], 268435456);
  EXPECT_EQ(h[2], 134217728);
  EXPECT_EQ(h[13], 65536);
  EXPECT_EQ(h[14], 0);
  EXPECT_EQ(std::accumulate(h.begin(), h.end(), int64_t{0}), int64_t{1} << 30);

  config_.enable_target_level_unit_ms = true;
  config_.packet_ms_for_unit_mode = 20;
  auto ms = Make();
  EXPECT_TRUE(ms->UsesMsUnits());
  EXPECT_EQ(ms->TargetLevel(), 80);
  EXPECT_EQ(ms->BaseTargetLevel(), 80);
}

TEST_F(DelayManagerTest, ForgetFactorRunsUpToItsCeiling) {
  auto dm = Make();
  const int32_t expected[] = {8187, 14327, 18932, 22386};
  for (int32_t want : expected) {
    dm->AddIatObservation(1, false);
    EXPECT_EQ(dm->forget_factor(), want);
  }
  for (int i = 4; i < 33; ++i) dm->AddIatObservation(1, false);
  EXPECT_EQ(dm->forget_factor(), 32744);
  dm->AddIatObservation(1, false);  // the 34th update reaches the ceiling
  EXPECT_EQ(dm->forget_factor(), 32745);
  dm->AddIatObservation(1, false);
  EXPECT_EQ(dm->forget_factor(), 32745);
  const auto& h = dm->IatHistogram();
  EXPECT_EQ(std::accumulate(h.begin(), h.end(), int64_t{0}), int64_t{1} << 30);
  dm->Reset();
  EXPECT_EQ(dm->forget_factor(), 0);
}

// The first measured packet after a reset puts the whole histogram on its IAT
// (old weight 0), so the peak bucket is the measured IAT.
TEST_F(DelayManagerTest, MeasuresInterArrivalTimeInPacketUnits) {
  struct Case {
    int32_t seq_step;  // from the first packet
    int64_t wait_ms;
    int32_t iat;
    const char* what;
  };
  for (const Case& c : {Case{1, 100, 5, "next packet 100 ms later"},
                        Case{3, 100, 3, "two lost, 100 ms later"},
                        Case{1, 20, 1, "on time"},
                        Case{-2, 100, 8, "two behind the last: m0 + 3"}}) {
    auto dm = Make();
    ASSERT_EQ(dm->SetPacketAudioLength(20), 0);
    ASSERT_EQ(dm->Update(100, 96000, 48000, false, 1, false), 0);
    clock_.ms += c.wait_ms;
    const uint16_t seq = static_cast<uint16_t>(100 + c.seq_step);
    const uint32_t ts = static_cast<uint32_t>(96000 + c.seq_step * 960);
    ASSERT_EQ(dm->Update(seq, ts, 48000, false, 1, false), 0);
    EXPECT_EQ(PeakBucket(*dm), c.iat) << c.what;
    EXPECT_EQ(dm->IatHistogram()[static_cast<size_t>(c.iat)], 1 << 30) << c.what;
  }
}

TEST_F(DelayManagerTest, RejectsNonPositiveSampleRate) {
  auto dm = Make();
  EXPECT_EQ(dm->Update(1, 0, 0, false, 1, false), -1);
  EXPECT_EQ(dm->UpdateQuickRespond(1, 0, 0, 960, false, 1, false), -1);
  // Nothing was taken as the first packet: the next update only anchors.
  EXPECT_EQ(dm->Update(1, 0, 48000, false, 1, false), 0);
  EXPECT_EQ(dm->IatHistogram()[0], 536936448);
}

TEST_F(DelayManagerTest, TargetRisesAtOnceAndFallsInSteps) {
  auto dm = Make();
  dm->SetPacketAudioLength(20);
  uint16_t seq = 1;
  uint32_t ts = 0;
  dm->Update(seq, ts, 48000, false, 1, false);
  clock_.ms += 140;
  dm->Update(++seq, ts += 960, 48000, false, 1, false);
  EXPECT_EQ(dm->TargetLevel(), 7 << 8);  // IAT 7 taken at once
  const int64_t rise_ms = clock_.ms;
  // On-time packets: the histogram forgets the peak quickly, the target
  // follows only every 2857 ms (1000 × 20 / 7), by 5 %.
  while (clock_.ms < rise_ms + 2800) {
    clock_.ms += 20;
    dm->Update(++seq, ts += 960, 48000, false, 1, false);
  }
  EXPECT_EQ(dm->TargetLevel(), 7 << 8);
  EXPECT_EQ(dm->BaseTargetLevel(), 1);
  while (clock_.ms < rise_ms + 2900) {
    clock_.ms += 20;
    dm->Update(++seq, ts += 960, 48000, false, 1, false);
  }
  EXPECT_EQ(dm->TargetLevel(), (7 << 8) * 95 / 100);
}

TEST_F(DelayManagerTest, DeclineStepsFollowTheTargetAndInterval) {
  struct Case {
    int32_t start_q8;
    int32_t new_q8;
    int64_t wait_ms;
    int32_t interval;
    int32_t expected;
  };
  for (const Case& c : {Case{5120, 2560, 1001, 1000, 4864},   // 400 ms > 200: interval 1000
                        Case{5120, 2560, 999, 1000, 5120},
                        Case{1024, 512, 1001, 1000, 1024},    // 4 packets: 4000 ms
                        Case{1024, 512, 4001, 1000, 972},
                        Case{256, 100, 3999, 1000, 256},      // one packet: 40000 capped to 4000
                        Case{256, 100, 4001, 1000, 243},
                        Case{1024, 512, 0, 50, 512}}) {       // interval < 100: at once
    config_.min_declined_interval_ms = c.interval;
    config_.peak_max_peak_height_ms_level2 = 200;
    auto dm = Make();
    dm->SetPacketAudioLength(20);
    dm->SetTargetLevelQ8(c.start_q8, true);
    clock_.ms += c.wait_ms;
    dm->SetTargetLevelQ8(c.new_q8, false);
    EXPECT_EQ(dm->target_level_q8(), c.expected) << c.start_q8 << " after " << c.wait_ms;
  }
}

TEST_F(DelayManagerTest, BufferLimitsTable) {
  struct Case {
    float packet_ms;
    int32_t level;
    int32_t lower, higher, upper;
  };
  for (const Case& c : {Case{20, 12, 768, 1024, 13824}, Case{20, 4, 768, 1024, 13824},
                        Case{20, 16, 1024, 1280, 14080}, Case{20, 20, 1024, 1280, 14080},
                        Case{0, 12, 768, 33535, 1639374}}) {
    auto dm = Make();
    if (c.packet_ms > 0) dm->SetPacketAudioLength(c.packet_ms);
    int32_t lower = 0, higher = 0, upper = 0;
    dm->BufferLimits(&lower, &higher, &upper, c.level);
    EXPECT_EQ(lower, c.lower) << c.packet_ms << "/" << c.level;
    EXPECT_EQ(higher, c.higher) << c.packet_ms << "/" << c.level;
    EXPECT_EQ(upper, c.upper) << c.packet_ms << "/" << c.level;
  }
  config_.enable_target_level_unit_ms = true;
  auto ms = Make();
  ms->SetPacketAudioLength(20);
  int32_t lower = 0, higher = 0, upper = 0;
  ms->BufferLimits(&lower, &higher, &upper, 12);
  EXPECT_EQ(lower, 60);
  EXPECT_EQ(higher, 80);
  EXPECT_EQ(upper, 1080);
}

TEST_F(DelayManagerTest, BufferLimitsWithNullOutputWriteNothing) {
  auto dm = Make();
  vedodado::testing::LogCapture log;
  int32_t lower = -7, higher = -7, lowest = -7;
  dm->BufferLimits(&lower, &higher, nullptr, 12);
  dm->BufferLimitsForAdaptScale(&lowest, &lower, &higher, nullptr, 12, 4, 0);
  EXPECT_EQ(lower, -7);
  EXPECT_EQ(higher, -7);
  EXPECT_EQ(lowest, -7);
  EXPECT_EQ(log.Matching("vexa::DelayManager::BufferLimits: NULL pointers supplied as input").size(),
            1u);
  EXPECT_EQ(log.Matching("vexa::DelayManager::BufferLimitsForAdaptScale: NULL pointers supplied "
                         "as input")
                .size(),
            1u);
}

TEST_F(DelayManagerTest, AdaptScaleLimitsAreMilliseconds) {
  auto dm = Make();
  dm->SetPacketAudioLength(20);
  int32_t lowest = 0, lower = 0, higher = 0, upper = 0;
  // T 1024, a 12, R 4, W 256: lower 768, lowest 512, higher max(1024, 1280),
  // X = 12800 + 1024, upper min(max(X, 5120), X + 6400).
  dm->BufferLimitsForAdaptScale(&lowest, &lower, &higher, &upper, 12, 4, 0);
  EXPECT_EQ(lowest, 40);
  EXPECT_EQ(lower, 60);
  EXPECT_EQ(higher, 100);
  EXPECT_EQ(upper, 1080);
  // A fuller buffer with a wider range keeps higher at (a + 4).
  dm->BufferLimitsForAdaptScale(&lowest, &lower, &higher, &upper, 12, 8, 100);
  EXPECT_EQ(higher, 100);
  dm->BufferLimitsForAdaptScale(&lowest, &lower, &higher, &upper, 12, 8, 10);
  EXPECT_EQ(higher, 100);  // (12 + 8) × 1024 / 16 = 1280 = lower + 2W
}

TEST_F(DelayManagerTest, DelayBoundsFollowTheirRules) {
  auto dm = Make(40);
  EXPECT_EQ(dm->MinimumDelay(), 40);
  EXPECT_EQ(dm->maximum_delay_ms(), 40 + 1280);
  EXPECT_FALSE(dm->SetMaximumDelay(30));   // below the minimum delay
  EXPECT_FALSE(dm->SetMaximumDelay(10));   // below the conversion duration too
  EXPECT_TRUE(dm->SetMaximumDelay(500));
  EXPECT_FALSE(dm->SetMinimumDelay(600));  // above the maximum
  EXPECT_TRUE(dm->SetMinimumDelay(10));
  EXPECT_EQ(dm->MinimumDelay(), 40);       // never below the base minimum
  EXPECT_TRUE(dm->SetMaximumDelay(0));
  EXPECT_EQ(dm->maximum_delay_ms(), 0);
  EXPECT_TRUE(dm->SetBaseMinimumDelay(0));
  EXPECT_EQ(dm->BaseMinimumDelay(), 40);
  // 3/4 of 150 packets of 20 ms = 2250 ms.
  EXPECT_FALSE(dm->SetBaseMinimumDelay(2251));
  EXPECT_TRUE(dm->SetBaseMinimumDelay(2250));
  EXPECT_EQ(dm->MinimumDelay(), 2250);

  vedodado::testing::LogCapture log;
  const float before = dm->PacketLengthMs();
  EXPECT_EQ(dm->SetPacketAudioLength(0), -1);
  EXPECT_EQ(dm->PacketLengthMs(), before);
  EXPECT_EQ(log.Matching("vexa::DelayManager::SetPacketAudioLength: length_ms = 0").size(), 1u);
}

TEST_F(DelayManagerTest, MinimumDelayRaisesTheTarget) {
  auto dm = Make(200);  // 200 ms = 10 packets of 20 ms
  dm->SetPacketAudioLength(20);
  dm->Update(1, 0, 48000, false, 1, false);
  clock_.ms += 20;
  dm->Update(2, 960, 48000, false, 1, false);
  EXPECT_EQ(dm->TargetLevel(), 10 << 8);
}

TEST_F(DelayManagerTest, QuickRespondWeightsReferenceValues) {
  config_.enable_quick_respond_histogram = true;
  auto dm = Make();
  dm->SetPacketAudioLength(20);
  // Base target 4 ≤ 8 packets: c = (int)(0.9993 × 0.99 × 32768) = 32417.
  dm->AddIatObservation(10, false);
  const auto& h = dm->IatHistogram();
  EXPECT_EQ(int64_t{h[10]}, (int64_t{524288} * 32417 >> 15) + (int64_t{1} << 30) - (int64_t{32417} << 15));
  EXPECT_EQ(std::accumulate(h.begin(), h.end(), int64_t{0}), int64_t{1} << 30);
  // Not above the base target: the plain forget factor applies.
  dm->AddIatObservation(2, false);
  EXPECT_EQ(dm->forget_factor(), 14327);
}

TEST_F(DelayManagerTest, CoverHighJitterLowersTheSharedIndexOnly) {
  config_.jb_cover_high_jitter_ms = 2560;
  config_.packet_ms_for_unit_mode = 20;
  auto a = Make();
  const int32_t after_20 = DelayManager::MaxIatIndex();
  EXPECT_LE(after_20, 128);
  config_.packet_ms_for_unit_mode = 40;
  auto b = Make();
  EXPECT_EQ(DelayManager::MaxIatIndex(), std::min(after_20, 64));
  EXPECT_EQ(b->IatHistogram().size(), static_cast<size_t>(DelayManager::MaxIatIndex()) + 1);
  config_.packet_ms_for_unit_mode = 20;
  auto c = Make();
  EXPECT_EQ(DelayManager::MaxIatIndex(), std::min(after_20, 64));
  // IATs beyond the index land in the last bucket.
  c->AddIatObservation(1000, false);
  EXPECT_EQ(c->IatHistogram().back(), 1 << 30);
}

TEST_F(DelayManagerTest, LongTermMuteSwitchesDelayOptimisation) {
  config_.delay_opt_when_no_mute = true;
  config_.min_declined_interval_ms = 1000;
  vedodado::testing::LogCapture log;
  auto dm = Make();
  EXPECT_EQ(dm->min_declined_interval_ms(), 500);  // delay optimisation from the start
  EXPECT_EQ(log.Matching("LongTermMute state changed, state:0").size(), 1u);
  dm->SetLongTermMute(true, false);
  EXPECT_EQ(dm->min_declined_interval_ms(), 1000);
  EXPECT_TRUE(dm->long_term_mute());
  dm->SetLongTermMute(true, false);  // unchanged: nothing
  EXPECT_EQ(log.Matching("LongTermMute state changed").size(), 2u);
  EXPECT_EQ(log.Matching("delay optimization when there is no long term mute.").size(), 2u);
}

TEST_F(DelayManagerTest, RttRangeFollowsTheSpread) {
  config_.enable_jb_hold_in_dtx = true;
  auto dm = Make();
  struct Step {
    int64_t advance_ms;
    double rtt;
    double range;
  };
  for (const Step& s : {Step{0, 100, 10 + 0.1 * (0 - 10)}, Step{100, 160, 9 + 0.7 * (60 - 9)},
                        Step{100, 160, 9 + 0.7 * (60 - 9)},  // same value: no sample
                        Step{100, 150, 44.7 + 0.7 * (60 - 44.7)}}) {
    clock_.ms += s.advance_ms;
    dm->UpdateRtt(s.rtt);
    EXPECT_NEAR(dm->rtt_range_ms(), s.range, 1e-9) << s.rtt;
  }
  config_.enable_jb_hold_in_dtx = false;
  auto off = Make();
  off->UpdateRtt(500);
  EXPECT_EQ(off->rtt_range_ms(), 10.0);
}

TEST_F(DelayManagerTest, ConcealmentFeedbackHoldsTheMinimumDelay) {
  config_.enable_quick_respond_histogram = true;
  config_.plc_hold_ms = 10000;
  config_.plc_min_delay_ms = 120;
  auto dm = Make();
  dm->SetPacketAudioLength(20);
  clock_.ms += 6000;  // past the start-up window
  dm->NotifyConcealment(2);
  // Three observations at max(4 + i, 6): bucket 6 holds mass now.
  EXPECT_GT(dm->IatHistogram()[6], 0);
  dm->UpdateQuickRespond(1, 0, 48000, 960, false, 1, false);
  clock_.ms += 20;
  dm->UpdateQuickRespond(2, 960, 48000, 960, false, 1, false);
  EXPECT_GE(dm->TargetLevel(), (120 << 8) / 20);  // 6 packets held by the PLC rule
}

}  // namespace
}  // namespace vexa
