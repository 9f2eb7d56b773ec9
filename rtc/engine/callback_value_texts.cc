#include "rtc/engine/callback_value_texts.h"

#include "rtc/engine/room_event_payloads.h"

namespace vedodado {
namespace {

// Non-negative remainder, so that negative codes still pick a table entry.
int32_t Wrap(int32_t value, int32_t size) {
  const int32_t rest = value % size;
  return rest < 0 ? rest + size : rest;
}

const char* Bool01(bool value) { return value ? "1" : "0"; }
const char* BoolWord(bool value) { return value ? "true" : "false"; }

}  // namespace

const char* StreamIndexToString(int32_t index) {
  switch (index) {
    case 0:
      return "Main";
    case 1:
      return "Screen";
    default:
      return "";
  }
}

const char* MuteStateToString(int32_t state) {
  switch (state) {
    case 0:
      return "mute_state_off";
    case 1:
      return "mute_state_on";
    default:
      return "unknonw mute state";
  }
}

const char* AudioRecordingStateToString(int32_t state) {
  static constexpr const char* kNames[] = {"stopped", "recording", "encoding", "failed"};
  return kNames[static_cast<uint32_t>(state) & 3u];
}

const char* AudioRecordingErrorToString(int32_t error) {
  static constexpr const char* kNames[] = {
      "ok", "failure", "no permission", "busy", "record failure", "encode failure", "no device"};
  return kNames[Wrap(error, 7)];
}

const char* FramePlayStateToString(int32_t state) {
  static constexpr const char* kNames[] = {"playing", "played", "end"};
  return kNames[Wrap(state, 3)];
}

const char* FrameSendStateToString(int32_t state) {
  static constexpr const char* kNames[] = {"sending", "sent", "end"};
  return kNames[Wrap(state, 3)];
}

const char* LocalVideoStateToString(int32_t state) {
  static constexpr const char* kNames[] = {"Stopped", "Recording", "Encoding", "Failed"};
  return state >= 0 && state < 4 ? kNames[state] : "unknow_state";
}

const char* LocalVideoErrorToString(int32_t error) {
  static constexpr const char* kNames[] = {"OK",
                                           "Failure",
                                           "DeviceNoPermission",
                                           "DeviceBusy",
                                           "DeviceNotFound",
                                           "CaptureFailure",
                                           "EncodeFailure",
                                           "DeviceDisconnected"};
  return error >= 0 && error < 8 ? kNames[error] : "unknow_error";
}

const char* RemoteMediaStateToString(int32_t state) {
  static constexpr const char* kNames[] = {"stopped", "starting", "decoding", "frozen", "failed"};
  return kNames[Wrap(state, 5)];
}

std::string VideoFrameInfoToString(const VideoFrameInfo& info) {
  return "{ width: " + std::to_string(info.width) + ", height: " + std::to_string(info.height) +
         ", rotation: " + std::to_string(info.rotation) + " }";
}

std::string SubscribeConfigToString(const SubscribeInfo& info) {
  return std::string("subVideo: ") + Bool01(info.sub_video) +
         ", subAudio: " + Bool01(info.sub_audio) +
         ", videoIndex: " + std::to_string(info.video_index);
}

std::string SpeakerVolumeToString(const SpeakerVolumeRecord& speaker) {
  return "(uid: " + speaker.user_id + ", linear_volume: " + std::to_string(speaker.linear_volume) +
         ", nonlinear_volume: " + std::to_string(speaker.nonlinear_volume) +
         ", smooth_volume: " + std::to_string(speaker.smooth_volume) + ")";
}

std::string ForwardStreamEventToString(const ForwardStreamEventRecord& record) {
  return "(room_id: " + record.room_id + ", event: " + std::to_string(record.event) + ")";
}

std::string ForwardStreamStateToString(const ForwardStreamStateRecord& record) {
  return "(room_id: " + record.room_id + ", state: " + std::to_string(record.state) +
         ", error: " + std::to_string(record.error) + ")";
}

std::string RemoteStreamKeyToString(const RemoteStreamKey& key) {
  return std::string("user_id: ") + (key.user_id ? key.user_id : "") +
         ", room_id: " + (key.room_id ? key.room_id : "") +
         ", stream_index: " + std::to_string(key.stream_index);
}

std::string RemoteStreamStatsToString(const RemoteStreamStatistics& stats) {
  return std::string("{user_id:") + (stats.uid ? stats.uid : "") +
         ", is_screen:" + Bool01(stats.is_screen) +
         ", audio_kbitrate:" + std::to_string(stats.audio_kbitrate) +
         ", video_kbitrate:" + std::to_string(stats.video_kbitrate) + "}";
}

std::string FrameUserToString(const UserMetadata& user) {
  return std::string("user_id: ") + (user.user_id ? user.user_id : "") +
         ", meta_data: " + (user.meta_data ? user.meta_data : "");
}

std::string UserInfoToString(const JoinedUserRecord& user) {
  return "(uid: " + user.user_id + ", extra_info: " + user.extra_info + ")";
}

std::string VideoProfileToString(const VideoProfileInfo& profile) {
  return "{width: " + std::to_string(profile.width) +
         ", height: " + std::to_string(profile.height) + ", fps: " + std::to_string(profile.fps) +
         ", maxSendKbps: " + std::to_string(profile.max_send_kbps) +
         ", scaleMode: " + std::to_string(profile.scale_mode) +
         ", encodePreference: " + std::to_string(profile.encode_preference) +
         ", codec_name: " + std::to_string(profile.codec_name) +
         ", codec_mode: " + std::to_string(profile.codec_mode) + "}";
}

std::string StreamDescriptionToString(const StreamRecord& stream) {
  std::string profiles = "{";
  for (size_t i = 0; i < stream.profiles.size(); ++i) {
    if (i > 0) profiles += ",";
    profiles += VideoProfileToString(stream.profiles[i]);
  }
  profiles += "}";
  return "userId: " + stream.user_id + ", has_video: " + BoolWord(stream.has_video) +
         ", has_audio: " + BoolWord(stream.has_audio) +
         ", is_screen: " + BoolWord(stream.is_screen) +
         ", profile_count: " + std::to_string(stream.profiles.size()) + ", profiles: " + profiles +
         ", max_profile:" + VideoProfileToString(stream.max_profile);
}

std::string SimulcastFallbackToString(const SimulcastFallbackInfo& info) {
  static constexpr const char* kReasons[] = {
      "subscribe fallback by bandwidth", "subscribe fallback by performance",
      "subscribe recovery by bandwidth", "subscribe recovery by performance",
      "publish fallback by bandwidth",   "publish fallback by performance",
      "publish recovery by bandwidth",   "publish recovery by performance"};
  const char* reason =
      info.reason >= 0 && info.reason < 8 ? kReasons[info.reason] : "unknown reason";
  return std::string("user_id: ") + (info.user_id ? info.user_id : "") +
         ", is_screen: " + Bool01(info.is_screen) +
         ",before_video_index: " + std::to_string(info.before_video_index) +
         ", after_video_index: " + std::to_string(info.after_video_index) +
         ", before_enable: " + Bool01(info.before_enable) +
         ", after_enable: " + Bool01(info.after_enable) + ", reason: " + reason;
}

}  // namespace vedodado
