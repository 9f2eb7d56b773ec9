#include <gtest/gtest.h>

#include <json/json.h>

#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "rtc/engine/quill_rtc_stats_report_controller.h"
#include "rtc/engine/stats_report_sources.h"
#include "rtc/util/rtc_event_reports.h"
#include "rtc/util/rtc_room_utils.h"
#include "tests/fakes/log_capture.h"
#include "tests/fakes/session_report_recorder.h"
#include "tests/rtc/room/room_test_support.h"
#include "tests/rtc/room/scoped_signaling_manager.h"

namespace vedodado {
namespace {

using testing::RecordingRoomHandler;
using testing::RoomTestEngine;
using testing::StateRecorder;

using testing::CoreOf;

JoinRoomConfig DefaultConfig() { return JoinRoomConfig{}; }

class RoomTest : public ::testing::Test {
 protected:
  testing::ScopedSessionReports reports_;
  RoomTestEngine engine_;
};

// ----- creation, duplicate ids, release -----

TEST_F(RoomTest, CommonRoomIdsAreCountedAndForgottenOnRelease) {
  auto& manager = *engine_.manager();
  RtcRoomProxy* first = engine_.CreateRoom("room-1");
  RtcRoomProxy* second = engine_.CreateRoom("room-1");
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(2, manager.CommonRoomCount("room-1"));
  auto created = reports_->ApiCalls("CreateRtcRoom");
  ASSERT_EQ(2u, created.size());
  EXPECT_EQ("room-1", created[0].key);
  EXPECT_EQ("{\"room_id\":\"room-1\"}", created[0].text);
  first->DestroyRoom();
  EXPECT_EQ(1, manager.CommonRoomCount("room-1"));
  second->DestroyRoom();
  EXPECT_EQ(0, manager.CommonRoomCount("room-1"));
}

TEST_F(RoomTest, ReservedIdRefusesCommonCreationWith1013UntilReleased) {
  auto& manager = *engine_.manager();
  RtcRoomProxy* echo = engine_.CreateRoom("echo-room", /*common=*/false);
  ASSERT_NE(nullptr, echo);
  EXPECT_TRUE(manager.IsReserved("echo-room"));

  EXPECT_EQ(nullptr, engine_.CreateRoom("echo-room"));
  auto errors = engine_.RoomErrors();
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ("OnCreateRoomStateChanged", FindBusArg(errors[0], "callback_name")->Text());
  EXPECT_EQ("echo-room", *GetArg<std::string>(errors[0], "room_id"));
  EXPECT_EQ(-1013, *GetArg<int32_t>(errors[0], "err"));

  // A reservation of an id that a common room holds is refused silently.
  RtcRoomProxy* common = engine_.CreateRoom("busy-room");
  ASSERT_NE(nullptr, common);
  EXPECT_EQ(nullptr, engine_.CreateRoom("busy-room", /*common=*/false));
  EXPECT_EQ(1u, engine_.RoomErrors().size());

  echo->DestroyRoom();
  EXPECT_FALSE(manager.IsReserved("echo-room"));
  RtcRoomProxy* again = engine_.CreateRoom("echo-room");
  EXPECT_NE(nullptr, again);
  again->DestroyRoom();
  common->DestroyRoom();
}

TEST_F(RoomTest, NewerRoomWithTheSameIdDisablesTheOlderOne) {
  RecordingRoomHandler handler;
  RtcRoomProxy* older = engine_.CreateRoom("dup-room");
  ASSERT_NE(nullptr, older);
  older->SetRtcRoomEventHandler(&handler);
  std::shared_ptr<RTCRoom> older_core = CoreOf(older);
  ASSERT_NE(nullptr, older_core);

  RtcRoomProxy* newer = engine_.CreateRoom("dup-room");
  ASSERT_NE(nullptr, newer);
  engine_.Flush();

  EXPECT_TRUE(older->IsDisabled());
  EXPECT_EQ(nullptr, CoreOf(older));
  EXPECT_EQ(kRoomStateDestroyed, older_core->GetRoomState());
  older_core.reset();
  EXPECT_FALSE(newer->IsDisabled());
  EXPECT_NE(nullptr, CoreOf(newer));
  ASSERT_TRUE(handler.WaitForStates(1));
  EXPECT_EQ(-2016, handler.states()[0].state);
  EXPECT_EQ("dup-room", handler.states()[0].room_id);
  EXPECT_EQ("", handler.states()[0].extra_info);

  // The disabled room still takes and reports calls; they change nothing.
  reports_->Clear();
  older->SetUserVisibility(true);
  auto calls = reports_->ApiCalls("SetUserVisibility");
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ("{enable: true, room_id: dup-room, room_disable: true}", calls[0].text);
  JoinUserInfo user{"user-1", nullptr};
  EXPECT_EQ(0, older->joinRoom("token", user, DefaultConfig()));
  engine_.Flush();
  EXPECT_TRUE(engine_.Requests("joinRoom").empty());

  older->DestroyRoom();
  newer->DestroyRoom();
}

TEST_F(RoomTest, EngineShutdownEventDisablesEveryRoom) {
  RtcRoomProxy* a = engine_.CreateRoom("room-a");
  RtcRoomProxy* b = engine_.CreateRoom("room-b");
  BusEvent shutdown(kBusEventRoomControl, VD_FROM_HERE);
  shutdown.AddArg("api_name", MakeBusArg(int32_t{1}));
  shutdown.Post(engine_.context());
  engine_.Flush();
  for (RtcRoomProxy* room : {a, b}) {
    EXPECT_TRUE(room->IsDisabled());
    EXPECT_EQ(nullptr, CoreOf(room));
  }
  a->DestroyRoom();
  b->DestroyRoom();
}

// ----- joining -----

TEST_F(RoomTest, JoinChecksUserAndRoomIds) {
  const std::string long_id(128, 'r');
  struct Case {
    std::string room_id;
    const char* user_id;
    int expected;
  } cases[] = {
      {"room-ok", "Az09-._@", 0},
      {long_id, "user", 0},
      {long_id + "r", "user", -1},
      {"room-ok", "", -1},
      {"room-ok", nullptr, -1},
      {"room-ok", "a b", -1},
      {"room-ok", "a/b", -1},
      {"room-ok", "a+b", -1},
      {"room-ok", "caf\xc3\xa9", -1},
      {"room ok", "user", -1},
  };
  for (const Case& c : cases) {
    testing::LogCapture log(kLogInfo);
    reports_->Clear();
    RtcRoomProxy* room = engine_.CreateRoom(c.room_id);
    ASSERT_NE(nullptr, room);
    JoinUserInfo user{c.user_id, nullptr};
    const std::string label = c.room_id.substr(0, 10) + "/" + (c.user_id ? c.user_id : "(null)");
    EXPECT_EQ(c.expected, room->joinRoom("token", user, DefaultConfig())) << label;
    const bool refused = c.expected != 0;
    EXPECT_EQ(refused, !log.Matching(" join room with invalid input parameters ").empty()) << label;
    EXPECT_EQ(refused, reports_->ApiCalls("JoinRoom").empty()) << label;
    EXPECT_EQ(refused, reports_->ApiCalls("EnableAutoSubscribe").empty()) << label;
    if (room->IsInRoom()) room->LeaveRoom();
    room->DestroyRoom();
  }
}

TEST_F(RoomTest, JoinWithAnEmptyTokenNeedsTestHooks) {
  JoinUserInfo user{"user-1", nullptr};
#if defined(CORVANE_TEST_HOOKS)
  // What a product build does: refused before anything is reported or sent.
  SetEmptyTokenJoinAllowedForTesting(false);
#endif
  RtcRoomProxy* refused_room = engine_.CreateRoom("room-t");
  EXPECT_EQ(-1, refused_room->joinRoom(nullptr, user, DefaultConfig()));
  EXPECT_EQ(-1, refused_room->joinRoom("", user, DefaultConfig()));
  EXPECT_TRUE(reports_->ApiCalls("JoinRoom").empty());
  refused_room->DestroyRoom();
#if defined(CORVANE_TEST_HOOKS)
  SetEmptyTokenJoinAllowedForTesting(true);
  RtcRoomProxy* room = engine_.CreateRoom("room-t2");
  EXPECT_EQ(0, room->joinRoom(nullptr, user, DefaultConfig()));
  room->DestroyRoom();
#endif
}

TEST_F(RoomTest, JoinPostsTheJoinRequestOnceSignalingIsUp) {
  engine_.ConnectSignaling();
  testing::LogCapture log(kLogDebug);
  RtcRoomProxy* room = engine_.CreateRoom("room-j");
  StateRecorder states;
  CoreOf(room)->AddRoomStateObserver(&states);
  room->SetUserVisibility(false);
  room->SetCustomUserRole("");

  // 198 ASCII bytes and a 4-byte character: the character would be split at
  // 200, so 198 bytes remain.
  const std::string extra = std::string(198, 'x') + "\xf0\x9f\x98\x80" + std::string(98, 'y');
  JoinUserInfo user{"user-1", extra.c_str()};
  JoinRoomConfig config;
  config.auto_subscribe_audio = true;
  config.auto_subscribe_video = false;
  config.profile_type = 1;
  ASSERT_EQ(0, room->joinRoom("secret-token", user, config));
  engine_.Flush();

  EXPECT_EQ((std::vector<int32_t>{kRoomStateJoining, kRoomStateJoinSent}), states.states());
  auto joins = engine_.Requests("joinRoom");
  ASSERT_EQ(1u, joins.size());
  auto* request = static_cast<signaling::JoinRoomRequest*>(joins[0].get());
  EXPECT_EQ(1, request->GetType());
  EXPECT_EQ("room-j", request->roomId);
  EXPECT_EQ(room->GetSessionId(), request->sessionId);
  EXPECT_EQ(32u, request->sessionId.size());
  EXPECT_EQ("Bearer secret-token", request->authorization);
  EXPECT_EQ("silentUser", request->userAttributes.role);
  EXPECT_EQ(std::string(198, 'x'), request->userAttributes.extra_info);
  EXPECT_FALSE(request->options.enableAutoSubscribe);
  EXPECT_EQ("v=0 offer", request->sdpInfo.sdp);
  EXPECT_EQ("user-1", request->params.userId);
  EXPECT_EQ("app-1", request->params.appId);
  EXPECT_EQ("1", request->params.channelProfile);
  EXPECT_EQ("3.45.114", request->params.sdkVersion);
  EXPECT_EQ("linux", request->params.deviceType);

  const Json::Value body = request->ToJson();
  EXPECT_EQ("Bearer secret-token", body["Authorization"].asString());
  EXPECT_EQ("silentUser", body["userAttributes"]["role"].asString());
  EXPECT_EQ(std::string::npos, request->ToMaskedText().find("secret-token"));

  // The join report: the token is masked, the extra information cut.
  auto join_reports = reports_->ApiCalls("JoinRoom");
  ASSERT_EQ(1u, join_reports.size());
  EXPECT_EQ("room-j_" + room->GetSessionId(), join_reports[0].key);
  EXPECT_EQ("{user_id: user-1, profile_type: CHANNEL_PROFILE_LIVE_BROADCASTING, token: ***, "
            "user_info: " + std::string(198, 'x') + ", in_room: 0, autosub_affect_screen: 0}",
            join_reports[0].text);
  auto subscribe_reports = reports_->ApiCalls("EnableAutoSubscribe");
  ASSERT_EQ(1u, subscribe_reports.size());
  EXPECT_EQ("{audio_mode: 0, video_mode: 1, room_disable: false}", subscribe_reports[0].text);
  for (const auto& report : reports_->All()) {
    EXPECT_EQ(std::string::npos, report.text.find("secret-token")) << report.name;
  }
  for (const auto& line : log.Lines()) {
    EXPECT_EQ(std::string::npos, line.text.find("secret-token")) << line.text;
  }

  room->LeaveRoom();
  room->DestroyRoom();
}

TEST_F(RoomTest, JoinBeforeSignalingConnectsWaitsForTheConnection) {
  RtcRoomProxy* room = engine_.CreateRoom("room-w");
  StateRecorder states;
  CoreOf(room)->AddRoomStateObserver(&states);
  JoinUserInfo user{"user-1", nullptr};
  ASSERT_EQ(0, room->joinRoom("tok", user, DefaultConfig()));
  engine_.Flush();
  EXPECT_EQ(std::vector<int32_t>{kRoomStateJoining}, states.states());
  EXPECT_TRUE(engine_.Requests("joinRoom").empty());

  engine_.ConnectSignaling();
  EXPECT_EQ((std::vector<int32_t>{kRoomStateJoining, kRoomStateJoinSent}), states.states());
  ASSERT_EQ(1u, engine_.Requests("joinRoom").size());
  EXPECT_EQ("conn-1", engine_.Requests("joinRoom")[0]->connectionId);
  room->DestroyRoom();
}

TEST_F(RoomTest, SecondJoinIsRefusedWhileTheFirstStands) {
  RtcRoomProxy* room = engine_.CreateRoom("room-2");
  JoinUserInfo first{"user-1", nullptr};
  JoinUserInfo other{"user-2", nullptr};
  ASSERT_EQ(0, room->joinRoom("tok", first, DefaultConfig()));
  engine_.Flush();
  {
    testing::LogCapture log(kLogInfo);
    EXPECT_EQ(-2, room->joinRoom("tok", first, DefaultConfig()));
    EXPECT_EQ(1u, log.Matching(" user has in room ").size());
  }
  // After leaving, the room takes a join of another user under a new session.
  const std::string first_session = room->GetSessionId();
  room->LeaveRoom();
  EXPECT_EQ("", room->GetSessionId());
  ASSERT_EQ(0, room->joinRoom("tok", other, DefaultConfig()));
  EXPECT_NE(first_session, room->GetSessionId());
  engine_.Flush();
  // While that join stands, a join of the first user is refused as well.
  EXPECT_EQ(-2, room->joinRoom("tok", first, DefaultConfig()));
  room->DestroyRoom();
}

TEST_F(RoomTest, LeaveSendsTheLeaveRequestAndReportsUnderTheOldSession) {
  engine_.ConnectSignaling();
  RtcRoomProxy* room = engine_.CreateRoom("room-l");
  StateRecorder states;
  CoreOf(room)->AddRoomStateObserver(&states);
  JoinUserInfo user{"user-1", nullptr};
  ASSERT_EQ(0, room->joinRoom("tok", user, DefaultConfig()));
  const std::string session = room->GetSessionId();
  room->LeaveRoom();
  engine_.Flush();

  EXPECT_FALSE(room->IsInRoom());
  EXPECT_EQ((std::vector<int32_t>{kRoomStateJoining, kRoomStateJoinSent, kRoomStateLeft}),
            states.states());
  auto leaves = engine_.Requests("leaveRoom");
  ASSERT_EQ(1u, leaves.size());
  EXPECT_EQ(session, leaves[0]->sessionId);
  EXPECT_EQ("Bearer tok", static_cast<signaling::LeaveRoomRequest*>(leaves[0].get())->authorization);
  auto leave_reports = reports_->ApiCalls("LeaveRoom");
  ASSERT_EQ(1u, leave_reports.size());
  EXPECT_EQ("room-l_" + session, leave_reports[0].key);
  EXPECT_EQ("", leave_reports[0].text);
  auto removed = reports_->OfKind("remove_room_info");
  ASSERT_EQ(1u, removed.size());
  EXPECT_EQ("user-1", removed[0].name);
  EXPECT_EQ(session, removed[0].text);

  // A leave of a room that never joined is still reported under the bare id.
  RtcRoomProxy* idle = engine_.CreateRoom("room-idle");
  idle->LeaveRoom();
  engine_.Flush();
  EXPECT_EQ("room-idle", reports_->ApiCalls("LeaveRoom").back().key);
  EXPECT_EQ(1u, engine_.Requests("leaveRoom").size());
  idle->DestroyRoom();
  room->DestroyRoom();
}

TEST_F(RoomTest, DestroyLeavesReleasesTheIdAndEndsTheCoreRoom) {
  engine_.ConnectSignaling();
  RtcRoomProxy* room = engine_.CreateRoom("room-d");
  StateRecorder states;
  std::shared_ptr<RTCRoom> core = CoreOf(room);
  core->AddRoomStateObserver(&states);
  JoinUserInfo user{"user-1", nullptr};
  ASSERT_EQ(0, room->joinRoom("tok", user, DefaultConfig()));
  room->DestroyRoom();

  EXPECT_EQ((std::vector<int32_t>{kRoomStateJoining, kRoomStateJoinSent, kRoomStateLeft,
                                  kRoomStateDestroyed}),
            states.states());
  EXPECT_EQ(1u, engine_.Requests("leaveRoom").size());
  EXPECT_EQ(0, engine_.manager()->CommonRoomCount("room-d"));
  auto destroy_reports = reports_->ApiCalls("DestroyRoom");
  ASSERT_EQ(1u, destroy_reports.size());
  EXPECT_EQ(0u, destroy_reports[0].text.find("{room_id: room-d, session_id: "));
  // The core room is ended; only this test's reference keeps the object.
  EXPECT_EQ(1, core.use_count());
}

// The statistics cache of the engine's statistics controller: which rooms
// it knows. Worker queue only.
class RoomListCache : public RTCStatsCache {
 public:
  void AddRoom(RTCRoom* room) override { rooms.insert(room); }
  void RemoveRoom(RTCRoom* room) override { rooms.erase(room); }
  void OnStatsReport(const StatsReportRef&) override {}
  void SetRoomSetting(uint32_t, uint32_t) override {}
  void UpdateStreamInfos(const StreamInfoMap&, uint32_t, bool, bool) override {}
  void SetStatsDataChannel(std::shared_ptr<StatsDataChannel>) override {}
  void ReportSysStats() override {}
  void SetDeadlockAssert(bool, uint32_t) override {}
  void SetPersistentValue(const std::string&, const std::string&) override {}
  void SetInternalEventHandler(IEngineInternalEventHandler*) override {}
  void OnIceConnectionChange(int32_t state, int32_t value) override {
    std::lock_guard<std::mutex> lock(ice_mutex);
    ice.emplace_back(state, value);
  }
  std::set<RTCRoom*> rooms;
  std::mutex ice_mutex;
  std::vector<std::pair<int32_t, int32_t>> ice;
};

TEST_F(RoomTest, IceChangesOfTheSessionMultiplexerReachTheStatisticsCache) {
  auto cache = std::make_shared<RoomListCache>();
  SetStatsCacheMaker([cache](const std::shared_ptr<EngineContext>&) { return cache; });
  engine_.RunOnWorker([&] { CreateStatsReportController(engine_.context()); });
  RtcRoomProxy* room = engine_.CreateRoom("room-i");
  // As the multiplexer reports them, on its own thread.
  std::thread([&] {
    engine_.manager()->OnIceConnectionChange(2, 0);
    engine_.manager()->OnIceConnectionChange(4, 1);
  }).join();
  {
    std::lock_guard<std::mutex> lock(cache->ice_mutex);
    EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{2, 0}, {4, 1}}), cache->ice);
  }
  room->DestroyRoom();
  engine_.RunOnWorker([&] { RemoveStatsReportController(engine_.context()); });
  SetStatsCacheMaker({});
}

// A first connection drops the offer made in advance only when the
// signaling channel runs in mode 1; a reconnection always drops it.
TEST_F(RoomTest, ConnectionsDropTheOfferByTheSignalingChannelMode) {
  struct Case {
    const char* name;
    bool signaling_manager;
    bool started;  // the connection double, once made, answers mode 1
    int32_t status_after_connect;
  };
  const Case cases[] = {
      {"no signaling manager", false, false, 0},
      {"no connection yet: mode 0", true, false, 0},
      {"mode 1", true, true, -1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<testing::ScopedSignalingManager> signaling;
    if (c.signaling_manager) {
      signaling = std::make_unique<testing::ScopedSignalingManager>(engine_.context(), c.started);
    }
    RtcRoomProxy* room = engine_.CreateRoom("room-m" + std::to_string(n++));
    auto connect = [&](int32_t kind) {
      engine_.manager()->OnSdpOfferCreateInAdvance(0, "v=0 offer", "conn-1");
      BusEvent event(kBusEventConnectionState, VD_FROM_HERE);
      event.AddArg("sig_name", MakeBusArg(kind)).AddArg("conn_id", MakeBusArg(std::string("c")));
      event.Post(engine_.context());
      engine_.Flush();
      int32_t status = 1;
      engine_.RunOnWorker([&] { status = CoreOf(room)->sdp_status(); });
      return status;
    };
    EXPECT_EQ(c.status_after_connect, connect(2));
    EXPECT_EQ(-1, connect(3));
    room->DestroyRoom();
  }
}

TEST_F(RoomTest, StatisticsControllerKnowsEachCoreRoomWhileItLives) {
  auto cache = std::make_shared<RoomListCache>();
  SetStatsCacheMaker([cache](const std::shared_ptr<EngineContext>&) { return cache; });
  engine_.RunOnWorker([&] { CreateStatsReportController(engine_.context()); });
  RtcRoomProxy* first = engine_.CreateRoom("room-s1");
  RtcRoomProxy* second = engine_.CreateRoom("room-s2");
  RTCRoom* first_core = CoreOf(first).get();
  RTCRoom* second_core = CoreOf(second).get();
  engine_.RunOnWorker(
      [&] { EXPECT_EQ((std::set<RTCRoom*>{first_core, second_core}), cache->rooms); });
  first->DestroyRoom();
  engine_.RunOnWorker([&] { EXPECT_EQ((std::set<RTCRoom*>{second_core}), cache->rooms); });
  second->DestroyRoom();
  engine_.RunOnWorker([&] {
    EXPECT_TRUE(cache->rooms.empty());
    RemoveStatsReportController(engine_.context());
  });
  SetStatsCacheMaker({});
}

// ----- the common shape of the room calls -----

TEST_F(RoomTest, EveryCallIsReportedBeforeItsWorkIsPosted) {
  RtcRoomProxy* room = engine_.CreateRoom("room-a");
  auto worker = engine_.worker();
  std::promise<void> gate = engine_.BlockWorker();

  int32_t pending_at_report = -1;
  reports_->SetOnApiCall(
      [&](const testing::RecordedReport&) { pending_at_report = worker->PendingCount(); });

  RemoteVideoConfig remote{15, 0, 360};
  struct Case {
    const char* api;
    std::function<void()> call;
    std::string params;
  } cases[] = {
      {"SetUserVisibility", [&] { room->SetUserVisibility(true); },
       "{enable: true, room_id: room-a, room_disable: false}"},
      {"EnableSubscribeLocalStream", [&] { room->EnableSubscribeLocalStream(true); },
       "{enable: 1, room_id: room-a, room_disable: false}"},
      {"PauseAllSubscribedStream", [&] { room->PauseAllSubscribedStream(7); },
       "{media_type: unknown media type, room_id: room-a, room_disable: false}"},
      {"ResumeAllSubscribedStream", [&] { room->ResumeAllSubscribedStream(2); },
       "{media_type: audio and video, room_id: room-a, room_disable: false}"},
      {"SetMultiDeviceAVSync", [&] { room->SetMultiDeviceAVSync("peer"); },
       "{audio_user_id_sync: peer, room_id: room-a, room_disable: false}"},
      {"UpdateCloudRending", [&] { room->UpdateCloudRending("{\"a\":1}"); },
       "{cloudrender_json_string: {\"a\":1}, room_id: room-a, room_disable: false}"},
      // Push addresses carry credentials in their query strings.
      {"UpdateCloudRending",
       [&] { room->UpdateCloudRending("{\"url\":\"rtmp://h/app?key=s3cret\",\"token\":\"t0k\"}"); },
       "{cloudrender_json_string: {\"token\":\"***\",\"url\":\"rtmp://h/app?***\"}, room_id: room-a, "
       "room_disable: false}"},
      {"SetCustomUserRole", [&] { room->SetCustomUserRole("host"); },
       "{role: host, room_id: room-a, room_disable: false}"},
      {"EnableAutoSubscribe", [&] { room->EnableAutoSubscribe(1, 0); },
       "{audio_mode: 1, video_mode: 0, room_disable: false}"},
      {"UpdateToken", [&] { room->UpdateToken("fresh-token"); },
       "{token: ***, room_id: room-a, room_disable: false}"},
      {"PublishStream", [&] { room->PublishStream(3); }, "{room_id: room-a, type: 3\n}"},
      {"PublishScreen", [&] { room->PublishScreen(3); }, "{room_id: room-a, type: 3}"},
      {"SubscribeStream", [&] { room->SubscribeStream("peer", 2); },
       "{user_id: peer, info: {subVideo: 1, subAudio: 0}, room_id: room-a}"},
      {"SetRemoteVideoConfig", [&] { room->SetRemoteVideoConfig("peer", remote); },
       "{user_id: peer, remote_video_config: {framerate: 15, width: 0, height: 360}}"},
      {"StopForwardStreamToRooms", [&] { room->StopForwardStreamToRooms(); }, "{room_id: room-a}"},
      {"LeaveRoom", [&] { room->LeaveRoom(); }, ""},
  };
  for (const Case& c : cases) {
    reports_->Clear();
    pending_at_report = -1;
    const int32_t before = worker->PendingCount();
    c.call();
    auto calls = reports_->ApiCalls(c.api);
    ASSERT_EQ(1u, calls.size()) << c.api;
    EXPECT_EQ("room-a", calls[0].key) << c.api;
    EXPECT_EQ(c.params, calls[0].text) << c.api;
    EXPECT_EQ(before, pending_at_report) << c.api << ": posted before the report";
    EXPECT_EQ(before + 1, worker->PendingCount()) << c.api;
  }
  reports_->SetOnApiCall(nullptr);
  gate.set_value();
  engine_.Flush();

  std::shared_ptr<RTCRoom> core = CoreOf(room);
  engine_.RunOnWorker([&] {
    EXPECT_EQ(1, core->user_role());
    EXPECT_TRUE(core->subscribe_local_stream());
    EXPECT_FALSE(core->audio_paused());
    EXPECT_FALSE(core->video_paused());
    EXPECT_EQ("peer", core->av_sync_audio_user_id());
  });
  room->DestroyRoom();
}

TEST_F(RoomTest, ChecksOfTheCallsThatPostConditionally) {
  RtcRoomProxy* room = engine_.CreateRoom("room-c");
  auto worker = engine_.worker();
  std::promise<void> gate = engine_.BlockWorker();

  ForwardStreamTarget targets[] = {{"t1", "dst-1"}, {nullptr, "dst-2"}, {"t3", "dst-3"}};
  struct Case {
    const char* api;
    std::function<int()> call;
    int result;
    bool reported;
    bool posted;
    std::string params;
  } cases[] = {
      {"UpdateToken", [&] { room->UpdateToken(nullptr); return 0; }, 0, true, false,
       "{token: , room_id: room-c, room_disable: false}"},
      {"SubscribeScreen", [&] { room->SubscribeScreen(nullptr, 3); return 0; }, 0, true, false,
       "{user_id: , room_id: room-c, type: 3}"},
      {"SetRemoteVideoConfig",
       [&] { room->SetRemoteVideoConfig("peer", RemoteVideoConfig{15, 0, 0}); return 0; }, 0,
       true, false, "{user_id: peer, remote_video_config: {framerate: 15, width: 0, height: 0}}"},
      {"StartForwardStreamToRooms",
       [&] { return room->StartForwardStreamToRooms(ForwardStreamTargets{targets, 0}); }, -1,
       false, false, ""},
      {"StartForwardStreamToRooms",
       [&] { return room->StartForwardStreamToRooms(ForwardStreamTargets{targets, 3}); }, 0, true,
       true,
       "{message: dest_count: 2, room_id: dst-1, token: ***, room_id: dst-3, token: ***, "
       "room_id: room-c}"},
      {"UpdateForwardStreamToRooms",
       [&] { return room->UpdateForwardStreamToRooms(ForwardStreamTargets{nullptr, 0}); }, 0, true,
       true, "{message: dest_count: 0, room_id: room-c}"},
      {"UpdateForwardStreamToRooms",
       [&] { return room->UpdateForwardStreamToRooms(ForwardStreamTargets{targets, -1}); }, -1,
       false, false, ""},
  };
  for (const Case& c : cases) {
    reports_->Clear();
    const int32_t before = worker->PendingCount();
    EXPECT_EQ(c.result, c.call()) << c.api;
    auto calls = reports_->ApiCalls(c.api);
    ASSERT_EQ(c.reported ? 1u : 0u, calls.size()) << c.api;
    if (c.reported) {
      EXPECT_EQ(c.params, calls[0].text) << c.api;
    }
    EXPECT_EQ(before + (c.posted ? 1 : 0), worker->PendingCount()) << c.api;
  }
  gate.set_value();
  room->DestroyRoom();
}

// ----- settings travel with the join request -----

TEST_F(RoomTest, RoomSettingsReachTheJoinRequest) {
  engine_.ConnectSignaling();
  engine_.RunOnWorker([&] {
    engine_.manager()->SetBusinessId("biz-1");
    engine_.manager()->SetUserWorkerType(5);
  });
  engine_.manager()->SetFgLabels("labels-1");
  RtcRoomProxy* room = engine_.CreateRoom("room-s");
  room->SetCustomUserRole("host");
  JoinUserInfo user{"user-1", "info"};
  ASSERT_EQ(0, room->joinRoom("tok", user, DefaultConfig()));
  engine_.Flush();
  auto joins = engine_.Requests("joinRoom");
  ASSERT_EQ(1u, joins.size());
  auto* request = static_cast<signaling::JoinRoomRequest*>(joins[0].get());
  EXPECT_EQ("host", request->userAttributes.role);
  EXPECT_EQ("info", request->userAttributes.extra_info);
  EXPECT_EQ("biz-1", request->params.businessId);
  EXPECT_EQ("labels-1", request->params.fgLabels);
  EXPECT_TRUE(request->options.supportSipStream);
  EXPECT_TRUE(request->options.needUserListAndCb);
  EXPECT_FALSE(request->options.needStreamCallback);
  EXPECT_FALSE(request->options.enableUnBundleMode);  // worker type bit 0
  EXPECT_TRUE(request->options.enableAutoSubscribe);

  // While joined, a changed business id does not reach the room.
  engine_.RunOnWorker([&] { engine_.manager()->SetBusinessId("biz-2"); });
  room->LeaveRoom();
  ASSERT_EQ(0, room->joinRoom("tok", user, DefaultConfig()));
  engine_.Flush();
  joins = engine_.Requests("joinRoom");
  ASSERT_EQ(2u, joins.size());
  EXPECT_EQ("biz-1", static_cast<signaling::JoinRoomRequest*>(joins[1].get())->params.businessId);
  room->DestroyRoom();
}

// ----- the configuration manager's fan-out -----

class RecordingSettings : public RoomSettingsObserver {
 public:
  void SetBusinessId(const std::string& id) override { calls.push_back("business:" + id); }
  void SetUserWorkerType(int32_t type) override {
    calls.push_back("worker:" + std::to_string(type));
  }
  void OnNetworkTypeChanged(int32_t type) override {
    calls.push_back("network:" + std::to_string(type));
  }
  std::vector<std::string> calls;
};

TEST_F(RoomTest, SettingsAreToldOncePerChange) {
  RecordingSettings observer;
  auto& manager = *engine_.manager();
  manager.AddObserver(&observer);
  engine_.RunOnWorker([&] {
    manager.SetBusinessId("b1");
    manager.SetBusinessId("b1");
    manager.SetUserWorkerType(4);
    manager.SetUserWorkerType(4);
    manager.SetBusinessId("b2");
  });
  for (int32_t network : {2, 2, 0}) {
    BusEvent event(kBusEventConnectionState, VD_FROM_HERE);
    event.AddArg("sig_name", MakeBusArg(int32_t{8})).AddArg("network", MakeBusArg(network));
    event.Post(engine_.context());
  }
  engine_.Flush();
  manager.RemoveObserver(&observer);
  EXPECT_EQ((std::vector<std::string>{"business:b1", "worker:4", "business:b2", "network:2",
                                      "network:0"}),
            observer.calls);
}

TEST_F(RoomTest, ConnectionLossAndFailureReachTheJoiningRoom) {
  engine_.ConnectSignaling();
  RecordingRoomHandler handler;
  RtcRoomProxy* room = engine_.CreateRoom("room-f");
  room->SetRtcRoomEventHandler(&handler);
  StateRecorder states;
  CoreOf(room)->AddRoomStateObserver(&states);
  JoinUserInfo user{"user-1", nullptr};
  ASSERT_EQ(0, room->joinRoom("tok", user, DefaultConfig()));
  for (int32_t kind : {4, 5}) {
    BusEvent event(kBusEventConnectionState, VD_FROM_HERE);
    event.AddArg("sig_name", MakeBusArg(kind));
    event.Post(engine_.context());
  }
  engine_.Flush();
  EXPECT_EQ((std::vector<int32_t>{kRoomStateJoining, kRoomStateJoinSent, kRoomStateDisconnected,
                                  kRoomStateLeft}),
            states.states());
  ASSERT_TRUE(handler.WaitForStates(1));
  EXPECT_EQ(-1084, handler.states()[0].state);
  EXPECT_EQ("user-1", handler.states()[0].user_id);
  EXPECT_EQ(1u, engine_.Requests("leaveRoom").size());
  EXPECT_EQ(5, engine_.manager()->connection_state());
  room->DestroyRoom();
}

// ----- token renewal -----

TEST_F(RoomTest, TokenRenewalBeforeTheJoinIsAcknowledgedOnlyStoresTheToken) {
  engine_.ConnectSignaling();
  RtcRoomProxy* room = engine_.CreateRoom("room-u");
  JoinUserInfo user{"user-1", nullptr};
  ASSERT_EQ(0, room->joinRoom("old-token", user, DefaultConfig()));
  room->UpdateToken("new-token");
  engine_.Flush();
  EXPECT_TRUE(engine_.Requests("updateToken").empty());
  // The stored token goes with the next request of the room.
  room->LeaveRoom();
  engine_.Flush();
  auto leaves = engine_.Requests("leaveRoom");
  ASSERT_EQ(1u, leaves.size());
  EXPECT_EQ("Bearer new-token", static_cast<signaling::LeaveRoomRequest*>(leaves[0].get())->authorization);
  room->DestroyRoom();
}

// ----- handler and messages -----

TEST_F(RoomTest, HandlerUpdateAndMessagesOfARoomThatIsNotJoined) {
  RecordingRoomHandler handler;
  RtcRoomProxy* room = engine_.CreateRoom("room-m");
  room->SetRtcRoomEventHandler(&handler);
  std::vector<testing::RecordedReport> handler_reports = reports_->ApiCalls("SetRtcRoomEventHandler");
  ASSERT_EQ(1u, handler_reports.size());
  EXPECT_EQ(std::string::npos, handler_reports[0].text.find("room_id"));

  const std::string too_long(65537, 'm');
  const int64_t user_a = room->SendUserMessage("peer", "hello", 0);
  const int64_t user_b = room->SendUserMessage(nullptr, "hello", 0);
  const int64_t user_c = room->SendUserBinaryMessage("peer", 70000, nullptr, 0);
  const int64_t room_a = room->SendRoomMessage("hello");
  const int64_t room_b = room->SendRoomMessage(too_long.c_str());
  EXPECT_EQ(user_a + 1, user_b);
  EXPECT_EQ(user_b + 1, user_c);
  EXPECT_EQ(room_a + 1, room_b);
  ASSERT_TRUE(handler.WaitForResults(3, 2));
  EXPECT_EQ((std::vector<std::pair<int64_t, int>>{{user_a, 100}, {user_b, 104}, {user_c, 103}}),
            handler.user_results());
  EXPECT_EQ((std::vector<std::pair<int64_t, int>>{{room_a, 100}, {room_b, 103}}),
            handler.room_results());
  EXPECT_TRUE(reports_->ApiCalls("SendUserMessage").empty());

  // Without a handler the results go nowhere.
  room->SetRtcRoomEventHandler(nullptr);
  EXPECT_EQ("{handler: 0, room_disable: false}",
            reports_->ApiCalls("SetRtcRoomEventHandler").back().text);
  room->SendRoomMessage("again");
  engine_.Flush();
  room->DestroyRoom();
  EXPECT_EQ(2u, handler.room_results().size());
}

// ----- after the engine is gone -----

TEST_F(RoomTest, CallsAfterTheEngineWentAreHarmless) {
  engine_.ConnectSignaling();
  RtcRoomProxy* room = engine_.CreateRoom("room-x");
  JoinUserInfo user{"user-1", nullptr};
  ASSERT_EQ(0, room->joinRoom("tok", user, DefaultConfig()));
  engine_.Flush();
  engine_.context()->Shutdown();  // worker queue and bus gone
  reports_->Clear();

  room->SetUserVisibility(true);
  room->UpdateToken("tok-2");
  room->LeaveRoom();
  EXPECT_EQ(0, room->joinRoom("tok", user, DefaultConfig()));
  EXPECT_GT(room->SendRoomMessage("late"), 0);
  EXPECT_EQ(-1, room->StartForwardStreamToRooms(ForwardStreamTargets{}));
  for (const char* api : {"SetUserVisibility", "UpdateToken", "LeaveRoom", "JoinRoom"}) {
    EXPECT_EQ(1u, reports_->ApiCalls(api).size()) << api;
  }
  room->DestroyRoom();  // the release task is dropped; nothing waits for ever
  EXPECT_EQ(1u, engine_.Requests("joinRoom").size());
}

}  // namespace
}  // namespace vedodado
