// The engine-side entry points of the event reporter: every operation of the
// list reaches the reporter of the context's log report, and none reports
// anything for a context without one.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "rtc/engine/event_report_entries.h"
#include "rtc/engine/log_report.h"
#include "rtc/util/logsdk/event_log.pb.h"
#include "rtc/util/logsdk/log_sdk_handoff.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "tests/fakes/log_sdk_recorder.h"

namespace vedodado {
namespace {

using testing::LogSdkRecorder;

// Calls an entry point with a value-initialised argument for every
// parameter of its operation.
template <auto Operation, typename... Params>
void CallEntryWithDefaults(
    const event_report::ReporterEntry<Operation, void (EventReporter::*)(Params...)>& entry,
    const std::shared_ptr<EngineContext>& context) {
  std::tuple<std::decay_t<Params>...> args{};
  std::apply([&](auto&... arg) { entry(context, arg...); }, args);
}

class EventReportEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogSdkBackend(log_);
    auto bus = std::make_shared<EventBus>();
    context_->SetComponent(kComponentEventBus, bus);
    bus->SetEnabled(true);
    CreateLogReport(context_);
    ASSERT_NE(nullptr, GetEventReporter(context_));
  }
  void TearDown() override {
    ReleaseLogReport(context_);
    SetLogSdkBackend(nullptr);
  }

  std::shared_ptr<LogSdkRecorder> log_ = std::make_shared<LogSdkRecorder>();
  std::shared_ptr<EngineContext> context_ = std::make_shared<EngineContext>();
};

// Each listed event operation records its own event id, on the engine's
// reporter (its handle), with the payload case of that id.
TEST_F(EventReportEntriesTest, EveryEventEntryRecordsItsEventOnTheEnginesReporter) {
  const std::map<std::string, int32_t> expected_ids = {
      {"ReportRtcSdkApiCall", 0},
      {"ReportRtcSdkCallback", 1},
      {"ReportRtcGetConfig", 2},
      {"ReportRtcGetConfigPhase", 3},
      {"ReportRtcReconnect", 6},
      {"ReportRtcReconnected", 7},
      {"ReportRtcGetAccess", 8},
      {"ReportRtcGetAccessPhase", 9},
      {"ReportRtcPreIceState", 10},
      {"ReportRtcPreIce", 11},
      {"ReportRtcPreConnection", 12},
      {"ReportRtcNodeChange", 13},
      {"ReportRtcReportPreIceResult", 14},
      {"ReportRtcIcmpPingEvent", 15},
      {"ReportRtcSignalingMsgError", 17},
      {"ReportRtcSignalingSendFeedback", 18},
      {"ReportRtcSignaling", 19},
      {"ReportRtcJoinRoom", 20},
      {"ReportRtcLeaveRoom", 21},
      {"ReportRtcBeginCreateOffer", 22},
      {"ReportRtcCreateOffer", 23},
      {"ReportRtcSetDescription", 24},
      {"ReportRtcRecvAnswer", 25},
      {"ReportRtcPublish", 26},
      {"ReportRtcSubscribe", 27},
      {"ReportFirstRemoteAudioRender", 28},
      {"ReportFirstRemoteVideoRender", 29},
      {"ReportRtcIceState", 30},
      {"ReportRtcPublishStat", 33},
      {"ReportRtcPublishFail", 34},
      {"ReportRtcSubscribeStat", 35},
      {"ReportRtcSubscribeFail", 36},
      {"ReportMediaStartProcess", 37},
      {"ReportRtcAudioDevice", 40},
      {"ReportRtcPermission", 41},
      {"ReportRtcTaskStatistics", 42},
      {"ReportRtcTransportStatistics", 43},
      {"ReportRtcMediaStatistics", 44},
      {"ReportRtcMessageStatistics", 45},
      {"ReportRtcError", 46},
      {"ReportRtcInvokeStatus", 47},
      {"ReportAudioDeviceEvent", 49},
      {"ReportRtcCryptError", 50},
      {"ReportRtcFirstFrame", 51},
      {"ReportRtcMuteRemote", 52},
      {"ReportSdkInitEngine", 53},
      {"ReportJoinRoom", 54},
      {"ReportRtcUdpProxy", 55},
      {"ReportP2pConnectionStatus", 57},
      {"ReportP2pConnectClosed", 58},
      {"ReportRtcDeviceError", 59},
      {"ReportRtcVideoDevice", 60},
      {"ReportRtcVideoCaptureEvent", 61},
      {"ReportRtcEncodeFirstFrame", 62},
      {"ReportRtcFirstFrameEncoded", 63},
      {"ReportRtcSendFirstPacket", 64},
      {"ReportRtcRecvFirstPacket", 65},
      {"ReportRtcRecvFirstFrame", 66},
      {"ReportRtcDecodeFirstFrame", 67},
      {"ReportRtcInterruptState", 68},
      {"ReportRtcAudioDeviceEvent", 69},
      {"ReportRtcSendSignaling", 70},
      {"ReportRtcIceWorkerInvoke", 71},
      {"ReportRtcNetDetectEvent", 72},
      {"ReportRtcMultiLinkState", 73},
      {"ReportRtcMultiLinkConfig", 74},
      {"ReportRtcResourceDownload", 75},
      {"ReportP2pNatProbeEvent", 76},
      {"ReportRtcSourceWanted", 77},
      {"ReportQaeApiCall", 78},
  };
  std::set<int32_t> recorded;
#define VD_TEST_CALL_EVENT_ENTRY(name)                                                   \
  {                                                                                      \
    SCOPED_TRACE(#name);                                                                 \
    const size_t before = log_->Records().size();                                        \
    CallEntryWithDefaults(event_report::name, context_);                                 \
    const auto records = log_->Records();                                               \
    ASSERT_EQ(before + 1, records.size());                                               \
    const auto it = expected_ids.find(#name);                                            \
    ASSERT_NE(expected_ids.end(), it);                                                   \
    EXPECT_EQ(it->second, records.back().event_id);                                      \
    EXPECT_EQ(static_cast<int32_t>(context_->handle()), records.back().handle);          \
    LogWrapper record;                                                                   \
    ASSERT_TRUE(record.ParseFromString(records.back().bytes));                           \
    EXPECT_EQ(it->second, static_cast<int32_t>(record.common().event_key()));            \
    EXPECT_EQ(it->second + 2, static_cast<int32_t>(record.payload_case()));              \
    recorded.insert(records.back().event_id);                                            \
  }
  VD_EVENT_REPORTER_EVENT_OPERATIONS(VD_TEST_CALL_EVENT_ENTRY)
#undef VD_TEST_CALL_EVENT_ENTRY
  std::set<int32_t> all_ids;
  for (const auto& [name, id] : expected_ids) all_ids.insert(id);
  EXPECT_EQ(all_ids, recorded);
}

// Session entry points change the reporter's common session and room
// sessions as the operations do.
TEST_F(EventReportEntriesTest, SessionEntriesReachTheReportersSessions) {
  std::shared_ptr<EventReporter> reporter = GetEventReporter(context_);
  event_report::SetCommonServerIp(context_, "10.1.2.3");
  event_report::SetCommonField28(context_, 28);
  event_report::SetCommonField977(context_, true);
  event_report::SetCommonServerTimeMs(context_, 1700000000123ULL);
  event_report::SetCommonField1437(context_, std::vector<int32_t>{4, 5});
  event_report::AddSession(context_, "room_a_s1");
  event_report::SetRoomInfoUserId(context_, "room_a_s1", "user-7");
  event_report::SetRoomInfoField42(context_, "room_a_s1", 42);
  event_report::AddRoomInfoToList(context_, RoomInfoListIds{"room_a", "user-7", std::nullopt});
  event_report::UpdateRoomInfoLists(
      context_, RoomInfoListIds{std::nullopt, std::nullopt, std::string("rtc-1")},
      [](const RoomInfoListIds& ids) { return ids.room_id == "room_a"; });
  EXPECT_EQ("10.1.2.3", reporter->GetCommonServerIp());
  EXPECT_EQ(28, reporter->GetCommonField28());
  EXPECT_TRUE(reporter->GetCommonField977());
  EXPECT_EQ(1700000000123ULL, reporter->GetCommonServerTimeMs());
  EXPECT_EQ((std::vector<int32_t>{4, 5}), reporter->GetCommonField1437());
  EXPECT_EQ("user-7", reporter->GetRoomInfoUserId("room_a_s1"));
  EXPECT_EQ(42, reporter->GetRoomInfoField42("room_a_s1"));
  ASSERT_EQ(1, reporter->GetRoomInfoListCount());
  EXPECT_EQ("rtc-1", reporter->GetRoomInfoListEntry(0)->rtc_session_id.value_or(""));
  event_report::RemoveRoomInfoFromList(context_, RoomInfoListIds{"room_a", "user-7", "rtc-1"});
  EXPECT_EQ(0, reporter->GetRoomInfoListCount());
  event_report::RemoveSession(context_, "room_a_s1");
  EXPECT_EQ("", reporter->GetRoomInfoUserId("room_a_s1"));
}

// Without a log report (never made, released, or no context at all) the
// entry points report nothing and change nothing.
TEST_F(EventReportEntriesTest, EntriesDoNothingWithoutALogReport) {
  auto bare = std::make_shared<EngineContext>();
  const std::shared_ptr<EventReporter> reporter = GetEventReporter(context_);
  const std::shared_ptr<EngineContext> released = std::make_shared<EngineContext>();
  CreateLogReport(released);
  ReleaseLogReport(released);
  const size_t before = log_->Records().size();
  for (const std::shared_ptr<EngineContext>& context :
       {bare, released, std::shared_ptr<EngineContext>()}) {
    event_report::ReportRtcError(context, "k", "message", 3);
    event_report::ReportRtcUdpProxy(context, "proxy", 1);
    event_report::SetCommonServerIp(context, "10.9.9.9");
  }
  EXPECT_EQ(before, log_->Records().size());
  EXPECT_NE("10.9.9.9", reporter->GetCommonServerIp());
  event_report::ReportRtcError(context_, "k", "message", 3);
  EXPECT_EQ(before + 1, log_->Records().size());
}

}  // namespace
}  // namespace vedodado
