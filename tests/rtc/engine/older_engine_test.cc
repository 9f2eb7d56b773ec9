// The older engine: creation and destruction, the room calls with and
// without a current room, the pending room settings handed to every room it
// joins, the echo-test gate and the forwarding of its kit calls.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/rtc_engine.h"
#include "corvane/rtc_engine_event_handler.h"
#include "corvane/rtc_engine_exports.h"
#include "corvane/rtc_video.h"
#include "rtc/engine/echo_test_processor.h"
#include "rtc/engine/quill_rtc_engine.h"
#include "rtc/engine/quill_rtc_rtcvideo_engine.h"
#include "rtc/media/rtc_room.h"
#include "rtc/room/quill_rtc_room.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "tests/fakes/log_capture.h"
#include "tests/rtc/engine/engine_factory_test_support.h"

namespace vedodado {
namespace {

using test::RecordingReports;
using test::WaitUntil;

size_t ContextCount() { return ContextRegistry::Instance().Count(); }

using RecordingEngineHandler = test::WarningRecorder;

class OlderEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VXEchoTestProcessor::ResetLastStopForTesting();
    baseline_contexts_ = ContextCount();
    engine_ = CreateOlderEngine("app", &handler_, nullptr, "CreateRtcEngine");
    ASSERT_NE(engine_, nullptr);
    older_ = OlderEngineOf(engine_);
    ASSERT_NE(older_, nullptr);
  }
  void TearDown() override {
    if (engine_) DestroyOlderEngine(engine_);
    EXPECT_TRUE(WaitUntil([&] { return ContextCount() == baseline_contexts_; }));
    VXEchoTestProcessor::ResetLastStopForTesting();
  }
  void FlushWorker() {
    auto queue = older_->context()->GetWorkerQueue().lock();
    ASSERT_NE(queue, nullptr);
    queue->PostTaskAndWait(VD_FROM_HERE, [] {});
  }
  static JoinUserInfo User(const char* id) {
    JoinUserInfo user;
    user.user_id = id;
    return user;
  }
  std::shared_ptr<RTCRoom> Core() {
    RtcRoomProxy* room = older_->current_room();
    return room ? room->GetCoreRoom().lock() : nullptr;
  }

  size_t baseline_contexts_ = 0;
  RecordingEngineHandler handler_;
  IRtcEngine* engine_ = nullptr;
  VedodAdoEngine* older_ = nullptr;
};

TEST_F(OlderEngineTest, EnginesAreIndependentAndHandlesAreChecked) {
  RecordingEngineHandler other_handler;
  IRtcEngine* second = CreateOlderEngine("app-2", &other_handler, "{}", "CreateRtcEngine");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, engine_);
  EXPECT_EQ(ContextCount(), baseline_contexts_ + 2);
  EXPECT_NE(OlderEngineOf(second)->context(), older_->context());
  EXPECT_FALSE(IsVideoEngineInstance(second));
  EXPECT_EQ(OlderEngineOf(second)->GetAppId(), "app-2");

  // Destroying one leaves the other working.
  second->Destroy();
  EXPECT_EQ(OlderEngineOf(second), nullptr);
  EXPECT_EQ(engine_->SendRoomMessage("still here"), -1);
  EXPECT_EQ(engine_->JoinRoom("token", "room-a", User("me"), JoinRoomConfig{}), 0);

  // Missing arguments make nothing; unknown handles are ignored.
  EXPECT_EQ(CreateOlderEngine(nullptr, &handler_, nullptr, "CreateRtcEngine"), nullptr);
  EXPECT_EQ(CreateOlderEngine("app", nullptr, nullptr, "CreateRtcEngine"), nullptr);
  int not_an_engine = 0;
  DestroyOlderEngine(&not_an_engine);
  DestroyOlderEngine(nullptr);
  DestroyOlderEngine(second);  // twice
  EXPECT_EQ(OlderEngineOf(&not_an_engine), nullptr);
}

TEST_F(OlderEngineTest, RoomCallsWithoutARoomAreReportedWithAnEmptyRoomId) {
  RecordingReports reports;
  VideoCanvas canvas;
  canvas.view = reinterpret_cast<void*>(uintptr_t{0x12345678ABCDEF01ull});
  SubscribeConfig sub;
  sub.sub_audio = false;
  sub.video_index = 2;
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* params;
  };
  const Case cases[] = {
      {"MuteAllRemoteAudio", [&] { engine_->MuteAllRemoteAudio(kMuteStateOn); },
       "{mute_state: mute_state_on, room_id: }"},
      {"SetUserRole", [&] { engine_->SetUserRole(kUserRoleTypeAudience); },
       "{role: audience, room_id: }"},
      {"EnableAutoSubscribe", [&] { engine_->EnableAutoSubscribe(0, 1); },
       "{audio_mode: 0, video_mode: 1}"},
      {"UnsubscribeScreen", [&] { engine_->UnsubscribeScreen("peer", 3); },
       "{user_id: peer, info: {subVideo: 1, subAudio: 1}, room_id: }"},
      {"SubscribeStream", [&] { engine_->SubscribeStream("peer", sub); },
       "{user_id: peer, info: {subVideo: 1, subAudio: 0, videoIndex: 2}, isScreen: 0, room_id: }"},
      {"SetRemoteVideoCanvas", [&] { engine_->SetRemoteVideoCanvas("peer", 1, canvas); },
       "{user_id: peer, view: 0x00000000abcdef01, room_id: , isScreen: true}"},
      {"MuteLocalAudio", [&] { engine_->MuteLocalAudio(kMuteStateOn); },
       "{mute_state: mute_state_on}"},
      {"PublishStream", [&] { engine_->PublishStream(3); }, "{type: 3}"},
      {"UpdateToken", [&] { engine_->UpdateToken(nullptr); },
       "{token: token is nullptr, room_id: }"},
      {"SetRemoteAudioPlaybackVolume", [&] { engine_->SetRemoteAudioPlaybackVolume("peer", 50); },
       "{user_id: peer, volume: 50}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports.Clear();
    c.call();
    const auto calls = reports.CallsNamed(c.name);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].params, c.params);
  }

  // A token never reaches the report.
  reports.Clear();
  engine_->UpdateToken("secret-token-value");
  ASSERT_EQ(reports.CallsNamed("UpdateToken").size(), 1u);
  EXPECT_EQ(reports.CallsNamed("UpdateToken")[0].params.find("secret-token-value"),
            std::string::npos);

  // Calls with a result: -1, the message calls without a report.
  reports.Clear();
  const uint8_t bytes[2] = {1, 2};
  EXPECT_EQ(engine_->SendRoomMessage("hello"), -1);
  EXPECT_EQ(engine_->SendUserMessage("peer", "hello", 0), -1);
  EXPECT_EQ(engine_->SendRoomBinaryMessage(2, bytes), -1);
  EXPECT_EQ(engine_->SendUserBinaryMessage("peer", 2, bytes, 0), -1);
  EXPECT_TRUE(reports.Calls().empty());
  EXPECT_EQ(engine_->StartForwardStreamToRooms(ForwardStreamTargets{}), -1);
  ASSERT_EQ(reports.CallsNamed("StartForwardStreamToRooms").size(), 1u);
  EXPECT_EQ(reports.CallsNamed("StartForwardStreamToRooms")[0].params, "{message: , room_id: }");

  // Leaving without a room changes nothing.
  engine_->LeaveRoom();
  EXPECT_EQ(older_->current_room(), nullptr);
}

TEST_F(OlderEngineTest, JoinRoomChecksItsArguments) {
  const std::string long_id(129, 'r');
  struct Case {
    const char* name;
    std::function<int()> call;
    int expected;
  };
  const Case cases[] = {
      {"empty user id", [&] { return engine_->JoinRoom("t", "room", User(""), JoinRoomConfig{}); },
       -1},
      {"null user id",
       [&] { return engine_->JoinRoom("t", "room", User(nullptr), JoinRoomConfig{}); }, -1},
      {"129-character room id",
       [&] { return engine_->JoinRoom("t", long_id.c_str(), User("me"), JoinRoomConfig{}); }, -1},
      {"number sign in room id",
       [&] { return engine_->JoinRoom("t", "ro#om", User("me"), JoinRoomConfig{}); }, -1},
      {"null room id", [&] { return engine_->JoinRoom("t", nullptr, User("me"), JoinRoomConfig{}); },
       -1},
      {"profile form, empty room id",
       [&] { return engine_->JoinRoom("t", "", User("me"), kRoomProfileTypeGame); }, -1},
      {"profile form, empty user id",
       [&] { return engine_->JoinRoom("t", "room", User(""), kRoomProfileTypeGame); }, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.expected);
    EXPECT_EQ(older_->current_room(), nullptr) << "no room made";
  }

  // A valid join makes the room; another id is refused while it is current;
  // the same id joins again.
  EXPECT_EQ(engine_->JoinRoom("t", "room-a", User("me"), JoinRoomConfig{}), 0);
  RtcRoomProxy* room = older_->current_room();
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(room->GetRoomId(), "room-a");
  EXPECT_FALSE(room->IsMultiRoom());
  EXPECT_EQ(engine_->JoinRoom("t", "room-b", User("me"), JoinRoomConfig{}), -2);
  EXPECT_EQ(engine_->JoinRoom("t", "room-b", User("me"), kRoomProfileTypeGame), -2);
  EXPECT_EQ(older_->current_room(), room);

  // After leaving, the profile form takes a room id outside the id rule.
  engine_->LeaveRoom();
  EXPECT_EQ(older_->current_room(), nullptr);
  EXPECT_EQ(engine_->JoinRoom("t", "odd room/id", User("me"), kRoomProfileTypeGame), 0);
  ASSERT_NE(older_->current_room(), nullptr);
  EXPECT_EQ(older_->current_room()->GetRoomId(), "odd room/id");
  // A left room's id is free again.
  engine_->LeaveRoom();
  EXPECT_EQ(engine_->JoinRoom("t", "room-a", User("me"), JoinRoomConfig{}), 0);
}

TEST_F(OlderEngineTest, PendingSettingsReachEveryRoomJoinedLater) {
  engine_->SetUserRole(kUserRoleTypeAudience);
  engine_->SetAudioVolumeIndicationInterval(300);
  engine_->EnableSubscribeLocalStream(true);
  engine_->PauseAllSubscribedStream(kControlMediaTypeAudioAndVideo);
  engine_->ResumeAllSubscribedStream(kControlMediaTypeAudio);
  engine_->SetMultiDeviceAVSync(nullptr);
  engine_->SetMultiDeviceAVSync("peer-audio");
  engine_->SetCustomUserRole("host");
  engine_->MuteAllRemoteAudio(kMuteStateOn);
  engine_->MuteAllRemoteVideo(kMuteStateOff);
  engine_->MuteLocalAudio(kMuteStateOn);
  engine_->PublishStream(1);
  engine_->MuteLocalVideo(kMuteStateOn);
  engine_->UnpublishScreen(3);

  const PendingRoomSettings pending = older_->pending_settings();
  EXPECT_EQ(pending.user_role.set, 1);
  EXPECT_EQ(pending.pause_subscribed_audio.set, 0) << "resume puts the flag back";
  EXPECT_EQ(pending.pause_subscribed_video.set, 1);
  EXPECT_FALSE(pending.main_audio_off) << "the last call wins";
  EXPECT_TRUE(pending.screen_audio_off);
  EXPECT_TRUE(pending.screen_video_off);
  EXPECT_EQ(pending.auto_subscribe_audio.set, 0);
  // A media type outside 0..2 changes no setting.
  engine_->PauseAllSubscribedStream(static_cast<PauseResumeControlMediaType>(7));
  EXPECT_EQ(older_->pending_settings().pause_subscribed_audio.set, 0);

  for (const char* room_id : {"room-one", "room-two"}) {
    SCOPED_TRACE(room_id);
    ASSERT_EQ(engine_->JoinRoom("token", room_id, User("me"), JoinRoomConfig{}), 0);
    FlushWorker();
    std::shared_ptr<RTCRoom> core = Core();
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->user_role(), kUserRoleTypeAudience);
    EXPECT_EQ(core->volume_indication_interval(), 300);
    EXPECT_TRUE(core->subscribe_local_stream());
    EXPECT_TRUE(core->video_paused());
    EXPECT_FALSE(core->audio_paused());
    EXPECT_EQ(core->av_sync_audio_user_id(), "peer-audio");
    EXPECT_TRUE(core->all_remote_audio_muted());
    EXPECT_FALSE(core->all_remote_video_muted());
    EXPECT_EQ(core->send_state(0), 0x0001) << "main audio on, video off";
    EXPECT_EQ(core->send_state(1), 0x0000) << "both screen switches off";
    engine_->LeaveRoom();
  }
}

TEST_F(OlderEngineTest, SettingsMadeInARoomReachTheRoomAndAreKept) {
  ASSERT_EQ(engine_->JoinRoom("token", "room-a", User("me"), JoinRoomConfig{}), 0);
  RecordingReports reports;
  engine_->EnableSubscribeLocalStream(true);
  FlushWorker();
  ASSERT_NE(Core(), nullptr);
  EXPECT_TRUE(Core()->subscribe_local_stream());
  // The room reported the call itself, with its room id.
  ASSERT_EQ(reports.CallsNamed("EnableSubscribeLocalStream").size(), 1u);
  EXPECT_NE(reports.CallsNamed("EnableSubscribeLocalStream")[0].params.find("room_id: room-a"),
            std::string::npos);
  EXPECT_EQ(older_->pending_settings().subscribe_local_stream.set, 1);
}

// The older-API calls of the current room: each reported with the room id
// and "room_disable"; a call with an empty user id posts nothing.
TEST_F(OlderEngineTest, CurrentRoomReportsAndForwardsItsCalls) {
  ASSERT_EQ(engine_->JoinRoom("token", "room-a", User("me"), JoinRoomConfig{}), 0);
  FlushWorker();
  RecordingReports reports;
  SubscribeConfig sub;
  sub.sub_video = false;
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* params;
  };
  const Case cases[] = {
      {"SetUserRole", [&] { engine_->SetUserRole(kUserRoleTypeSilentAudience); },
       "{role: silentAudience, room_id: room-a, room_disable: false}"},
      {"MuteRemoteAudio", [&] { engine_->MuteRemoteAudio("", kMuteStateOn); },
       "{user_id: , mute_state: mute_state_on, room_id: room-a, room_disable: false}"},
      {"MuteAllRemoteVideo", [&] { engine_->MuteAllRemoteVideo(kMuteStateOn); },
       "{mute: 1, room_id: room-a, room_disable: false}"},
      {"SubscribeStream", [&] { engine_->SubscribeStream("peer", sub); },
       "{user_id: peer, info: {subVideo: 0, subAudio: 1, videoIndex: 0}, isScreen: 0, "
       "room_id: room-a, room_disable: false}"},
      {"Unsubscribe", [&] { engine_->Unsubscribe("peer", true); },
       "{user_id: peer, room_id: room-a, is_screen: 1, room_disable: false}"},
      {"SetAudioVolumeIndicationInterval", [&] { engine_->SetAudioVolumeIndicationInterval(250); },
       "{interval: 250, room_id: room-a, room_disable: false}"},
      {"RemoveAllRemoteScreen", [&] { engine_->RemoveAllRemoteScreen(); },
       "{room_id: room-a, room_disable: false}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports.Clear();
    c.call();
    const auto calls = reports.CallsNamed(c.name);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].params, c.params);
    EXPECT_EQ(calls[0].session_key.rfind("room-a_", 0), 0u) << calls[0].session_key;
  }
  FlushWorker();
  std::shared_ptr<RTCRoom> core = Core();
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(core->user_role(), kUserRoleTypeSilentAudience);
  EXPECT_EQ(core->volume_indication_interval(), 250);
  EXPECT_TRUE(core->all_remote_video_muted());
  EXPECT_FALSE(core->remote_audio_muted("")) << "an empty user id posts nothing";

  // Per-user settings and the local send switches reach the core room; the
  // local mute is reported once, by the engine.
  reports.Clear();
  testing::LogCapture log;
  engine_->MuteRemoteVideo("peer", kMuteStateOn);
  engine_->SetRemoteAudioPlaybackVolume("peer", 40);
  engine_->MuteLocalVideo(kMuteStateOn);
  engine_->MuteLocalAudio(kMuteStateOff);
  FlushWorker();
  EXPECT_TRUE(core->remote_video_muted("peer"));
  // "peer" is not in the room: the volume reaches the core room, which keeps
  // no record for a stranger.
  EXPECT_EQ(log.Matching("SetRemoteAudioPlaybackVolume. room_id:").size(), 1u);
  EXPECT_EQ(log.Matching(", volume:40").size(), 1u);
  EXPECT_EQ(core->remote_playback_volume("peer"), -1);
  EXPECT_EQ(core->send_state(0), 0x0001);
  EXPECT_EQ(reports.CallsNamed("MuteLocalVideo").size(), 1u);

  // Public streams: ids are checked before anything is reported.
  RtcRoomProxy* room = older_->current_room();
  const std::string long_id(129, 'p');
  reports.Clear();
  EXPECT_EQ(room->StartPushPublicStream(long_id.c_str(), nullptr), -1);
  EXPECT_EQ(room->UpdatePublicStreamParam("has space", nullptr), -1);
  EXPECT_EQ(room->StopPushPublicStream(nullptr), -1);
  EXPECT_TRUE(reports.Calls().empty());
}

TEST_F(OlderEngineTest, GatedCallsWarnWhileAnEchoTestRuns) {
  EchoTestConfig config;
  config.room_id = "echo-room";
  config.uid = "me";
  config.token = "token";
  ASSERT_EQ(engine_->StartEchoTest(config, 2), 0);
  FlushWorker();
  RecordingReports reports;
  struct Gated {
    const char* name;
    std::function<int()> call;
    int expected;
  };
  const VideoEncoderConfig encoder{};
  const Gated gated[] = {
      {"StartAudioCapture", [&] { engine_->StartAudioCapture(); return 0; }, 0},
      {"StopVideoCapture", [&] { engine_->StopVideoCapture(); return 0; }, 0},
      {"SetAudioSourceType", [&] { return engine_->SetAudioSourceType(1); }, -1},
      {"SetVideoEncoderConfig", [&] { return engine_->SetVideoEncoderConfig(encoder); }, -1},
      {"MuteLocalAudio", [&] { engine_->MuteLocalAudio(kMuteStateOn); return 0; }, 0},
      {"PublishStream", [&] { engine_->PublishStream(3); return 0; }, 0},
      {"MuteAudioPlayback", [&] { engine_->MuteAudioPlayback(1); return 0; }, 0},
      {"JoinRoom", [&] { return engine_->JoinRoom("t", "room", User("me"), JoinRoomConfig{}); },
       -2},
  };
  for (const Gated& g : gated) {
    SCOPED_TRACE(g.name);
    const size_t before = handler_.Warnings().size();
    EXPECT_EQ(g.call(), g.expected);
    ASSERT_TRUE(WaitUntil([&] { return handler_.Warnings().size() == before + 1; }));
    EXPECT_EQ(handler_.Warnings().back(), -2017);
  }
  EXPECT_TRUE(reports.Calls().empty());
  EXPECT_FALSE(older_->pending_settings().main_audio_off) << "a gated call records nothing";
  EXPECT_EQ(older_->current_room(), nullptr);

  // Destroying during the test stops it.
  std::shared_ptr<VXEchoTestProcessor> processor = older_->echo_test();
  ASSERT_TRUE(processor->IsInTesting());
  DestroyOlderEngine(engine_);
  engine_ = nullptr;
  EXPECT_FALSE(processor->IsInTesting());
}

TEST_F(OlderEngineTest, KitCallsAreForwardedOrTakeTheAbsentResult) {
  RecordingReports reports;
  struct Case {
    const char* report;
    std::function<long()> call;
    long expected;
  };
  CloudProxyInfo proxy{"10.0.0.1", 8080};
  const Case cases[] = {
      {"StartAudioMixing", [&] { engine_->StartAudioMixing("a.mp3", false, false, 1); return 0L; },
       0},
      {"PlayEffect", [&] { return long{engine_->PlayEffect(1, "e.wav", false, 1, 100)}; }, -1},
      {"GetAudioMixingDuration", [&] { return long{engine_->GetAudioMixingDuration()}; }, -1},
      {"EnableExternalAudioDevice",
       [&] { return long{engine_->EnableExternalAudioDevice(AudioFormat{}, AudioFormat{})}; }, 0},
      {"StartCloudProxy",
       [&] {
         engine_->StartCloudProxy(CloudProxyConfiguration{&proxy, 1});
         return 0L;
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    reports.Clear();
    EXPECT_EQ(c.call(), c.expected);
    FlushWorker();
    EXPECT_FALSE(reports.CallsNamed(c.report).empty());
  }
  // Not reported: the engine kit keeps a valid business id, refuses others.
  EXPECT_EQ(engine_->SetBusinessId("bad id!"), -6002);
  EXPECT_EQ(engine_->SetBusinessId("biz-1"), 0);
  EXPECT_EQ(older_->GetBusinessId(), "biz-1");
  // Slots kept for compatibility answer at once.
  EXPECT_EQ(engine_->Reserved128(), 0);
  EXPECT_EQ(engine_->Reserved129(), nullptr);
  // An empty proxy list starts nothing.
  reports.Clear();
  engine_->StartCloudProxy(CloudProxyConfiguration{nullptr, 3});
  engine_->StartCloudProxy(CloudProxyConfiguration{&proxy, 0});
  FlushWorker();
  EXPECT_TRUE(reports.CallsNamed("StartCloudProxy").empty());
}

TEST(OlderEngineCycles, CreateJoinDestroyLeavesNothingBehind) {
  RecordingEngineHandler handler;
  const size_t contexts = ContextCount();
  IRtcEngine* warm = CreateOlderEngine("warm", &handler, nullptr, "CreateRtcEngine");
  ASSERT_NE(warm, nullptr);
  DestroyOlderEngine(warm);
  ASSERT_TRUE(WaitUntil([&] { return ContextCount() == contexts; }));
  const int threads = test::ThreadCount();
  for (int i = 0; i < 30; ++i) {
    IRtcEngine* engine = CreateOlderEngine("cycle", &handler, nullptr, "CreateRtcEngine");
    ASSERT_NE(engine, nullptr) << i;
    engine->SetUserRole(kUserRoleTypeBroadcaster);
    JoinUserInfo user;
    user.user_id = "cycle-user";
    EXPECT_EQ(engine->JoinRoom("token", "cycle-room", user, JoinRoomConfig{}), 0) << i;
    if (i % 2 == 0) engine->LeaveRoom();  // else the destroy ends the room
    engine->Destroy();
  }
  EXPECT_TRUE(WaitUntil([&] { return ContextCount() == contexts; }));
  EXPECT_TRUE(WaitUntil([&] { return test::ThreadCount() <= threads; }))
      << test::ThreadCount() << " threads, " << threads << " before";
}

}  // namespace
}  // namespace vedodado
