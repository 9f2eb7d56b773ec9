// The room calls of the older interface on the public room object.
#include <cstdio>
#include <string>

#include "corvane/rtc_engine.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/media/media_control_configer.h"
#include "rtc/media/rtc_room.h"
#include "rtc/room/quill_rtc_room.h"
#include "rtc/util/api_names.h"
#include "rtc/util/enum_texts.h"
#include "rtc/util/rtc_room_utils.h"
#include "rtc/util/rtc_session_reports.h"
#include "src/vadadudizevi/impl/core/kit_call.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {
namespace {

enum OlderRoomApiId : int32_t {
  kApiJoinRoom = 0,
  kApiSetUserRole = 4,
  kApiSetAudioVolumeIndicationInterval = 10,
  kApiMuteAllRemoteAudio = 15,
  kApiMuteRemoteAudio = 18,
  kApiPublish = 19,
  kApiUnpublish = 20,
  kApiMuteAllRemoteVideo = 53,
  kApiMuteRemoteVideo = 54,
  kApiPublishScreen = 56,
  kApiUnpublishScreen = 57,
  kApiSetRemoteAudioPlaybackVolume = 75,
  kApiUnsubscribe = 107,
  kApiSubscribeStream = 108,
  kApiStartPushPublicStream = 272,
  kApiStopPushPublicStream = 273,
  kApiUpdatePushPublicStreamParam = 274,
};

constexpr size_t kQuillRtcRoomOlderMaxExtraInfoBytes = 200;

std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

// "0x%016lx" of the low 32 bits of a view handle.
std::string ViewText(const void* view) {
  char buffer[24];
  std::snprintf(buffer, sizeof(buffer), "0x%016lx",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(view) & 0xFFFFFFFFu));
  return buffer;
}

#define ROOM_LOG(level, tag, function) VD_LOG_FN(level, tag, function)

}  // namespace

void RtcRoomProxy::CoreStepAbsent(const char* operation) const {
  // The core room of this build has no such operation (public streams
  // belong to the transcoding layer, not built here).
  ROOM_LOG(kLogWarning, kLogTagDefault, "vedodado::RtcRoomProxy")
      << operation << ": not available in this build";
}

void RtcRoomProxy::SetEchoTestProcessor(std::weak_ptr<VXEchoTestProcessor> echo_test) {
  echo_test_ = std::move(echo_test);
}

void RtcRoomProxy::SetUserRole(int32_t role) {
  Report(kApiSetUserRole, FormatApiParams({{"role", UserRoleToString(role)},
                                           {"room_id", GetRoomId()},
                                           {"room_disable", DisableText()}}));
  PostToCore([role](RTCRoom& core) { core.SetUserRole(role); });
}

int32_t RtcRoomProxy::JoinRoom(const char* token, const JoinUserInfo& user_info,
                               int32_t profile) {
  if (!user_info.user_id || user_info.user_id[0] == '\0') {
    ROOM_LOG(kLogWarning, kLogTagDefault, "vedodado::RtcRoomProxy::JoinRoom") << " user id empty ";
    return -1;
  }
  if (const int32_t refused = CheckInRoom(user_info)) return refused;
  const std::string user_id = Text(user_info.user_id);
  PrepareJoinSession(user_id);
  const std::string extra_info = TruncateUtf8(Text(user_info.extra_info), kQuillRtcRoomOlderMaxExtraInfoBytes);
  std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context_);
  auto_publish_.store(config ? config->GetAutoPublish() : true);
  PostJoinRoom(user_id, session_id(), profile, Text(token), extra_info);
  in_room_.store(true);
  return 0;
}

void RtcRoomProxy::Publish() {
  Report(kApiPublish, FormatApiParams({{"room_id", GetRoomId()}, {"room_disable", DisableText()}}));
  PostToCore([](RTCRoom& core) { core.Publish(); });
}

void RtcRoomProxy::Unpublish() {
  Report(kApiUnpublish,
         FormatApiParams({{"room_id", GetRoomId()}, {"room_disable", DisableText()}}));
  PostToCore([](RTCRoom& core) { core.Unpublish(); });
}

void RtcRoomProxy::SubscribeStream(const char* user_id, const SubscribeConfig& config) {
  const std::string user = Text(user_id);
  // The game-server messager that may take the room's audio over is not
  // part of this build: the configuration goes on as given.
  const SubscribeConfig copy = config;
  const std::string info = FormatApiParams({{"subVideo", copy.sub_video},
                                            {"subAudio", copy.sub_audio},
                                            {"videoIndex", copy.video_index}});
  Report(kApiSubscribeStream, FormatApiParams({{"user_id", user},
                                               {"info", info},
                                               {"isScreen", copy.is_screen},
                                               {"room_id", GetRoomId()},
                                               {"room_disable", DisableText()}}));
  if (user.empty()) return;
  const int32_t mask = (copy.sub_audio ? 1 : 0) | (copy.sub_video ? 2 : 0);
  PostToCore([user, mask, is_screen = copy.is_screen](RTCRoom& core) {
    if (is_screen) {
      core.SubscribeScreen(user, mask);
    } else {
      core.SubscribeStream(user, mask);
    }
  });
}

void RtcRoomProxy::Unsubscribe(const char* user_id, bool is_screen) {
  const std::string user = Text(user_id);
  Report(kApiUnsubscribe, FormatApiParams({{"user_id", user},
                                           {"room_id", GetRoomId()},
                                           {"is_screen", is_screen},
                                           {"room_disable", DisableText()}}));
  if (user.empty()) return;
  PostToCore([user, is_screen](RTCRoom& core) {
    if (is_screen) {
      core.UnsubscribeScreen(user, 3);
    } else {
      core.UnsubscribeStream(user, 3);
    }
  });
}

void RtcRoomProxy::SetAudioVolumeIndicationInterval(int32_t interval_ms) {
  Report(kApiSetAudioVolumeIndicationInterval,
         FormatApiParams({{"interval", interval_ms},
                          {"room_id", GetRoomId()},
                          {"room_disable", DisableText()}}));
  if (std::shared_ptr<MediaControlConfiger> media = GetMediaControlConfiger(context_)) {
    media->SetVolumeIndicationEnabled(interval_ms > 0);
  }
  PostToCore([interval_ms](RTCRoom& core) { core.EnableAudioVolumeIndication(interval_ms); });
}

void RtcRoomProxy::SetRemoteAudioPlaybackVolume(const char* user_id, int32_t volume) {
  const std::string user = Text(user_id);
  Report(kApiSetRemoteAudioPlaybackVolume,
         FormatApiParams({{"user_id", user}, {"volume", volume}, {"room_disable", DisableText()}}));
  if (user.empty()) return;
  PostToCore([user, volume](RTCRoom& core) { core.SetRemoteAudioPlaybackVolume("", user, volume); });
}

void RtcRoomProxy::MuteAllRemoteAudio(int32_t mute_state) {
  Report(kApiMuteAllRemoteAudio, FormatApiParams({{"mute_state", MuteStateToString(mute_state)},
                                                  {"room_id", GetRoomId()},
                                                  {"room_disable", DisableText()}}));
  const bool on = mute_state == 1;
  PostToCore([on](RTCRoom& core) {
    core.MuteAllRemoteAudio(on);
    // The room-wide mute request to the server belongs to the stream layer.
  });
}

void RtcRoomProxy::MuteRemoteAudio(const char* user_id, int32_t mute_state) {
  const std::string user = Text(user_id);
  Report(kApiMuteRemoteAudio, FormatApiParams({{"user_id", user},
                                               {"mute_state", MuteStateToString(mute_state)},
                                               {"room_id", GetRoomId()},
                                               {"room_disable", DisableText()}}));
  if (user.empty()) return;
  const bool on = mute_state == 1;
  PostToCore([user, on](RTCRoom& core) { core.MuteRemoteAudio(user, on); });
}

void RtcRoomProxy::RemoveAllRemoteVideo() {
  ReportRtcSdkApiCall(context_, SessionKey(), "RemoveAllRemoteVideo", 0,
                      FormatApiParams({{"room_id", GetRoomId()}, {"room_disable", DisableText()}}));
  // The canvas manager comes with the video manager, which this build lacks.
}

void RtcRoomProxy::RemoveAllRemoteScreen() {
  ReportRtcSdkApiCall(context_, SessionKey(), "RemoveAllRemoteScreen", 0,
                      FormatApiParams({{"room_id", GetRoomId()}, {"room_disable", DisableText()}}));
}

void RtcRoomProxy::MuteAllRemoteVideo(int32_t mute_state) {
  Report(kApiMuteAllRemoteVideo, FormatApiParams({{"mute", mute_state == 1 ? "1" : "0"},
                                                  {"room_id", GetRoomId()},
                                                  {"room_disable", DisableText()}}));
  const bool on = mute_state == 1;
  PostToCore([on](RTCRoom& core) { core.MuteAllRemoteVideo(on); });
}

void RtcRoomProxy::MuteRemoteVideo(const char* user_id, int32_t mute_state) {
  const std::string user = Text(user_id);
  Report(kApiMuteRemoteVideo, FormatApiParams({{"user_id", user},
                                               {"mute", mute_state},
                                               {"room_id", GetRoomId()},
                                               {"room_disable", DisableText()}}));
  if (user.empty()) return;
  const bool on = mute_state == 1;
  PostToCore([user, on](RTCRoom& core) { core.MuteRemoteVideo(user, on); });
}

void RtcRoomProxy::SetLocalMuteState(int32_t media_kinds, int32_t stream_index,
                                     int32_t mute_state) {
  PostToCore([media_kinds, stream_index, mute_state](RTCRoom& core) {
    core.SetStreamPublishState(media_kinds, stream_index == 0 ? 0 : 1, mute_state);
  });
}

void RtcRoomProxy::PublishScreen() {
  Report(kApiPublishScreen,
         FormatApiParams({{"room_id", GetRoomId()}, {"room_disable", DisableText()}}));
  PostToCore([](RTCRoom& core) { core.PublishScreen(); });
}

void RtcRoomProxy::PublishScreen(const ScreenParameters& parameters) {
  Report(kApiPublishScreen,
         FormatApiParams({{"room_id", GetRoomId()}, {"room_disable", DisableText()}}));
  if (std::shared_ptr<MediaControlConfiger> media = GetMediaControlConfiger(context_)) {
    VideoProfile profile = media->GetScreenVideoProfile();
    profile.fps = parameters.frame_rate;
    profile.maxSendKbps = parameters.kbps;
    media->SetScreenVideoProfile(profile);
  }
  PostToCore([](RTCRoom& core) { core.PublishScreen(); });
}

void RtcRoomProxy::UnpublishScreen() {
  Report(kApiUnpublishScreen,
         FormatApiParams({{"room_id", GetRoomId()}, {"room_disable", DisableText()}}));
  PostToCore([](RTCRoom& core) { core.UnpublishScreen(); });
}

void RtcRoomProxy::SetRemoteVideoCanvas(const char* user_id, int32_t stream_index,
                                        const VideoCanvas& canvas) {
  ReportRtcSdkApiCall(context_, SessionKey(), "SetRemoteVideoCanvas", 0,
                      FormatApiParams({{"user_id", Text(user_id)},
                                       {"view", ViewText(canvas.view)},
                                       {"room_id", GetRoomId()},
                                       {"isScreen", stream_index == 1 ? "true" : "false"},
                                       {"room_disable", DisableText()}}));
  // The canvas manager comes with the video manager, which this build lacks.
}

// Starting and updating a public stream need the public-stream parameter
// object (its JSON form and checks), which is not part of this build: a call
// that passes the id checks is refused as well. A stop needs no parameter and
// goes to the core room.
int32_t RtcRoomProxy::StartPushPublicStream(const char* public_stream_id,
                                            IPublicStreamParam* param) {
  if (IsValidRtcId(public_stream_id) != 0 || !param) {
    ROOM_LOG(kLogWarning, "PublicStream", "vedodado::RtcRoomProxy::StartPushPublicStream")
        << "PublicStream StartPushPublicStream error, json content is invailid";
    return -1;
  }
  ROOM_LOG(kLogWarning, "PublicStream", "vedodado::RtcRoomProxy::StartPushPublicStream")
      << "PublicStream StartPushPublicStream: public streams are not available in this build";
  return -1;
}

int32_t RtcRoomProxy::StopPushPublicStream(const char* public_stream_id) {
  if (!public_stream_id) {
    ROOM_LOG(kLogWarning, "PublicStream", "vedodado::RtcRoomProxy::StopPushPublicStream")
        << "PublicStream StopPushPublicStream error, streamid is null.";
    return -1;
  }
  Report(kApiStopPushPublicStream, FormatApiParams({{"publicStreamId", public_stream_id}}));
  PostToCore(
      [id = std::string(public_stream_id)](RTCRoom& core) { core.StopPushPublicStream(id); });
  return 0;
}

int32_t RtcRoomProxy::UpdatePublicStreamParam(const char* public_stream_id,
                                              IPublicStreamParam* param) {
  if (IsValidRtcId(public_stream_id) != 0 || !param) {
    ROOM_LOG(kLogWarning, "PublicStream", "vedodado::RtcRoomProxy::UpdatePublicStreamParam")
        << "PublicStream UpdatePublicStreamParam error, parameter is invailid.";
    return -1;
  }
  ROOM_LOG(kLogWarning, "PublicStream", "vedodado::RtcRoomProxy::UpdatePublicStreamParam")
      << "PublicStream UpdatePublicStreamParam: public streams are not available in this build";
  return -1;
}

void RtcRoomProxy::ApplyPendingSettings(const PendingRoomSettings& settings) {
  std::shared_ptr<EngineContext> context = context_;
  Post([this, settings, context]() {
    std::shared_ptr<RTCRoom> core = core_room();
    if (!core) return;
    if (settings.user_role.set) core->SetUserRole(settings.user_role.value);
    if (settings.custom_user_role.set) core->SetCustomUserRole(settings.custom_user_role.value);
    if (settings.mute_all_remote_video.set) {
      core->MuteAllRemoteVideo(settings.mute_all_remote_video.value == 1);
    }
    if (settings.mute_all_remote_audio.set) {
      core->MuteAllRemoteAudio(settings.mute_all_remote_audio.value == 1);
    }
    if (settings.subscribe_local_stream.set) {
      core->EnableSubscribeLocalStream(settings.subscribe_local_stream.value);
    }
    if (settings.user_visible.set) core->SetUserVisibility(settings.user_visible.value);
    if (settings.volume_indication_interval.set) {
      const int32_t interval = settings.volume_indication_interval.value;
      if (std::shared_ptr<MediaControlConfiger> media = GetMediaControlConfiger(context)) {
        media->SetVolumeIndicationEnabled(interval > 0);
      }
      core->EnableAudioVolumeIndication(interval);
    }
    if (settings.auto_subscribe_audio.set == 1) {
      core->EnableAutoSubscribe(settings.auto_subscribe_audio.value,
                                settings.auto_subscribe_video.value);
    }
    if (settings.pause_subscribed_audio.set) core->PauseAllSubscribedStream(0);
    if (settings.pause_subscribed_video.set) core->PauseAllSubscribedStream(1);
    if (settings.av_sync_audio_user_id.set) {
      core->SetMultiDeviceAVSync(settings.av_sync_audio_user_id.value);
    }
    core->SetMainStreamSendState(!settings.main_audio_off, !settings.main_video_off);
    core->SetScreenStreamSendState(!settings.screen_audio_off, !settings.screen_video_off);
  });
}

}  // namespace vedodado
