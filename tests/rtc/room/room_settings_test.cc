// The local user's role and attributes as the server hears them, the room
// settings kept for the next join, and the signaling connection reports of
// the room configuration manager.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/signaling/signaling_requests.h"
#include "rtc/util/rtc_event_reports.h"
#include "tests/fakes/scripted_signaling.h"
#include "tests/fakes/session_report_recorder.h"
#include "tests/rtc/room/room_test_support.h"

namespace vedodado {
namespace {

using testing::RecordingRoomHandler;
using testing::RoomTestEngine;
using testing::ScriptedSignaling;

using testing::CoreOf;

class RoomSettingsTest : public ::testing::Test {
 protected:
  RoomSettingsTest() {
    SetSignalingReportSink([this](const std::shared_ptr<EngineContext>&, const SignalingReport& r) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (r.signaling_type == 17) attribute_answers_.push_back(r.code);
    });
  }
  ~RoomSettingsTest() override { SetSignalingReportSink(nullptr); }

  RtcRoomProxy* JoinedRoom(const std::string& join_answer =
                               "{\"code\":200,\"clientsDetail\":[],\"streams\":[]}") {
    signaling_.Answer("joinRoom", join_answer);
    engine_.ConnectSignaling();
    RtcRoomProxy* room = engine_.CreateRoom("room-a");
    room->SetRtcRoomEventHandler(&handler_);
    JoinUserInfo user{"me", nullptr};
    EXPECT_EQ(0, room->joinRoom("tok", user, JoinRoomConfig{}));
    EXPECT_TRUE(handler_.WaitForStates(1));
    engine_.Flush();
    return room;
  }
  // The attributes of every "updateUserAttributes" sent so far, as text.
  std::vector<std::string> SentAttributes() {
    std::vector<std::string> out;
    for (const auto& r : signaling_.Requests("updateUserAttributes")) {
      auto request = std::dynamic_pointer_cast<signaling::UpdateUserAttributesRequest>(r);
      EXPECT_NE(nullptr, request);
      if (!request) continue;
      EXPECT_EQ("room-a", request->roomId);
      std::string text;
      if (!request->role.empty()) text += "role=" + request->role;
      if (request->muteaudio != -1) text += "muteaudio=" + std::to_string(request->muteaudio);
      if (request->mutevideo != -1) text += "mutevideo=" + std::to_string(request->mutevideo);
      out.push_back(text);
    }
    return out;
  }

  testing::ScopedSessionReports reports_;
  RoomTestEngine engine_;
  ScriptedSignaling signaling_{engine_.context()};
  RecordingRoomHandler handler_;
  std::mutex mutex_;
  std::vector<int32_t> attribute_answers_;
};

TEST_F(RoomSettingsTest, RoleAndMuteAllAttributesReachTheServerOnlyWhenJoined) {
  RtcRoomProxy* idle = engine_.CreateRoom("room-a");
  engine_.RunOnWorker([&] {
    CoreOf(idle)->SendMuteAllRemoteAudioAttribute(true);
    CoreOf(idle)->SetUserRole(2);
  });
  EXPECT_TRUE(SentAttributes().empty());
  engine_.RunOnWorker([&] { CoreOf(idle)->SetUserRole(1); });
  idle->DestroyRoom();
  engine_.Flush();

  RtcRoomProxy* room = JoinedRoom();
  struct Step {
    const char* name;
    std::function<void(RTCRoom&)> act;
    std::vector<std::string> added;  // attributes sent by the step
  };
  const Step steps[] = {
      {"silent", [](RTCRoom& r) { r.SetUserRole(2); }, {"role=silentUser"}},
      {"silent again", [](RTCRoom& r) { r.SetUserRole(2); }, {}},
      {"visible", [](RTCRoom& r) { r.SetUserVisibility(true); }, {"role=normalUser"}},
      {"role 3 is not silent", [](RTCRoom& r) { r.SetUserRole(3); }, {}},
      {"invisible", [](RTCRoom& r) { r.SetUserVisibility(false); }, {"role=silentUser"}},
      {"mute all audio", [](RTCRoom& r) { r.SendMuteAllRemoteAudioAttribute(true); },
       {"muteaudio=1"}},
      {"unmute all video", [](RTCRoom& r) { r.SendMuteAllRemoteVideoAttribute(false); },
       {"mutevideo=0"}},
  };
  std::vector<std::string> expected;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    engine_.RunOnWorker([&] { s.act(*CoreOf(room)); });
    expected.insert(expected.end(), s.added.begin(), s.added.end());
    EXPECT_EQ(expected, SentAttributes());
  }
  engine_.RunOnWorker([&] { EXPECT_EQ(2, CoreOf(room)->user_role()); });
  room->DestroyRoom();
}

TEST_F(RoomSettingsTest, AttributeAnswersAreReportedWithTheirResultCodes) {
  RtcRoomProxy* room = JoinedRoom();
  const std::pair<std::string, int32_t> answers[] = {
      {"{\"code\":200}", 0}, {"{\"code\":0}", 9993}, {"{}", 9993}, {"{\"code\":403}", 403}};
  for (const auto& [payload, reported] : answers) {
    SCOPED_TRACE(payload);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      attribute_answers_.clear();
    }
    signaling_.Answer("updateUserAttributes", payload);
    engine_.RunOnWorker([&] { CoreOf(room)->SendMuteAllRemoteAudioAttribute(true); });
    engine_.Flush();
    engine_.Flush();
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ(std::vector<int32_t>{reported}, attribute_answers_);
  }
  room->DestroyRoom();
}

TEST_F(RoomSettingsTest, BusinessIdIsKeptOnlyOutsideTheRoomAndTheAbIdFollowsTheJoin) {
  signaling_.Answer("joinRoom",
                    "{\"code\":200,\"clientsDetail\":[],\"streams\":[],"
                    "\"config\":{\"_abtest_vid\":\"vid-7\"}}");
  engine_.ConnectSignaling();
  RtcRoomProxy* room = engine_.CreateRoom("room-a");
  room->SetRtcRoomEventHandler(&handler_);
  engine_.manager()->SetBusinessId("biz-1");
  engine_.Flush();
  // The room base hands the engine's (empty) value to the new room, then the
  // engine's new value follows.
  const auto calls = reports_->ApiCalls("SetBusinessId");
  ASSERT_FALSE(calls.empty());
  EXPECT_NE(std::string::npos, calls.back().text.find("biz-1"));
  EXPECT_EQ("room-a", calls.back().key);

  JoinUserInfo user{"me", nullptr};
  ASSERT_EQ(0, room->joinRoom("tok", user, JoinRoomConfig{}));
  ASSERT_TRUE(handler_.WaitForStates(1));
  engine_.RunOnWorker([&] { EXPECT_EQ("vid-7", CoreOf(room)->ab_test_vid()); });
  engine_.manager()->SetBusinessId("biz-2");  // joined: ignored
  engine_.Flush();
  EXPECT_EQ(calls.size(), reports_->ApiCalls("SetBusinessId").size());
  auto join = std::dynamic_pointer_cast<signaling::JoinRoomRequest>(
      signaling_.Requests("joinRoom").back());
  ASSERT_NE(nullptr, join);
  EXPECT_EQ("biz-1", join->params.businessId);
  room->LeaveRoom();
  engine_.RunOnWorker([&] { EXPECT_EQ("", CoreOf(room)->ab_test_vid()); });
  room->DestroyRoom();
}

TEST_F(RoomSettingsTest, ConnectedAndReconnectedAreReportedWithTheRoomUserKey) {
  std::mutex mu;
  std::vector<std::string> invokes;
  SetIceWorkerInvokeSink(
      [&](const std::shared_ptr<EngineContext>&, const std::string& key, const std::string& id) {
        std::lock_guard<std::mutex> lock(mu);
        invokes.push_back(key + "|" + id);
      });
  GetEngineConfig(engine_.context())->SetRoomUserKey("room-a_me");
  for (const auto& [kind, id] : std::vector<std::pair<int32_t, std::string>>{
           {0, ""}, {2, "conn-1"}, {4, ""}, {1, ""}, {3, "conn-2"}, {5, ""}}) {
    BusEvent event(kBusEventConnectionState, VD_FROM_HERE);
    event.AddArg("sig_name", MakeBusArg(kind));
    if (!id.empty()) event.AddArg("conn_id", MakeBusArg(std::string(id)));
    event.Post(engine_.context());
  }
  engine_.Flush();
  SetIceWorkerInvokeSink(nullptr);
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ((std::vector<std::string>{"room-a_me|conn-1", "room-a_me|conn-2"}), invokes);
}

}  // namespace
}  // namespace vedodado
