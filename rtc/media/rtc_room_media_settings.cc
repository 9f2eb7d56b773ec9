// Receive and send settings of the core room. The receive settings are
// recorded for the stream layer; the send switches go to the publishers.
#include "rtc/media/rtc_room.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {
namespace {

constexpr char kFunction[] = "vedodado::RTCRoom::";

void LogSetting(const std::string& room_id, const char* operation, const std::string& detail) {
  LogMessage(kLogInfo, VD_FROM_HERE, std::string(kFunction) + operation, kLogTagDefault)
      << operation << ", room_id:" << room_id << detail;
}

uint16_t SendState(bool audio_on, bool video_on) {
  return static_cast<uint16_t>((audio_on ? 0x0001 : 0) | (video_on ? 0x0100 : 0));
}

}  // namespace

void RTCRoom::MuteAllRemoteAudio(bool mute) {
  mute_all_remote_audio_ = mute;
  LogSetting(room_id_, "MuteAllRemoteAudio", std::string(", mute:") + (mute ? "1" : "0"));
}

void RTCRoom::MuteAllRemoteVideo(bool mute) {
  mute_all_remote_video_ = mute;
  LogSetting(room_id_, "MuteAllRemoteVideo", std::string(", mute:") + (mute ? "1" : "0"));
}

void RTCRoom::MuteRemoteAudio(const std::string& user_id, bool mute) {
  remote_audio_muted_[user_id] = mute;
}

void RTCRoom::MuteRemoteVideo(const std::string& user_id, bool mute) {
  remote_video_muted_[user_id] = mute;
}

void RTCRoom::SetRemoteAudioPlaybackVolume(const std::string& /*key*/, const std::string& user_id,
                                           int32_t volume) {
  remote_playback_volumes_[user_id] = volume;
}

void RTCRoom::SetMainStreamSendState(bool audio_on, bool video_on) {
  SetMainPublishState(SendState(audio_on, video_on));
}

void RTCRoom::SetScreenStreamSendState(bool audio_on, bool video_on) {
  SetScreenPublishState(SendState(audio_on, video_on));
}

bool RTCRoom::remote_audio_muted(const std::string& user_id) const {
  auto it = remote_audio_muted_.find(user_id);
  return it != remote_audio_muted_.end() && it->second;
}

bool RTCRoom::remote_video_muted(const std::string& user_id) const {
  auto it = remote_video_muted_.find(user_id);
  return it != remote_video_muted_.end() && it->second;
}

int32_t RTCRoom::remote_playback_volume(const std::string& user_id) const {
  auto it = remote_playback_volumes_.find(user_id);
  return it == remote_playback_volumes_.end() ? -1 : it->second;
}

}  // namespace vedodado
