// The encoded-video helpers the external-stream source node uses: NAL unit
// search, the picture type of a frame from its unit types, and the capture
// time aligner, against worked examples.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "src/vexa/nodes/video/codec_common/vx_video_parse_picture_type.h"
#include "src/vexa/nodes/video/video_common/vx_video_timestamp_aligner.h"
#include "tests/fakes/rtc_log_capture.h"

namespace vexa {
namespace {

TEST(EncodedVideoHelpersTest, NalUnitsBetweenStartCodes) {
  // A four-byte start code, then a three-byte one.
  const std::vector<uint8_t> data = {0, 0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x68};
  const std::vector<VXNaluIndex> units = find_nalu_indices(data.data(), data.size());
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].start_offset, 0u);
  EXPECT_EQ(units[0].payload_offset, 4u);
  EXPECT_EQ(units[0].payload_size, 2u);
  EXPECT_EQ(units[1].start_offset, 6u);
  EXPECT_EQ(units[1].payload_offset, 9u);
  EXPECT_EQ(units[1].payload_size, 1u);
  const uint8_t tiny[] = {0, 0, 1};
  EXPECT_TRUE(find_nalu_indices(tiny, sizeof(tiny)).empty());
  EXPECT_TRUE(find_nalu_indices(nullptr, 0).empty());
}

TEST(EncodedVideoHelpersTest, PictureTypeFromUnitTypes) {
  struct Case {
    const char* name;
    uint8_t codec;
    std::vector<uint8_t> data;
    int32_t type;
    const char* logged;  // error line expected, or null
  };
  // H.264 headers: 0x67 SPS, 0x68 PPS, 0x65 IDR, 0x41 non-IDR slice.
  // QuillVC1 headers (type << 1): 0x40 VPS, 0x42 SPS, 0x44 PPS, 0x26 IDR (19),
  // 0x02 trailing picture.
  const std::vector<Case> cases = {
      {"h264 key", 0, {0, 0, 0, 1, 0x67, 1, 0, 0, 0, 1, 0x68, 2, 0, 0, 1, 0x65, 3}, 1, nullptr},
      {"h264 delta", 0, {0, 0, 0, 1, 0x41, 0x9A}, 2, nullptr},
      {"h264 parameter sets, no IDR", 0, {0, 0, 0, 1, 0x67, 1, 0, 0, 1, 0x68, 2}, 0,
       "found incomplete idr slices with codec standard: "},
      {"h264 IDR without parameter sets", 0, {0, 0, 1, 0x65, 3}, 0,
       "found incomplete idr slices with codec standard: "},
      {"no start code", 0, {0x65, 1, 2, 3}, 0, "length of fragmentation is invalid: 0"},
      {"empty unit", 0, {0, 0, 1, 0, 0, 1, 0x41}, 0, "length of fragmentation is invalid: 0"},
      {"nothing", 0, {}, 0, "offset of fragmentation is invalid: 0"},
      {"quillvc1 key", 1,
       {0, 0, 0, 1, 0x40, 1, 0, 0, 0, 1, 0x42, 1, 0, 0, 0, 1, 0x44, 1, 0, 0, 1, 0x26, 1}, 1, nullptr},
      {"quillvc1 delta", 1, {0, 0, 0, 1, 0x02, 1}, 2, nullptr},
      {"quillvc1 VPS alone", 1, {0, 0, 0, 1, 0x40, 1}, 0,
       "found incomplete idr slices with codec standard: "},
      {"another codec", 8, {0, 0, 0, 1, 0x41, 1}, 0, "unknown codec standard: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    corvane_test::RtcLogCapture log;
    EXPECT_EQ(parse_picture_type(c.codec, c.data.data(), c.data.size()), c.type);
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.Contains(c.logged));
    } else {
      EXPECT_EQ(log.Count(rtc::LS_ERROR, ""), 0);
    }
  }
}

TEST(EncodedVideoHelpersTest, AlignerAveragesClipsAndSpacesCaptureTimes) {
  struct Step {
    const char* name;
    int64_t capture_us, system_us;
    int64_t aligned_us;
    int32_t frames_seen;
    bool warns;
  };
  // Worked by hand: offset += (system - capture - offset) / frames seen.
  const Step steps[] = {
      {"first frame takes the offset", 1000, 5000, 5000, 1, false},
      {"averaged", 2000, 6100, 6050, 2, false},
      {"ahead of the system time: clipped", 2500, 6200, 6200, 3, false},
      {"clocks 900 ms apart: restarted", 2600, 900000, 900000, 1, false},
      {"too close, no room: the system time", 2700, 900500, 900500, 2, true},
      {"too close: 1 ms after the previous", 2800, 902000, 901500, 3, false},
  };
  VXTimestampAligner aligner;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    corvane_test::RtcLogCapture log;
    EXPECT_EQ(aligner.translate(s.capture_us, s.system_us), s.aligned_us);
    EXPECT_EQ(aligner.frames_seen(), s.frames_seen);
    EXPECT_EQ(log.Contains("too short translated timestamp interval: system time (us) = "), s.warns);
  }
}

}  // namespace
}  // namespace vexa
