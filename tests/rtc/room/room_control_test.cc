// Engine control messages and the post-processing reports of server-side
// tasks: what the room reports and logs when no consumer is built.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/media/rtc_room_requests.h"
#include "rtc/signaling/signaling_requests.h"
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

class RoomControlTest : public ::testing::Test {
 protected:
  RoomControlTest() {
    SetSignalingReportSink([this](const std::shared_ptr<EngineContext>&, const SignalingReport& r) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (r.signaling_type == 31 || r.signaling_type == 32) reports_seen_.push_back(r);
    });
  }
  ~RoomControlTest() override { SetSignalingReportSink(nullptr); }

  RtcRoomProxy* Join() {
    signaling_.Answer("joinRoom", "{\"code\":200,\"clientsDetail\":[],\"streams\":[]}");
    engine_.ConnectSignaling();
    RtcRoomProxy* room = engine_.CreateRoom("room-c");
    room->SetRtcRoomEventHandler(&handler_);
    JoinUserInfo user{"me", nullptr};
    EXPECT_EQ(0, room->joinRoom("tok", user, JoinRoomConfig{}));
    EXPECT_TRUE(handler_.WaitForStates(1));
    engine_.Flush();
    return room;
  }
  std::vector<SignalingReport> Reports() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_seen_;
  }

  testing::ScopedSessionReports reports_;
  RoomTestEngine engine_;
  ScriptedSignaling signaling_{engine_.context()};
  RecordingRoomHandler handler_;
  std::mutex mutex_;
  std::vector<SignalingReport> reports_seen_;
};

TEST_F(RoomControlTest, PushesAreReportedForTheSessionWithAddressesAndSecretsMasked) {
  RtcRoomProxy* room = Join();
  const std::string ids =
      "\"roomId\":\"room-c\",\"sessionId\":\"" + room->GetSessionId() + "\"";
  struct Case {
    const char* push;
    std::string body;
    int32_t kind;
    std::string user;     // user id carried by the report
    std::string shown;    // must be in the reported message
    std::string hidden;   // must not be
  };
  const Case cases[] = {
      {"engineControlMessage", "\"config\":{\"bitrate\":300}", 32, "me", "\"bitrate\":300",
       "no-such-text"},
      {"postProcessingMessage",
       "\"type\":\"transcodeStatusCallback\",\"body\":{\"taskId\":\"t1\",\"error\":0,"
       "\"url\":\"rtmp://push.example/live/s1?key=k3y&expire=9\",\"transcodeUid\":\"u\"}",
       31, "", "rtmp://push.example/live/s1?***", "k3y"},
      {"postProcessingMessage",
       "\"type\":\"publicstreamCallback\",\"body\":{\"taskId\":\"ps\",\"error\":1,"
       "\"token\":\"s3cret\"}",
       31, "", "\"taskId\":\"ps\"", "s3cret"},
      {"postProcessingMessage", "\"type\":\"other\"", 31, "", "\"type\":\"other\"", "?***"},
  };
  testing::LogCapture logs;
  size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.push);
    ASSERT_TRUE(signaling_.Push(c.push, "{" + ids + "," + c.body + "}"));
    // Another session's push is not this room's.
    ASSERT_TRUE(signaling_.Push(c.push, "{\"roomId\":\"room-c\",\"sessionId\":\"x\"," + c.body + "}"));
    engine_.Flush();
    engine_.Flush();
    const auto seen = Reports();
    ASSERT_EQ(++expected, seen.size());
    const SignalingReport& r = seen.back();
    EXPECT_EQ(c.kind, r.signaling_type);
    EXPECT_EQ("room-c_" + room->GetSessionId(), r.key);
    EXPECT_EQ(0, r.code);
    EXPECT_EQ(c.user, r.texts[0]);
    EXPECT_NE(std::string::npos, r.message.find(c.shown)) << r.message;
    EXPECT_EQ(std::string::npos, r.message.find(c.hidden)) << r.message;
  }
  for (const auto& line : logs.Lines()) {
    EXPECT_EQ(std::string::npos, line.text.find("k3y")) << line.text;
    EXPECT_EQ(std::string::npos, line.text.find("s3cret")) << line.text;
  }
  EXPECT_FALSE(logs.Matching("OnSignalingControlMsgEvent. room_id_room-c").empty());
  EXPECT_FALSE(logs.Matching("no peer-connection factory").empty());
  room->DestroyRoom();
}

TEST_F(RoomControlTest, ControlMessageAnswersNameTheirTaskKind) {
  RtcRoomProxy* room = Join();
  testing::LogCapture logs;
  const std::pair<const char*, bool> cases[] = {
      {R"({"type":"transcode","action":"started","transcodeMeta":{}})", true},
      {R"({"type":"publicstream","action":"layoutChanged"})", true},
      {R"({"type":"other","action":"started"})", false},
      {R"({"type":"transcode"})", false},
  };
  for (const auto& [text, logged] : cases) {
    SCOPED_TRACE(text);
    const size_t before = logs.Matching("OnSignalingControlMessageAck").size();
    signaling_.Answer("controlMessage", R"({"code":500})");
    auto request = std::make_shared<signaling::ControlMessageRequest>(text);
    request->roomId = "room-c";
    request->sessionId = room->GetSessionId();
    request->taskId = "task-1";
    engine_.RunOnWorker([&] { PostSignalingRequest(engine_.context(), request); });
    engine_.Flush();
    engine_.Flush();
    EXPECT_EQ(before + (logged ? 1 : 0), logs.Matching("OnSignalingControlMessageAck").size());
  }
  room->DestroyRoom();
}

}  // namespace
}  // namespace vedodado
