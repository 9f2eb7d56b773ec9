// The log report (engine component 8): the common fields it fills, the
// upload records it sends, the upload switch, its bus listeners and the
// report entry points that reach its event reporter.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rtc/engine/log_report.h"
#include "rtc/util/logsdk/event_log.pb.h"
#include "rtc/util/logsdk/event_reporter.h"
#include "rtc/util/logsdk/log_transfer.h"
#include "rtc/util/rtc_event_reports.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "tests/fakes/log_transfer_recorder.h"

namespace vedodado {
namespace {

using testing::LogTransferRecorder;

class LogReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogTransferBackend(log_);
    bus_ = std::make_shared<EventBus>();
    context_->SetComponent(kComponentEventBus, bus_);
    bus_->SetEnabled(true);
    CreateLogReport(context_);
    ASSERT_NE(nullptr, GetLogReport(context_));
  }
  void TearDown() override {
    ReleaseLogReport(context_);
    SetLogTransferBackend(nullptr);
  }

  LogWrapper LastRecord() {
    LogWrapper record;
    const auto records = log_->Records();
    if (!records.empty()) EXPECT_TRUE(record.ParseFromString(records.back().bytes));
    return record;
  }

  void Post(uint32_t type, std::vector<std::pair<const char*, std::string>> args) {
    BusEvent event(type, SourceLocation());
    for (auto& [name, value] : args) event.AddArg(name, MakeBusArg(value));
    event.Post(context_);
  }

  std::shared_ptr<LogTransferRecorder> log_ = std::make_shared<LogTransferRecorder>();
  std::shared_ptr<EngineContext> context_ = std::make_shared<EngineContext>();
  std::shared_ptr<EventBus> bus_;
};

TEST_F(LogReportTest, CreationFillsTheCommonAndAnnouncesTheEngine) {
  std::shared_ptr<EventReporter> reporter = GetEventReporter(context_);
  const std::string session = reporter->GetCommonEngineSessionId();
  EXPECT_EQ(32u, session.size());
  EXPECT_EQ(std::string::npos, session.find_first_not_of("0123456789abcdef"));
  ASSERT_EQ(1u, log_->Commons().size());
  LogWrapper common;
  ASSERT_TRUE(common.ParseFromString(log_->Commons()[0].second));
  EXPECT_EQ(Common::COMMON_OS_WINDOWS, common.common().os());
  EXPECT_EQ(CORVANE_SDK_VERSION, common.common().rtc_sdk_version());
  LogWrapper create;
  ASSERT_TRUE(create.ParseFromString(log_->Creates().at(0)));
  EXPECT_EQ(session, create.common().engine_session_id());

  // Records after the announcement carry the build fields, not the moved
  // device fields; they are stored under the engine session.
  ReportRtcError(context_, "k", "boom", 3);
  const LogWrapper record = LastRecord();
  EXPECT_EQ(Common::COMMON_EVENTKEY_RTC_ERROR, record.common().event_key());
  EXPECT_FALSE(record.common().has_os());
  EXPECT_EQ(40u, record.common().log_sdk_git_commit().size());
  EXPECT_TRUE(record.common().has_rom_version());
  EXPECT_EQ(Common::COMMON_PRODUCTLINE_RTC, record.common().product_line());
  EXPECT_TRUE(record.common().has_report_version());
  EXPECT_TRUE(log_->Records().back().stored);
  EXPECT_EQ(session, log_->Records().back().key);
}

TEST_F(LogReportTest, UploadSwitchMovesTheDeviceFieldsBackAndForth) {
  std::shared_ptr<LogReport> report = GetLogReport(context_);
  report->SetUploadEnabled(false);
  EXPECT_EQ(1u, log_->Destroys().size());
  ReportRtcError(context_, "k", "off", 1);
  EXPECT_FALSE(log_->Records().back().stored);
  EXPECT_TRUE(LastRecord().common().has_os());
  report->SetUploadEnabled(true);
  EXPECT_EQ(2u, log_->Creates().size());
  ReportRtcError(context_, "k", "on", 1);
  EXPECT_TRUE(log_->Records().back().stored);
  EXPECT_FALSE(LastRecord().common().has_os());
}

TEST_F(LogReportTest, EnvironmentCodes) {
  const int pairs[][2] = {{0, 1}, {1, 2}, {2, 3}, {7, 0}, {-1, 0}};
  for (const auto& p : pairs) EXPECT_EQ(p[1], LogReport::EnvCode(p[0])) << p[0];
}

TEST_F(LogReportTest, BusAnnouncementsBecomeRecords) {
  std::shared_ptr<EventReporter> reporter = GetEventReporter(context_);
  reporter->AddSession("r1_s1");
  reporter->SetRoomInfoRoomId("r1_s1", "r1");

  Post(0x10005, {{"callback_name", "OnRoomStateChanged"}, {"room_id", "r1"}, {"session_id", "s1"},
                 {"state", "3"}});
  LogWrapper record = LastRecord();
  ASSERT_TRUE(record.has_rtc_sdk_callback());
  EXPECT_EQ("OnRoomStateChanged", record.rtc_sdk_callback().sdk_callback_name());
  EXPECT_EQ("{state: 3}", record.rtc_sdk_callback().message());
  EXPECT_EQ("r1", record.rtc_sdk_callback().room_info().room_id());

  reporter->AddSession("r2");
  reporter->SetRoomInfoRoomId("r2", "r2");
  Post(0x10003, {{"api", "JoinRoom"}, {"room_id", "r2"}, {"session_id", ""}});
  record = LastRecord();
  ASSERT_TRUE(record.has_rtc_sdk_api_call());
  EXPECT_EQ("{}", record.rtc_sdk_api_call().message());
  EXPECT_EQ("r2", record.rtc_sdk_api_call().room_info().room_id());

  Post(0x10001, {{"api", "SetVolume"}});
  EXPECT_EQ("{}", LastRecord().rtc_sdk_api_call().message());

  const size_t before = log_->Records().size();
  Post(0x10005, {{"callback_name", "x"}, {"room_id", "r"}});  // too few arguments
  EXPECT_EQ(before, log_->Records().size());

  Post(kBusEventCacheWrite, {{"key", "a"}, {"value", "b\"c"}});
  record = LastRecord();
  ASSERT_TRUE(record.has_rtc_invoke_status());
  EXPECT_EQ("{\"a\":\"b\"c\"}", record.rtc_invoke_status().message());
  EXPECT_EQ("PersistentCacheSetValue", record.rtc_invoke_status().sdk_api_name());
  EXPECT_TRUE(record.rtc_invoke_status().has_stream_id());
  Post(kBusEventCacheRead, {{"key", "a"}, {"value", "b"}});
  EXPECT_EQ("PersistentCacheGetValue", LastRecord().rtc_invoke_status().sdk_api_name());
}

TEST_F(LogReportTest, LogLinesReachTheLogSdkTextLogOnceItHasAPath) {
  Post(kBusEventLogLine, {{"log_type", "app"}, {"log_content", "early"}});
  EXPECT_TRUE(log_->LogLines().empty());
  log_->SetHasLogPath(true);
  Post(kBusEventLogLine, {{"log_type", "app"}, {"log_content", "x"}});
  Post(kBusEventLogLine, {{"log_type", "app"}, {"log_level", "W"}, {"log_content", "y"}});
  Post(kBusEventLogLine, {{"log_type", "app"}, {"log_level", "Q"}, {"log_content", "z"}});
  Post(kBusEventLogLine, {{"log_type", "live_webrtc_monitor_log"}, {"log_content", "m"}});
  EXPECT_EQ((std::vector<std::string>{"1 app x", "3 app y", "1 app z"}), log_->LogLines());
}

TEST_F(LogReportTest, ReleasedLogReportRecordsNothingMore) {
  ReleaseLogReport(context_);
  EXPECT_EQ(nullptr, GetEventReporter(context_));
  EXPECT_GE(log_->Destroys().size(), 1u);
  const size_t before = log_->Records().size();
  ReportRtcError(context_, "k", "after", 1);
  Post(0x10001, {{"api", "SetVolume"}});
  EXPECT_EQ(before, log_->Records().size());
  ReleaseLogReport(context_);
}

}  // namespace
}  // namespace vedodado
