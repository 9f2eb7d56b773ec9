// RTP packets in engine buffers: build, serialise, parse, edit in place and
// copy-on-write, with the header extensions in both element forms.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"

namespace vexa {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Wire(const VXNetRtpPacket& packet) { return packet.Serialize(); }

TEST(RtpPacketTest, NewPacketIsTwelveBytesOfVersionTwo) {
  VXNetRtpPacket packet;
  Bytes expected(12, 0);
  expected[0] = 0x80;
  EXPECT_EQ(Wire(packet), expected);
  EXPECT_EQ(packet.capacity(), 1450u);
  EXPECT_EQ(packet.meta()->payload_type, 0xFF);
}

// RFC 3550 fixed header with the fields and CSRCs written in place.
TEST(RtpPacketTest, WritesFixedHeaderFieldsBigEndian) {
  VXNetRtpPacket packet;
  packet.SetPayloadType(0xE0);  // only 7 bits kept
  packet.SetMarker(true);
  packet.SetSequenceNumber(0x1234);
  packet.SetTimestamp(0xDEADBEEF);
  packet.SetSsrc(0x01020304);
  ASSERT_TRUE(packet.SetCsrcs({0xAABBCCDD, 7}));
  uint8_t* payload = packet.AllocatePayload(3);
  ASSERT_NE(payload, nullptr);
  std::memcpy(payload, "abc", 3);
  const Bytes expected = {0x82, 0xE0, 0x12, 0x34, 0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02,
                          0x03, 0x04, 0xAA, 0xBB, 0xCC, 0xDD, 0,    0,    0,    7,
                          'a',  'b',  'c'};
  EXPECT_EQ(Wire(packet), expected);
  packet.SetPayloadType(0x11);
  EXPECT_TRUE(packet.Marker());
  EXPECT_EQ(packet.HeaderAt(1), 0x91);
  packet.SetMarker(false);
  EXPECT_EQ(packet.HeaderAt(1), 0x11);
  EXPECT_FALSE(packet.SetCsrcs(std::vector<uint32_t>(16, 1)));

  VXNetRtpPacket parsed;
  const Bytes wire = Wire(packet);
  ASSERT_TRUE(parsed.Parse(wire.data(), wire.size()));
  EXPECT_EQ(parsed.Csrcs(), (std::vector<uint32_t>{0xAABBCCDD, 7}));
  EXPECT_EQ(parsed.SequenceNumber(), 0x1234);
  EXPECT_EQ(parsed.Timestamp(), 0xDEADBEEFu);
  EXPECT_EQ(parsed.Ssrc(), 0x01020304u);
  EXPECT_EQ(parsed.payload_size(), 3u);
  EXPECT_EQ(std::memcmp(parsed.payload(), "abc", 3), 0);
  EXPECT_EQ(Wire(parsed), wire);
}

// Two one-byte elements: BE DE 00 02, 10 xx 21 yy yy and three zero bytes.
TEST(RtpPacketTest, OneByteFormBlockLayout) {
  VXNetRtpPacket packet({{kRtpExtAudioLevel, 1}, {kRtpExtFrameType, 2}});
  VXExtensionView a = packet.AllocateExtension(kRtpExtAudioLevel, 1);
  ASSERT_FALSE(a.empty());
  a.data[0] = 0x55;
  VXExtensionView b = packet.AllocateExtension(kRtpExtFrameType, 2);
  ASSERT_FALSE(b.empty());
  b.data[0] = 0x66;
  b.data[1] = 0x77;
  const Bytes wire = Wire(packet);
  ASSERT_EQ(wire.size(), 24u);
  EXPECT_EQ(wire[0], 0x90);
  EXPECT_EQ(Bytes(wire.begin() + 12, wire.end()),
            (Bytes{0xBE, 0xDE, 0x00, 0x02, 0x10, 0x55, 0x21, 0x66, 0x77, 0, 0, 0}));

  // Same length reuses the element; another length is refused.
  VXExtensionView again = packet.AllocateExtension(kRtpExtFrameType, 2);
  EXPECT_EQ(again.data, packet.FindExtension(kRtpExtFrameType).data);
  EXPECT_TRUE(packet.AllocateExtension(kRtpExtFrameType, 3).empty());
  // Not negotiated, or a length outside 1..255.
  EXPECT_TRUE(packet.AllocateExtension(kRtpExtMid, 1).empty());
  EXPECT_TRUE(packet.AllocateExtension(kRtpExtAudioLevel, 0).empty());
}

// An id above 14 promotes the block: every element gets a two-byte header
// and the k-th element's data moves k bytes.
TEST(RtpPacketTest, PromotionToTwoByteFormKeepsEveryElement) {
  VXNetRtpPacket packet({{kRtpExtAudioLevel, 1}, {kRtpExtFrameType, 2}, {kRtpExtVela, 28}});
  packet.AllocateExtension(kRtpExtAudioLevel, 1).data[0] = 0x55;
  VXExtensionView b = packet.AllocateExtension(kRtpExtFrameType, 2);
  b.data[0] = 0x66;
  b.data[1] = 0x77;
  const uint16_t b_offset_before = packet.meta()->extensions[1].offset;
  VXExtensionView c = packet.AllocateExtension(kRtpExtVela, 3);
  ASSERT_FALSE(c.empty());
  std::memcpy(c.data, "xyz", 3);
  EXPECT_EQ(packet.meta()->extensions[1].offset, b_offset_before + 2);
  const Bytes wire = Wire(packet);
  // 2+1 + 2+2 + 2+3 = 12 bytes: three words.
  EXPECT_EQ(Bytes(wire.begin() + 12, wire.end()),
            (Bytes{0x10, 0x00, 0x00, 0x03, 1, 1, 0x55, 2, 2, 0x66, 0x77, 28, 3, 'x', 'y', 'z'}));
  VXNetRtpPacket parsed(packet.meta()->extension_map);
  ASSERT_TRUE(parsed.Parse(wire.data(), wire.size()));
  for (int32_t type : {kRtpExtAudioLevel, kRtpExtFrameType, kRtpExtVela}) {
    const VXConstExtensionView original = packet.FindExtension(type);
    const VXConstExtensionView read = parsed.FindExtension(type);
    ASSERT_EQ(read.size, original.size) << type;
    EXPECT_EQ(std::memcmp(read.data, original.data, read.size), 0) << type;
  }
}

TEST(RtpPacketTest, ExtensionAfterPayloadIsRefused) {
  VXNetRtpPacket packet({{kRtpExtAudioLevel, 1}});
  ASSERT_NE(packet.AllocatePayload(10), nullptr);
  EXPECT_TRUE(packet.AllocateExtension(kRtpExtAudioLevel, 1).empty());
  VXNetRtpPacket empty_payload({{kRtpExtAudioLevel, 1}});
  ASSERT_NE(empty_payload.AllocatePayload(0), nullptr);
  EXPECT_FALSE(empty_payload.AllocateExtension(kRtpExtAudioLevel, 1).empty());
}

TEST(RtpPacketTest, HeaderGrowsWhenTheBlockOutgrowsTheFirstMemory) {
  VXRtpExtensionMap map;
  for (int id = 1; id <= 14; ++id) map.push_back({100 + id, id});
  VXNetRtpPacket packet(map);
  // Padding set before the extensions survives the header's regrowth.
  ASSERT_TRUE(packet.SetPadding(4));
  for (int id = 1; id <= 14; ++id) {
    VXExtensionView v = packet.AllocateExtension(100 + id, 16);
    ASSERT_FALSE(v.empty()) << id;
    std::memset(v.data, id, 16);
  }
  EXPECT_GT(packet.header_size(), VXNetRtpPacket::kHeaderMemoryCapacity);
  const Bytes wire = Wire(packet);
  VXNetRtpPacket parsed(map);
  ASSERT_TRUE(parsed.Parse(wire.data(), wire.size()));
  for (int id = 1; id <= 14; ++id) {
    const VXConstExtensionView v = parsed.FindExtension(100 + id);
    ASSERT_EQ(v.size, 16u);
    EXPECT_EQ(v.data[15], id);
  }
  EXPECT_EQ(parsed.padding_size(), 4u);
  EXPECT_EQ(parsed.payload_size(), 0u);
}

// A parsed header memory holds the datagram and 3 bytes more: an element
// that fits there may still need room for the block's word rounding.
TEST(RtpPacketTest, ElementAddedToParsedBlockGrowsTheHeader) {
  const Bytes wire = {0x90, 0x60, 0x00, 0x01, 0x13, 0x00, 0x00, 0x02, 0x12, 0x64,
                      0x56, 0x78, 0xBE, 0xDE, 0x00, 0x03, 0x99, 0x78, 0x02, 0x00,
                      0x56, 0x01, 0x01, 0x10, 0x30, 0x00, 0x00, 0x01};
  const VXRtpExtensionMap map = {{kRtpExtVideoTiming, 9}, {kRtpExtTransportSequenceNumber, 5}};
  VXNetRtpPacket packet(map);
  ASSERT_TRUE(packet.Parse(wire.data(), wire.size()));
  EXPECT_EQ(packet.payload_size(), 0u);
  VXExtensionView added = packet.AllocateExtension(kRtpExtTransportSequenceNumber, 2);
  ASSERT_FALSE(added.empty());
  added.data[0] = 0xAB;
  added.data[1] = 0xCD;
  const Bytes edited = packet.Serialize();
  VXNetRtpPacket again(map);
  ASSERT_TRUE(again.Parse(edited.data(), edited.size()));
  EXPECT_EQ(again.FindExtension(kRtpExtVideoTiming).size, 10u);
  const VXConstExtensionView seq = again.FindExtension(kRtpExtTransportSequenceNumber);
  ASSERT_EQ(seq.size, 2u);
  EXPECT_EQ(seq.data[0], 0xAB);
  EXPECT_EQ(seq.data[1], 0xCD);
}

TEST(RtpPacketTest, PayloadSizeRules) {
  VXNetRtpPacket built;
  ASSERT_NE(built.SetPayloadSize(100), nullptr);
  EXPECT_EQ(built.SetPayloadSize(101), nullptr);
  ASSERT_NE(built.SetPayloadSize(40), nullptr);
  EXPECT_EQ(built.payload_size(), 40u);
  const Bytes wire = Wire(built);
  VXNetRtpPacket parsed;
  ASSERT_TRUE(parsed.Parse(wire.data(), wire.size()));
  EXPECT_EQ(parsed.SetPayloadSize(10), nullptr);
}

TEST(RtpPacketTest, PaddingRoundTripAndLimits) {
  VXNetRtpPacket packet;
  uint8_t* p = packet.AllocatePayload(5);
  std::memset(p, 0xAB, 5);
  ASSERT_TRUE(packet.SetPadding(4));
  Bytes wire = Wire(packet);
  ASSERT_EQ(wire.size(), 21u);
  EXPECT_EQ(wire[0] & 0x20, 0x20);
  EXPECT_EQ(wire.back(), 4);
  VXNetRtpPacket parsed;
  ASSERT_TRUE(parsed.Parse(wire.data(), wire.size()));
  EXPECT_EQ(parsed.payload_size(), 5u);
  EXPECT_EQ(parsed.padding_size(), 4u);
  // A larger padding than the memory holds is refitted, never written past it.
  ASSERT_TRUE(packet.SetPadding(200));
  EXPECT_EQ(Wire(packet).size(), 12u + 5 + 200);
  ASSERT_TRUE(packet.SetPadding(0));
  EXPECT_EQ(packet.HeaderAt(0) & 0x20, 0);
  EXPECT_EQ(Wire(packet).size(), 17u);
  VXNetRtpPacket full;
  full.AllocatePayload(1450 - 12 - 10);
  EXPECT_TRUE(full.SetPadding(10));
  EXPECT_FALSE(full.SetPadding(11));
}

// A datagram above the default capacity keeps its whole payload.
TEST(RtpPacketTest, LongDatagramKeepsItsPayload) {
  Bytes wire = {0xA0, 96, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
  for (int i = 0; i < 3000; ++i) wire.push_back(static_cast<uint8_t>(i));
  wire.push_back(0);
  wire.push_back(2);
  VXNetRtpPacket packet;
  ASSERT_TRUE(packet.Parse(wire.data(), wire.size()));
  EXPECT_EQ(packet.payload_size(), 3000u);
  EXPECT_EQ(packet.payload()[2999], static_cast<uint8_t>(2999));
  EXPECT_EQ(packet.Serialize(), wire);
}

TEST(RtpPacketTest, CopiesShareMemoriesUntilWritten) {
  VXNetRtpPacket source;
  source.SetSequenceNumber(5);
  std::memcpy(source.AllocatePayload(4), "data", 4);
  VXNetRtpPacket copy;
  copy.CopyFrom(source);
  EXPECT_EQ(copy.HeaderMemory(), source.HeaderMemory());
  copy.SetMarker(true);
  copy.SetSequenceNumber(6);
  EXPECT_FALSE(source.Marker());
  EXPECT_EQ(source.SequenceNumber(), 5);
  EXPECT_EQ(source.HeaderAt(3), 5);
  EXPECT_EQ(copy.HeaderAt(3), 6);
  copy.WritablePayloadMemory()->data()[0] = 'X';
  EXPECT_EQ(source.payload()[0], 'd');

  VXNetRtpPacket dropped(std::unique_ptr<VXBuffer>{});
  dropped.CopyFrom(source);
  EXPECT_TRUE(dropped.dropped());
  VXNetRtpPacket target;
  target.CopyFrom(dropped);
  EXPECT_TRUE(target.dropped());
  EXPECT_EQ(target.size(), 0u);
  EXPECT_TRUE(target.Serialize().empty());
}

// Malformed datagrams: each is refused for its own reason, without reading
// past its end, and counted under that reason.
TEST(RtpPacketTest, MalformedDatagramsAreRefusedAndCounted) {
  struct Case {
    const char* name;
    Bytes bytes;
    VXRtpParseError reason;
  };
  const Bytes base = {0x80, 96, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
  auto with = [&](std::initializer_list<uint8_t> tail, uint8_t first) {
    Bytes b = base;
    b[0] = first;
    b.insert(b.end(), tail);
    return b;
  };
  using E = VXRtpParseError;
  const Case cases[] = {
      {"short", Bytes(base.begin(), base.begin() + 11), E::kTooShort},
      {"version 1", with({}, 0x40), E::kBadVersion},
      {"csrc beyond end", with({1, 2, 3, 4}, 0x82), E::kCsrcBeyondEnd},
      {"extension header beyond end", with({0xBE, 0xDE}, 0x90), E::kExtensionHeaderBeyondEnd},
      {"extension block beyond end", with({0xBE, 0xDE, 0, 2, 0x10, 1, 0, 0}, 0x90),
       E::kExtensionBeyondEnd},
      {"unknown profile", with({0x12, 0x34, 0, 1, 0x10, 1, 0, 0}, 0x90), E::kUnknownProfile},
      {"zero padding count", with({1, 2, 0}, 0xA0), E::kZeroPadding},
      {"padding beyond payload", with({1, 2, 9}, 0xA0), E::kPaddingBeyondEnd},
      {"padding eats the header", with({0x10}, 0xA0), E::kPaddingBeyondEnd},
  };
  VXRtpDropCounters counters;
  for (const Case& c : cases) {
    // Each datagram sits in a buffer of its own size, so a read past it is caught.
    const std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size()]);
    std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
    VXNetRtpPacket packet;
    VXRtpParseError reason = VXRtpParseError::kNone;
    EXPECT_FALSE(packet.Parse(exact.get(), c.bytes.size(), &reason)) << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
    counters.count(reason);
  }
  EXPECT_EQ(counters[E::kPaddingBeyondEnd], 2u);
  EXPECT_EQ(counters[E::kTooShort], 1u);
  EXPECT_EQ(counters[E::kNone], 0u);
  VXNetRtpPacket dropped(std::unique_ptr<VXBuffer>{});
  VXRtpParseError reason = VXRtpParseError::kNone;
  EXPECT_FALSE(dropped.Parse(base.data(), base.size(), &reason));
  EXPECT_EQ(reason, E::kDroppedPacket);
}

// Malformed elements inside a valid block end the walk; earlier elements stay.
TEST(RtpPacketTest, ElementWalkStopsAtBadElements) {
  const VXRtpExtensionMap map = {{kRtpExtAudioLevel, 1}, {kRtpExtFrameType, 2}};
  struct Case {
    const char* name;
    Bytes block;  // after the 12-byte header
    bool second_found;
  };
  const Case cases[] = {
      {"id 15 stops", {0xBE, 0xDE, 0, 2, 0x10, 0x55, 0xF0, 0x20, 0x77, 0, 0, 0}, false},
      {"overrun stops", {0xBE, 0xDE, 0, 2, 0x10, 0x55, 0x2F, 0x77, 0, 0, 0, 0}, false},
      {"padding skipped", {0xBE, 0xDE, 0, 2, 0x10, 0x55, 0, 0, 0x20, 0x77, 0, 0}, true},
      {"two-byte zero length", {0x10, 0x00, 0, 2, 1, 1, 0x55, 2, 0, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    Bytes wire = {0x90, 96, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
    wire.insert(wire.end(), c.block.begin(), c.block.end());
    wire.push_back(0xEE);
    VXNetRtpPacket packet(map);
    ASSERT_TRUE(packet.Parse(wire.data(), wire.size())) << c.name;
    const VXConstExtensionView first = packet.FindExtension(kRtpExtAudioLevel);
    ASSERT_EQ(first.size, 1u) << c.name;
    EXPECT_EQ(first.data[0], 0x55) << c.name;
    EXPECT_EQ(!packet.FindExtension(kRtpExtFrameType).empty(), c.second_found) << c.name;
    EXPECT_EQ(packet.payload_size(), 1u) << c.name;
    EXPECT_EQ(packet.payload()[0], 0xEE) << c.name;
  }
}

TEST(RtpPacketTest, OutOfMemoryLogRate) {
  std::vector<uint64_t> logged;
  for (uint64_t n = 0; n < 200; ++n) {
    if (RtpOutOfMemoryOccurrenceLogged(n)) logged.push_back(n);
  }
  std::vector<uint64_t> expected;
  for (uint64_t n = 0; n < 16; ++n) expected.push_back(n);
  for (uint64_t n : {16, 32, 64, 96, 128, 160, 192}) expected.push_back(n);
  EXPECT_EQ(logged, expected);
}

}  // namespace
}  // namespace vexa
