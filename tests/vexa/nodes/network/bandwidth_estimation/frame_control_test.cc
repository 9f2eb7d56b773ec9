// Frame statistics, the history frame control and the network statistics
// from receiver reports, on a manual clock.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <vector>

#include "src/vexa/nodes/network/bandwidth_estimation/frame_statistic.h"
#include "src/vexa/nodes/network/bandwidth_estimation/history_frame_ctl.h"
#include "src/vexa/nodes/network/bandwidth_estimation/network_statistics.h"
#include "tests/fakes/manual_vx_clock.h"

namespace vexa {
namespace {

RtpPacketFrameInfo FrameBoundary(uint32_t frame, bool start, bool end, uint8_t temporal = 0) {
  RtpPacketFrameInfo info;
  info.frame_number = frame;
  info.first_packet = start ? 1 : 0;
  info.last_packet = end ? 1 : 0;
  info.temporal_id = temporal;
  return info;
}

// Puts in frame `id` with packets first..first+n-1 (start and end flagged).
void InputFrame(VxFrameStatistic& s, uint32_t id, uint16_t first, int n) {
  for (int i = 0; i < n; ++i) {
    s.on_media_packet_input(FrameBoundary(id, i == 0, i == n - 1),
                            static_cast<uint16_t>(first + i), 100);
  }
}

TEST(FrameStatistic, FrameCompletesWhenAllSentPacketsAreAcknowledged) {
  corvane_test::ManualVXClock clock(5000);
  VxFrameStatistic s(&clock);
  InputFrame(s, 9, 1, 3);
  for (uint16_t q = 1; q <= 2; ++q) s.on_packet_send_out(9, q, VxFrameStatistic::kOutMedia);
  EXPECT_EQ(s.unacked_frame_count(), 1);
  s.on_packet_acked(9, 1);
  s.on_packet_acked(9, 2);
  // All sent packets acknowledged, but the end-of-frame packet has not gone out.
  ASSERT_NE(s.find_frame(9), nullptr);
  s.on_packet_send_out(9, 3, VxFrameStatistic::kOutMedia);
  EXPECT_TRUE(s.find_frame(9)->all_media_output_);
  s.on_packet_acked(9, 2);  // a second notice changes nothing
  ASSERT_NE(s.find_frame(9), nullptr);
  s.on_packet_acked(9, 3);
  EXPECT_EQ(s.find_frame(9), nullptr);
  EXPECT_EQ(s.unacked_frame_count(), 0);
  EXPECT_TRUE(s.empty());
}

TEST(FrameStatistic, ReplacementAndRemovalOfUnsentPackets) {
  corvane_test::ManualVXClock clock(5000);
  VxFrameStatistic s(&clock);
  InputFrame(s, 4, 10, 2);
  s.on_packet_send_out(4, 10, VxFrameStatistic::kOutMedia);
  s.on_nack_packet_input(4, 10);
  EXPECT_EQ(s.find_frame(4)->nack_in_cnt_, 1);
  // A packet of the same frame without the start flag joins it.
  s.on_media_packet_input(FrameBoundary(4, false, false), 12, 100);
  EXPECT_EQ(s.find_frame(4)->packets_.size(), 3u);
  // A new start-of-frame packet with the same id starts afresh.
  s.on_media_packet_input(FrameBoundary(4, true, true), 20, 100);
  ASSERT_NE(s.find_frame(4), nullptr);
  EXPECT_EQ(s.find_frame(4)->packets_.size(), 1u);
  EXPECT_EQ(s.find_frame(4)->nack_in_cnt_, 0);
  EXPECT_EQ(s.unacked_frame_count(), 1);  // the replaced frame stays counted
  // Removing a never-sent packet leaves the unacknowledged count alone.
  s.on_media_packet_input(FrameBoundary(4, false, false), 21, 100);
  s.on_media_packet_input(FrameBoundary(4, false, true), 22, 100);
  s.on_packet_send_out(4, 20, VxFrameStatistic::kOutMedia);
  s.on_packet_send_out(4, 22, VxFrameStatistic::kOutMedia);
  s.on_packet_removed(4, 21);
  ASSERT_NE(s.find_frame(4), nullptr);
  EXPECT_EQ(s.find_frame(4)->noacked_cnt_, 2);
  s.on_packet_acked(4, 20);
  s.on_packet_acked(4, 22);
  EXPECT_EQ(s.find_frame(4), nullptr);
  EXPECT_EQ(s.unacked_frame_count(), 1);  // the replaced frame's count
}

TEST(FrameStatistic, FrameRateAndNackResendDelay) {
  corvane_test::ManualVXClock clock(5000);
  VxFrameStatistic s(&clock);
  EXPECT_EQ(s.get_frame_rate(), 30u);
  // 20 one-packet frames, one every 50 ms.
  for (uint32_t f = 0; f < 21; ++f) {
    s.on_media_packet_input(FrameBoundary(f, true, true), static_cast<uint16_t>(f), 100);
    s.on_packet_send_out(f, static_cast<uint16_t>(f), VxFrameStatistic::kOutMedia);
    if (f < 20) EXPECT_EQ(s.get_frame_rate(), 30u) << f;
    clock.ms += 50;
  }
  EXPECT_EQ(s.get_frame_rate(), 21u);  // 21 frames counted over 1000 ms

  // NACK resends: a packet never sent counts a delay of 0, later ones the gap.
  VxFrameStatistic r(&clock);
  InputFrame(r, 1, 100, 2);
  r.on_packet_send_out(1, 100, VxFrameStatistic::kOutMedia);
  clock.ms += 40;
  r.on_packet_send_out(1, 100, VxFrameStatistic::kOutNack);
  r.on_packet_send_out(1, 101, VxFrameStatistic::kOutNack);
  clock.ms += 25;
  r.on_packet_send_out(1, 100, VxFrameStatistic::kOutNack);
  uint32_t sum = 0;
  uint32_t count = 0;
  r.get_nack_resend_stats(&sum, &count);  // the first call closes a window at once
  EXPECT_EQ(sum, 65u);
  EXPECT_EQ(count, 3u);
  r.get_nack_resend_stats(&sum, &count);  // within the next second: the same figures
  EXPECT_EQ(sum, 65u);
}

TEST(FrameStatistic, UnackedFramesHeldUpByNacks) {
  struct Row {
    int64_t rtt_ms;
    int64_t since_nack_ms;
    int64_t since_media_ms;
    uint32_t frames;
  };
  const Row rows[] = {
      {0, 39, 100, 1},    // rtt 0: 2 x 20 ms NACK recency, 100 ms media idleness
      {0, 40, 100, 0},
      {0, 10, 99, 0},
      {150, 299, 150, 1},
      {150, 10, 149, 0},
  };
  for (const Row& r : rows) {
    corvane_test::ManualVXClock clock(5000);
    VxFrameStatistic s(&clock);
    InputFrame(s, 3, 1, 2);
    s.on_packet_send_out(3, 1, VxFrameStatistic::kOutMedia);
    s.on_packet_send_out(3, 2, VxFrameStatistic::kOutMedia);
    s.on_packet_send_out(3, 1, VxFrameStatistic::kOutNack);
    s.on_packet_send_out(3, 2, VxFrameStatistic::kOutNack);
    s.on_packet_send_out(3, 1, VxFrameStatistic::kOutNack);  // nacked 3 > media 2
    const int64_t last_media = clock.ms;
    clock.ms = last_media + r.since_media_ms - r.since_nack_ms;
    s.on_nack_packet_input(3, 1);
    clock.ms = last_media + r.since_media_ms;
    uint32_t frames = 9;
    int32_t packets = -1;
    s.count_unacked_frames(r.rtt_ms, &frames, &packets);
    EXPECT_EQ(frames, r.frames) << r.rtt_ms << " " << r.since_nack_ms << " " << r.since_media_ms;
    EXPECT_EQ(packets, r.frames == 1 ? 2 : 0);
  }
}

TEST(HistoryFrameCtl, FrameThresholdAndForwardScore) {
  const std::pair<uint32_t, int32_t> thresholds[] = {{30, 9}, {60, 15}, {50, 15}, {5, 2}, {0, 2}};
  for (const auto& [rate, expected] : thresholds) {
    EXPECT_EQ(VxHistoryFrameCtl::FrameThreshold(rate), expected) << rate;
  }
  VxPacketInfo p;
  p.input_ms_ = 0;
  p.first_send_ms_ = 750;
  EXPECT_EQ(VxHistoryFrameCtl::ForwardScore(p, 1000, 50, 2147483647), 0u);  // never NACKed
  p.nack_in_cnt_ = 4;
  p.last_nack_in_ms_ = 990;
  EXPECT_EQ(VxHistoryFrameCtl::ForwardScore(p, 1000, 50, 2147483647), 8u);  // 2 + 6
  EXPECT_EQ(VxHistoryFrameCtl::ForwardScore(p, 1000, 50, 250), 0u);         // past the limit
  p.nack_in_cnt_ = 20;
  EXPECT_EQ(VxHistoryFrameCtl::ForwardScore(p, 1000, 50, 2147483647), 30u);  // capped
}

// Ten frames of two packets, each held up by NACK traffic.
void HoldUpFrames(VxFrameStatistic& s, corvane_test::ManualVXClock& clock, uint32_t frames) {
  for (uint32_t f = 0; f < frames; ++f) {
    const uint16_t q = static_cast<uint16_t>(2 * f);
    InputFrame(s, f, q, 2);
    s.on_packet_send_out(f, q, VxFrameStatistic::kOutMedia);
    s.on_packet_send_out(f, static_cast<uint16_t>(q + 1), VxFrameStatistic::kOutMedia);
  }
  clock.ms += 200;
  for (uint32_t f = 0; f < frames; ++f) {
    const uint16_t q = static_cast<uint16_t>(2 * f);
    for (int i = 0; i < 3; ++i) s.on_packet_send_out(f, q, VxFrameStatistic::kOutNack);
    s.on_nack_packet_input(f, q);
  }
}

TEST(HistoryFrameCtl, PausesUnderLossAndResendsHeldUpFrames) {
  corvane_test::ManualVXClock clock(5000);
  auto stats = std::make_shared<VxFrameStatistic>(&clock);
  VxHistoryFrameCtl disabled(&clock, false, stats);
  VxHistoryFrameCtl control(&clock, true, stats);
  control.configure(10, 5000, false, 2147483647);
  HoldUpFrames(*stats, clock, 10);

  struct Row {
    float loss;
    bool allowed;
  };
  for (const Row& r : {Row{0.1f, true}, Row{0.2f, false}}) {
    control.update_network(0, r.loss);
    EXPECT_EQ(control.allow_media_send(), r.allowed) << r.loss;
    EXPECT_TRUE(disabled.allow_media_send());
  }
  EXPECT_EQ(control.loss_level(), 2);

  std::vector<uint16_t> resent;
  auto send = [&](uint16_t seq) {
    resent.push_back(seq);
    stats->on_packet_send_out(seq / 2, seq, VxFrameStatistic::kOutForward);
  };
  EXPECT_EQ(disabled.resend_frames(100000, send), 0u);
  EXPECT_TRUE(resent.empty());
  // Paused: every unacknowledged packet of a held-up frame is due (last sent
  // more than 100 ms ago? no: the NACK resends were just now), so the third
  // pass (period 0) raises each quota by the loss level and sends that often.
  clock.ms += 1;
  const uint64_t bytes = control.resend_frames(100000, send);
  EXPECT_EQ(resent.size(), 40u);  // 20 packets x loss level 2
  EXPECT_EQ(bytes, 40u * 100);
  // A budget smaller than a packet ends the call.
  resent.clear();
  clock.ms += 1;
  EXPECT_EQ(control.resend_frames(50, send), 0u);
  EXPECT_TRUE(resent.empty());

  clock.ms += 500;
  const HistoryFrameCtlStats s = control.take_stats(clock.ms);
  EXPECT_EQ(s.pause_count, 1);
  EXPECT_EQ(s.paused_resend_size, 4000);
  EXPECT_EQ(s.paused_ms, 502);
  EXPECT_EQ(s.unacked_frames, 0);  // the forward resends made them media-idle no longer
  const HistoryFrameCtlStats next = control.take_stats(clock.ms + 100);
  EXPECT_EQ(next.pause_count, 0);
  EXPECT_EQ(next.paused_ms, 100);  // the running pause goes on from the snapshot
  EXPECT_EQ(next.last_snapshot_ms, clock.ms);
}

// ---- network statistics ----

std::list<VXNetReportBlock> Blocks(std::initializer_list<VXNetReportBlock> blocks) {
  return std::list<VXNetReportBlock>(blocks);
}

VXNetReportBlock Block(uint32_t ssrc, uint8_t fraction, uint32_t ext_seq) {
  VXNetReportBlock b;
  b.source_ssrc = ssrc;
  b.fraction_lost = fraction;
  b.extended_highest_sequence_number = ext_seq;
  return b;
}

TEST(NetworkStatistics, LossFigures) {
  struct Row {
    const char* name;
    std::vector<std::pair<uint8_t, uint32_t>> reports;  // (fraction, ext seq) of ssrc 1
    uint8_t max_loss;
    uint8_t avg_loss;
  };
  const std::vector<Row> rows = {
      {"first block only seeds", {{200, 100}}, 0, 0},
      {"fewer than 20 packets give no figure", {{0, 100}, {200, 119}}, 0, 0},
      {"packets carry over to the next figure", {{0, 100}, {0, 110}, {51, 125}}, 40, 0},
      {"capped at 250", {{0, 100}, {255, 130}}, 250, 0},
      {"backwards is ignored", {{0, 100}, {100, 90}}, 0, 0},
      {"three samples smooth the average", {{0, 100}, {40, 120}, {40, 140}, {100, 160}}, 100, 80},
  };
  for (const Row& r : rows) {
    NetworkStatisticsObserver o{SendSideFeatureConfig()};
    int64_t now = 1000;
    for (const auto& [fraction, seq] : r.reports) {
      o.UpdateFromReportBlocks(Blocks({Block(1, fraction, seq)}), 100, 0, now);
      now += 100;
    }
    NetworkStatistics s;
    o.GetStatistics(&s);
    EXPECT_EQ(s.max_loss, r.max_loss) << r.name;
    EXPECT_EQ(s.avg_loss, r.avg_loss) << r.name;
  }
}

TEST(NetworkStatistics, RoundTripAndMaxLossBytes) {
  NetworkStatisticsObserver o{SendSideFeatureConfig()};
  NetworkStatistics s;
  o.GetStatistics(&s);
  EXPECT_EQ(s.avg_rtt_ms, 1);
  o.UpdateFromReportBlocks(Blocks({Block(1, 0, 100)}), 100, 0x030200, 1000);
  o.UpdateFromReportBlocks(Blocks({Block(1, 0, 120)}), 100, 0x030200, 1100);
  o.GetStatistics(&s);
  // With at most two samples a zero first byte clears the other two.
  EXPECT_EQ(s.max_loss_a, 0);
  EXPECT_EQ(s.max_loss_b, 0);
  EXPECT_EQ(s.max_loss_c, 0);
  EXPECT_EQ(s.avg_rtt_ms, 100);  // (100 + 1) / 2 + (100 + 1) / 2
  o.UpdateFromReportBlocks(Blocks({Block(1, 0, 140)}), 200, 0x030201, 1200);
  o.GetStatistics(&s);
  EXPECT_EQ(s.max_loss_a, 1);
  EXPECT_EQ(s.max_loss_b, 2);
  EXPECT_EQ(s.max_loss_c, 3);
  EXPECT_EQ(s.avg_rtt_ms, 175);  // (300 / 2 + 1) / 2 + (200 + 1) / 2
}

TEST(NetworkStatistics, ExpiryDropsAtMostHalfAStep) {
  NetworkStatisticsObserver o{SendSideFeatureConfig()};
  uint32_t seq = 100;
  o.UpdateFromReportBlocks(Blocks({Block(1, 0, seq)}), 100, 0, 0);
  // Ten samples: five with loss 250, then five with loss 100.
  for (int i = 0; i < 10; ++i) {
    seq += 20;
    o.UpdateFromReportBlocks(Blocks({Block(1, i < 5 ? 250 : 100, seq)}), 100, 0, i);
  }
  NetworkStatistics s;
  o.GetStatistics(&s);
  EXPECT_EQ(s.max_loss, 250);
  seq += 20;
  o.UpdateFromReportBlocks(Blocks({Block(1, 10, seq)}), 100, 0, 20000);
  o.GetStatistics(&s);
  EXPECT_EQ(s.max_loss, 100);  // five expired samples remain beside the new one
}

}  // namespace
}  // namespace vexa
