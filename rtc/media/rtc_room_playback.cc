// RTCRoom: how the streams of remote users are played and received — mutes,
// pauses, playback volumes, priorities, remote video sizes and the volume
// indication interval.
#include <string>

#include "rtc/media/room_media_state_notifier.h"
#include "rtc/media/rtc_room.h"
#include "rtc/media/rtc_room_multichatmode_subscribe_strategy.h"
#include "rtc/util/rtc_event_reports.h"
#include "src/vexa/base/quill_basic_log.h"
#include "rtc/media/pc_session_mux.h"

namespace vedodado {
namespace {
constexpr char kRtcRoomPlaybackTag[] = "Room";
#define ROOM_LOG(level) VD_LOG_TAG(level, kRtcRoomPlaybackTag)
constexpr int32_t kMaxPlaybackVolume = 400;
constexpr int32_t kDefaultPlaybackVolume = 100;
}  // namespace

void RTCRoom::ReapplyAllSubscriptions() {
  if (!subscribe_strategy_) return;
  for (auto& [stream_id, subscriber] : subscribers_) {
    subscribe_strategy_->ApplySubscriberConfig(this, subscriber.get());
  }
}

void RTCRoom::ReapplyUserSubscriptions(const std::string& user_id) {
  if (!subscribe_strategy_) return;
  for (auto& [stream_id, subscriber] : subscribers_) {
    if (subscriber->user_id() == user_id) {
      subscribe_strategy_->ApplySubscriberConfig(this, subscriber.get());
    }
  }
}

void RTCRoom::NotifySubscribedMedia(const RemoteStreamRecord& record,
                                    const SubscribeConfiguration& config) {
  if (!media_state_notifier_) return;
  media_state_notifier_->OnLocalMuteRemoteAudio(record.user_id, record.stream_id,
                                                !config.sub_audio);
  media_state_notifier_->OnLocalMuteRemoteVideo(record.user_id, record.stream_id,
                                                !config.sub_video);
}

void RTCRoom::SetRemoteAudioDirection(const std::string& user_id,
                                      const AudioDirection& direction) {
  if (enable_mutlichat_config_ != 0) return;
  for (auto& [stream_id, subscriber] : subscribers_) {
    if (subscriber->user_id() == user_id) subscriber->SetAudioDirection(direction);
  }
}

void RTCRoom::MuteRemoteAudio(const std::string& user_id, bool mute) {
  if (subscribe_config_storage_.SetUserMuteAudio(user_id, mute)) ReapplyUserSubscriptions(user_id);
}

void RTCRoom::MuteRemoteVideo(const std::string& user_id, bool mute) {
  if (subscribe_config_storage_.SetUserMuteVideo(user_id, mute)) ReapplyUserSubscriptions(user_id);
}

void RTCRoom::MuteAllRemoteAudio(bool mute) {
  ROOM_LOG(kLogInfo) << "MuteAllRemoteAudio, room_id:" << room_id_ << ", mute:" << (mute ? 1 : 0);
  subscribe_config_storage_.SetMuteAllAudio(mute);
  ReapplyAllSubscriptions();
}

void RTCRoom::MuteAllRemoteVideo(bool mute) {
  ROOM_LOG(kLogInfo) << "MuteAllRemoteVideo, room_id:" << room_id_ << ", mute:" << (mute ? 1 : 0);
  subscribe_config_storage_.SetMuteAllVideo(mute);
  ReapplyAllSubscriptions();
}

void RTCRoom::PauseAllSubscribedStream(int32_t media_type) {
  if (media_type == 0 || media_type == 2) subscribe_config_storage_.SetPauseAudio(true);
  if (media_type == 1 || media_type == 2) subscribe_config_storage_.SetPauseVideo(true);
  ReapplyAllSubscriptions();
}

void RTCRoom::ResumeAllSubscribedStream(int32_t media_type) {
  if (media_type == 0 || media_type == 2) subscribe_config_storage_.SetPauseAudio(false);
  if (media_type == 1 || media_type == 2) subscribe_config_storage_.SetPauseVideo(false);
  ReapplyAllSubscriptions();
}

bool RTCRoom::remote_audio_muted(const std::string& user_id) const {
  return subscribe_config_storage_.UserMuteAudio(user_id);
}

bool RTCRoom::remote_video_muted(const std::string& user_id) const {
  return subscribe_config_storage_.UserMuteVideo(user_id);
}

int32_t RTCRoom::remote_playback_volume(const std::string& user_id) const {
  if (remote_users_.count(user_id) == 0) return -1;
  auto it = remote_playback_volumes_.find(user_id);
  return it == remote_playback_volumes_.end() ? kDefaultPlaybackVolume : it->second;
}

void RTCRoom::SetRemoteAudioPlaybackVolume(const std::string& room_id, const std::string& user_id,
                                           int32_t volume) {
  ROOM_LOG(kLogInfo) << "SetRemoteAudioPlaybackVolume. room_id:" << room_id_
                     << ", user_id:" << user_id_ << ", session_id:" << session_id_
                     << ", volume:" << volume
                     << ", enable_mutlichat_config_" << int32_t{enable_mutlichat_config_};
  if (!room_id.empty() && room_id != room_id_) return;
  if (enable_mutlichat_config_) {
    ReportRtcInvokeStatus(context_, SessionKey(),
                          "{uid:" + user_id + ", volume:" + std::to_string(volume) + "}", 0,
                          "SetRemoteAudioPlaybackVolume", "", 0);
    return;
  }
  // The volume travels as unsigned: a negative value is as far out of range.
  if (volume < 0 || volume > kMaxPlaybackVolume) {
    ROOM_LOG(kLogError) << "SetRemoteAudioPlaybackVolume. room_id:" << room_id_
                        << ", user_id:" << user_id << ", volume:" << volume;
    return;
  }
  if (remote_users_.count(user_id) != 0) {
    if (volume == kDefaultPlaybackVolume) {
      remote_playback_volumes_.erase(user_id);
    } else {
      remote_playback_volumes_[user_id] = volume;
    }
  }
  for (auto& [stream_id, subscriber] : subscribers_) {
    if (subscriber->user_id() == user_id && subscriber->has_audio_track()) {
      subscriber->SetAudioPlaybackVolume(volume);
    }
  }
}

void RTCRoom::SetRemoteUserPriority(const std::string& room_id, const std::string& user_id,
                                    int32_t priority) {
  ROOM_LOG(kLogInfo) << "SetRemoteUserPriority. room_id:" << room_id_ << ", user_id:" << user_id_
                     << ", session_id:" << session_id_ << ", uid:" << user_id
                     << ", priority:" << priority;
  if (!room_id.empty() && room_id != room_id_) return;
  if (subscribe_config_storage_.SetUserPriority(user_id, priority)) {
    ReapplyUserSubscriptions(user_id);
  }
}

void RTCRoom::SetRemoteVideoConfig(const std::string& user_id, const RemoteVideoConfig& config) {
  ROOM_LOG(kLogInfo) << "SetRemoteVideoConfig. uid:" << user_id
                     << ", framerate:" << config.framerate << ", width:" << config.width
                     << ", height:" << config.height;
  subscribe_config_storage_.SetUserVideoConfig(user_id, config);
  if (subscribe_strategy_) subscribe_strategy_->ResubscribeUserStream(this, user_id, false, 2);
}

void RTCRoom::EnableAudioVolumeIndication(int32_t interval_ms) {
  ROOM_LOG(kLogInfo) << "SetAudioVolumeIndicationInterval:" << interval_ms
                     << ", room_id:" << room_id_ << ", user_id:" << user_id_
                     << ", session_id:" << session_id_ << ", interval:" << interval_ms;
  volume_indication_interval_ms_ = interval_ms < 0 ? 0 : interval_ms;
  if (std::shared_ptr<PCSessionMux> mux = GetPCSessionMux(context_)) {
    vexa::ReportAudioVolumeParameters parameters;
    parameters.interval_ms = volume_indication_interval_ms_;
    mux->SetReportAudioVolumeParameters(parameters);
  }
}

}  // namespace vedodado

#undef ROOM_LOG
