// RTP packet history: storage modes and capacity, sending and resending with
// the timing rules, culling by age and size, best-fit padding copies,
// acknowledgement and removal statistics.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "src/vexa/nodes/network/bandwidth_estimation/rtp_packet_history.h"
#include "tests/fakes/manual_vx_clock.h"

namespace vexa {
namespace {

std::unique_ptr<VXNetRtpPacket> HistoryTestPacket(uint16_t seq, size_t payload_size,
                                                  uint32_t ssrc = 1111) {
  auto p = std::make_unique<VXNetRtpPacket>();
  p->SetSsrc(ssrc);
  p->SetSequenceNumber(seq);
  p->SetPayloadType(96);
  uint8_t* data = p->AllocatePayload(payload_size);
  if (data != nullptr) std::memset(data, static_cast<int>(seq & 0xFF), payload_size);
  return p;
}

struct HistoryFixture {
  corvane_test::ManualVXClock clock{10000};
  CongestionControlConfig config;
  RtpPacketHistory history{&clock, config};
};

TEST(RtpPacketHistory, StoreStatusSetsCapacity) {
  struct Row {
    HistoryMode mode;
    size_t asked;
    size_t expected;
  };
  const Row rows[] = {
      {HistoryMode::kKeepAndCull, 100, 2000},
      {HistoryMode::kKeep, 5000, 2000},
      {HistoryMode::kKeep, 600, 600},
      {HistoryMode::kOff, 50, 50},
  };
  for (const Row& r : rows) {
    HistoryFixture f;
    f.history.set_store_status(r.mode, r.asked, false);
    EXPECT_EQ(f.history.number_to_store(), r.expected) << static_cast<int>(r.mode);
    EXPECT_EQ(f.history.get_store_mode(), r.mode);
  }
}

TEST(RtpPacketHistory, OffModeStoresNothing) {
  HistoryFixture f;
  f.history.put_packet(HistoryTestPacket(5, 100), 1, std::nullopt, 4, 3);
  EXPECT_EQ(f.history.size(), 0u);
  EXPECT_EQ(f.history.get_packet_and_mark_sent(5, false, false), nullptr);
}

TEST(RtpPacketHistory, SendKeepsACopyOrHandsThePacketOut) {
  HistoryFixture f;
  f.history.set_store_status(HistoryMode::kKeep, 600, false);
  f.history.put_packet(HistoryTestPacket(10, 300), 1, std::nullopt, 2, 3);
  f.history.put_packet(HistoryTestPacket(11, 300), 0, std::nullopt, 2, 3);

  auto copy = f.history.get_packet_and_mark_sent(10, false, false);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->SequenceNumber(), 10);
  ASSERT_EQ(copy->payload_size(), 300u);
  EXPECT_EQ(copy->payload()[0], 10);
  auto state = f.history.get_packet_state(10);
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->times_retransmitted, 0u);
  EXPECT_EQ(state->first_send_ms, 10000);
  EXPECT_EQ(state->pacer_priority, 2);

  // Without retransmission allowed the packet itself leaves and the entry goes.
  auto moved = f.history.get_packet_and_mark_sent(11, false, false);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(f.history.size(), 1u);
  EXPECT_EQ(f.history.get_packet_and_mark_sent(11, false, false), nullptr);
}

TEST(RtpPacketHistory, ResendTimingRules) {
  // rtt 100 ms, factor 0.8, window 1000 ms; the packet is first sent at 10000.
  struct Row {
    const char* name;
    int64_t rtt_ms;
    std::vector<int64_t> resend_offsets;  // after the first send, each asked once
    std::vector<bool> expected;
  };
  const std::vector<Row> rows = {
      {"first resend at once, second only after 0.8 rtt", 100, {0, 50, 80}, {true, false, true}},
      {"rtt at the window stops resends after the first", 1000, {1, 2000}, {true, false}},
      {"a resend after twice the window is refused", 100, {10, 2100}, {true, false}},
      {"an unresent packet expires after 2.5 windows", 100, {2501}, {false}},
  };
  for (const Row& r : rows) {
    HistoryFixture f;
    f.history.set_store_status(HistoryMode::kKeep, 600, false);
    f.history.set_rtt(r.rtt_ms);
    f.history.put_packet(HistoryTestPacket(7, 200), 1, std::nullopt, 1, 3);
    ASSERT_NE(f.history.get_packet_and_mark_sent(7, false, false), nullptr);
    for (size_t i = 0; i < r.resend_offsets.size(); ++i) {
      f.clock.ms = 10000 + r.resend_offsets[i];
      const bool got = f.history.get_packet_and_mark_sent(7, true, false) != nullptr;
      EXPECT_EQ(got, r.expected[i]) << r.name << " step " << i;
    }
  }
}

TEST(RtpPacketHistory, NackStateRespectsRetransmissionLimitAndAcks) {
  HistoryFixture f;
  f.config.max_retransmissions = 1;
  f.config.drop_acked = true;
  f.history.apply_config(f.config);
  f.history.set_store_status(HistoryMode::kKeep, 600, false);
  f.history.set_rtt(10);
  f.history.put_packet(HistoryTestPacket(1, 200), 1, std::nullopt, 1, 3);
  f.history.put_packet(HistoryTestPacket(2, 200), 1, std::nullopt, 1, 3);
  ASSERT_NE(f.history.get_packet_and_mark_sent(1, false, false), nullptr);
  EXPECT_TRUE(f.history.get_packet_state(1).has_value());
  f.clock.ms += 20;
  ASSERT_NE(f.history.get_packet_and_mark_sent(1, true, false), nullptr);
  f.clock.ms += 20;
  ASSERT_NE(f.history.get_packet_and_mark_sent(1, true, false), nullptr);
  EXPECT_FALSE(f.history.get_packet_state(1).has_value());  // retransmitted twice > 1

  f.history.mark_acked(2);
  EXPECT_FALSE(f.history.get_packet_state(2).has_value());
  EXPECT_EQ(f.history.get_packet_and_mark_sent(2, false, true), nullptr);
  EXPECT_FALSE(f.history.get_packet_state(99).has_value());
}

TEST(RtpPacketHistory, CullingByAgeAndSize) {
  HistoryFixture f;
  f.history.set_store_status(HistoryMode::kKeep, 5, false);
  for (uint16_t s = 0; s < 10; ++s) {
    f.history.put_packet(HistoryTestPacket(s, 100), 1, std::nullopt, 1, 3);
    ASSERT_NE(f.history.get_packet_and_mark_sent(s, false, false), nullptr);
  }
  // Inside the 1000 ms guard nothing goes, though the history is over size.
  f.clock.ms = 10999;
  f.history.put_packet(HistoryTestPacket(10, 100), 1, std::nullopt, 1, 3);
  EXPECT_EQ(f.history.size(), 11u);
  // Past the 3000 ms packet duration the oldest go down to the configured size.
  f.clock.ms = 13000;
  f.history.put_packet(HistoryTestPacket(11, 100), 1, std::nullopt, 1, 3);
  // 0..6 went (the last while the count was still 5), then 11 came in.
  std::vector<PacketState> states;
  f.history.get_all_packet_states(&states);
  std::vector<uint16_t> kept;
  for (const PacketState& s : states) kept.push_back(s.rtp_sequence_number);
  EXPECT_EQ(kept, (std::vector<uint16_t>{7, 8, 9, 10, 11}));
}

TEST(RtpPacketHistory, HardCapacityDropsEvenUnsentPackets) {
  HistoryFixture f;
  f.history.set_store_status(HistoryMode::kKeepAndCull, 0, false);
  for (uint32_t s = 0; s <= RtpPacketHistory::kMaxCapacity; ++s) {
    f.history.put_packet(HistoryTestPacket(static_cast<uint16_t>(s), 20), 1, std::nullopt, 1, 3);
  }
  EXPECT_EQ(f.history.size(), RtpPacketHistory::kMaxCapacity);
  std::vector<PacketState> states;
  f.history.get_all_packet_states(&states);
  ASSERT_EQ(states.size(), RtpPacketHistory::kMaxCapacity);
  EXPECT_EQ(states.front().rtp_sequence_number, 1);
  // Unsent packets are never culled by time.
  f.clock.ms += 100000;
  f.history.put_packet(HistoryTestPacket(5000, 20), 1, std::nullopt, 1, 3);
  EXPECT_EQ(f.history.size(), RtpPacketHistory::kMaxCapacity);
  EXPECT_FALSE(f.history.get_packet_state(1).has_value());
  EXPECT_TRUE(f.history.get_packet_state(2).has_value());
}

TEST(RtpPacketHistory, BestFittingPacketForPadding) {
  struct Row {
    size_t wanted;
    bool skip_freshness;
    int64_t age_ms;
    int expected_seq;  // -1: none
  };
  // Packets: seq 1 with 300 payload bytes, seq 2 with 500 (plus a 12-byte header).
  const Row rows[] = {
      {412, true, 0, 1},    // a tie goes to the smaller packet
      {9, true, 0, -1},     // too small a request
      {600, true, 0, 2},    // above all sizes: the largest
      {312, false, 0, 1},   // fresh and large enough
      {312, false, 201, -1},  // older than 200 ms
  };
  for (const Row& r : rows) {
    HistoryFixture f;
    f.history.set_store_status(HistoryMode::kKeep, 600, false);
    f.history.put_packet(HistoryTestPacket(1, 300), 1, std::nullopt, 1, 3);
    f.history.put_packet(HistoryTestPacket(2, 500), 1, std::nullopt, 1, 3);
    f.clock.ms += r.age_ms;
    auto p = f.history.get_best_fitting_packet(r.wanted, r.skip_freshness);
    if (r.expected_seq < 0) {
      EXPECT_EQ(p, nullptr) << r.wanted;
    } else {
      ASSERT_NE(p, nullptr) << r.wanted;
      EXPECT_EQ(p->SequenceNumber(), r.expected_seq) << r.wanted;
      EXPECT_EQ(f.history.size(), 2u);  // a copy: the entry stays
    }
  }
  // Packets stored without retransmission are never used for padding.
  HistoryFixture g;
  g.history.set_store_status(HistoryMode::kKeep, 600, false);
  g.history.put_packet(HistoryTestPacket(1, 300), 0, std::nullopt, 1, 3);
  EXPECT_EQ(g.history.get_best_fitting_packet(312, true), nullptr);
}

TEST(RtpPacketHistory, CullOnAckAndRetransmitStats) {
  HistoryFixture f;
  f.history.set_store_status(HistoryMode::kKeep, 600, true);
  f.history.set_rtt(10);
  f.history.put_packet(HistoryTestPacket(1, 100), 1, std::nullopt, 1, 3);
  int32_t span = -1;
  int32_t count = -1;
  f.history.get_retransmit_stats(2000, &span, &count);
  EXPECT_EQ(span, 0);
  EXPECT_EQ(count, 0);
  ASSERT_NE(f.history.get_packet_and_mark_sent(1, false, false), nullptr);
  f.clock.ms += 30;
  ASSERT_NE(f.history.get_packet_and_mark_sent(1, true, false), nullptr);
  f.clock.ms += 40;
  ASSERT_NE(f.history.get_packet_and_mark_sent(1, true, false), nullptr);
  f.history.mark_acked(1);  // cull-on-ack removes the entry
  EXPECT_EQ(f.history.size(), 0u);
  f.history.get_retransmit_stats(2000, &span, &count);
  EXPECT_EQ(span, 70);
  EXPECT_EQ(count, 2);
  f.clock.ms += 3000;
  f.history.get_retransmit_stats(2000, &span, &count);
  EXPECT_EQ(span, 0);
  EXPECT_EQ(count, 0);
}

TEST(RtpPacketHistory, ReplacingASequenceNumberKeepsTheSizeIndexRight) {
  HistoryFixture f;
  f.history.set_store_status(HistoryMode::kKeep, 600, false);
  f.history.put_packet(HistoryTestPacket(1, 300), 1, std::nullopt, 1, 3);
  f.history.put_packet(HistoryTestPacket(1, 500), 1, std::nullopt, 1, 3);
  EXPECT_EQ(f.history.size(), 1u);
  auto p = f.history.get_best_fitting_packet(312, true);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->payload_size(), 500u);  // the 300-byte index entry went with the old packet
  f.history.remove_packet(1);
  EXPECT_EQ(f.history.get_best_fitting_packet(512, true), nullptr);
}

}  // namespace
}  // namespace vexa
