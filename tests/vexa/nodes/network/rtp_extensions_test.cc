// Header extensions: registry, every negotiated extension through build ->
// parse -> edit in place -> parse in both element forms, and the readers'
// refusals.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"

namespace vexa {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(RtpExtensionRegistryTest, UrisAndTypes) {
  EXPECT_EQ(RtpExtensionTypeFromUri("urn:vexa:frame-descriptor-01"), kRtpExtFrameDescriptor);
  EXPECT_EQ(RtpExtensionTypeFromUri("URN:VEXA:FRAME-DESCRIPTOR-01"), kRtpExtUnknown);
  EXPECT_EQ(RtpExtensionUriFromType(15), "");
  for (int32_t type : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 20, 21, 22, 23, 28, 29,
                       58, 59}) {
    const std::string uri = RtpExtensionUriFromType(type);
    ASSERT_FALSE(uri.empty()) << type;
    EXPECT_EQ(RtpExtensionTypeFromUri(uri), type);
  }
  EXPECT_TRUE(IsRtpExtensionRegistered(DefaultVideoExtensionMap(), kRtpExtFrameDescriptor));
  EXPECT_FALSE(IsRtpExtensionRegistered(DefaultAudioExtensionMap(), kRtpExtFrameDescriptor));
  EXPECT_TRUE(IsValidRtpStreamId("a-b_c.1~"));
  EXPECT_FALSE(IsValidRtpStreamId(""));
  EXPECT_FALSE(IsValidRtpStreamId("has space"));
  EXPECT_FALSE(IsValidRtpStreamId(std::string(129, 'a')));
  EXPECT_TRUE(IsValidRtpStreamId(std::string(128, 'a')));
}

// One extension of the round trip: how to write it, check it, and the value
// written by the in-place edit.
struct ExtensionCase {
  const char* name;
  int32_t type;
  size_t size;
  std::function<bool(uint8_t*, size_t, int)> write;  // variant 0 first, 1 for the edit
  std::function<bool(const uint8_t*, size_t, int)> check;
};

std::vector<ExtensionCase> AllExtensions() {
  std::vector<ExtensionCase> cases;
  cases.push_back({"toffset", kRtpExtTransmissionTimeOffset, 3,
                   [](uint8_t* d, size_t s, int v) {
                     return TransmissionOffsetExtension::Write(d, s, v ? -5 : 0x123456);
                   },
                   [](const uint8_t* d, size_t s, int v) {
                     int32_t x;
                     return TransmissionOffsetExtension::Parse(d, s, x) && x == (v ? -5 : 0x123456);
                   }});
  cases.push_back({"audio level", kRtpExtAudioLevel, 1,
                   [](uint8_t* d, size_t s, int v) { return AudioLevelExtension::Write(d, s, v, 17 + v); },
                   [](const uint8_t* d, size_t s, int v) {
                     bool vad;
                     uint8_t level;
                     return AudioLevelExtension::Parse(d, s, vad, level) && vad == (v != 0) &&
                            level == 17 + v;
                   }});
  cases.push_back({"abs send time", kRtpExtAbsoluteSendTime, 3,
                   [](uint8_t* d, size_t s, int v) { return AbsoluteSendTimeExtension::Write(d, s, 0xABCDEF - v); },
                   [](const uint8_t* d, size_t s, int v) {
                     uint32_t t;
                     return AbsoluteSendTimeExtension::Parse(d, s, t) && t == 0xABCDEFu - v;
                   }});
  cases.push_back({"rotation", kRtpExtVideoRotation, 1,
                   [](uint8_t* d, size_t s, int v) { return VideoOrientationExtension::Write(d, s, v ? 270 : 90); },
                   [](const uint8_t* d, size_t s, int v) {
                     int32_t deg;
                     return VideoOrientationExtension::Parse(d, s, deg) && deg == (v ? 270 : 90);
                   }});
  cases.push_back({"transport seq", kRtpExtTransportSequenceNumber, 2,
                   [](uint8_t* d, size_t s, int v) { return TransportSequenceNumberExtension::Write(d, s, 65535 - v); },
                   [](const uint8_t* d, size_t s, int v) {
                     uint16_t x;
                     return TransportSequenceNumberExtension::Parse(d, s, x) && x == 65535 - v;
                   }});
  cases.push_back({"playout delay", kRtpExtPlayoutDelay, 3,
                   [](uint8_t* d, size_t s, int v) { return PlayoutDelayExtension::Write(d, s, {10 * v, 200}); },
                   [](const uint8_t* d, size_t s, int v) {
                     PlayoutDelay x;
                     return PlayoutDelayExtension::Parse(d, s, x) && x.min_ms == 10 * v && x.max_ms == 200;
                   }});
  cases.push_back({"content type", kRtpExtVideoContentType, 1,
                   [](uint8_t* d, size_t s, int v) { return VideoContentTypeExtension::Write(d, s, 1 + v); },
                   [](const uint8_t* d, size_t s, int v) {
                     uint8_t x;
                     return VideoContentTypeExtension::Parse(d, s, x) && x == 1 + v;
                   }});
  cases.push_back({"video timing", kRtpExtVideoTiming, 13,
                   [](uint8_t* d, size_t s, int v) {
                     if (v) return VideoTimingExtension::WriteDelta(d, s, 11, 999);
                     return VideoTimingExtension::Write(d, s, {3, {1, 2, 3, 4, 5, 6}});
                   },
                   [](const uint8_t* d, size_t s, int v) {
                     VideoTiming t;
                     return VideoTimingExtension::Parse(d, s, t) && t.flags == 3 && t.deltas[0] == 1 &&
                            t.deltas[5] == (v ? 999 : 6);
                   }});
  cases.push_back({"frame marking", kRtpExtFrameMarking, 10,
                   [](uint8_t* d, size_t s, int v) {
                     FrameMarkingInfo info;
                     info.start_of_frame = 1;
                     info.temporal_id = 1;
                     info.layer_id = 2;
                     info.temporal_pattern = 2;
                     info.frame_number = 22;
                     info.marking_word2 = static_cast<uint16_t>(7 + v);
                     return FrameMarkingExtension::Write(d, s, info);
                   },
                   [](const uint8_t* d, size_t s, int v) {
                     FrameMarkingInfo info;
                     return FrameMarkingExtension::Parse(d, s, info) && info.frame_number == 22 &&
                            info.layer_id == 2 && info.marking_word2 == 7 + v;
                   }});
  cases.push_back({"decoding ts", kRtpExtDecodingTimestamp, 4,
                   [](uint8_t* d, size_t s, int v) { return DecodingTimestampExtension::Write(d, s, 0xF0000000u + v); },
                   [](const uint8_t* d, size_t s, int v) {
                     uint32_t x;
                     return DecodingTimestampExtension::Parse(d, s, x) && x == 0xF0000000u + v;
                   }});
  cases.push_back({"composition", kRtpExtCompositionTime, 3,
                   [](uint8_t* d, size_t s, int v) { return CompositionTimeExtension::Write(d, s, 77 + v); },
                   [](const uint8_t* d, size_t s, int v) {
                     uint32_t x;
                     return CompositionTimeExtension::Parse(d, s, x) && x == 77u + v;
                   }});
  for (int32_t type : {kRtpExtRtpStreamId, kRtpExtRepairedRtpStreamId, kRtpExtMid}) {
    cases.push_back({"text", type, 4,
                     [](uint8_t* d, size_t s, int v) { return TextExtension::Write(d, s, v ? "wxyz" : "abcd"); },
                     [](const uint8_t* d, size_t s, int v) {
                       std::string text;
                       std::array<char, 128> field;
                       return TextExtension::Parse(d, s, text) && text == (v ? "wxyz" : "abcd") &&
                              TextExtension::Parse(d, s, field) && std::string(field.data()) == text;
                     }});
  }
  cases.push_back({"color space", kRtpExtColorSpace, 28,
                   [](uint8_t* d, size_t s, int v) {
                     RtpColorSpace c;
                     c.primaries = 9;
                     c.transfer = 16;
                     c.matrix = 9;
                     c.range = 2;
                     c.siting_horizontal = 1;
                     HdrMetadata hdr;
                     hdr.max_luminance = 1000 + v;
                     hdr.min_luminance = 0.05;
                     hdr.chromaticity = {0.708, 0.292, 0.17, 0.797, 0.131, 0.046, 0.3127, 0.329};
                     hdr.max_content_light_level = 800;
                     c.hdr = hdr;
                     return ColorSpaceExtension::Write(d, s, c);
                   },
                   [](const uint8_t* d, size_t s, int v) {
                     RtpColorSpace c;
                     return ColorSpaceExtension::Parse(d, s, c) && c.hdr && c.primaries == 9 &&
                            c.range == 2 && c.siting_horizontal == 1 &&
                            c.hdr->max_luminance == 1000 + v &&
                            std::abs(c.hdr->chromaticity[0] - 0.708) < 0.00002 &&
                            std::abs(c.hdr->min_luminance - 0.05) < 0.0001;
                   }});
  cases.push_back({"stream start info", kRtpExtStreamStartInfo, 18,
                   [](uint8_t* d, size_t s, int v) {
                     StreamStartInfo info;
                     info.entries[0] = {0x11223344u, 5, 7, 5, 3};
                     info.entries[1] = {static_cast<uint32_t>(v), 0xFFFFFFFFu, 1, 0, 2};
                     return StreamStartInfoExtension::Write(d, s, info);
                   },
                   [](const uint8_t* d, size_t s, int v) {
                     StreamStartInfo info;
                     StreamStartInfo expected;
                     expected.entries[0] = {0x11223344u, 5, 7, 5, 3};
                     expected.entries[1] = {static_cast<uint32_t>(v), 0xFFFFFFFFu, 1, 0, 2};
                     return StreamStartInfoExtension::Parse(d, s, info) && info == expected;
                   }});
  cases.push_back({"seq range", kRtpExtFrameSeqRange, 4,
                   [](uint8_t* d, size_t s, int v) { return FrameSeqRangeExtension::Write(d, s, 10, 20 + v); },
                   [](const uint8_t* d, size_t s, int v) {
                     uint16_t a, b;
                     return FrameSeqRangeExtension::Parse(d, s, a, b) && a == 10 && b == 20 + v;
                   }});
  cases.push_back({"frame type", kRtpExtFrameType, 1,
                   [](uint8_t* d, size_t s, int v) { return FrameTypeExtension::Write(d, s, 3 + v); },
                   [](const uint8_t* d, size_t s, int v) {
                     uint8_t x;
                     return FrameTypeExtension::Parse(d, s, x) && x == 3 + v;
                   }});
  cases.push_back({"reference ts", kRtpExtReferenceFrameTimestamp, 4,
                   [](uint8_t* d, size_t s, int v) { return ReferenceFrameTimestampExtension::Write(d, s, 9 + v); },
                   [](const uint8_t* d, size_t s, int v) {
                     uint32_t x;
                     return ReferenceFrameTimestampExtension::Parse(d, s, x) && x == 9u + v;
                   }});
  cases.push_back({"vela", kRtpExtVela, 5,
                   [](uint8_t* d, size_t s, int v) {
                     return VelaExtension::Write(d, s, {1, 2, 3, 4, static_cast<uint8_t>(5 + v)});
                   },
                   [](const uint8_t* d, size_t s, int v) {
                     std::vector<uint8_t> x;
                     return VelaExtension::Parse(d, s, x) && x == Bytes{1, 2, 3, 4, static_cast<uint8_t>(5 + v)};
                   }});
  cases.push_back({"sync info", kRtpExtStreamSyncInfo, 20,
                   [](uint8_t* d, size_t s, int v) {
                     return StreamSyncInfoExtension::Write(d, s, std::string(20, static_cast<char>('a' + v)));
                   },
                   [](const uint8_t* d, size_t s, int v) {
                     std::string x;
                     return StreamSyncInfoExtension::Parse(d, s, x) && x == std::string(20, static_cast<char>('a' + v));
                   }});
  cases.push_back({"event session", kRtpExtStreamEventSessionId, 2,
                   [](uint8_t* d, size_t s, int v) { return StreamEventSessionIdExtension::Write(d, s, 4242 + v); },
                   [](const uint8_t* d, size_t s, int v) {
                     uint16_t x;
                     return StreamEventSessionIdExtension::Parse(d, s, x) && x == 4242 + v;
                   }});
  cases.push_back({"frame descriptor", kRtpExtFrameDescriptor, 6,
                   [](uint8_t* d, size_t s, int v) {
                     FrameMarkingInfo info;
                     info.start_of_frame = 1;
                     info.frame_type = 1;
                     info.frame_number = 0xABC;
                     info.temporal_id = 2;
                     info.layer_id = 1;
                     info.descriptor_values = {5, static_cast<uint8_t>(6 + v), 127};
                     return FrameDescriptorExtension::Write(d, s, info);
                   },
                   [](const uint8_t* d, size_t s, int v) {
                     FrameMarkingInfo info;
                     return FrameDescriptorExtension::Parse(d, s, info) && info.frame_number == 0xABC &&
                            info.frame_type == 1 && info.temporal_id == 2 && info.layer_id == 1 &&
                            info.descriptor_values == Bytes{5, static_cast<uint8_t>(6 + v), 127};
                   }});
  return cases;
}

// Every extension: written into a packet, parsed back, edited in place on
// the parsed packet's bytes, serialised and parsed again; once with the ids
// the engine offers (some above 14: two-byte form) and once with ids that
// fit the one-byte form where the length allows.
TEST(RtpExtensionRoundTripTest, EveryExtensionInBothForms) {
  for (bool compact : {false, true}) {
    for (const ExtensionCase& c : AllExtensions()) {
      int id = 0;
      for (const auto& mapping : DefaultVideoExtensionMap()) {
        if (mapping.type == c.type) id = mapping.id;
      }
      for (const auto& mapping : DefaultAudioExtensionMap()) {
        if (id == 0 && mapping.type == c.type) id = mapping.id;
      }
      if (id == 0) id = 14;
      if (compact) id = c.size <= 16 ? 3 : 200;
      const VXRtpExtensionMap map = {{c.type, id}, {kRtpExtAudioLevel, compact ? 1 : 1}};
      VXNetRtpPacket packet(map);
      packet.SetSequenceNumber(321);
      VXExtensionView view = packet.AllocateExtension(c.type, c.size);
      ASSERT_FALSE(view.empty()) << c.name;
      ASSERT_TRUE(c.write(view.data, view.size, 0)) << c.name;
      std::memcpy(packet.AllocatePayload(4), "pay!", 4);
      const Bytes wire = packet.Serialize();
      const bool two_byte = id > 14 || c.size > 16;
      EXPECT_EQ(wire[12], two_byte ? 0x10 : 0xBE) << c.name;

      VXNetRtpPacket parsed(map);
      ASSERT_TRUE(parsed.Parse(wire.data(), wire.size())) << c.name;
      VXConstExtensionView read = parsed.FindExtension(c.type);
      ASSERT_EQ(read.size, c.size) << c.name;
      EXPECT_TRUE(c.check(read.data, read.size, 0)) << c.name;

      // Edit in place: the same element, rewritten through the parsed packet.
      VXExtensionView edit = parsed.AllocateExtension(c.type, c.size);
      if (edit.empty()) {
        // A parsed packet with payload refuses new elements, not existing ones.
        ADD_FAILURE() << c.name;
        continue;
      }
      ASSERT_TRUE(c.write(edit.data, edit.size, 1)) << c.name;
      const Bytes edited = parsed.Serialize();
      EXPECT_EQ(edited.size(), wire.size()) << c.name;
      VXNetRtpPacket again(map);
      ASSERT_TRUE(again.Parse(edited.data(), edited.size())) << c.name;
      read = again.FindExtension(c.type);
      EXPECT_TRUE(c.check(read.data, read.size, 1)) << c.name;
      EXPECT_EQ(std::memcmp(again.payload(), "pay!", 4), 0) << c.name;
      EXPECT_EQ(again.SequenceNumber(), 321);
    }
  }
}

TEST(RtpExtensionReaderTest, RefusedValues) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::function<bool(const Bytes&)> parse;
  };
  auto playout = [](const Bytes& b) {
    PlayoutDelay d;
    return PlayoutDelayExtension::Parse(b.data(), b.size(), d);
  };
  auto content = [](const Bytes& b) {
    uint8_t x;
    return VideoContentTypeExtension::Parse(b.data(), b.size(), x);
  };
  auto color = [](const Bytes& b) {
    RtpColorSpace c;
    return ColorSpaceExtension::Parse(b.data(), b.size(), c);
  };
  auto marking = [](const Bytes& b) {
    FrameMarkingInfo info;
    return FrameMarkingExtension::Parse(b.data(), b.size(), info);
  };
  auto descriptor = [](const Bytes& b) {
    FrameMarkingInfo info;
    return FrameDescriptorExtension::Parse(b.data(), b.size(), info);
  };
  auto text = [](const Bytes& b) {
    std::string s;
    return TextExtension::Parse(b.data(), b.size(), s);
  };
  const Case refused[] = {
      {"playout max below min", {0x00, 0xA0, 0x05}, playout},
      {"content type 64", {64}, content},
      {"siting 3", {1, 1, 1, 0x33}, color},
      {"primaries 3", {3, 1, 1, 0}, color},
      {"color length 5", {1, 1, 1, 0, 0}, color},
      {"marking length 2", {0x80, 0}, marking},
      {"marking layer 9", {0x81, 9, 0, 0, 0, 0, 0, 0, 0, 1}, marking},
      {"marking pattern 1 tid 5", {0x85, 0, 0, 0, 0, 0, 0, 0, 0, 1}, marking},
      {"marking pattern 3", {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 3}, marking},
      {"descriptor empty", {}, descriptor},
      {"descriptor open list", {0x80, 0x10, 0x01, 0x03}, descriptor},
      {"descriptor type 3", {0x80, 0x30, 0x01}, descriptor},
      {"descriptor bad trailer", {0x00, 1}, descriptor},
      {"text zero first", {0, 'a'}, text},
      {"text too long", Bytes(129, 'a'), text},
  };
  for (const Case& c : refused) EXPECT_FALSE(c.parse(c.bytes)) << c.name;
  const Case accepted[] = {
      {"playout", {0x00, 0x10, 0x14}, playout},
      {"content type 63", {63}, content},
      {"range 3", {1, 1, 1, 0x30}, color},
      {"descriptor non-start", {0x00}, descriptor},
      {"descriptor non-start trailer", {0x00, 1, 2}, descriptor},
      {"descriptor type 0", {0x80, 0x00, 0x01}, descriptor},
      {"descriptor type 0 trailer", {0x80, 0x00, 0x01, 9, 9}, descriptor},
  };
  for (const Case& c : accepted) EXPECT_TRUE(c.parse(c.bytes)) << c.name;
  PlayoutDelay d;
  ASSERT_TRUE(PlayoutDelayExtension::Parse(Bytes{0x00, 0x10, 0x14}.data(), 3, d));
  EXPECT_EQ(d.min_ms, 10);
  EXPECT_EQ(d.max_ms, 200);
}

TEST(RtpExtensionFrameMarkingTest, FormsAndFrameNumbers) {
  FrameMarkingInfo info;
  const uint8_t one[] = {0xE0};
  ASSERT_TRUE(FrameMarkingExtension::Parse(one, 1, info));
  EXPECT_EQ(info.start_of_frame, 1);
  EXPECT_EQ(info.end_of_frame, 1);
  EXPECT_EQ(info.frame_type, 4);
  EXPECT_EQ(info.temporal_id, 255);
  EXPECT_EQ(info.layer_id, 255);
  const uint8_t p_set[] = {0x09, 0, 5, 0, 0, 0, 0, 0, 0, 2};
  ASSERT_TRUE(FrameMarkingExtension::Parse(p_set, 10, info));
  EXPECT_EQ(info.frame_number, 22u);
  const uint8_t p_clear[] = {0x02, 0, 5, 0, 0, 0, 0, 0, 0, 2};
  ASSERT_TRUE(FrameMarkingExtension::Parse(p_clear, 10, info));
  EXPECT_EQ(info.frame_number, 23u);
  // The writer picks the short form when both ids are unknown.
  FrameMarkingInfo fresh;
  EXPECT_EQ(FrameMarkingExtension::Size(fresh), 1u);
  fresh.layer_id = 7;
  uint8_t out[10];
  EXPECT_FALSE(FrameMarkingExtension::Write(out, 10, fresh));
}

TEST(RtpExtensionFrameDescriptorTest, SizesAndPacketFrameInfo) {
  FrameMarkingInfo info;
  EXPECT_EQ(FrameDescriptorExtension::Size(info), 1u);
  info.has_trailer = 1;
  EXPECT_EQ(FrameDescriptorExtension::Size(info), 3u);
  info.start_of_frame = 1;
  EXPECT_EQ(FrameDescriptorExtension::Size(info), 5u);
  info.has_trailer = 0;
  info.frame_type = 2;
  info.descriptor_number = 300;  // two base-128 digits
  EXPECT_EQ(FrameDescriptorExtension::Size(info), 5u);
  info.frame_type = 5;
  info.descriptor_lists = {{1, 2}, {3}};
  EXPECT_EQ(FrameDescriptorExtension::Size(info), 7u);

  // Frame boundaries: the descriptor first, the marker bit for the end.
  VXNetRtpPacket packet(DefaultVideoExtensionMap());
  info = FrameMarkingInfo();
  info.start_of_frame = 1;
  info.frame_type = 4;
  info.frame_number = 77;
  info.temporal_id = 1;
  ASSERT_TRUE(SetRtpExtension<FrameDescriptorExtension>(
      packet, FrameDescriptorExtension::Size(info), info));
  packet.SetMarker(true);
  const RtpPacketFrameInfo frame = GetRtpPacketFrameInfo(packet);
  EXPECT_EQ(frame.first_packet, 1);
  EXPECT_EQ(frame.last_packet, 1);
  EXPECT_EQ(frame.key_frame, 1);
  EXPECT_EQ(frame.temporal_id, 1);
  EXPECT_EQ(frame.frame_number, 77u);
  VXNetRtpPacket plain;
  plain.meta()->is_key = 1;
  const RtpPacketFrameInfo defaults = GetRtpPacketFrameInfo(plain);
  EXPECT_EQ(defaults.key_frame, 1);
  EXPECT_EQ(defaults.first_packet, 1);
}

TEST(RtpExtensionTextTest, MidAndStreamIdsFromPackets) {
  VXNetRtpPacket packet({{kRtpExtMid, 1}, {kRtpExtRtpStreamId, 2}, {kRtpExtRepairedRtpStreamId, 3}});
  ASSERT_TRUE(SetRtpExtension<MidExtension>(packet, 2, std::string_view("v0")));
  ASSERT_TRUE(SetRtpExtension<RtpStreamIdExtension>(packet, 2, std::string_view("hi")));
  EXPECT_FALSE(SetRtpExtension<RepairedRtpStreamIdExtension>(packet, 3, std::string_view("long text")));
  std::string mid, rsid, repaired;
  EXPECT_TRUE(packet.GetMid(mid));
  EXPECT_EQ(mid, "v0");
  EXPECT_TRUE(packet.GetRsid(rsid));
  EXPECT_EQ(rsid, "hi");
  EXPECT_FALSE(packet.GetRepairedRsid(repaired));
}

}  // namespace
}  // namespace vexa

namespace vexa {
namespace {

// The received-header record: well-formed values with their flags, malformed
// ones left as constructed.
TEST(RtpHeaderRecordTest, FillHeaderTakesWellFormedExtensionsOnly) {
  const VXRtpExtensionMap map = {{kRtpExtTransmissionTimeOffset, 1}, {kRtpExtVideoRotation, 2},
                                 {kRtpExtVideoContentType, 3},       {kRtpExtPlayoutDelay, 4},
                                 {kRtpExtMid, 5},                     {kRtpExtColorSpace, 6},
                                 {kRtpExtStreamSyncInfo, 7},          {kRtpExtVideoTiming, 8}};
  VXNetRtpPacket packet(map);
  packet.SetCsrcs({11, 22});
  packet.SetSequenceNumber(9);
  packet.SetMarker(true);
  ASSERT_TRUE(SetRtpExtension<TransmissionOffsetExtension>(packet, 3, int32_t{-7}));
  packet.AllocateExtension(kRtpExtVideoRotation, 1).data[0] = 0x03;
  packet.AllocateExtension(kRtpExtVideoContentType, 1).data[0] = 64;  // refused
  const VXExtensionView delay = packet.AllocateExtension(kRtpExtPlayoutDelay, 3);
  delay.data[1] = 0xA0;  // maximum below minimum: refused
  delay.data[2] = 0x05;
  ASSERT_TRUE(SetRtpExtension<MidExtension>(packet, 2, std::string_view("v1")));
  RtpColorSpace color;
  color.primaries = 1;
  color.transfer = 1;
  color.matrix = 1;
  ASSERT_TRUE(SetRtpExtension<ColorSpaceExtension>(packet, 4, color));
  ASSERT_TRUE(SetRtpExtension<StreamSyncInfoExtension>(packet, 3, std::string_view("abc")));
  packet.AllocateExtension(kRtpExtVideoTiming, 11);  // neither 12 nor 13 bytes
  std::memset(packet.AllocatePayload(5), 1, 5);
  ASSERT_TRUE(packet.SetPadding(3));
  const Bytes wire = packet.Serialize();
  VXNetRtpPacket parsed(map);
  ASSERT_TRUE(parsed.Parse(wire.data(), wire.size()));

  VXNetRtpHeader header;
  parsed.FillHeader(header);
  EXPECT_TRUE(header.marker);
  EXPECT_EQ(header.sequence_number, 9);
  EXPECT_EQ(header.csrc_count, 2);
  EXPECT_EQ(header.csrcs[1], 22u);
  EXPECT_EQ(header.padding_length, 3u);
  EXPECT_EQ(header.header_length, parsed.header_size());
  EXPECT_TRUE(header.has_transmission_time_offset);
  EXPECT_EQ(header.transmission_time_offset, -7);
  EXPECT_TRUE(header.has_video_rotation);
  EXPECT_EQ(header.video_rotation, 3) << "the raw byte, not degrees";
  EXPECT_FALSE(header.has_video_content_type);
  EXPECT_FALSE(header.has_video_timing);
  EXPECT_EQ(header.playout_delay.min_ms, -1);
  EXPECT_EQ(header.playout_delay.max_ms, -1);
  EXPECT_EQ(std::string(header.mid.data()), "v1");
  EXPECT_EQ(header.stream_id[0], 0);
  ASSERT_NE(header.color_space, nullptr);
  EXPECT_EQ(header.color_space->primaries, 1);
  EXPECT_EQ(header.stream_sync_info, "abc");
  EXPECT_FALSE(header.has_absolute_send_time);
}

}  // namespace
}  // namespace vexa
