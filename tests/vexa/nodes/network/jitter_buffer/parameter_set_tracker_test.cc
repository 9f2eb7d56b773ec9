// H.264 and QuillVC1 parameter-set trackers and the sprop-parameter-sets
// decoding: in-band and out-of-band parameter sets, Annex B conversion,
// key-frame requests and malformed input.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rtc/util/base64.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_h264_sprop_parameter_sets.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_h264_sps_pps_tracker.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_quillvc1_vps_sps_pps_tracker.h"
#include "tests/fakes/log_capture.h"
#include "tests/vexa/nodes/network/jitter_buffer/video_stream_fixture.h"

namespace vexa {
namespace {

using Bytes = std::vector<uint8_t>;
using video_test::kH264Pps;
using video_test::kH264Sps;

Bytes Payload(const VXNetVCMPacket& p) { return Bytes(p.data.get(), p.data.get() + p.size_bytes); }

Bytes Aggregate(size_t header_bytes, const std::vector<Bytes>& units) {
  Bytes out(header_bytes, 0);
  out[0] = header_bytes == 1 ? 24 : 0x60;
  for (const Bytes& u : units) {
    out.push_back(static_cast<uint8_t>(u.size() >> 8));
    out.push_back(static_cast<uint8_t>(u.size()));
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

Bytes AnnexB(const std::vector<Bytes>& units) {
  Bytes out;
  for (const Bytes& u : units) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

// A packet with the given NAL entries (type, vps, sps, pps ids).
VXNetVCMPacket NalPacket(int32_t codec, const Bytes& payload, bool aggregate, bool first,
                         std::vector<NaluInfo> nalus, int32_t width = 0, int32_t height = 0) {
  VXNetVCMPacket p;
  p.codec = codec;
  p.video_header.is_first_packet_in_frame = first;
  p.width = width;
  p.height = height;
  auto header = std::make_shared<RTPVideoHeaderH264>();
  header->packetization_type = aggregate ? 1 : 0;
  for (const NaluInfo& n : nalus) header->nalus[header->nalus_length++] = n;
  if (codec == 3) {
    p.video_header.h264_header = header;
  } else {
    p.video_header.quillvc1_header = std::make_shared<RTPVideoHeaderQuillVC1>();
    static_cast<RTPVideoHeaderH264&>(*p.video_header.quillvc1_header) = *header;
  }
  p.SetPayload(payload.data(), payload.size());
  return p;
}

const Bytes kIdr = {0x65, 0xB8, 0x11, 0x22};

TEST(H264SpsPpsTrackerTest, InBandSetsAndAnnexBConversion) {
  struct Case {
    const char* name;
    std::vector<VXNetVCMPacket (*)()> packets;  // fed in order, the last is checked
    VXNetFixResult result;
    Bytes output;  // empty: payload unchanged
    const char* warning;
  };
  static const Bytes stap = Aggregate(1, {kH264Sps, kH264Pps, kIdr});
  const Case cases[] = {
      {"STAP-A with SPS, PPS and IDR",
       {[] {
         return NalPacket(3, stap, true, true,
                          {{7, -1, 0, -1, 0}, {8, -1, 0, 0, 0}, {5, -1, -1, 0, 0}}, 1280, 720);
       }},
       kFixInsert, AnnexB({kH264Sps, kH264Pps, kIdr}), nullptr},
      {"IDR whose PPS was never seen",
       {[] { return NalPacket(3, kIdr, false, true, {{5, -1, -1, 3, 0}}); }},
       kFixInsert, AnnexB({kIdr}), "No PPS with id << 3 received"},
      {"IDR without PPS id",
       {[] { return NalPacket(3, kIdr, false, true, {{5, -1, -1, -1, 0}}); }},
       kFixRequestKeyFrame, {}, "No PPS id in IDR nalu."},
      {"IDR in a later packet: copied as is",
       {[] { return NalPacket(3, kIdr, false, false, {{5, -1, -1, -1, 0}}); }},
       kFixInsert, kIdr, nullptr},
      {"STAP-A whose last length runs past the end",
       {[] {
         Bytes bad = Aggregate(1, {kH264Sps});
         bad.insert(bad.end(), {0x00, 0x0A, 1, 2, 3, 4});
         return NalPacket(3, bad, true, true, {{7, -1, 0, -1, 0}});
       }},
       kFixDrop, {}, nullptr},
  };
  for (const Case& c : cases) {
    vedodado::testing::LogCapture log;
    VXNetH264SpsPpsTracker tracker;
    VXNetVCMPacket packet;
    VXNetFixResult result = kFixInsert;
    for (auto make : c.packets) {
      packet = make();
      result = tracker.fix_packet_bitstream(&packet);
    }
    const Bytes before = Payload(c.packets.back()());
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(Payload(packet), c.output.empty() ? before : c.output) << c.name;
    if (c.warning != nullptr) EXPECT_EQ(log.Matching(c.warning).size(), 1u) << c.name;
  }
}

TEST(H264SpsPpsTrackerTest, InBandSetsGiveTheKeyFrameItsPictureSize) {
  VXNetH264SpsPpsTracker tracker;
  auto sets = NalPacket(3, Aggregate(1, {kH264Sps, kH264Pps}), true, true,
                        {{7, -1, 0, -1, 0}, {8, -1, 0, 0, 0}}, 1280, 720);
  ASSERT_EQ(tracker.fix_packet_bitstream(&sets), kFixInsert);
  auto idr = NalPacket(3, kIdr, false, true, {{5, -1, -1, 0, 0}});
  ASSERT_EQ(tracker.fix_packet_bitstream(&idr), kFixInsert);
  EXPECT_EQ(idr.width, 1280);
  EXPECT_EQ(idr.height, 720);
  EXPECT_EQ(Payload(idr), AnnexB({kIdr}));  // in-band sets are never prepended
  EXPECT_EQ(tracker.sps_map().at(0).data, nullptr);
}

TEST(H264SpsPpsTrackerTest, OutOfBandSetsArePrependedToEveryIdr) {
  struct Case {
    size_t entries_before;
    size_t entries_after;
    bool warned;
  };
  for (const Case& c : {Case{1, 3, false}, Case{8, 10, false}, Case{9, 9, true}}) {
    vedodado::testing::LogCapture log;
    VXNetH264SpsPpsTracker tracker;
    tracker.insert_out_of_band(kH264Sps, kH264Pps);
    EXPECT_EQ(log.Matching("Inserted SPS id 0 and PPS id 0 (referencing SPS 0)").size(), 1u);
    std::vector<NaluInfo> nalus(c.entries_before, NaluInfo{1, -1, -1, 0, 0});
    nalus[0] = NaluInfo{5, -1, -1, 0, 0};
    auto idr = NalPacket(3, kIdr, false, true, nalus);
    ASSERT_EQ(tracker.fix_packet_bitstream(&idr), kFixInsert);
    EXPECT_EQ(Payload(idr), AnnexB({kH264Sps, kH264Pps, kIdr}));
    EXPECT_EQ(idr.width, 1280);
    const auto& header = *idr.video_header.h264_header;
    EXPECT_EQ(header.nalus_length, c.entries_after);
    EXPECT_EQ(log.Matching("Not enough space in H.264 codec header").size(), c.warned ? 1u : 0u);
    if (!c.warned) {
      EXPECT_EQ(header.nalus[c.entries_before].type, 7);
      EXPECT_EQ(header.nalus[c.entries_before + 1].type, 8);
      EXPECT_EQ(header.nalus[c.entries_before + 1].pps_id, 0);
    }
  }
}

TEST(H264SpsPpsTrackerTest, OutOfBandInsertionRejectsBadSets) {
  struct Case {
    Bytes sps;
    Bytes pps;
    const char* warning;
  };
  const Case cases[] = {
      {{}, kH264Pps, "SPS size 0 is smaller than 1"},
      {{0x68, 0x01}, kH264Pps, "SPS Nalu header missing"},
      {kH264Sps, {}, "PPS size 0 is smaller than 1"},
      {kH264Sps, {0x67}, "PPS"},
      {{0x67}, {0x68}, "Failed to parse SPS."},
      {{0x67}, {0x68}, "Failed to parse PPS."},
  };
  for (const Case& c : cases) {
    vedodado::testing::LogCapture log;
    VXNetH264SpsPpsTracker tracker;
    tracker.insert_out_of_band(c.sps, c.pps);
    EXPECT_TRUE(tracker.sps_map().empty()) << c.warning;
    EXPECT_TRUE(tracker.pps_map().empty()) << c.warning;
    EXPECT_GE(log.Matching(c.warning).size(), 1u) << c.warning;
  }
}

TEST(H264SpropTest, DecodesStrictBase64Halves) {
  struct Case {
    std::string text;
    bool ok;
    Bytes sps;
    Bytes pps;
    const char* warning;
  };
  const std::string sps64 = vedodado::Base64Encode(std::string(kH264Sps.begin(), kH264Sps.end()));
  const std::string pps64 = vedodado::Base64Encode(std::string(kH264Pps.begin(), kH264Pps.end()));
  const Case cases[] = {
      {"Zw==,aA==", true, {0x67}, {0x68}, nullptr},
      {sps64 + "," + pps64, true, kH264Sps, kH264Pps, nullptr},
      {",aA==", false, {}, {}, "Invalid seperator position 0 *,aA==*"},
      {"Zw==,", false, {}, {}, "Invalid seperator position 4 *Zw==,*"},
      {"Zw==aA==", false, {}, {}, "Invalid seperator position 18446744073709551615 *Zw==aA==*"},
      {"Zw ==,aA==", false, {}, {}, "Failed to decode sprop/sps *Zw ==,aA==*"},
      {"Zw==,aA", false, {}, {}, "Failed to decode sprop/pps *Zw==,aA*"},
      {"Zw==,a!==", false, {}, {}, "Failed to decode sprop/pps"},
  };
  for (const Case& c : cases) {
    vedodado::testing::LogCapture log;
    VXNetH264SpropParameterSets sprop;
    EXPECT_EQ(sprop.decode_sprop(c.text), c.ok) << c.text;
    EXPECT_EQ(log.Matching("Parsing sprop \"" + c.text + "\"").size(), 1u) << c.text;
    if (c.ok) {
      EXPECT_EQ(sprop.sps_nalu(), c.sps) << c.text;
      EXPECT_EQ(sprop.pps_nalu(), c.pps) << c.text;
    } else {
      EXPECT_EQ(log.Matching(c.warning).size(), 1u) << c.text;
    }
  }
}

// QuillVC1: VPS 0x40 0x01, SPS 0x42 0x01, PPS 0x44 0x01, CRA slice 0x2A 0x01.
const Bytes kQvcVps = {0x40, 0x01, 0x0C};
const Bytes kQvcSps = {0x42, 0x01, 0x01};
const Bytes kQvcPps = {0x44, 0x01, 0xC0};
const Bytes kQvcCra = {0x2A, 0x01, 0xAF, 0x55};

TEST(QuillVC1TrackerTest, KeyFrameLookupsAndFallbacks) {
  struct Case {
    const char* name;
    std::vector<NaluInfo> sets;  // announced in band first (no slice)
    NaluInfo slice;
    VXNetFixResult result;
    const char* warning;
  };
  const Case cases[] = {
      {"all three known", {{32, 0, -1, -1, 2}, {33, 0, 0, -1, 2}, {34, -1, 0, 0, 2}},
       {19, 0, -1, 0, 2}, kFixInsert, nullptr},
      {"PPS 3 falls back to the last PPS seen",
       {{32, 0, -1, -1, 2}, {33, 0, 0, -1, 2}, {34, -1, 0, 1, 2}}, {19, 0, -1, 3, 2}, kFixInsert,
       nullptr},
      {"no PPS ever seen", {{32, 0, -1, -1, 2}, {33, 0, 0, -1, 2}}, {19, 0, -1, 5, 2},
       kFixRequestKeyFrame, "No PPS with id << 5 received"},
      {"PPS names an unseen SPS: the last SPS is used",
       {{32, 0, -1, -1, 2}, {33, 0, 2, -1, 2}, {34, -1, 7, 0, 2}}, {19, 0, -1, 0, 2}, kFixInsert,
       nullptr},
      {"no VPS", {{33, 4, 0, -1, 2}, {34, -1, 0, 0, 2}}, {19, 9, -1, 0, 2}, kFixRequestKeyFrame,
       "No VPS with id << 9 received"},
      {"no PPS id", {}, {16, 0, -1, -1, 2}, kFixRequestKeyFrame, "No PPS id in IDR nalu."},
  };
  for (const Case& c : cases) {
    vedodado::testing::LogCapture log;
    VXNetQuillVC1VpsSpsPpsTracker tracker;
    if (!c.sets.empty()) {
      auto sets = NalPacket(4, Aggregate(2, {kQvcVps, kQvcSps, kQvcPps}), true, true, c.sets, 640,
                            360);
      ASSERT_EQ(tracker.fix_packet_bitstream(&sets), kFixInsert) << c.name;
      EXPECT_EQ(Payload(sets), AnnexB({kQvcVps, kQvcSps, kQvcPps})) << c.name;
    }
    auto slice = NalPacket(4, kQvcCra, false, true, {c.slice});
    EXPECT_EQ(tracker.fix_packet_bitstream(&slice), c.result) << c.name;
    if (c.result == kFixInsert) {
      EXPECT_EQ(Payload(slice), AnnexB({kQvcCra})) << c.name;
      EXPECT_EQ(slice.width, 640) << c.name;
    } else {
      EXPECT_EQ(Payload(slice), kQvcCra) << c.name;
    }
    if (c.warning != nullptr) EXPECT_EQ(log.Matching(c.warning).size(), 1u) << c.name;
    // A PPS that named an unseen SPS now names the last SPS seen.
    if (c.sets.size() == 3 && c.sets[1].sps_id == 2) {
      EXPECT_EQ(tracker.pps_map().at(0).sps_id, 2) << c.name;
    }
  }
}

TEST(QuillVC1TrackerTest, AggregateHeaderIsTwoBytes) {
  VXNetQuillVC1VpsSpsPpsTracker tracker;
  auto packet = NalPacket(4, Aggregate(2, {kQvcVps, kQvcCra}), true, true, {{32, 0, -1, -1, 2}});
  ASSERT_EQ(tracker.fix_packet_bitstream(&packet), kFixInsert);
  EXPECT_EQ(Payload(packet), AnnexB({kQvcVps, kQvcCra}));
  Bytes bad = Aggregate(2, {kQvcVps});
  bad.insert(bad.end(), {0x00, 0x09, 0x01});
  auto broken = NalPacket(4, bad, true, true, {{32, 0, -1, -1, 2}});
  EXPECT_EQ(tracker.fix_packet_bitstream(&broken), kFixDrop);
  EXPECT_EQ(Payload(broken), bad);
}

TEST(QuillVC1TrackerTest, OutOfBandSizeChecks) {
  vedodado::testing::LogCapture log;
  VXNetQuillVC1VpsSpsPpsTracker tracker;
  tracker.insert_out_of_band_vps_sps_pps({0x40}, kQvcSps, kQvcPps);
  EXPECT_EQ(log.Matching("VPS size  1 is smaller than 2").size(), 1u);
  EXPECT_TRUE(tracker.vps_map().empty());
  tracker.insert_out_of_band_vps_sps_pps(kQvcVps, {0x42, 0x01}, kQvcPps);
  EXPECT_EQ(log.Matching("Failed to parse SPS.").size(), 1u);
  EXPECT_TRUE(tracker.sps_map().empty());
}

}  // namespace
}  // namespace vexa
