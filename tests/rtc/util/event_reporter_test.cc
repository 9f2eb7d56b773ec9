// The event reporter's record path, sessions, common fields, room list and
// upload records, through a log SDK double; and the redaction step.
#include "rtc/util/logsdk/event_reporter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtc/util/logsdk/event_log.pb.h"
#include "rtc/util/logsdk/event_text_redaction.h"
#include "rtc/util/logsdk/log_transfer.h"
#include "tests/fakes/log_transfer_recorder.h"

namespace vedodado {
namespace {

using testing::LogTransferRecorder;

class EventReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogTransferBackend(log_);
    reporter_.SetCommonRtcAppId("app");
    reporter_.SetCommonEngineSessionId("engine-1");
    log_->SetUploadSession("engine-1", true);
  }
  void TearDown() override { SetLogTransferBackend(nullptr); }

  std::vector<LogWrapper> Records() {
    std::vector<LogWrapper> out;
    for (const auto& r : log_->Records()) {
      LogWrapper w;
      EXPECT_TRUE(w.ParseFromString(r.bytes));
      EXPECT_EQ(r.event_id, static_cast<int>(w.common().event_key()));
      EXPECT_EQ(r.event_id + 2, static_cast<int>(w.payload_case()));
      out.push_back(w);
    }
    return out;
  }

  std::shared_ptr<LogTransferRecorder> log_ = std::make_shared<LogTransferRecorder>();
  EventReporter reporter_{7};
};

TEST_F(EventReporterTest, RecordsCarryTheCommonCopyWithKeySequenceAndTimes) {
  log_->SetServerTimeMs(1234);
  reporter_.SetCommonTimestampMs(5);
  reporter_.SetCommonRomVersion("");
  reporter_.ReportRtcSdkApiCall("unknown", "", -1, "");
  log_->DenyEvent("app", 46);
  reporter_.ReportRtcError("unknown", "denied", 1);
  reporter_.ReportRtcLeaveRoom("unknown", 0, "bye", 12);

  const std::vector<LogWrapper> records = Records();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(0, records[0].common().sequence_number());
  EXPECT_EQ(1, records[1].common().sequence_number());  // the denied event took no number
  EXPECT_EQ(1234u, records[0].common().server_time_ms());
  EXPECT_NE(5, records[0].common().timestamp_ms());
  EXPECT_GT(records[0].common().timestamp_ms(), 1600000000000);
  EXPECT_EQ(5, reporter_.GetCommonTimestampMs());
  EXPECT_EQ(1234u, reporter_.GetCommonServerTimeMs());
  EXPECT_TRUE(records[0].common().has_rom_version());
  EXPECT_EQ("app", records[0].common().rtc_app_id());
  // Present empty texts, -1 as a 64-bit value, an empty room_info.
  const RtcSdkApiCallMessage& call = records[0].rtc_sdk_api_call();
  EXPECT_TRUE(call.has_sdk_api_name());
  EXPECT_TRUE(call.has_message());
  EXPECT_EQ(-1, call.code());
  EXPECT_TRUE(call.has_room_info());
  EXPECT_EQ(0u, call.room_info().ByteSizeLong());
  EXPECT_EQ(7, log_->Records()[0].handle);
  EXPECT_EQ("engine-1", log_->Records()[0].key);
  EXPECT_TRUE(log_->Records()[0].stored);
}

TEST_F(EventReporterTest, RoomSessionsFillRoomInfoOfKeyTakingEvents) {
  reporter_.SetRoomInfoUserId("room_s", "early");  // before the session: forgotten
  reporter_.AddSession("room_s");
  reporter_.SetRoomInfoRoomId("room_s", "room");
  reporter_.SetRoomInfoField41("room_s", false);
  reporter_.AddSession("room_s");  // keeps the contents
  reporter_.SetRoomInfoRoomId(EventReporter::kCommonKey, "x");
  reporter_.AddSession(EventReporter::kCommonKey);
  reporter_.ReportRtcSignaling("room_s", 0, "m", 1, "joinRoom", "pc", "s", "u", 1, 2, 3, true, "a");
  reporter_.ReportRtcSignaling(EventReporter::kCommonKey, 0, "m", 1, "", "", "", "", 0, 0, 0, false,
                               "");
  reporter_.RemoveSession("room_s");
  reporter_.ReportRtcInvokeStatus("room_s", "after", 0, "api", "", 0);

  const std::vector<LogWrapper> records = Records();
  ASSERT_EQ(3u, records.size());
  const RoomInfo& room = records[0].rtc_signaling().room_info();
  EXPECT_EQ("room", room.room_id());
  EXPECT_FALSE(room.has_user_id());
  EXPECT_TRUE(room.has_multi_chat_mode());
  EXPECT_TRUE(records[1].rtc_signaling().has_room_info());
  EXPECT_EQ(0u, records[1].rtc_signaling().room_info().ByteSizeLong());
  EXPECT_TRUE(records[2].rtc_invoke_status().has_room_info());
  EXPECT_EQ(0u, records[2].rtc_invoke_status().room_info().ByteSizeLong());
}

TEST_F(EventReporterTest, DeniedOptionalFieldsStayAbsent) {
  log_->DenyField("app", 19, 1354);
  log_->DenyField("app", 19, 621);  // not optional: never removed
  reporter_.ReportRtcSignaling("k", 0, "m", 1, "t", "", "", "", 0, 0, 9, true, "audio");
  const std::vector<LogWrapper> records = Records();
  ASSERT_EQ(1u, records.size());
  const RtcSignalingMessage& s = records[0].rtc_signaling();
  EXPECT_FALSE(s.has_audio_session_id());
  EXPECT_TRUE(s.has_half_rtt());
  EXPECT_TRUE(s.has_is_screen());
  EXPECT_TRUE(s.has_message());
}

TEST_F(EventReporterTest, RoomListComparesEntriesByTheirBytes) {
  RoomInfoListIds a{"r", "u", "s"};
  RoomInfoListIds no_user{"r", std::nullopt, "s"};
  RoomInfoListIds empty_user{"r", "", "s"};
  reporter_.AddRoomInfoToList(a);
  reporter_.AddRoomInfoToList(a);
  EXPECT_EQ(1, reporter_.GetRoomInfoListCount());
  reporter_.AddRoomInfoToList(no_user);
  reporter_.AddRoomInfoToList(empty_user);
  EXPECT_EQ(3, reporter_.GetRoomInfoListCount());
  reporter_.RemoveRoomInfoFromList(RoomInfoListIds{"never"});
  EXPECT_EQ(3, reporter_.GetRoomInfoListCount());
  // A, B, A: removing A leaves B.
  reporter_.UpdateRoomInfoLists(RoomInfoListIds{std::nullopt, "u"},
                                [](const RoomInfoListIds& ids) { return !ids.user_id; });
  reporter_.RemoveRoomInfoFromList(a);
  ASSERT_EQ(1, reporter_.GetRoomInfoListCount());
  EXPECT_EQ("", *reporter_.GetRoomInfoListEntry(0)->user_id);
  EXPECT_EQ(nullptr, reporter_.GetRoomInfoListEntry(1));
  EXPECT_EQ(nullptr, reporter_.GetRoomInfoListEntry(-1));
}

TEST_F(EventReporterTest, CommonSettersStoreWhatTheyAreGiven) {
  reporter_.SetCommonField1437({1, 2, 3});
  reporter_.SetCommonField1437({7});
  EXPECT_EQ(std::vector<int32_t>({7}), reporter_.GetCommonField1437());
  reporter_.SetCommonField912(-1);
  reporter_.SetCommonField1437({});
  reporter_.ReportRtcMultiLinkConfig("cfg", 1);
  const std::vector<LogWrapper> records = Records();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(4294967295u, records[0].common().field_912());
  EXPECT_EQ(0, records[0].common().multi_link_size());
}

TEST_F(EventReporterTest, CommonRecordMovesTheDeviceFieldsOut) {
  reporter_.SetCommonDeviceId("dev");
  reporter_.SetCommonField14(3);
  reporter_.SetCommonRtcSid("sid");
  reporter_.SetCommonAid("1303");
  reporter_.SetCommonDeviceModel("model");
  reporter_.SetCommonDeviceBrand("brand");
  reporter_.SetCommonRtcSdkVersion("1.2.3");
  reporter_.SendCommonAndEngineCreate();
  reporter_.SendCommonAndEngineCreate();
  reporter_.ReportRtcSdkCallback("k", "cb", 0, "{}");
  reporter_.SendEngineDestroy();

  const auto commons = log_->Commons();
  ASSERT_EQ(2u, commons.size());
  EXPECT_EQ("dev", commons[0].first);
  LogWrapper first;
  ASSERT_TRUE(first.ParseFromString(commons[0].second));
  EXPECT_EQ("sid", first.common().rtc_sid());
  EXPECT_EQ(Common::COMMON_OS_WINDOWS, first.common().os());
  EXPECT_EQ("brand", first.common().device_brand());
  EXPECT_EQ("1.2.3", first.common().rtc_sdk_version());
  LogWrapper second;
  ASSERT_TRUE(second.ParseFromString(commons[1].second));
  EXPECT_FALSE(second.common().has_device_id());
  EXPECT_TRUE(second.common().has_rtc_sdk_version());

  const std::vector<LogWrapper> records = Records();
  ASSERT_EQ(1u, records.size());
  for (bool present :
       {records[0].common().has_device_id(), records[0].common().has_os(),
        records[0].common().has_rtc_sid(), records[0].common().has_aid(),
        records[0].common().has_device_model(), records[0].common().has_device_brand()}) {
    EXPECT_FALSE(present);
  }
  EXPECT_TRUE(records[0].common().has_rtc_sdk_version());

  LogWrapper create;
  ASSERT_TRUE(create.ParseFromString(log_->Creates().at(0)));
  EXPECT_EQ("engine-1", create.common().engine_session_id());
  EXPECT_EQ("app", create.common().rtc_app_id());
  LogWrapper destroy;
  ASSERT_TRUE(destroy.ParseFromString(log_->Destroys().at(0)));
  EXPECT_EQ("engine-1", destroy.common().engine_session_id());
  EXPECT_FALSE(destroy.common().has_rtc_app_id());
}

TEST_F(EventReporterTest, RemovingTheCommonSessionEndsAllRecording) {
  reporter_.RemoveSession(EventReporter::kCommonKey);
  reporter_.ReportRtcSdkApiCall("k", "a", 0, "");
  reporter_.SetCommonDeviceId("x");
  reporter_.SendCommonAndEngineCreate();
  EXPECT_TRUE(log_->Records().empty());
  EXPECT_TRUE(log_->Commons().empty());
  EXPECT_EQ("", reporter_.GetCommonDeviceId());
  EXPECT_EQ(0, reporter_.GetRoomInfoListCount());
}

TEST_F(EventReporterTest, RecordsWithoutUploadRegistrationStillUseANumber) {
  log_->SetUploadSession("engine-1", false);
  reporter_.ReportRtcSignalingSendFeedback(0, "a");
  log_->SetUploadSession("engine-1", true);
  reporter_.ReportRtcSignalingSendFeedback(0, "b");
  const auto raw = log_->Records();
  ASSERT_EQ(2u, raw.size());
  EXPECT_FALSE(raw[0].stored);
  EXPECT_TRUE(raw[1].stored);
  EXPECT_EQ(1, Records()[1].common().sequence_number());
}

TEST_F(EventReporterTest, EveryRecordTextPassesTheRedaction) {
  reporter_.ReportRtcSignaling("k", 0, R"({"token":"tok-123","roomId":"r"})", 0, "", "", "", "", 0,
                               0, 0, false, "");
  reporter_.ReportRtcSdkApiCall("k", "JoinRoom", 0, "{token: tok-456, user_id: u}");
  reporter_.SetCommonCommonExtraInfo("appToken=tok-789");
  reporter_.ReportRtcError("k", "Authorization: Bearer tok-abc", 1);
  for (const auto& r : log_->Records()) {
    for (const char* secret : {"tok-123", "tok-456", "tok-789", "tok-abc"}) {
      EXPECT_EQ(std::string::npos, r.bytes.find(secret)) << secret;
    }
  }
  const std::vector<LogWrapper> records = Records();
  ASSERT_EQ(3u, records.size());
  EXPECT_EQ(R"({"token":"***","roomId":"r"})", records[0].rtc_signaling().message());
  EXPECT_EQ("appToken=***", records[2].common().common_extra_info());
}

TEST_F(EventReporterTest, EveryEventOperationRecordsItsOwnPayload) {
  const std::string k = "room_s";
  reporter_.AddSession(k);
  reporter_.SetRoomInfoRoomId(k, "room");
  auto info = std::make_shared<TransportsInfo>();
  const struct {
    int event_id;
    bool room;
    std::function<void()> raise;
  } table[] = {
      {0, true, [&] { reporter_.ReportRtcSdkApiCall(k, "a", 0, "m"); }},
      {1, true, [&] { reporter_.ReportRtcSdkCallback(k, "c", 0, "m"); }},
      {2, false, [&] { reporter_.ReportRtcGetConfig(0, "m", 1, "h", 1, "c", false); }},
      {3, false, [&] { reporter_.ReportRtcGetConfigPhase(1, "m", "h", 1, "c", "p", 1, false); }},
      {6, false, [&] { reporter_.ReportRtcReconnect(1, 2, "s", "u", "r", 1, "pc"); }},
      {7, false, [&] { reporter_.ReportRtcReconnected(2, "s", "u", "r", 1, "pc", 3); }},
      {8, false,
       [&] { reporter_.ReportRtcGetAccess(0, "m", 1, 0, "h", "i", "c", "g", "s", false, false); }},
      {9, false,
       [&] {
         reporter_.ReportRtcGetAccessPhase("m", 1, 1, "h", "i", false, "c", "g", "s", "p", 0,
                                           false);
       }},
      {10, false, [&] { reporter_.ReportRtcPreIceState("m", 1, "ip", "c", "s", "p"); }},
      {11, false,
       [&] {
         reporter_.ReportRtcPreIce("m", 1, 1, 1, "ip", "c", "g", "s", false, false, true, 1, false);
       }},
      {12, false, [&] { reporter_.ReportRtcPreConnection("m", 0, 0, "s", false, false, false); }},
      {13, false, [&] { reporter_.ReportRtcNodeChange(0, "m", "r", "ip", "c", "s"); }},
      {14, false, [&] { reporter_.ReportRtcReportPreIceResult(0, "m", "h"); }},
      {15, false, [&] { reporter_.ReportRtcIcmpPingEvent(7, "h", "ip", 3, 0.5f); }},
      {17, false, [&] { reporter_.ReportRtcSignalingMsgError(0, "m", 1); }},
      {18, false, [&] { reporter_.ReportRtcSignalingSendFeedback(0, "m"); }},
      {19, true,
       [&] { reporter_.ReportRtcSignaling(k, 0, "m", 0, "t", "", "", "", 0, 0, 0, false, ""); }},
      {20, true, [&] { reporter_.ReportRtcJoinRoom(k, 0, "model", "brand", 5); }},
      {21, true, [&] { reporter_.ReportRtcLeaveRoom(k, 0, "", 5); }},
      {22, true, [&] { reporter_.ReportRtcBeginCreateOffer(k, 1, "s", "u", "pc", false); }},
      {23, true, [&] { reporter_.ReportRtcCreateOffer(k, 9999, 1, "s", "u", "pc", 3, false); }},
      {24, true,
       [&] {
         reporter_.ReportRtcSetDescription(k, 0, "m", 1, 1, "s", "u", "pc", 3, "ip", false, "a");
       }},
      {25, true,
       [&] { reporter_.ReportRtcRecvAnswer(k, 0, 1, 2, 1, "s", "u", "pc", 3, "ip", false, "a"); }},
      {26, true,
       [&] { reporter_.ReportRtcPublish(k, 0, "m", "s", "u", 1, "pc", 3, 1, "ip", false); }},
      {27, true,
       [&] { reporter_.ReportRtcSubscribe(k, 0, "m", "s", "u", 2, "pc", 3, 1, "ip", false, "a"); }},
      {28, true, [&] { reporter_.ReportFirstRemoteAudioRender(k, "s", "u", "pc", 3, false, "a"); }},
      {29, true, [&] { reporter_.ReportFirstRemoteVideoRender(k, "s", "u", "pc", 3, false); }},
      {30, false,
       [&] {
         reporter_.ReportRtcIceState(0, "m", 2, 1, "s", "u", "pc", "p", 0, "ip", "cfg", "px");
       }},
      {33, true, [&] { reporter_.ReportRtcPublishStat(k, 0, 1, 6, 7, 3, 0); }},
      {34, true, [&] { reporter_.ReportRtcPublishFail(k, 1, "pc", 3, 2, 0); }},
      {35, true, [&] { reporter_.ReportRtcSubscribeStat(k, 2, 6, 7, 3, 0, "u"); }},
      {36, true, [&] { reporter_.ReportRtcSubscribeFail(k, "s", "u", "pc", 3, 2, 1); }},
      {40, false, [&] { reporter_.ReportRtcAudioDevice(1, "m", 2); }},
      {41, false, [&] { reporter_.ReportRtcPermission(1, 1, 0); }},
      {43, false, [&] { reporter_.ReportRtcTransportStatistics(info, "ip"); }},
      {46, true, [&] { reporter_.ReportRtcError(k, "m", 1); }},
      {47, true, [&] { reporter_.ReportRtcInvokeStatus(k, "m", 0, "a", "s", 0); }},
      {49, false, [&] { reporter_.ReportAudioDeviceEvent("m", 1, "a"); }},
      {50, false, [&] { reporter_.ReportRtcCryptError(1, 10, 0, 1); }},
      {53, false, [&] { reporter_.ReportSdkInitEngine(1, 0, 1); }},
      {54, true, [&] { reporter_.ReportJoinRoom(k, 1, 2, true, 0, 3, false, 4, false); }},
      {55, false, [&] { reporter_.ReportRtcUdpProxy("p", 2); }},
      {57, false, [&] { reporter_.ReportP2pConnectionStatus("u", 1, 2, "m", 1); }},
      {58, false, [&] { reporter_.ReportP2pConnectClosed(true, "m"); }},
      {59, false,
       [&] {
         reporter_.ReportRtcDeviceError(1, 2, 3, 4, "api", "p", "l", "m", "id", "n", 5, 0, "e",
                                        "pid", "vid", 1, 2);
       }},
      {60, false, [&] { reporter_.ReportRtcVideoDevice("id", "n"); }},
      {68, false, [&] { reporter_.ReportRtcInterruptState(1, 2, 1, 10051); }},
      {69, false,
       [&] {
         reporter_.ReportRtcAudioDeviceEvent(1, 2, "e", 3, 4, "m", "n", "id", "vid", "pid", 1);
       }},
      {70, true, [&] { reporter_.ReportRtcSendSignaling(k, 1, 2, 0, 30, 7); }},
      {71, true, [&] { reporter_.ReportRtcIceWorkerInvoke(k, "c"); }},
      {72, false, [&] { reporter_.ReportRtcNetDetectEvent(1, "h", 1, "c", "g", 0, "r", "m", 3); }},
      {73, false, [&] { reporter_.ReportRtcMultiLinkState("m", 1, "c"); }},
      {74, false, [&] { reporter_.ReportRtcMultiLinkConfig("m", 1); }},
      {75, false,
       [&] { reporter_.ReportRtcResourceDownload("n", true, "v", "h", "m", 1, 2, 3, "c"); }},
      {76, false, [&] { reporter_.ReportP2pNatProbeEvent(1, 2, "a", "b", "c"); }},
      {77, false, [&] { reporter_.ReportRtcSourceWanted(1, 2, 640, 360, 15, 1); }},
      {78, false, [&] { reporter_.ReportQaeApiCall("a", "m", "s", "n", 0, 0); }},
  };
  size_t count = 0;
  for (const auto& row : table) {
    row.raise();
    const std::vector<LogWrapper> records = Records();
    ASSERT_EQ(++count, records.size()) << "event " << row.event_id;
    const LogWrapper& record = records.back();
    EXPECT_EQ(row.event_id, static_cast<int>(record.common().event_key()));
    EXPECT_EQ(row.event_id + 2, static_cast<int>(record.payload_case()));
    EXPECT_EQ(static_cast<int64_t>(count - 1), record.common().sequence_number());
    // Field 2 of the payload (tag 0x12) starts the payload's bytes exactly
    // for the key-taking events, carrying the session's room id.
    const std::string bytes = record.SerializeAsString();
    const bool has_room =
        bytes.find(std::string("\x12\x07\xa2\x02\x04room", 9)) != std::string::npos;
    EXPECT_EQ(row.room, has_room) << "event " << row.event_id;
  }
}

TEST_F(EventReporterTest, SwitchableFieldsFollowTheDenyRules) {
  log_->DenyField("app", 54, 1229);
  log_->DenyField("app", 54, 1436);
  log_->DenyField("app", 54, 813);  // always written
  log_->DenyField("app", 78, 1560);
  log_->DenyField("app", 0, 505);  // never removed
  log_->DenyField("app", 43, 1402);
  reporter_.ReportJoinRoom("k", 1, 2, true, 0, 3, false, 4, true);
  reporter_.ReportQaeApiCall("a", "m", "s", "n", 0, 0);
  reporter_.ReportRtcSdkApiCall("k", "a", 0, "m");
  auto info = std::make_shared<TransportsInfo>();
  info->wifi_rssi = -40;
  info->dtls_state = "connected";
  info->candidate_pairs.emplace(1);
  info->candidate_pairs->at(0).is_selected = true;
  reporter_.ReportRtcTransportStatistics(info, "");
  const std::vector<LogWrapper> records = Records();
  ASSERT_EQ(4u, records.size());
  const JoinRoomMessage& join = records[0].join_room();
  EXPECT_TRUE(join.has_type());
  EXPECT_TRUE(join.has_field_1435());
  EXPECT_TRUE(join.has_cloud_proxy_enabled());
  EXPECT_FALSE(join.has_system_uptime_s());
  EXPECT_FALSE(join.has_elapsed_ms());
  const QaeApiCallMessage& qae = records[1].qae_api_call();
  EXPECT_FALSE(qae.has_stream_id());
  EXPECT_TRUE(qae.has_stream_name());
  EXPECT_TRUE(qae.has_code());
  EXPECT_TRUE(records[2].rtc_sdk_api_call().has_sdk_api_name());
  const TransportsInfoMessage& t = records[3].rtc_transport_statistics().transports_info();
  EXPECT_FALSE(t.has_wifi_rssi());
  EXPECT_EQ("connected", t.dtls_state());
  EXPECT_FALSE(t.has_field_62());
  ASSERT_EQ(1, t.candidate_pairs_info_size());
  EXPECT_TRUE(t.candidate_pairs_info(0).is_selected());
  EXPECT_FALSE(t.candidate_pairs_info(0).has_writable());
  EXPECT_TRUE(records[3].rtc_transport_statistics().has_media_server_ip());
}

TEST_F(EventReporterTest, SubRecordsAreCopiedWithoutTheirDeniedFields) {
  log_->DenyField("app", 44, 1006);  // checked
  log_->DenyField("app", 44, 1007);  // copied without a check
  log_->DenyField("app", 44, 1433);  // a whole list
  log_->DenyField("app", 44, 288);   // below 1006: never checked
  log_->DenyField("app", 62, 1432);  // first-frame member 19, only for event 62
  log_->DenyField("app", 61, 1192);
  auto streams = std::make_shared<StreamsInfoMessage>();
  streams->set_cap_to_enc_elapse(1);
  streams->set_e2etotaldelayms(2);
  streams->add_sim_enc_qp_variance(0.5);
  streams->set_downlinklossrate(3);
  streams->add_sync_ntp_offset_ms(-7);
  reporter_.ReportRtcMediaStatistics(streams, nullptr, nullptr, 0.25f, 0.5f, 1.0f, "");
  auto frame = std::make_shared<FirstFrameInfoMessage>();
  frame->set_stream_id("s");
  frame->set_stream_user_id("u");
  reporter_.ReportRtcFirstFrame("k", frame);
  reporter_.ReportRtcEncodeFirstFrame("k", frame);
  auto capture = std::make_shared<CaptureEventInfoMessage>();
  capture->set_message("m");
  capture->set_event_type(static_cast<CaptureEventInfoMessage::EventType>(1));
  reporter_.ReportRtcVideoCaptureEvent(capture);
  auto start = std::make_shared<MediaStartInfoMessage>();
  reporter_.ReportMediaStartProcess("k", start, "s", 1, 1, "pc");
  reporter_.ReportRtcTaskStatistics(nullptr, nullptr, 0, 0, 0, -1, -1, "");
  reporter_.ReportRtcMessageStatistics(nullptr, nullptr, "ip");
  reporter_.ReportRtcMuteRemote(std::make_shared<std::vector<MuteInfoMessage>>(2), 1);

  const std::vector<LogWrapper> records = Records();
  ASSERT_EQ(8u, records.size());
  const StreamsInfoMessage& s = records[0].rtc_media_statistics().streams_info();
  EXPECT_FALSE(s.has_cap_to_enc_elapse());
  EXPECT_TRUE(s.has_e2etotaldelayms());
  EXPECT_EQ(0, s.sim_enc_qp_variance_size());
  EXPECT_TRUE(s.has_downlinklossrate());
  ASSERT_EQ(1, s.sync_ntp_offset_ms_size());
  EXPECT_EQ(-7, s.sync_ntp_offset_ms(0));
  EXPECT_TRUE(records[0].rtc_media_statistics().has_performance_info());
  EXPECT_TRUE(records[0].rtc_media_statistics().has_perf_control_info());
  EXPECT_TRUE(records[1].rtc_first_frame().first_frame_info().has_stream_id());
  EXPECT_FALSE(records[2].rtc_encode_first_frame().first_frame_info().has_stream_id());
  EXPECT_TRUE(records[2].rtc_encode_first_frame().first_frame_info().has_stream_user_id());
  EXPECT_TRUE(records[2].rtc_encode_first_frame().has_room_info());
  const CaptureEventInfoMessage& c = records[3].rtc_video_capture_event().capture_event_info();
  EXPECT_FALSE(c.has_message());
  EXPECT_TRUE(c.has_event_type());
  EXPECT_TRUE(records[4].media_start_process().has_media_start_info());
  EXPECT_TRUE(records[5].rtc_task_statistics().has_message_in_rtc_task_statistics());
  EXPECT_EQ(-1, records[5].rtc_task_statistics().max_pickup_time_ms());
  EXPECT_EQ("ip", records[6].rtc_message_statistics().media_server_ip());
  EXPECT_EQ(2, records[7].rtc_mute_remote().mute_infos_size());
  EXPECT_TRUE(records[7].rtc_mute_remote().has_media_type());
  EXPECT_EQ(1, static_cast<int>(records[7].rtc_mute_remote().media_type()));
}

TEST(EventTextRedactionTest, MasksSecretsAndKeepsOtherText) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"token":"abc","roomId":"r1"})", R"({"token":"***","roomId":"r1"})"},
      {R"({\"token\":\"abc\",\"x\":1})", R"({\"token\":\"***\",\"x\":1})"},
      {"appToken=abc&user=u", "appToken=***&user=u"},
      {"Authorization: Bearer abc.def\r\nHost: h", "Authorization: ***\r\nHost: h"},
      {R"({"authorization":"Bearer abc"})", R"({"authorization":"***"})"},
      {R"({"signature":"c2lnbmF0dXJl"})", R"({"signature":"***"})"},
      {"a=ice-pwd:Y3ZzZWNyZXRwYXNzd29yZA\r\na=ice-ufrag:uf", "a=ice-pwd:***\r\na=ice-ufrag:uf"},
      {R"({"icePwd":"p","password":"q"})", R"({"icePwd":"***","password":"***"})"},
      {"a=crypto:1 AES_CM_128_HMAC_SHA1_80 "
       "inline:PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtxaVBR|2^20|1:32",
       "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:***|2^20|1:32"},
      {"token update sent, user: u", "token update sent, user: u"},
      {"tokens are fine", "tokens are fine"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, RedactEventText(c.in)) << c.in;
}

}  // namespace
}  // namespace vedodado
