#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "src/vexa/nodes/network/fec/rs_forward_error_correction.h"
#include "src/vexa/nodes/network/fec/vx_fec_scheme.h"
#include "tests/fakes/rtc_log_capture.h"

namespace vexa {
namespace {

using Bytes = std::vector<uint8_t>;
using corvane_test::RtcLogCapture;
using Fec = RsForwardErrorCorrection;

std::shared_ptr<Fec::Packet> MediaPacket(uint16_t seq, size_t length, uint32_t seed) {
  auto p = std::make_shared<Fec::Packet>();
  p->sequence_number = seq;
  p->length = length;
  std::mt19937 rng(seed);
  for (size_t i = 0; i < length; ++i) p->data[i] = static_cast<uint8_t>(rng());
  p->data[0] = 0x80;
  p->data[1] = 96;
  p->data[2] = static_cast<uint8_t>(seq >> 8);
  p->data[3] = static_cast<uint8_t>(seq);
  return p;
}

std::shared_ptr<Fec::ReceivedPacket> AsReceivedMedia(const Fec::Packet& p) {
  return std::make_shared<Fec::ReceivedPacket>(Bytes(p.data, p.data + p.length), 0,
                                               p.sequence_number);
}

std::shared_ptr<Fec::ReceivedPacket> AsReceivedRepair(const Fec::Packet& p, uint16_t seq) {
  // Two leading bytes stand in for the RTP header and redundancy byte.
  Bytes bytes = {0xEE, 0xEE};
  bytes.insert(bytes.end(), p.data, p.data + p.length);
  auto r = std::make_shared<Fec::ReceivedPacket>(std::move(bytes), 2, seq);
  r->is_fec = true;
  EXPECT_TRUE(RsFecHeaderReader().ReadHeader(r.get()));
  return r;
}

TEST(RsFecPacketTest, SingleMediaPacketRepairBytes) {
  auto fec = Fec::Create();
  Fec::MediaPackets media;
  media[500] = MediaPacket(500, 100, 1);
  std::vector<Fec::Packet*> repair;
  ASSERT_EQ(fec->EncodeFec(media, {256, 0}, &repair), 0);
  ASSERT_EQ(repair.size(), 1u);
  const Fec::Packet& r = *repair[0];
  ASSERT_EQ(r.length, 13u + 2 + 100);
  EXPECT_EQ(Bytes(r.data, r.data + 13),
            (Bytes{0x20, 0x0D, 0x01, 0x02, 0x00, 0x01, 0xF4, 0x00, 100, 0, 0, 0, 1}));
  EXPECT_EQ(r.data[13], 0x64);
  EXPECT_EQ(r.data[14], 0x00);
  EXPECT_TRUE(std::equal(r.data + 15, r.data + 115, media[500]->data));
}

TEST(RsFecPacketTest, GroupMasksAndWordCounts) {
  struct Case {
    std::vector<uint16_t> seqs;
    uint16_t base;
    uint8_t first_byte;
    std::vector<uint32_t> masks;
  };
  const Case cases[] = {
      {{65534, 65535, 0, 1}, 65534, 0x20, {15}},
      {{1000, 1100}, 1000, 0x23, {1, 0, 0, 1u << 4}},
      {{7, 40}, 7, 0x21, {1, 2}},
  };
  for (const Case& c : cases) {
    auto fec = Fec::Create();
    Fec::MediaPackets media;
    for (uint16_t s : c.seqs) media[s] = MediaPacket(s, 50, s);
    std::vector<Fec::Packet*> repair;
    ASSERT_EQ(fec->EncodeFec(media, {128, 0}, &repair), 0);
    auto r = AsReceivedRepair(*repair[0], 1);
    EXPECT_EQ(r->base_sequence, c.base);
    EXPECT_EQ(r->first_byte, c.first_byte);
    EXPECT_EQ(r->header_length, 13 + 4 * (c.masks.size() - 1));
    for (size_t q = 0; q < c.masks.size(); ++q) EXPECT_EQ(r->masks[q], c.masks[q]) << q;
    EXPECT_EQ(Fec::ProtectedSeqs(*r), c.seqs);
  }
}

TEST(RsFecPacketTest, RefusedGroups) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint16_t, size_t>> packets;
    const char* log;
  };
  std::vector<std::pair<uint16_t, size_t>> too_many;
  for (int i = 0; i < 129; ++i) too_many.push_back({static_cast<uint16_t>(i), 20});
  const Case cases[] = {
      {"span of 129 numbers", {{10, 20}, {138, 20}}, nullptr},
      {"129 packets", too_many, "fec_gen Can't protect 129 media packets per frame. Max is 128."},
      {"1410 bytes", {{1, 1410}}, "fec_gen Media packet 1410 bytes with overhead is larger than 1450 bytes."},
      {"11 bytes", {{1, 11}}, "fec_gen Media packet 11 bytes is smaller than RTP header."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RtcLogCapture log;
    auto fec = Fec::Create();
    Fec::MediaPackets media;
    for (auto [s, len] : c.packets) media[s] = MediaPacket(s, std::max<size_t>(len, 4), s);
    for (auto [s, len] : c.packets) media[s]->length = len;
    std::vector<Fec::Packet*> repair;
    EXPECT_EQ(fec->EncodeFec(media, {256, 0}, &repair), -1);
    if (c.log) EXPECT_EQ(log.Count(rtc::LS_WARNING, c.log), 1);
  }
  auto fec = Fec::Create();
  Fec::MediaPackets ok;
  ok[1] = MediaPacket(1, 1409, 1);
  std::vector<Fec::Packet*> repair;
  EXPECT_EQ(fec->EncodeFec(ok, {256, 0}, &repair), 0);
}

TEST(RsFecPacketTest, RepairCountRule) {
  auto fec = Fec::Create();
  struct Case {
    int k, rate;
    uint32_t min_counts;
    int m;
  };
  const Case cases[] = {{8, 64, 0, 2}, {8, 0, 0x030202, 2}, {2, 1, 0, 1}, {12, 0, 0x030202, 2},
                        {20, 0, 0x030202, 3}, {4, 765, 0, 12}, {0, 256, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(fec->FecPacketCount(c.k, c.rate, c.min_counts), c.m) << c.k;
  fec->SetFecCap(255);
  EXPECT_EQ(fec->FecPacketCount(4, 765, 0), 4);
}

// Losing any m of the k + m packets of a group restores the lost media
// packets byte-exactly with their own lengths.
TEST(RsFecPacketTest, LostPacketsAreRecoveredWithTheirLengths) {
  std::mt19937 rng(99);
  for (const auto& [k, rate] : {std::pair{4, 128}, {10, 103}, {30, 64}, {48, 64}}) {
    SCOPED_TRACE(k);
    auto sender = Fec::Create();
    auto receiver = Fec::Create();
    Fec::MediaPackets media;
    for (int i = 0; i < k; ++i) {
      const uint16_t seq = static_cast<uint16_t>(65520 + i * 2);
      media[seq] = MediaPacket(seq, 20 + rng() % 1100, rng());
    }
    std::vector<Fec::Packet*> repair;
    ASSERT_EQ(sender->EncodeFec(media, {rate, 0}, &repair), 0);
    const int m = static_cast<int>(repair.size());
    for (int trial = 0; trial < 8; ++trial) {
      std::vector<int> lost(k + m);
      std::iota(lost.begin(), lost.end(), 0);
      std::shuffle(lost.begin(), lost.end(), rng);
      lost.resize(m);
      Fec::ReceivedMedia received;
      std::vector<uint16_t> lost_media;
      int i = 0;
      for (const auto& [seq, p] : media) {
        if (std::find(lost.begin(), lost.end(), i++) == lost.end()) received[seq] = AsReceivedMedia(*p);
        else lost_media.push_back(seq);
      }
      Fec::ReceivedList group;
      for (int r = 0; r < m; ++r)
        if (std::find(lost.begin(), lost.end(), k + r) == lost.end())
          group.push_back(AsReceivedRepair(*repair[r], static_cast<uint16_t>(r)));
      Fec::ReceivedList out;
      if (lost_media.empty()) {
        EXPECT_FALSE(receiver->DecodeFec(received, &group, &out));
        continue;
      }
      bool all_present = true;
      ASSERT_TRUE(receiver->IsGroupRecoverable(received, group, &all_present));
      EXPECT_FALSE(all_present);
      ASSERT_TRUE(receiver->DecodeFec(received, &group, &out));
      ASSERT_EQ(out.size(), lost_media.size());
      size_t j = 0;
      for (const auto& slot : out) {
        const Fec::Packet& want = *media[lost_media[j++]];
        EXPECT_EQ(slot->sequence_number, want.sequence_number);
        EXPECT_EQ(slot->buffer, Bytes(want.data, want.data + want.length));
      }
    }
  }
}

class RsFecDecodeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 4; ++i) media_[100 + i] = MediaPacket(100 + i, 60 + 10 * i, i);
    ASSERT_EQ(sender_->EncodeFec(media_, {128, 0}, &repair_), 0);
    ASSERT_EQ(repair_.size(), 2u);
    received_[100] = AsReceivedMedia(*media_[100]);
    received_[103] = AsReceivedMedia(*media_[103]);
  }
  Fec::ReceivedList Group() {
    return {AsReceivedRepair(*repair_[0], 7), AsReceivedRepair(*repair_[1], 8)};
  }
  std::unique_ptr<Fec> sender_ = Fec::Create();
  std::unique_ptr<Fec> receiver_ = Fec::Create();
  Fec::MediaPackets media_;
  std::vector<Fec::Packet*> repair_;
  Fec::ReceivedMedia received_;
};

TEST_F(RsFecDecodeFixture, TamperedRepairPacketsAreRefused) {
  struct Case {
    const char* name;
    int packet;          // which repair packet is edited
    size_t offset;       // byte of the repair payload
    uint8_t value;
    const char* log;
  };
  const Case cases[] = {
      {"other k", 1, 2, 3, "fec_recv fec header not match"},
      {"other protected length", 1, 8, 0x10, "fec_recv fec header not match"},
      {"other first mask", 1, 12, 0x1F, "fec_recv fec header not match"},
      {"header length not from the word count", 0, 1, 200, "fec_recv fec header not match"},
      {"protected length beyond the slots", 0, 8, 0xFF, nullptr},
      {"same index twice", 1, 4, 0, "fec_recv decode fec failed"},
      {"index beyond the code", 1, 4, 9, "fec_recv decode fec failed"},
      {"coded length corrupted", 0, 13, 0xFF, "fec_recv recover"},
      {"more mask bits than k", 0, 12, 0x1F, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fec::ReceivedList group = Group();
    auto it = group.begin();
    std::advance(it, c.packet);
    (*it)->buffer[(*it)->offset + c.offset] = c.value;
    ASSERT_TRUE(RsFecHeaderReader().ReadHeader(it->get()));
    if (c.packet == 0 && c.offset == 12) {
      auto second = std::next(group.begin());
      (*second)->buffer[(*second)->offset + 12] = c.value;
      RsFecHeaderReader().ReadHeader(second->get());
    }
    RtcLogCapture log;
    Fec::ReceivedList out;
    EXPECT_FALSE(receiver_->DecodeFec(received_, &group, &out));
    EXPECT_TRUE(out.empty());
    if (c.log) EXPECT_TRUE(log.Contains(c.log));
  }
  // Untampered, the same group decodes.
  Fec::ReceivedList group = Group();
  Fec::ReceivedList out;
  EXPECT_TRUE(receiver_->DecodeFec(received_, &group, &out));
  EXPECT_EQ(out.size(), 2u);
}

TEST_F(RsFecDecodeFixture, ShortRepairPacketsAndCompleteGroups) {
  auto tiny = std::make_shared<Fec::ReceivedPacket>(Bytes{0x23, 25, 4, 6, 0, 0, 1, 0, 9}, 0, 1);
  EXPECT_FALSE(RsFecHeaderReader().ReadHeader(tiny.get()));
  EXPECT_EQ(tiny->k, 0);

  Fec::ReceivedList group = Group();
  auto truncated = group.front();
  truncated->buffer.resize(truncated->offset + 14);
  Fec::ReceivedList out;
  EXPECT_FALSE(receiver_->DecodeFec(received_, &group, &out));

  Fec::ReceivedMedia all;
  for (const auto& [seq, p] : media_) all[seq] = AsReceivedMedia(*p);
  bool all_present = false;
  group = Group();
  EXPECT_FALSE(receiver_->IsGroupRecoverable(all, group, &all_present));
  EXPECT_TRUE(all_present);
  all[101]->kind = 5;
  EXPECT_FALSE(receiver_->IsGroupRecoverable(all, group, &all_present));
  EXPECT_FALSE(all_present);

  // A media packet finds the group that protects it.
  Fec::GroupMap groups;
  groups[100] = Group();
  uint16_t base = 0;
  Fec::ReceivedPacket probe(Bytes(12), 0, 101);
  EXPECT_TRUE(receiver_->FindRecoverableGroup(probe, received_, groups, &base, &all_present));
  EXPECT_EQ(base, 100);
  Fec::ReceivedPacket outside(Bytes(12), 0, 140);
  EXPECT_FALSE(receiver_->FindRecoverableGroup(outside, received_, groups, &base, &all_present));
}

// The section numbering and the generator numbering differ; this pins the
// one conversion between them.
TEST(RsFecSchemeTest, SectionFecTypeToGeneratorScheme) {
  static_assert(kVXFecSchemeReedSolomon == 0 && kVXFecSchemeNone == 1);
  const std::pair<int32_t, VXFecScheme> cases[] = {
      {1, kVXFecSchemeReedSolomon}, {0, kVXFecSchemeNone}, {-1, kVXFecSchemeNone},
      {2, kVXFecSchemeNone}};
  for (const auto& [fec_type, scheme] : cases) EXPECT_EQ(FecSchemeFromSectionFecType(fec_type), scheme) << fec_type;
}

}  // namespace
}  // namespace vexa
