// Reading SEI units: payload kinds by UUID, emulation prevention, sizes that
// run past the unit, and the frame-information record of a stream-sync SEI.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "src/vexa/nodes/network/jitter_buffer/video/vx_video_sei_utils.h"

namespace vexa {
namespace {

using SeiTestBytes = std::vector<uint8_t>;

// An H.264 SEI unit (no start code): header 06, payload type, size, body, 80.
SeiTestBytes SeiTestUnit(uint8_t type, const SeiTestBytes& body, size_t declared) {
  SeiTestBytes unit = {0x06, type};
  size_t n = declared;
  while (n >= 255) {
    unit.push_back(0xFF);
    n -= 255;
  }
  unit.push_back(static_cast<uint8_t>(n));
  unit.insert(unit.end(), body.begin(), body.end());
  unit.push_back(0x80);
  return unit;
}

SeiTestBytes SeiTestWithUuid(const std::array<uint8_t, 16>& uuid, const SeiTestBytes& tail) {
  SeiTestBytes body(uuid.begin(), uuid.end());
  body.insert(body.end(), tail.begin(), tail.end());
  return body;
}

TEST(VideoSeiTest, PayloadKindsFollowTheUuid) {
  const SeiTestBytes data = {1, 2, 3, 4};
  SeiTestBytes other_uuid(16, 0x11);
  other_uuid.insert(other_uuid.end(), data.begin(), data.end());
  const SeiTestBytes long_body(300, 0x42);
  struct Case {
    const char* name;
    SeiTestBytes unit;
    int32_t kind;
    SeiTestBytes data;
  };
  const Case cases[] = {
      {"first uuid", SeiTestUnit(5, SeiTestWithUuid(kVXSeiFirstUuid, data), 20), 2, data},
      {"second uuid", SeiTestUnit(5, SeiTestWithUuid(kVXSeiSecondUuid, data), 20), 1, data},
      {"other uuid keeps it", SeiTestUnit(5, other_uuid, 20), 3, other_uuid},
      {"short payload", SeiTestUnit(100, data, 4), 3, data},
      {"size over 255", SeiTestUnit(5, long_body, 300), 3, long_body},
      {"size past the unit", SeiTestUnit(5, data, 40), 0, {}},
      {"wrong payload type", SeiTestUnit(4, SeiTestWithUuid(kVXSeiFirstUuid, data), 20), 0, {}},
      {"not an SEI unit", SeiTestBytes{0x65, 5, 4, 1, 2, 3, 4, 0x80}, 0, {}},
      {"too short", SeiTestBytes{0x06, 5, 0}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VXSeiPayload payload = parse_sei_payload(c.unit.data(), c.unit.size(), kSeiCodecH264);
    EXPECT_EQ(payload.kind, c.kind);
    EXPECT_EQ(payload.data, c.data);
  }
}

TEST(VideoSeiTest, EmulationPreventionIsRemovedBeforeReading) {
  EXPECT_EQ(remove_emulation_prevention(SeiTestBytes{0, 0, 3, 1, 0, 0, 3}.data(), 7),
            (SeiTestBytes{0, 0, 1, 0, 0}));
  // A payload 00 00 01 is carried as 00 00 03 01.
  SeiTestBytes unit = {0x06, 5, 4, 0x00, 0x00, 0x03, 0x01, 0x07, 0x80};
  const VXSeiPayload payload = parse_sei_payload(unit.data(), unit.size(), kSeiCodecH264);
  EXPECT_EQ(payload.kind, 3);
  EXPECT_EQ(payload.data, (SeiTestBytes{0, 0, 1, 7}));
}

TEST(VideoSeiTest, ExtractSortsTheUnitsOfAFrame) {
  const SeiTestBytes a = {9, 9};
  const SeiTestBytes b = {8};
  SeiTestBytes frame;
  for (const SeiTestBytes& unit :
       {SeiTestUnit(5, SeiTestWithUuid(kVXSeiFirstUuid, a), 18),
        SeiTestUnit(5, SeiTestWithUuid(kVXSeiSecondUuid, b), 17), SeiTestUnit(5, a, 2),
        SeiTestBytes{0x65, 0x88, 0x84, 0x00}}) {
    frame.insert(frame.end(), {0, 0, 0, 1});
    frame.insert(frame.end(), unit.begin(), unit.end());
  }
  VXSeiBytes first;
  VXSeiBytes second;
  std::vector<VXSeiBytes> others;
  ASSERT_TRUE(extract_sei(&first, &second, &others, frame.data(), frame.size(), kSeiCodecH264));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(*first, a);
  EXPECT_EQ(*second, b);
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(*others[0], a);
  EXPECT_FALSE(extract_sei(&first, &second, &others, frame.data(), frame.size(), 8));
  // A start code at the very end gives an empty unit.
  const SeiTestBytes empty_unit = {0, 0, 0, 0, 1};
  EXPECT_FALSE(extract_sei(&first, &second, &others, empty_unit.data(), empty_unit.size(),
                           kSeiCodecQuillVC1));
  const SeiTestBytes slice_only = {0, 0, 0, 1, 0x65, 0x88, 0x84};
  EXPECT_FALSE(extract_sei(&first, &second, &others, slice_only.data(), slice_only.size(),
                           kSeiCodecH264));
}

TEST(VideoSeiTest, FrameInfoRecordFromJson) {
  struct Case {
    const char* name;
    std::string json;
    bool found;
    int32_t profile;
    uint8_t sig_first;
    uint8_t sig_last;
  };
  const std::string sig44 = "0102030405060708090a0b0c0d0e0f101112131415ff";
  for (const Case& c :
       {Case{"full", "{\"recent_frame_info\":{\"video_fps\":25,\"audio_sr\":48000,"
                     "\"audio_profile\":\"HEv2\",\"audio_len\":371,\"audio_sig\":\"" +
                         sig44 + "\",\"audio_pts\":9000,\"video_pts\":8800}}",
             true, 29, 0x01, 0x14},
        Case{"bad digits count as 0", "{\"recent_frame_info\":{\"audio_sig\":\"zz1f\"}}", true, 0,
             0x00, 0x00},
        Case{"no object", "{\"other\":{}}", false, 0, 0, 0},
        Case{"not json", "recent_frame_info", false, 0, 0, 0}}) {
    SCOPED_TRACE(c.name);
    std::vector<VXSeiBytes> others = {
        std::make_shared<std::vector<uint8_t>>(c.json.begin(), c.json.end())};
    VXFrameInfoRecord record;
    EXPECT_EQ(parse_frame_info_sei(&others, &record, 1234), c.found);
    EXPECT_TRUE(others.empty());
    if (!c.found) {
      EXPECT_EQ(record.receive_time, 0);
      continue;
    }
    EXPECT_EQ(record.receive_time, 1234);
    EXPECT_EQ(record.audio_profile, c.profile);
    ASSERT_NE(record.audio_signature, nullptr);
    ASSERT_EQ(record.audio_signature->size(), 20u);
    EXPECT_EQ(record.audio_signature->front(), c.sig_first);
    EXPECT_EQ(record.audio_signature->back(), c.sig_last);
    if (std::string(c.name) == "full") {
      EXPECT_EQ(record.video_fps, 25);
      EXPECT_EQ(record.audio_sample_rate, 48000);
      EXPECT_EQ(record.audio_length, 371);
      EXPECT_EQ(record.audio_pts, 9000u);
      EXPECT_EQ(record.video_pts, 8800);
    }
  }
}

}  // namespace
}  // namespace vexa
