// The engine's echo test: refusals and their order, the gate on the engine
// calls while a test runs, the pause after a stop, and the result codes
// driven by the room events of the echo room.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/rtc_video.h"
#include "rtc/engine/echo_test_processor.h"
#include "rtc/engine/quill_rtc_room_event_sender.h"
#include "rtc/engine/quill_rtc_rtcvideo_engine.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/media/media_control_configer.h"
#include "rtc/media/rtc_room_requests.h"
#include "rtc/signaling/signaling_requests.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "tests/rtc/engine/engine_factory_test_support.h"

namespace vedodado {
namespace {

using test::RecordingReports;
using test::RecordingVideoHandler;
using test::WaitUntil;

class EchoTestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VXEchoTestProcessor::ResetLastStopForTesting();
    engine_ = CreateVideoEngine("app", &handler_, nullptr);
    ASSERT_NE(engine_, nullptr);
    processor_ = VideoEngineInstance()->echo_test();
    ASSERT_NE(processor_, nullptr);
  }
  void TearDown() override {
    processor_.reset();
    DestroyVideoEngine();
    VXEchoTestProcessor::ResetLastStopForTesting();
  }
  std::shared_ptr<EngineContext> context() { return VideoEngineInstance()->context(); }
  void FlushWorker() {
    auto queue = context()->GetWorkerQueue().lock();
    ASSERT_NE(queue, nullptr);
    queue->PostTaskAndWait(VD_FROM_HERE, [] {});
  }
  static EchoTestConfig Config(const char* room, const char* user, bool audio = true,
                               bool video = true) {
    EchoTestConfig config;
    config.room_id = room;
    config.uid = user;
    config.token = "token-secret";
    config.enable_audio = audio;
    config.enable_video = video;
    return config;
  }
  // Results seen by the application once `count` have arrived.
  std::vector<int> AwaitResults(size_t count) {
    EXPECT_TRUE(WaitUntil([&] { return handler_.EchoResults().size() >= count; }));
    FlushWorker();
    return handler_.EchoResults();
  }

  RecordingVideoHandler handler_;
  IRTCVideo* engine_ = nullptr;
  std::shared_ptr<VXEchoTestProcessor> processor_;
};

TEST_F(EchoTestTest, StartRefusalsComeInTheirOrderAndAreReported) {
  RecordingReports reports;
  const std::string longest(128, 'r');
  const std::string too_long(129, 'r');
  struct Case {
    EchoTestConfig config;
    int expected;
  };
  const Case cases[] = {
      {Config("bad room", "u", false, false), kEchoTestNoMedia},
      {Config(too_long.c_str(), "u"), kEchoTestInvalidParams},
      {Config("with space", "u"), kEchoTestInvalidParams},
      {Config("hash#", "u"), kEchoTestInvalidParams},
      {Config("", "u"), kEchoTestInvalidParams},
      {Config(nullptr, "u"), kEchoTestInvalidParams},
      {Config("room", ""), kEchoTestInvalidParams},
  };
  for (const Case& c : cases) {
    reports.Clear();
    EXPECT_EQ(engine_->startEchoTest(c.config, 3), c.expected)
        << (c.config.room_id ? c.config.room_id : "(null)");
    const auto calls = reports.CallsNamed("StartEchoTest");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].params, "{message: starEchoTest fail, room_id: , error_code: " +
                                   std::to_string(c.expected) + "}");
    EXPECT_FALSE(processor_->IsInTesting());
  }

  // 128 allowed characters pass; the second start is refused first of all,
  // naming the running test's room.
  reports.Clear();
  ASSERT_EQ(engine_->startEchoTest(Config(longest.c_str(), "u"), 3), 0);
  EXPECT_TRUE(processor_->IsInTesting());
  const auto started = reports.CallsNamed("StartEchoTest");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].params.find("token"), std::string::npos);
  EXPECT_NE(started[0].params.find("audio: true, video: true, delay: 3"), std::string::npos);
  reports.Clear();
  EXPECT_EQ(engine_->startEchoTest(Config("x", "y", false, false), 3), kEchoTestInTesting);
  const auto refused = reports.CallsNamed("StartEchoTest");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].params,
            "{message: starEchoTest fail, room_id: " + longest + ", error_code: -1}");
  EXPECT_EQ(engine_->stopEchoTest(), 0);
}

TEST_F(EchoTestTest, UserInARoomCannotStart) {
  auto join = std::make_shared<signaling::JoinRoomRequest>();
  join->roomId = "call-room";
  PostSignalingRequest(context(), join);
  EXPECT_EQ(processor_->UserRooms(), std::vector<std::string>{"call-room"});
  EXPECT_EQ(engine_->startEchoTest(Config("echo", "u"), 2), kEchoTestUserInRoom);

  auto leave = std::make_shared<signaling::LeaveRoomRequest>();
  leave->roomId = "call-room";
  PostSignalingRequest(context(), leave);
  EXPECT_TRUE(processor_->UserRooms().empty());
  EXPECT_EQ(engine_->startEchoTest(Config("echo", "u"), 2), 0);
  EXPECT_EQ(engine_->stopEchoTest(), 0);
}

TEST_F(EchoTestTest, GatedCallsWarnWhileATestRuns) {
  RecordingReports reports;
  ASSERT_EQ(engine_->startEchoTest(Config("echo-room", "me"), 2), 0);
  FlushWorker();  // the echo room's own calls
  reports.Clear();
  const VideoEncoderConfig encoder{};
  struct Gated {
    const char* name;
    std::function<int()> call;
    int expected;
  };
  const Gated gated[] = {
      {"startAudioCapture", [&] { engine_->startAudioCapture(); return 0; }, 0},
      {"stopVideoCapture", [&] { engine_->stopVideoCapture(); return 0; }, 0},
      {"setAudioSourceType", [&] { return engine_->setAudioSourceType(1); }, -1},
      {"setVideoEncoderConfig", [&] { return engine_->setVideoEncoderConfig(encoder); }, -1},
  };
  for (const Gated& g : gated) {
    SCOPED_TRACE(g.name);
    const size_t before = handler_.Warnings().size();
    EXPECT_EQ(g.call(), g.expected);
    ASSERT_TRUE(WaitUntil([&] { return handler_.Warnings().size() == before + 1; }));
    EXPECT_EQ(handler_.Warnings().back(), kWarningInEchoTest);
  }
  // Nothing reached the kits.
  EXPECT_TRUE(reports.Calls().empty()) << reports.Calls().front().api_name;

  reports.Clear();
  EXPECT_EQ(engine_->stopEchoTest(), 0);
  EXPECT_FALSE(processor_->IsInTesting());
  ASSERT_EQ(reports.CallsNamed("StopEchoTest").size(), 1u);
  EXPECT_EQ(reports.CallsNamed("StopEchoTest")[0].params,
            "{message: stopEchoTest, room_id: echo-room}");
  // After the stop the calls reach the kit again, without a warning.
  reports.Clear();
  const size_t warnings = handler_.Warnings().size();
  engine_->startAudioCapture();
  FlushWorker();
  EXPECT_EQ(handler_.Warnings().size(), warnings);
  EXPECT_EQ(reports.CallsNamed("StartAudioCapture").size(), 1u);
}

TEST_F(EchoTestTest, StopWithoutTestAndRestartTooSoon) {
  RecordingReports reports;
  EXPECT_EQ(engine_->stopEchoTest(), -1);
  EXPECT_EQ(reports.CallsNamed("StopEchoTest").size(), 1u) << "reported also without a test";

  ASSERT_EQ(engine_->startEchoTest(Config("echo-room", "me", true, false), 2), 0);
  ASSERT_EQ(engine_->stopEchoTest(), 0);
  // The stop task reports the audio that never came back: no local frame.
  EXPECT_EQ(AwaitResults(1), std::vector<int>{kEchoTestAudioDeviceError});
  // Within 5 s of the stop: accepted, but only result 2, and no test runs.
  EXPECT_EQ(engine_->startEchoTest(Config("echo-room", "me"), 2), 0);
  EXPECT_FALSE(processor_->IsInTesting());
  EXPECT_EQ(AwaitResults(2),
            (std::vector<int>{kEchoTestAudioDeviceError, kEchoTestIntervalShort}));
}

TEST_F(EchoTestTest, EchoDelayIsClampedToItsRange) {
  const std::pair<uint32_t, int64_t> cases[] = {
      {1, 2000}, {2, 2000}, {10, 10000}, {11, 2000}, {static_cast<uint32_t>(-1), 2000}};
  for (const auto& [seconds, ms] : cases) {
    EXPECT_EQ(VXEchoTestProcessor::EchoDelayMs(seconds), ms) << seconds;
  }
}

// Room events of the echo room decide the result; events of other rooms
// or users change nothing.
TEST_F(EchoTestTest, ResultsFollowTheEchoRoomEvents) {
  struct Case {
    const char* name;
    bool audio;
    bool video;
    std::function<void(RTCRoomEventSender&)> events;
    std::vector<int> expected;
  };
  const RemoteStreamKey echoed{"echo-room", "me_self", 0};
  const RemoteStreamKey other{"echo-room", "someone", 0};
  const Case cases[] = {
      {"audio echoed", true, false,
       [&](RTCRoomEventSender& s) {
         s.OnFirstRemoteAudioFrame(other);
         s.OnFirstLocalAudioFrame(0);
         s.OnFirstRemoteAudioFrame(echoed);
       },
       {kEchoTestSuccess}},
      {"audio echoed, video missing", true, true,
       [&](RTCRoomEventSender& s) {
         s.OnFirstLocalAudioFrame(0);
         s.OnFirstRemoteAudioFrame(echoed);
       },
       {kEchoTestVideoDeviceError}},
      {"room error", true, true, [&](RTCRoomEventSender& s) { s.OnError(-1000); },
       {kEchoTestInternalError}},
      {"echo audio banned", true, false,
       [&](RTCRoomEventSender& s) {
         s.OnFirstLocalAudioFrame(0);
         s.OnAudioStreamBanned("me_self", true);
       },
       {kEchoTestAudioReceiveError, kEchoTestAudioReceiveError}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VXEchoTestProcessor::ResetLastStopForTesting();
    const size_t before = handler_.EchoResults().size();
    // The longest delay: the results here come from the room's events, not
    // from the delay running out on a loaded machine.
    ASSERT_EQ(engine_->startEchoTest(Config("echo-room", "me", c.audio, c.video), 10), 0);
    FlushWorker();
    RTCRoomEventSender sender(context(), "echo-room", "");
    RTCRoomEventSender elsewhere(context(), "other-room", "");
    elsewhere.OnError(-1000);
    c.events(sender);
    FlushWorker();
    engine_->stopEchoTest();
    FlushWorker();
    FlushWorker();
    const std::vector<int> all = AwaitResults(before + c.expected.size());
    EXPECT_EQ(std::vector<int>(all.begin() + before, all.end()), c.expected);
    EXPECT_FALSE(processor_->IsInTesting());
  }
}

// The echo room is a room of its own session (the engine's room-user key
// stays the application's), unmutes all remote media and sends the test's
// one encoder layer; the stop gives the application's encoder list back.
TEST_F(EchoTestTest, EchoRoomJoinsUnmutedWithItsOwnSessionAndTheTestProfile) {
  RecordingReports reports;
  std::shared_ptr<MediaControlConfiger> media = GetMediaControlConfiger(context());
  ASSERT_NE(media, nullptr);
  std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context());
  ASSERT_NE(config, nullptr);
  VideoProfile app_profile;
  app_profile.width = 1280;
  app_profile.height = 720;
  app_profile.fps = 30;
  app_profile.maxSendKbps = 1500;
  media->SetVideoEncodeProfiles({app_profile}, /*newer_api=*/true);
  config->SetRoomUserKey("app-room_app-session");

  ASSERT_EQ(engine_->startEchoTest(Config("echo-room", "me"), 3), 0);
  FlushWorker();
  FlushWorker();
  for (const char* call : {"MuteAllRemoteAudio", "MuteAllRemoteVideo"}) {
    const auto calls = reports.CallsNamed(call);
    ASSERT_EQ(calls.size(), 1u) << call;
    EXPECT_NE(calls[0].params.find("room_id: echo-room"), std::string::npos) << calls[0].params;
  }
  const VideoProfileList during = media->GetStoredVideoEncodeProfiles(/*newer_api=*/true);
  ASSERT_EQ(during.size(), 1u);
  EXPECT_EQ(during[0].width, 640);
  EXPECT_EQ(during[0].height, 360);
  EXPECT_EQ(during[0].fps, 15);
  EXPECT_EQ(during[0].maxSendKbps, 500);
  EXPECT_EQ(during[0].codecName, config->GetVideoEncoderCodecName());
  EXPECT_EQ(during[0].codecMode, config->GetVideoEncoderCodecMode());
  EXPECT_EQ(config->GetRoomUserKey(), "app-room_app-session");

  ASSERT_EQ(engine_->stopEchoTest(), 0);
  FlushWorker();
  FlushWorker();
  EXPECT_EQ(media->GetStoredVideoEncodeProfiles(/*newer_api=*/true), VideoProfileList{app_profile});
  EXPECT_EQ(config->GetRoomUserKey(), "app-room_app-session");
}

}  // namespace
}  // namespace vedodado
