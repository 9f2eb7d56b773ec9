// The paced sender on a fake clock: budgets per interval, round robin between
// streams, priorities, probing clusters and the queue-time limit; with the
// round-robin queue and the bitrate prober on their own.
#include <array>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/nodes/network/pacing/bitrate_prober.h"
#include "src/vexa/nodes/network/pacing/round_robin_packet_queue.h"
#include "src/vexa/nodes/network/pacing/vexa_pacing/paced_sender.h"

namespace vexa {
namespace {

class FakeClock : public VXClock {
 public:
  int64_t now() const override { return now_ns_; }
  void AdvanceMs(int64_t ms) { now_ns_ += ms * 1000000; }
  void AdvanceUs(int64_t us) { now_ns_ += us * 1000; }

 private:
  int64_t now_ns_ = 1000LL * 1000000;
};

struct Sent {
  uint64_t key;
  uint16_t seq;
  bool retransmission;
  PacingInfo info;
};

class RecordingSender : public PacedSenderInterface::PacketSender {
 public:
  bool time_to_send_packet(uint64_t key, uint16_t seq, int64_t, bool retransmission,
                           PacingInfo* info, int32_t* bytes_sent, bool) override {
    if (refuse) return false;
    sent.push_back({key, seq, retransmission, *info});
    *bytes_sent = forget ? 0 : 1;
    return true;
  }
  int64_t time_to_send_padding(int64_t bytes, PacingInfo* info) override {
    padding_requests.push_back(bytes);
    padding_infos.push_back(*info);
    return answer_padding ? bytes : 0;
  }

  std::vector<Sent> sent;
  std::vector<int64_t> padding_requests;
  std::vector<PacingInfo> padding_infos;
  bool refuse = false;
  bool forget = false;
  bool answer_padding = true;
};

constexpr std::array<uint8_t, 12> kNoFrame{};

class PacedSenderTest : public ::testing::Test {
 protected:
  PacedSenderTest() : pacer_(&clock_, &sender_) { pacer_.set_pacer_params(2000, 1.0f, true, false); }

  void Insert(uint64_t key, uint16_t seq, uint64_t size, int32_t priority = 2,
              bool retransmission = false, bool media = true) {
    pacer_.insert_packet(priority, 1, key, seq, -1, size, retransmission, media, kNoFrame);
  }
  // Runs steps of `step_ms` for `ms`.
  void Run(int64_t ms, int64_t step_ms = 5) {
    for (int64_t t = 0; t < ms; t += step_ms) {
      clock_.AdvanceMs(step_ms);
      pacer_.process();
    }
  }

  FakeClock clock_;
  RecordingSender sender_;
  PacedSender pacer_;
};

TEST_F(PacedSenderTest, MediaBudgetLimitsBytesPerInterval) {
  pacer_.set_pacing_rates(800000, 0);  // 800 kbps: 500 bytes per 5 ms
  for (uint16_t i = 0; i < 100; ++i) Insert(1, i, 250);
  Run(100);
  // 100 ms at 800 kbps is 10,000 bytes; a packet may overdraw the budget once.
  const size_t sent_bytes = sender_.sent.size() * 250;
  EXPECT_GE(sent_bytes, 9500u);
  EXPECT_LE(sent_bytes, 10500u);
  EXPECT_EQ(pacer_.queue_size_packets(), static_cast<int64_t>(100 - sender_.sent.size()));
  EXPECT_EQ(pacer_.outstanding_bytes(), static_cast<int64_t>(sent_bytes));
}

TEST_F(PacedSenderTest, RatesAndPacingFactor) {
  pacer_.set_pacer_params(2000, 2.5f, true, false);
  pacer_.set_pacing_rates(400000, 100000);
  EXPECT_EQ(pacer_.pacing_bitrate_kbps(), 1000u);
  EXPECT_EQ(pacer_.padding_target_kbps(), 100);
  pacer_.set_pacing_rates_tagged(400000, 100000, 7);
  EXPECT_EQ(pacer_.pacing_bitrate_kbps(), 400u);
  Insert(1, 1, 100);
  Run(5);
  ASSERT_EQ(sender_.sent.size(), 1u);
  EXPECT_EQ(sender_.sent[0].info.extra[0], 7);
  EXPECT_EQ(sender_.sent[0].info.probe_cluster_id, -1);
  pacer_.set_estimated_bitrate(0);  // refused rate: no division by zero anywhere
  pacer_.set_send_bitrate_limits(200000, 0);
  EXPECT_EQ(pacer_.pacing_bitrate_kbps(), 500u);
  EXPECT_GE(pacer_.expected_queue_time_ms(), 0);
  pacer_.set_pacing_rates(0, 0);
  Insert(1, 2, 100);
  EXPECT_EQ(pacer_.expected_queue_time_ms(), 0);
}

TEST_F(PacedSenderTest, StreamsOfEqualPriorityAlternate) {
  pacer_.set_pacing_rates(10000000, 0);
  for (uint16_t i = 0; i < 5; ++i) Insert(1, i, 1000);
  for (uint16_t i = 0; i < 5; ++i) Insert(2, i, 1000);
  Run(20);
  ASSERT_EQ(sender_.sent.size(), 10u);
  for (size_t i = 2; i < sender_.sent.size(); ++i) {
    EXPECT_NE(sender_.sent[i].key, sender_.sent[i - 1].key) << i;
  }
}

TEST_F(PacedSenderTest, AudioAndRetransmissionsLeaveFirst) {
  pacer_.set_pacing_rates(10000000, 0);
  Insert(1, 10, 1000, 2);
  Insert(1, 11, 1000, 2, /*retransmission=*/true);
  Insert(2, 20, 100, 0);  // audio class
  Run(5);
  ASSERT_EQ(sender_.sent.size(), 3u);
  EXPECT_EQ(sender_.sent[0].seq, 20);
  EXPECT_EQ(sender_.sent[1].seq, 11);
  EXPECT_TRUE(sender_.sent[1].retransmission);
  EXPECT_EQ(sender_.sent[2].seq, 10);
  // Audio is not charged to the budgets unless asked for.
  EXPECT_EQ(pacer_.outstanding_bytes(), 2000);
}

TEST_F(PacedSenderTest, UniqueQueueSeparatesNonMediaButKeepsTheKey) {
  pacer_.set_pacing_rates(10000000, 0);
  Insert(0x500000001ULL, 1, 500, 2, false, true);
  Insert(0x500000001ULL, 2, 500, 2, false, false);
  Run(5);
  ASSERT_EQ(sender_.sent.size(), 2u);
  EXPECT_EQ(sender_.sent[0].key, 0x500000001ULL);
  EXPECT_EQ(sender_.sent[1].key, 0x500000001ULL);
}

TEST_F(PacedSenderTest, RefusedPacketReturnsToTheHead) {
  pacer_.set_pacing_rates(10000000, 0);
  Insert(1, 1, 100);
  Insert(1, 2, 100);
  sender_.refuse = true;
  Run(5);
  EXPECT_EQ(pacer_.queue_size_packets(), 2);
  sender_.refuse = false;
  Run(5);
  ASSERT_EQ(sender_.sent.size(), 2u);
  EXPECT_EQ(sender_.sent[0].seq, 1);
  sender_.forget = true;
  Insert(1, 3, 100);
  const int64_t outstanding = pacer_.outstanding_bytes();
  Run(5);
  EXPECT_EQ(pacer_.queue_size_packets(), 0);
  EXPECT_EQ(pacer_.outstanding_bytes(), outstanding);
}

TEST_F(PacedSenderTest, PaddingOnlyAfterTheFirstPacket) {
  pacer_.set_pacing_rates(1000000, 400000);
  Run(50);
  EXPECT_TRUE(sender_.padding_requests.empty());
  Insert(1, 1, 100);
  Run(10);
  ASSERT_FALSE(sender_.padding_requests.empty());
  for (int64_t request : sender_.padding_requests) EXPECT_LE(request, 400 * 30 / 8);
}

TEST_F(PacedSenderTest, CongestionStopsMediaAndKeepsAlive) {
  pacer_.set_pacing_rates(10000000, 0);
  Insert(1, 1, 100);
  Run(5);
  pacer_.set_congestion_window(1000);
  pacer_.update_outstanding_data(1000);
  Insert(1, 2, 100);
  sender_.padding_requests.clear();
  Run(495);
  EXPECT_EQ(sender_.sent.size(), 1u);
  EXPECT_TRUE(sender_.padding_requests.empty());
  Run(5);
  ASSERT_EQ(sender_.padding_requests.size(), 1u);
  EXPECT_EQ(sender_.padding_requests[0], 1);
  sender_.answer_padding = false;
  Run(500);
  EXPECT_EQ(sender_.padding_requests.size(), 2u);
  pacer_.set_congestion_window(-1);
  Run(5);
  EXPECT_EQ(sender_.sent.size(), 2u);
}

TEST_F(PacedSenderTest, QueueTimeLimitRaisesTheRate) {
  pacer_.set_pacing_rates(8000, 0);  // 8 kbps: 5 bytes per 5 ms
  for (uint16_t i = 0; i < 20; ++i) Insert(1, i, 1000);
  // The queue must leave within the limit on average, whatever the rate.
  pacer_.set_queue_time_limit(500);
  Run(1000);
  EXPECT_EQ(pacer_.queue_size_packets(), 0);
  EXPECT_LT(pacer_.first_sent_packet_time_ms(), 1020);
}

TEST_F(PacedSenderTest, LongGapIsCappedAndBudgetSeesThirtyMs) {
  pacer_.set_pacing_rates(800000, 0);  // 100 bytes per ms
  pacer_.set_queue_time_limit(1000000);  // keep queue draining out of the way
  for (uint16_t i = 0; i < 100; ++i) Insert(1, i, 100);
  clock_.AdvanceMs(2500);
  pacer_.process();
  // 30 ms of budget is 3000 bytes: 30 packets plus one overdraw.
  EXPECT_GE(sender_.sent.size(), 30u);
  EXPECT_LE(sender_.sent.size(), 31u);
}

TEST_F(PacedSenderTest, ProbeClusterSendsAtTheRequestedRate) {
  pacer_.set_pacing_rates(80000, 0);  // far below the probe
  ProbeClusterConfig request;
  request.target_bitrate_bps = 1600000;
  request.target_duration_us = 20000;
  request.target_probe_count = 5;
  pacer_.create_probe_cluster(request);
  for (uint16_t i = 0; i < 40; ++i) Insert(1, i, 200);
  int64_t probe_bytes = 0;
  int64_t first_ms = -1, last_ms = -1;
  for (int step = 0; step < 200 && probe_bytes < 4000; ++step) {
    const int64_t wait = pacer_.time_until_next_process();
    clock_.AdvanceMs(std::max<int64_t>(wait, 1));
    const size_t before = sender_.sent.size();
    pacer_.process();
    for (size_t i = before; i < sender_.sent.size(); ++i) {
      if (sender_.sent[i].info.probe_cluster_id != 0) continue;
      EXPECT_EQ(sender_.sent[i].info.send_bitrate_bps, 1600000);
      probe_bytes += 200;
      const int64_t now_ms = clock_.now() / 1000000;
      if (first_ms < 0) first_ms = now_ms;
      last_ms = now_ms;
    }
  }
  // 4000 bytes at 1.6 Mbps take 20 ms; the pacing rate alone would need 400 ms.
  EXPECT_GE(probe_bytes, 4000);
  EXPECT_GE(last_ms - first_ms, 12);
  EXPECT_LE(last_ms - first_ms, 30);
}

TEST_F(PacedSenderTest, PausedPacerOnlyKeepsAlive) {
  pacer_.set_pacing_rates(10000000, 0);
  Insert(1, 1, 100);
  pacer_.pause();
  EXPECT_EQ(pacer_.time_until_next_process(), 500);
  Run(600);
  EXPECT_TRUE(sender_.sent.empty());
  EXPECT_EQ(sender_.padding_requests, (std::vector<int64_t>{1}));
  pacer_.resume();
  Run(5);
  EXPECT_EQ(sender_.sent.size(), 1u);
}

TEST_F(PacedSenderTest, DirectModeNeedsSwitchMode) {
  pacer_.set_direct_mode(true);
  EXPECT_FALSE(pacer_.is_direct_mode_drained());
  pacer_.set_pacer_params(2000, 1.0f, true, true);
  pacer_.set_pacing_rates(8000, 0);
  pacer_.set_direct_mode(true);
  EXPECT_TRUE(pacer_.is_direct_mode_drained());
  for (uint16_t i = 0; i < 5; ++i) Insert(1, i, 1000);
  EXPECT_FALSE(pacer_.is_direct_mode_drained());
  Run(5);  // fewer than 10 packets leave within one step
  EXPECT_EQ(sender_.sent.size(), 5u);
  EXPECT_TRUE(pacer_.is_direct_mode_drained());
}

TEST(SendBudgetTest, IncreaseUseAndWindow) {
  SendBudget budget;
  budget.set_target_rate_kbps(800);  // 100 bytes per ms, max 50,000
  budget.increase(10);
  EXPECT_EQ(budget.bytes_remaining(), 1000);
  budget.increase(10);  // unused budget is not carried over
  EXPECT_EQ(budget.bytes_remaining(), 1000);
  budget.use(1500);
  EXPECT_EQ(budget.bytes_remaining(), 0);
  EXPECT_EQ(budget.raw_remaining(), -500);
  budget.increase(10);  // overuse is carried
  EXPECT_EQ(budget.bytes_remaining(), 500);
  budget.set_window(100, false);  // may build up underuse, max 10,000
  budget.increase(200);
  EXPECT_EQ(budget.bytes_remaining(), 10000);
  budget.set_window(100, true);  // trimmed to 5 ms of bytes
  EXPECT_EQ(budget.bytes_remaining(), 500);
  budget.use(1000000);
  EXPECT_EQ(budget.raw_remaining(), -10000);
}

// ---- round-robin queue ----

RoundRobinPacketQueue::Packet QueuePacket(uint64_t key, uint64_t order, int64_t now,
                                          int32_t priority = 2, uint64_t size = 1000,
                                          bool retransmission = false) {
  RoundRobinPacketQueue::Packet p;
  p.stream_key = key;
  p.enqueue_order = order;
  p.enqueue_time_ms = now;
  p.priority = priority;
  p.size = size;
  p.retransmission = retransmission;
  p.sequence_number = static_cast<uint16_t>(order);
  return p;
}

std::vector<uint16_t> PopAll(RoundRobinPacketQueue& queue) {
  std::vector<uint16_t> order;
  while (!queue.empty()) {
    order.push_back(queue.begin_pop().sequence_number);
    queue.finish_pop();
  }
  return order;
}

TEST(RoundRobinPacketQueueTest, PriorityClassesAndOrderInsideAStream) {
  RoundRobinPacketQueue queue(0);
  queue.push(QueuePacket(1, 0, 0, 2));
  queue.push(QueuePacket(1, 1, 0, 2, 1000, true));
  queue.push(QueuePacket(1, 2, 0, 2));
  queue.push(QueuePacket(2, 3, 0, 1));
  queue.push(QueuePacket(2, 4, 0, 1));
  EXPECT_EQ(PopAll(queue), (std::vector<uint16_t>{3, 4, 1, 0, 2}));
  // A more urgent packet moves its whole stream at once.
  queue.push(QueuePacket(1, 10, 0, 2));
  queue.push(QueuePacket(2, 11, 0, 2));
  queue.push(QueuePacket(1, 12, 0, 0));
  EXPECT_EQ(PopAll(queue), (std::vector<uint16_t>{12, 11, 10}));
}

TEST(RoundRobinPacketQueueTest, LateStreamCannotClaimALongBurst) {
  RoundRobinPacketQueue queue(0);
  for (uint64_t i = 0; i < 100; ++i) queue.push(QueuePacket(1, i, 0));
  PopAll(queue);
  EXPECT_EQ(queue.stream_bytes(1), 100000u);
  queue.push(QueuePacket(2, 200, 0));
  PopAll(queue);
  EXPECT_GE(queue.stream_bytes(2), 98600u);
  for (uint64_t i = 0; i < 6; ++i) {
    queue.push(QueuePacket(1, 300 + i, 0));
    queue.push(QueuePacket(2, 400 + i, 0));
  }
  const std::vector<uint16_t> order = PopAll(queue);
  int leading_run = 0;
  while (leading_run < static_cast<int>(order.size()) && order[leading_run] >= 400) ++leading_run;
  EXPECT_LE(leading_run, 2);
}

TEST(RoundRobinPacketQueueTest, WaitingTimeExcludesPauses) {
  RoundRobinPacketQueue queue(1000);
  queue.push(QueuePacket(1, 0, 1000));
  queue.set_pause_state(true, 1200);
  queue.set_pause_state(false, 1700);
  queue.update_queue_time(1900);
  EXPECT_EQ(queue.average_queue_time_ms(), 400);
  EXPECT_EQ(queue.oldest_enqueue_time_ms(), 1000);
  // cancel_pop leaves everything as it was.
  queue.push(QueuePacket(2, 1, 1900, 2, 300));
  const uint64_t bytes = queue.size_in_bytes();
  const uint16_t first = queue.begin_pop().sequence_number;
  queue.cancel_pop();
  EXPECT_EQ(queue.size_in_bytes(), bytes);
  EXPECT_EQ(queue.size_in_packets(), 2u);
  EXPECT_EQ(queue.begin_pop().sequence_number, first);
  queue.finish_pop();
  queue.begin_pop();
  queue.finish_pop();
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.oldest_enqueue_time_ms(), 0);
  EXPECT_EQ(queue.average_queue_time_ms(), 0);
}

// ---- prober ----

TEST(BitrateProberTest, ClusterSizesAndStart) {
  struct Case {
    int32_t bitrate;
    int64_t duration_us;
    int32_t min_bytes;
    uint64_t start_size;
  };
  const Case cases[] = {{1000000, 20000, 2500, 200}, {1000000, 10000, 1875, 200},
                        {400000, 20000, 1000, 100}};
  for (const Case& c : cases) {
    BitrateProber prober;
    ProbeClusterConfig request;
    request.target_duration_us = c.duration_us;
    request.target_probe_count = 3;
    prober.create_probe_cluster(c.bitrate, 0, request);
    prober.on_incoming_packet(c.start_size - 1, 0);
    EXPECT_FALSE(prober.is_probing()) << c.bitrate;
    prober.on_incoming_packet(c.start_size, 0);
    ASSERT_TRUE(prober.is_probing()) << c.bitrate;
    const PacingInfo info = prober.current_cluster();
    EXPECT_EQ(info.probe_cluster_min_bytes, c.min_bytes);
    EXPECT_EQ(info.probe_cluster_min_probes, 5);
  }
}

TEST(BitrateProberTest, ProbeTimingCompletionAndTimeouts) {
  BitrateProber prober;
  ProbeClusterConfig request;
  request.target_duration_us = 15000;
  prober.create_probe_cluster(800000, 100, request);
  prober.on_incoming_packet(1000, 100);
  EXPECT_EQ(prober.time_until_next_probe(100), 0);
  prober.probe_sent(100, 1000);
  EXPECT_EQ(prober.time_until_next_probe(105), 5);
  EXPECT_EQ(prober.time_until_next_probe(112), 0);
  EXPECT_EQ(prober.time_until_next_probe(115), -1);
  for (int i = 0; i < 4; ++i) prober.probe_sent(110 + 10 * i, 1000);
  EXPECT_EQ(prober.state(), BitrateProber::State::kSuspended);
  prober.create_probe_cluster(800000, 200, request);
  EXPECT_EQ(prober.current_cluster().probe_cluster_id, 1);
  prober.on_incoming_packet(10, 5201);  // timed out before it started
  EXPECT_EQ(prober.cluster_count(), 0u);
  prober.set_enabled(false);
  prober.create_probe_cluster(800000, 6000, request);
  EXPECT_EQ(prober.cluster_count(), 0u);
  prober.set_enabled(true);
  prober.create_probe_cluster(800000, 6000, request);
  EXPECT_EQ(prober.current_cluster().probe_cluster_id, 2);
}

}  // namespace
}  // namespace vexa
