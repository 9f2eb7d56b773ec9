#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/nodes/network/fec/rs_forward_error_correction.h"
#include "src/vexa/nodes/network/fec/vx_net_rs_fec_receiver.h"
#include "tests/fakes/rtc_log_capture.h"

namespace vexa {
namespace {

using Bytes = std::vector<uint8_t>;
using corvane_test::RtcLogCapture;

constexpr uint32_t kMediaSsrc = 0x1111;
constexpr uint32_t kFecSsrc = 0x2222;
constexpr uint8_t kRedPt = 100;
constexpr uint8_t kMediaPt = 96;
constexpr uint8_t kFecPt = 120;

class FakeClock : public VXClock {
 public:
  int64_t now() const override { return ms * 1000000; }
  int64_t ms = 1000;
};

struct NackLog {
  std::vector<uint16_t> recorded;
  int processed = 0;
  std::vector<std::pair<uint16_t, uint16_t>> withdrawn;
  std::vector<uint32_t> rtts;
};

class RecordingNack : public VXNetFecNackGenerator {
 public:
  explicit RecordingNack(NackLog* log) : log_(log) {}
  void RecordPacket(uint16_t seq) override { log_->recorded.push_back(seq); }
  void ProcessNacks() override { ++log_->processed; }
  void AddRecoveredPackets(uint16_t first, uint16_t count) override {
    log_->withdrawn.emplace_back(first, count);
  }
  void SetRtt(uint32_t rtt) override { log_->rtts.push_back(rtt); }

 private:
  NackLog* log_;
};

// A media RTP packet (as protected) of `payload` bytes.
Bytes MediaRtp(uint16_t seq, size_t payload, uint32_t seed) {
  Bytes b = {0x80, static_cast<uint8_t>(0x80 | kMediaPt), static_cast<uint8_t>(seq >> 8),
             static_cast<uint8_t>(seq), 0, 0, 1, 0, 0, 0, 0x11, 0x11};
  std::mt19937 rng(seed);
  for (size_t i = 0; i < payload; ++i) b.push_back(static_cast<uint8_t>(rng()));
  return b;
}

// The RED form: the RTP header with the RED payload type, the block header
// byte, then the payload.
std::unique_ptr<VXNetRedPacket> Red(uint32_t ssrc, uint16_t seq, uint8_t block,
                                    const Bytes& payload) {
  auto p = std::make_unique<VXNetRedPacket>();
  p->bytes = {0x80, kRedPt, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq), 0, 0, 1, 0,
              static_cast<uint8_t>(ssrc >> 24), static_cast<uint8_t>(ssrc >> 16),
              static_cast<uint8_t>(ssrc >> 8), static_cast<uint8_t>(ssrc)};
  p->bytes.push_back(block);
  p->bytes.insert(p->bytes.end(), payload.begin(), payload.end());
  return p;
}

std::unique_ptr<VXNetRedPacket> RedMedia(const Bytes& rtp) {
  auto p = Red(kMediaSsrc, static_cast<uint16_t>((rtp[2] << 8) | rtp[3]), rtp[1] & 0x7F,
               Bytes(rtp.begin() + 12, rtp.end()));
  p->bytes[1] = static_cast<uint8_t>((rtp[1] & 0x80) | kRedPt);
  return p;
}

// One protected group: media packets and their repair payloads.
struct Group {
  std::vector<Bytes> media;
  std::vector<Bytes> repair;
};

Group MakeGroup(uint16_t first_seq, int k, int rate, std::mt19937& rng) {
  Group g;
  auto fec = RsForwardErrorCorrection::Create();
  RsForwardErrorCorrection::MediaPackets packets;
  for (int i = 0; i < k; ++i) {
    const uint16_t seq = static_cast<uint16_t>(first_seq + i);
    g.media.push_back(MediaRtp(seq, 30 + rng() % 1000, rng()));
    auto p = std::make_shared<RsForwardErrorCorrection::Packet>();
    p->length = g.media.back().size();
    std::copy(g.media.back().begin(), g.media.back().end(), p->data);
    p->sequence_number = seq;
    packets[seq] = p;
  }
  std::vector<RsForwardErrorCorrection::Packet*> out;
  EXPECT_EQ(fec->EncodeFec(packets, {rate, 0}, &out), 0);
  for (auto* r : out) g.repair.emplace_back(r->data, r->data + r->length);
  return g;
}

class RsFecReceiverTest : public ::testing::Test {
 protected:
  RsFecReceiverTest() {
    auto nack = std::make_unique<RecordingNack>(&nack_log_);
    receiver_ = std::make_unique<VXNetRSFecReceiver>(kFecSsrc, kMediaSsrc, kFecPt,
                                                     RsFecExtensionIds{}, true, std::move(nack),
                                                     &clock_);
    receiver_->SetGroupRecoveredCallback([this](uint32_t media, uint32_t rtx, uint32_t used,
                                                int64_t delay) {
      recovered_calls_.push_back({media, rtx, used, static_cast<uint32_t>(delay)});
    });
    receiver_->SetGroupExpiredCallback([this](uint32_t k, uint32_t m, uint32_t media, uint32_t fec) {
      expired_calls_.push_back({k, m, media, fec});
    });
  }

  bool InsertMedia(const Bytes& rtp) {
    auto p = RedMedia(rtp);
    const bool ok = receiver_->InsertRedPacket(p);
    if (ok) {
      EXPECT_EQ(p->bytes, rtp);  // handed back without the RED byte
    }
    receiver_->TryDecode();
    return ok;
  }
  bool InsertRepair(const Bytes& payload, uint16_t fec_seq) {
    auto p = Red(kFecSsrc, fec_seq, kFecPt, payload);
    const bool ok = receiver_->InsertRedPacket(p);
    if (ok) EXPECT_EQ(p, nullptr);
    receiver_->TryDecode();
    return ok;
  }
  std::vector<Bytes> Pop() {
    std::vector<Bytes> out;
    for (auto& p : receiver_->PopRecoveredPackets()) {
      EXPECT_EQ(p->kind, 5);
      out.push_back(p->bytes);
    }
    return out;
  }

  FakeClock clock_;
  NackLog nack_log_;
  std::unique_ptr<VXNetRSFecReceiver> receiver_;
  std::vector<std::vector<uint32_t>> recovered_calls_;
  std::vector<std::vector<uint32_t>> expired_calls_;
  std::mt19937 rng_{5};
};

TEST_F(RsFecReceiverTest, LostMediaIsRebuiltAndTheGroupReported) {
  const Group g = MakeGroup(100, 4, 128, rng_);
  ASSERT_EQ(g.repair.size(), 2u);
  EXPECT_TRUE(InsertMedia(g.media[0]));
  EXPECT_TRUE(InsertMedia(g.media[3]));
  clock_.ms += 7;
  EXPECT_TRUE(InsertRepair(g.repair[0], 500));
  EXPECT_TRUE(Pop().empty());
  EXPECT_TRUE(InsertRepair(g.repair[1], 501));
  const std::vector<Bytes> rebuilt = Pop();
  ASSERT_EQ(rebuilt.size(), 2u);
  EXPECT_EQ(rebuilt[0], g.media[1]);
  EXPECT_EQ(rebuilt[1], g.media[2]);
  ASSERT_EQ(recovered_calls_.size(), 1u);
  EXPECT_EQ(recovered_calls_[0], (std::vector<uint32_t>{2, 0, 2, 7}));
  EXPECT_EQ(receiver_->GetCounters().packets_recovered, 2);
  EXPECT_EQ(receiver_->GetCounters().fec_packets_stored, 2);
  EXPECT_EQ(nack_log_.recorded, (std::vector<uint16_t>{500, 501}));
  EXPECT_EQ(nack_log_.withdrawn, (std::vector<std::pair<uint16_t, uint16_t>>{{500, 2}}));
  // A late repair packet of the decoded group is dropped.
  EXPECT_TRUE(InsertRepair(g.repair[0], 502));
  EXPECT_TRUE(Pop().empty());
  EXPECT_EQ(recovered_calls_.size(), 1u);
}

TEST_F(RsFecReceiverTest, CompleteGroupIsReportedWithoutDecoding) {
  const Group g = MakeGroup(7, 3, 100, rng_);
  for (const Bytes& m : g.media) EXPECT_TRUE(InsertMedia(m));
  EXPECT_TRUE(InsertRepair(g.repair[0], 40));
  EXPECT_TRUE(Pop().empty());
  ASSERT_EQ(recovered_calls_.size(), 1u);
  EXPECT_EQ(recovered_calls_[0], (std::vector<uint32_t>{3, 0, 0, 0}));
}

TEST_F(RsFecReceiverTest, RefusedPacketsStayWithTheCaller) {
  struct Case {
    const char* name;
    uint32_t ssrc;
    size_t payload;  // bytes after the RED byte
    bool ok;
    const char* log;
  };
  const Case cases[] = {
      {"other ssrc", 0x3333, 10, false, "received RED packet with different ssrc: 13107"},
      {"1450 bytes", kMediaSsrc, 1450 - 13, true, nullptr},
      {"1451 bytes", kMediaSsrc, 1451 - 13, false, "received packet with wrong length"},
      {"header and RED byte only", kMediaSsrc, 0, false, "received packet with wrong length"},
      {"one payload byte", kMediaSsrc, 1, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RtcLogCapture log;
    auto p = Red(c.ssrc, 9, kMediaPt, Bytes(c.payload, 0x42));
    const Bytes before = p->bytes;
    EXPECT_EQ(receiver_->InsertRedPacket(p), c.ok);
    ASSERT_NE(p, nullptr);
    if (!c.ok) EXPECT_EQ(p->bytes, before);
    if (c.log) EXPECT_TRUE(log.Contains(c.log));
  }
}

TEST_F(RsFecReceiverTest, DuplicateRepairAndBigGapReset) {
  const Group g = MakeGroup(1000, 5, 128, rng_);
  RtcLogCapture log;
  EXPECT_TRUE(InsertRepair(g.repair[0], 7));
  EXPECT_TRUE(InsertRepair(g.repair[1], 7));
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "duplicate sequnece number in fec packet"), 1);
  EXPECT_EQ(receiver_->GetCounters().fec_packets_stored, 1);

  receiver_->Reset();
  for (int i = 0; i < 128; ++i) ASSERT_TRUE(InsertMedia(MediaRtp(static_cast<uint16_t>(i), 20, i)));
  EXPECT_EQ(receiver_->media_packet_count(), 128u);
  ASSERT_TRUE(InsertMedia(MediaRtp(127 + 128, 20, 1)));  // exactly 128 ahead: kept
  EXPECT_EQ(receiver_->media_packet_count(), 129u);
  receiver_->Reset();
  for (int i = 0; i < 128; ++i) ASSERT_TRUE(InsertMedia(MediaRtp(static_cast<uint16_t>(i), 20, i)));
  ASSERT_TRUE(InsertMedia(MediaRtp(127 + 129, 20, 1)));
  EXPECT_EQ(receiver_->media_packet_count(), 1u);
  EXPECT_TRUE(log.Contains("Big gap in sequence numbers, resetting 129"));
}

TEST_F(RsFecReceiverTest, PurgeExpiresGroupsAndSetsTheHorizon) {
  const Group g = MakeGroup(200, 4, 128, rng_);
  EXPECT_TRUE(InsertMedia(g.media[0]));
  EXPECT_TRUE(InsertRepair(g.repair[0], 60));
  receiver_->PurgeBefore(0);
  EXPECT_EQ(receiver_->group_count(), 1u);
  receiver_->PurgeBefore(203);  // the group protects up to 203: it survives
  EXPECT_EQ(receiver_->group_count(), 1u);
  receiver_->PurgeBefore(204);
  EXPECT_EQ(receiver_->group_count(), 0u);
  ASSERT_EQ(expired_calls_.size(), 1u);
  EXPECT_EQ(expired_calls_[0], (std::vector<uint32_t>{4, 2, 1, 1}));
  EXPECT_EQ(receiver_->GetCounters().groups_expired, 1);
  // The horizon (204 - 64) refuses older groups; media older than it went.
  EXPECT_TRUE(InsertRepair(MakeGroup(100, 2, 128, rng_).repair[0], 61));
  EXPECT_EQ(receiver_->group_count(), 0u);
  EXPECT_EQ(receiver_->media_packet_count(), 1u);
  receiver_->PurgeBefore(400);
  EXPECT_EQ(receiver_->media_packet_count(), 0u);
  EXPECT_EQ(receiver_->GetCounters().media_packets_purged, 1);
}

TEST_F(RsFecReceiverTest, NackOfTheRepairStream) {
  std::vector<std::vector<uint16_t>> lists;
  receiver_->SetNackListCallback([&](const std::vector<uint16_t>* l) { lists.push_back(*l); });
  receiver_->SetRtt(1999);
  receiver_->SetRtt(2000);
  EXPECT_EQ(nack_log_.rtts, std::vector<uint32_t>{1999});
  const std::vector<uint16_t> missing = {4, 5};
  receiver_->SendNackList(&missing);
  ASSERT_EQ(lists.size(), 1u);
  const Group g = MakeGroup(10, 2, 128, rng_);
  EXPECT_TRUE(InsertRepair(g.repair[0], 3));  // a repair packet restarts the interval
  clock_.ms += 40;
  EXPECT_TRUE(InsertMedia(g.media[0]));
  EXPECT_EQ(nack_log_.processed, 0);
  clock_.ms += 1;
  EXPECT_TRUE(InsertMedia(g.media[1]));
  EXPECT_EQ(nack_log_.processed, 1);
  receiver_->EnableNack(false);
  receiver_->SendNackList(&missing);
  receiver_->SetRtt(10);
  EXPECT_EQ(lists.size(), 1u);
  EXPECT_EQ(nack_log_.rtts.size(), 1u);
}

// A stream with random loss: every lost media packet of a group that lost
// at most as many packets as it has repair packets comes back; the others
// stay lost (left to retransmission).
TEST_F(RsFecReceiverTest, RandomLossRecoversWhatTheCodeCan) {
  uint16_t seq = 3000;
  for (const double loss : {0.05, 0.10, 0.20}) {
    SCOPED_TRACE(loss);
    std::bernoulli_distribution lost(loss);
    uint16_t fec_seq = 9000;
    size_t lost_media = 0, expected_back = 0, got_back = 0;
    for (int group = 0; group < 40; ++group) {
      const int k = 4 + static_cast<int>(rng_() % 12);
      const Group g = MakeGroup(seq, k, 80, rng_);  // about 30% repair
      seq = static_cast<uint16_t>(seq + k);
      std::vector<bool> media_lost(k), repair_lost(g.repair.size());
      int losses = 0;
      for (int i = 0; i < k; ++i) losses += (media_lost[i] = lost(rng_));
      for (size_t r = 0; r < g.repair.size(); ++r) losses += (repair_lost[r] = lost(rng_));
      int media_losses = 0;
      for (bool l : media_lost) media_losses += l;
      lost_media += media_losses;
      if (losses <= static_cast<int>(g.repair.size())) expected_back += media_losses;
      std::set<Bytes> wanted;
      for (int i = 0; i < k; ++i)
        if (media_lost[i]) wanted.insert(g.media[i]);
      for (int i = 0; i < k; ++i)
        if (!media_lost[i]) ASSERT_TRUE(InsertMedia(g.media[i]));
      for (size_t r = 0; r < g.repair.size(); ++r, ++fec_seq)
        if (!repair_lost[r]) ASSERT_TRUE(InsertRepair(g.repair[r], fec_seq));
      for (const Bytes& b : Pop()) {
        EXPECT_EQ(wanted.count(b), 1u);
        ++got_back;
      }
    }
    EXPECT_EQ(got_back, expected_back);
    EXPECT_GT(lost_media, 0u);
  }
}

}  // namespace
}  // namespace vexa
