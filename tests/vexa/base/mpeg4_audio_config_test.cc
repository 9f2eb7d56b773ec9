#include "src/vexa/base/vx_mpeg4_audio_config.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace vexa {
namespace {

TEST(Mpeg4AudioConfig, LatmConfigTextOfKnownStreamsRoundTrips) {
  struct Case {
    Mpeg4AudioConfig config;
    const char* text;
  } cases[] = {
      {{2, 48000, 2}, "4000232000"},
      {{2, 48000, 1}, "4000231000"},
      {{2, 44100, 2}, "4000242000"},
      {{5, 48000, 2}, "400056231056e59800"},
      {{29, 48000, 2}, "4001d6131056e59d4880"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildLatmConfigText(c.config), c.text);
    Mpeg4AudioConfig parsed;
    ASSERT_TRUE(ParseLatmConfigText(c.text, &parsed)) << c.text;
    EXPECT_EQ(parsed, c.config) << c.text;
  }
}

TEST(Mpeg4AudioConfig, EscapedObjectTypesAndRatesRoundTrip) {
  // Object type 40: 31 in 5 bits, then 8 in 6 bits.
  const std::string ot40 = BuildLatmConfigText({40, 48000, 2});
  EXPECT_EQ(ot40.substr(0, 6), "4001f2");  // header, 11111, 001000, ...
  Mpeg4AudioConfig parsed;
  ASSERT_TRUE(ParseLatmConfigText(ot40, &parsed));
  EXPECT_EQ(parsed, (Mpeg4AudioConfig{40, 48000, 2}));

  // 50000 Hz is not in the table: index 15 and 24 explicit bits.
  const std::string rate = BuildLatmConfigText({2, 50000, 1});
  ASSERT_TRUE(ParseLatmConfigText(rate, &parsed));
  EXPECT_EQ(parsed, (Mpeg4AudioConfig{2, 50000, 1}));
  EXPECT_GT(rate.size(), std::string("4000231000").size());

  // 8 channels are channel configuration 7.
  ASSERT_TRUE(ParseLatmConfigText(BuildLatmConfigText({2, 44100, 8}), &parsed));
  EXPECT_EQ(parsed, (Mpeg4AudioConfig{2, 44100, 8}));
  // A count without a configuration is written as configuration 0.
  ASSERT_TRUE(ParseLatmConfigText(BuildLatmConfigText({2, 44100, 7}), &parsed));
  EXPECT_EQ(parsed.channels, 0);
}

TEST(Mpeg4AudioConfig, ParseAcceptsCaseOddLengthAndEmptyText) {
  struct Case {
    const char* text;
    std::optional<Mpeg4AudioConfig> expected;
  } cases[] = {
      {"4000232000", Mpeg4AudioConfig{2, 48000, 2}},
      {"4000232000", Mpeg4AudioConfig{2, 48000, 2}},
      {"400023200", Mpeg4AudioConfig{2, 48000, 2}},  // odd length
      {"4001D6131056E59D4880", Mpeg4AudioConfig{29, 48000, 2}},
      {"", Mpeg4AudioConfig{0, 96000, 0}},
      {"4000231", Mpeg4AudioConfig{2, 48000, 1}},
      // numSubFrames and numProgram: only both non-zero fails.
      {"4110", std::nullopt},
      {"4100", Mpeg4AudioConfig{0, 96000, 0}},
      {"4010", Mpeg4AudioConfig{0, 96000, 0}},
      {"8000232000", std::nullopt},  // audioMuxVersion 1
      {"f0", std::nullopt},
      {"4000g32000", std::nullopt},
      {"4000 32000", std::nullopt},
      {"40002320-0", std::nullopt},
      // PS signalled with a mono core reads as stereo.
      {"4001d613", Mpeg4AudioConfig{29, 48000, 2}},
  };
  for (const Case& c : cases) {
    Mpeg4AudioConfig out{-1, -1, -1};
    const bool ok = ParseLatmConfigText(c.text, &out);
    EXPECT_EQ(ok, c.expected.has_value()) << c.text;
    EXPECT_EQ(out, c.expected.value_or(Mpeg4AudioConfig{-1, -1, -1})) << c.text;
  }
}

TEST(Mpeg4AudioConfig, ParseReadsPastAVeryLongTextWithoutOverrun) {
  std::string text = "4000232000";
  text.append(4000, 'f');  // longer than the 1024-byte parse buffer
  Mpeg4AudioConfig out;
  ASSERT_TRUE(ParseLatmConfigText(text, &out));
  EXPECT_EQ(out, (Mpeg4AudioConfig{2, 48000, 2}));
  text.back() = 'x';
  EXPECT_FALSE(ParseLatmConfigText(text, &out));
}

TEST(Mpeg4AudioConfig, DecoderConfigBytes) {
  using Bytes = std::array<uint8_t, 4>;
  struct Case {
    Mpeg4AudioConfig config;
    size_t size;
    Bytes bytes;
  } cases[] = {
      {{2, 48000, 2}, 2, {0x11, 0x90, 0, 0}},
      {{2, 44100, 2}, 2, {0x12, 0x10, 0, 0}},
      {{2, 48000, 1}, 2, {0x11, 0x88, 0, 0}},
      {{5, 48000, 2}, 4, {0x2B, 0x11, 0x88, 0x00}},
      {{29, 48000, 2}, 4, {0xEB, 0x09, 0x88, 0x00}},
      {{29, 44100, 2}, 4, {0xEB, 0x8A, 0x08, 0x00}},
      {{2, 32000, 2}, 0, {0, 0, 0, 0}},
      {{2, 48000, 6}, 0, {0, 0, 0, 0}},
      {{29, 48000, 1}, 0, {0, 0, 0, 0}},
      {{1, 48000, 2}, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Bytes out = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(BuildAacDecoderConfig(c.config, out.data(), out.size()), c.size)
        << c.config.object_type << "/" << c.config.sample_rate;
    EXPECT_EQ(out, c.bytes) << c.config.object_type << "/" << c.config.sample_rate;
  }
  uint8_t small[3] = {};
  EXPECT_EQ(BuildAacDecoderConfig({2, 48000, 2}, small, sizeof(small)), 0u);
}

}  // namespace
}  // namespace vexa
