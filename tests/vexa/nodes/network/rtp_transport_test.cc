// Packet transforms, the RTCP packet base and the RTP demuxer.
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "src/vexa/nodes/network/rtcp/vx_rtcp_packet.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_packet_transforms.h"
#include "src/vexa/nodes/network/rtp_transport/network_transport/rtp_demuxer.h"

namespace vexa {
namespace {

using Bytes = std::vector<uint8_t>;

std::unique_ptr<VXNetRtpPacket> MediaPacket(uint16_t seq, uint8_t pt, const Bytes& payload) {
  auto packet = std::make_unique<VXNetRtpPacket>(DefaultVideoExtensionMap());
  packet->SetSequenceNumber(seq);
  packet->SetPayloadType(pt);
  packet->SetSsrc(1234);
  if (!payload.empty()) std::memcpy(packet->AllocatePayload(payload.size()), payload.data(), payload.size());
  return packet;
}

TEST(RtpPacketTransformsTest, RtxPutsTheOriginalSequenceNumberFirst) {
  auto packet = MediaPacket(1000, 96, {0x61, 0x62, 0x63});
  VXNetRtpPacket shared;
  shared.CopyFrom(*packet);
  MakeRtxPacket(*packet, 7, 5555, 97);
  const Bytes wire = packet->Serialize();
  VXNetRtpPacket parsed;
  ASSERT_TRUE(parsed.Parse(wire.data(), wire.size()));
  EXPECT_EQ(Bytes(parsed.payload(), parsed.payload() + parsed.payload_size()),
            (Bytes{0x03, 0xE8, 0x61, 0x62, 0x63}));
  EXPECT_EQ(parsed.SequenceNumber(), 7);
  EXPECT_EQ(parsed.Ssrc(), 5555u);
  EXPECT_EQ(parsed.PayloadType(), 97);
  EXPECT_EQ(packet->meta()->packet_type, kVXPacketRetransmission);
  // The copy that shared the memories is untouched.
  EXPECT_EQ(shared.Serialize().size(), 15u);
  EXPECT_EQ(shared.SequenceNumber(), 1000);

  auto empty = MediaPacket(1000, 96, {});
  MakeRtxPacket(*empty, 8, 5555, 97);
  EXPECT_EQ(empty->Serialize().size(), 12u);
}

TEST(RtpPacketTransformsTest, RedAndPayloadReplacement) {
  auto packet = MediaPacket(1, 96, {0xAA});
  ASSERT_TRUE(AddRedHeader(*packet, 100));
  Bytes wire = packet->Serialize();
  ASSERT_EQ(wire.size(), 14u);
  EXPECT_EQ(wire[12], 0x60);
  EXPECT_EQ(wire[1] & 0x7F, 100);

  auto fec = MediaPacket(2, 96, {1, 2, 3});
  auto memory = std::make_shared<VXByteMemory>(10);
  const uint8_t bytes[] = {9, 8, 7, 6, 5};
  memory->append(bytes, 5);
  ASSERT_TRUE(ReplacePayload(*fec, memory, 1, 3));
  wire = fec->Serialize();
  EXPECT_EQ(Bytes(wire.begin() + 12, wire.end()), (Bytes{8, 7, 6}));
  EXPECT_FALSE(ReplacePayload(*fec, memory, 4, 3));  // beyond the memory
  ASSERT_TRUE(fec->SetPadding(4));
  EXPECT_FALSE(ReplacePayload(*fec, memory));
  EXPECT_EQ(fec->payload_size(), 3u);

  auto session = MediaPacket(3, 96, {});
  SetStreamEventSessionId(*session, 0x0102);
  EXPECT_EQ(session->buffer()->meta_id(), 0x0102);
  uint16_t id = 0;
  ASSERT_TRUE(GetRtpExtension<StreamEventSessionIdExtension>(*session, id));
  EXPECT_EQ(id, 0x0102);
}

// ---- RTCP base ----

class FixedRtcpPacket : public RtcpPacket {
 public:
  explicit FixedRtcpPacket(size_t length, uint8_t fill) : length_(length), fill_(fill) {}
  size_t BlockLength() const override { return length_; }
  bool Create(uint8_t* buffer, size_t* index, size_t max_length,
              const PacketReadyCallback& callback) const override {
    while (*index + length_ > max_length) {
      if (!OnBufferFull(buffer, index, callback)) return false;
    }
    CreateHeader(1, 204, HeaderLength(), buffer, index);
    std::memset(buffer + *index, fill_, length_ - kHeaderLength);
    *index += length_ - kHeaderLength;
    return true;
  }

 private:
  size_t length_;
  uint8_t fill_;
};

TEST(RtcpPacketTest, HeaderAndLengthField) {
  uint8_t buffer[4];
  size_t index = 0;
  RtcpPacket::CreateHeader(15, 205, 4, buffer, &index);
  EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0x8F, 0xCD, 0x00, 0x04}));
  EXPECT_EQ(index, 4u);
  EXPECT_EQ(FixedRtcpPacket(32, 0).HeaderLength(), 7u);
  const Bytes built = FixedRtcpPacket(12, 0xEE).Build();
  EXPECT_EQ(built, (Bytes{0x81, 204, 0, 2, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST(RtcpPacketTest, CompoundFlushesWhenFull) {
  std::vector<Bytes> datagrams;
  auto collect = [&](const uint8_t* data, size_t length) { datagrams.emplace_back(data, data + length); };
  FixedRtcpPacket one(32, 1);
  ASSERT_TRUE(one.Build(1450, collect));
  ASSERT_EQ(datagrams.size(), 1u);
  EXPECT_EQ(datagrams[0].size(), 32u);

  datagrams.clear();
  std::vector<std::unique_ptr<FixedRtcpPacket>> members;
  CompoundPacket compound;
  for (int i = 0; i < 5; ++i) {
    members.push_back(std::make_unique<FixedRtcpPacket>(400, static_cast<uint8_t>(i)));
    compound.Append(members.back().get());
  }
  ASSERT_TRUE(compound.Build(1000, collect));
  ASSERT_EQ(datagrams.size(), 3u);
  size_t total = 0;
  for (const Bytes& d : datagrams) {
    EXPECT_LE(d.size(), 1000u);
    total += d.size();
  }
  EXPECT_EQ(total, 2000u);
  EXPECT_EQ(datagrams[2][4], 4);

  datagrams.clear();
  FixedRtcpPacket too_big(2000, 0);
  EXPECT_FALSE(too_big.Build(1450, collect));
  EXPECT_TRUE(datagrams.empty());
  uint8_t scratch[4];
  size_t index = 0;
  EXPECT_FALSE(RtcpPacket::OnBufferFull(scratch, &index, collect));
  EXPECT_TRUE(datagrams.empty());
}

// ---- demuxer ----

class CountingSink : public RtpPacketSinkInterface {
 public:
  void OnRtpPacket(std::unique_ptr<VXNetRtpPacketReceived> packet) override {
    ssrcs.push_back(packet->Ssrc());
  }
  bool AcceptsSsrc(uint32_t) const override { return true; }
  std::vector<uint32_t> ssrcs;
};

const VXRtpExtensionMap kDemuxMap = {
    {kRtpExtMid, 1}, {kRtpExtRtpStreamId, 2}, {kRtpExtRepairedRtpStreamId, 3}};

std::unique_ptr<VXNetRtpPacketReceived> Incoming(uint32_t ssrc, const char* mid = nullptr,
                                                 const char* rsid = nullptr) {
  VXNetRtpPacket packet(kDemuxMap);
  packet.SetSsrc(ssrc);
  if (mid) SetRtpExtension<MidExtension>(packet, std::strlen(mid), std::string_view(mid));
  if (rsid) SetRtpExtension<RtpStreamIdExtension>(packet, std::strlen(rsid), std::string_view(rsid));
  packet.AllocatePayload(1);
  const Bytes wire = packet.Serialize();
  auto received = std::make_unique<VXNetRtpPacketReceived>(kDemuxMap);
  EXPECT_TRUE(received->Parse(wire.data(), wire.size()));
  return received;
}

TEST(RtpDemuxerTest, MidAndRsidConflicts) {
  RtpDemuxer demuxer;
  CountingSink a, b, c;
  ASSERT_TRUE(demuxer.AddSink("0", &a));
  RtpDemuxerCriteria pair;
  pair.mid = "0";
  pair.rsid = "a";
  EXPECT_FALSE(demuxer.AddSink(pair, &b));
  RtpDemuxer reverse;
  ASSERT_TRUE(reverse.AddSink(pair, &b));
  EXPECT_FALSE(reverse.AddSink("0", &a));
  RtpDemuxerCriteria other = pair;
  other.rsid = "b";
  ASSERT_TRUE(reverse.AddSink(other, &c));
  EXPECT_TRUE(reverse.OnRtpPacket(Incoming(1, "0", "b")));
  EXPECT_EQ(c.ssrcs, (std::vector<uint32_t>{1}));
  // Learned: a later packet of the SSRC without extensions follows its mid and rsid.
  EXPECT_TRUE(reverse.OnRtpPacket(Incoming(1)));
  EXPECT_EQ(c.ssrcs.size(), 2u);
}

TEST(RtpDemuxerTest, SsrcBindingsAndDrops) {
  RtpDemuxer demuxer;
  CountingSink a, b;
  ASSERT_TRUE(demuxer.AddSink(1000u, &a));
  EXPECT_FALSE(demuxer.AddSink(1000u, &b));
  ASSERT_TRUE(demuxer.RemoveSink(&a));
  EXPECT_FALSE(demuxer.RemoveSink(&a));
  ASSERT_TRUE(demuxer.AddSink(1000u, &b));
  ASSERT_TRUE(demuxer.AddSink("0", &a));
  // An unknown mid drops the packet even though its SSRC is bound.
  EXPECT_FALSE(demuxer.OnRtpPacket(Incoming(1000, "9")));
  EXPECT_TRUE(b.ssrcs.empty());
  EXPECT_TRUE(demuxer.OnRtpPacket(Incoming(1000)));
  EXPECT_EQ(b.ssrcs.size(), 1u);
  EXPECT_FALSE(demuxer.OnRtpPacket(Incoming(77)));
  EXPECT_EQ(demuxer.packets_without_sink(), 2u);
  // A packet seen with mid "0" is followed by its SSRC afterwards.
  EXPECT_TRUE(demuxer.OnRtpPacket(Incoming(55, "0")));
  EXPECT_TRUE(demuxer.OnRtpPacket(Incoming(55)));
  EXPECT_EQ(a.ssrcs, (std::vector<uint32_t>{55, 55}));

  RtpDemuxerCriteria several;
  several.ssrcs = {7, 5};
  CountingSink c;
  ASSERT_TRUE(demuxer.AddSink(several, &c));
  EXPECT_EQ(demuxer.SsrcOfSink(&c), 5u);
  EXPECT_TRUE(demuxer.AcceptsSsrc(7));
  EXPECT_FALSE(demuxer.AcceptsSsrc(8));
}

TEST(RtpDemuxerTest, TablesAreBounded) {
  RtpDemuxer demuxer;
  CountingSink sink;
  RtpDemuxerCriteria many;
  for (uint32_t ssrc = 1; ssrc <= RtpDemuxer::kMaxSsrcBindings; ++ssrc) many.ssrcs.insert(ssrc);
  ASSERT_TRUE(demuxer.AddSink(many, &sink));
  EXPECT_FALSE(demuxer.AddSink(5000u, &sink));
  ASSERT_TRUE(demuxer.AddSink("m", &sink));
  // Packets of many new SSRCs with a mid still reach the sink through the mid.
  for (uint32_t ssrc = 10000; ssrc < 12500; ++ssrc) {
    ASSERT_TRUE(demuxer.OnRtpPacket(Incoming(ssrc, "m")));
  }
  // Beyond the learned-table bound an SSRC is not remembered.
  EXPECT_FALSE(demuxer.OnRtpPacket(Incoming(12400)));
  EXPECT_TRUE(demuxer.OnRtpPacket(Incoming(10001)));
}

TEST(RtpDemuxerTest, PayloadTypeLookupNeedsOneSink) {
  RtpDemuxer demuxer;
  CountingSink a, b;
  RtpDemuxerCriteria pa;
  pa.payload_types = {96};
  RtpDemuxerCriteria pb;
  pb.payload_types = {96, 97};
  ASSERT_TRUE(demuxer.AddSink(pa, &a));
  ASSERT_TRUE(demuxer.AddSink(pb, &b));
  EXPECT_EQ(demuxer.SinkByPayloadType(96, 1), nullptr);
  EXPECT_EQ(demuxer.SinkByPayloadType(97, 1), &b);
}

}  // namespace
}  // namespace vexa
