#include "src/vexa/base/vx_video_codec_info.h"

#include <gtest/gtest.h>

#include <string>

namespace vexa {
namespace {

TEST(VideoCodecNames, FieldTables) {
  struct Case {
    int value;
    const char* codec;
    const char* impl;
    const char* profile;
    const char* type;
  } cases[] = {
      {0, "H264", "unknown", "profile_unknown", "unknown"},
      {1, "QuillVC1", "software", "profile_constrainedbaseline", "unknown"},
      {2, "unknown", "hardware", "profile_baseline", "OpenH264"},
      {3, "unknown", "unknown", "profile_main", "x264"},
      {4, "unknown", "unknown", "profile_contrainedhigh", "QuillVC0"},
      {5, "QuillVC1Scc", "unknown", "profile_high", "VideoToolbox"},
      {6, "unknown", "unknown", "profile_unknown", "HwEncoder"},
      {7, "unknown", "unknown", "profile_unknown", "FFmpegNvenc"},
      {8, "vp8", "unknown", "profile_unknown", "unknown"},
      {9, "vp9", "unknown", "profile_unknown", "FFmpegVavenc"},
      {10, "unknown", "unknown", "profile_unknown", "Qsvenc"},
      {11, "unknown", "unknown", "quillvc1_profile_main", "Quillvc1Enc"},
      {12, "unknown", "unknown", "profile_unknown", "Quillvc1SccEnc"},
      {13, "unknown", "unknown", "profile_unknown", "unknown"},
      {14, "unknown", "unknown", "profile_unknown", "any"},
      {80, "unknown", "unknown", "vp8_profile_main", "unknown"},
      {255, "unknown", "unknown", "profile_unknown", "unknown"},
  };
  for (const Case& c : cases) {
    const uint8_t v = static_cast<uint8_t>(c.value);
    EXPECT_STREQ(VXVideoCodecName(v), c.codec) << c.value;
    EXPECT_STREQ(VXVideoCodecImplName(v), c.impl) << c.value;
    EXPECT_STREQ(VXVideoCodecProfileName(v), c.profile) << c.value;
    EXPECT_STREQ(VXVideoCodecTypeName(v), c.type) << c.value;
  }
}

TEST(VideoCodecNames, CodecFromNameIsExactAndNotTheInverseForVp9) {
  struct Case {
    const char* text;
    uint8_t codec;
  } cases[] = {
      {"H264", 0},  {"vp8", 8},   {"QuillVC1", 1}, {"QuillVC1Scc", 5},
      {"h264", 2},  {"VP8", 2},   {"vp9", 2},      {"QuillVC1 ", 2},
      {"", 2},      {"unknown", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(VXVideoCodecFromName(c.text), c.codec) << c.text;
}

TEST(VideoCodecNames, DescriptorTextAndKey) {
  const VXVideoCodecInfo openh264{0, 1, 1, 2};
  EXPECT_EQ(openh264.ToString(), "H264_software_profile_constrainedbaseline_OpenH264");
  EXPECT_STREQ(openh264.codec_name(), "H264");
  EXPECT_EQ((VXVideoCodecInfo{1, 2, 11, 14}).ToString(),
            "QuillVC1_hardware_quillvc1_profile_main_any");
  EXPECT_EQ((VXVideoCodecInfo{3, 4, 6, 8}).ToString(),
            "unknown_unknown_profile_unknown_unknown");
  EXPECT_EQ((VXVideoCodecInfo{1, 2, 3, 7}).hash_key(), 0x01020307u);
  EXPECT_EQ((VXVideoCodecInfo{0xFF, 0, 0x80, 1}).hash_key(), 0xFF008001u);
  EXPECT_STREQ(DtlsRoleName(0), "ssl_client");
  EXPECT_STREQ(DtlsRoleName(1), "ssl_server");
  EXPECT_STREQ(DtlsRoleName(2), "unknown");
  EXPECT_STREQ(DtlsRoleName(-1), "unknown");
}

TEST(VideoCodecNames, ConfigurationNamesAreLookedUpByFnv1aHash) {
  // Published FNV-1a 64-bit test vectors.
  EXPECT_EQ(VXCodecNameHash(""), 14695981039346656037ULL);
  EXPECT_EQ(VXCodecNameHash("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(VXCodecNameHash("foobar"), 0x85944171f73967e8ULL);
  // Bytes above 0x7f are sign-extended before the XOR.
  EXPECT_EQ(VXCodecNameHash("\xff"),
            (14695981039346656037ULL ^ 0xFFFFFFFFFFFFFFFFULL) * 1099511628211ULL);

  struct Case {
    uint64_t hash;
    VXVideoCodecInfo info;
  } cases[] = {
      {7316840484896878546ULL, {0, 1, 2, 2}},
      {17568804310506476970ULL, {0, 2, 2, 8}},
      {2484628262845390175ULL, {0, 2, 2, 9}},
      {16415507325248799206ULL, {1, 1, 11, 11}},
      {17968384987843976185ULL, {1, 2, 3, 7}},
      {4802520508076498683ULL, {8, 2, 80, 6}},
      {16660492912659404476ULL, {8, 1, 80, 13}},
      {12345ULL, {0, 0, 1, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(VXVideoCodecInfoFromHash(c.hash), c.info) << c.hash;

  const VXVideoCodecInfo fallback{0, 0, 1, 0};
  EXPECT_EQ(VXVideoCodecInfo{}, fallback);
  EXPECT_EQ(VXVideoCodecInfoFromText(""), fallback);
  const std::string unknown = "no-such-encoder";
  ASSERT_EQ(VXVideoCodecInfoFromHash(VXCodecNameHash(unknown)), fallback);
  EXPECT_EQ(VXVideoCodecInfoFromText(unknown), fallback);
}

}  // namespace
}  // namespace vexa
