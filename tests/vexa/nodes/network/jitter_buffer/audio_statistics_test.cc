#include <gtest/gtest.h>

#include <cstdint>

#include "src/vexa/nodes/network/jitter_buffer/neteq/delay_manager.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/statistics_calculator.h"
#include "tests/fakes/manual_vx_clock.h"

namespace vexa {
namespace {

TEST(AudioStatisticsTest, RateRule) {
  struct Case {
    uint64_t a, b;
    float rate;
  };
  for (const Case& c : {Case{0, 0, 0.0f}, Case{5, 5, 1.0f}, Case{7, 5, 1.0f},
                        Case{1, 3, static_cast<float>(1.0 / 3.01)}}) {
    EXPECT_FLOAT_EQ(StatisticsCalculator::Rate(c.a, c.b), c.rate) << c.a << "/" << c.b;
  }
}

TEST(AudioStatisticsTest, DecodedSequenceGaps) {
  struct Case {
    std::vector<uint16_t> decoded;
    uint64_t losses;
  };
  for (const Case& c : {Case{{10, 13}, 2}, Case{{65535, 2}, 0}, Case{{0, 5}, 0},
                        Case{{10, 8, 12}, 3}, Case{{10, 11, 12}, 0}}) {
    StatisticsCalculator stats;
    for (uint16_t s : c.decoded) stats.TrackDecodedSequence(s);
    EXPECT_EQ(stats.sequence_gap_losses(), c.losses) << ::testing::PrintToString(c.decoded);
  }
}

TEST(AudioStatisticsTest, NetworkReadoutResetsIntervalCounters) {
  StatisticsCalculator stats;
  for (int i = 0; i < 100; ++i) stats.AdvanceTime(480, 48000);
  stats.AddLostTimestamps(4800);
  stats.CountInsertedPackets(90);
  stats.TrackDecodedSequence(1);
  stats.TrackDecodedSequence(11);  // 9 lost
  stats.CountExpiredPackets(3);
  stats.AddFecDecodedSamples(960);
  stats.CountSecondaryDiscarded(1);
  for (int32_t w : {50, 10, 40, 20}) stats.RecordWaitingTime(w);
  stats.AddJitterBufferDelay(480, 30);

  AudioNetworkStats out;
  stats.TakeNetworkStatistics(960, &out);
  EXPECT_FLOAT_EQ(out.loss_rate, static_cast<float>(4800 / 48000.01));
  EXPECT_FLOAT_EQ(out.sequence_loss_rate, static_cast<float>(9 / 99.01));
  EXPECT_FLOAT_EQ(out.late_discard_rate, static_cast<float>(3 / 99.01));
  EXPECT_FLOAT_EQ(out.fec_decoded_rate, static_cast<float>(960 / 48000.01));
  EXPECT_FLOAT_EQ(out.fec_discarded_rate, static_cast<float>(960 / 1920.01));
  EXPECT_EQ(out.median_waiting_time_ms, 30);
  EXPECT_EQ(out.mean_waiting_time_ms, 30);
  EXPECT_EQ(out.min_waiting_time_ms, 10);
  EXPECT_EQ(out.max_waiting_time_ms, 50);
  EXPECT_EQ(out.report_ticks, 100u);

  AudioNetworkStats again;
  stats.TakeNetworkStatistics(960, &again);
  EXPECT_EQ(again.loss_rate, 0.0f);
  EXPECT_EQ(again.sequence_loss_rate, 0.0f);
  EXPECT_EQ(again.mean_waiting_time_ms, -1);
  EXPECT_EQ(again.median_waiting_time_ms, -1);
  EXPECT_EQ(again.report_ticks, 0u);
  const AudioLifetimeStats life = stats.LifetimeStatistics();
  EXPECT_EQ(life.total_samples_received, 48000u);
  EXPECT_EQ(life.jitter_buffer_delay_ms, 480u * 30u);
  EXPECT_EQ(life.jitter_buffer_emitted_count, 480u);
  EXPECT_EQ(stats.OperationsStatistics().last_waiting_time_ms, 20u);
}

TEST(AudioStatisticsTest, SixtySecondsWithoutReadoutRestartLossCounters) {
  StatisticsCalculator stats;
  stats.AddLostTimestamps(100);
  stats.CountInsertedPackets(5);
  for (int i = 0; i < 6000; ++i) stats.AdvanceTime(480, 48000);  // exactly 60 s
  EXPECT_EQ(stats.inserted_packets(), 5u);
  stats.AdvanceTime(480, 48000);
  EXPECT_EQ(stats.inserted_packets(), 0u);
  AudioNetworkStats out;
  stats.TakeNetworkStatistics(960, &out);
  EXPECT_EQ(out.loss_rate, 0.0f);
}

TEST(AudioStatisticsTest, StallsJoinWhileContiguous) {
  StatisticsCalculator stats;
  stats.RecordStall(10, true, 100010);
  stats.RecordStall(10, false, 100020);
  stats.RecordStall(10, false, 100030);
  stats.RecordStall(10, true, 100500);  // after a pause: a new entry
  AudioNetworkStats out;
  stats.TakeNetworkStatistics(960, &out);
  EXPECT_EQ(out.stall_starts, (std::vector<int64_t>{100000, 100490}));
  EXPECT_EQ(out.stall_durations, (std::vector<int32_t>{30, 10}));
  EXPECT_EQ(out.stall_ms_total, 40u);
  EXPECT_EQ(out.stall_events, 2u);
  AudioNetworkStats again;
  stats.TakeNetworkStatistics(960, &again);
  EXPECT_TRUE(again.stall_starts.empty());
  EXPECT_EQ(again.stall_events, 0u);
}

TEST(AudioStatisticsTest, PeriodicLoggersRollOverEveryMinute) {
  StatisticsCalculator stats;
  stats.RecordWaitingTime(30);
  stats.RecordWaitingTime(50);
  stats.LogDelayedOutage(960);
  for (int i = 0; i < 5999; ++i) stats.AdvanceTime(480, 48000);
  EXPECT_EQ(stats.excess_delay_logger().elapsed_ms(), 59990);
  stats.AdvanceTime(480, 48000);
  EXPECT_EQ(stats.excess_delay_logger().elapsed_ms(), 0);
  EXPECT_EQ(stats.excess_delay_logger().last_metric(), 40);
  EXPECT_EQ(stats.delayed_outage_logger().last_metric(), 1);
  EXPECT_EQ(stats.excess_delay_logger().Metric(), 0);  // no samples yet
  EXPECT_EQ(stats.LifetimeStatistics().delayed_packet_outage_samples, 960u);
}

TEST(AudioStatisticsTest, DelayManagerFigures) {
  corvane_test::ManualVXClock clock;
  TickTimer timer(clock, true);
  VXNetAudioJitterBufferConfig config;
  DelayPeakDetector peak(clock, timer, false, config);
  DelayManager packets(clock, 150, 0, peak, timer, config);
  AudioNetworkStats out;
  StatisticsCalculator::FillDelayManagerStats(20, packets, &out);
  EXPECT_EQ(out.preferred_buffer_size_ms, 80);
  EXPECT_EQ(out.jitter_peaks_found, 0);
  config.enable_target_level_unit_ms = true;
  config.packet_ms_for_unit_mode = 20;
  DelayManager ms(clock, 150, 0, peak, timer, config);
  StatisticsCalculator::FillDelayManagerStats(10, ms, &out);
  EXPECT_EQ(out.preferred_buffer_size_ms, 80);
}

}  // namespace
}  // namespace vexa
