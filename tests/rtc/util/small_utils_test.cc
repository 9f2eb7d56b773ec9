#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "rtc/util/quill_basic_utils.h"
#include "rtc/util/rtc_room_utils.h"
#include "tests/fakes/scoped_temp_dir.h"

namespace vedodado {
namespace {

TEST(SmallUtilsTest, RandomIdsAreThirtyTwoLowercaseHexDigits) {
  const std::string a = GenerateRandomId();
  const std::string b = GenerateRandomId();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  EXPECT_NE(a, b);
}

TEST(SmallUtilsTest, TimeStampIsSeventeenDigitsOfLocalTime) {
  // 2024-03-05 07:08:09.045 UTC, rendered in UTC.
  const char* saved = std::getenv("TZ");
  const std::string saved_tz = saved ? saved : "";
  setenv("TZ", "UTC", 1);
  tzset();
  const int64_t seconds = 1709622489;
  EXPECT_EQ(TimeStampTextOf(seconds * 10000000 + 45 * 10000 + 1234), "20240305070809045");
  EXPECT_EQ(TimeStampText().size(), 17u);
  if (saved) {
    setenv("TZ", saved_tz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(SmallUtilsTest, JoinWithUnderscore) {
  EXPECT_EQ(JoinWithUnderscore("u1", ""), "u1");
  EXPECT_EQ(JoinWithUnderscore("u1", "screen"), "u1_screen");
  EXPECT_EQ(JoinWithUnderscore("", "x"), "_x");
}

TEST(SmallUtilsTest, DefaultVideoBitrates) {
  struct Case {
    int32_t pixels, fps;
    uint32_t kbps;
  };
  const Case cases[] = {
      {921600, 30, 1710}, {921600, 15, 1130}, {921600, 24, 1710}, {921600, 60, 1710},
      {640 * 360, 10, 400}, {100, 15, 50},     {10000000, 30, 6500}, {307200, 5, 400},
      {307200, 12, 500},  {129601, 15, 320},  {2073600, 45, 4780},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetDefaultVideoKbps(c.pixels, c.fps), c.kbps) << c.pixels << "@" << c.fps;
  }
}

TEST(SmallUtilsTest, DeviceTypesAndRoutes) {
  EXPECT_TRUE(IsAudioDeviceType(-1));
  EXPECT_EQ(ToAudioDeviceType(-1), -1);
  EXPECT_EQ(ToAudioDeviceType(5), 2);
  EXPECT_EQ(ToAudioDeviceType(2), -1);
  EXPECT_FALSE(IsAudioDeviceType(2));
  EXPECT_TRUE(IsVideoDeviceType(4));
  EXPECT_FALSE(IsVideoDeviceType(5));
  EXPECT_EQ(ToVideoDeviceType(3), 1);
  EXPECT_EQ(ToVideoDeviceType(5), -1);
  EXPECT_EQ(ToAudioRoute(6), -1);
  EXPECT_EQ(ToAudioRoute(5), 5);
  EXPECT_EQ(AudioRouteName(0), "AUDIO_ROUTE_UNKNOWN");
  EXPECT_EQ(AudioRouteName(6), "AUDIO_ROUTE_UNKNOWN");
  EXPECT_EQ(AudioRouteName(3), "AUDIO_ROUTE_SPEAKER_PHONE");
}

TEST(SmallUtilsTest, HostNameSyntax) {
  const std::string l63(63, 'a');
  const std::string l64(64, 'a');
  struct Case {
    std::string host;
    bool valid;
  };
  const Case cases[] = {
      {"a-b.c1", true}, {"-ab.c", false}, {"ab-.c", false}, {"ab-", false},
      {"a..b", false},  {".a", false},    {"a.", false},    {"", false},
      {l63 + ".b", true}, {l64 + ".b", false}, {"a_b.c", false}, {"A1.B2", true},
      {std::string(254, 'a'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidHostName(c.host), c.valid) << c.host;
}

TEST(SmallUtilsTest, FilesAndDirectories) {
  corvane_test::ScopedTempDir dir;
  EXPECT_TRUE(FileExists(dir.path()));
  EXPECT_TRUE(IsDirectory(dir.path()));
  EXPECT_FALSE(FileExists(dir.path() + "/missing"));
  EXPECT_FALSE(IsDirectory(dir.path() + "/missing"));
  const std::string file = dir.path() + "/f";
  std::FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(IsDirectory(file));
}

}  // namespace
}  // namespace vedodado
