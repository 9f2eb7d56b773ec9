// Send-time history and the transport-feedback adapter: sequence numbers to
// send times across the 16-bit wrap, loss, in-flight bytes and time bases.
#include <gtest/gtest.h>

#include <vector>

#include "src/vexa/nodes/network/bandwidth_estimation/send_time_history.h"
#include "src/vexa/nodes/network/bandwidth_estimation/transport_feedback_adapter.h"

namespace vexa {
namespace {

TEST(SequenceNumberUnwrapper, Table) {
  struct Row {
    int64_t preset;  // -1: none; else a stored value to start from
    std::vector<std::pair<uint16_t, int64_t>> steps;
  };
  const std::vector<Row> rows = {
      {-1, {{65535, 65535}, {0, 65536}, {65535, 65535}}},
      {10, {{65530, 65530}}},  // no backward wrap below 0
      {0, {{32768, 32768}}},   // half the range counts as newer
      {65540, {{2, 65538}, {65530, 65530}}},
  };
  for (const Row& r : rows) {
    SequenceNumberUnwrapper u;
    if (r.preset >= 0) {
      // Walk to the preset value in forward steps.
      for (int64_t v = 0; v < r.preset; v += 30000) u.unwrap(static_cast<uint16_t>(v));
      u.unwrap(static_cast<uint16_t>(r.preset));
      ASSERT_EQ(u.last(), r.preset);
    }
    for (const auto& [seq, expected] : r.steps) EXPECT_EQ(u.unwrap(seq), expected) << seq;
  }
}

SentPacketRecord Rec(uint16_t seq, uint64_t size, int64_t created_ms) {
  SentPacketRecord r;
  r.sequence_number = seq;
  r.payload_size = size;
  r.creation_time_ms = created_ms;
  return r;
}

TEST(SendTimeHistory, InFlightAndAcknowledgement) {
  SendTimeHistory h(10000);
  for (uint16_t s = 1; s <= 4; ++s) h.add_record(Rec(s, 100 * s, 0), 0);
  h.add_record(Rec(5, 0, 0), 0);  // size 0 never counts
  EXPECT_EQ(h.outstanding_size(0, 0), 0u);  // nothing sent yet
  for (uint16_t s = 1; s <= 5; ++s) ASSERT_TRUE(h.mark_sent(s, 10 * s, 0, 0, 0));
  EXPECT_FALSE(h.mark_sent(9, 90, 0, 0, 0));
  EXPECT_EQ(h.outstanding_size(0, 0), 1000u);
  // Feedback about 3 acknowledges 1 to 3, including never-mentioned ones.
  SentPacketRecord fb;
  fb.sequence_number = 3;
  fb.arrival_time_ms = 77;
  ASSERT_TRUE(h.complete_feedback(&fb, false));
  EXPECT_EQ(fb.send_time_ms, 30);
  EXPECT_EQ(fb.arrival_time_ms, 77);
  EXPECT_EQ(h.outstanding_size(0, 0), 400u);
  EXPECT_EQ(h.last_acked_send_time(), 30);
  // A record added twice keeps the first.
  h.add_record(Rec(4, 999, 0), 0);
  EXPECT_EQ(h.get_record(4)->payload_size, 400u);
  // Untracked bytes ride on the next packet marked sent.
  h.add_record(Rec(6, 50, 0), 0);
  h.add_untracked(300, 55);
  ASSERT_TRUE(h.mark_sent(6, 60, 0, 0, 0));
  EXPECT_EQ(h.get_record(6)->unacked_data, 300u);
}

TEST(SendTimeHistory, AgeLimitBoundsTheHistory) {
  SendTimeHistory h(10000);
  for (int i = 0; i < 30000; ++i) {
    h.add_record(Rec(static_cast<uint16_t>(i), 100, i), i);
    h.mark_sent(static_cast<uint16_t>(i), i, 0, 0, 0);
  }
  EXPECT_EQ(h.size(), 10001u);
  EXPECT_FALSE(h.get_record(static_cast<uint16_t>(30000 - 10002)).has_value());
  EXPECT_EQ(h.outstanding_size(0, 0), 10001u * 100);
}

TEST(SendTimeHistory, SizesSinceSnapshot) {
  SendTimeHistory h(10000);
  for (uint16_t s = 1; s <= 5; ++s) {
    h.add_record(Rec(s, 100, 0), 0);
    h.mark_sent(s, s, 0, 0, 0);
  }
  SentPacketRecord lost;
  lost.sequence_number = 3;
  lost.arrival_time_ms = -1;
  h.complete_feedback(&lost, false);
  SentPacketRecord got;
  got.sequence_number = 4;
  got.arrival_time_ms = 40;
  h.complete_feedback(&got, false);
  const SnapshotSizes zero = h.sizes_since_snapshot(5, 0);
  EXPECT_EQ(zero.received + zero.lost + zero.no_feedback, 0u);
  // After snapshot 1: 2 unreported, 3 lost, 4 received, 5 unreported.
  const SnapshotSizes s = h.sizes_since_snapshot(5, 1);
  EXPECT_EQ(s.received, 100u);
  EXPECT_EQ(s.lost, 100u);
  EXPECT_EQ(s.no_feedback, 200u);
}

struct Sent {
  uint16_t seq;
  int64_t send_ms;
  uint64_t size;
};

class AdapterFixture : public ::testing::Test {
 protected:
  void Send(const Sent& s) {
    adapter.add_packet(0, s.seq, s.size, PacingInfo(), s.send_ms * 1000, 0, 0, 2);
    SentPacketNotice n;
    n.packet_id = s.seq;
    n.send_time_ms = s.send_ms;
    n.included_in_feedback = true;
    n.size = s.size;
    ASSERT_TRUE(adapter.process_sent_packet(n).has_value());
  }
  TransportFeedbackAdapter adapter;
};

TEST_F(AdapterFixture, MapsSequenceNumbersAcrossTheWrap) {
  const std::vector<Sent> sent = {{65534, 1000, 100}, {65535, 1010, 110}, {0, 1020, 120},
                                  {1, 1030, 130}};
  for (const Sent& s : sent) Send(s);
  TransportFeedbackRecord fb;
  fb.reference_time = 100;
  fb.base_sequence = 65534;
  fb.packet_status_count = 4;
  // 65535 lost; deltas in 250 us ticks: +20 ms, +20 ms, +8 ms.
  fb.received = {{65534, 80}, {0, 80}, {1, 32}};
  const auto report = adapter.process_transport_feedback(fb, 5000000);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->prior_in_flight, 460);
  EXPECT_EQ(report->data_in_flight, 0);
  ASSERT_EQ(report->packet_results.size(), 4u);
  // Sorted by arrival: the lost packet (arrival -1) first.
  struct Want {
    int64_t unwrapped;
    int64_t send_us;
    int64_t receive_us;
    int64_t size;
  };
  const std::vector<Want> want = {{65535, 1010000, kPlusInfinity, 110},
                                  {65534, 1000000, 5020000, 100},
                                  {65536, 1020000, 5040000, 120},
                                  {65537, 1030000, 5048000, 130}};
  for (size_t i = 0; i < want.size(); ++i) {
    const PacketFeedbackResult& r = report->packet_results[i];
    EXPECT_EQ(r.sent.sequence_number, want[i].unwrapped) << i;
    EXPECT_EQ(r.sent.send_time_us, want[i].send_us) << i;
    EXPECT_EQ(r.receive_time_us, want[i].receive_us) << i;
    EXPECT_EQ(r.sent.size, want[i].size) << i;
  }
  EXPECT_EQ(report->received_with_send_info().size(), 3u);
  EXPECT_EQ(report->last_acked_send_time_us, 1030000);
  EXPECT_TRUE(report->sendless_arrival_times_us.empty());
}

TEST_F(AdapterFixture, BaseTimeWrapIsAForwardStep) {
  Send({10, 100, 100});
  Send({11, 200, 100});
  TransportFeedbackRecord a;
  a.reference_time = 0xFFFFFF;
  a.base_sequence = 10;
  a.packet_status_count = 1;
  a.received = {{10, 0}};
  ASSERT_TRUE(adapter.process_transport_feedback(a, 3000000).has_value());
  TransportFeedbackRecord b;
  b.reference_time = 1;  // two 64 ms steps later, across the 24-bit wrap
  b.base_sequence = 11;
  b.packet_status_count = 1;
  b.received = {{11, 4}};
  const auto report = adapter.process_transport_feedback(b, 3200000);
  ASSERT_TRUE(report.has_value());
  ASSERT_EQ(report->packet_results.size(), 1u);
  EXPECT_EQ(report->packet_results[0].receive_time_us, (3000 + 128 + 1) * 1000);
}

TEST_F(AdapterFixture, UnknownAndEmptyFeedback) {
  TransportFeedbackRecord empty;
  empty.packet_status_count = 0;
  EXPECT_FALSE(adapter.process_transport_feedback(empty, 1000000).has_value());
  // Never-sent sequence numbers end in the send-less arrivals. The empty
  // record still set the time base (1000 ms at reference 0); reference 20 is
  // 1280 ms later.
  TransportFeedbackRecord unknown;
  unknown.reference_time = 20;
  unknown.base_sequence = 500;
  unknown.packet_status_count = 2;
  unknown.received = {{501, 8}};
  const auto report = adapter.process_transport_feedback(unknown, 2000000);
  ASSERT_TRUE(report.has_value());
  EXPECT_TRUE(report->packet_results.empty());
  EXPECT_EQ(report->sendless_arrival_times_us,
            (std::vector<int64_t>{kPlusInfinity, (1000 + 1280 + 2) * 1000}));
}

TEST_F(AdapterFixture, StatusCountBoundsAMalformedRecord) {
  // A received entry far ahead of the base would expand into 60000 lost
  // entries; the announced status count of 3 stops the walk.
  TransportFeedbackRecord fb;
  fb.reference_time = 1;
  fb.base_sequence = 0;
  fb.packet_status_count = 3;
  fb.received = {{60000, 4}};
  const auto report = adapter.process_transport_feedback(fb, 1000000);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->sendless_arrival_times_us.size(), 3u);
}

TEST_F(AdapterFixture, DeliveryRateFromSnapshots) {
  // Round 1: 1..4 sent, all acknowledged at 10 ms spacing.
  for (uint16_t s = 1; s <= 4; ++s) Send({s, 1000 + 10 * s, 1000});
  TransportFeedbackRecord a;
  a.reference_time = 0;
  a.base_sequence = 1;
  a.packet_status_count = 4;
  a.received = {{1, 40}, {2, 40}, {3, 40}, {4, 40}};
  auto r1 = adapter.process_transport_feedback(a, 2000000);
  ASSERT_TRUE(r1.has_value());
  EXPECT_EQ(r1->delivery_rate_kbps, 0);  // no snapshot yet
  // Round 2: 5..8 carry the snapshot of packet 4; 6 is lost.
  for (uint16_t s = 5; s <= 8; ++s) Send({s, 1100 + 10 * s, 1000});
  TransportFeedbackRecord b;
  b.reference_time = 0;
  b.base_sequence = 5;
  b.packet_status_count = 4;
  b.received = {{5, 200}, {7, 80}, {8, 40}};
  auto r2 = adapter.process_transport_feedback(b, 2100000);
  ASSERT_TRUE(r2.has_value());
  // Packet 8 (sent 1180, arrived 2000 + 10 + 50 + 20 + 10 = 2090) against
  // snapshot 4 (sent 1040, arrived 2040): 3000 received and 1000 lost bytes,
  // intervals 140 ms sent and 50 ms acked.
  EXPECT_EQ(r2->delivery_rate_kbps, 3000 * 8 / 140);
  EXPECT_EQ(r2->send_rate_kbps, 4000 * 8 / 140);
  EXPECT_FLOAT_EQ(r2->loss_ratio, 0.25f);
}

}  // namespace
}  // namespace vexa
