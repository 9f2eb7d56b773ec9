#include "rtc/engine/callback_value_texts.h"

#include "rtc/engine/room_event_payloads.h"

#include <sstream>

#include "corvane/rtc_room.h"
#include "corvane/rtc_video_defines.h"

namespace vedodado {
namespace {

const char* Bool01(bool value) { return value ? "1" : "0"; }
const char* BoolWord(bool value) { return value ? "true" : "false"; }

}  // namespace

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

namespace {

const char* TextOr(const char* text) { return text ? text : ""; }

// Default stream formatting: at most six significant digits.
std::string DoubleText(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

}  // namespace

std::string StreamProfileListToString(const std::vector<VideoProfileInfo>& profiles) {
  std::string text = "{";
  for (size_t i = 0; i < profiles.size(); ++i) {
    if (i > 0) text += ",";
    text += VideoProfileToString(profiles[i]);
  }
  return text + "}";
}

std::string ForwardDestinationToString(const ForwardStreamTarget& target) {
  return std::string("{room_id:") + TextOr(target.room_id) + "}";
}

std::string ForwardDestinationsToString(const ForwardStreamTargets& targets) {
  const int32_t count = targets.entries ? targets.count : 0;
  std::string text = "dest_count: " + std::to_string(count);
  for (int32_t i = 0; i < count; ++i) {
    text += std::string(", room_id: ") + TextOr(targets.entries[i].room_id);
  }
  return text;
}

std::string RecordingFileInfoToString(const RecordingInfo& info) {
  return std::string("file_path: ") + TextOr(info.file_path) +
         ", width: " + std::to_string(info.width) + ", height: " + std::to_string(info.height) +
         ", video_codec_type: " + std::to_string(info.video_codec_type);
}

std::string RemoteAudioPropertiesToString(const RemoteAudioPropertiesInfo& info) {
  return std::string("room_id: ") + TextOr(info.stream_key.room_id) +
         ", user_id: " + TextOr(info.stream_key.user_id) +
         ", stream_index: " + (info.stream_key.stream_index == 0 ? "main" : "screen") +
         ", linear_volume: " + std::to_string(info.audio_properties_info.linear_volume) +
         ", nonlinear_volume: " + std::to_string(info.audio_properties_info.nonlinear_volume);
}

std::string NetworkQualityStatsToString(const NetworkQualityRecord& stats) {
  return "uid: " + stats.user_id + ", rtt: " + std::to_string(stats.rtt) +
         ", loss: " + DoubleText(stats.fraction_lost) +
         ", total_bandwidth: " + std::to_string(stats.total_bandwidth) +
         ", tx_quality: " + std::to_string(stats.tx_quality) +
         ", rx_quality: " + std::to_string(stats.rx_quality) +
         ", tx_estimate_bandwidth: " + std::to_string(stats.tx_estimated_bandwidth) +
         ", tx_bandwidth_status: " + std::to_string(stats.tx_bandwidth_status) +
         ", rx_estimate_bandwidth: " + std::to_string(stats.rx_estimated_bandwidth) +
         ", rx_bandwidth_status: " + std::to_string(stats.rx_bandwidth_status);
}

std::string ExternalAudioFormatToString(const AudioFormat& format) {
  return "{ audio_sample_rate: " + std::to_string(format.sample_rate) +
         ", audio_channel: " + std::to_string(format.channel) + " }";
}

std::string CaptureConfigToString(const VideoCaptureConfig& config) {
  return "width: " + std::to_string(config.width) + ", height: " + std::to_string(config.height) +
         ", frameRate: " + std::to_string(config.frame_rate) + ", ";
}

}  // namespace vedodado
