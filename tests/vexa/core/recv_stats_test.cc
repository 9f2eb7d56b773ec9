#include <gtest/gtest.h>

#include <memory>

#include "src/vexa/core/vx_recv_stats.h"

#include "tests/fakes/manual_vx_clock.h"

namespace vexa {
namespace {

using TestClock = corvane_test::ManualVXClock;

TEST(JitterEstimatorTest, SmoothsTheArrivalDeviation) {
  VXJitterEstimator jitter;
  jitter.update(90000, 1000, 90);
  jitter.update(90000 + 1800, 1020, 90);  // 20 ms apart on both clocks
  EXPECT_EQ(jitter.jitter_q4(), 0);
  jitter.update(90000 + 3600, 1050, 90);  // 30 ms gap for 20 ms of media
  EXPECT_EQ(jitter.jitter_q4(), (160 + 8) >> 4);
  jitter.update(90000 + 3600, 1300, 90);  // another packet of the same frame
  EXPECT_EQ(jitter.jitter_q4(), 10);
  jitter.update(90000 + 5400, 1320, 90);
  EXPECT_EQ(jitter.jitter_q4(), 10 + ((0 - 10 + 8) >> 4)) << "measured from the last arrival";
  jitter.update(90000 + 7200, 1000000000, 90);  // an outlier is ignored
  EXPECT_EQ(jitter.jitter_ms(), (jitter.jitter_q4() + 8) / 16);
}

TEST(SeqStatsTest, ReportCountsLossPerInterval) {
  auto clock = std::make_shared<TestClock>();
  VXSeqStats stats(clock);
  EXPECT_EQ(stats.report().highest_seq, 0u) << "before the first packet";
  EXPECT_EQ(stats.peek().highest_seq, 4294967295u);
  for (uint16_t s = 1; s <= 10; ++s) {
    if (s == 3 || s == 7) continue;
    stats.update(s * 3000u, s, 0, 2, 0, 90);
  }
  stats.update(0, 11, 0, 1, 0, 90);  // kind 1 is not counted
  VXSeqStatsRecord r = stats.report();
  EXPECT_EQ(r.highest_seq, 10u);
  EXPECT_EQ(r.fraction_lost, 51u);
  EXPECT_EQ(r.cumulative_lost, 2u);
  EXPECT_EQ(r.residual_fraction_lost, 51u);
  EXPECT_EQ(stats.received(), 8);

  // Late arrivals of 3 and 7: with mode 1 a kind-2 packet is a retransmission.
  stats.update(9000, 3, 0, 2, 1, 90);
  stats.update(21000, 7, 0, 4, 1, 90);
  for (uint16_t s = 11; s <= 20; ++s) stats.update(s * 3000u, s, 0, 4, 1, 90);
  EXPECT_EQ(stats.retransmitted(), 1);
  EXPECT_EQ(stats.reordered(), 1);
  r = stats.report();
  // 10 expected; 12 received of which 1 retransmitted: nothing lost.
  EXPECT_EQ(r.fraction_lost, 0u);
  EXPECT_EQ(r.cumulative_lost, 2u);
  EXPECT_EQ(r.reordered, 1u);
}

TEST(SeqStatsTest, LargeJumpsWaitForConfirmation) {
  auto clock = std::make_shared<TestClock>();
  VXSeqStats stats(clock);
  for (uint16_t s : {1, 2, 3, 60, 4}) stats.update(s * 3000u, s, 0, 2, 0, 90);
  EXPECT_EQ(stats.peek().highest_seq, 4u) << "60 is pending, 4 continues";
  stats.update(61 * 3000u, 61, 0, 2, 0, 90);
  EXPECT_EQ(stats.peek().highest_seq, 61u) << "61 confirms the restart at 60";
  stats.update(62 * 3000u, 62, 0, 2, 0, 90);
  EXPECT_EQ(stats.report().fraction_lost, 0u) << "the interval starts at the restart";

  VXSeqStats wraps(clock);
  for (uint32_t s = 65530; s < 65540; ++s) wraps.update(s * 10u, static_cast<uint16_t>(s), 0, 2, 0, 90);
  EXPECT_EQ(wraps.peek().highest_seq, 65539u) << "unwrapped across 65535";
  EXPECT_EQ(wraps.peek().max_jump, 1u);
}

TEST(SeqStatsTest, TimingTellsRetransmissionsFromReordering) {
  auto clock = std::make_shared<TestClock>();
  VXSeqStats stats(clock);
  stats.update(90000, 10, 0, 2, 0, 90);
  stats.update(90000 + 3600, 12, 0, 2, 0, 90);
  // An older packet arriving at once is reordered.
  stats.update(90000 + 1800, 11, 0, 2, 0, 90);
  EXPECT_EQ(stats.reordered(), 1);
  EXPECT_EQ(stats.retransmitted(), 0);
}

TEST(SeqStatsTest, BurstValueMeasuresMissingRunsPerBlock) {
  auto clock = std::make_shared<TestClock>();
  VXSeqStats stats(clock);
  // 0..99 with 20..32 missing (13 in a row), then 100..105 still settling.
  for (uint16_t s = 0; s <= 105; ++s) {
    if (s >= 20 && s <= 32) continue;
    stats.update(s * 10u, s, 0, 2, 0, 90);
  }
  const VXSeqStatsRecord r = stats.peek();
  // Blocks of 10: the run crosses a whole block (10); of 20: 13 missing in
  // 20..39; of 40: 13 in 0..39.
  EXPECT_EQ(r.burst, 10u + 256u * 13u + 65536u * 13u);
  EXPECT_EQ(r.burst_decimal, 13013010u);
  EXPECT_EQ(stats.report().burst_decimal, 0u) << "only the peek carries the decimal form";
  VXSeqStats quiet(clock);
  quiet.set_history_enabled(false);
  for (uint16_t s = 0; s < 50; s += 2) quiet.update(s, s, 0, 2, 0, 90);
  EXPECT_EQ(quiet.peek().burst, 0u);
}

TEST(ResidualLossRingTest, LossBeyondTheRetransmissionWindow) {
  VXResidualLossRing ring;
  ring.set_rtt(40, 0);  // clamped to 100 ms: a 250 ms window
  EXPECT_DOUBLE_EQ(ring.window_ms(), 250.0);
  // 20 ms packets, every fourth lost, for 2 s.
  int64_t now = 10000;
  for (uint32_t s = 1; s <= 100; ++s, now += 20) {
    if (s % 4 == 0) continue;
    ring.update(s, s * 1800u, now, 90);
  }
  EXPECT_NEAR(ring.loss(), 0.25, 0.05);
  // Five seconds of silence reset the ring.
  ring.update(101, 101 * 1800u, now + 5000, 90);
  EXPECT_EQ(ring.loss(), 0.0f);
}

TEST(ResidualLossRingTest, RttWindowRules) {
  struct Case {
    int32_t rtt, extra;
    double before, after;
  };
  const Case cases[] = {
      {50, 0, 100, 250},    // clamped to 100: 2.5 x
      {600, 0, 100, 900},   // above 400: 1.5 x
      {900, 0, 100, 1200},  // clamped to 800
      {300, 50, 100, 200},  // towards 750 by 10 % (155), raised to 200
      {300, 500, 100, 500}, // raised to the extra
  };
  for (const Case& c : cases) {
    VXResidualLossRing ring;
    ring.set_rtt(c.rtt, c.extra);
    EXPECT_DOUBLE_EQ(ring.window_ms(), c.after) << c.rtt << "/" << c.extra;
  }
  VXResidualLossRing ring;
  ring.set_rtt(800, 0);  // 1200
  ring.set_rtt(100, 10);  // target 250: down by 5 %
  EXPECT_DOUBLE_EQ(ring.window_ms(), 1200 - 0.05 * 950);
}

TEST(SeqWindowLossTest, WaitsForTheWindowAndLeavesRoomForReordering) {
  auto clock = std::make_shared<TestClock>();
  VXSeqWindowLoss loss(300, 20, clock);
  uint16_t seq = 65000;  // wraps on the way
  for (int i = 0; i < 319; ++i) loss.update(seq++, clock->ms);
  EXPECT_EQ(loss.loss_percent(), 0) << "319 slots covered";
  for (int i = 0; i < 200; ++i) {
    if (i % 10 == 0) {
      ++seq;  // 10 % lost
      continue;
    }
    loss.update(seq++, clock->ms);
  }
  // The 300 slots end 20 before the newest: 180 of the lossy numbers (18
  // missing) and 120 older ones.
  EXPECT_EQ(loss.loss_percent(), 100 - 100 * 282 / 300);
  clock->ms += 6000;
  EXPECT_EQ(loss.loss_percent(), 0) << "stale: cleared";
  loss.update(seq++, clock->ms);
  EXPECT_EQ(loss.loss_percent(), 0) << "starts again";
}

}  // namespace
}  // namespace vexa
