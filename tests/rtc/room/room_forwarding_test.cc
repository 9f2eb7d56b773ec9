// Forwarding the local user's streams into other rooms: the calls, the
// "forwardStream" bodies they send, the acknowledgements and the kick push
// as the forwarding callbacks report them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "rtc/signaling/signaling_requests.h"
#include "tests/fakes/scripted_signaling.h"
#include "tests/fakes/session_report_recorder.h"
#include "tests/rtc/room/room_test_support.h"

namespace vedodado {
namespace {

using testing::RecordingRoomHandler;
using testing::RoomTestEngine;
using testing::ScriptedSignaling;

using testing::CoreOf;

// Each forwarding callback as one line: "state r1:1:0 r2:2:1202", "event :4".
class ForwardRecorder : public RecordingRoomHandler {
 public:
  void OnForwardStreamStateChanged(const ForwardStreamStateInfo* infos, int count) override {
    std::string line = "state";
    for (int i = 0; i < count; ++i) {
      line += std::string(" ") + infos[i].room_id + ":" + std::to_string(infos[i].state) + ":" +
              std::to_string(infos[i].error);
    }
    Add(line);
  }
  void OnForwardStreamEvent(const ForwardStreamEventInfo* infos, int count) override {
    std::string line = "event";
    for (int i = 0; i < count; ++i) {
      line += std::string(" ") + infos[i].room_id + ":" + std::to_string(infos[i].event);
    }
    Add(line);
  }
  bool WaitForLines(size_t count) {
    return WaitFor([&] { return lines_.size() >= count; });
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
    cond_.notify_all();
  }
  std::vector<std::string> lines_;
};

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

using Targets = RTCRoom::ForwardTargets;  // (token, room id)

class RoomForwardingTest : public ::testing::Test {
 protected:
  RtcRoomProxy* Join() {
    signaling_.Answer("joinRoom", "{\"code\":200,\"clientsDetail\":[],\"streams\":[]}");
    engine_.ConnectSignaling();
    RtcRoomProxy* room = engine_.CreateRoom("room-f");
    room->SetRtcRoomEventHandler(&handler_);
    JoinUserInfo user{"me", nullptr};
    EXPECT_EQ(0, room->joinRoom("tok", user, JoinRoomConfig{}));
    EXPECT_TRUE(handler_.WaitForStates(1));
    engine_.Flush();
    return room;
  }
  // The bodies of every "forwardStream" sent so far.
  std::vector<std::string> Bodies() {
    std::vector<std::string> out;
    for (const auto& request : signaling_.Requests("forwardStream")) {
      EXPECT_EQ("room-f", request->roomId);
      out.push_back(Compact(request->ToJson()));
    }
    return out;
  }
  int32_t ForwardState(RtcRoomProxy* room) {
    int32_t state = -1;
    engine_.RunOnWorker([&] { state = CoreOf(room)->forward_state(); });
    return state;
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
    engine_.manager()->OnSdpOfferCreateInAdvance(0, "v=0 offer 2", "conn-2");
    engine_.Flush();
  }

  testing::ScopedSessionReports reports_;
  RoomTestEngine engine_;
  ScriptedSignaling signaling_{engine_.context()};
  ForwardRecorder handler_;
};

constexpr char kStopBody[] = R"({"forwardStreamType":"stop","roomId":"room-f"})";

TEST_F(RoomForwardingTest, CallsAcknowledgementsAndCallbacksFollowTheForwardingState) {
  RtcRoomProxy* room = Join();
  struct Step {
    const char* name;
    std::string answer;  // scripted acknowledgement of the request the step sends
    std::function<int32_t(RTCRoom&)> act;
    int32_t result;
    std::vector<std::string> bodies;  // requests the step sends
    std::vector<std::string> lines;   // callbacks the step raises
    int32_t state;                    // forwarding state afterwards
  };
  const Step steps[] = {
      {"update while idle is refused", "",
       [](RTCRoom& r) { return r.UpdateForwardStreamToRooms({{"t1", "r1"}}); }, -1, {},
       {"event :4"}, 0},
      {"pause while idle is refused", "",
       [](RTCRoom& r) { r.PauseForwardStreamToAllRooms(); return 0; }, 0, {}, {"event :4"}, 0},
      {"start lists a repeated room twice; results per room",
       R"({"code":200,"forwardStreamResults":[)"
       R"({"code":200,"dstRoomId":"r1","forwardStreamType":"start"},)"
       R"({"code":703,"dstRoomId":"r2","forwardStreamType":"start"},)"
       R"({"code":200,"dstRoomId":"r3","forwardStreamType":"update"}]})",
       [](RTCRoom& r) {
         return r.StartForwardStreamToRooms({{"t1", "r1"}, {"t2", "r2"}, {"t1b", "r1"}});
       },
       0,
       {R"({"dstRoomInfos":[{"dstRoomId":"r1","dstToken":"Bearer t1"},)"
        R"({"dstRoomId":"r2","dstToken":"Bearer t2"},{"dstRoomId":"r1","dstToken":"Bearer t1b"}],)"
        R"("forwardStreamType":"start","roomId":"room-f"})"},
       {"state r1:1:0 r2:2:1202", "event r3:3"}, 1},
      {"start while forwarding is refused", "",
       [](RTCRoom& r) { return r.StartForwardStreamToRooms({{"t5", "r5"}}); }, -1, {},
       {"event :4"}, 1},
      {"resume while forwarding is refused", "",
       [](RTCRoom& r) { r.ResumeForwardStreamToAllRooms(); return 0; }, 0, {}, {"event :4"}, 1},
      {"pause sends stop; its empty answer reports stopped", R"({"code":200})",
       [](RTCRoom& r) { r.PauseForwardStreamToAllRooms(); return 0; }, 0, {kStopBody},
       {"state :0:0"}, 2},
      {"update while paused only replaces the rooms", "",
       [](RTCRoom& r) { return r.UpdateForwardStreamToRooms({{"t9", "r9"}, {"t8", "r8"}}); }, 0,
       {}, {}, 2},
      {"resume starts the kept rooms in room order",
       R"({"code":200,"forwardStreamResults":[{"code":400,"dstRoomId":"r8","forwardStreamType":"start"},)"
       R"({"code":500,"dstRoomId":"r9","forwardStreamType":"start"}]})",
       [](RTCRoom& r) { r.ResumeForwardStreamToAllRooms(); return 0; }, 0,
       {R"({"dstRoomInfos":[{"dstRoomId":"r8","dstToken":"Bearer t8"},)"
        R"({"dstRoomId":"r9","dstToken":"Bearer t9"}],"forwardStreamType":"start","roomId":"room-f"})"},
       {"state r8:2:1204 r9:2:1203"}, 1},
      {"update answered 430 fails the whole forwarding", R"({"code":430})",
       [](RTCRoom& r) { return r.UpdateForwardStreamToRooms({{"t1", "r1"}}); }, 0,
       {R"({"dstRoomInfos":[{"dstRoomId":"r1","dstToken":"Bearer t1"}],)"
        R"("forwardStreamType":"update","roomId":"room-f"})"},
       {"state :2:1205"}, 0},
      {"start answered 500 fails with 1203", R"({"code":500})",
       [](RTCRoom& r) { return r.StartForwardStreamToRooms({{"t2", "r2"}}); }, 0,
       {R"({"dstRoomInfos":[{"dstRoomId":"r2","dstToken":"Bearer t2"}],)"
        R"("forwardStreamType":"start","roomId":"room-f"})"},
       {"state :2:1203"}, 0},
      {"start again after a failure", R"({"code":200,"forwardStreamResults":[]})",
       [](RTCRoom& r) { return r.StartForwardStreamToRooms({{"t3", "r3"}}); }, 0,
       {R"({"dstRoomInfos":[{"dstRoomId":"r3","dstToken":"Bearer t3"}],)"
        R"("forwardStreamType":"start","roomId":"room-f"})"},
       {}, 1},
      {"stop with per-room results",
       R"({"code":200,"forwardStreamResults":[{"code":200,"dstRoomId":"r3","forwardStreamType":"stop"},)"
       R"({"code":200,"dstRoomId":"r4","forwardStreamType":"other"}]})",
       [](RTCRoom& r) { r.StopForwardStreamToRooms(); return 0; }, 0, {kStopBody},
       {"state r3:0:0 r4:0:0"}, 0},
      {"stop refused by the server", R"({"code":403})",
       [](RTCRoom& r) { r.StopForwardStreamToRooms(); return 0; }, 0, {kStopBody},
       {"state :2:1203"}, 0},
  };
  std::vector<std::string> bodies;
  std::vector<std::string> lines;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (!s.answer.empty()) signaling_.Answer("forwardStream", s.answer);
    int32_t result = 99;
    engine_.RunOnWorker([&] { result = s.act(*CoreOf(room)); });
    EXPECT_EQ(s.result, result);
    bodies.insert(bodies.end(), s.bodies.begin(), s.bodies.end());
    lines.insert(lines.end(), s.lines.begin(), s.lines.end());
    ASSERT_TRUE(handler_.WaitForLines(lines.size()));
    engine_.Flush();
    EXPECT_EQ(bodies, Bodies());
    EXPECT_EQ(lines, handler_.lines());
    EXPECT_EQ(s.state, ForwardState(room));
  }
  room->DestroyRoom();
}

TEST_F(RoomForwardingTest, PublicCallsReachTheRoomWithTheirTargets) {
  RtcRoomProxy* room = Join();
  const ForwardStreamTarget entries[] = {{"tok-a", "ra"}, {nullptr, "rb"}, {"tok-c", "rc"}};
  EXPECT_EQ(-1, room->StartForwardStreamToRooms(ForwardStreamTargets{entries, 0}));
  EXPECT_EQ(0, room->StartForwardStreamToRooms(ForwardStreamTargets{entries, 3}));
  ASSERT_TRUE(signaling_.WaitForRequests("forwardStream", 1));
  room->PauseForwardStreamToAllRooms();
  room->ResumeForwardStreamToAllRooms();
  room->StopForwardStreamToRooms();
  ASSERT_TRUE(signaling_.WaitForRequests("forwardStream", 4));
  engine_.Flush();
  const std::string both =
      R"({"dstRoomInfos":[{"dstRoomId":"ra","dstToken":"Bearer tok-a"},)"
      R"({"dstRoomId":"rc","dstToken":"Bearer tok-c"}],"forwardStreamType":"start","roomId":"room-f"})";
  EXPECT_EQ((std::vector<std::string>{both, kStopBody, both, kStopBody}), Bodies());
  EXPECT_EQ(3, ForwardState(room));
  room->DestroyRoom();
}

TEST_F(RoomForwardingTest, KickFromADestinationRoomReportsEventThenState) {
  RtcRoomProxy* room = Join();
  engine_.RunOnWorker([&] { CoreOf(room)->StartForwardStreamToRooms({{"t1", "r1"}}); });
  // Another room's push is not this room's.
  ASSERT_TRUE(signaling_.Push("onForwardDstRoomUserKick",
                              R"({"roomId":"room-x","clientId":"me","dstRoomId":"r7"})"));
  ASSERT_TRUE(signaling_.Push("onForwardDstRoomUserKick",
                              R"({"roomId":"room-f","clientId":"me","dstRoomId":"r1"})"));
  ASSERT_TRUE(handler_.WaitForLines(2));
  engine_.Flush();
  EXPECT_EQ((std::vector<std::string>{"event r1:2", "state r1:2:1204"}), handler_.lines());
  EXPECT_EQ(1, ForwardState(room));
  engine_.RunOnWorker([&] { EXPECT_EQ(1u, CoreOf(room)->forward_destinations().size()); });
  room->DestroyRoom();
}

TEST_F(RoomForwardingTest, DisconnectionAndRejoinResendTheHeldState) {
  struct Case {
    const char* name;
    std::function<void(RTCRoom&)> before;  // while connected
    std::function<void(RTCRoom&)> offline;  // while disconnected: sends nothing
    std::vector<std::string> lines;         // disconnection and rejoin events
    std::string resent;                     // body sent after the rejoin, "" for none
  };
  const Case cases[] = {
      {"forwarding: update with the whole map",
       [](RTCRoom& r) { r.StartForwardStreamToRooms({{"t2", "r2"}, {"t1", "r1"}}); },
       [](RTCRoom&) {}, {"event :0", "event :1"},
       R"({"dstRoomInfos":[{"dstRoomId":"r1","dstToken":"Bearer t1"},)"
       R"({"dstRoomId":"r2","dstToken":"Bearer t2"}],"forwardStreamType":"update","roomId":"room-f"})"},
      {"paused: stop",
       [](RTCRoom& r) {
         r.StartForwardStreamToRooms({{"t1", "r1"}});
         r.PauseForwardStreamToAllRooms();
       },
       [](RTCRoom&) {}, {"event :0", "event :1"}, kStopBody},
      {"stopped while offline: stop, no disconnection event",
       [](RTCRoom& r) { r.StartForwardStreamToRooms({{"t1", "r1"}}); },
       [](RTCRoom& r) { r.StopForwardStreamToRooms(); }, {"event :0", "event :1"}, kStopBody},
      {"started while offline: the rejoin sends it as an update", [](RTCRoom&) {},
       [](RTCRoom& r) { r.StartForwardStreamToRooms({{"t4", "r4"}}); }, {"event :1"},
       R"({"dstRoomInfos":[{"dstRoomId":"r4","dstToken":"Bearer t4"}],)"
       R"("forwardStreamType":"update","roomId":"room-f"})"},
      {"idle: nothing", [](RTCRoom&) {}, [](RTCRoom&) {}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoomTestEngine engine;
    ScriptedSignaling signaling{engine.context()};
    ForwardRecorder handler;
    signaling.Answer("joinRoom", "{\"code\":200,\"clientsDetail\":[],\"streams\":[]}");
    engine.ConnectSignaling();
    RtcRoomProxy* room = engine.CreateRoom("room-f");
    room->SetRtcRoomEventHandler(&handler);
    JoinUserInfo user{"me", nullptr};
    ASSERT_EQ(0, room->joinRoom("tok", user, JoinRoomConfig{}));
    ASSERT_TRUE(handler.WaitForStates(1));
    engine.Flush();
    engine.RunOnWorker([&] { c.before(*room->GetCoreRoom().lock()); });
    const size_t sent = signaling.Requests("forwardStream").size();

    BusEvent lost(kBusEventConnectionState, VD_FROM_HERE);
    lost.AddArg("sig_name", MakeBusArg(int32_t{4}));
    lost.Post(engine.context());
    engine.Flush();
    engine.RunOnWorker([&] { c.offline(*room->GetCoreRoom().lock()); });
    EXPECT_EQ(sent, signaling.Requests("forwardStream").size());

    signaling.Answer("reconnected", "{\"code\":200,\"clientsDetail\":[],\"streams\":[]}");
    BusEvent back(kBusEventConnectionState, VD_FROM_HERE);
    back.AddArg("sig_name", MakeBusArg(int32_t{3}))
        .AddArg("conn_id", MakeBusArg(std::string("conn-2")));
    back.Post(engine.context());
    engine.Flush();
    engine.manager()->OnSdpOfferCreateInAdvance(0, "v=0 offer 2", "conn-2");
    ASSERT_TRUE(signaling.WaitForRequests("reconnected", 1));
    ASSERT_TRUE(handler.WaitForLines(c.lines.size()));
    engine.Flush();
    engine.Flush();
    EXPECT_EQ(c.lines, handler.lines());
    const auto all = signaling.Requests("forwardStream");
    std::vector<std::string> after;
    for (size_t i = sent; i < all.size(); ++i) after.push_back(Compact(all[i]->ToJson()));
    EXPECT_EQ(c.resent.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.resent},
              after);
    room->DestroyRoom();
  }
}

TEST_F(RoomForwardingTest, LeavingForgetsTheForwarding) {
  RtcRoomProxy* room = Join();
  engine_.RunOnWorker([&] {
    CoreOf(room)->StartForwardStreamToRooms({{"t1", "r1"}});
    CoreOf(room)->PauseForwardStreamToAllRooms();
  });
  const size_t sent = signaling_.Requests("forwardStream").size();
  room->LeaveRoom();
  engine_.Flush();
  engine_.RunOnWorker([&] {
    EXPECT_EQ(0, CoreOf(room)->forward_state());
    EXPECT_TRUE(CoreOf(room)->forward_destinations().empty());
  });
  EXPECT_EQ(sent, signaling_.Requests("forwardStream").size());
  room->DestroyRoom();
}

}  // namespace
}  // namespace vedodado
