// Commands the server sends a room client ("onPushClientConfig"), through the
// room's dispatcher and its server command executor.
#include <gtest/gtest.h>

#include <json/json.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/media/media_control_configer.h"
#include "rtc/signaling/signaling_requests.h"
#include "rtc/util/rtc_event_reports.h"
#include "tests/fakes/scripted_signaling.h"
#include "tests/rtc/room/room_test_support.h"

namespace vedodado {
namespace {

using testing::RecordingRoomHandler;
using testing::RoomTestEngine;
using testing::ScriptedSignaling;

// A core room that publishes its main stream. The executor only asks whether
// a publisher exists, so any non-null address stands for it.
class PublishingRoom : public RTCRoom {
 public:
  using RTCRoom::RTCRoom;
  StreamPublisher* GetMainPublisher() const override {
    return reinterpret_cast<StreamPublisher*>(const_cast<char*>(&marker_));
  }

 private:
  char marker_ = 0;
};

class ServerCommandsTest : public ::testing::Test {
 protected:
  ServerCommandsTest() {
    SetErrorReportSink([this](const std::shared_ptr<EngineContext>&, const ErrorReport& r) {
      std::lock_guard<std::mutex> lock(mutex_);
      errors_.push_back(r);
    });
    SetSignalingReportSink([this](const std::shared_ptr<EngineContext>&, const SignalingReport& r) {
      std::lock_guard<std::mutex> lock(mutex_);
      signaling_reports_.push_back(r);
    });
    MediaControlConfiger::Create(engine_.context());
  }
  ~ServerCommandsTest() override {
    SetErrorReportSink(nullptr);
    SetSignalingReportSink(nullptr);
    MediaControlConfiger::Destroy(engine_.context());
  }

  void PushCommand(const std::string& room_id, const std::string& params) {
    Json::Value payload;
    payload["roomId"] = room_id;
    payload["sessionId"] = "any-session";
    payload["params"] = params;
    ASSERT_TRUE(signaling_.Push("onPushClientConfig", Json::FastWriter().write(payload)));
    engine_.Flush();
    engine_.Flush();
  }
  std::vector<ErrorReport> errors() {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
  }
  size_t CommandReports() {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& r : signaling_reports_) n += r.signaling_type == 74 ? 1 : 0;
    return n;
  }
  std::vector<std::string> Reasons() {
    std::vector<std::string> out;
    for (const ErrorReport& e : errors()) {
      EXPECT_EQ(10010, e.code);
      out.push_back(e.message);
    }
    return out;
  }
  static std::string Failure(const std::string& reason) {
    return "{command: SetVideoEncoderConfig, reason: " + reason + "}";
  }

  RoomTestEngine engine_;
  ScriptedSignaling signaling_{engine_.context()};
  RecordingRoomHandler handler_;
  std::mutex mutex_;
  std::vector<ErrorReport> errors_;
  std::vector<SignalingReport> signaling_reports_;
};

TEST_F(ServerCommandsTest, UpdateClientConfigAsksForTheClientConfiguration) {
  signaling_.Answer("joinRoom", "{\"code\":200,\"clientsDetail\":[],\"streams\":[]}");
  engine_.ConnectSignaling();
  RtcRoomProxy* room = engine_.CreateRoom("room-c");
  room->SetRtcRoomEventHandler(&handler_);
  JoinUserInfo user{"me", nullptr};
  JoinRoomConfig config;
  config.profile_type = 2;
  ASSERT_EQ(0, room->joinRoom("tok", user, config));
  ASSERT_TRUE(handler_.WaitForStates(1));

  // Pushes that run no command: another room, not JSON, no or unknown type.
  for (const std::string& params :
       {std::string("{\"type\":\"Unknown\"}"), std::string("not json"), std::string("{}"),
        std::string("{\"type\":7}")}) {
    PushCommand("room-c", params);
  }
  PushCommand("room-other", "{\"type\":\"UpdateClientConfig\"}");
  EXPECT_TRUE(signaling_.Requests("getClientConfig").empty());
  EXPECT_EQ(4u, CommandReports());  // the other room's push is not the room's

  PushCommand("room-c", "{\"type\":\"UpdateClientConfig\" /* comments allowed */}");
  const auto sent = signaling_.Requests("getClientConfig");
  ASSERT_EQ(1u, sent.size());
  auto request = std::dynamic_pointer_cast<signaling::GetClientConfigRequest>(sent[0]);
  ASSERT_NE(nullptr, request);
  EXPECT_EQ("room-c", request->roomId);
  EXPECT_EQ(room->GetSessionId(), request->sessionId);
  EXPECT_EQ("me", request->userId);
  EXPECT_EQ("app-1", request->appId);
  EXPECT_EQ(std::to_string(ChannelProfileOf(2)), request->channelProfile);
  EXPECT_TRUE(request->eventSessionId.empty());

  // Without a publication the encoder command is refused.
  PushCommand("room-c",
              "{\"type\":\"SetVideoEncoderConfig\",\"config\":{\"video_solutions\":[]}}");
  EXPECT_EQ(std::vector<std::string>{Failure("user do not publish")}, Reasons());
  room->DestroyRoom();
}

TEST_F(ServerCommandsTest, SetVideoEncoderConfigEditsTheStoredProfiles) {
  const VideoProfileList start = {{640, 360, 15, 800, 0, 0, 0, 1},
                                  {320, 180, 15, 400, 0, 0, 0, 1},
                                  {160, 90, 15, 100, 0, 0, 0, 1}};
  struct Case {
    const char* name;
    std::string config;  // the "config" member; empty: none
    std::vector<std::string> reasons;
    VideoProfileList expected;  // the stored profiles afterwards
  };
  VideoProfileList edited = start;
  edited[1].width = 480;
  edited[1].height = 270;
  edited[1].fps = 24;
  edited[1].maxSendKbps = 600;
  edited[1].scaleMode = 2;
  edited[1].encodePreference = 3;
  VideoProfileList last_wins = start;
  last_wins[2].fps = 10;
  last_wins[0].scaleMode = 1;
  const Case cases[] = {
      {"no config", "", {Failure("invalid config, config null")}, start},
      {"config not an object", "\"config\":[1]", {Failure("invalid config, config null")}, start},
      {"no solutions", "\"config\":{}", {Failure("invalid config, video_solutions null")}, start},
      {"edits one profile",
       "\"config\":{\"video_solutions\":[{\"index\":1,\"width\":480,\"height\":270,\"fps\":24,"
       "\"max_send_kbps\":600,\"scale_mode\":2,\"encode_preference\":3}]}",
       {},
       edited},
      {"bad elements are skipped, later edits win",
       "\"config\":{\"video_solutions\":[{\"fps\":1},{\"index\":\"1\"},{\"index\":3},"
       "{\"index\":-1},{\"index\":2,\"fps\":5},{\"index\":2,\"fps\":10},"
       "{\"index\":0,\"scale_mode\":7,\"encode_preference\":-1},{\"index\":0,\"scale_mode\":1}]}",
       {Failure("invalid config, index null"), Failure("invalid config, index null"),
        Failure("invalid config, index out of range"),
        Failure("invalid config, index out of range")},
       last_wins},
      {"order error applies nothing",
       "\"config\":{\"video_solutions\":[{\"index\":0,\"fps\":30},{\"index\":1,\"width\":640,"
       "\"height\":360}]}",
       {Failure("invalid config, video_solutions order error")},
       start},
      {"products beyond 32 bits are ordered right",
       "\"config\":{\"video_solutions\":[{\"index\":0,\"width\":65536,\"height\":65536}]}",
       {},
       {{65536, 65536, 15, 800, 0, 0, 0, 1}, start[1], start[2]}},
  };
  std::shared_ptr<MediaControlConfiger> configer = GetMediaControlConfiger(engine_.context());
  ASSERT_NE(nullptr, configer);
  std::shared_ptr<PublishingRoom> room;
  engine_.RunOnWorker([&] {
    room = std::make_shared<PublishingRoom>(engine_.context(), "room-p", "app-1", 3);
    room->SetRoomSession("room-p", "sess-p");
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      errors_.clear();
    }
    engine_.RunOnWorker([&] { configer->SetVideoEncodeProfiles(start, false); });
    std::string params = "{\"type\":\"SetVideoEncoderConfig\"";
    if (!c.config.empty()) params += "," + c.config;
    params += "}";
    PushCommand("room-p", params);
    EXPECT_EQ(c.reasons, Reasons());
    for (const ErrorReport& e : errors()) EXPECT_EQ("room-p_sess-p", e.key);
    VideoProfileList stored;
    engine_.RunOnWorker([&] { stored = configer->GetVideoEncodeProfiles(); });
    EXPECT_EQ(c.expected, stored);
  }
  engine_.RunOnWorker([&] { room.reset(); });
}

TEST_F(ServerCommandsTest, NoProfilesMeansNothingToEdit) {
  MediaControlConfiger::Destroy(engine_.context());
  std::shared_ptr<PublishingRoom> room;
  engine_.RunOnWorker([&] {
    room = std::make_shared<PublishingRoom>(engine_.context(), "room-p", "app-1", 3);
  });
  PushCommand("room-p", "{\"type\":\"SetVideoEncoderConfig\",\"config\":{}}");
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(1u, CommandReports());
  engine_.RunOnWorker([&] { room.reset(); });
}

}  // namespace
}  // namespace vedodado
