// Payload formats: splitting, packetizer selection, and split -> depacketize
// round trips of random frames for H.264, QuillVC1 and the generic format.
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "src/vexa/nodes/network/rtp_packet/rtp_format/rtp_format_h264.h"
#include "src/vexa/nodes/network/rtp_packet/rtp_format/rtp_format_quillvc1.h"
#include "src/vexa/nodes/network/rtp_packet/rtp_format/rtp_format_video_generic.h"
#include "src/vexa/nodes/network/rtp_packet/rtp_format/vx_nal_parameter_sets.h"

namespace vexa {
namespace {

using Bytes = std::vector<uint8_t>;

PayloadSizeLimits Limits(int max, int first = 0, int last = 0, int single = 0,
                         uint64_t split = 0, int min_count = 1) {
  PayloadSizeLimits limits;
  limits.max_payload_len = max;
  limits.first_packet_reduction_len = first;
  limits.last_packet_reduction_len = last;
  limits.single_packet_reduction_len = single;
  limits.split_packet_len = split;
  limits.min_packet_count = min_count;
  return limits;
}

TEST(SplitAboutEquallyTest, WorkedCases) {
  struct Case {
    int length;
    PayloadSizeLimits limits;
    std::vector<int> sizes;
  };
  const Case cases[] = {
      {1000, Limits(1100, 0, 0, 12), {1000}},
      {1000, Limits(990), {500, 500}},
      {2501, Limits(1000, 4, 0), {831, 835, 835}},
      {1000, Limits(1100, 0, 0, 0, 500, 4), {500, 500}},
      {1, Limits(10, 0, 0, 20), {}},
      {100, Limits(10, 10, 0), {}},
      {10, Limits(3, 0, 0), {2, 2, 3, 3}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitAboutEqually(c.length, c.limits), c.sizes) << c.length;
  }
}

// Every split adds up, honours each packet's room and is balanced.
TEST(SplitAboutEquallyTest, RandomSplitsFitAndBalance) {
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    const int max = 20 + static_cast<int>(rng() % 1400);
    const int first = static_cast<int>(rng() % 15);
    const int last = static_cast<int>(rng() % 15);
    const int length = 30 + static_cast<int>(rng() % 20000);
    const PayloadSizeLimits limits = Limits(max, first, last, first + last);
    const std::vector<int> sizes = SplitAboutEqually(length, limits);
    ASSERT_FALSE(sizes.empty());
    int sum = 0;
    for (int s : sizes) {
      ASSERT_GT(s, 0);
      sum += s;
    }
    ASSERT_EQ(sum, length);
    if (sizes.size() == 1) {
      ASSERT_LE(length + first + last, max);
      continue;
    }
    ASSERT_LE(sizes.front() + first, max);
    ASSERT_LE(sizes.back() + last, max);
    if (sizes.size() > 3) {
      const auto [lo, hi] = std::minmax_element(sizes.begin() + 1, sizes.end() - 1);
      ASSERT_LE(*hi - *lo, 1) << round;
    }
    for (int s : sizes) ASSERT_LE(s, max);
  }
}

// ---- frames and round trips ----

struct Frame {
  Bytes bytes;
  std::vector<NalUnitSpan> units;
};

// NAL units of the given sizes with a one- or two-byte header.
Frame MakeFrame(const std::vector<size_t>& sizes, size_t header, std::mt19937& rng) {
  Frame frame;
  for (size_t size : sizes) {
    frame.units.push_back({frame.bytes.size(), size});
    for (size_t i = 0; i < size; ++i) frame.bytes.push_back(static_cast<uint8_t>(rng()));
    uint8_t* unit = frame.bytes.data() + frame.units.back().offset;
    if (header == 1) {
      unit[0] = static_cast<uint8_t>((unit[0] & 0x60) | 1);  // slice, F clear
    } else {
      unit[0] = static_cast<uint8_t>(1 << 1);  // trailing picture
      unit[1] = 0x01;
    }
    if (size > header) unit[header] = 0xE0;  // slice header ids of 0
  }
  return frame;
}

std::vector<std::unique_ptr<VXNetRtpPacket>> Drain(VXNetRtpPacketizer& packetizer,
                                                   size_t capacity = 1450) {
  std::vector<std::unique_ptr<VXNetRtpPacket>> packets;
  const size_t expected = packetizer.NumPackets();
  for (size_t i = 0; i < expected; ++i) {
    auto packet = std::make_unique<VXNetRtpPacket>(VXRtpExtensionMap(), capacity);
    EXPECT_TRUE(packetizer.NextPacket(packet.get())) << i;
    EXPECT_EQ(packet->Marker(), i + 1 == expected) << i;
    packets.push_back(std::move(packet));
  }
  VXNetRtpPacket extra;
  EXPECT_FALSE(packetizer.NextPacket(&extra));
  EXPECT_EQ(packetizer.NumPackets(), 0u);
  return packets;
}

// Rebuilds the NAL units a receiver gets from the depacketized payloads.
std::vector<Bytes> Reassemble(VXNetRtpDepacketizer& depacketizer,
                              const std::vector<std::unique_ptr<VXNetRtpPacket>>& packets,
                              size_t header) {
  std::vector<Bytes> units;
  bool in_fragment = false;
  for (const auto& packet : packets) {
    ParsedPayload parsed;
    EXPECT_TRUE(depacketizer.Parse(&parsed, packet->payload(), packet->payload_size()));
    const RTPVideoHeaderH264* codec =
        header == 1 ? parsed.video.h264_header.get() : parsed.video.quillvc1_header.get();
    if (codec == nullptr) return {};
    const Bytes payload(parsed.payload, parsed.payload + parsed.payload_length);
    switch (codec->packetization_type) {
      case 0:
        units.push_back(payload);
        in_fragment = false;
        break;
      case 1: {
        size_t at = header;
        while (at + 2 <= payload.size()) {
          const size_t size = static_cast<size_t>((payload[at] << 8) | payload[at + 1]);
          units.emplace_back(payload.begin() + at + 2, payload.begin() + at + 2 + size);
          at += 2 + size;
        }
        in_fragment = false;
        break;
      }
      case 2:
        if (parsed.video.is_first_packet_in_frame || !in_fragment) {
          EXPECT_TRUE(parsed.video.is_first_packet_in_frame);
          units.push_back(payload);
        } else {
          units.back().insert(units.back().end(), payload.begin(), payload.end());
        }
        in_fragment = true;
        break;
    }
  }
  return units;
}

std::vector<Bytes> UnitsOf(const Frame& frame) {
  std::vector<Bytes> units;
  for (const auto& u : frame.units) {
    units.emplace_back(frame.bytes.begin() + u.offset, frame.bytes.begin() + u.offset + u.length);
  }
  return units;
}

struct SizeClass {
  const char* name;
  std::vector<size_t> units;
};

const SizeClass kSizeClasses[] = {
    {"one tiny unit", {3}},
    {"several small units", {20, 35, 7, 60}},
    {"unit of one packet", {1000}},
    {"unit over several packets", {5000}},
    {"mixed", {12, 4000, 30, 30, 1100, 2}},
    {"large frame", {100000}},
};

TEST(RtpFormatRoundTripTest, H264FramesOfEverySizeClass) {
  std::mt19937 rng(11);
  for (const SizeClass& size_class : kSizeClasses) {
    for (const PayloadSizeLimits& limits :
         {Limits(1188, 10, 4, 14), Limits(1188, 0, 0, 0, 600, 1), Limits(300)}) {
      const Frame frame = MakeFrame(size_class.units, 1, rng);
      VXNetRtpPacketizerH264 packetizer(FragmentsOf(frame.bytes.data(), frame.bytes.size(),
                                                    frame.units, 1),
                                        limits);
      ASSERT_GT(packetizer.NumPackets(), 0u) << size_class.name;
      const auto packets = Drain(packetizer);
      for (size_t i = 0; i < packets.size(); ++i) {
        int64_t room = limits.max_payload_len;
        if (packets.size() == 1) {
          room -= limits.single_packet_reduction_len;
        } else if (i == 0) {
          room -= limits.first_packet_reduction_len;
        } else if (i + 1 == packets.size()) {
          room -= limits.last_packet_reduction_len;
        }
        EXPECT_LE(static_cast<int64_t>(packets[i]->payload_size()), room)
            << size_class.name << " packet " << i;
      }
      RtpDepacketizerH264 depacketizer;
      EXPECT_EQ(Reassemble(depacketizer, packets, 1), UnitsOf(frame)) << size_class.name;
    }
  }
}

TEST(RtpFormatRoundTripTest, QuillVC1FramesOfEverySizeClass) {
  std::mt19937 rng(12);
  for (const SizeClass& size_class : kSizeClasses) {
    for (const PayloadSizeLimits& limits : {Limits(1188, 10, 4, 14), Limits(400)}) {
      const Frame frame = MakeFrame(size_class.units, 2, rng);
      VXNetRtpPacketizerQuillVC1 packetizer(frame.bytes.data(), frame.bytes.size(), limits,
                                            frame.units);
      ASSERT_GT(packetizer.NumPackets(), 0u) << size_class.name;
      const auto packets = Drain(packetizer);
      for (const auto& packet : packets) {
        EXPECT_LE(static_cast<int64_t>(packet->payload_size()), limits.max_payload_len);
      }
      VXNetRtpDepacketizerQuillVC1 depacketizer;
      EXPECT_EQ(Reassemble(depacketizer, packets, 2), UnitsOf(frame)) << size_class.name;
    }
  }
}

TEST(RtpFormatRoundTripTest, GenericFramesOfEverySizeClass) {
  std::mt19937 rng(13);
  for (size_t size : {1u, 50u, 1100u, 1101u, 5000u, 100000u}) {
    Bytes frame(size);
    for (auto& b : frame) b = static_cast<uint8_t>(rng());
    VXNetRtpPacketizerGeneric packetizer(frame.data(), frame.size(), Limits(1101), 1);
    const auto packets = Drain(packetizer);
    ASSERT_FALSE(packets.empty()) << size;
    Bytes rebuilt;
    VXNetRtpDepacketizerGeneric depacketizer;
    for (size_t i = 0; i < packets.size(); ++i) {
      ParsedPayload parsed;
      ASSERT_TRUE(depacketizer.Parse(&parsed, packets[i]->payload(), packets[i]->payload_size()));
      EXPECT_EQ(parsed.frame_type, 1);
      EXPECT_EQ(parsed.video.is_first_packet_in_frame, i == 0);
      rebuilt.insert(rebuilt.end(), parsed.payload, parsed.payload + parsed.payload_length);
    }
    EXPECT_EQ(rebuilt, frame) << size;
  }
}

// ---- H.264 specifics ----

TEST(RtpFormatH264Test, SmallUnitsAggregateWithTheFirstUnitsNri) {
  std::mt19937 rng(1);
  Frame frame = MakeFrame({10, 20, 30}, 1, rng);
  frame.bytes[frame.units[0].offset] = 0x67;  // NRI 3, SPS
  frame.bytes[frame.units[1].offset] = 0x28;  // NRI 1
  VXNetRtpPacketizerH264 packetizer(
      FragmentsOf(frame.bytes.data(), frame.bytes.size(), frame.units, 1), Limits(1188));
  ASSERT_EQ(packetizer.NumPackets(), 1u);
  const auto packets = Drain(packetizer);
  const uint8_t* p = packets[0]->payload();
  EXPECT_EQ(p[0], 0x60 | 24);
  EXPECT_EQ(packets[0]->payload_size(), 1u + 3 * 2 + 60);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[2], 10);
}

TEST(RtpFormatH264Test, SingleUnitBelowCapacityIsBareAndAtCapacityIsFragmented) {
  std::mt19937 rng(2);
  const PayloadSizeLimits limits = Limits(1000, 0, 0, 10);
  Frame small = MakeFrame({989}, 1, rng);
  VXNetRtpPacketizerH264 bare(FragmentsOf(small.bytes.data(), small.bytes.size(), small.units, 1),
                              limits);
  auto packets = Drain(bare);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(Bytes(packets[0]->payload(), packets[0]->payload() + 989), small.bytes);
  Frame exact = MakeFrame({990}, 1, rng);
  VXNetRtpPacketizerH264 split(FragmentsOf(exact.bytes.data(), exact.bytes.size(), exact.units, 1),
                               limits);
  packets = Drain(split);
  ASSERT_GE(packets.size(), 2u);
  EXPECT_EQ(packets[0]->payload()[0] & 0x1F, 28);
  EXPECT_EQ(packets[0]->payload()[1] & 0xC0, 0x80);
  EXPECT_EQ(packets.back()->payload()[1] & 0xC0, 0x40);
}

TEST(RtpFormatH264Test, SplitLengthFragmentsUnitsThatWouldFit) {
  std::mt19937 rng(3);
  Frame frame = MakeFrame({400}, 1, rng);
  VXNetRtpPacketizerH264 packetizer(
      FragmentsOf(frame.bytes.data(), frame.bytes.size(), frame.units, 1),
      Limits(1188, 0, 0, 0, 600, 1));
  EXPECT_EQ(Drain(packetizer).size(), 2u);
}

TEST(RtpFormatH264Test, SingleNalModeRefusesOversizedUnits) {
  std::mt19937 rng(4);
  Frame frame = MakeFrame({100, 2000}, 1, rng);
  PayloadSizeLimits limits = Limits(1188);
  limits.packetization_mode = 1;
  VXNetRtpPacketizerH264 packetizer(
      FragmentsOf(frame.bytes.data(), frame.bytes.size(), frame.units, 1), limits);
  EXPECT_EQ(packetizer.NumPackets(), 0u);
  VXNetRtpPacket packet;
  EXPECT_FALSE(packetizer.NextPacket(&packet));
}

TEST(RtpFormatH264Test, MalformedPayloadsAreRefused) {
  struct Case {
    const char* name;
    Bytes payload;
  };
  const Case cases[] = {
      {"empty", {}},
      {"fu-a truncated", {28}},
      {"stap-a header truncated", {24, 0, 1}},
      {"stap-a size beyond end", {24, 0, 9, 0x41, 1}},
      {"stap-a odd size field", {24, 0, 1, 0x41, 0}},
      {"stap-a empty unit", {24, 0, 0, 0, 1, 0x41}},
      {"stap-a nested", {24, 0, 2, 24, 0}},
      {"fu-a start beyond buffer", Bytes(1502, 0x5C)},
  };
  for (const Case& c : cases) {
    RtpDepacketizerH264 depacketizer;
    ParsedPayload parsed;
    Bytes payload = c.payload;
    if (!payload.empty() && payload.size() == 1502) payload[1] = 0x85;
    EXPECT_FALSE(depacketizer.Parse(&parsed, payload.data(), payload.size())) << c.name;
  }
  Bytes fu_start(1501, 0x11);
  fu_start[0] = 0x7C;
  fu_start[1] = 0x85;
  RtpDepacketizerH264 depacketizer;
  ParsedPayload parsed;
  ASSERT_TRUE(depacketizer.Parse(&parsed, fu_start.data(), fu_start.size()));
  EXPECT_EQ(parsed.payload[0], 0x65);  // rebuilt header: NRI 3, IDR
  EXPECT_EQ(parsed.payload_length, 1500u);
  EXPECT_EQ(parsed.frame_type, 1);
}

TEST(RtpFormatH264Test, StapAKeepsTenUnitsAndReadsTheSps) {
  // Baseline SPS of 1280x720: profile 66, level 31, id 0.
  const Bytes sps = {0x67, 0x42, 0x00, 0x1F, 0xDA, 0x01, 0x40, 0x16, 0xE4};
  Bytes stap = {24};
  auto add = [&](const Bytes& unit) {
    stap.push_back(static_cast<uint8_t>(unit.size() >> 8));
    stap.push_back(static_cast<uint8_t>(unit.size()));
    stap.insert(stap.end(), unit.begin(), unit.end());
  };
  add(sps);
  for (int i = 0; i < 10; ++i) add({0x65, 0xB8});
  RtpDepacketizerH264 depacketizer;
  ParsedPayload parsed;
  ASSERT_TRUE(depacketizer.Parse(&parsed, stap.data(), stap.size()));
  EXPECT_EQ(parsed.frame_type, 1);
  EXPECT_EQ(parsed.video.width, 1280);
  EXPECT_EQ(parsed.video.height, 720);
  EXPECT_EQ(parsed.video.h264_header->nalus_length, 10u);
  EXPECT_EQ(parsed.video.h264_header->nalus[0].sps_id, 0);
  EXPECT_EQ(parsed.payload_length, stap.size());

  const Bytes pps = {0x68, 0xCE, 0x38, 0x80};  // pps id 0, sps id 0
  ParsedPayload pps_parsed;
  ASSERT_TRUE(depacketizer.Parse(&pps_parsed, pps.data(), pps.size()));
  EXPECT_EQ(pps_parsed.frame_type, 2);
  EXPECT_EQ(pps_parsed.video.h264_header->nalus[0].pps_id, 0);
  EXPECT_EQ(pps_parsed.video.h264_header->nalus[0].sps_id, 0);
}

// ---- QuillVC1 specifics ----

TEST(RtpFormatQuillVC1Test, FragmentHeadersAndRebuiltUnitHeader) {
  Bytes unit(3000, 0x33);
  unit[0] = 0x26;  // type 19
  unit[1] = 0x01;
  const std::vector<NalUnitSpan> table = {{0, unit.size()}};
  VXNetRtpPacketizerQuillVC1 packetizer(unit.data(), unit.size(), Limits(1188), table);
  const auto packets = Drain(packetizer);
  ASSERT_GE(packets.size(), 3u);
  const uint8_t* first = packets.front()->payload();
  EXPECT_EQ(Bytes(first, first + 3), (Bytes{0x62, 0x01, 0x93}));
  const uint8_t* last = packets.back()->payload();
  EXPECT_EQ(Bytes(last, last + 3), (Bytes{0x62, 0x01, 0x53}));
  VXNetRtpDepacketizerQuillVC1 depacketizer;
  ParsedPayload parsed;
  ASSERT_TRUE(depacketizer.Parse(&parsed, first, packets.front()->payload_size()));
  EXPECT_EQ(parsed.payload[0], 0x26);
  EXPECT_EQ(parsed.payload[1], 0x01);
  EXPECT_EQ(parsed.frame_type, 1);
}

TEST(RtpFormatQuillVC1Test, AggregateCarriesTheForbiddenBitOfAnyUnit) {
  Bytes frame = {0x40, 0x01, 0xA0, 0x80, 0x01, 0x55, 0x44, 0x01, 0xC0};  // VPS, unit with F, PPS
  const std::vector<NalUnitSpan> table = {{0, 3}, {3, 3}, {6, 3}};
  VXNetRtpPacketizerQuillVC1 packetizer(frame.data(), frame.size(), Limits(1188), table);
  const auto packets = Drain(packetizer);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0]->payload()[0], 0xE0);
  EXPECT_EQ(packets[0]->payload()[1], 0x01);
  VXNetRtpDepacketizerQuillVC1 depacketizer;
  ParsedPayload parsed;
  ASSERT_TRUE(depacketizer.Parse(&parsed, packets[0]->payload(), packets[0]->payload_size()));
  const auto& header = *parsed.video.quillvc1_header;
  EXPECT_EQ(header.packetization_type, 1);
  EXPECT_EQ(header.nalu_type, 32);
  ASSERT_EQ(header.nalus_length, 3u);
  EXPECT_EQ(header.nalus[0].vps_id, 0x0A);
  EXPECT_EQ(header.nalus[2].pps_id, 0);
  EXPECT_EQ(header.nalus[2].format_tag, 2);
  EXPECT_EQ(parsed.frame_type, 1);  // a PPS marks a key frame here
}

TEST(RtpFormatQuillVC1Test, MalformedPayloadsAreRefused) {
  const std::vector<Bytes> cases = {
      {}, {0x62, 0x01}, {0x60, 0x01, 0x00, 0x01}, {0x60, 0x01, 0x00, 0x05, 0x26, 0x01},
      {0x60, 0x01, 0x00, 0x01, 0x26}, {0x60, 0x01, 0x00, 0x02, 0x62, 0x01}};
  for (const Bytes& payload : cases) {
    VXNetRtpDepacketizerQuillVC1 depacketizer;
    ParsedPayload parsed;
    EXPECT_FALSE(depacketizer.Parse(&parsed, payload.data(), payload.size())) << payload.size();
  }
}

// ---- generic specifics ----

TEST(RtpFormatGenericTest, HeadersMarkersAndSplitting) {
  Bytes frame(2000, 0xAA);
  VXNetRtpPacketizerGeneric key(frame.data(), frame.size(), Limits(1101), 1);
  auto packets = Drain(key);
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0]->payload()[0], 0x03);
  EXPECT_EQ(packets[1]->payload()[0], 0x01);
  EXPECT_EQ(packets[0]->payload_size(), 1001u);
  VXNetRtpPacketizerGeneric delta(frame.data(), 10, Limits(1101), 2);
  packets = Drain(delta);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0]->payload()[0], 0x02);
  VXNetRtpPacketizerGeneric forced(frame.data(), 10, Limits(1101, 0, 0, 0, 4, 1), 2);
  EXPECT_GE(forced.NumPackets(), 2u);
  VXNetRtpPacketizerGeneric one_byte(frame.data(), 1, Limits(1101, 0, 0, 0, 4, 1), 2);
  EXPECT_EQ(one_byte.NumPackets(), 0u);
}

TEST(RtpFormatGenericTest, ReadsBothHeaderForms) {
  VXNetRtpDepacketizerGeneric depacketizer;
  ParsedPayload parsed;
  const Bytes short_extended = {0x06, 0x81};
  EXPECT_FALSE(depacketizer.Parse(&parsed, short_extended.data(), short_extended.size()));
  const Bytes extended = {0x07, 0x80, 0x05, 'a', 'b'};
  ASSERT_TRUE(depacketizer.Parse(&parsed, extended.data(), extended.size()));
  EXPECT_EQ(parsed.frame_type, 1);
  EXPECT_TRUE(parsed.video.is_first_packet_in_frame);
  EXPECT_EQ(parsed.video.generic_descriptor->frame_number, 5);
  EXPECT_EQ(parsed.payload, extended.data() + 3);
  const Bytes ignored_bits = {0xF8, 'x'};
  ParsedPayload plain;
  ASSERT_TRUE(depacketizer.Parse(&plain, ignored_bits.data(), ignored_bits.size()));
  EXPECT_EQ(plain.frame_type, 2);
  EXPECT_FALSE(plain.video.is_first_packet_in_frame);
  EXPECT_EQ(plain.payload_length, 1u);
}

TEST(RtpFormatSelectionTest, CodecAndEncryptionChooseThePacketizer) {
  Bytes unit(3000, 0x10);
  unit[0] = 0x26;
  unit[1] = 0x01;
  VXEncodedFrameView frame;
  frame.data = unit.data();
  frame.size = unit.size();
  frame.nal_units = {{0, unit.size()}};
  frame.codec = 1;
  auto quill = VXNetRtpPacketizer::Create(frame, Limits(1188));
  VXNetRtpPacket packet;
  ASSERT_TRUE(quill->NextPacket(&packet));
  EXPECT_EQ(packet.payload()[0], 0x62);
  frame.encrypted = true;
  auto generic = VXNetRtpPacketizer::Create(frame, Limits(1188));
  ASSERT_TRUE(generic->NextPacket(&packet));
  EXPECT_EQ(packet.payload()[0], 0x02);
  frame.encrypted = false;
  frame.codec = 0;
  auto h264 = VXNetRtpPacketizer::Create(frame, Limits(1188));
  ASSERT_TRUE(h264->NextPacket(&packet));
  EXPECT_EQ(packet.payload()[0] & 0x1F, 28);
  // Table entries outside the frame, or shorter than a NAL header, are left out.
  const std::vector<Fragment> kept =
      FragmentsOf(unit.data(), 10, {{5, 10}, {0, 0}, {2, 3}, {9, 1}, {SIZE_MAX, 2}}, 2);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].data, unit.data() + 2);
  EXPECT_EQ(kept[0].length, 3u);
  EXPECT_NE(dynamic_cast<RtpDepacketizerH264*>(VXNetRtpDepacketizer::Create(0).get()), nullptr);
  EXPECT_NE(dynamic_cast<VXNetRtpDepacketizerQuillVC1*>(VXNetRtpDepacketizer::Create(1).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<VXNetRtpDepacketizerGeneric*>(VXNetRtpDepacketizer::Create(7).get()),
            nullptr);
}

}  // namespace
}  // namespace vexa
