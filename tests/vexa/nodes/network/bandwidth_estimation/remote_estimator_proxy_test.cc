// Receive side: arrivals recorded under unwrapped sequence numbers and
// reported as transport-wide feedback, read back by the send side's adapter.
#include <gtest/gtest.h>

#include <vector>

#include "src/vexa/nodes/network/bandwidth_estimation/remote_estimator_proxy.h"
#include "src/vexa/nodes/network/bandwidth_estimation/transport_feedback_adapter.h"

namespace vexa {
namespace {

class ManualClock : public VXClock {
 public:
  int64_t now() const override { return ms * 1000000; }
  int64_t ms = 10000;
};

struct Collect : TransportFeedbackSenderInterface {
  bool send_transport_feedback(const TransportFeedbackRecord& p) override {
    packets.push_back(p);
    return true;
  }
  std::vector<TransportFeedbackRecord> packets;
};

std::vector<uint16_t> Seqs(const std::vector<TransportFeedbackRecord>& packets) {
  std::vector<uint16_t> out;
  for (const auto& p : packets) {
    for (const auto& r : p.received) out.push_back(r.sequence_number);
  }
  return out;
}

class ProxyFixture : public ::testing::Test {
 protected:
  void SetUp() override { RemoteEstimatorProxy::set_feedback_interval_defaults(100, 5.0f); }
  void TearDown() override { RemoteEstimatorProxy::set_feedback_interval_defaults(100, 1.0f); }
  void In(uint16_t seq, int64_t arrival_ms) {
    proxy.incoming_packet(arrival_ms, 1200, 7, seq, true, &sender);
  }
  ManualClock clock;
  RemoteEstimatorProxy proxy{&clock};
  Collect sender;
};

TEST_F(ProxyFixture, WrapDuplicatesAndOrderInFeedback) {
  In(65534, 10000);
  In(65535, 10010);
  In(0, 10020);
  In(0, 10090);  // duplicate: the first arrival stays
  In(1, 10030);
  In(65535, 10040);  // older and present: not recorded again
  EXPECT_TRUE(sender.packets.empty());
  clock.ms = 10101;
  In(2, 10101);
  ASSERT_EQ(sender.packets.size(), 1u);
  const TransportFeedbackRecord& p = sender.packets[0];
  EXPECT_EQ(p.base_sequence, 65534);
  EXPECT_EQ(p.packet_status_count, 5);
  EXPECT_EQ(Seqs(sender.packets), (std::vector<uint16_t>{65534, 65535, 0, 1, 2}));

  // The send side reads the arrival spacing back.
  TransportFeedbackAdapter adapter;
  for (uint16_t s : {uint16_t{65534}, uint16_t{65535}, uint16_t{0}, uint16_t{1}, uint16_t{2}}) {
    adapter.add_packet(7, s, 1200, PacingInfo(), 0, 0, 0, 2);
    SentPacketNotice n;
    n.packet_id = s;
    n.send_time_ms = 1;
    n.included_in_feedback = true;
    adapter.process_sent_packet(n);
  }
  const auto report = adapter.process_transport_feedback(p, 50000000);
  ASSERT_TRUE(report.has_value());
  ASSERT_EQ(report->packet_results.size(), 5u);
  std::vector<int64_t> spacing;
  for (size_t i = 1; i < 5; ++i) {
    spacing.push_back(report->packet_results[i].receive_time_us -
                      report->packet_results[i - 1].receive_time_us);
  }
  EXPECT_EQ(spacing, (std::vector<int64_t>{10000, 10000, 10000, 71000}));
}

TEST_F(ProxyFixture, FarJumpsAreCountedAndNearPacketsClearTheCount) {
  In(100, 10000);
  In(6200, 10001);  // 6100 from the window start: recorded with a warning
  EXPECT_EQ(proxy.jump_count(), 1);
  In(101, 10002);  // near the window again
  EXPECT_EQ(proxy.jump_count(), 0);
  EXPECT_EQ(proxy.recorded_count(), 3u);
}

TEST_F(ProxyFixture, TenSkippedJumpsResetTheWindow) {
  In(100, 10000);
  // More than 32767 past the window start: skipped. The unwrapper keeps the
  // far value, so the following packets stay far as well.
  for (int i = 0; i < 10; ++i) In(static_cast<uint16_t>(40100 + i), 10001);
  EXPECT_EQ(proxy.jump_count(), 10);
  EXPECT_EQ(proxy.recorded_count(), 1u);
  EXPECT_TRUE(sender.packets.empty());
  // The eleventh packet resets and starts a new window; a reset proxy reports
  // at once.
  In(20000, 10002);
  EXPECT_EQ(proxy.jump_count(), 0);
  EXPECT_EQ(proxy.recorded_count(), 1u);
  EXPECT_EQ(Seqs(sender.packets), (std::vector<uint16_t>{20000}));
}

TEST_F(ProxyFixture, RejectsBadInput) {
  proxy.incoming_packet(10000, 1200, 7, std::nullopt, true, &sender);
  In(5, -1);  // out of bounds
  EXPECT_EQ(proxy.recorded_count(), 0u);
}

TEST_F(ProxyFixture, IntervalFollowsLowBandwidthMode) {
  In(1, 10000);
  clock.ms = 10101;
  In(2, 10101);
  ASSERT_EQ(sender.packets.size(), 1u);
  proxy.set_low_bandwidth_mode(10101, true);
  EXPECT_FLOAT_EQ(proxy.interval_factor(), 5.0f);
  clock.ms = 10601;  // exactly 500 ms: not more
  In(3, 10601);
  EXPECT_EQ(sender.packets.size(), 1u);
  clock.ms = 10602;
  In(4, 10602);
  EXPECT_EQ(sender.packets.size(), 2u);
  proxy.set_low_bandwidth_mode(13000, false);  // within 3 s of the assertion
  EXPECT_FLOAT_EQ(proxy.interval_factor(), 5.0f);
  proxy.set_low_bandwidth_mode(13102, false);
  EXPECT_FLOAT_EQ(proxy.interval_factor(), 1.0f);
}

TEST_F(ProxyFixture, LongBacklogSplitsIntoConsecutiveFullPackets) {
  for (int i = 0; i < 600; ++i) In(static_cast<uint16_t>(1000 + i), 10000 + i / 10);
  clock.ms = 10200;
  In(1600, 10200);
  ASSERT_GT(sender.packets.size(), 1u);
  uint16_t expected_base = 1000;
  for (const auto& p : sender.packets) {
    EXPECT_EQ(p.base_sequence, expected_base);
    EXPECT_LE(20 + 4 * p.received.size(), RemoteEstimatorProxy::kMaxFeedbackBytes);
    expected_base = static_cast<uint16_t>(expected_base + p.packet_status_count);
  }
  EXPECT_EQ(expected_base, 1601);
  EXPECT_EQ(Seqs(sender.packets).size(), 601u);
}

TEST(RemoteEstimatorProxy, BitrateSetsInterval) {
  ManualClock clock;
  RemoteEstimatorProxy::set_feedback_interval_defaults(100, 1.0f);
  RemoteEstimatorProxy proxy(&clock);
  struct Row {
    int64_t bps;
    int64_t interval;
  };
  for (const Row& r : {Row{10000, 250}, Row{43520, 250}, Row{100000, 109}, Row{300000, 50},
                       Row{1000000, 50}}) {
    proxy.on_bitrate_changed(r.bps);
    EXPECT_EQ(proxy.time_until_next_process(), r.interval) << r.bps;
  }
}

}  // namespace
}  // namespace vexa
