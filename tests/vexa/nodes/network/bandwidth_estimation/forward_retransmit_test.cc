// Audio forward retransmission over a real packet history and pacer: which
// stored packets a sweep queues again, the fence a rate update sets, the rate
// limiter, and the delay budget of NACKed audio packets.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "src/vexa/core/vx_recv_loss.h"
#include "src/vexa/nodes/network/bandwidth_estimation/net_sendside_congestioncontroller.h"
#include "src/vexa/nodes/network/bandwidth_estimation/rtp_packet_history.h"
#include "src/vexa/nodes/network/resilience_controller/vx_session_observer.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_packet_transforms.h"
#include "src/vexa/nodes/network/pacing/vexa_pacing/paced_sender.h"
#include "tests/fakes/manual_vx_clock.h"

namespace vexa {
namespace forward_retransmit_test {
namespace {

constexpr uint64_t kForwardKey = (uint64_t{4} << 32) | 900;

struct Queued {
  uint16_t seq;
  int32_t priority;
  int32_t kind;
  bool retransmission;
  uint64_t size;
};

class NoWire : public PacedSender::PacketSender {
 public:
  bool time_to_send_packet(uint64_t, uint16_t, int64_t, bool, PacingInfo*, int32_t*, bool) override {
    return true;
  }
  int64_t time_to_send_padding(int64_t, PacingInfo*) override { return 0; }
};

// The real pacer; records what is inserted.
class RecordingPacer : public PacedSender {
 public:
  RecordingPacer(const VXClock* clock, PacketSender* sender) : PacedSender(clock, sender) {}
  void insert_packet(int32_t priority, int32_t media_kind, uint64_t stream_key, uint16_t seq,
                     int64_t capture_time_ms, uint64_t size, bool retransmission, bool media,
                     const std::array<uint8_t, 12>& frame_info) override {
    EXPECT_EQ(stream_key, kForwardKey);
    EXPECT_FALSE(media) << "not FEC";
    EXPECT_EQ(frame_info, (std::array<uint8_t, 12>{1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
    queued.push_back({seq, priority, media_kind, retransmission, size});
    PacedSender::insert_packet(priority, media_kind, stream_key, seq, capture_time_ms, size,
                               retransmission, media, frame_info);
  }
  std::vector<uint16_t> take() {
    std::vector<uint16_t> seqs;
    for (const Queued& q : queued) seqs.push_back(q.seq);
    queued.clear();
    return seqs;
  }
  std::vector<Queued> queued;
};

struct ForwardFixture {
  ForwardFixture() {
    history.set_store_status(HistoryMode::kKeep, 600, false);
    settings.enabled = 1;
  }
  // Stores the packet and sends it now.
  void SendNew(uint16_t seq) {
    auto p = std::make_unique<VXNetRtpPacket>();
    p->SetSsrc(900);
    p->SetSequenceNumber(seq);
    p->SetPayloadType(111);
    p->AllocatePayload(160);
    history.put_packet(std::move(p), 1, std::nullopt, 0, 0);
    history.get_packet_and_mark_sent(seq, false, true);
  }
  void Resend(uint16_t seq) { history.get_packet_and_mark_sent(seq, true, true); }
  void Advance(int64_t ms) { clock.ms += ms; }
  int64_t now() const { return clock.ms.load(); }

  corvane_test::ManualVXClock clock{20000};
  CongestionControlConfig config;
  RtpPacketHistory history{&clock, config};
  NoWire wire;
  RecordingPacer pacer{&clock, &wire};
  VXRateLimiter limiter{500, [this] { return clock.ms.load(); }};
  AudioForwardRetransmitSettings settings;
};

TEST(AudioForwardRetransmitter, SweepQueuesOnlyDuePackets) {
  ForwardFixture f;
  AudioForwardRetransmitter fr(&f.pacer, &f.history, 0, &f.limiter, f.settings, kForwardKey);
  EXPECT_EQ(fr.resend_sweep(f.now()), 0) << "no resends wanted yet";
  fr.update_rate({2, 1, 400}, 5, f.now());

  f.SendNew(1);   // will be too old
  f.Advance(100);
  f.SendNew(2);   // retransmitted twice already
  f.Resend(2);
  f.Resend(2);
  f.SendNew(3);   // acknowledged
  f.history.mark_acked(3);
  f.SendNew(4);   // fine
  f.Advance(186);
  f.SendNew(5);   // sent 14 ms before the sweep
  f.Advance(14);
  // Packet 1 was first sent 300 ms ago now.
  const int64_t queued = fr.resend_sweep(f.now());
  EXPECT_EQ(f.pacer.take(), (std::vector<uint16_t>{4}));
  EXPECT_GT(queued, 0);
  f.Advance(1);
  fr.resend_sweep(f.now());
  EXPECT_EQ(f.pacer.take(), (std::vector<uint16_t>{4, 5})) << "15 ms after its send";
  ASSERT_TRUE(f.pacer.queued.empty());
  f.SendNew(6);
  f.Advance(20);
  fr.resend_sweep(f.now());
  EXPECT_EQ(f.pacer.queued.size(), 3u);
  for (const Queued& q : f.pacer.queued) {
    EXPECT_EQ(q.priority, 0);
    EXPECT_EQ(q.kind, 1);
    EXPECT_TRUE(q.retransmission);
  }
}

TEST(AudioForwardRetransmitter, RateUpdatesFenceOffOlderPackets) {
  ForwardFixture f;
  AudioForwardRetransmitter fr(&f.pacer, &f.history, 0, &f.limiter, f.settings, kForwardKey);
  fr.update_rate({1, 0, 400}, 3, f.now());
  EXPECT_EQ(fr.active_since_ms(), f.now());
  f.Advance(10);
  f.SendNew(1);
  f.Advance(10);
  fr.update_rate({0, 0, 400}, 3, f.now());
  EXPECT_EQ(fr.active_since_ms(), 0);
  f.Advance(10);
  fr.update_rate({1, 0, 400}, 3, f.now());
  EXPECT_EQ(fr.active_since_ms(), f.now());
  f.SendNew(2);
  f.Advance(20);
  fr.resend_sweep(f.now());
  EXPECT_EQ(f.pacer.take(), (std::vector<uint16_t>{2})) << "1 was sent before the fence";
  // The cap bounds the wanted count; a second non-zero update keeps the fence.
  const int64_t fence = fr.active_since_ms();
  f.Advance(5);
  fr.update_rate({9, 2, 300}, 1, f.now());
  EXPECT_EQ(fr.active_since_ms(), fence);
  EXPECT_EQ(fr.resend_copies(), 2);
}

TEST(AudioForwardRetransmitter, RateLimiterRefusesTheExcess) {
  struct Row {
    uint32_t max_rate_bps;
    size_t queued;
  };
  // The limiter has seen 2000 bytes in the last 150 ms (about 107 kbps).
  const Row rows[] = {{4294967295u, 5}, {200000, 5}, {100000, 0}};
  for (const Row& r : rows) {
    ForwardFixture f;
    f.limiter.set_max_rate(r.max_rate_bps);
    ASSERT_TRUE(f.limiter.try_use_rate(2000));
    AudioForwardRetransmitter fr(&f.pacer, &f.history, 0, &f.limiter, f.settings, kForwardKey);
    fr.update_rate({1, 0, 400}, 1, f.now());
    for (uint16_t seq = 1; seq <= 5; ++seq) f.SendNew(seq);
    f.Advance(150);
    fr.resend_sweep(f.now());
    EXPECT_EQ(f.pacer.take().size(), r.queued) << r.max_rate_bps;
  }
}

TEST(AudioForwardRetransmitter, MayResendInsideTheDelayBudget) {
  struct Row {
    int64_t rtt;
    int64_t elapsed;
    bool expected;
  };
  // Two resends, allowed delay 400, high RTT 400: floor min(80, rtt) + 15 × 2.
  const Row rows[] = {
      {50, 80, false}, {50, 81, true}, {50, 399, true}, {50, 400, false},
      {450, 110, false}, {450, 111, true}, {450, 499, true}, {450, 500, false},
  };
  ForwardFixture f;
  AudioForwardRetransmitter fr(&f.pacer, &f.history, 0, &f.limiter, f.settings, kForwardKey);
  fr.update_rate({2, 0, 400}, 5, f.now());
  for (const Row& r : rows) {
    fr.set_rtt(r.rtt);
    EXPECT_EQ(fr.may_resend(1000, 1000 + r.elapsed), r.expected)
        << "rtt " << r.rtt << ", elapsed " << r.elapsed;
  }
}

}  // namespace
}  // namespace forward_retransmit_test
}  // namespace vexa

namespace vexa {
namespace forward_retransmit_test {
namespace {

std::unique_ptr<VXNetRtpPacket> ForwardAudioPacket(uint16_t seq) {
  auto p = std::make_unique<VXNetRtpPacket>();
  p->SetSsrc(900);
  p->SetSequenceNumber(seq);
  p->SetPayloadType(111);
  p->AllocatePayload(160);
  return p;
}

std::unique_ptr<NetSenderSideCongestionController> ForwardController(const VXClock* clock,
                                                                     bool forward) {
  BandwidthAllocationConfig allocation;
  allocation.forward_retransmit.enabled = forward ? 1 : 0;
  return std::make_unique<NetSenderSideCongestionController>(
      CongestionControlConfig(), PacerConfig(), SendSideFeatureConfig(), clock, RateConstraints(),
      allocation, 0, false);
}

TEST(SendSideSubPipelines, AddingTwiceKeepsTheFirstObserverAndLimiter) {
  corvane_test::ManualVXClock clock{1000};
  auto ctl = ForwardController(&clock, false);
  ctl->AddPipeline(4, 2, 5);
  const std::shared_ptr<SessionObserver> observer = ctl->FindSessionObserver(4);
  VXRateLimiter* limiter = ctl->FindRateLimiter(4);
  ASSERT_NE(observer, nullptr);
  ASSERT_NE(limiter, nullptr);
  ctl->AddPipeline(4, 3, 1);
  EXPECT_EQ(ctl->FindSessionObserver(4), observer);
  EXPECT_EQ(ctl->FindRateLimiter(4), limiter);
  ctl->RemovePipeline(4);
  EXPECT_EQ(ctl->FindSessionObserver(4), nullptr);
  EXPECT_EQ(ctl->FindRateLimiter(4), nullptr);
  ctl->RemovePipeline(4);  // unknown: nothing
}

TEST(SendSideSubPipelines, AudioStreamsGetAForwardRetransmitter) {
  struct Row {
    const char* name;
    bool forward;
    bool registered;  // the sub-pipeline has a rate limiter
    bool expected;
    size_t history_size;
  };
  const Row rows[] = {
      {"switch on, registered", true, true, true, 40},
      {"switch on, no rate limiter", true, false, false, 40},
      {"switch off", false, true, false, 600},
  };
  const StreamKey key = MakeStreamKey(4, 900);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    corvane_test::ManualVXClock clock{1000};
    auto ctl = ForwardController(&clock, r.forward);
    if (r.registered) ctl->AddPipeline(4, 0, 1);
    ctl->OnRtpPacket(4, 900, 1, kVXPacketMedia, ForwardAudioPacket(1), false);
    EXPECT_EQ(ctl->FindForwardRetransmitter(key) != nullptr, r.expected);
    EXPECT_EQ(ctl->history_status(key, false).first, r.history_size);
  }
  // The retransmitter goes with its stream, and with its sub-pipeline.
  corvane_test::ManualVXClock clock{1000};
  auto ctl = ForwardController(&clock, true);
  ctl->AddPipeline(4, 0, 1);
  ctl->OnRtpPacket(4, 900, 1, kVXPacketMedia, ForwardAudioPacket(1), false);
  ASSERT_NE(ctl->FindForwardRetransmitter(key), nullptr);
  EXPECT_TRUE(ctl->RemoveStream(4, 900, 901));
  EXPECT_EQ(ctl->FindForwardRetransmitter(key), nullptr);
  ctl->OnRtpPacket(4, 900, 1, kVXPacketMedia, ForwardAudioPacket(2), false);
  ASSERT_NE(ctl->FindForwardRetransmitter(key), nullptr);
  ctl->RemovePipeline(4);
  EXPECT_EQ(ctl->FindForwardRetransmitter(key), nullptr);
  ctl->OnRtpPacket(4, 900, 1, kVXPacketMedia, ForwardAudioPacket(3), false);  // no crash, no sweep
}

// The rate update hands each audio stream's retransmitter the forward
// retransmission figures of its sub-pipeline's resilience controller: at
// low loss and round-trip time one copy per NACKed packet and the 400 ms
// delay budget, so a NACKed packet 200 ms old may still be resent.
TEST(SendSideSubPipelines, RateUpdatesGiveTheRetransmittersTheirFigures) {
  corvane_test::ManualVXClock clock{1000};
  BandwidthAllocationConfig allocation;
  allocation.forward_retransmit.enabled = 1;
  allocation.bwa.desired_allocation = true;
  RateConstraints constraints;
  constraints.start_bps = 1000000;
  auto ctl = std::make_unique<NetSenderSideCongestionController>(
      CongestionControlConfig(), PacerConfig(), SendSideFeatureConfig(), &clock, constraints,
      allocation, 0, false);
  ctl->AddPipeline(4, 0, 1);
  ctl->OnRtpPacket(4, 900, 1, kVXPacketMedia, ForwardAudioPacket(1), false);
  AudioForwardRetransmitter* forward = ctl->FindForwardRetransmitter(MakeStreamKey(4, 900));
  ASSERT_NE(forward, nullptr);
  EXPECT_EQ(forward->resend_copies(), 0);
  ctl->UpdateSessionObserverState(4, 0, 20000, 64000, 1, 0, clock.ms.load());
  std::map<int32_t, AllocationResult> results;
  for (int round = 0; round < 5; ++round) {
    clock.ms += 25;
    results = ctl->OnProcessInterval(clock.ms.load());
  }
  ASSERT_EQ(results.count(4), 1u);
  EXPECT_EQ(results.at(4).forward_copies, 1);
  EXPECT_EQ(results.at(4).forward_allow_delay_ms, 400u);
  EXPECT_EQ(forward->resend_copies(), 1);
  EXPECT_TRUE(forward->may_resend(clock.ms.load() - 200, clock.ms.load()));
  EXPECT_FALSE(forward->may_resend(clock.ms.load() - 400, clock.ms.load()));
}

}  // namespace
}  // namespace forward_retransmit_test
}  // namespace vexa
