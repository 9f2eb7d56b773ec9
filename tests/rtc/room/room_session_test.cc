// The room's session over signaling: join answers, retries, leave and
// destroy during a back-off, rejoin, remote users, token and removal pushes,
// all through the room's own dispatcher with a scripted signaling double.
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rtc/media/quill_rtc_room_signaling_dispatcher.h"
#include "rtc/util/platform_info.h"
#include "rtc/util/rtc_event_reports.h"
#include "tests/fakes/log_capture.h"
#include "tests/fakes/scripted_signaling.h"
#include "tests/fakes/session_report_recorder.h"
#include "tests/rtc/room/room_test_support.h"

namespace vedodado {
namespace {

using testing::RecordingRoomHandler;
using testing::RoomTestEngine;
using testing::ScriptedSignaling;
using testing::StateRecorder;

using testing::CoreOf;

// Every callback of interest as one line, in arrival order.
class EventRecorder : public RecordingRoomHandler {
 public:
  void OnRoomStateChanged(const char* room_id, const char* uid, int state,
                          const char* extra_info) override {
    RecordingRoomHandler::OnRoomStateChanged(room_id, uid, state, extra_info);
    Add("state " + std::to_string(state));
  }
  void OnUserJoined(const UserInfo* info, int) override {
    Add(std::string("joined ") + (info && info->uid ? info->uid : ""));
  }
  void OnUserLeave(const char* uid, int reason) override {
    Add(std::string("left ") + uid + " " + std::to_string(reason));
  }
  void OnTokenWillExpire() override { Add("token will expire"); }
  void OnError(int err) override { Add("error " + std::to_string(err)); }
  void OnWarning(int warn) override { Add("warning " + std::to_string(warn)); }
  void OnRoomModeChanged(int mode) override { Add("mode " + std::to_string(mode)); }
  void OnAudioStreamBanned(const char* uid, bool banned) override {
    Add(std::string("audio banned ") + uid + " " + (banned ? "1" : "0"));
  }
  void OnVideoStreamBanned(const char* uid, bool banned) override {
    Add(std::string("video banned ") + uid + " " + (banned ? "1" : "0"));
  }

  bool WaitFor(const std::string& line) {
    return Waitable::WaitFor([&] {
      for (const auto& l : lines_) {
        if (l == line) return true;
      }
      return false;
    });
  }
  bool WaitForLines(size_t count) {
    return Waitable::WaitFor([&] {
      return lines_.size() >= count && lines_.back() == "token will expire";
    });
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
    cond_.notify_all();
  }
  std::vector<std::string> lines_;
};

std::string JoinAnswer(int code, const std::string& clients = "[]",
                       const std::string& more = "") {
  return "{\"code\":" + std::to_string(code) + ",\"clientsDetail\":" + clients +
         ",\"streams\":[]" + more + "}";
}

std::string Client(const std::string& id, const std::string& attributes = "{}") {
  return "{\"clientId\":\"" + id + "\",\"attributes\":" + attributes + "}";
}

class RoomSessionTest : public ::testing::Test {
 protected:
  RtcRoomProxy* Join(const std::string& room_id = "room-s") {
    engine_.ConnectSignaling();
    RtcRoomProxy* room = engine_.CreateRoom(room_id);
    room->SetRtcRoomEventHandler(&handler_);
    CoreOf(room)->AddRoomStateObserver(&states_);
    JoinUserInfo user{"user-1", nullptr};
    EXPECT_EQ(0, room->joinRoom("tok", user, JoinRoomConfig{}));
    return room;
  }
  int32_t StateOf(RtcRoomProxy* room) {
    int32_t state = -1;
    engine_.RunOnWorker([&] { state = CoreOf(room)->GetRoomState(); });
    return state;
  }
  // A push naming the room's current session.
  std::string Ids(RtcRoomProxy* room, const std::string& rest) {
    return "{\"roomId\":\"" + room->GetRoomId() + "\",\"sessionId\":\"" + room->GetSessionId() +
           "\"" + (rest.empty() ? "" : "," + rest) + "}";
  }
  void Disconnect() {
    BusEvent event(kBusEventConnectionState, VD_FROM_HERE);
    event.AddArg("sig_name", MakeBusArg(int32_t{4}));
    event.Post(engine_.context());
    engine_.Flush();
  }
  void Reconnect() {
    BusEvent event(kBusEventConnectionState, VD_FROM_HERE);
    event.AddArg("sig_name", MakeBusArg(int32_t{3}))
        .AddArg("conn_id", MakeBusArg(std::string("conn-2")));
    event.Post(engine_.context());
    engine_.Flush();
    // The session multiplexer makes the offer of the new connection.
    engine_.manager()->OnSdpOfferCreateInAdvance(0, "v=0 offer 2", "conn-2");
    engine_.Flush();
  }

  testing::ScopedSessionReports reports_;
  RoomTestEngine engine_;
  ScriptedSignaling signaling_{engine_.context()};
  EventRecorder handler_;
  StateRecorder states_;
};

// ----- the join answer -----

TEST_F(RoomSessionTest, JoinAnswerCodes) {
  struct Case {
    std::string payload;
    int32_t callback;
    int32_t state;
    bool token_error;
  };
  const Case cases[] = {
      {JoinAnswer(200), 0, kRoomStateJoined, false},
      {JoinAnswer(451), -1012, kRoomStateJoinFailed, false},
      {JoinAnswer(450), -1001, kRoomStateJoinFailed, false},
      {JoinAnswer(800), -1001, kRoomStateJoinFailed, false},
      {JoinAnswer(404), -1001, kRoomStateJoinFailed, false},
      {JoinAnswer(750), -1000, kRoomStateJoinFailed, true},
      {JoinAnswer(700), -1000, kRoomStateJoinFailed, true},
      {"{\"code\":0}", -1001, kRoomStateJoinFailed, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    handler_.Clear();
    signaling_.Answer("joinRoom", c.payload);
    RtcRoomProxy* room = Join("room-c" + std::to_string(n++));
    ASSERT_TRUE(handler_.WaitFor("state " + std::to_string(c.callback)));
    EXPECT_EQ(c.state, StateOf(room));
    EXPECT_EQ(c.token_error, CoreOf(room)->HasTokenError());
    const auto states = handler_.states();
    ASSERT_FALSE(states.empty());
    EXPECT_EQ("user-1", states.back().user_id);
    EXPECT_NE(std::string::npos, states.back().extra_info.find("\"join_type\":0"));
    room->LeaveRoom();
    room->DestroyRoom();
    engine_.Flush();
  }
}

TEST_F(RoomSessionTest, AnswerForAnotherSessionOrRoomChangesNothing) {
  RtcRoomProxy* room = Join();
  ASSERT_TRUE(signaling_.WaitForRequests("joinRoom", 1));
  const auto sent = signaling_.Requests("joinRoom")[0];
  for (auto [room_id, session_id] : std::vector<std::pair<std::string, std::string>>{
           {"room-s", "other-session"}, {"ROOM-S", sent->sessionId}, {"", ""}}) {
    auto request = std::make_shared<signaling::JoinRoomRequest>();
    request->roomId = room_id;
    request->sessionId = session_id;
    auto ack = signaling::CreateAck(signaling::kAckJoinRoom);
    ack->FromJson(ScriptedSignaling::Parse(JoinAnswer(200)));
    BusEvent event(kBusEventSignalingAck, VD_FROM_HERE);
    event.AddArg("ack_name", MakeBusArg(ack))
        .AddArg("request_obj",
                MakeBusArg(std::shared_ptr<signaling::SignalingRequestBase>(request)));
    event.Post(engine_.context());
  }
  engine_.Flush();
  EXPECT_EQ(kRoomStateJoinSent, StateOf(room));
  EXPECT_TRUE(handler_.states().empty());
  room->DestroyRoom();
}

TEST_F(RoomSessionTest, JoinedAnswerAppliesBansModeAndUsers) {
  signaling_.Answer(
      "joinRoom",
      JoinAnswer(200, "[" + Client("u2", "{\"serverMuteAudio\":2}") + "," + Client("user-1") + "]",
                 ",\"roomAttributes\":{\"multiChatMode\":true},"
                 "\"attributes\":{\"serverMuteAudio\":1,\"serverMuteVideo\":2}"));
  RtcRoomProxy* room = Join();
  ASSERT_TRUE(handler_.WaitFor("joined u2"));
  ASSERT_TRUE(handler_.WaitFor("audio banned u2 0"));
  const std::vector<std::string> expected = {"state 0", "audio banned user-1 1",
                                             "video banned user-1 0", "mode 1", "joined u2",
                                             "audio banned u2 0"};
  EXPECT_EQ(expected, handler_.lines());
  engine_.RunOnWorker([&] {
    EXPECT_TRUE(CoreOf(room)->multi_chat_mode());
    EXPECT_EQ(std::vector<std::string>{"u2"}, CoreOf(room)->remote_user_ids());
  });
  room->DestroyRoom();
}

// ----- retries -----

TEST(JoinRetryBackoffTest, DelaysDoubleToFiveSecondsAndGiveUpAfterSixtySeconds) {
  JoinRetryBackoff backoff;
  std::vector<int64_t> delays;
  int64_t total = 0;
  for (int64_t d = backoff.Next(); d >= 0; d = backoff.Next()) {
    delays.push_back(d);
    total += d;
    ASSERT_LT(delays.size(), 100u);
  }
  const std::vector<int64_t> expected = {100,  200,  400,  800,  1600, 3200, 5000, 5000, 5000,
                                         5000, 5000, 5000, 5000, 5000, 5000, 5000, 5000};
  EXPECT_EQ(expected, delays);
  EXPECT_EQ(61300, total);
  EXPECT_EQ(18, backoff.count());  // the 18th answer gives up
  backoff.Reset();
  EXPECT_EQ(100, backoff.Next());
}

TEST_F(RoomSessionTest, ServerErrorsRetryWithBackoffWarnEveryThirdAndThenJoin) {
  for (int code : {503, 600, 599}) signaling_.Answer("joinRoom", JoinAnswer(code));
  signaling_.Answer("joinRoom", JoinAnswer(200));
  RtcRoomProxy* room = Join();
  ASSERT_TRUE(handler_.WaitFor("state 0"));
  ASSERT_EQ(4u, signaling_.Requests("joinRoom").size());
  // Waits of at least 100, 200 and 400 ms between the attempts.
  const auto times = signaling_.RequestTimesMs("joinRoom");
  EXPECT_GE(times[1] - times[0], 100);
  EXPECT_GE(times[2] - times[1], 200);
  EXPECT_GE(times[3] - times[2], 400);
  ASSERT_TRUE(handler_.WaitFor("mode 0"));
  EXPECT_EQ((std::vector<std::string>{"state -2001", "state 0", "mode 0"}), handler_.lines());
  EXPECT_EQ(kRoomStateJoined, StateOf(room));
  // Every attempt is a first join of the same session.
  for (const auto& r : signaling_.Requests("joinRoom")) {
    EXPECT_EQ(room->GetSessionId(), r->sessionId);
    EXPECT_EQ("joinRoom", r->GetName());
  }
  room->DestroyRoom();
}

TEST_F(RoomSessionTest, LeaveOrDestroyDuringTheBackoffSendsNoMoreJoins) {
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy);
    signaling_.Answer("joinRoom", JoinAnswer(503));
    const size_t before = signaling_.Requests("joinRoom").size();
    RtcRoomProxy* room = Join(destroy ? "room-d" : "room-l");
    ASSERT_TRUE(signaling_.WaitForRequests("joinRoom", before + 1));
    // The answer task, then the routed answer: the room waits for its retry.
    engine_.Flush();
    engine_.Flush();
    ASSERT_EQ(kRoomStateJoining, StateOf(room));
    if (destroy) {
      room->DestroyRoom();
    } else {
      room->LeaveRoom();
    }
    engine_.Flush();
    // The retry would have gone out after 100 ms.
    EXPECT_FALSE(signaling_.WaitForRequests("joinRoom", before + 2, std::chrono::milliseconds(400)));
    if (!destroy) room->DestroyRoom();
    engine_.Flush();
  }
}

// ----- rejoin -----

TEST_F(RoomSessionTest, RejoinAfterReconnectionSendsReconnectedAndReconcilesUsers) {
  signaling_.Answer("joinRoom", JoinAnswer(200, "[" + Client("u2") + "," + Client("u3") + "]"));
  RtcRoomProxy* room = Join();
  ASSERT_TRUE(handler_.WaitFor("joined u3"));
  const std::string session = room->GetSessionId();

  Disconnect();
  EXPECT_EQ(kRoomStateDisconnected, StateOf(room));
  signaling_.Answer("reconnected", JoinAnswer(200, "[" + Client("u3") + "," + Client("u4") + "]"));
  handler_.Clear();
  Reconnect();
  ASSERT_TRUE(signaling_.WaitForRequests("reconnected", 1));
  ASSERT_TRUE(handler_.WaitFor("joined u4"));
  auto again = signaling_.Requests("reconnected");
  ASSERT_EQ(1u, again.size());
  EXPECT_EQ("conn-2", again[0]->connectionId);
  EXPECT_EQ(session, again[0]->sessionId);
  const auto states = handler_.states();
  ASSERT_FALSE(states.empty());
  EXPECT_NE(std::string::npos, states.back().extra_info.find("\"join_type\":1"));
  // Users the answer leaves out are removed only when user notifications are
  // off and it lists nobody; here u2 stays until its own leave push.
  EXPECT_EQ((std::vector<std::string>{"state 0", "mode 0", "joined u4"}), handler_.lines());
  engine_.RunOnWorker([&] {
    EXPECT_EQ((std::vector<std::string>{"u2", "u3", "u4"}), CoreOf(room)->remote_user_ids());
    EXPECT_EQ(2, CoreOf(room)->join_room_count());
  });
  room->DestroyRoom();
}

TEST_F(RoomSessionTest, RejoinWithoutUserNotificationsDropsEveryUserWithReasonOne) {
  signaling_.Answer("joinRoom", JoinAnswer(200, "[" + Client("u2") + "," + Client("u3") + "]"));
  RtcRoomProxy* room = Join();
  ASSERT_TRUE(handler_.WaitFor("joined u3"));
  Disconnect();
  signaling_.Answer("reconnected",
                    JoinAnswer(200, "[]", ",\"roomAttributes\":{\"userNotifyDisabled\":true}"));
  handler_.Clear();
  Reconnect();
  ASSERT_TRUE(handler_.WaitFor("left u3 1"));
  engine_.Flush();
  EXPECT_EQ((std::vector<std::string>{"warning -2013", "state -2013", "state 0", "mode 0",
                                      "left u2 1", "left u3 1"}),
            handler_.lines());
  engine_.RunOnWorker([&] { EXPECT_TRUE(CoreOf(room)->remote_user_ids().empty()); });
  room->DestroyRoom();
}

// ----- users, token and removal pushes -----

struct PushCase {
  const char* name;
  std::string body;  // members after the ids
  std::vector<std::string> expected;
  int32_t state_after;
};

TEST_F(RoomSessionTest, PushesGiveTheirCallbacks) {
  const PushCase cases[] = {
      {"userConnection", "\"clientId\":\"u5\",\"attributes\":{\"muteaudio\":true}",
       {"joined u5"}, kRoomStateJoined},
      {"userConnection", "\"clientId\":\"u2\"", {}, kRoomStateJoined},  // known already
      {"userConnection", "\"clientId\":\"user-1\"", {}, kRoomStateJoined},  // the local user
      {"userConnectionList",
       "\"userList\":[{\"clientId\":\"\"},{\"clientId\":\"u6\"},{\"clientId\":\"user-1\"}]",
       {"joined u6"}, kRoomStateJoined},
      {"userDisconnection", "\"clientId\":\"u5\",\"tag\":\"userLeave\"", {"left u5 0"},
       kRoomStateJoined},
      {"userDisconnection", "\"clientId\":\"u6\",\"tag\":\"connectionLost\"", {"left u6 1"},
       kRoomStateJoined},
      {"userDisconnection", "\"clientId\":\"u5\",\"tag\":\"userLeave\"", {},
       kRoomStateJoined},  // left already
      {"userDisconnection", "\"clientId\":\"u9\",\"tag\":\"userLeave\"", {},
       kRoomStateJoined},  // never joined
      {"userConnection", "\"clientId\":\"u7\"", {"joined u7"}, kRoomStateJoined},
      {"userDisconnection", "\"clientId\":\"u7\",\"tag\":\"roleChanged\"", {"left u7 2"},
       kRoomStateJoined},
      {"userDisconnection", "\"clientId\":\"u2\",\"tag\":\"userDuplicateLogin\"", {},
       kRoomStateJoined},  // returns from another device
      {"userDisconnection", "\"clientId\":\"u3\",\"tag\":\"kickedByAdmin\"", {"left u3 3"},
       kRoomStateJoined},
      {"userDisconnection", "\"clientId\":\"user-1\",\"tag\":\"strange\"", {},
       kRoomStateJoined},  // unknown reason for the local user
      {"onUpdateUserAttributes",
       "\"clientId\":\"u2\",\"attributes\":{\"serverMuteVideo\":1}", {"video banned u2 1"},
       kRoomStateJoined},
      {"onUpdateRoomAttributes", "\"roomAttributes\":{\"multiChatMode\":true}", {"mode 1"},
       kRoomStateJoined},
      {"onUpdateRoomAttributes", "\"roomAttributes\":{\"multiChatMode\":true}", {},
       kRoomStateJoined},
      {"onUserTokenWillExpire", "", {"token will expire"}, kRoomStateJoined},
  };
  signaling_.Answer("joinRoom", JoinAnswer(200, "[" + Client("u2") + "," + Client("u3") + "]"));
  RtcRoomProxy* room = Join();
  ASSERT_TRUE(handler_.WaitFor("joined u3"));
  for (const PushCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.body);
    handler_.Clear();
    ASSERT_TRUE(signaling_.Push(c.name, Ids(room, c.body)));
    // The same push for another session and for another room is dropped.
    signaling_.Push(c.name, "{\"roomId\":\"room-s\",\"sessionId\":\"x\"," + c.body + "}");
    signaling_.Push(c.name, "{\"roomId\":\"room-x\",\"sessionId\":\"" + room->GetSessionId() +
                                "\"," + c.body + "}");
    // Callbacks arrive in order: the marker's callback comes after all of
    // the push's own.
    ASSERT_TRUE(signaling_.Push("onUserTokenWillExpire", Ids(room, "")));
    std::vector<std::string> expected = c.expected;
    expected.push_back("token will expire");
    ASSERT_TRUE(handler_.WaitForLines(expected.size()));
    engine_.Flush();
    EXPECT_EQ(expected, handler_.lines());
    EXPECT_EQ(c.state_after, StateOf(room));
  }
  room->DestroyRoom();
}

TEST_F(RoomSessionTest, RemovalOfTheLocalUserEndsTheRoom) {
  struct Case {
    std::string push;
    std::string body;
    int32_t code;
  };
  const Case cases[] = {
      {"userDisconnection", "\"clientId\":\"user-1\",\"tag\":\"kickedByAdmin\"", -1006},
      {"userDisconnection", "\"clientId\":\"user-1\",\"tag\":\"userDuplicateLogin\"", -1004},
      {"userDisconnection",
       "\"clientId\":\"user-1\",\"tag\":\"userDuplicateLogin\",\"code\":2", -1011},
      {"userDisconnection", "\"clientId\":\"user-1\",\"tag\":\"onUserTokenDidExpire\"", -1009},
      {"userDisconnectionList",
       "\"userList\":[{\"clientId\":\"u2\",\"tag\":\"userLeave\"},"
       "{\"clientId\":\"user-1\",\"tag\":\"roomDissolvedByAdmin\"},"
       "{\"clientId\":\"u3\",\"tag\":\"userLeave\"}]",
       -1011},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    signaling_.Answer("joinRoom", JoinAnswer(200, "[" + Client("u2") + "," + Client("u3") + "]"));
    handler_.Clear();
    const size_t leaves = signaling_.Requests("leaveRoom").size();
    RtcRoomProxy* room = Join("room-k" + std::to_string(n++));
    ASSERT_TRUE(handler_.WaitFor("joined u3"));
    handler_.Clear();
    ASSERT_TRUE(signaling_.Push(c.push, Ids(room, c.body)));
    ASSERT_TRUE(handler_.WaitFor("state " + std::to_string(c.code)));
    engine_.Flush();
    EXPECT_EQ(kRoomStateLeft, StateOf(room));
    EXPECT_EQ(leaves + 1, signaling_.Requests("leaveRoom").size());
    const auto lines = handler_.lines();
    // Users before the local user in a list leave first; none after it.
    const std::vector<std::string> expected_tail = {"error " + std::to_string(c.code),
                                                    "state " + std::to_string(c.code)};
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(expected_tail, std::vector<std::string>(lines.end() - 2, lines.end()));
    if (c.push == "userDisconnectionList") {
      EXPECT_EQ("left u2 0", lines.front());
      EXPECT_EQ(3u, lines.size());
    }
    room->DestroyRoom();
    engine_.Flush();
  }
}

TEST_F(RoomSessionTest, RefusedTokenRenewalLeavesTheRoom) {
  signaling_.Answer("joinRoom", JoinAnswer(200));
  signaling_.Answer("updateToken", "{\"code\":401}");
  RtcRoomProxy* room = Join();
  ASSERT_TRUE(handler_.WaitFor("state 0"));
  testing::LogCapture log(kLogDebug);
  room->UpdateToken("new-secret");
  ASSERT_TRUE(handler_.WaitFor("state -1010"));
  engine_.Flush();
  auto renewals = signaling_.Requests("updateToken");
  ASSERT_EQ(1u, renewals.size());
  EXPECT_EQ("Bearer new-secret",
            static_cast<signaling::UpdateTokenRequest*>(renewals[0].get())->token);
  EXPECT_EQ(kRoomStateLeft, StateOf(room));
  EXPECT_EQ((std::vector<std::string>{"state 0", "mode 0", "error -1010", "state -1010"}),
            handler_.lines());
  for (const auto& line : log.Lines()) {
    EXPECT_EQ(std::string::npos, line.text.find("new-secret")) << line.text;
  }
  room->DestroyRoom();
}

TEST_F(RoomSessionTest, TokenRenewalAfterATokenRefusalJoinsAgain) {
  signaling_.Answer("joinRoom", JoinAnswer(703));
  signaling_.Answer("joinRoom", JoinAnswer(200));
  RtcRoomProxy* room = Join();
  ASSERT_TRUE(handler_.WaitFor("state -1000"));
  const std::string refused_session = room->GetSessionId();
  room->UpdateToken("fresh");
  ASSERT_TRUE(handler_.WaitFor("state 0"));
  auto joins = signaling_.Requests("joinRoom");
  ASSERT_EQ(2u, joins.size());
  EXPECT_EQ("Bearer fresh", static_cast<signaling::JoinRoomRequest*>(joins[1].get())->authorization);
  // The renewed join runs under a fresh session, handed to the core room.
  EXPECT_EQ(refused_session, joins[0]->sessionId);
  EXPECT_NE(room->GetSessionId(), refused_session);
  EXPECT_EQ(room->GetSessionId(), joins[1]->sessionId);
  EXPECT_EQ(kRoomStateJoined, StateOf(room));
  room->DestroyRoom();
}

// ----- the join request and answer as the room fills and uses them -----

TEST_F(RoomSessionTest, JoinRequestCarriesTheRoomsSwitchesAndTheMachine) {
  engine_.ConnectSignaling();
  struct Case {
    const char* room_id;
    bool mute_audio;
    bool mute_video;
    bool doc_share;
    std::string simulator;
  };
  const Case cases[] = {
      {"room-f1", true, false, true, ""},
      {"room-f2", false, true, false, "sim-box"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room_id);
    GetEngineConfig(engine_.context())->SetSimulatorType(c.simulator);
    const size_t before = signaling_.Requests("joinRoom").size();
    RtcRoomProxy* room = engine_.CreateRoom(c.room_id);
    room->MuteAllRemoteAudio(c.mute_audio ? 1 : 0);
    room->MuteAllRemoteVideo(c.mute_video ? 1 : 0);
    engine_.RunOnWorker([&] {
      CoreOf(room)->SetSubscribeStreamFlags(c.doc_share ? std::vector<int32_t>{1, 2}
                                                        : std::vector<int32_t>{1});
    });
    JoinUserInfo user{"user-1", nullptr};
    ASSERT_EQ(0, room->joinRoom("tok", user, JoinRoomConfig{}));
    ASSERT_TRUE(signaling_.WaitForRequests("joinRoom", before + 1));
    auto* request =
        static_cast<signaling::JoinRoomRequest*>(signaling_.Requests("joinRoom").back().get());
    const Json::Value body = request->ToJson();
    const Json::Value& attributes = body["userAttributes"];
    EXPECT_EQ(c.mute_audio, attributes["muteaudio"].asBool());
    EXPECT_EQ(c.mute_video, attributes["mutevideo"].asBool());
    EXPECT_EQ(c.doc_share ? 2 : 0, attributes["supportStreamFlags"].asInt());
    const signaling::ClientParams& params = request->params;
    EXPECT_EQ(GetOsType(), params.deviceType);
    EXPECT_EQ(GetOsName(), params.deviceApi);
    EXPECT_EQ(GetCpuBrand(), params.cpuType);
    EXPECT_EQ(GetSystemFamily(), params.deviceModel);
    EXPECT_EQ(GetGpuNames(), params.gpuType);
    EXPECT_EQ(GetTotalMemoryGb(), params.memorySize);
    EXPECT_EQ(c.simulator.empty() ? GetSystemManufacturer() : c.simulator,
              params.deviceManufacturer);
    room->DestroyRoom();
    engine_.Flush();
  }
}

TEST_F(RoomSessionTest, JoinAnswerPingListIsPinged) {
  std::mutex mutex;
  std::condition_variable cond;
  std::vector<IcmpPingReport> pings;
  SetIcmpPingSink([&](const std::shared_ptr<EngineContext>&, const IcmpPingReport& report) {
    std::lock_guard<std::mutex> lock(mutex);
    pings.push_back(report);
    cond.notify_all();
  });
  // An empty host is answered at once, without a socket or a lookup.
  signaling_.Answer("joinRoom", JoinAnswer(200, "[]", ",\"pingList\":[\"\"]"));
  RtcRoomProxy* room = Join();
  ASSERT_TRUE(handler_.WaitFor("state 0"));
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(cond.wait_for(lock, testing::kCallbackWait, [&] { return !pings.empty(); }));
    EXPECT_EQ(1u, pings.size());
    EXPECT_EQ("", pings[0].host);
    EXPECT_EQ(4, pings[0].result_code);
  }
  room->DestroyRoom();
  engine_.Flush();
  SetIcmpPingSink(nullptr);
}

TEST_F(RoomSessionTest, TheOfferReachesTheLogWithItsIcePasswordMasked) {
  testing::LogCapture log(kLogInfo);
  engine_.manager()->OnSdpOfferCreateInAdvance(
      0, "v=0\r\na=ice-ufrag:frag\r\na=ice-pwd:topsecretpwd\r\na=crypto:1 AES inline:keykeykey\r\n",
      "conn-9");
  // A new room takes the stored offer.
  RtcRoomProxy* room = engine_.CreateRoom("room-o");
  engine_.Flush();
  const auto lines = log.Matching("SetSdpOfferStatus");
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(std::string::npos, lines[0].text.find("a=ice-pwd:***"));
  EXPECT_NE(std::string::npos, lines[0].text.find("a=ice-ufrag:frag"));
  for (const auto& line : log.Lines()) {
    EXPECT_EQ(std::string::npos, line.text.find("topsecretpwd")) << line.text;
    EXPECT_EQ(std::string::npos, line.text.find("keykeykey")) << line.text;
  }
  room->DestroyRoom();
}

// ----- an older room of the same id -----

TEST_F(RoomSessionTest, DestroyingADisabledOlderRoomLeavesTheNewerOneHeard) {
  signaling_.Answer("joinRoom", JoinAnswer(200));
  engine_.ConnectSignaling();
  EventRecorder older_handler;
  RtcRoomProxy* older = engine_.CreateRoom("dup-room");
  older->SetRtcRoomEventHandler(&older_handler);
  RtcRoomProxy* newer = engine_.CreateRoom("dup-room");
  engine_.Flush();
  ASSERT_TRUE(older->IsDisabled());
  newer->SetRtcRoomEventHandler(&handler_);
  JoinUserInfo user{"user-1", nullptr};
  ASSERT_EQ(0, newer->joinRoom("tok", user, JoinRoomConfig{}));
  ASSERT_TRUE(handler_.WaitFor("state 0"));
  reports_->Clear();

  older->DestroyRoom();
  engine_.Flush();
  // The newer room's handler and session are untouched.
  ASSERT_TRUE(signaling_.Push("userConnection", Ids(newer, "\"clientId\":\"u2\"")));
  ASSERT_TRUE(handler_.WaitFor("joined u2"));
  for (const auto& removed : reports_->OfKind("remove_session")) {
    EXPECT_NE("dup-room", removed.key);
  }
  newer->DestroyRoom();
}

// ----- dispatcher routing -----

TEST_F(RoomSessionTest, DispatcherRoutesOnlyTheRoomsTypes) {
  for (int type : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 13, 14, 22, 28}) {
    EXPECT_TRUE(RoomSignalingDispatcher::IsRoutedAck(type)) << type;
  }
  for (int type : {0, 10, 12, 15, 16, 17, 18, 19, 20, 21, 23, 24, 25, 26, 27, 29, 30}) {
    EXPECT_FALSE(RoomSignalingDispatcher::IsRoutedAck(type)) << type;
  }
  for (int type : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 20, 23, 29, 33}) {
    EXPECT_TRUE(RoomSignalingDispatcher::IsRoutedPush(type)) << type;
  }
  for (int type : {0, 18, 21, 22, 24, 25, 26, 27, 28, 30, 31, 32, 34}) {
    EXPECT_FALSE(RoomSignalingDispatcher::IsRoutedPush(type)) << type;
  }
}

TEST_F(RoomSessionTest, DestroyedRoomsLeaveNoListenerBehind) {
  auto bus = EventBus::FromContext(engine_.context()).lock();
  ASSERT_TRUE(bus);
  const size_t ack_listeners = bus->ListenerCount(kBusEventSignalingAck);
  const size_t push_listeners = bus->ListenerCount(kBusEventSignalingPush);
  signaling_.Answer("joinRoom", JoinAnswer(200, "[" + Client("u2") + "]"), true);
  signaling_.Answer("leaveRoom", "{\"code\":200}", true);
  engine_.ConnectSignaling();
  for (int i = 0; i < 100; ++i) {
    RtcRoomProxy* room = engine_.CreateRoom("room-loop");
    JoinUserInfo user{"user-1", nullptr};
    ASSERT_EQ(0, room->joinRoom("tok", user, JoinRoomConfig{}));
    ASSERT_TRUE(signaling_.WaitForRequests("joinRoom", static_cast<size_t>(i) + 1));
    engine_.Flush();
    engine_.Flush();
    EXPECT_EQ(kRoomStateJoined, StateOf(room)) << i;
    room->LeaveRoom();
    room->DestroyRoom();
    // Pushes for the room gone reach nothing.
    signaling_.Push("userConnection", "{\"roomId\":\"room-loop\",\"clientId\":\"u9\"}");
  }
  engine_.Flush();
  EXPECT_EQ(ack_listeners, bus->ListenerCount(kBusEventSignalingAck));
  EXPECT_EQ(push_listeners, bus->ListenerCount(kBusEventSignalingPush));
  EXPECT_EQ(100u, signaling_.Requests("leaveRoom").size());
}

}  // namespace
}  // namespace vedodado
