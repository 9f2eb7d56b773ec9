// The link detector on hand-driven times: its probe packets, probing rounds,
// feedback statistics, quality score and probe results.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "src/vexa/nodes/network/bandwidth_estimation/network_detector.h"
#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"

namespace vexa {
namespace {

struct SentProbe {
  uint32_t sub_pipeline;
  uint32_t ssrc;
  uint8_t payload_type;
  uint16_t seq;
  uint32_t timestamp;
  size_t payload;
  bool has_transport_seq;
};

class NetworkDetectorTest : public ::testing::Test {
 protected:
  void Make(int64_t max_rate = 0) {
    d_ = std::make_unique<NetworkDetector>(max_rate);
    d_->set_identity(43981, 1638, 111, 1000);
    d_->set_send_callback([this](uint32_t id, uint32_t ssrc, std::unique_ptr<VXNetRtpPacket> p) {
      sent_.push_back({id, ssrc, p->PayloadType(), p->SequenceNumber(), p->Timestamp(),
                       p->payload_size(), !p->FindExtension(5).empty()});
    });
  }

  // `count` ordinary packets sent 10 ms apart from `start_ms`, each
  // received 40 ms later unless its index is in `lost`; feedback 10 ms after
  // the last arrival.
  static TransportFeedbackReport Report(int64_t start_ms, int count, std::vector<int> lost,
                                        int32_t cluster = -1) {
    TransportFeedbackReport r;
    for (int i = 0; i < count; ++i) {
      PacketFeedbackResult p;
      p.sent.send_time_us = (start_ms + 10 * i) * 1000;
      p.sent.size = 200;
      p.sent.sequence_number = i;
      p.sent.pacing_info.probe_cluster_id = cluster;
      const bool is_lost = std::find(lost.begin(), lost.end(), i) != lost.end();
      p.receive_time_us = is_lost ? kPlusInfinity : p.sent.send_time_us + 40000;
      r.packet_results.push_back(p);
    }
    r.feedback_time_us = (start_ms + 10 * (count - 1) + 50) * 1000;
    return r;
  }

  std::unique_ptr<NetworkDetector> d_;
  std::vector<SentProbe> sent_;
};

TEST_F(NetworkDetectorTest, ProbingRangeFromTheMaximumRate) {
  struct Case {
    int64_t max_rate;
    int32_t max, start;
  };
  const std::vector<Case> cases = {
      {0, 5000000, 416666}, {1200000, 1200000, 200000}, {2000000000, 1000000000, 83333333}};
  for (const auto& c : cases) {
    NetworkDetector d(c.max_rate);
    EXPECT_EQ(d.max_bitrate(), c.max) << c.max_rate;
    EXPECT_EQ(d.probe_max_bitrate(), c.max) << c.max_rate;
    EXPECT_EQ(d.probe_start_bitrate(), c.start) << c.max_rate;
  }
}

TEST_F(NetworkDetectorTest, QualityScoreIsTheWorstClass) {
  struct Case {
    float loss;
    int32_t rtt;
    int32_t probe;
    int32_t score;
  };
  const std::vector<Case> cases = {
      {0, 1, 0, 1},              // no statistics yet
      {0.5f, 300, 1000000, 4},   // loss 4, rtt 2, bandwidth 3 (20 %)
      {0.2f, 800, 2000000, 4},   // 2, 4, 2
      {0.1f, 100, 4000000, 1},
      {0.7f, 100, 5000000, 5},
      {0.0f, 1200, 0, 5},
      {0.0f, 0, 0, 0},           // rtt without data: "no data" becomes 0
  };
  for (const auto& c : cases) {
    NetworkDetector d(0);
    d.set_statistics_for_test(c.loss, c.rtt, c.probe);
    EXPECT_EQ(d.quality_score(), c.score) << c.loss << " " << c.rtt << " " << c.probe;
  }
}

TEST_F(NetworkDetectorTest, ProbePacketsBetweenAndAtDecisions) {
  Make();
  d_->on_process(1005);  // 200 bytes, every 10 ms
  d_->on_process(1010);
  d_->on_process(1015);
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[0].sub_pipeline, 43981u);
  EXPECT_EQ(sent_[0].ssrc, 1638u);
  EXPECT_EQ(sent_[0].payload_type, 111);
  EXPECT_EQ(sent_[0].seq, 0);
  EXPECT_EQ(sent_[0].timestamp, 450u);
  EXPECT_EQ(sent_[0].payload, 200u);
  EXPECT_TRUE(sent_[0].has_transport_seq);
  EXPECT_EQ(sent_[1].seq, 1);

  // One second after the last decision: a 500-byte packet, a probing round
  // from 3 and 6 times the start rate, and pacer settings.
  const VXNetworkControlUpdate u = d_->on_process(2000);
  ASSERT_EQ(sent_.size(), 3u);
  EXPECT_EQ(sent_[2].payload, 500u);
  ASSERT_EQ(u.probe_clusters.size(), 2u);
  EXPECT_EQ(u.probe_clusters[0].target_rate_bps, 3 * 416666);
  EXPECT_EQ(u.probe_clusters[1].target_rate_bps, 6 * 416666);
  EXPECT_EQ(u.probe_clusters[0].target_duration_us, 100000);
  EXPECT_EQ(u.probe_clusters[0].target_probe_count, 20);
  ASSERT_TRUE(u.pacer_settings.has_value());
  EXPECT_EQ(u.pacer_settings->pacing_rate_bps, 200000);
  EXPECT_EQ(u.pacer_settings->time_us, 2000000);
  EXPECT_TRUE(d_->probing_armed());
  // Within 100 ms of the last packet no further 500-byte packet is sent.
  d_->on_process(2050);
  EXPECT_EQ(sent_.size(), 3u);
}

TEST_F(NetworkDetectorTest, HighLossWidensTheRange) {
  Make();
  d_->set_statistics_for_test(0.7f, 100, 0);
  d_->on_process(2000);
  EXPECT_EQ(d_->probe_max_bitrate(), 12500000);  // 5 Mbps / 0.4
  EXPECT_EQ(d_->probe_start_bitrate(), 12500000 / 12);
}

TEST_F(NetworkDetectorTest, FeedbackStatistics) {
  Make();
  // 12 ordinary packets, 2 lost, constant 40 ms delay: rtt 10 + 40 ms.
  d_->on_transport_feedback(Report(1100, 12, {3, 7}));
  EXPECT_EQ(d_->sample_count(), 1u);
  EXPECT_EQ(d_->rtt_ms(), 50);
  EXPECT_EQ(d_->jitter_ms(), 0);
  EXPECT_FLOAT_EQ(d_->loss(), 2.0f / 12.0f);
  // Only cluster packets: no sample.
  d_->on_transport_feedback(Report(1300, 12, {}, 4));
  EXPECT_EQ(d_->sample_count(), 1u);
  // Ten more samples: the window keeps nine.
  for (int i = 0; i < 10; ++i) d_->on_transport_feedback(Report(1500 + 200 * i, 3, {}));
  EXPECT_EQ(d_->sample_count(), 9u);
}

TEST_F(NetworkDetectorTest, LossStaysWithinItsBounds) {
  Make();
  // 58 of 60 lost (0.967) reads as 0.95.
  std::vector<int> lost;
  for (int i = 0; i < 58; ++i) lost.push_back(i);
  d_->on_transport_feedback(Report(1100, 60, lost));
  EXPECT_FLOAT_EQ(d_->loss(), 0.95f);
}

TEST_F(NetworkDetectorTest, ResultsEveryTwoSecondsWhileStatisticsAreFresh) {
  Make();
  std::vector<std::vector<int32_t>> results;
  d_->set_result_callback([&](uint32_t id, int32_t kbps, float, int32_t rtt, int32_t, int32_t score) {
    results.push_back({static_cast<int32_t>(id), kbps, rtt, score});
  });
  d_->on_process(2000);  // arms; the decision time stays at 1000 ms
  d_->on_transport_feedback(Report(2100, 12, {}));
  d_->on_process(2500);  // not 2000 ms since the last decision yet
  EXPECT_TRUE(results.empty());
  d_->on_process(3001);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], (std::vector<int32_t>{43981, 0, 50, 1}));
  // No result arrived since the restart and 6 s have not passed: still armed.
  EXPECT_TRUE(d_->probing_armed());
  d_->on_process(4500);
  EXPECT_EQ(results.size(), 1u);
  // Statistics last updated at 2260 ms; at 8300 ms they are too old.
  d_->on_process(8300);
  EXPECT_EQ(results.size(), 1u);
  EXPECT_FALSE(d_->probing_armed());  // more than 6 s since the last restart
}

TEST_F(NetworkDetectorTest, ProbeResultRaisesTheMeasuredRate) {
  Make();
  d_->on_process(2000);
  // A cluster of 10 packets of 1000 bytes 4 ms apart: 2 Mbps, below 90 % of
  // the range top, so the result is scaled by 1 / 0.95.
  TransportFeedbackReport r;
  for (int i = 0; i < 10; ++i) {
    PacketFeedbackResult p;
    p.sent.send_time_us = (2010 + 4 * i) * 1000;
    p.sent.size = 1000;
    p.sent.sequence_number = i + 1;
    p.sent.pacing_info.probe_cluster_id = 1;
    p.sent.pacing_info.probe_cluster_min_probes = 10;
    p.sent.pacing_info.probe_cluster_min_bytes = 5000;
    p.receive_time_us = p.sent.send_time_us + 40000;
    r.packet_results.push_back(p);
  }
  r.feedback_time_us = 2100000;
  const VXNetworkControlUpdate u = d_->on_transport_feedback(r);
  EXPECT_EQ(d_->probe_bitrate(), 2105263);
  ASSERT_TRUE(u.pacer_settings.has_value());
  EXPECT_EQ(u.pacer_settings->pacing_rate_bps, 2105263);
  EXPECT_EQ(u.pacer_settings->time_us, 2100000);
  EXPECT_EQ(d_->sample_count(), 0u);  // cluster packets give no statistics
}

}  // namespace
}  // namespace vexa
