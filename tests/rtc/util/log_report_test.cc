// The log report (engine component 8): the common fields it fills, the
// upload records it sends, the upload switch, its bus listeners and the
// report entry points that reach its event reporter.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rtc/engine/log_report.h"
#include "rtc/signaling/connection_events.h"
#include "rtc/engine/engine_parameters.h"
#include "rtc/engine/stats_event_log_sinks.h"
#include "rtc/stream/stream_event_reports.h"
#include "rtc/util/logsdk/event_log.pb.h"
#include "rtc/util/logsdk/src/log_sdk_config.h"
#include "rtc/util/logsdk/event_reporter.h"
#include "rtc/util/logsdk/log_sdk_handoff.h"
#include "rtc/util/rtc_event_reports.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "tests/fakes/log_sdk_recorder.h"

namespace vedodado {
namespace {

using testing::LogSdkRecorder;

class LogReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogSdkBackend(log_);
    bus_ = std::make_shared<EventBus>();
    context_->SetComponent(kComponentEventBus, bus_);
    bus_->SetEnabled(true);
    CreateLogReport(context_);
    ASSERT_NE(nullptr, GetLogReport(context_));
  }
  void TearDown() override {
    ReleaseLogReport(context_);
    SetLogSdkBackend(nullptr);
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

  std::shared_ptr<LogSdkRecorder> log_ = std::make_shared<LogSdkRecorder>();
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
  // Without a proxy setting the upload's proxy is removed; the application
  // (none configured here) is registered with the log SDK.
  const std::vector<std::string> calls = log_->Calls();
  ASSERT_EQ(3u, calls.size());
  EXPECT_EQ("no proxy", calls[0]);
  EXPECT_EQ("url wss://", calls[1].substr(0, 10));
  EXPECT_EQ("/report", calls[1].substr(calls[1].size() - 7));
  EXPECT_EQ("app ", calls[2]);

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

// The connection layer's DTLS state events and transport statistics reach
// the event log through the connection report sink.
TEST_F(LogReportTest, DtlsStatesAndTransportStatisticsAreRecorded) {
  ConnectionLogState state;
  state.connect_session_id = "cs";
  ConnectionRecord& channel = state.records["c1"];
  channel.conn_id = "c1";
  channel.node_ip = "127.0.0.1";
  channel.start_time = 100;
  LogDtlsTransportState(context_, state, "c1", 1, 150);
  LogWrapper record = LastRecord();
  ASSERT_TRUE(record.has_rtc_pre_ice());
  EXPECT_EQ(kIceEventDtlsConnecting, static_cast<uint32_t>(record.rtc_pre_ice().connect_event()));
  EXPECT_EQ("c1", record.rtc_pre_ice().connection_id());
  EXPECT_EQ(50, record.rtc_pre_ice().elapsed_ms());
  LogDtlsTransportState(context_, state, "c1", 2, 180);
  record = LastRecord();
  EXPECT_EQ(kIceEventDtlsConnected, static_cast<uint32_t>(record.rtc_pre_ice().connect_event()));
  EXPECT_EQ(30, record.rtc_pre_ice().elapsed_ms());
  EXPECT_EQ(80, record.rtc_pre_ice().ice_elapsed_ms());

  ConnectionReport stats;
  stats.operation = "ReportRtcTransportStatistics";
  stats.event_id = 43;
  stats.args = {{"dtls", R"({"dtls_counter_1":3,"dtls_state":"connected","wifi_rssi":-50})"},
                {"candidate_pairs", R"([{"state":"succeeded","best_connection":true,)"
                                    R"("current_rtt":12.5,"rtp_sent":100,"local_index":0,)"
                                    R"("remote_index":1}])"},
                {"candidates", R"([{"port":5000,"protocol":"udp","type":"local","ip":"10.0.0.1",)"
                               R"("network_type":"lan","local_index":0},{"port":6000,)"
                               R"("remote_index":1}])"},
                {"media_server_ip", "10.0.0.2"}};
  SendConnectionReport(context_, stats);
  record = LastRecord();
  ASSERT_TRUE(record.has_rtc_transport_statistics());
  const TransportsInfoMessage& t = record.rtc_transport_statistics().transports_info();
  EXPECT_EQ(3u, t.field_62());
  EXPECT_FALSE(t.has_field_63());
  EXPECT_EQ("connected", t.dtls_state());
  EXPECT_EQ(-50, t.wifi_rssi());
  ASSERT_EQ(1, t.candidate_pairs_info_size());
  EXPECT_EQ("succeeded", t.candidate_pairs_info(0).candidate_state());
  EXPECT_TRUE(t.candidate_pairs_info(0).is_selected());
  EXPECT_DOUBLE_EQ(12.5, t.candidate_pairs_info(0).current_rtt_ms());
  EXPECT_EQ(100u, t.candidate_pairs_info(0).sent_rtp_bytes());
  EXPECT_EQ(1u, t.candidate_pairs_info(0).remote_candidate_index());
  ASSERT_EQ(2, t.candidates_info_size());
  EXPECT_EQ("10.0.0.1", t.candidates_info(0).candidate_ip());
  EXPECT_EQ("lan", t.candidates_info(0).networktype());
  EXPECT_FALSE(t.candidates_info(1).has_protocol());
  EXPECT_EQ(1u, t.candidates_info(1).remote_index());
  EXPECT_EQ("10.0.0.2", record.rtc_transport_statistics().media_server_ip());
}

TEST_F(LogReportTest, EngineLogPathNamesTheLogSdksTextLogFolder) {
  ASSERT_EQ(0, EngineParameters::Instance().SetParameters(R"({"rtc.log_path":"/tmp/app-logs"})",
                                                          nullptr));
  EXPECT_TRUE(GetLogSdkConfig().IsTextLogEnabled());
  EXPECT_EQ("/tmp/app-logs/rtc-sdk", GetLogSdkConfig().GetTextLogDir());
  ASSERT_EQ(0, EngineParameters::Instance().SetParameters(R"({"rtc.log_path":""})", nullptr));
  EXPECT_FALSE(GetLogSdkConfig().IsTextLogEnabled());
}

TEST_F(LogReportTest, StreamObjectsFirstFramesReachTheEventLog) {
  InstallStatsEventLogSinks();
  stream_reports::FirstFrameRecord frame;
  frame.event_type = stream_reports::kFirstFrameRecvEnd;
  frame.media_type = stream_reports::kFirstFrameVideo;
  frame.time_ms = 5000;
  frame.arrived = true;
  frame.event_session_id = "7";
  stream_reports::ReportRtcFirstFrame(context_, "push-1", frame);
  LogWrapper record = LastRecord();
  ASSERT_TRUE(record.has_rtc_first_frame());
  const FirstFrameInfoMessage& info = record.rtc_first_frame().first_frame_info();
  EXPECT_EQ(FirstFrameInfoMessage::FIRSTFRAMEINFO_EVENTTYPE_RECV_END, info.event_type());
  EXPECT_TRUE(info.success());
  EXPECT_EQ(7u, info.event_session_id());
  EXPECT_EQ(5000, info.begin_time_ms());
}

TEST_F(LogReportTest, DirectPathRecordsReachTheEventLog) {
  ConnectionReport session;
  session.operation = "SetCommonP2pSessionId";
  session.args = {{"value", "ps-1"}};
  SendConnectionReport(context_, session);
  ConnectionReport status;
  status.operation = "ReportP2pConnectionStatus";
  status.event_id = 57;
  status.args = {{"peer_user_id", "bob"}, {"status", "5"}, {"elapsed", "1200"},
                 {"message", "{}"}, {"remote_candidate_type", "2"}};
  SendConnectionReport(context_, status);
  LogWrapper record = LastRecord();
  ASSERT_TRUE(record.has_p2p_connection_status());
  EXPECT_EQ("bob", record.p2p_connection_status().peer_user_id());
  EXPECT_EQ(P2pConnectionStatusMessage::P2PCONNECTIONSTATUS_STATUS_SELECTED,
            record.p2p_connection_status().status());
  EXPECT_EQ(1200, record.p2p_connection_status().elapsed_ms());
  EXPECT_EQ(P2pConnectionStatusMessage::P2PCONNECTIONSTATUS_REMOTECANDIDATETYPE_SRFLX,
            record.p2p_connection_status().remote_candidate_type());
  EXPECT_EQ("ps-1", record.common().p2p_session_id());

  ConnectionReport closed;
  closed.operation = "ReportP2pConnectClosed";
  closed.event_id = 58;
  closed.args = {{"selected", "1"}, {"message", "{\"stop_reason\":3}"}};
  SendConnectionReport(context_, closed);
  record = LastRecord();
  ASSERT_TRUE(record.has_p2p_connect_closed());
  EXPECT_TRUE(record.p2p_connect_closed().selected());

  ConnectionReport nat;
  nat.operation = "ReportP2pNatProbeEvent";
  nat.event_id = 76;
  nat.args = {{"maping_type", "1"}, {"filter_type", "3"}, {"maping_probe_addr", "1.2.3.4:5"},
              {"filter_probe_addr", "1.2.3.4:6"}, {"p2p_connection_id", "p2p-1"}};
  SendConnectionReport(context_, nat);
  record = LastRecord();
  ASSERT_TRUE(record.has_p2p_nat_probe_event());
  EXPECT_EQ(P2pNatProbeEventMessage::P2PNATPROBEEVENT_FILTERTYPE_APDF,
            record.p2p_nat_probe_event().filter_type());
  EXPECT_EQ("p2p-1", record.p2p_nat_probe_event().p2p_connection_id());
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
