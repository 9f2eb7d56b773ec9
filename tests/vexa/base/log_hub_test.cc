#include <atomic>
#include <chrono>
#include <future>
#include <iomanip>
#include <mutex>
#include <string>
#include <vector>
#include <thread>

#include <gtest/gtest.h>

#include "src/vexa/base/quill_basic_log.h"
#include "tests/fakes/log_capture.h"

namespace vedodado {
namespace {

using testing::LogCapture;

TEST(LogHubTest, LevelFilteringFollowsTheMinimumAtCreation) {
  struct Case {
    LogLevel min;
    LogLevel level;
    bool dispatched;
  };
  const Case cases[] = {
      {1, 0, false},   // debug is below trace
      {1, 1, true},    {1, 4, true},   {2, 1, false}, {0, 0, true},
      {0, 5, false},   // level 5 is never emitted
      {-5, 5, false},  {1, -1, false}, {-1, -1, true}, {-2, -1, true},
      {6, 4, false},
  };
  for (const Case& c : cases) {
    LogCapture capture(c.min);
    LogMessage(c.level, VD_FROM_HERE, "f", "T") << "x";
    EXPECT_EQ(capture.Lines().size(), c.dispatched ? 1u : 0u)
        << "min " << c.min << " level " << c.level;
  }
}

TEST(LogHubTest, EnabledFlagIsFixedWhenTheMessageIsCreated) {
  LogCapture capture(kLogInfo);
  {
    LogMessage message(kLogDebug, VD_FROM_HERE, "f", "T");
    SetMinLogLevel(kLogDebug);  // lowering afterwards does not enable it
    message << "lost";
  }
  {
    LogMessage message(kLogDebug, VD_FROM_HERE, "f", "T");
    SetMinLogLevel(kLogError);  // raising afterwards does not disable it
    message << "kept";
  }
  auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "kept");
}

TEST(LogHubTest, LineCarriesAllFieldsAndManipulatorsSplitLines) {
  LogCapture capture;
  const SourceLocation here("C:\\src\\vexa\\base\\x.cc", 42);
  {
    LogMessage message(kLogWarning, here, "vedodado::X::Run", "Rtm");
    message << "first " << 7 << std::endl << "second" << ' ' << 2.5;
    message << static_cast<const char*>(nullptr) << std::hex << "third";
    LogMessage empty(kLogError, here, "f", "T");  // enabled but nothing written
  }
  auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "first 7");
  EXPECT_EQ(lines[1].text, "second 2.5");
  EXPECT_EQ(lines[2].text, "third");
  for (const auto& line : lines) {
    EXPECT_EQ(line.level, kLogWarning);
    EXPECT_EQ(line.tag, "Rtm");
    EXPECT_EQ(line.function, "vedodado::X::Run");
    EXPECT_STREQ(line.location.File(), here.File());
    EXPECT_EQ(line.location.Line(), 42);
  }
}

TEST(LogHubTest, NumbersUseDefaultDecimalFormat) {
  LogCapture capture;
  VD_LOG(kLogInfo) << -12 << "," << 4000000000u << "," << int64_t{-9000000000} << "," << true;
  auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "-12,4000000000,-9000000000,1");
}

TEST(LogHubTest, WithoutCallbackLinesAreDroppedAndEmptyCallbackUninstalls) {
  LogCapture capture;
  SetLogCallback(nullptr);
  VD_LOG(kLogError) << "nobody listens";  // must not fail
  std::atomic<int> calls{0};
  SetLogCallback([&](int32_t, const std::string&, const SourceLocation&, const std::string&,
                     const std::string&) { ++calls; });
  VD_LOG(kLogError) << "one";
  SetLogCallback(LogCallback());
  VD_LOG(kLogError) << "none";
  EXPECT_EQ(calls.load(), 1);
  EXPECT_TRUE(capture.Lines().empty());
}

TEST(LogHubTest, MacrosNameTheQualifiedFunctionAndTag) {
  LogCapture capture;
  VD_LOGI << "a";
  VD_LOG_TAG(kLogError, "Room") << "b";
  VD_LOG_FN(kLogWarning, kLogTagApiCall, "vedodado::AudioKitImplBase::PlayEffect") << "c";
  auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].tag, "Ostrel");
  EXPECT_EQ(lines[0].level, kLogInfo);
  // The anonymous namespace is spelled differently by each compiler.
  EXPECT_TRUE(lines[0].function.starts_with("vedodado::")) << lines[0].function;
  EXPECT_TRUE(lines[0].function.ends_with(
      "::LogHubTest_MacrosNameTheQualifiedFunctionAndTag_Test::TestBody"))
      << lines[0].function;
  EXPECT_EQ(lines[1].tag, "Room");
  EXPECT_EQ(lines[2].tag, "RtcApiCall");
  EXPECT_EQ(lines[2].function, "vedodado::AudioKitImplBase::PlayEffect");
  EXPECT_NE(std::string(lines[0].location.File()).find("log_hub_test.cc"), std::string::npos);
}

TEST(LogHubTest, QualifiedFunctionNameStripsReturnTypeAndParameters) {
  const std::pair<const char*, const char*> cases[] = {
      {"void vedodado::Room::Join(int, const char*)", "vedodado::Room::Join"},
      {"static int64_t vedodado::TaskQueue::NewTaskId()", "vedodado::TaskQueue::NewTaskId"},
      {"std::map<int, std::pair<int, int> > ns::Foo<int, char>::Get() const",
       "ns::Foo<int, char>::Get"},
      {"ns::Foo::Foo()", "ns::Foo::Foo"},
      {"void ns::X::operator()(int)", "ns::X::operator()"},
      {"virtual void ns::(anonymous namespace)::T::Run()", "ns::(anonymous namespace)::T::Run"},
      {"void ns::{anonymous}::T::Run()", "ns::{anonymous}::T::Run"},
      {"auto ns::f()::(anonymous class)::operator()() const", "ns::f"},
      {"main", "main"},
  };
  for (const auto& [pretty, expected] : cases) {
    EXPECT_EQ(QualifiedFunctionName(pretty), expected) << pretty;
  }
}

TEST(LogHubTest, SourceLocationFileNameAndText) {
  struct Case {
    const char* file;
    int32_t line;
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"C:\\work\\src\\vexa\\base\\quill_basic_log.cc", 12, "quill_basic_log.cc",
       "C:\\work\\src\\vexa\\base\\quill_basic_log.cc:12"},
      {"bare.cc", 3, "bare.cc", "bare.cc:3"},
      {"/abs/unix/path.cc", 7, "/abs/unix/path.cc", "/abs/unix/path.cc:7"},
      {"dir\\", 1, "", "dir\\:1"},
  };
  for (const Case& c : cases) {
    SourceLocation loc(c.file, c.line);
    EXPECT_STREQ(loc.FileName(), c.name);
    EXPECT_EQ(loc.ToString(), c.text);
  }
  EXPECT_EQ(SourceLocation().ToString(), ":0");
  EXPECT_STREQ(SourceLocation().FileName(), "");
}

TEST(LogHubTest, LevelLettersAndNames) {
  const char* letters[] = {"D", "T", "I", "W", "E", "N"};
  for (int level = 0; level <= 5; ++level) EXPECT_STREQ(LogLevelLetter(level), letters[level]);
  EXPECT_STREQ(LogLevelLetter(-1), "N");
  EXPECT_STREQ(LogLevelLetter(9), "N");
  EXPECT_EQ(LogLevelFromName("debug"), 0);
  EXPECT_EQ(LogLevelFromName("trace"), 1);
  EXPECT_EQ(LogLevelFromName("info"), 2);
  EXPECT_EQ(LogLevelFromName("warning"), 3);
  EXPECT_EQ(LogLevelFromName("error"), 4);
  EXPECT_EQ(LogLevelFromName("Info"), 5);
  EXPECT_EQ(LogLevelFromName(""), 5);
}

TEST(LogHubTest, SetLogCallbackWaitsForACallInProgress) {
  LogCapture capture;
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> release_future = release.get_future().share();
  std::atomic<bool> old_returned{false};
  SetLogCallback([&](int32_t, const std::string&, const SourceLocation&, const std::string&,
                     const std::string&) {
    entered.set_value();
    release_future.wait();
    old_returned = true;
  });
  std::thread logger([] { VD_LOG(kLogError) << "slow"; });
  entered.get_future().wait();

  std::atomic<bool> replaced{false};
  std::thread replacer([&] {
    SetLogCallback(nullptr);
    replaced = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(replaced.load());  // still waiting for the running call
  release.set_value();
  replacer.join();
  logger.join();
  EXPECT_TRUE(replaced.load());
  EXPECT_TRUE(old_returned.load());
}

// A line raised while the callback runs on the same thread (by the callback
// or by what it calls) is dropped instead of re-entering the callback and
// the callback slot's guard; it must not block behind a replacement that is
// waiting for the running call either.
TEST(LogHubTest, LineRaisedInsideTheCallbackIsDroppedWithoutBlocking) {
  std::mutex mutex;
  std::vector<std::string> seen;
  std::thread replacer;
  std::atomic<bool> replaced{false};
  SetLogCallback([&](int32_t, const std::string&, const SourceLocation&, const std::string&,
                     const std::string& text) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      seen.push_back(text);
    }
    if (text != "outer") return;
    replacer = std::thread([&] {
      SetLogCallback([&](int32_t, const std::string&, const SourceLocation&, const std::string&,
                         const std::string& later) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back("replacement:" + later);
      });
      replaced = true;
    });
    // Give the replacement time to wait on the slot's exclusive side.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    VD_LOG(kLogError) << "nested";
    VD_LOG_TAG(kLogWarning, "Inner") << "nested again";
  });
  VD_LOG(kLogError) << "outer";
  replacer.join();
  EXPECT_TRUE(replaced.load());
  // The thread's flag is cleared once the callback returns.
  VD_LOG(kLogError) << "after";
  SetLogCallback(nullptr);
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ((std::vector<std::string>{"outer", "replacement:after"}), seen);
}

TEST(LogHubTest, ConcurrentLoggersAllReachTheCallback) {
  LogCapture capture;
  constexpr int kThreads = 4;
  constexpr int kLines = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) VD_LOGI << "t" << t << " i" << i;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(capture.Lines().size(), static_cast<size_t>(kThreads * kLines));
}

}  // namespace
}  // namespace vedodado
