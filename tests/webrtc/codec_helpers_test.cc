#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "webrtc/api/media_types.h"
#include "webrtc/api/video_codecs/h264_profile_level_id.h"
#include "webrtc/rtc_base/bit_buffer.h"
#include "webrtc/rtc_base/numerics/exp_filter.h"
#include "webrtc/rtc_base/srtp_crypto_suite.h"

namespace {

// ------------------------------------------------------------- bit buffer

TEST(BitBuffer, ReadsMostSignificantBitFirstAndRefusesOverruns) {
  const uint8_t bytes[] = {0xA5, 0x3C, 0xFF, 0x01};
  rtc::BitBuffer reader(bytes, sizeof(bytes));
  uint32_t v = 0;
  ASSERT_TRUE(reader.ReadBits(3, v));
  EXPECT_EQ(v, 0b101u);
  ASSERT_TRUE(reader.PeekBits(7, v));
  EXPECT_EQ(v, 0b0010100u);  // peeking does not move
  ASSERT_TRUE(reader.ReadBits(7, v));
  EXPECT_EQ(v, 0b0010100u);
  size_t byte_offset = 0, bit_offset = 0;
  reader.GetCurrentOffset(&byte_offset, &bit_offset);
  EXPECT_EQ(byte_offset, 1u);
  EXPECT_EQ(bit_offset, 2u);
  EXPECT_EQ(reader.RemainingBitCount(), 22u);

  uint64_t wide = 0;
  EXPECT_FALSE(reader.ReadBits(23, wide));
  EXPECT_EQ(reader.RemainingBitCount(), 22u);  // a failed read does not move
  ASSERT_TRUE(reader.ReadBits(22, wide));
  EXPECT_EQ(wide, 0x3CFF01u & 0x3FFFFFu);
  EXPECT_FALSE(reader.ReadBits(1, v));

  ASSERT_TRUE(reader.Seek(0, 0));
  uint32_t word = 0;
  ASSERT_TRUE(reader.ReadUInt32(word));
  EXPECT_EQ(word, 0xA53CFF01u);
  EXPECT_FALSE(reader.Seek(4, 1));
  EXPECT_FALSE(reader.ReadBits(33, v));
}

TEST(BitBuffer, ExponentialGolombCodesRoundTrip) {
  // Code words of the smallest values, as bits.
  struct Word {
    uint32_t value;
    const char* bits;
  } words[] = {{0, "1"}, {1, "010"}, {2, "011"}, {3, "00100"}, {6, "00111"},
               {7, "0001000"}};
  for (const Word& w : words) {
    uint8_t buffer[4] = {};
    rtc::BitBufferWriter writer(buffer, sizeof(buffer));
    ASSERT_TRUE(writer.WriteExponentialGolomb(w.value));
    rtc::BitBuffer reader(buffer, sizeof(buffer));
    std::string bits;
    for (size_t i = 0; w.bits[i] != '\0'; ++i) {
      uint32_t bit = 0;
      ASSERT_TRUE(reader.ReadBits(1, bit));
      bits += bit ? '1' : '0';
    }
    EXPECT_EQ(bits, w.bits) << w.value;
  }

  const uint32_t unsigned_values[] = {0, 1, 254, 255, 65535, 0x7FFFFFFF,
                                      std::numeric_limits<uint32_t>::max()};
  const int32_t signed_values[] = {0, 1, -1, 2, -2, 1000, -1000,
                                   std::numeric_limits<int32_t>::max(),
                                   std::numeric_limits<int32_t>::min() + 1};
  uint8_t buffer[128] = {};
  rtc::BitBufferWriter writer(buffer, sizeof(buffer));
  for (uint32_t v : unsigned_values) ASSERT_TRUE(writer.WriteExponentialGolomb(v));
  for (int32_t v : signed_values) ASSERT_TRUE(writer.WriteSignedExponentialGolomb(v));
  EXPECT_FALSE(writer.WriteSignedExponentialGolomb(std::numeric_limits<int32_t>::min()));
  rtc::BitBuffer reader(buffer, sizeof(buffer));
  for (uint32_t v : unsigned_values) {
    uint32_t out = 0;
    ASSERT_TRUE(reader.ReadExponentialGolomb(out));
    EXPECT_EQ(out, v);
  }
  for (int32_t v : signed_values) {
    int32_t out = 0;
    ASSERT_TRUE(reader.ReadSignedExponentialGolomb(out));
    EXPECT_EQ(out, v);
  }
}

TEST(BitBuffer, TruncatedOrOversizedGolombCodesFailWithoutMoving) {
  // 33 zero bits then a one: the value does not fit 32 bits.
  const uint8_t too_long[] = {0, 0, 0, 0, 0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // A prefix promising more bits than there are.
  const uint8_t truncated[] = {0x00, 0x01};
  for (const auto& [data, size] : {std::pair{too_long, sizeof(too_long)},
                                   std::pair{truncated, sizeof(truncated)}}) {
    rtc::BitBuffer reader(data, size);
    uint32_t v = 0;
    EXPECT_FALSE(reader.ReadExponentialGolomb(v));
    size_t byte_offset = 9, bit_offset = 9;
    reader.GetCurrentOffset(&byte_offset, &bit_offset);
    EXPECT_EQ(byte_offset, 0u);
    EXPECT_EQ(bit_offset, 0u);
  }
}

TEST(BitBufferWriter, WritesLowBitsAndKeepsNeighbouringBits) {
  uint8_t buffer[3] = {0xFF, 0xFF, 0xFF};
  rtc::BitBufferWriter writer(buffer, sizeof(buffer));
  ASSERT_TRUE(writer.ConsumeBits(2));
  ASSERT_TRUE(writer.WriteBits(0xF0, 4));  // only the low four bits: 0000
  EXPECT_EQ(buffer[0], 0xC3);
  ASSERT_TRUE(writer.WriteBits(0x2B7, 11));
  size_t byte_offset = 0, bit_offset = 0;
  writer.GetCurrentOffset(&byte_offset, &bit_offset);
  EXPECT_EQ(byte_offset, 2u);
  EXPECT_EQ(bit_offset, 1u);
  // 11 | 0000 | 01010110111 | 1111111 (kept)
  EXPECT_EQ(buffer[0], 0xC1);
  EXPECT_EQ(buffer[1], 0x5B);
  EXPECT_EQ(buffer[2], 0xFF);
  EXPECT_FALSE(writer.WriteBits(0, 8));  // 7 bits left
  writer.GetCurrentOffset(&byte_offset, &bit_offset);
  EXPECT_EQ(byte_offset, 2u);
  EXPECT_EQ(bit_offset, 1u);
  ASSERT_TRUE(writer.WriteBits(0, 7));
  EXPECT_EQ(buffer[2], 0x80);
  EXPECT_EQ(writer.RemainingBitCount(), 0u);
}

// ------------------------------------------------------- profile-level-id

using webrtc::H264Level;
using webrtc::H264Profile;
using webrtc::H264ProfileLevelId;

TEST(H264ProfileLevelId, ParsesProfilesAndLevels) {
  struct Case {
    const char* text;
    std::optional<H264ProfileLevelId> expected;
  } cases[] = {
      {"42e01f", H264ProfileLevelId(H264Profile::kProfileConstrainedBaseline, H264Level::kLevel3_1)},
      {"42E01F", H264ProfileLevelId(H264Profile::kProfileConstrainedBaseline, H264Level::kLevel3_1)},
      {"4d801f", H264ProfileLevelId(H264Profile::kProfileConstrainedBaseline, H264Level::kLevel3_1)},
      {"58c01e", H264ProfileLevelId(H264Profile::kProfileConstrainedBaseline, H264Level::kLevel3)},
      {"42001f", H264ProfileLevelId(H264Profile::kProfileBaseline, H264Level::kLevel3_1)},
      {"58a01e", H264ProfileLevelId(H264Profile::kProfileBaseline, H264Level::kLevel3)},
      {"4d001f", H264ProfileLevelId(H264Profile::kProfileMain, H264Level::kLevel3_1)},
      {"4d4028", H264ProfileLevelId(H264Profile::kProfileMain, H264Level::kLevel4)},
      {"640c1f", H264ProfileLevelId(H264Profile::kProfileConstrainedHigh, H264Level::kLevel3_1)},
      {"640034", H264ProfileLevelId(H264Profile::kProfileHigh, H264Level::kLevel5_2)},
      {"f4003c", H264ProfileLevelId(H264Profile::kProfilePredictiveHigh444, H264Level::kLevel6)},
      // Level 1b: level_idc 11 with constraint_set3, or 9.
      {"42f00b", H264ProfileLevelId(H264Profile::kProfileConstrainedBaseline, H264Level::kLevel1_b)},
      {"42100b", H264ProfileLevelId(H264Profile::kProfileBaseline, H264Level::kLevel1_b)},
      {"42e00b", H264ProfileLevelId(H264Profile::kProfileConstrainedBaseline, H264Level::kLevel1_1)},
      {"640009", H264ProfileLevelId(H264Profile::kProfileHigh, H264Level::kLevel1_b)},
      {"42e01", std::nullopt},
      {"42e01f0", std::nullopt},
      {"", std::nullopt},
      {"g2e01f", std::nullopt},
      {"42e021", std::nullopt},  // level_idc 33
      {"6e001f", std::nullopt},  // High 10 is not handled
      {"4d201f", std::nullopt},  // Main with constraint_set2
      {"58001f", std::nullopt},  // Extended
      {"640100", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = webrtc::ParseH264ProfileLevelId(c.text);
    EXPECT_EQ(parsed.has_value(), c.expected.has_value()) << c.text;
    if (parsed && c.expected) {
      EXPECT_EQ(*parsed, *c.expected) << c.text;
    }
  }
}

TEST(H264ProfileLevelId, TextRoundTripsForEveryProfileAndLevel) {
  const H264Profile profiles[] = {
      H264Profile::kProfileConstrainedBaseline, H264Profile::kProfileBaseline,
      H264Profile::kProfileMain, H264Profile::kProfileConstrainedHigh,
      H264Profile::kProfileHigh, H264Profile::kProfilePredictiveHigh444};
  const H264Level levels[] = {
      H264Level::kLevel1_b, H264Level::kLevel1,   H264Level::kLevel1_1,
      H264Level::kLevel1_2, H264Level::kLevel1_3, H264Level::kLevel2,
      H264Level::kLevel2_1, H264Level::kLevel2_2, H264Level::kLevel3,
      H264Level::kLevel3_1, H264Level::kLevel3_2, H264Level::kLevel4,
      H264Level::kLevel4_1, H264Level::kLevel4_2, H264Level::kLevel5,
      H264Level::kLevel5_1, H264Level::kLevel5_2, H264Level::kLevel6,
      H264Level::kLevel6_1, H264Level::kLevel6_2};
  for (H264Profile p : profiles) {
    for (H264Level l : levels) {
      const auto text = webrtc::H264ProfileLevelIdToString(H264ProfileLevelId(p, l));
      ASSERT_TRUE(text.has_value());
      EXPECT_EQ(text->size(), 6u);
      const auto back = webrtc::ParseH264ProfileLevelId(*text);
      ASSERT_TRUE(back.has_value()) << *text;
      EXPECT_EQ(*back, H264ProfileLevelId(p, l)) << *text;
    }
  }
  EXPECT_EQ(webrtc::H264ProfileLevelIdToString(H264ProfileLevelId(
                H264Profile::kProfileConstrainedBaseline, H264Level::kLevel3_1)),
            "42e01f");
  EXPECT_EQ(webrtc::H264ProfileLevelIdToString(
                H264ProfileLevelId(H264Profile::kProfileHigh, H264Level::kLevel4)),
            "640028");
  EXPECT_FALSE(webrtc::H264ProfileLevelIdToString(H264ProfileLevelId(
                   H264Profile::kProfileHigh, static_cast<H264Level>(33)))
                   .has_value());
}

TEST(H264ProfileLevelId, SdpDefaultAndSameProfile) {
  const auto absent = webrtc::ParseSdpForH264ProfileLevelId({});
  ASSERT_TRUE(absent.has_value());
  EXPECT_EQ(*absent, H264ProfileLevelId(H264Profile::kProfileConstrainedBaseline,
                                        H264Level::kLevel3_1));
  EXPECT_FALSE(webrtc::ParseSdpForH264ProfileLevelId({{"profile-level-id", "xyz"}}));
  EXPECT_TRUE(webrtc::H264IsSameProfile({}, {{"profile-level-id", "42e034"}}));
  EXPECT_FALSE(webrtc::H264IsSameProfile({}, {{"profile-level-id", "42001f"}}));
  EXPECT_FALSE(webrtc::H264IsSameProfile({{"profile-level-id", "xyz"}},
                                         {{"profile-level-id", "xyz"}}));
  EXPECT_TRUE(webrtc::H264LevelLessThan(H264Level::kLevel1, H264Level::kLevel1_b));
  EXPECT_TRUE(webrtc::H264LevelLessThan(H264Level::kLevel1_b, H264Level::kLevel1_1));
}

TEST(H264ProfileLevelId, AnswerLevelFollowsAsymmetryRule) {
  auto params = [](const char* id, bool asymmetry) {
    webrtc::CodecParameterMap p{{"profile-level-id", id}};
    if (asymmetry) p["level-asymmetry-allowed"] = "1";
    return p;
  };
  struct Case {
    const char* what;
    webrtc::CodecParameterMap local;
    webrtc::CodecParameterMap remote;
    std::optional<std::string> answer;
  } cases[] = {
      {"lower of the two", params("42e034", false), params("42e01f", false), "42e01f"},
      {"asymmetry on both sides keeps the local level", params("42e034", true),
       params("42e01f", true), "42e034"},
      {"asymmetry on one side only", params("42e034", true), params("42e01f", false),
       "42e01f"},
      {"local default level 3.1", {}, params("42e00b", false), "42e00b"},
      {"1b is below 1.1", params("42e00b", false), params("42f00b", false), "42f00b"},
      {"neither side has the parameter", {}, {}, std::nullopt},
      {"unparsable offer", params("42e01f", false), params("zz", false), std::nullopt},
  };
  for (const Case& c : cases) {
    webrtc::CodecParameterMap answer{{"packetization-mode", "1"}};
    webrtc::H264GenerateProfileLevelIdForAnswer(c.local, c.remote, &answer);
    if (c.answer) {
      EXPECT_EQ(answer, (webrtc::CodecParameterMap{{"packetization-mode", "1"},
                                                   {"profile-level-id", *c.answer}}))
          << c.what;
    } else {
      EXPECT_EQ(answer, (webrtc::CodecParameterMap{{"packetization-mode", "1"}})) << c.what;
    }
  }
}

// ------------------------------------------------------------- exp filter

TEST(ExpFilter, FirstSampleSetsValueThenWeightsByAlphaPower) {
  rtc::ExpFilter filter(0.5f);
  EXPECT_EQ(filter.filtered(), rtc::ExpFilter::kValueUndefined);
  EXPECT_FLOAT_EQ(filter.Apply(3.0f, 10.0f), 10.0f);
  EXPECT_FLOAT_EQ(filter.Apply(1.0f, 0.0f), 5.0f);   // 0.5 * 10
  EXPECT_FLOAT_EQ(filter.Apply(2.0f, 0.0f), 1.25f);  // 0.25 * 5
  EXPECT_FLOAT_EQ(filter.Apply(0.0f, 100.0f), 1.25f);  // weight 1: unchanged
  filter.Reset(0.9f);
  EXPECT_EQ(filter.filtered(), rtc::ExpFilter::kValueUndefined);
  EXPECT_FLOAT_EQ(filter.Apply(1.0f, 4.0f), 4.0f);
  EXPECT_FLOAT_EQ(filter.Apply(1.0f, 14.0f), 5.0f);  // 0.9 * 4 + 0.1 * 14

  rtc::ExpFilter capped(0.5f, 6.0f);
  capped.Apply(1.0f, 4.0f);
  EXPECT_FLOAT_EQ(capped.Apply(1.0f, 20.0f), 6.0f);
}

// ----------------------------------------------------------- SRTP suites

TEST(SrtpCryptoSuites, NamesNumbersAndKeyLengths) {
  struct Case {
    int suite;
    const char* name;
    int key;
    int salt;
  } cases[] = {
      {0x0001, "AES_CM_128_HMAC_SHA1_80", 16, 14},
      {0x0002, "AES_CM_128_HMAC_SHA1_32", 16, 14},
      {0x0007, "AEAD_AES_128_GCM", 16, 12},
      {0x0008, "AEAD_AES_256_GCM", 32, 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rtc::SrtpCryptoSuiteToName(c.suite), c.name);
    EXPECT_EQ(rtc::SrtpCryptoSuiteFromName(c.name), c.suite);
    int key = 0, salt = 0;
    ASSERT_TRUE(rtc::GetSrtpKeyAndSaltLengths(c.suite, &key, &salt));
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(salt, c.salt);
  }
  EXPECT_EQ(rtc::SrtpCryptoSuiteToName(3), "");
  EXPECT_EQ(rtc::SrtpCryptoSuiteFromName("aes_cm_128_hmac_sha1_80"),
            rtc::kSrtpInvalidCryptoSuite);
  int key = -1;
  EXPECT_FALSE(rtc::GetSrtpKeyAndSaltLengths(0, &key, nullptr));
  EXPECT_EQ(key, -1);
}

TEST(MediaTypes, Names) {
  EXPECT_EQ(cricket::MediaTypeToString(cricket::MEDIA_TYPE_AUDIO), "audio");
  EXPECT_EQ(cricket::MediaTypeToString(cricket::MEDIA_TYPE_VIDEO), "video");
  EXPECT_EQ(cricket::MediaTypeToString(cricket::MEDIA_TYPE_DATA), "data");
  EXPECT_EQ(cricket::MediaTypeToString(cricket::MEDIA_TYPE_UNSUPPORTED), "");
}

}  // namespace
