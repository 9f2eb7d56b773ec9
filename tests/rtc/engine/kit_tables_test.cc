// One table per kit: each public call, the report it makes (API name and
// parameter text), and the answer it gives. The media, audio and video
// managers, the sound-effect player and the messaging manager are not part of
// this build, so every answer here is the one for a missing component.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/rtc_engine.h"
#include "corvane/rtc_engine_event_handler.h"
#include "corvane/rtc_engine_exports.h"
#include "corvane/rtc_room.h"
#include "corvane/rtc_video.h"
#include "rtc/engine/hw_device_context_handle.h"
#include "rtc/engine/quill_rtc_engine.h"
#include "rtc/engine/quill_rtc_rtcvideo_engine.h"
#include "rtc/media/media_control_configer.h"
#include "rtc/room/quill_rtc_room_config_manager.h"
#include "src/vadadudizevi/impl/core/engine/engine_kit_impl_base.h"
#include "src/vadadudizevi/impl/core/video/video_kit_impl_base.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "tests/fakes/log_capture.h"
#include "tests/rtc/engine/engine_factory_test_support.h"

namespace vedodado {
namespace {

using test::RecordingReports;
using test::WaitUntil;

using WarningHandler = test::WarningRecorder;

// A call, the report it must make ("" for none) with its parameter text, and
// its answer.
struct KitRow {
  std::string api_name;
  std::string params;
  std::function<long()> call;
  long result;
};

void CheckRows(const std::vector<KitRow>& rows, RecordingReports& reports,
               const std::function<void()>& flush) {
  for (const KitRow& row : rows) {
    SCOPED_TRACE(row.api_name.empty() ? row.params : row.api_name);
    reports.Clear();
    EXPECT_EQ(row.call(), row.result);
    flush();
    const std::vector<test::ApiCallRecord> calls = reports.Calls();
    if (row.api_name.empty()) {
      EXPECT_TRUE(calls.empty()) << calls.front().api_name;
      continue;
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].api_name, row.api_name);
    EXPECT_EQ(calls[0].params, row.params);
    EXPECT_EQ(calls[0].value, 0);
  }
}

class OlderEngineKits : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = CreateOlderEngine("app", &handler_, nullptr, "CreateRtcEngine");
    ASSERT_NE(engine_, nullptr);
    older_ = OlderEngineOf(engine_);
  }
  void TearDown() override {
    if (engine_) DestroyOlderEngine(engine_);
  }
  void Flush() {
    auto queue = older_->context()->GetWorkerQueue().lock();
    ASSERT_NE(queue, nullptr);
    queue->PostTaskAndWait(VD_FROM_HERE, [] {});
  }
  // Waits for `count` warnings; those delivered by then are returned.
  std::vector<int> WarningsAfter(size_t count) {
    EXPECT_TRUE(WaitUntil([&] { return handler_.Warnings().size() >= count; }));
    return handler_.Warnings();
  }

  WarningHandler handler_;
  IRtcEngine* engine_ = nullptr;
  VedodAdoEngine* older_ = nullptr;
};

// The music-file mixing, PCM stream, sound-effect and screen-audio calls of
// the audio kit: reported with their keys, then the missing player's answer.
TEST_F(OlderEngineKits, AudioMixingEffectAndScreenAudioCalls) {
  RecordingReports reports;
  testing::LogCapture log;
  const int16_t pcm[480] = {};
  auto none = [](std::function<void()> fn) {
    return [fn]() {
      fn();
      return 0L;
    };
  };
  const std::vector<KitRow> rows = {
      {"StartAudioMixing", "{file_path: , loopback: 0, replace: 0, cycle: 1}",
       none([&] { engine_->StartAudioMixing(nullptr, false, false, 1); }), 0},
      {"StartAudioMixing", "{file_path: music.mp3, loopback: 1, replace: 1, cycle: -1}",
       none([&] { engine_->StartAudioMixing("music.mp3", true, true, -1); }), 0},
      {"StopAudioMixing", "", none([&] { engine_->StopAudioMixing(); }), 0},
      {"PauseAudioMixing", "", none([&] { engine_->PauseAudioMixing(); }), 0},
      {"ResumeAudioMixing", "", none([&] { engine_->ResumeAudioMixing(); }), 0},
      {"AdjustAudioMixingVolume", "{volume: 50}",
       none([&] { engine_->AdjustAudioMixingVolume(50); }), 0},
      {"AdjustAudioMixingPlayoutVolume", "{volume: 400}",
       none([&] { engine_->AdjustAudioMixingPlayoutVolume(400); }), 0},
      {"AdjustAudioMixingPublishVolume", "{volume: 0}",
       none([&] { engine_->AdjustAudioMixingPublishVolume(0); }), 0},
      {"GetAudioMixingDuration", "", [&] { return long{engine_->GetAudioMixingDuration()}; }, -1},
      {"GetAudioMixingCurrentPosition", "",
       [&] { return long{engine_->GetAudioMixingCurrentPosition()}; }, -1},
      {"SetAudioMixingPosition", "{pos: 5000}",
       none([&] { engine_->SetAudioMixingPosition(5000); }), 0},
      {"SetAudioPlayoutMixStream", "{enable: 1, sampleRate: 48000, channelNum: 2}",
       [&] { return long{engine_->SetAudioPlayoutMixStream(true, 48000, 2)}; }, -1},
      // The 10 ms PCM path is not reported; without a player the samples
      // count as taken and the backlog is unknown.
      {"", "PushPcmToMixingStream", [&] { return long{engine_->PushPcmToMixingStream(pcm, 480)}; },
       1},
      {"", "GetPcmMixingBacklog", [&] { return long{engine_->GetPcmMixingBacklog()}; }, -1},
      {"GetEffectVolume", "{soundId: 3}", [&] { return long{engine_->GetEffectVolume(3)}; }, -1},
      {"SetVolumeOfEffect", "{soundId: 2, volume: 50}",
       [&] { return long{engine_->SetVolumeOfEffect(2, 50)}; }, -1},
      {"PlayEffect", "{soundId: 1, file_path: , loopback: 0, cycle: 1, volume: 100}",
       [&] { return long{engine_->PlayEffect(1, "", false, 1, 100)}; }, -1},
      {"PreloadEffect", "{soundId: 4, file_path: e.wav}",
       [&] { return long{engine_->PreloadEffect(4, "e.wav")}; }, -1},
      {"UnloadEffect", "{soundId: 5}", [&] { return long{engine_->UnloadEffect(5)}; }, -1},
      {"StopEffect", "{soundId: 6}", [&] { return long{engine_->StopEffect(6)}; }, -1},
      {"PauseEffect", "{soundId: 7}", [&] { return long{engine_->PauseEffect(7)}; }, -1},
      {"ResumeEffect", "{soundId: 8}", [&] { return long{engine_->ResumeEffect(8)}; }, -1},
      {"SetEffectsVolume", "{volume: 70}", none([&] { engine_->SetEffectsVolume(70); }), 0},
      {"StopAllEffects", "", none([&] { engine_->StopAllEffects(); }), 0},
      {"PauseAllEffects", "", none([&] { engine_->PauseAllEffects(); }), 0},
      {"ResumeAllEffects", "", none([&] { engine_->ResumeAllEffects(); }), 0},
      {"UnloadAllEffects", "", none([&] { engine_->UnloadAllEffects(); }), 0},
      {"GetAudioMixingManager", "",
       [&] { return engine_->GetAudioMixingManager() != nullptr ? 1L : 0L; }, 0},
      {"StartMixScreenAudioToMainStream", "",
       none([&] { engine_->StartMixScreenAudioToMainStream(); }), 0},
      {"StopMixScreenAudioToMainStream", "",
       none([&] { engine_->StopMixScreenAudioToMainStream(); }), 0},
      {"SetScreenAudioVolumeBeforeMixing", "{volume: 30}",
       none([&] { engine_->SetScreenAudioVolumeBeforeMixing(30); }), 0},
      // The older mirror form: only mode 1 mirrors.
      {"SetLocalVideoMirrorMode", "{mirrorType: 1}",
       none([&] { engine_->SetLocalVideoMirrorMode(1); }), 0},
      {"SetLocalVideoMirrorMode", "{mirrorType: 0}",
       none([&] { engine_->SetLocalVideoMirrorMode(2); }), 0},
  };
  CheckRows(rows, reports, [&] { Flush(); });

  // The direct calls log what they were given, under the kit's name.
  const auto lines = log.Matching("PlayEffect, soundId: 1, file_path: , loopback: 0, cycle: 1");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].function, "vedodado::AudioKitImplBase::PlayEffect");
  EXPECT_EQ(lines[0].tag, "RtcApiCall");
  EXPECT_EQ(log.Matching("StartAudioMixing, filepath: music.mp3, loopback: 1, raplace: 1, "
                         "cycle: -1")
                .size(),
            1u);
}

// Screen-capture limits, background choice, metadata observer and remote
// video requests of the older engine: each reaches the video kit, is reported
// with the kit's keys and lands in the store that keeps it (media control
// configuration, room configuration manager); the frame-data observer and the
// video manager are absent, so nothing else changes.
TEST_F(OlderEngineKits, VideoKitProfileBackgroundMetadataAndRemoteVideoCalls) {
  RecordingReports reports;
  testing::LogCapture log;
  auto media = GetMediaControlConfiger(older_->context());
  auto rooms = GetRoomConfigManager(older_->context());
  ASSERT_NE(media, nullptr);
  ASSERT_NE(rooms, nullptr);
  const VideoProfile before = media->GetScreenVideoProfile();
  void* const windows[2] = {reinterpret_cast<void*>(0x10), reinterpret_cast<void*>(0x20)};
  int metadata_observer = 0;
  char pointer_text[32];
  std::snprintf(pointer_text, sizeof(pointer_text), "0x%016" PRIxPTR,
                reinterpret_cast<uintptr_t>(&metadata_observer));
  // Packs the remote request the room configuration manager last took.
  auto remote_request = [&] {
    const RoomSettingsRecord settings = rooms->GetSettings();
    return settings.remote_video_user_id + "/" +
           std::to_string(settings.remote_video_config.framerate) + "/" +
           std::to_string(settings.remote_video_config.width) + "x" +
           std::to_string(settings.remote_video_config.height);
  };
  std::string request;
  auto remote = [&](const char* user, RemoteVideoConfig config) {
    return [&, user, config] {
      engine_->SetRemoteVideoConfig(user, config);
      Flush();
      request = remote_request();
      return 0L;
    };
  };

  const std::vector<KitRow> rows = {
      {"UpdateScreenCaptureParameters",
       "{captureParams: {maxWidth: 1280, maxHeight: 720, frameRate: 10, bitrate: 800, "
       "captureMouseCursor: 1}}",
       [&] {
         ScreenCaptureProfile params;
         params.max_width = 1280;
         params.max_height = 720;
         params.frame_rate = 10;
         params.bitrate = 800;
         params.capture_mouse_cursor = true;
         params.excluded_window_list = windows;
         params.excluded_window_num = 2;
         engine_->UpdateScreenCaptureParameters(params);
         Flush();
         // The four limits replace the profile's; its other fields stay.
         VideoProfile expected = before;
         expected.width = 1280;
         expected.height = 720;
         expected.fps = 10;
         expected.maxSendKbps = 800;
         return media->GetScreenVideoProfile() == expected ? 1L : 0L;
       },
       1},
      {"ReplaceBackground", "{mode: 2, divide_model: 1}",
       [&] {
         const long result = engine_->ReplaceBackground(2, 1);
         EXPECT_EQ(media->GetBackgroundMode(), 2);
         EXPECT_EQ(media->GetBackgroundDivideModel(), 1);
         return result;
       },
       0},
      // The stored choice outlives DisableBackground.
      {"DisableBackground", "",
       [&] {
         const long result = engine_->DisableBackground();
         return result * 100 + media->GetBackgroundMode() * 10 + media->GetBackgroundDivideModel();
       },
       21},
      {"RegisterMetadataObserver", std::string("{VideoFrameObserver: ") + pointer_text + "}",
       [&] { engine_->RegisterMetadataObserver(&metadata_observer); return 0L; }, 0},
      {"RegisterMetadataObserver", "{VideoFrameObserver: 0x0000000000000000}",
       [&] { engine_->RegisterMetadataObserver(nullptr); return 0L; }, 0},
      // Posted: a user id, or a positive width or height.
      {"SetRemoteVideoConfig",
       "{user_id: u1, remote_video_config: {framerate: 15, width: 0, height: 360}}",
       remote("u1", RemoteVideoConfig{15, 0, 360}), 0},
      // Reported only: no user id and no size; the frame rate alone is not
      // enough.
      {"SetRemoteVideoConfig",
       "{user_id: , remote_video_config: {framerate: 30, width: 0, height: 0}}",
       remote("", RemoteVideoConfig{30, 0, 0}), 0},
      // A missing user id counts as empty and is passed on with a width.
      {"SetRemoteVideoConfig",
       "{user_id: , remote_video_config: {framerate: 0, width: 640, height: 0}}",
       remote(nullptr, RemoteVideoConfig{0, 640, 0}), 0},
  };
  std::vector<std::string> requests;
  for (const KitRow& row : rows) {
    CheckRows({row}, reports, [&] { Flush(); });
    if (row.api_name == "SetRemoteVideoConfig") requests.push_back(request);
  }
  EXPECT_EQ(requests, (std::vector<std::string>{"u1/15/0x360", "u1/15/0x360", "/0/640x0"}));

  const auto lines = log.Matching("ReplaceBackground, mode: 2, divide_model: 1");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].function, "vedodado::VideoKitImplBase::ReplaceBackground");
  EXPECT_EQ(lines[0].tag, "RtcApiCall");
  EXPECT_EQ(log.Matching("RegisterMetadataObserver, VideoFrameObserver").size(), 2u);
  for (const char* name : {"UpdateScreenCaptureParameters", "DisableBackground"}) {
    bool found = false;
    for (const auto& line : log.Matching(name)) {
      found |= line.function == std::string("vedodado::VideoKitImplBase::") + name &&
               line.text == name;
    }
    EXPECT_TRUE(found) << name;
  }
}

// An engine uses the external-device family or the source/render-type
// family, whichever comes first; the other is refused with warning -5013.
TEST_F(OlderEngineKits, AudioFamiliesExcludeEachOther) {
  RecordingReports reports;
  int8_t buffer[960] = {};

  // Device family first.
  EXPECT_FALSE(engine_->EnableExternalAudioDevice(AudioFormat{48000, 2}, AudioFormat{44100, 1}));
  auto enable = reports.CallsNamed("EnableExternalAudioDevice");
  ASSERT_EQ(enable.size(), 1u);
  EXPECT_EQ(enable[0].params,
            "{recording_format: { audio_sample_rate: 48000, audio_channel: 2 }, "
            "playback_format: { audio_sample_rate: 44100, audio_channel: 1 }}");
  EXPECT_FALSE(engine_->PushExternalAudioFrame(buffer, 240));  // no audio manager
  EXPECT_EQ(engine_->SetAudioRenderType(0), -2);
  EXPECT_EQ(WarningsAfter(1), std::vector<int>{-5013});
  EXPECT_EQ(engine_->SetAudioSourceType(1), -2);
  EXPECT_EQ(WarningsAfter(2), (std::vector<int>{-5013, -5013}));
  // The refused setters are still reported, with their own texts.
  EXPECT_EQ(reports.CallsNamed("SetAudioRenderType").at(0).params, "{type: 0}");
  EXPECT_EQ(reports.CallsNamed("SetAudioSourceType").at(0).params, "{type: Internal}");
  // With an external device enabled the frame forms still work, and mark the
  // type family as used: the device calls are refused from then on.
  EXPECT_FALSE(engine_->PushExternalAudioFrame(static_cast<IAudioFrame*>(nullptr)));
  engine_->DisableExternalAudioDevice();
  EXPECT_EQ(WarningsAfter(3), (std::vector<int>{-5013, -5013, -5013}));
  EXPECT_EQ(reports.CallsNamed("DisableExternalAudioDevice").size(), 1u);
}

TEST_F(OlderEngineKits, TypeFamilyFirstRefusesTheDeviceFamily) {
  int8_t buffer[960] = {};
  // The waited setter answers the missing audio manager's -1, no warning.
  EXPECT_EQ(engine_->SetAudioSourceType(0), -1);
  EXPECT_FALSE(engine_->PushExternalAudioFrame(buffer, 240));
  EXPECT_FALSE(engine_->EnableExternalAudioDevice(AudioFormat{16000, 1}, AudioFormat{16000, 1}));
  // The only warning is the device call's: the buffer push is refused
  // silently.
  EXPECT_EQ(WarningsAfter(1), std::vector<int>{-5013});
  EXPECT_EQ(engine_->SetAudioRenderType(1), -1);
}

TEST_F(OlderEngineKits, DisabledDeviceRefusesFrameForms) {
  engine_->DisableExternalAudioDevice();
  // The device family is in use without an enabled device: frame forms are
  // refused and leave the type family unused...
  EXPECT_FALSE(engine_->PullExternalAudioFrame(static_cast<IAudioFrame*>(nullptr)));
  int8_t buffer[960] = {};
  EXPECT_FALSE(engine_->PullExternalAudioFrame(buffer, 240));
  // ...so the device family goes on, and the type setters are refused.
  engine_->DisableExternalAudioDevice();
  EXPECT_EQ(engine_->SetAudioSourceType(0), -2);
  EXPECT_EQ(WarningsAfter(1), std::vector<int>{-5013});
}

// ----- video engine: video, messaging and engine kits ---------------------

class VideoEngineKits : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = CreateVideoEngine("app", &handler_, nullptr);
    ASSERT_NE(engine_, nullptr);
    video_ = VideoEngineInstance();
    Flush();
  }
  void TearDown() override { DestroyVideoEngine(); }
  void Flush() {
    auto queue = video_->context()->GetWorkerQueue().lock();
    ASSERT_NE(queue, nullptr);
    queue->PostTaskAndWait(VD_FROM_HERE, [] {});
  }

  test::RecordingVideoHandler handler_;
  IRTCVideo* engine_ = nullptr;
  VedodADOVideo* video_ = nullptr;
};

TEST_F(VideoEngineKits, VideoKitSourceCalls) {
  RecordingReports reports;
  std::unique_ptr<HwDeviceContextHandle, void (*)(HwDeviceContextHandle*)> cuda(
      CreateHwDeviceContextHandle(2), [](HwDeviceContextHandle* h) { h->release(); });
  ASSERT_NE(cuda, nullptr);
  auto* impl = static_cast<HwDeviceContextHandleImpl*>(cuda.get());
  int not_a_frame = 0;
  const std::vector<KitRow> rows = {
      {"SwitchCamera", "{cameraId: Front}", [&] { return long{engine_->switchCamera(0)}; }, 0},
      {"SwitchCamera", "{cameraId: Back}", [&] { return long{engine_->switchCamera(1)}; }, 0},
      {"SwitchCamera", "{cameraId: unknow camera}", [&] { return long{engine_->switchCamera(9)}; },
       0},
      {"StopVideoCapture", "", [&] { engine_->stopVideoCapture(); return 0L; }, 0},
      {"SetVideoSourceType",
       "{captureId: 0, enable: 1, videoSourceType: external video source}",
       [&] { engine_->setVideoSourceType(0, 0); return 0L; }, 0},
      {"SetVideoSourceType",
       "{captureId: 1, enable: 0, videoSourceType: internal video source}",
       [&] { engine_->setVideoSourceType(1, 1); return 0L; }, 0},
      {"SetVideoSourceType",
       "{captureId: 1, enable: 1, videoSourceType: external encoded video source with manual "
       "simulcast}",
       [&] { engine_->setVideoSourceType(7, 3); return 0L; }, 0},
      {"SetVideoRotationMode", "{VideoRotationMode:FollowApp}",
       [&] { return long{engine_->setVideoRotationMode(0)}; }, -1},
      {"SetVideoRotationMode", "{VideoRotationMode:FollowGSensor}",
       [&] { return long{engine_->setVideoRotationMode(2)}; }, -1},
      // The mirror type is kept in the media configuration at once.
      {"SetLocalVideoMirrorType", "{mirrorType: 3}",
       [&] {
         engine_->setLocalVideoMirrorType(3);
         return long{GetMediaControlConfiger(video_->context())->GetLocalMirrorType()};
       },
       3},
      {"GetCameraControl", "", [&] { return engine_->getCameraControl() ? 1L : 0L; }, 0},
      {"GetVideoDeviceManager", "", [&] { return engine_->getVideoDeviceManager() ? 1L : 0L; },
       0},
      // The device context stays its handle's.
      {"SetVideoSourceHWDeviceContext", "",
       [&] {
         video_->video_kit()->SetVideoSourceHWDeviceContext(impl->media_context());
         return long{cuda->deviceType()};
       },
       3},
      // Encoded pushes: not reported, false without a media manager.
      {"", "PushExternalEncodedVideoFrameFlat",
       [&] {
         return long{video_->video_kit()->PushExternalEncodedVideoFrameFlat(
             reinterpret_cast<IEncodedVideoFrame*>(&not_a_frame))};
       },
       0},
  };
  CheckRows(rows, reports, [&] { Flush(); });
}

// Without the audio manager there is no speech-recognition engine nor handler
// proxy: the calls do nothing and are not reported.
TEST_F(VideoEngineKits, SpeechRecognitionWithoutAudioManager) {
  RecordingReports reports;
  RTCASRConfig config{};
  config.app_id = "asr-app";
  config.user_id = "u1";
  config.access_token = "token-secret";
  config.cluster = "c1";
  const std::vector<KitRow> rows = {
      {"", "StartASR", [&] { engine_->startASR(config, nullptr); return 0L; }, 0},
      {"", "StopASR", [&] { engine_->stopASR(); return 0L; }, 0},
  };
  CheckRows(rows, reports, [&] { Flush(); });
}

TEST_F(VideoEngineKits, EngineKitMediaIoAndPushStream) {
  RecordingReports reports;
  testing::LogCapture log;
  MediaIoConfig config;
  config.enable_video_encoding = false;
  const std::vector<KitRow> rows = {
      {"SetupEngineMediaIo",
       "{SetupEngineMediaIo: , enable_audio_encoding: 1, enable_video_encoding: 0, "
       "enable_audio_decoding: 1, enable_video_decoding: 1}",
       [&] { video_->engine_kit()->SetupEngineMediaIo(config); return 0L; }, 0},
      // Not reported. A parameter text posts the start to the stream manager;
      // an empty one is refused.
      {"", "StartPushStream",
       [&] { return long{video_->engine_kit()->StartPushStream("s", "{\"url\": \"x\"}")}; }, 0},
      {"", "StartPushStream empty",
       [&] { return long{video_->engine_kit()->StartPushStream("s", "")}; }, -1},
      {"", "StopPushStream", [&] { video_->engine_kit()->StopPushStream(); return 0L; }, 0},
  };
  CheckRows(rows, reports, [&] { Flush(); });
  EXPECT_EQ(log.Matching("SetupEngineMediaIo, enable_audio_encoding: 1, enable_video_encoding0, "
                         "enable_audio_decoding1, enable_video_decoding1")
                .size(),
            1u);
}

// The messaging kit reports under an empty key and never reports the token
// or the signature; its user and server messages share the rooms' user
// message id counter.
TEST_F(VideoEngineKits, MessagingKitCalls) {
  RecordingReports reports;
  const std::vector<KitRow> rows = {
      {"Login", "{uid: u1}", [&] { return long{engine_->login("token-secret", "u1")}; }, 0},
      {"Logout", "", [&] { engine_->logout(); return 0L; }, 0},
      {"UpdateLoginToken", "", [&] { engine_->updateLoginToken("token-secret"); return 0L; }, 0},
      {"SetServerParams", "{url: https://server.example}",
       [&] { engine_->setServerParams("signature-secret", "https://server.example"); return 0L; },
       0},
      {"GetPeerOnlineStatus", "{peer_user_id: peer}",
       [&] { engine_->getPeerOnlineStatus("peer"); return 0L; }, 0},
  };
  CheckRows(rows, reports, [&] { Flush(); });
  for (const auto& call : reports.Calls()) EXPECT_EQ(call.session_key, "");

  IRTCRoom* room = engine_->createRTCRoom("kit-room");
  ASSERT_NE(room, nullptr);
  reports.Clear();
  const int64_t first = room->SendUserMessage("peer", "in room", 0);
  EXPECT_EQ(engine_->sendUserMessageOutsideRoom("peer", "outside", 0), first + 1);
  const uint8_t bytes[3] = {1, 2, 3};
  EXPECT_EQ(room->SendUserBinaryMessage("peer", 3, bytes, 0), first + 2);
  EXPECT_EQ(engine_->sendUserBinaryMessageOutsideRoom("peer", 3, bytes, 0), first + 3);
  // Server messages take the next ids of the same counter: no two messages
  // of the kit share an id.
  EXPECT_EQ(engine_->sendServerMessage("to server"), first + 4);
  EXPECT_EQ(engine_->sendServerBinaryMessage(3, bytes), first + 5);
  EXPECT_EQ(engine_->sendUserMessageOutsideRoom("peer", "outside", 0), first + 6);
  // Room messages count on their own.
  const int64_t room_message = room->SendRoomMessage("all");
  EXPECT_EQ(room->SendRoomMessage("all"), room_message + 1);
  EXPECT_EQ(engine_->sendUserMessageOutsideRoom("peer", "outside", 0), first + 7);
  Flush();
  EXPECT_TRUE(reports.CallsNamed("SendUserMessageOutsideRoom").empty());
  room->DestroyRoom();
}

}  // namespace
}  // namespace vedodado
