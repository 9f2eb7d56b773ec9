#include "src/vexa/nodes/network/fec/vx_net_rs_fec_generator.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

#include "src/vexa/nodes/network/fec/vx_net_rs_fec_receiver.h"
#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"
#include "tests/fakes/rtc_log_capture.h"

namespace vexa {
namespace rs_fec_generator_test {
namespace {

using Bytes = std::vector<uint8_t>;
using corvane_test::RtcLogCapture;

constexpr uint32_t kMediaSsrc = 0x1111;
constexpr uint32_t kFecSsrc = 0x2222;
constexpr uint8_t kRedPt = 100;
constexpr uint8_t kMediaPt = 96;
constexpr uint8_t kFecPt = 120;

// A media RTP buffer as the packetizer hands it on.
std::unique_ptr<VXBuffer> Media(uint16_t seq, size_t payload, bool marker, int32_t media_type,
                                uint32_t seed) {
  VXNetRtpPacket p;
  p.SetPayloadType(kMediaPt);
  p.SetSequenceNumber(seq);
  p.SetSsrc(kMediaSsrc);
  p.SetTimestamp(9000);
  p.SetMarker(marker);
  uint8_t* bytes = p.AllocatePayload(payload);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < payload; ++i) bytes[i] = static_cast<uint8_t>(rng());
  p.meta()->media_type = media_type;
  return p.Release();
}

Bytes Wire(const VXBuffer& buffer) {
  auto copy = buffer.clone();  // shares the memories; the meta is fresh
  *copy->rtp_meta() = *buffer.rtp_meta();
  VXNetRtpPacket p(std::move(copy));
  return p.Serialize();
}

FecParameters Params(int32_t rate, int32_t frames_per_group = 1, uint32_t min_counts = 0) {
  FecParameters p;
  p.fec_rate = rate;
  p.frames_per_group = frames_per_group;
  p.min_fec_packets = min_counts;
  return p;
}

class GeneratorFixture {
 public:
  GeneratorFixture() : gen(RsForwardErrorCorrection::Create(), {}, kFecSsrc, false) {
    gen.SetRedPayloadType(kRedPt);
    gen.SetFecPayloadType(kFecPt);
    gen.SetFecParameters(Params(128));
  }

  // Adds the buffers; keeps the plain and RED forms of each.
  void Add(std::vector<std::unique_ptr<VXBuffer>> buffers) {
    for (auto& b : buffers) {
      const Bytes plain = Wire(*b);
      ASSERT_TRUE(gen.AddMediaPacket(b));
      ASSERT_NE(b, nullptr);
      const Bytes red = Wire(*b);
      ASSERT_EQ(red.size(), plain.size() + 1);
      EXPECT_EQ(red[1] & 0x7F, kRedPt);
      EXPECT_EQ(red[12 + 4 * (red[0] & 0x0F)], kMediaPt);  // RED byte after the CSRCs
      plain_.push_back(plain);
      red_.push_back(red);
    }
  }

  VXNetRsFecGenerator gen;
  std::vector<Bytes> plain_;
  std::vector<Bytes> red_;
};

// The RTP sequence number and the repair header's k and base sequence.
struct RepairInfo {
  uint16_t rtp_seq;
  uint8_t k;
  uint16_t base;
};
RepairInfo Info(const Bytes& wire) {
  VXNetRtpPacket p;
  EXPECT_TRUE(p.Parse(wire.data(), wire.size()));
  const uint8_t* payload = p.payload();
  EXPECT_EQ(payload[0], kFecPt);  // RED block header
  const uint8_t* h = payload + 1;
  return {p.SequenceNumber(), h[2], static_cast<uint16_t>((h[5] << 8) | h[6])};
}

TEST(RsFecGenerator, OneFrameOfTwentyClosesGroupsOfEightEightFour) {
  GeneratorFixture f;
  std::vector<std::unique_ptr<VXBuffer>> batch;
  for (int i = 0; i < 20; ++i)
    batch.push_back(Media(static_cast<uint16_t>(65530 + i), 200 + i, i == 19, 2, i));
  f.Add(std::move(batch));
  f.gen.GenerateFecPackets(false);
  auto repair = f.gen.TakeFecPackets();
  EXPECT_TRUE(f.gen.TakeFecPackets().empty());
  ASSERT_FALSE(repair.empty());
  std::map<uint16_t, int> k_by_base;
  uint16_t expected_seq = 1;
  for (const auto& r : repair) {
    EXPECT_EQ(r->rtp_meta()->packet_type, 1);
    EXPECT_EQ(r->rtp_meta()->media_type, 2);
    const Bytes wire = Wire(*r);
    EXPECT_EQ(wire[1] & 0x7F, kRedPt);
    EXPECT_EQ(wire[1] & 0x80, 0);  // no marker
    const RepairInfo info = Info(wire);
    EXPECT_EQ(info.rtp_seq, expected_seq++);
    k_by_base[info.base] = info.k;
  }
  EXPECT_EQ(k_by_base, (std::map<uint16_t, int>{{65530, 8}, {2, 8}, {10, 4}}));
  EXPECT_EQ(f.gen.open_group_size(), 0u);
}

TEST(RsFecGenerator, GroupTriggers) {
  struct Case {
    const char* name;
    int32_t frames_per_group;
    int media_type;
    int packets;
    bool marker_last;
    bool flush;
    size_t want_open;  // packets left in the open group
  };
  const Case cases[] = {
      {"video without marker waits for the group size", 1, 2, 5, false, false, 5},
      {"video marker closes at once", 1, 2, 5, true, false, 0},
      {"audio: every packet ends a frame", 1, 1, 1, false, false, 0},
      {"flush with one packet does nothing", 0, 2, 1, false, true, 1},
      {"flush with two closes them", 0, 2, 2, false, true, 0},
      {"no frame trigger, no flush", 0, 2, 3, true, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratorFixture f;
    f.gen.SetFecParameters(Params(256, c.frames_per_group));
    std::vector<std::unique_ptr<VXBuffer>> batch;
    for (int i = 0; i < c.packets; ++i)
      batch.push_back(Media(static_cast<uint16_t>(100 + i), 100,
                            c.marker_last && i == c.packets - 1, c.media_type, i));
    f.Add(std::move(batch));
    f.gen.GenerateFecPackets(c.flush);
    EXPECT_EQ(f.gen.open_group_size(), c.want_open);
    EXPECT_EQ(f.gen.TakeFecPackets().empty(), c.want_open == static_cast<size_t>(c.packets));
  }
}

TEST(RsFecGenerator, ZeroProtectionDiscardsTheGroupButForwards) {
  GeneratorFixture f;
  std::vector<std::unique_ptr<VXBuffer>> batch;
  for (int i = 0; i < 3; ++i) batch.push_back(Media(static_cast<uint16_t>(i), 50, false, 2, i));
  f.Add(std::move(batch));
  EXPECT_EQ(f.gen.open_group_size(), 3u);
  f.gen.SetFecParameters(FecParameters{});
  std::vector<std::unique_ptr<VXBuffer>> next;
  next.push_back(Media(3, 50, false, 2, 3));
  f.Add(std::move(next));  // still RED-wrapped
  EXPECT_EQ(f.gen.open_group_size(), 1u);
}

TEST(RsFecGenerator, ParametersAndGroupSizeLimits) {
  RtcLogCapture log;
  VXNetRsFecGenerator gen;
  EXPECT_EQ(gen.SetGroupSize(200), 128u);
  gen.SetFecParameters(Params(800));
  EXPECT_EQ(gen.parameters().fec_rate, 765);
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "reset to 3*255"), 1);
  gen.SetFecParameters(Params(-1, 9));
  EXPECT_EQ(gen.parameters().fec_rate, 765);
  EXPECT_EQ(gen.parameters().frames_per_group, 1);
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "fec rate < 0"), 1);
  EXPECT_EQ(gen.MinHeaderLength(), 13u);
}

TEST(RsFecGenerator, RefusedBuffersComeBackUnchanged) {
  RtcLogCapture log;
  GeneratorFixture f;
  VXNetRtpPacket header_only;  // no payload block
  header_only.SetSequenceNumber(1);
  std::unique_ptr<VXBuffer> b = header_only.Release();
  const Bytes before = Wire(*b);
  EXPECT_FALSE(f.gen.AddMediaPacket(b));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Wire(*b), before);
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "receving empty buffer"), 1);

  auto big = Media(2, 100, true, 2, 2);
  big->rtp_meta()->capacity = 1500;
  const Bytes big_before = Wire(*big);
  EXPECT_FALSE(f.gen.AddMediaPacket(big));
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(Wire(*big), big_before);
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "receving wrong packet"), 1);

  auto oversized = Media(3, 1445, true, 2, 3);  // 1457 bytes within a 1450 capacity
  const Bytes oversized_before = Wire(*oversized);
  ASSERT_EQ(oversized_before.size(), 1457u);
  EXPECT_FALSE(f.gen.AddMediaPacket(oversized));
  ASSERT_NE(oversized, nullptr);
  EXPECT_EQ(Wire(*oversized), oversized_before);
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "receving wrong packet"), 2);
  EXPECT_EQ(f.gen.open_group_size(), 0u);
}

TEST(RsFecGenerator, OverMtuRepairIsDroppedMediaKept) {
  RtcLogCapture log;
  GeneratorFixture f;
  f.gen.SetFecParameters(Params(256));
  std::vector<std::unique_ptr<VXBuffer>> batch;
  // A 40-byte header (seven CSRCs) and 1409 bytes in all: the repair payload
  // (13 + 2 + 1409) behind 40 + 1 header bytes exceeds 1450.
  auto media = Media(7, 1409 - 40, true, 2, 1);
  {
    VXNetRtpPacket p(std::move(media));
    ASSERT_TRUE(p.SetCsrcs({1, 2, 3, 4, 5, 6, 7}));
    ASSERT_EQ(p.size(), 1409u);
    media = p.Release();
  }
  batch.push_back(std::move(media));
  f.Add(std::move(batch));
  f.gen.GenerateFecPackets(false);
  EXPECT_TRUE(f.gen.TakeFecPackets().empty());
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "fec over MTU"), 1);
  EXPECT_EQ(f.red_.size(), 1u);
}

TEST(RsFecGenerator, RepairSequenceWraps) {
  GeneratorFixture f;
  f.gen.SetFecParameters(Params(256));
  std::vector<uint16_t> seqs;
  for (int i = 0; i < 65537; ++i) {
    auto b = Media(static_cast<uint16_t>(i), 20, true, 2, 0);
    ASSERT_TRUE(f.gen.AddMediaPacket(b));
    f.gen.GenerateFecPackets(false);
    auto repair = f.gen.TakeFecPackets();
    ASSERT_EQ(repair.size(), 1u);
    if (i < 2 || i >= 65534) seqs.push_back(Info(Wire(*repair[0])).rtp_seq);
  }
  EXPECT_EQ(seqs, (std::vector<uint16_t>{1, 2, 65535, 0, 1}));
}

// The FEC overhead is the repair header length of the group written last
// (13 bytes plus 4 per further mask word) plus the 2 length bytes.
TEST(RsFecGenerator, FecOverheadFollowsTheLastGroupsHeader) {
  GeneratorFixture f;
  EXPECT_EQ(f.gen.FecOverhead(), 15u) << "before any group";
  f.gen.SetFecParameters(Params(256, 0));
  struct Row {
    std::vector<uint16_t> seqs;
    size_t overhead;
    uint8_t header_length;
  };
  const Row rows[] = {
      {{1, 2, 3, 4}, 15, 13},  // one mask word
      {{100, 140}, 19, 17},    // a span of 40: two words
      {{10, 80}, 23, 21},
      {{10, 110}, 27, 25},     // four words
      {{200, 201}, 15, 13},    // back to one: the last group counts
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.seqs.back());
    for (uint16_t seq : r.seqs) {
      auto b = Media(seq, 30, false, 2, seq);
      ASSERT_TRUE(f.gen.AddMediaPacket(b));
    }
    f.gen.GenerateFecPackets(true);
    const auto repair = f.gen.TakeFecPackets();
    ASSERT_FALSE(repair.empty());
    VXNetRtpPacket p;
    const Bytes wire = Wire(*repair[0]);
    ASSERT_TRUE(p.Parse(wire.data(), wire.size()));
    EXPECT_EQ(p.payload()[1 + 1], r.header_length) << "header length byte after the RED byte";
    EXPECT_EQ(f.gen.FecOverhead(), r.overhead);
  }
}

// Generator to receiver over lossy delivery: what the code restores comes
// back byte for byte.
TEST(RsFecGenerator, ReceiverRestoresLostMedia) {
  for (double loss : {0.05, 0.10, 0.20}) {
    SCOPED_TRACE(loss);
    std::mt19937 rng(static_cast<uint32_t>(loss * 1000));
    GeneratorFixture f;
    f.gen.SetFecParameters(Params(128, 1, 0x020202));
    VXNetRSFecReceiver receiver(kFecSsrc, kMediaSsrc, kFecPt, RsFecExtensionIds{}, false);
    std::map<uint16_t, Bytes> lost;
    size_t restored = 0;
    for (int frame = 0; frame < 60; ++frame) {
      std::vector<std::unique_ptr<VXBuffer>> batch;
      for (int i = 0; i < 6; ++i) {
        const uint16_t seq = static_cast<uint16_t>(frame * 6 + i);
        batch.push_back(Media(seq, 100 + rng() % 900, i == 5, 2, rng()));
      }
      const size_t first = f.red_.size();
      f.Add(std::move(batch));
      f.gen.GenerateFecPackets(false);
      std::vector<Bytes> wire(f.red_.begin() + static_cast<std::ptrdiff_t>(first), f.red_.end());
      for (const auto& r : f.gen.TakeFecPackets()) wire.push_back(Wire(*r));
      for (size_t n = 0; n < wire.size(); ++n) {
        if (std::uniform_real_distribution<double>(0, 1)(rng) < loss) {
          if (n < 6) {
            const Bytes& plain = f.plain_[first + n];
            lost[static_cast<uint16_t>((plain[2] << 8) | plain[3])] = plain;
          }
          continue;
        }
        auto p = std::make_unique<VXNetRedPacket>();
        p->bytes = wire[n];
        receiver.InsertRedPacket(p);
        receiver.TryDecode();
      }
      for (auto& r : receiver.PopRecoveredPackets()) {
        if (r->kind != 5) continue;
        const uint16_t seq = static_cast<uint16_t>((r->bytes[2] << 8) | r->bytes[3]);
        auto it = lost.find(seq);
        ASSERT_NE(it, lost.end());
        EXPECT_EQ(r->bytes, it->second);
        ++restored;
      }
    }
    ASSERT_FALSE(lost.empty());
    EXPECT_GT(restored, 0u);
    EXPECT_EQ(receiver.GetCounters().packets_recovered, static_cast<int64_t>(restored));
  }
}

}  // namespace
}  // namespace rs_fec_generator_test
}  // namespace vexa
