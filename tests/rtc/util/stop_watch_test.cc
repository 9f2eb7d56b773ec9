#include "rtc/util/stop_watch.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fakes/log_capture.h"

namespace vedodado {
namespace {

int64_t g_now_ns = 0;
int64_t FakeClock() { return g_now_ns; }

// Each phase's line: label and milliseconds at microsecond resolution, six
// significant digits; the function names the operation.
TEST(StopWatchLoggerTest, LogsPhasesAndTotals) {
  testing::LogCapture logs(kLogInfo);
  g_now_ns = 1000000000;
  StopWatchLogger watch(&FakeClock);
  g_now_ns += 1234567;
  watch.LogSinceLastPhase("first");
  g_now_ns += 999;
  watch.LogSinceLastPhase("");
  g_now_ns += 12345678901;
  watch.LogSinceLastPhase("long");
  g_now_ns += 5000000;
  watch.LogSinceStart("total");
  g_now_ns += 2000000;
  watch.LogSinceLastPhase("after total");
  const auto lines = logs.Matching("StopWatch, ");
  std::vector<std::string> texts;
  for (const auto& line : lines) texts.push_back(line.text);
  const std::vector<std::string> expected = {
      "StopWatch, first, elapse: 1.234 ms",
      "StopWatch, , elapse: 0 ms",
      "StopWatch, long, elapse: 12345.7 ms",
      "StopWatch, total, elapse: 12351.9 ms",
      "StopWatch, after total, elapse: 2 ms",
  };
  EXPECT_EQ(texts, expected);
  ASSERT_EQ(lines.size(), expected.size());
  EXPECT_EQ(lines[0].function, "vedodado::StopWatchLogger::LogSinceLastPhase");
  EXPECT_EQ(lines[3].function, "vedodado::StopWatchLogger::LogSinceStart");
  EXPECT_EQ(lines[0].tag, "Ostrel");
  EXPECT_EQ(lines[0].level, kLogInfo);
}

TEST(StopWatchTest, RestartAndElapsed) {
  g_now_ns = 0;
  StopWatch watch(&FakeClock);
  g_now_ns = 5500;
  EXPECT_EQ(watch.ElapsedSinceLastPhaseUs(), 5);
  g_now_ns = 9000;
  EXPECT_EQ(watch.ElapsedSinceLastPhaseUs(), 3);
  EXPECT_EQ(watch.ElapsedSinceStartUs(), 9);
  g_now_ns = 20000;
  watch.Restart();
  g_now_ns = 21000;
  EXPECT_EQ(watch.ElapsedSinceStartUs(), 1);
}

// Below the hub's minimum level nothing is logged, but the phase advances.
TEST(StopWatchLoggerTest, DroppedLineStillStartsAPhase) {
  g_now_ns = 0;
  StopWatchLogger watch(&FakeClock);
  {
    testing::LogCapture quiet(kLogWarning);
    g_now_ns = 3000000;
    watch.LogSinceLastPhase("hidden");
    EXPECT_TRUE(quiet.Matching("StopWatch").empty());
  }
  testing::LogCapture logs(kLogInfo);
  g_now_ns = 4000000;
  watch.LogSinceLastPhase("shown");
  const auto lines = logs.Matching("StopWatch");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "StopWatch, shown, elapse: 1 ms");
}

}  // namespace
}  // namespace vedodado
