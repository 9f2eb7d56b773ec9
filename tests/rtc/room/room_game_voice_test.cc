// The game-voice options of the local user: a "game_rtc" message of the room
// sets what the next join request sends as the user's send mode, receive
// mode and team id. The room's companions of the game voice mode hear the
// room's state, its join, its users and its leave.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/media/room_companions.h"
#include "rtc/room/quill_rtc_room_base.h"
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

using Lines = std::vector<std::string>;

// Every notice a companion hears, as one line of a shared journal.
using CompanionJournal = testing::LineJournal;

template <typename Base>
class RecordingCompanion : public Base {
 public:
  RecordingCompanion(std::string name, std::shared_ptr<CompanionJournal> journal)
      : name_(std::move(name)), journal_(std::move(journal)) {}
  void SetInRoom(bool in_room) override { Log(std::string("in ") + (in_room ? "1" : "0")); }
  void OnRoomJoin(const std::string& user_id, const std::string& session_id,
                  const std::string& business_id) override {
    Log("join " + user_id + " " + session_id + " " + business_id);
  }
  void OnRemoteUserJoined(const std::string& user_id, const std::string& extra) override {
    Log("user+ " + user_id + " [" + extra + "]");
  }
  void OnRemoteUserLeft(const std::string& user_id, int32_t reason) override {
    Log("user- " + user_id + " " + std::to_string(reason));
  }
  void OnRoomLeave() override { Log("leave"); }

 protected:
  void Log(const std::string& what) { journal_->Add(name_ + " " + what); }

 private:
  std::string name_;
  std::shared_ptr<CompanionJournal> journal_;
};

template <typename Base>
class RecordingAudioCompanionOf : public RecordingCompanion<Base> {
 public:
  using RecordingCompanion<Base>::RecordingCompanion;
  void SetGameServerMessenger(std::weak_ptr<GameServerMessenger> messenger) override {
    this->Log(messenger.expired() ? "messenger gone" : "messenger");
  }
};
using RecordingAudioCompanion = RecordingAudioCompanionOf<RoomAudioCompanion>;

// Range audio switched off: everyone at full volume.
class RecordingRangeCompanion : public RecordingAudioCompanionOf<RangeAudioCompanion> {
 public:
  using RecordingAudioCompanionOf::RecordingAudioCompanionOf;
  bool IsEnabled() const override { return false; }
  int32_t VolumeFactor(const std::string&) const override { return 100; }
};

class RecordingMessenger : public RecordingCompanion<GameServerMessenger> {
 public:
  using RecordingCompanion::RecordingCompanion;
  bool audio_selection_active() const override { return false; }
  void OnUserState(const std::string& user_id, int32_t state) override {
    Log("state " + user_id + " " + std::to_string(state));
  }
};

// The three companions' lines for one notice, in the order the room tells
// them.
Lines All(const std::string& what) {
  return {"range " + what, "spatial " + what, "messenger " + what};
}
Lines Concat(std::initializer_list<Lines> parts) {
  Lines out;
  for (const Lines& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(RoomGameVoiceTest, CompanionsHearTheRoomFromRegistrationToLeave) {
  testing::RoomTestEngine engine;
  testing::ScriptedSignaling signaling{engine.context()};
  engine.ConnectSignaling();
  engine.RunOnWorker([&] { engine.manager()->SetBusinessId("biz"); });
  RtcRoomProxy* room = engine.CreateRoom("room-x");
  std::shared_ptr<RTCRoom> core = room->GetCoreRoom().lock();
  ASSERT_TRUE(core);
  auto journal = std::make_shared<CompanionJournal>();
  auto range = std::make_shared<RecordingRangeCompanion>("range", journal);
  auto spatial = std::make_shared<RecordingAudioCompanion>("spatial", journal);
  auto messenger = std::make_shared<RecordingMessenger>("messenger", journal);

  // Registered while the room is idle: only the in-room flag, and the
  // messenger once it exists.
  engine.RunOnWorker([&] {
    core->SetRangeAudio(range);
    core->SetGameServerMessenger(messenger);
    core->SetSpatialAudio(spatial);
  });
  EXPECT_EQ((Lines{"range in 0", "messenger in 0", "spatial in 0", "spatial messenger"}),
            journal->Take());

  signaling.Answer("joinRoom",
                   R"({"code":200,"clientsDetail":[{"clientId":"u2","attributes":{"extra_info":"x"}}],)"
                   R"("streams":[]})");
  ASSERT_EQ(0, room->joinRoom("tok", JoinUserInfo{"me", nullptr}, JoinRoomConfig{}));
  ASSERT_TRUE(signaling.WaitForRequests("joinRoom", 1));
  const auto deadline = std::chrono::steady_clock::now() + testing::kCallbackWait;
  int32_t state = 0;
  while (state != kRoomStateJoined && std::chrono::steady_clock::now() < deadline) {
    engine.RunOnWorker([&] { state = core->GetRoomState(); });
  }
  ASSERT_EQ(kRoomStateJoined, state);
  const std::string session = room->GetSessionId();
  EXPECT_EQ(Concat({All("in 0"), All("in 1"), All("join me " + session + " biz"), All("in 1"),
                    {"messenger state me 0"}, All("user+ u2 [x]")}),
            journal->Take());

  // A departure with the reason number of its tag, then a module registered
  // while joined catches up.
  ASSERT_TRUE(signaling.Push(
      "userDisconnection",
      R"({"roomId":"room-x","sessionId":")" + session + R"(","clientId":"u2","tag":"roleChanged"})"));
  engine.Flush();
  EXPECT_EQ(All("user- u2 2"), journal->Take());
  signaling.Push("userConnection", R"({"roomId":"room-x","sessionId":")" + session +
                                       R"(","clientId":"u3","attributes":{}})");
  engine.Flush();
  journal->Take();
  auto late = std::make_shared<RecordingRangeCompanion>("late", journal);
  engine.RunOnWorker([&] { core->SetRangeAudio(late); });
  EXPECT_EQ((Lines{"late in 1", "late join me " + session + " biz", "late user+ u3 []",
                   "late messenger"}),
            journal->Take());

  // A companion that went is skipped; the others hear the leave.
  late.reset();
  room->LeaveRoom();
  engine.Flush();
  EXPECT_EQ((Lines{"spatial in 0", "messenger in 0", "spatial leave", "messenger leave"}),
            journal->Take());
  room->DestroyRoom();
  engine.Flush();
}

// The game voice engine's room: built on the room base itself, not through
// the configuration manager's room creation.
class GameRoom : public RtcRoomBase {
 public:
  using RtcRoomBase::RtcRoomBase;
  int32_t state() const { return room_state_.load(); }
};

TEST(RoomGameVoiceTest, GameRoomOnTheRoomBaseJoinsFollowsTheConnectionAndLeaves) {
  testing::RoomTestEngine engine;
  testing::ScriptedSignaling signaling{engine.context()};
  engine.ConnectSignaling();
  engine.RunOnWorker([&] { engine.manager()->SetBusinessId("biz"); });
  std::unique_ptr<GameRoom> room;
  engine.RunOnWorker([&] { room = std::make_unique<GameRoom>(engine.context(), "game-1"); });
  EXPECT_EQ(0, engine.manager()->CommonRoomCount("game-1"));
  std::shared_ptr<RTCRoom> core = room->GetCoreRoom().lock();
  ASSERT_TRUE(core);
  auto journal = std::make_shared<CompanionJournal>();
  auto messenger = std::make_shared<RecordingMessenger>("messenger", journal);

  signaling.Answer("joinRoom", R"({"code":200,"clientsDetail":[],"streams":[]})");
  engine.RunOnWorker([&] {
    core->SetGameServerMessenger(messenger);
    core->SetRoomSession("game-1", "sess-g");
    EXPECT_EQ(0, core->JoinRoom("tok", "me", "", 0));
  });
  ASSERT_TRUE(signaling.WaitForRequests("joinRoom", 1));
  const auto deadline = std::chrono::steady_clock::now() + testing::kCallbackWait;
  while (room->state() != kRoomStateJoined && std::chrono::steady_clock::now() < deadline) {
    engine.Flush();
  }
  // The state is set part way through the acknowledgement's task: let it end.
  engine.Flush();
  // The room base follows the core room's state; the engine's settings
  // reached the core room.
  ASSERT_EQ(kRoomStateJoined, room->state());
  EXPECT_EQ((Lines{"messenger in 0", "messenger in 0", "messenger in 1",
                   "messenger join me sess-g biz", "messenger in 1", "messenger state me 0"}),
            journal->Take());

  // The manager's connection events reach the game room's core room.
  BusEvent lost(kBusEventConnectionState, VD_FROM_HERE);
  lost.AddArg("sig_name", MakeBusArg(int32_t{4}));
  lost.Post(engine.context());
  engine.Flush();
  EXPECT_EQ(kRoomStateDisconnected, room->state());
  EXPECT_EQ(Lines{"messenger in 0"}, journal->Take());

  core.reset();
  room.reset();
  // Left (state 6), told the leave, then destroyed (state 7).
  EXPECT_EQ((Lines{"messenger in 0", "messenger leave", "messenger in 0"}), journal->Take());
  EXPECT_EQ(1u, signaling.Requests("leaveRoom").size());
}

}  // namespace
}  // namespace vedodado
