#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/rtc_room.h"
#include "corvane/rtc_video.h"
#include "rtc/engine/engine_machine_monitors.h"
#include "rtc/engine/quill_rtc_handler_manager.h"
#include "rtc/engine/quill_rtc_rtcvideo_engine.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/media/media_control_configer.h"
#include "rtc/room/quill_rtc_room_config_manager.h"
#include "rtc/stats/fail_report_manager.h"
#include "rtc/stats/stream_outcome_reports.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "tests/rtc/engine/engine_factory_test_support.h"

namespace vedodado {
namespace {

using test::RecordingReports;
using test::RecordingVideoHandler;
using test::WaitUntil;

size_t ContextCount() { return ContextRegistry::Instance().Count(); }

class VideoEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { baseline_contexts_ = ContextCount(); }
  void TearDown() override {
    DestroyVideoEngine();
    EXPECT_TRUE(WaitUntil([&] { return ContextCount() == baseline_contexts_; }));
  }
  // Waits until the engine's worker queue has run what was posted so far.
  static void FlushWorker(IRTCVideo* engine) {
    auto queue = static_cast<VedodADOVideo*>(engine)->context()->GetWorkerQueue().lock();
    ASSERT_NE(queue, nullptr);
    queue->PostTaskAndWait(VD_FROM_HERE, [] {});
  }

  size_t baseline_contexts_ = 0;
  RecordingVideoHandler handler_;
};

TEST_F(VideoEngineTest, OneEnginePerProcessUntilDestroyed) {
  RecordingReports reports;
  EXPECT_TRUE(IsVideoEngineInstance(nullptr)) << "no engine: only null matches";
  IRTCVideo* first = CreateVideoEngine("app-a", &handler_, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(IsVideoEngineInstance(first));
  EXPECT_FALSE(IsVideoEngineInstance(nullptr));
  EXPECT_EQ(ContextCount(), baseline_contexts_ + 1);

  // A second create answers the same engine and ignores its arguments; it is
  // not reported.
  RecordingVideoHandler other_handler;
  EXPECT_EQ(CreateVideoEngine("app-b", &other_handler, "{}"), first);
  EXPECT_EQ(ContextCount(), baseline_contexts_ + 1);
  EXPECT_EQ(reports.CallsNamed("CreateRTCVideo").size(), 1u);
  EXPECT_EQ(GetEngineConfig(VideoEngineInstance()->context())->GetAppId(), "app-a");

  // Missing arguments answer null even while an engine exists.
  EXPECT_EQ(CreateVideoEngine(nullptr, &handler_, nullptr), nullptr);
  EXPECT_EQ(CreateVideoEngine("app-a", nullptr, nullptr), nullptr);

  DestroyVideoEngine();
  EXPECT_FALSE(IsVideoEngineInstance(first));
  EXPECT_EQ(VideoEngineInstance(), nullptr);
  EXPECT_EQ(reports.CallsNamed("DestroyRTCVideo").size(), 1u);
  // Destroying again, with no engine, does nothing.
  DestroyVideoEngine();
  EXPECT_EQ(reports.CallsNamed("DestroyRTCVideo").size(), 1u);

  // A new create after the destroy makes a fresh engine; an empty app id is
  // an app id.
  IRTCVideo* second = CreateVideoEngine("", &handler_, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(IsVideoEngineInstance(second));
  EXPECT_EQ(reports.CallsNamed("CreateRTCVideo").size(), 2u);
}

TEST_F(VideoEngineTest, MissingArgumentsMakeNoEngine) {
  EXPECT_EQ(CreateVideoEngine(nullptr, &handler_, nullptr), nullptr);
  EXPECT_EQ(CreateVideoEngine("app", nullptr, nullptr), nullptr);
  EXPECT_EQ(VideoEngineInstance(), nullptr);
  EXPECT_EQ(ContextCount(), baseline_contexts_);
}

// The teardown releases the engine's queues and threads; shutdown tells the
// rooms of the engine that it goes.
TEST_F(VideoEngineTest, ShutdownNotifiesRoomsAndReleasesTheEngine) {
  IRTCVideo* engine = CreateVideoEngine("app", &handler_, nullptr);
  ASSERT_NE(engine, nullptr);
  std::shared_ptr<EngineContext> context = VideoEngineInstance()->context();
  std::vector<int32_t> room_control;
  SubscribeEvent(
      kBusEventRoomControl,
      [&](const BusEvent& event) {
        if (auto api = GetArg<int32_t>(event, "api_name")) room_control.push_back(*api);
      },
      "test", context);
  std::weak_ptr<TaskQueue> worker = context->GetWorkerQueue();
  std::weak_ptr<TaskQueue> callbacks =
      context->GetComponentAs<EventHandlerManager>(kComponentEventHandlerManager)->callback_queue();
  const uint64_t handle = context->handle();

  // The start-up task made both machine monitors; the shutdown ends the
  // network monitor, the power monitor goes with the engine.
  VedodADOVideo* video = VideoEngineInstance();
  FlushWorker(engine);
  auto monitors = [&] {
    std::pair<bool, bool> present{false, false};
    context->GetWorkerQueue().lock()->PostTaskAndWait(VD_FROM_HERE, [&] {
      if (const EngineMachineMonitors* m = video->machine_monitors()) {
        present = {m->has_network_monitor(), m->has_device_monitor()};
      }
    });
    return present;
  };
  EXPECT_EQ(monitors(), std::make_pair(true, true));
  video->Shutdown();
  EXPECT_EQ(monitors(), std::make_pair(false, true));
  EXPECT_EQ(room_control, std::vector<int32_t>{1});
  room_control.clear();
  context.reset();

  DestroyVideoEngine();
  EXPECT_EQ(room_control, std::vector<int32_t>{1});
  EXPECT_TRUE(worker.expired());
  EXPECT_TRUE(WaitUntil([&] { return ContextRegistry::Instance().Find(handle) == nullptr; }));
  EXPECT_TRUE(WaitUntil([&] { return callbacks.expired(); }));
}

// The engine's shutdown reports the publications that never got an answer
// through the room configuration manager's failure reports.
TEST_F(VideoEngineTest, ShutdownReportsUnfinishedPublications) {
  std::vector<std::string> reports;
  SetStreamOutcomeSink([&](const std::shared_ptr<EngineContext>&,
                           const StreamOutcomeReport& report) {
    reports.push_back(report.key + " " + report.event_session_id + " " +
                      std::to_string(report.reason));
  });
  IRTCVideo* engine = CreateVideoEngine("app", &handler_, nullptr);
  ASSERT_NE(engine, nullptr);
  std::shared_ptr<EngineContext> context = VideoEngineInstance()->context();
  auto queue = context->GetWorkerQueue().lock();
  ASSERT_NE(queue, nullptr);
  queue->PostTaskAndWait(VD_FROM_HERE, [&] {
    std::shared_ptr<RoomConfigManager> rooms = GetRoomConfigManager(context);
    ASSERT_TRUE(rooms);
    std::shared_ptr<FailReportManager> failures = rooms->GetFailReportManager().lock();
    ASSERT_TRUE(failures);
    // What a publisher tells the manager when its request goes out.
    PublishReportInfo info;
    info.room_id = "room-1";
    info.session_id = "s1";
    info.user_id = "me";
    info.event_session_id = "attempt-1";
    failures->OnPublishRequestSent(info);
  });
  queue.reset();
  context.reset();
  DestroyVideoEngine();
  SetStreamOutcomeSink(nullptr);
  EXPECT_EQ(std::vector<std::string>{"room-1_s1 attempt-1 0"}, reports);
}

// Built-in encryption takes a key as long as its cipher needs; a shorter key
// or an unknown type is refused (report value -1), never padded.
TEST_F(VideoEngineTest, EncryptInfoRefusesShortKeysAndUnknownTypes) {
  IRTCVideo* engine = CreateVideoEngine("app", &handler_, nullptr);
  ASSERT_NE(engine, nullptr);
  RecordingReports reports;
  const char key32[] = "0123456789abcdef0123456789abcdef";
  struct Case {
    int32_t type;
    const char* key;
    int32_t size;
    int reports;  // 0: ignored without a trace
    int64_t value;
  };
  const Case cases[] = {
      {1, key32, 16, 1, 0},  {1, key32, 15, 1, -1}, {2, key32, 32, 1, 0}, {2, key32, 16, 1, -1},
      {3, key32, 16, 1, 0},  {4, key32, 31, 1, -1}, {5, key32, 32, 1, -1}, {-1, key32, 32, 1, -1},
      {0, key32, 1, 1, 0},   {2, nullptr, 32, 0, 0}, {2, key32, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.size));
    reports.Clear();
    engine->setEncryptInfo(c.type, c.key, c.size);
    const auto calls = reports.CallsNamed("SetEncryptInfo");
    ASSERT_EQ(calls.size(), static_cast<size_t>(c.reports));
    if (c.reports == 0) continue;
    EXPECT_EQ(calls[0].value, c.value);
    EXPECT_EQ(calls[0].params, "{encrypt_type: " + std::to_string(c.type) + "}");
  }
}

// Invalid room ids are refused with -1007 through OnCreateRoomStateChanged.
TEST_F(VideoEngineTest, CreateRoomChecksTheRoomId) {
  IRTCVideo* engine = CreateVideoEngine("app", &handler_, nullptr);
  ASSERT_NE(engine, nullptr);
  const std::string longest(128, 'r');
  struct Case {
    const char* room_id;
    bool valid;
    std::string reported;
  };
  const std::string too_long(129, 'r');
  const Case cases[] = {
      {longest.c_str(), true, ""},      {"a-b.c_d@e9", true, ""},
      {too_long.c_str(), false, too_long}, {"with space", false, "with space"},
      {"hash#", false, "hash#"},          {"caf\xc3\xa9", false, "caf\xc3\xa9"},
      {"", false, ""},                    {nullptr, false, ""},
  };
  size_t refusals = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidRoomId(c.room_id), c.valid) << (c.room_id ? c.room_id : "(null)");
    IRTCRoom* room = engine->createRTCRoom(c.room_id);
    if (c.valid) {
      ASSERT_NE(room, nullptr);
      room->DestroyRoom();
    } else {
      EXPECT_EQ(room, nullptr);
      ++refusals;
      ASSERT_TRUE(WaitUntil([&] { return handler_.CreateRoomStates().size() == refusals; }));
      const auto state = handler_.CreateRoomStates().back();
      EXPECT_EQ(state.room_id, c.reported);
      EXPECT_EQ(state.error, kErrorInvalidRoomId);
    }
  }
  // Valid ids raised nothing.
  FlushWorker(engine);
  EXPECT_EQ(handler_.CreateRoomStates().size(), refusals);
}

// Every call reaches its kit, is reported under its API name, and answers
// what the call gives without the component behind it.
TEST_F(VideoEngineTest, CallsAreReportedAndTakeTheAbsentComponentResult) {
  RecordingReports reports;
  IRTCVideo* engine = CreateVideoEngine("app", &handler_, nullptr);
  ASSERT_NE(engine, nullptr);
  FlushWorker(engine);
  reports.Clear();

  VideoEncoderConfig two[2];
  two[1].width = 320;
  two[1].height = 180;
  VideoEncoderConfig same_area[2];
  RemoteStreamKey key{"room", "user", 0};
  struct Case {
    std::string name;  // report expected ("" when the call is not reported)
    std::function<int64_t()> call;
    int64_t result;
    std::string params = "*";  // "*": not checked
  };
  const std::vector<Case> cases = {
      {"SetCaptureVolume", [&] { engine->setCaptureVolume(1, 50); return 0; }, 0,
       "{volume: 50, stream_index: Screen}"},
      {"StartAudioCapture", [&] { engine->startAudioCapture(); return 0; }, 0, ""},
      {"SetVoiceChangerType", [&] { return engine->setVoiceChangerType(2); }, 0,
       "{voice_changer: 2}"},
      {"SetAudioSourceType", [&] { return engine->setAudioSourceType(0); }, -1, "{type: External}"},
      {"", [&] { return engine->pushExternalAudioFrame(nullptr); }, 0},
      {"SetDefaultAudioRoute", [&] { return engine->setDefaultAudioRoute(3); }, 0,
       "{route: Speakerphone}"},
      {"SetAudioPlaybackDevice", [&] { return engine->setAudioPlaybackDevice(1); }, -1,
       "{device: Headset}"},
      {"GetAudioRoute", [&] { return engine->getAudioRoute(); }, -1,
       "{route: unknonw audio route}"},
      {"EnableAudioFrameCallback",
       [&] { engine->enableAudioFrameCallback(0, AudioFormat{16000, 2}); return 0; }, 0,
       "{method: 0, sample_rate: 16000, channels: 2}"},
      {"GetAudioDeviceManager", [&] { return engine->getAudioDeviceManager() != nullptr; }, 0, ""},
      {"StartVideoCapture", [&] { engine->startVideoCapture(); return 0; }, 0, ""},
      {"SetVideoCaptureConfig",
       [&] { return engine->setVideoCaptureConfig(VideoCaptureConfig{0, 0, 0, 0}); }, 0,
       "{mode: 0, width: 0, height: 0, frameRate: 0}"},
      {"", [&] { return engine->setVideoCaptureConfig(VideoCaptureConfig{1, 0, 720, 15}); }, -1},
      {"SetVideoEncoderConfig", [&] { return engine->setVideoEncoderConfig(two, 2); }, 0,
       "{api_version: v2, stream_index: main, solution_num: 2}"},
      {"", [&] { return engine->setVideoEncoderConfig(same_area, 2); }, -1},
      {"", [&] { return engine->setVideoEncoderConfig(two, 5); }, -1},
      {"SetVideoEncoderConfig", [&] { return engine->setVideoEncoderConfig(0, two, 1); }, 0,
       "{api_version: v1, stream_index: main, solution_num: 1}"},
      {"SetLocalVideoCanvas", [&] { return engine->setLocalVideoCanvas(0, VideoCanvas{}); }, 0},
      {"SetRemoteVideoSink", [&] { engine->setRemoteVideoSink(key, nullptr, 0); return 0; }, 0},
      {"GetScreenCaptureSourceList",
       [&] { return engine->getScreenCaptureSourceList() != nullptr; }, 0, ""},
      {"", [&] { return engine->pushExternalVideoFrame(nullptr); }, 0},
      {"SetPublicStreamVideoCanvas",
       [&] { return engine->setPublicStreamVideoCanvas("ps1", VideoCanvas{}); }, 0},
      {"", [&] { return engine->setPublicStreamVideoCanvas("", VideoCanvas{}); }, -1},
      {"", [&] { return engine->sendSEIMessage(0, nullptr, 4, 0); }, -1},
      {"SetPublishFallbackOption", [&] { return engine->setPublishFallbackOption(1); }, 0,
       "{option: 1}"},
      {"", [&] { return engine->setBusinessId("bad id"); }, -6002},
      {"SetEncryptInfo", [&] { engine->setEncryptInfo(2, "secret-key", 10); return 0; }, 0,
       "{encrypt_type: 2}"},
      {"StartFileRecording",
       [&] { return engine->startFileRecording(0, RecordingConfig{"/tmp", 0}, 1); }, -1},
      {"FeedBack", [&] { return engine->feedback(nullptr, 0, "echo"); }, -1},
      {"StartNetworkDetection", [&] { return engine->startNetworkDetection(true, 100, false, 0); },
       0},
      {"", [&] { return engine->startPushPublicStream("ps1", nullptr); }, -1},
      {"", [&] { return engine->startPlayPublicStream(""); }, -1},
      {"StartPlayPublicStream", [&] { return engine->startPlayPublicStream("ps1"); }, 0,
       "{public_stream_id: ps1}"},
      {"Login", [&] { return engine->login("token-secret", "uid1"); }, 0, "{uid: uid1}"},
      {"StartCloudProxy",
       [&] {
         CloudProxyInfo proxy{"10.0.0.1", 8080};
         engine->startCloudProxy(CloudProxyConfiguration{&proxy, 1});
         return 0;
       },
       0, "{cloud_proxies_info: [{cloud_proxy_ip: 10.0.0.1, cloud_proxy_port: 8080\n}]}"},
      {"", [&] { engine->startCloudProxy(CloudProxyConfiguration{nullptr, 0}); return 0; }, 0},
      {"StopCloudProxy", [&] { engine->stopCloudProxy(); return 0; }, 0, ""},
      {"StartEchoTest", [&] { return engine->startEchoTest(EchoTestConfig{}, 0); }, -4,
       "{message: starEchoTest fail, room_id: , error_code: -4}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.empty() ? std::string("(not reported)") : c.name);
    reports.Clear();
    EXPECT_EQ(c.call(), c.result);
    const auto calls = reports.Calls();
    if (c.name.empty()) {
      EXPECT_TRUE(calls.empty()) << calls.front().api_name;
      continue;
    }
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().api_name, c.name);
    if (c.params != "*") {
      EXPECT_EQ(calls.front().params, c.params);
    }
    // No secret enters a report.
    for (const auto& call : calls) {
      EXPECT_EQ(call.params.find("secret"), std::string::npos) << call.params;
    }
  }

  // A message send outside a room still takes the next process-wide id.
  const int64_t first = engine->sendUserMessageOutsideRoom("peer", "hi", 0);
  EXPECT_EQ(engine->sendUserBinaryMessageOutsideRoom("peer", 1, reinterpret_cast<const uint8_t*>("x"), 0),
            first + 1);
  // Binary sends with a bad length or no bytes are refused and take no id.
  const std::vector<uint8_t> big(65537, 1);
  struct BadSend {
    int32_t length;
    const uint8_t* data;
  };
  for (const BadSend& bad : {BadSend{-1, big.data()}, BadSend{65537, big.data()},
                             BadSend{4, nullptr}, BadSend{INT32_MIN, big.data()}}) {
    EXPECT_EQ(engine->sendUserBinaryMessageOutsideRoom("peer", bad.length, bad.data, 0), -1);
    EXPECT_EQ(engine->sendServerBinaryMessage(bad.length, bad.data), -1);
  }
  EXPECT_EQ(engine->sendUserBinaryMessageOutsideRoom("peer", 65536, big.data(), 0), first + 2);
  EXPECT_EQ(engine->sendUserBinaryMessageOutsideRoom("peer", 0, nullptr, 0), first + 3);

  // The audio-properties report keeps its switch in the media configuration.
  auto media = GetMediaControlConfiger(VideoEngineInstance()->context());
  ASSERT_NE(media, nullptr);
  engine->enableAudioPropertiesReport(AudioPropertiesConfig{300, false, false});
  EXPECT_TRUE(media->GetAudioPropertiesReportEnabled());
  engine->enableAudioPropertiesReport(AudioPropertiesConfig{0, false, false});
  EXPECT_FALSE(media->GetAudioPropertiesReportEnabled());

  // The default route refused a second time, with the error value.
  reports.Clear();
  EXPECT_EQ(engine->setDefaultAudioRoute(4), -1);
  const auto route_calls = reports.CallsNamed("SetDefaultAudioRoute");
  ASSERT_EQ(route_calls.size(), 2u);
  EXPECT_EQ(route_calls[1].value, 9999);
  EXPECT_EQ(route_calls[1].params, "{route: Bluetooth, error: invalid param}");
}

// After the engine's queue has stopped a waited call answers the failure
// code, and a closure queued for a destroyed kit does nothing.
TEST_F(VideoEngineTest, CallsAfterTheQueueStoppedAreHarmless) {
  // One cycle first, so that process-wide threads made once exist.
  ASSERT_NE(CreateVideoEngine("warmup", &handler_, nullptr), nullptr);
  DestroyVideoEngine();
  ASSERT_TRUE(WaitUntil([&] { return ContextCount() == baseline_contexts_; }));
  const int baseline_threads = test::ThreadCount();
  IRTCVideo* engine = CreateVideoEngine("app", &handler_, nullptr);
  ASSERT_NE(engine, nullptr);
  std::shared_ptr<EngineContext> context = VideoEngineInstance()->context();
  context->GetWorkerQueue().lock()->Stop(false);
  EXPECT_EQ(engine->getAudioRoute(), -1);
  EXPECT_EQ(engine->setAudioSourceType(1), -1);
  EXPECT_EQ(engine->sendStreamSyncInfo(nullptr, 0, StreamSycnInfoConfig{}), -1);
  engine->startAudioCapture();
  context.reset();
  DestroyVideoEngine();
  EXPECT_FALSE(IsVideoEngineInstance(engine));
  // The teardown finishes on its own threads; the process must not exit
  // under them.
  EXPECT_TRUE(WaitUntil([&] { return ContextCount() == baseline_contexts_; }));
  EXPECT_TRUE(WaitUntil([&] { return test::ThreadCount() <= baseline_threads; }))
      << test::ThreadCount() << " threads, " << baseline_threads << " before";
}

// Repeated create, join, leave and destroy leaves no thread and no context
// behind (LeakSanitizer checks the memory of the ASan build).
TEST_F(VideoEngineTest, HundredCreateDestroyCyclesLeaveNothingBehind) {
  // One cycle first, so that process-wide objects made once exist.
  ASSERT_NE(CreateVideoEngine("warmup", &handler_, nullptr), nullptr);
  DestroyVideoEngine();
  ASSERT_TRUE(WaitUntil([&] { return ContextCount() == baseline_contexts_; }));
  const int baseline_threads = test::ThreadCount();

  for (int i = 0; i < 100; ++i) {
    IRTCVideo* engine = CreateVideoEngine("cycle", &handler_, nullptr);
    ASSERT_NE(engine, nullptr) << i;
    engine->setPlaybackVolume(i);
    IRTCRoom* room = engine->createRTCRoom("cycle-room");
    ASSERT_NE(room, nullptr) << i;
    JoinUserInfo user;
    user.user_id = "cycle-user";
    EXPECT_EQ(room->joinRoom("token", user, JoinRoomConfig{}), 0) << i;
    room->LeaveRoom();
    room->DestroyRoom();
    DestroyVideoEngine();
  }
  EXPECT_TRUE(WaitUntil([&] { return ContextCount() == baseline_contexts_; }));
  EXPECT_TRUE(WaitUntil([&] { return test::ThreadCount() <= baseline_threads; }))
      << test::ThreadCount() << " threads, " << baseline_threads << " before";
}

TEST(ErrorDescriptionTest, FixedTextsAndFallback) {
  const std::pair<int32_t, const char*> table[] = {
      {-1000, "Token error. Get a new token and join room again."},
      {-1001, "Failed to join room. Receive 5xx error when sending token or reconnecting."},
      {-1002, "User does not have permission to publish media."},
      {-1003, "User does not have permission to subscribe media."},
      {-1004, "The account has been logged in other places."},
      {-1070, "Over subscribe limit count."},
      {-2000, "Failed to get room information. Received a non-200 error code."},
      {-2001, "Failed to join room. Received a 5xx or 6xx error code three times when sending "
              "token or reconnecting."},
      {-2002, "The user failed to publish local media data. Received a 5xx error code when "
              "sending a token or reconnecting."},
      {-2003, "Subscribe to media data and received a 404 warning."},
      {-2004, "Subscribe to media data and received a 5xx warning."},
      {-2005, "The function should not be called."},
      {-2007, "Server returned  invalid address. Receive a 414 error code when sending token or "
              "reconnecting."},
      {-2010, "No need to call manual subscription because automatic subscription has been "
              "enabled."},
      {-2011, "The signaling server is not linked or the link is broken. The custom broadcast "
              "message failed to send."},
      {-5001, "App didn't have access to the camera."},
      {-5002, "App didn't have access to the microphone."},
      {-5003, "Failed to start recording device."},
      {-5004, "Failed to start playout device."},
      {-2006, "No description."},
      {-1005, "No description."},
      {0, "No description."},
      {1, "No description."},
      {INT32_MIN, "No description."},
  };
  for (const auto& [code, text] : table) {
    EXPECT_STREQ(ErrorDescriptionOf(code), text) << code;
    EXPECT_EQ(ErrorDescriptionOf(code), ErrorDescriptionOf(code)) << "static text";
  }
}

}  // namespace
}  // namespace vedodado
