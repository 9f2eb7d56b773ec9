// The game-voice options of the local user: a "game_rtc" message of the room
// sets what the next join request sends as the user's send mode, receive
// mode and team id.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "rtc/signaling/signaling_requests.h"
#include "tests/fakes/scripted_signaling.h"
#include "tests/rtc/room/room_test_support.h"

namespace vedodado {
namespace {

struct GameMessageCase {
  const char* name;
  const char* room_id;
  const char* business_type;
  const char* message;
  int64_t send_mode;
  int64_t recv_mode;
  const char* team_id;
};

TEST(RoomGameVoiceTest, GameMessagesSetTheOptionsOfTheJoinRequest) {
  const GameMessageCase cases[] = {
      {"all three", "room-x", "game_rtc", R"({"sendMode":1,"recvMode":2,"teamId":"t1"})", 1, 2,
       "t1"},
      {"wrong types are ignored", "room-x", "game_rtc",
       R"({"sendMode":2,"recvMode":"1","teamId":7})", 2, 0, ""},
      {"integral double", "room-x", "game_rtc", R"({"sendMode":3.0})", 3, 0, ""},
      {"fraction", "room-x", "game_rtc", R"({"sendMode":3.5})", 0, 0, ""},
      {"beyond 32 bits", "room-x", "game_rtc", R"({"sendMode":4294967296})", 0, 0, ""},
      {"null", "room-x", "game_rtc", R"({"sendMode":null,"teamId":null})", 0, 0, ""},
      {"another room", "room-y", "game_rtc", R"({"sendMode":1,"teamId":"t1"})", 0, 0, ""},
      {"letter case of the type", "room-x", "Game_rtc", R"({"sendMode":1})", 0, 0, ""},
      {"not JSON", "room-x", "game_rtc", R"({"sendMode":1)", 0, 0, ""},
      {"not an object", "room-x", "game_rtc", R"([1,2])", 0, 0, ""},
  };
  for (const GameMessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RoomTestEngine engine;
    testing::ScriptedSignaling signaling{engine.context()};
    engine.ConnectSignaling();
    RtcRoomProxy* room = engine.CreateRoom("room-x");
    engine.RunOnWorker([&] {
      room->GetCoreRoom().lock()->OnGameRtcMessage(c.room_id, c.business_type, c.message);
    });
    JoinUserInfo user{"me", nullptr};
    ASSERT_EQ(0, room->joinRoom("tok", user, JoinRoomConfig{}));
    ASSERT_TRUE(signaling.WaitForRequests("joinRoom", 1));
    engine.Flush();
    auto requests = engine.Requests("joinRoom");
    ASSERT_EQ(1u, requests.size());
    auto join = std::dynamic_pointer_cast<signaling::JoinRoomRequest>(requests[0]);
    ASSERT_NE(nullptr, join);
    EXPECT_EQ(c.send_mode, join->userAttributes.sendMode);
    EXPECT_EQ(c.recv_mode, join->userAttributes.recvMode);
    EXPECT_EQ(c.team_id, join->userAttributes.teamId);
    room->DestroyRoom();
    engine.Flush();
  }
}

}  // namespace
}  // namespace vedodado
