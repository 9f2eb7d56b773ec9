#include "rtc/util/webrtc_log.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"

namespace vedodado {
namespace {

struct Line {
  std::string type, level, content;
};

class WebrtcLogBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    older_ = Make();
    newer_ = Make();
    Listen(older_, &on_older_);
    Listen(newer_, &on_newer_);
  }
  void TearDown() override {
    for (auto& c : {newer_, older_}) {
      c->Shutdown();
      ContextRegistry::Instance().Remove(c->handle());
    }
  }
  static std::shared_ptr<EngineContext> Make() {
    auto context = std::make_shared<EngineContext>();
    context->Init();
    return context;
  }
  void Listen(const std::shared_ptr<EngineContext>& context, std::vector<Line>* out) {
    SubscribeEvent(
        kBusEventLogLine,
        [this, out](const BusEvent& event) {
          auto text = [&](const char* name) {
            auto arg = FindBusArg(event, name);
            return arg ? arg->Text() : std::string("<none>");
          };
          std::lock_guard<std::mutex> lock(mutex_);
          out->push_back({text("log_type"), text("log_level"), text("log_content")});
        },
        "webrtc_log_test", context);
  }
  std::vector<Line> Newer() {
    std::lock_guard<std::mutex> lock(mutex_);
    return on_newer_;
  }

  std::shared_ptr<EngineContext> older_, newer_;
  std::mutex mutex_;
  std::vector<Line> on_older_, on_newer_;
};

// Library lines of info and above reach the newest engine's bus, once each,
// with the level letter and the tag as type.
TEST_F(WebrtcLogBridgeTest, LinesBecomeLogLineEventsOnTheNewestEngine) {
  WebrtcLogSink* first = InstallWebrtcLogSink(newer_, "");
  EXPECT_EQ(InstallWebrtcLogSink(older_, "verbose"), first);

  RTC_LOG(LS_WARNING) << "bridge warning x";
  RTC_LOG_TAG(rtc::LS_ERROR, "pc") << "bridge error";
  RTC_LOG(LS_VERBOSE) << "bridge verbose";
  RTC_LOG(LS_INFO) << "bridge info";

  std::vector<Line> lines;
  for (const Line& l : Newer()) {
    if (l.content.find("bridge ") != std::string::npos) lines.push_back(l);
  }
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].type, "Vexa");
  EXPECT_EQ(lines[0].level, "W");
  EXPECT_NE(lines[0].content.find("bridge warning x"), std::string::npos);
  EXPECT_EQ(lines[1].type, "pc");
  EXPECT_EQ(lines[1].level, "E");
  EXPECT_EQ(lines[2].level, "I");
  EXPECT_TRUE(on_older_.empty());

  // The overloads called directly: no severity, or one outside the table.
  first->OnLogMessage("plain");
  first->OnLogMessage("odd", static_cast<rtc::LoggingSeverity>(7));
  const std::vector<Line> all = Newer();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[all.size() - 2].content, "plain");
  EXPECT_EQ(all[all.size() - 2].level, "I");
  EXPECT_EQ(all.back().content, "odd");
  EXPECT_EQ(all.back().level, "I");
}

TEST(WebrtcSeverityLetterTest, Table) {
  EXPECT_STREQ(WebrtcSeverityLetter(rtc::LS_VERBOSE), "T");
  EXPECT_STREQ(WebrtcSeverityLetter(rtc::LS_INFO), "I");
  EXPECT_STREQ(WebrtcSeverityLetter(rtc::LS_WARNING), "W");
  EXPECT_STREQ(WebrtcSeverityLetter(rtc::LS_ERROR), "E");
  EXPECT_STREQ(WebrtcSeverityLetter(rtc::LS_NONE), "N");
  EXPECT_STREQ(WebrtcSeverityLetter(-3), "I");
}

}  // namespace
}  // namespace vedodado
