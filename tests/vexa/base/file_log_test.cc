#include "src/vexa/base/vx_file_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/rtc_log_capture.h"
#include "tests/fakes/scoped_temp_dir.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;

constexpr char kRenameFailed[] = "vexa logging file rename to bak failed";
constexpr char kWriteFailed[] = "vexa logging file write failed";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Length of the time stamp and space the sink puts before a line
// ("2023-07-04 09:05:03.042 "), or 0 when `text` does not start with one.
size_t StampLength(const std::string& text) {
  static constexpr char kShape[] = "dddd-dd-dd dd:dd:dd.ddd ";
  constexpr size_t kLength = sizeof(kShape) - 1;
  if (text.size() < kLength) return 0;
  for (size_t i = 0; i < kLength; ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return 0;
  }
  return kLength;
}

// The file's lines without their stamps; unstamped lines are marked.
std::string StripStamp(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t stamp = StampLength(line);
    out += (stamp ? line.substr(stamp) : "UNSTAMPED:" + line) + "\n";
  }
  return out;
}

// Points the engine's base directory at a temporary folder.
class FileLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.valid());
    base_ = tmp_.path() + "/";
    SetBaseDirectory(base_);
  }
  void TearDown() override { SetBaseDirectory(""); }

  std::string log_path() const { return base_ + "log/vexa.log"; }
  std::string bak_path() const { return log_path() + ".bak"; }

  corvane_test::ScopedTempDir tmp_;
  std::string base_;
};

TEST_F(FileLogTest, WritesStampedLinesWithoutAddingLineEnds) {
  VXFileLog sink("log");
  EXPECT_EQ(sink.path(), log_path());
  EXPECT_TRUE(IsDirectory(base_ + "log"));
  EXPECT_FALSE(fs::exists(log_path())) << "opened before the first line";
  EXPECT_EQ(sink.current_size(), 0);

  sink.OnLogMessage("first\n");
  sink.OnLogMessage("second, ");
  sink.OnLogMessage("same line\n");
  const std::string text = ReadFile(log_path());
  EXPECT_EQ(sink.current_size(), static_cast<int64_t>(text.size()));
  // Every write carries its own stamp, even in the middle of a line.
  ASSERT_EQ(StampLength(text), 24u);
  ASSERT_EQ(text.substr(24, 6), "first\n");
  const std::string second = text.substr(30);
  ASSERT_EQ(StampLength(second), 24u);
  ASSERT_EQ(second.substr(24, 8), "second, ");
  const std::string third = second.substr(32);
  ASSERT_EQ(StampLength(third), 24u);
  EXPECT_EQ(third.substr(24), "same line\n");
}

// A new sink keeps what an earlier run wrote by moving it to the backup.
TEST_F(FileLogTest, NewSinkMovesTheEarlierRunsLogToTheBackup) {
  struct Case {
    const char* label;
    std::optional<std::string> old_log;
    std::optional<std::string> old_bak;
    std::optional<std::string> expected_bak;
  };
  const std::string three_mib(3 << 20, 'x');
  const Case cases[] = {
      {"3 MiB log, no backup", three_mib, std::nullopt, three_mib},
      {"log and backup", std::string("earlier run\n"), std::string("older run\n"),
       std::string("earlier run\n")},
      {"empty log keeps the backup", std::string(), std::string("older run\n"),
       std::string("older run\n")},
      {"no log", std::nullopt, std::string("older run\n"), std::string("older run\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(base_ + "log");
    fs::create_directories(base_ + "log");
    if (c.old_log) WriteFile(log_path(), *c.old_log);
    if (c.old_bak) WriteFile(bak_path(), *c.old_bak);

    corvane_test::RtcLogCapture log;
    {
      VXFileLog sink("log");
      sink.OnLogMessage("new run\n");
    }
    EXPECT_EQ(StripStamp(ReadFile(log_path())), "new run\n");
    ASSERT_EQ(fs::exists(bak_path()), c.expected_bak.has_value());
    if (c.expected_bak) {
      EXPECT_TRUE(ReadFile(bak_path()) == *c.expected_bak);
    }
    EXPECT_EQ(log.Count(rtc::LS_WARNING, kRenameFailed), 0);
  }
}

TEST_F(FileLogTest, RotatesOnTheLineAfterTheLimit) {
  VXFileLog sink("log");
  sink.OnLogMessage("start\n");
  // One byte short of the limit: the next line is still appended.
  ASSERT_EQ(truncate(log_path().c_str(), VXFileLog::kMaxFileSize - 1), 0);
  sink.OnLogMessage("over the limit\n");
  const int64_t full_size = sink.current_size();
  EXPECT_GT(full_size, VXFileLog::kMaxFileSize);
  EXPECT_FALSE(fs::exists(bak_path()));

  sink.OnLogMessage("fresh file\n");
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(bak_path())), full_size);
  EXPECT_THAT(ReadFile(bak_path()), ::testing::EndsWith(" over the limit\n"));
  EXPECT_EQ(StripStamp(ReadFile(log_path())), "fresh file\n");
}

TEST_F(FileLogTest, RotateAndEnsureOpen) {
  VXFileLog sink("log");
  sink.ensure_open();
  EXPECT_TRUE(fs::exists(log_path()));
  sink.OnLogMessage("one\n");
  sink.rotate();
  EXPECT_EQ(sink.current_size(), 0);
  EXPECT_FALSE(fs::exists(log_path()));
  EXPECT_EQ(StripStamp(ReadFile(bak_path())), "one\n");
  sink.OnLogMessage("two\n");
  EXPECT_EQ(StripStamp(ReadFile(log_path())), "two\n");
}

// The backup name is taken by a folder with content: renames fail.
TEST_F(FileLogTest, FailedRenameIsReportedButNotWrittenIntoTheSink) {
  fs::create_directories(bak_path() + "/occupied");
  WriteFile(log_path(), "earlier run\n");

  corvane_test::RtcLogCapture log(rtc::LS_WARNING);
  VXFileLog sink("log");
  rtc::LogMessage::AddLogToStream(&sink, rtc::LS_INFO);

  // First line: the earlier log cannot move away, so it is appended to.
  RTC_LOG(LS_INFO) << "through the log";
  EXPECT_EQ(log.Count(rtc::LS_WARNING, kRenameFailed), 1);
  std::string text = ReadFile(log_path());
  EXPECT_THAT(text, ::testing::StartsWith("earlier run\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("): through the log\n"));

  // At the limit the rename fails again: the file is started afresh.
  ASSERT_EQ(truncate(log_path().c_str(), VXFileLog::kMaxFileSize), 0);
  RTC_LOG(LS_INFO) << "after the failed rotation";
  rtc::LogMessage::RemoveLogToStream(&sink);

  EXPECT_EQ(log.Count(rtc::LS_WARNING, kRenameFailed), 2);
  text = ReadFile(log_path());
  EXPECT_EQ(StampLength(text), 24u);
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "more than the one new line";
  EXPECT_THAT(text, ::testing::EndsWith("): after the failed rotation\n"));
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr(kRenameFailed)));
}

// Writes that fail keep the earlier backup and are reported once.
TEST_F(FileLogTest, FailedWritesAreReportedOnceAndKeepTheBackup) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is not writable";
  fs::create_directories(base_ + "log");
  WriteFile(bak_path(), "previous backup\n");
  fs::create_symlink("/dev/full", log_path());

  corvane_test::RtcLogCapture log(rtc::LS_WARNING);
  VXFileLog sink("log");
  for (int i = 0; i < 3; ++i) sink.OnLogMessage("lost line\n");

  EXPECT_EQ(log.Count(rtc::LS_WARNING, kWriteFailed), 1);
  EXPECT_EQ(ReadFile(bak_path()), "previous backup\n");
  EXPECT_TRUE(fs::is_symlink(log_path()));

  // Once writes work again a later failure is reported anew.
  fs::remove(log_path());
  sink.OnLogMessage("written\n");
  EXPECT_EQ(StripStamp(ReadFile(log_path())), "written\n");
}

TEST_F(FileLogTest, ConcurrentLinesStayWhole) {
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  {
    VXFileLog sink("log");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&sink, t] {
        for (int i = 0; i < kLines; ++i) {
          sink.OnLogMessage("thread " + std::to_string(t) + " line " + std::to_string(i) + "\n");
        }
      });
    }
    for (auto& th : threads) th.join();
  }
  std::istringstream in(StripStamp(ReadFile(log_path())));
  std::vector<int> next(kThreads, 0);
  int total = 0;
  for (std::string line; std::getline(in, line); ++total) {
    int t = -1, i = -1;
    char tail = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d%c", &t, &i, &tail), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_EQ(i, next[t]++) << "thread " << t;  // in order per thread
  }
  EXPECT_EQ(total, kThreads * kLines);
}

TEST_F(FileLogTest, PathsUnderTheBaseDirectory) {
  struct {
    std::string path;
    std::string expected;
    std::vector<std::string> created;
  } cases[] = {
      {GetLogFilePath("log"), base_ + "log/vexa.log", {"log"}},
      {GetLogFilePath("nested/"), base_ + "nested/vexa.log", {"nested"}},
      {GetLogFilePath(""), base_ + "vexa.log", {}},
      {GetAudioDumpDirectory(), base_ + "audio/", {"audio"}},
      {GetAudioDumpPath("mic.pcm"), base_ + "audio/mic.pcm", {"audio"}},
      {GetAudioGenDirectory(), base_ + "audio/gen/", {"audio/gen"}},
      {GetAudioGenFilePath("out.wav"), base_ + "audio/gen/out.wav", {"audio/gen"}},
      {GetVideoDumpDirectory(), base_ + "video/", {"video"}},
      {GetVideoDumpPath("cam.yuv"), base_ + "video/cam.yuv", {"video"}},
      {GetVideoGenDirectory(), base_ + "video/gen/", {"video/gen"}},
      {GetVideoGenFilePath("enc.h264"), base_ + "video/gen/enc.h264", {"video/gen"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.path, c.expected);
    for (const std::string& folder : c.created) {
      EXPECT_TRUE(IsDirectory(base_ + folder)) << folder;
    }
  }
  // Names are never created, only their folders.
  EXPECT_FALSE(fs::exists(base_ + "audio/mic.pcm"));
  EXPECT_FALSE(fs::exists(base_ + "video/gen/enc.h264"));
  // Only one level is created for the log folder.
  EXPECT_EQ(GetLogFilePath("a/b"), base_ + "a/b/vexa.log");
  EXPECT_FALSE(fs::exists(base_ + "a"));
}

TEST(BaseDirectoryTest, DefaultsToTheApplicationDataFolder) {
  corvane_test::ScopedTempDir tmp;
  ASSERT_TRUE(tmp.valid());
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", (tmp.path() + "/data").c_str(), 1);
  SetBaseDirectory("");

  const std::string base = GetBaseDirectory();
  EXPECT_EQ(base, tmp.path() + "/data/VedodADO/");
  EXPECT_TRUE(IsDirectory(base));
  EXPECT_EQ(GetLogFilePath(""), base + "vexa.log");
  EXPECT_EQ(GetLogFilePath("log"), base + "log/vexa.log");

  SetBaseDirectory(tmp.path() + "/override/");
  EXPECT_EQ(GetBaseDirectory(), tmp.path() + "/override/");
  SetBaseDirectory("");

  if (old) {
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

TEST(FormatLogTimestampTest, PadsEveryField) {
  struct {
    int year, month, day, hour, minute, second, millis;
    const char* expected;
  } cases[] = {
      {2023, 7, 4, 9, 5, 3, 42, "2023-07-04 09:05:03.042"},
      {2023, 12, 31, 23, 59, 59, 999, "2023-12-31 23:59:59.999"},
      {2024, 1, 1, 0, 0, 0, 7, "2024-01-01 00:00:00.007"},
  };
  for (const auto& c : cases) {
    std::tm local = {};
    local.tm_year = c.year - 1900;
    local.tm_mon = c.month - 1;
    local.tm_mday = c.day;
    local.tm_hour = c.hour;
    local.tm_min = c.minute;
    local.tm_sec = c.second;
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    const auto time = std::chrono::system_clock::from_time_t(t) + std::chrono::milliseconds(c.millis);
    EXPECT_EQ(FormatLogTimestamp(time), c.expected);
  }
  EXPECT_EQ(StampLength(FormatLogTimestamp() + " "), 24u);
}

TEST(ToHexTextTest, CompactAndRows) {
  std::vector<uint8_t> ten;
  for (uint8_t i = 0; i < 10; ++i) ten.push_back(i);
  std::vector<uint8_t> digest(20);
  for (size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<uint8_t>(0xF0 + i);
  std::vector<uint8_t> sixteen(16, 0xAB);

  struct {
    std::vector<uint8_t> bytes;
    bool compact;
    std::string expected;
  } cases[] = {
      {{0xDE, 0xAD}, true, "dead"},
      {{0xDE, 0xAD}, false, "\nde ad \n"},
      {ten, false, "\n00 01 02 03  04 05 06 07 \n08 09 \n"},
      {ten, true, "00010203040506070809"},
      {sixteen, false, "\nab ab ab ab  ab ab ab ab \nab ab ab ab  ab ab ab ab \n"},
      {digest, true,
       "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff00010203"},
      {{}, true, ""},
      {{}, false, ""},
  };
  // 0xF0 + 16.. wraps to 0x00.. in the digest above.
  for (const auto& c : cases) {
    EXPECT_EQ(ToHexText(c.bytes, c.compact), c.expected);
  }
  EXPECT_EQ(ToHexText(nullptr, 4, false), "");
}

TEST(TextConversionTest, Utf8AndUtf16) {
  struct {
    std::string narrow;
    std::u16string wide;
  } round_trips[] = {
      {"plain", u"plain"},
      {"h\xC3\xA9llo", u"h\u00E9llo"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"", u""},
  };
  for (const auto& c : round_trips) {
    for (uint32_t cp : {kCodePageUtf8, kCodePageAnsi}) {
      EXPECT_EQ(ToWideString(c.narrow, cp), c.wide) << c.narrow;
      EXPECT_EQ(ToNarrowString(c.wide, cp), c.narrow) << c.narrow;
    }
  }
  // Malformed input becomes U+FFFD.
  EXPECT_EQ(ToWideString("a\xFF" "b", kCodePageUtf8), u"a\uFFFDb");
  EXPECT_EQ(ToWideString("\xC3", kCodePageUtf8), u"\uFFFD");
  EXPECT_EQ(ToWideString("\xC0\x80", kCodePageUtf8), u"\uFFFD\uFFFD");  // overlong
  EXPECT_EQ(ToWideString("\xED\xA0\x80", kCodePageUtf8), u"\uFFFD");    // encoded surrogate
  EXPECT_EQ(ToNarrowString(std::u16string(1, char16_t(0xD800)) + u"x", kCodePageUtf8),
            "\xEF\xBF\xBDx");
  // Code pages this platform does not have.
  EXPECT_EQ(ToWideString("abc", 1252), u"");
  EXPECT_EQ(ToNarrowString(u"abc", 1252), "");
}

}  // namespace
}  // namespace vexa
