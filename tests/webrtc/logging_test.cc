#include "webrtc/rtc_base/logging.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "webrtc/rtc_base/socket_errors.h"
#include "webrtc/rtc_base/time_utils.h"

namespace rtc {
namespace {

struct Line {
  std::string text;
  LoggingSeverity severity;
};

class CaptureSink : public LogSink {
 public:
  void OnLogMessage(const std::string& message, LoggingSeverity severity) override {
    lines.push_back({message, severity});
  }
  void OnLogMessage(const std::string& message) override {
    lines.push_back({message, LS_NONE});
  }
  std::vector<Line> lines;
};

// Registers a sink for the test's lifetime.
class ScopedSink {
 public:
  ScopedSink(LogSink* sink, LoggingSeverity min) : sink_(sink) {
    LogMessage::AddLogToStream(sink, min);
  }
  ~ScopedSink() { LogMessage::RemoveLogToStream(sink_); }

 private:
  LogSink* sink_;
};

TEST(LoggingTest, SinkReceivesLinesAtOrAboveItsSeverity) {
  CaptureSink sink;
  ScopedSink reg(&sink, LS_WARNING);
  RTC_LOG(LS_VERBOSE) << "verbose";
  RTC_LOG(LS_INFO) << "info";
  RTC_LOG(LS_WARNING) << "warn " << 42;
  RTC_LOG(LS_ERROR) << "error";
  ASSERT_EQ(sink.lines.size(), 2u);
  EXPECT_NE(sink.lines[0].text.find("warn 42"), std::string::npos);
  EXPECT_EQ(sink.lines[0].severity, LS_WARNING);
  EXPECT_NE(sink.lines[1].text.find("error"), std::string::npos);
  EXPECT_EQ(sink.lines[1].severity, LS_ERROR);
  // A finished line names its file and line and ends with a line feed.
  EXPECT_NE(sink.lines[0].text.find("(logging_test.cc:"), std::string::npos);
  EXPECT_EQ(sink.lines[0].text.back(), '\n');
}

TEST(LoggingTest, RemovedSinkIsNotCalledAndFilteredOperandsAreNotEvaluated) {
  CaptureSink sink;
  LogMessage::AddLogToStream(&sink, LS_INFO);
  EXPECT_EQ(LogMessage::GetLogToStream(&sink), LS_INFO);
  // Registering again changes the severity rather than adding a second entry.
  LogMessage::AddLogToStream(&sink, LS_ERROR);
  EXPECT_EQ(LogMessage::GetLogToStream(&sink), LS_ERROR);
  RTC_LOG(LS_ERROR) << "once";
  EXPECT_EQ(sink.lines.size(), 1u);
  LogMessage::RemoveLogToStream(&sink);
  RTC_LOG(LS_ERROR) << "gone";
  EXPECT_EQ(sink.lines.size(), 1u);

  int evaluated = 0;
  auto count = [&evaluated] { return ++evaluated; };
  if (LogMessage::GetLogToDebug() == LS_NONE &&
      LogMessage::GetLogToStream() > LS_VERBOSE) {
    RTC_LOG(LS_VERBOSE) << count();
    EXPECT_EQ(evaluated, 0);
  }
}

TEST(LoggingTest, FunctionAndErrorForms) {
  CaptureSink sink;
  ScopedSink reg(&sink, LS_INFO);
  RTC_LOG_F(LS_INFO) << "body";
  RTC_LOG_ERR_EX(LS_WARNING, SOCKET_EWOULDBLOCK) << "send";
  errno = ECONNREFUSED;
  RTC_LOG_ERR(LS_ERROR) << "connect";
  ASSERT_EQ(sink.lines.size(), 3u);
  EXPECT_NE(sink.lines[0].text.find("TestBody: body"), std::string::npos);
  EXPECT_NE(sink.lines[1].text.find(": [10035] " +
                                    std::string(SocketErrorText(SOCKET_EWOULDBLOCK))),
            std::string::npos);
  EXPECT_NE(sink.lines[2].text.find("[111]"), std::string::npos);
}

TEST(LoggingTest, DefaultSinkFormsForwardToTheStringForm) {
  struct StringOnlySink : LogSink {
    void OnLogMessage(const std::string& message) override { lines.push_back(message); }
    std::vector<std::string> lines;
  } sink;
  ScopedSink reg(&sink, LS_INFO);
  RTC_LOG(LS_INFO) << "plain";
  RTC_LOG_TAG(LS_INFO, "Ostrel") << "tagged";
  ASSERT_EQ(sink.lines.size(), 2u);
  EXPECT_NE(sink.lines[0].find("plain"), std::string::npos);
  EXPECT_EQ(sink.lines[1].rfind("Ostrel: ", 0), 0u) << sink.lines[1];
}

TEST(LoggingTest, SinkMayLogAndUnregisterItselfWhileCalled) {
  struct ReentrantSink : LogSink {
    void OnLogMessage(const std::string& message) override {
      lines.push_back(message);
      if (lines.size() == 1) RTC_LOG(LS_ERROR) << "from inside";
      if (message.find("last") != std::string::npos)
        LogMessage::RemoveLogToStream(this);
    }
    std::vector<std::string> lines;
  } sink;
  LogMessage::AddLogToStream(&sink, LS_INFO);
  RTC_LOG(LS_INFO) << "first";
  RTC_LOG(LS_INFO) << "last";
  RTC_LOG(LS_INFO) << "after";
  ASSERT_EQ(sink.lines.size(), 3u);
  EXPECT_NE(sink.lines[1].find("from inside"), std::string::npos);
  EXPECT_EQ(LogMessage::GetLogToStream(&sink), LS_NONE);
}

TEST(TimeUtilsTest, UnitsReadTheSameSteadyClock) {
  const int64_t ns = TimeNanos();
  const int64_t us = TimeMicros();
  const int64_t ms = TimeMillis();
  EXPECT_GE(us, ns / 1000);
  EXPECT_GE(ms, us / 1000);
  EXPECT_LT(ms - ns / 1000000, 1000);  // read within a second of each other
  EXPECT_EQ(TimeDiff(1500, 500), 1000);
  EXPECT_GE(TimeAfter(100), ms + 100);
  EXPECT_GT(TimeUTCMillis(), 1600000000000LL);  // after 2020
}

}  // namespace
}  // namespace rtc
