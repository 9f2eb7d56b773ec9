#include "rtc/engine/quill_rtc_engine.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "corvane/rtc_engine_event_handler.h"
#include "rtc/engine/echo_test_processor.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/media/room_post_process.h"
#include "rtc/room/quill_rtc_room.h"
#include "rtc/room/quill_rtc_room_config_manager.h"
#include "rtc/util/api_names.h"
#include "rtc/util/enum_texts.h"
#include "rtc/util/rtc_room_utils.h"
#include "src/vadadudizevi/impl/core/audio/audio_kit_impl_base.h"
#include "src/vadadudizevi/impl/core/engine/engine_kit_impl_base.h"
#include "src/vadadudizevi/impl/core/kit_call.h"
#include "src/vadadudizevi/impl/core/rtm/rtm_kit_impl_base.h"
#include "src/vadadudizevi/impl/core/video/video_kit_impl_base.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/base/vx_clock.h"

namespace vedodado {
namespace {

constexpr char kQuillRtcEngineEngineFunction[] = "vedodado::VedodAdoEngine::";

// API ids of the room calls reported by the engine itself.
enum EngineRoomApiId : int32_t {
  kApiUpdateToken = 3,
  kApiSetUserRole = 4,
  kApiSetUserVisibility = 5,
  kApiSetAudioVolumeIndicationInterval = 10,
  kApiEnableSubscribeLocalStream = 11,
  kApiMuteLocalAudio = 14,
  kApiMuteAllRemoteAudio = 15,
  kApiPauseAllSubscribedStream = 16,
  kApiResumeAllSubscribedStream = 17,
  kApiMuteRemoteAudio = 18,
  kApiPublish = 19,
  kApiUnpublish = 20,
  kApiPublishStream = 21,
  kApiUnpublishStream = 22,
  kApiUpdateCloudRending = 33,
  kApiSetMultiDeviceAVSync = 34,
  kApiMuteLocalVideo = 52,
  kApiMuteAllRemoteVideo = 53,
  kApiMuteRemoteVideo = 54,
  kApiPublishScreen = 56,
  kApiUnpublishScreen = 57,
  kApiSetRemoteAudioPlaybackVolume = 75,
  kApiEnableAutoSubscribe = 106,
  kApiUnsubscribe = 107,
  kApiSubscribeStream = 108,
  kApiUnsubscribeStream = 109,
  kApiUnsubscribeScreen = 110,
  kApiSubscribeScreen = 111,
  kApiSubscribeUserStream = 112,
  kApiSetCustomUserRole = 127,
  kApiStartForwardStreamToRooms = 264,
  kApiUpdateForwardStreamToRooms = 265,
  kApiStopForwardStreamToRooms = 266,
  kApiPauseForwardStreamToAllRooms = 267,
  kApiResumeForwardStreamToAllRooms = 268,
};

std::string QuillRtcEngineText(const char* text) { return text ? std::string(text) : std::string(); }

std::string ViewText(const void* view) {
  char buffer[24];
  std::snprintf(buffer, sizeof(buffer), "0x%016lx",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(view) & 0xFFFFFFFFu));
  return buffer;
}

std::string MaskInfo(int32_t mask) {
  return FormatApiParams({{"subVideo", (mask & 2) != 0}, {"subAudio", (mask & 1) != 0}});
}

// The report of a subscription without a room: the user, what is asked for,
// whether it is the screen.
std::string SubscribeReport(const char* user_id, bool sub_video, bool sub_audio,
                            int32_t video_index, bool is_screen) {
  const std::string info = FormatApiParams(
      {{"subVideo", sub_video}, {"subAudio", sub_audio}, {"videoIndex", video_index}});
  return FormatApiParams({{"user_id", QuillRtcEngineText(user_id)},
                          {"info", info},
                          {"isScreen", is_screen},
                          {"room_id", ""}});
}

}  // namespace

// ----- life ----------------------------------------------------------------

VedodAdoEngine::VedodAdoEngine(std::string app_id, std::shared_ptr<EngineContext> context)
    : EngineCore(std::move(app_id), std::move(context), kQuillRtcEngineEngineFunction) {}

VedodAdoEngine::~VedodAdoEngine() {
  Invalidate();
  LogApi(kLogInfo, "~VedodAdoEngine", "EngineDestroy");
}

void VedodAdoEngine::Shutdown() {
  if (checkInEchoTesting()) echo_test_->stopEchoTest();
  RWGuard::Scope scope(&call_guard_);
  RunShutdownSteps([this]() {
    if (current_room_) {
      current_room_->DestroyRoom();
      current_room_ = nullptr;
    }
  });
}

std::string VedodAdoEngine::GetBusinessId() const { return engine_kit_->GetBusinessId(); }

PendingRoomSettings VedodAdoEngine::pending_settings() const {
  std::lock_guard<std::mutex> lock(pending_mutex_);
  return pending_;
}

RtcRoomProxy* VedodAdoEngine::current_room() {
  RWGuard::SharedScope scope(&call_guard_);
  return current_room_;
}

RtcRoomProxy* VedodAdoEngine::CreateRtcRoomProxyInternal(const std::string& room_id,
                                                         bool multi_room) {
  RtcRoomProxy* room = nullptr;
  if (std::shared_ptr<RoomConfigManager> manager = GetRoomConfigManager(context_)) {
    room = manager->CreateRoom(room_id, multi_room ? 1 : 0, /*is_common=*/false);
  }
  if (room) {
    room->SetEchoTestProcessor(echo_test_);
    // The canvas manager comes with the video manager, absent in this build.
  }
  LogApi(kLogInfo, "CreateRtcRoomProxyInternal", "CreateRtcRoom, roomId: " + room_id);
  return room;
}

void VedodAdoEngine::HandPendingSettings() {
  current_room_->ApplyPendingSettings(pending_settings());
}

void VedodAdoEngine::ReportWithoutRoom(int32_t api_id, const std::string& params) {
  ReportApiCall(context_, api_id, params);
}

void VedodAdoEngine::ReportWithoutRoom(const char* api_name, const std::string& params) {
  ReportApiCall(context_, std::string(api_name), params);
}

// ----- joining and leaving -------------------------------------------------

int VedodAdoEngine::JoinRoom(const char* token, const char* room_id,
                             const JoinUserInfo& user_info, const JoinRoomConfig& room_config) {
  RWGuard::Scope scope(&call_guard_);
  if (IsValidRtcId(user_info.user_id) != 0 || IsValidRtcId(room_id) != 0) return -1;
  if (checkInEchoTesting()) return -2;
  if (!current_room_) {
    current_room_ = CreateRtcRoomProxyInternal(room_id, false);
    if (!current_room_) return -2;
  }
  const std::string current_id = current_room_->GetRoomId();
  if (!current_id.empty() && current_id != room_id) return -2;
  HandPendingSettings();
  return current_room_->joinRoom(token, user_info, room_config);
}

int VedodAdoEngine::JoinRoom(const char* token, const char* room_id,
                             const JoinUserInfo& user_info, RoomProfileType profile) {
  RWGuard::Scope scope(&call_guard_);
  if (!room_id || room_id[0] == '\0') return -1;
  if (!user_info.user_id || user_info.user_id[0] == '\0' || checkInEchoTesting()) return -2;
  if (!current_room_) {
    current_room_ = CreateRtcRoomProxyInternal(room_id, false);
    if (!current_room_) return -2;
  }
  const std::string current_id = current_room_->GetRoomId();
  if (!current_id.empty() && current_id != room_id) return -2;
  HandPendingSettings();
  current_room_->JoinRoom(token, user_info, profile);
  return 0;
}

void VedodAdoEngine::LeaveRoom() {
  RWGuard::Scope scope(&call_guard_);
  if (!current_room_) return;
  current_room_->LeaveRoom();
  current_room_->DestroyRoom();
  current_room_ = nullptr;
  std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context_);
  if (config && config->GetEnableDeadAssert()) {
    // A diagnostic switch: holds the worker queue for 100 s.
    WeakTaskPoster(context_->GetWorkerQueue(), this, VD_FROM_HERE).Post([]() {
      const int64_t start = vexa::SteadyTimeMillis();
      while (vexa::SteadyTimeMillis() - start < 100000) {
      }
    });
  }
}

// ----- calls on the current room ---------------------------------------------

template <typename Api, typename Call, typename Params>
void VedodAdoEngine::ForwardOrReport(Api api, Call call, Params params) {
  RWGuard::SharedScope scope(&call_guard_);
  if (current_room_) {
    call(*current_room_);
  } else {
    ReportWithoutRoom(api, params());
  }
}

template <typename Api, typename Call>
void VedodAdoEngine::ForwardOrReport(Api api, Call call) {
  ForwardOrReport(api, call, [] { return FormatApiParams({{"room_id", ""}}); });
}

template <typename Write, typename Api, typename Call, typename Params>
void VedodAdoEngine::RecordAndForward(Write write, Api api, Call call, Params params) {
  RWGuard::SharedScope scope(&call_guard_);
  WritePending(write);
  if (current_room_) {
    call(*current_room_);
  } else {
    ReportWithoutRoom(api, params());
  }
}

// ----- calls that record a pending setting ---------------------------------

void VedodAdoEngine::SetUserRole(UserRoleType role) {
  RecordAndForward([role](PendingRoomSettings& p) { p.user_role = {1, role}; }, kApiSetUserRole,
                   [role](RtcRoomProxy& room) { room.SetUserRole(role); },
                   [role] {
                     return FormatApiParams({{"role", UserRoleToString(role)}, {"room_id", ""}});
                   });
}

void VedodAdoEngine::SetUserVisibility(bool enable) {
  RecordAndForward([enable](PendingRoomSettings& p) { p.user_visible = {1, enable}; },
                   kApiSetUserVisibility,
                   [enable](RtcRoomProxy& room) { room.SetUserVisibility(enable); },
                   [enable] {
                     return FormatApiParams({{"enable", enable ? "true" : "false"}, {"room_id", ""}});
                   });
}

void VedodAdoEngine::SetAudioVolumeIndicationInterval(int32_t interval_ms) {
  RecordAndForward(
      [interval_ms](PendingRoomSettings& p) { p.volume_indication_interval = {1, interval_ms}; },
      kApiSetAudioVolumeIndicationInterval,
      [interval_ms](RtcRoomProxy& room) { room.SetAudioVolumeIndicationInterval(interval_ms); },
      [interval_ms] { return FormatApiParams({{"interval", interval_ms}, {"room_id", ""}}); });
}

void VedodAdoEngine::EnableSubscribeLocalStream(bool enable) {
  RecordAndForward([enable](PendingRoomSettings& p) { p.subscribe_local_stream = {1, enable}; },
                   kApiEnableSubscribeLocalStream,
                   [enable](RtcRoomProxy& room) { room.EnableSubscribeLocalStream(enable); },
                   [enable] { return FormatApiParams({{"enable", enable}, {"room_id", ""}}); });
}

void VedodAdoEngine::MuteAllRemoteAudio(MuteState mute_state) {
  RecordAndForward(
      [mute_state](PendingRoomSettings& p) { p.mute_all_remote_audio = {1, mute_state}; },
      kApiMuteAllRemoteAudio,
      [mute_state](RtcRoomProxy& room) { room.MuteAllRemoteAudio(mute_state); },
      [mute_state] {
        return FormatApiParams({{"mute_state", MuteStateToString(mute_state)}, {"room_id", ""}});
      });
}

// Pausing marks the chosen media paused for later rooms (0 audio, 1 video,
// 2 both); resuming clears the marks.
void VedodAdoEngine::ForwardPauseState(PauseResumeControlMediaType media_type, bool pause) {
  RecordAndForward(
      [media_type, pause](PendingRoomSettings& p) {
        const PendingValue<bool> value{pause ? 1 : 0, pause};
        if (media_type == 0 || media_type == 2) p.pause_subscribed_audio = value;
        if (media_type == 1 || media_type == 2) p.pause_subscribed_video = value;
      },
      pause ? kApiPauseAllSubscribedStream : kApiResumeAllSubscribedStream,
      [media_type, pause](RtcRoomProxy& room) {
        if (pause) {
          room.PauseAllSubscribedStream(media_type);
        } else {
          room.ResumeAllSubscribedStream(media_type);
        }
      },
      [media_type] {
        return FormatApiParams(
            {{"media_type", PauseMediaTypeToString(media_type)}, {"room_id", ""}});
      });
}

void VedodAdoEngine::PauseAllSubscribedStream(PauseResumeControlMediaType media_type) {
  ForwardPauseState(media_type, true);
}

void VedodAdoEngine::ResumeAllSubscribedStream(PauseResumeControlMediaType media_type) {
  ForwardPauseState(media_type, false);
}

void VedodAdoEngine::SetMultiDeviceAVSync(const char* audio_user_id) {
  const std::string id = QuillRtcEngineText(audio_user_id);
  RecordAndForward([&id](PendingRoomSettings& p) { p.av_sync_audio_user_id = {1, id}; },
                   kApiSetMultiDeviceAVSync,
                   [&id](RtcRoomProxy& room) { room.SetMultiDeviceAVSync(id.c_str()); },
                   [&id] { return FormatApiParams({{"audio_user_id_sync", id}, {"room_id", ""}}); });
}

void VedodAdoEngine::MuteAllRemoteVideo(MuteState mute_state) {
  RecordAndForward(
      [mute_state](PendingRoomSettings& p) { p.mute_all_remote_video = {1, mute_state}; },
      kApiMuteAllRemoteVideo,
      [mute_state](RtcRoomProxy& room) { room.MuteAllRemoteVideo(mute_state); },
      [mute_state] {
        return FormatApiParams({{"mute", static_cast<int32_t>(mute_state)}, {"room_id", ""}});
      });
}

void VedodAdoEngine::EnableAutoSubscribe(int32_t audio_mode, int32_t video_mode) {
  RecordAndForward(
      [audio_mode, video_mode](PendingRoomSettings& p) {
        p.auto_subscribe_audio = {1, audio_mode};
        p.auto_subscribe_video = {1, video_mode};
      },
      kApiEnableAutoSubscribe,
      [audio_mode, video_mode](RtcRoomProxy& room) {
        room.EnableAutoSubscribe(audio_mode, video_mode);
      },
      [audio_mode, video_mode] {
        return FormatApiParams({{"audio_mode", audio_mode}, {"video_mode", video_mode}});
      });
}

void VedodAdoEngine::SetCustomUserRole(const char* role) {
  const std::string text = QuillRtcEngineText(role);
  RecordAndForward([&text](PendingRoomSettings& p) { p.custom_user_role = {1, text}; },
                   kApiSetCustomUserRole,
                   [role](RtcRoomProxy& room) { room.SetCustomUserRole(role); },
                   [&text] { return FormatApiParams({{"role", text}, {"room_id", ""}}); });
}

// ----- calls that only forward or report -----------------------------------

void VedodAdoEngine::UpdateToken(const char* token) {
  ForwardOrReport(kApiUpdateToken, [token](RtcRoomProxy& room) { room.UpdateToken(token); },
                  [token] {
                    return FormatApiParams(
                        {{"token", token ? SecretMarker(token) : "token is nullptr"},
                         {"room_id", ""}});
                  });
}

void VedodAdoEngine::MuteRemoteAudio(const char* user_id, MuteState mute_state) {
  ForwardOrReport(kApiMuteRemoteAudio,
                  [user_id, mute_state](RtcRoomProxy& room) {
                    room.MuteRemoteAudio(user_id, mute_state);
                  },
                  [user_id, mute_state] {
                    return FormatApiParams({{"user_id", QuillRtcEngineText(user_id)},
                                            {"mute_state", MuteStateToString(mute_state)},
                                            {"room_id", ""}});
                  });
}

void VedodAdoEngine::Publish() {
  ForwardOrReport(kApiPublish, [](RtcRoomProxy& room) { room.Publish(); });
}

void VedodAdoEngine::Unpublish() {
  ForwardOrReport(kApiUnpublish, [](RtcRoomProxy& room) { room.Unpublish(); });
}

void VedodAdoEngine::UpdateCloudRending(const char* cloud_render_json) {
  ForwardOrReport(
      kApiUpdateCloudRending,
      [cloud_render_json](RtcRoomProxy& room) { room.UpdateCloudRending(cloud_render_json); },
      [cloud_render_json] {
        return FormatApiParams(
            {{"cloudrender_json_string",
              MaskedParameterText(QuillRtcEngineText(cloud_render_json))},
             {"room_id", ""}});
      });
}

void VedodAdoEngine::MuteRemoteVideo(const char* user_id, MuteState mute_state) {
  ForwardOrReport(kApiMuteRemoteVideo,
                  [user_id, mute_state](RtcRoomProxy& room) {
                    room.MuteRemoteVideo(user_id, mute_state);
                  },
                  [user_id, mute_state] {
                    return FormatApiParams({{"user_id", QuillRtcEngineText(user_id)},
                                            {"mute", static_cast<int32_t>(mute_state)},
                                            {"room_id", ""}});
                  });
}

void VedodAdoEngine::PublishScreen(const ScreenParameters& parameters) {
  ForwardOrReport(kApiPublishScreen,
                  [&parameters](RtcRoomProxy& room) { room.PublishScreen(parameters); });
}

void VedodAdoEngine::PublishScreen() {
  ForwardOrReport(kApiPublishScreen,
                  [](RtcRoomProxy& room) { room.PublishScreen(); });
}

void VedodAdoEngine::UnpublishScreen() {
  ForwardOrReport(kApiUnpublishScreen,
                  [](RtcRoomProxy& room) { room.UnpublishScreen(); });
}

void VedodAdoEngine::SetRemoteAudioPlaybackVolume(const char* user_id, int32_t volume) {
  ForwardOrReport(kApiSetRemoteAudioPlaybackVolume,
                  [user_id, volume](RtcRoomProxy& room) {
                    room.SetRemoteAudioPlaybackVolume(user_id, volume);
                  },
                  [user_id, volume] {
                    return FormatApiParams(
                        {{"user_id", QuillRtcEngineText(user_id)}, {"volume", volume}});
                  });
}

void VedodAdoEngine::Unsubscribe(const char* user_id, bool is_screen) {
  ForwardOrReport(kApiUnsubscribe,
                  [user_id, is_screen](RtcRoomProxy& room) { room.Unsubscribe(user_id, is_screen); },
                  [user_id, is_screen] {
                    return FormatApiParams({{"user_id", QuillRtcEngineText(user_id)},
                                            {"room_id", ""},
                                            {"is_screen", is_screen}});
                  });
}

void VedodAdoEngine::SubscribeStream(const char* user_id, const SubscribeConfig& config) {
  ForwardOrReport(kApiSubscribeStream,
                  [user_id, &config](RtcRoomProxy& room) { room.SubscribeStream(user_id, config); },
                  [user_id, &config] {
                    return SubscribeReport(user_id, config.sub_video, config.sub_audio,
                                           config.video_index, config.is_screen);
                  });
}

void VedodAdoEngine::ForwardUserMask(int32_t api_id,
                                     void (RtcRoomProxy::*call)(const char*, int32_t),
                                     const char* user_id, int32_t media_mask) {
  ForwardOrReport(
      api_id, [call, user_id, media_mask](RtcRoomProxy& room) { (room.*call)(user_id, media_mask); },
      [user_id, media_mask] {
        return FormatApiParams({{"user_id", QuillRtcEngineText(user_id)},
                                {"info", MaskInfo(media_mask)},
                                {"room_id", ""}});
      });
}

void VedodAdoEngine::SubscribeStream(const char* user_id, int32_t media_mask) {
  ForwardUserMask(kApiSubscribeStream, &RtcRoomProxy::SubscribeStream, user_id, media_mask);
}

void VedodAdoEngine::UnsubscribeStream(const char* user_id, int32_t media_mask) {
  ForwardUserMask(kApiUnsubscribeStream, &RtcRoomProxy::UnsubscribeStream, user_id, media_mask);
}

void VedodAdoEngine::UnsubscribeScreen(const char* user_id, int32_t media_mask) {
  ForwardUserMask(kApiUnsubscribeScreen, &RtcRoomProxy::UnsubscribeScreen, user_id, media_mask);
}

void VedodAdoEngine::SubscribeScreen(const char* user_id, int32_t media_mask) {
  ForwardUserMask(kApiSubscribeScreen, &RtcRoomProxy::SubscribeScreen, user_id, media_mask);
}

void VedodAdoEngine::SubscribeUserStream(const char* user_id, int32_t stream_index,
                                         int32_t media_mask,
                                         const VideoSubscribeConfig& video_config) {
  ForwardOrReport(kApiSubscribeUserStream,
                  [&](RtcRoomProxy& room) {
                    room.SubscribeUserStream(user_id, stream_index, media_mask, video_config);
                  },
                  [&] {
                    return SubscribeReport(user_id, (media_mask & 2) != 0, (media_mask & 1) != 0,
                                           video_config.video_index, stream_index == 1);
                  });
}

void VedodAdoEngine::StopForwardStreamToRooms() {
  ForwardOrReport(kApiStopForwardStreamToRooms,
                  [](RtcRoomProxy& room) { room.StopForwardStreamToRooms(); });
}

void VedodAdoEngine::PauseForwardStreamToAllRooms() {
  ForwardOrReport(kApiPauseForwardStreamToAllRooms, [](RtcRoomProxy& room) {
    room.PauseForwardStreamToAllRooms();
  });
}

void VedodAdoEngine::ResumeForwardStreamToAllRooms() {
  ForwardOrReport(kApiResumeForwardStreamToAllRooms, [](RtcRoomProxy& room) {
    room.ResumeForwardStreamToAllRooms();
  });
}

void VedodAdoEngine::RemoveAllRemoteVideo() {
  ForwardOrReport("RemoveAllRemoteVideo",
                  [](RtcRoomProxy& room) { room.RemoveAllRemoteVideo(); });
}

void VedodAdoEngine::RemoveAllRemoteScreen() {
  ForwardOrReport("RemoveAllRemoteScreen",
                  [](RtcRoomProxy& room) { room.RemoveAllRemoteScreen(); });
}

void VedodAdoEngine::SetRemoteVideoCanvas(const char* user_id, int32_t stream_index,
                                          const VideoCanvas& canvas) {
  ForwardOrReport("SetRemoteVideoCanvas",
                  [&](RtcRoomProxy& room) {
                    room.SetRemoteVideoCanvas(user_id, stream_index, canvas);
                  },
                  [&] {
                    return FormatApiParams({{"user_id", QuillRtcEngineText(user_id)},
                                            {"view", ViewText(canvas.view)},
                                            {"room_id", ""},
                                            {"isScreen", stream_index == 1 ? "true" : "false"}});
                  });
}

// ----- calls with a result --------------------------------------------------

int VedodAdoEngine::StartForwardStreamToRooms(const ForwardStreamTargets& targets) {
  RWGuard::SharedScope scope(&call_guard_);
  if (current_room_) return current_room_->StartForwardStreamToRooms(targets);
  ReportWithoutRoom(kApiStartForwardStreamToRooms,
                    FormatApiParams({{"message", ""}, {"room_id", ""}}));
  return -1;
}

int VedodAdoEngine::UpdateForwardStreamToRooms(const ForwardStreamTargets& targets) {
  RWGuard::SharedScope scope(&call_guard_);
  if (current_room_) return current_room_->UpdateForwardStreamToRooms(targets);
  ReportWithoutRoom(kApiUpdateForwardStreamToRooms,
                    FormatApiParams({{"message", ""}, {"room_id", ""}}));
  return -1;
}

int64_t VedodAdoEngine::SendUserMessage(const char* user_id, const char* message,
                                        int32_t config) {
  RWGuard::SharedScope scope(&call_guard_);
  return current_room_ ? current_room_->SendUserMessage(user_id, message, config) : -1;
}

int64_t VedodAdoEngine::SendUserBinaryMessage(const char* user_id, int32_t length,
                                              const uint8_t* data, int32_t config) {
  RWGuard::SharedScope scope(&call_guard_);
  return current_room_ ? current_room_->SendUserBinaryMessage(user_id, length, data, config) : -1;
}

int64_t VedodAdoEngine::SendRoomMessage(const char* message) {
  RWGuard::SharedScope scope(&call_guard_);
  return current_room_ ? current_room_->SendRoomMessage(message) : -1;
}

int64_t VedodAdoEngine::SendRoomBinaryMessage(int32_t length, const uint8_t* data) {
  RWGuard::SharedScope scope(&call_guard_);
  return current_room_ ? current_room_->SendRoomBinaryMessage(length, data) : -1;
}

// ----- local send switches -------------------------------------------------

void VedodAdoEngine::MuteLocalAudio(MuteState mute_state) {
  if (checkInEchoTesting()) return;
  RWGuard::SharedScope scope(&call_guard_);
  WritePending([mute_state](PendingRoomSettings& p) { p.main_audio_off = mute_state == 1; });
  ReportApiCall(context_, kApiMuteLocalAudio,
                FormatApiParams({{"mute_state", MuteStateToString(mute_state)}}));
  if (current_room_) current_room_->SetLocalMuteState(1, 0, mute_state);
}

void VedodAdoEngine::MuteLocalVideo(MuteState mute_state) {
  if (checkInEchoTesting()) return;
  RWGuard::SharedScope scope(&call_guard_);
  WritePending([mute_state](PendingRoomSettings& p) { p.main_video_off = mute_state == 1; });
  ReportApiCall(context_, kApiMuteLocalVideo,
                FormatApiParams({{"mute_state", MuteStateToString(mute_state)}}));
  if (current_room_) current_room_->SetLocalMuteState(2, 0, mute_state);
}

void VedodAdoEngine::ForwardPublishMask(int32_t api_id, void (RtcRoomProxy::*call)(int32_t),
                                        int32_t media_mask, bool PendingRoomSettings::*audio_off,
                                        bool PendingRoomSettings::*video_off, bool off) {
  RWGuard::SharedScope scope(&call_guard_);
  WritePending([&](PendingRoomSettings& p) {
    if (media_mask & 1) p.*audio_off = off;
    if (media_mask & 2) p.*video_off = off;
  });
  if (current_room_) {
    (current_room_->*call)(media_mask);
  } else {
    ReportWithoutRoom(api_id, FormatApiParams({{"type", media_mask}}));
  }
}

void VedodAdoEngine::PublishStream(int32_t media_mask) {
  if (checkInEchoTesting()) return;
  ForwardPublishMask(kApiPublishStream, &RtcRoomProxy::PublishStream, media_mask,
                     &PendingRoomSettings::main_audio_off, &PendingRoomSettings::main_video_off,
                     false);
}

void VedodAdoEngine::UnpublishStream(int32_t media_mask) {
  if (checkInEchoTesting()) return;
  ForwardPublishMask(kApiUnpublishStream, &RtcRoomProxy::UnpublishStream, media_mask,
                     &PendingRoomSettings::main_audio_off, &PendingRoomSettings::main_video_off,
                     true);
}

void VedodAdoEngine::PublishScreen(int32_t media_mask) {
  ForwardPublishMask(kApiPublishScreen, &RtcRoomProxy::PublishScreen, media_mask,
                     &PendingRoomSettings::screen_audio_off,
                     &PendingRoomSettings::screen_video_off, false);
}

void VedodAdoEngine::UnpublishScreen(int32_t media_mask) {
  ForwardPublishMask(kApiUnpublishScreen, &RtcRoomProxy::UnpublishScreen, media_mask,
                     &PendingRoomSettings::screen_audio_off,
                     &PendingRoomSettings::screen_video_off, true);
}

}  // namespace vedodado
