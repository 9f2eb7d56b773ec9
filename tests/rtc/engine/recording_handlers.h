// Handlers that record every call they receive as one line of text
// ("room:OnUserLeave(u-1, 2)"), together with whether it ran on the
// expected callback queue. Shared by the callback delivery tests.
#pragma once

#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "corvane/rtc_engine_event_handler.h"
#include "corvane/rtc_room_event_handler.h"
#include "corvane/rtc_video_event_handler.h"
#include "src/vexa/base/quill_basic_task_queue.h"

namespace vedodado {
namespace testing_support {

// Text forms of the handler parameters.
inline std::string Fmt(const char* text) { return text ? text : "null"; }
inline std::string Fmt(int value) { return std::to_string(value); }
inline std::string Fmt(int64_t value) { return std::to_string(value); }
inline std::string Fmt(bool value) { return value ? "true" : "false"; }
inline std::string Fmt(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}
inline std::string Fmt(const std::string& text) { return text; }
inline std::string Fmt(const RemoteStreamKey& k) {
  return "{" + Fmt(k.room_id) + "," + Fmt(k.user_id) + "," + Fmt(k.stream_index) + "}";
}
inline std::string Fmt(const VideoFrameInfo& v) {
  return "{" + Fmt(v.width) + "x" + Fmt(v.height) + "@" + Fmt(v.rotation) + "}";
}
inline std::string Fmt(const SysStats& s) {
  return "{" + Fmt(static_cast<int64_t>(s.cpu_cores)) + "," + Fmt(s.cpu_app_usage) + "," +
         Fmt(s.cpu_total_usage) + "," + Fmt(s.memory_usage) + "," +
         Fmt(static_cast<int64_t>(s.full_memory)) + "," +
         Fmt(static_cast<int64_t>(s.total_memory_usage)) + "," +
         Fmt(static_cast<int64_t>(s.free_memory)) + "," + Fmt(s.memory_ratio) + "," +
         Fmt(s.total_memory_ratio) + "}";
}
inline std::string Fmt(const AudioVolumeInfo& a) {
  return "{" + Fmt(a.uid) + "," + Fmt(a.linear_volume) + "," + Fmt(a.nonlinear_volume) + "}";
}
inline std::string Fmt(const NetworkQualityStats& q) {
  return "{" + Fmt(q.uid) + "," + Fmt(q.fraction_lost) + "," + Fmt(q.rtt) + "," +
         Fmt(q.total_bandwidth) + "," + Fmt(q.tx_quality) + "," + Fmt(q.rx_quality) + "}";
}
inline std::string Fmt(const ForwardStreamStateInfo& f) {
  return "{" + Fmt(f.room_id) + "," + Fmt(f.state) + "," + Fmt(f.error) + "}";
}
inline std::string Fmt(const ForwardStreamEventInfo& f) {
  return "{" + Fmt(f.room_id) + "," + Fmt(f.event) + "}";
}
inline std::string Fmt(const UserInfo& u) {
  return "{" + Fmt(u.uid) + "|" + Fmt(u.extra_info) + "}";
}
inline std::string Fmt(const VideoProfileInfo& p) {
  return Fmt(p.width) + "x" + Fmt(p.height) + "/" + Fmt(p.fps) + "/" + Fmt(p.max_send_kbps);
}
inline std::string Fmt(const StreamInfo& s) {
  std::string profiles;
  for (int i = 0; i < s.profile_count; ++i) profiles += (i ? "," : "") + Fmt(s.profiles[i]);
  return "{" + Fmt(s.user_id) + " screen=" + Fmt(s.is_screen) + " video=" + Fmt(s.has_video) +
         " audio=" + Fmt(s.has_audio) + " [" + profiles + "] max=" + Fmt(s.max_profile) + "}";
}
inline std::string Fmt(const SubscribeInfo& s) {
  return "{screen=" + Fmt(s.is_screen) + " video=" + Fmt(s.sub_video) +
         " audio=" + Fmt(s.sub_audio) + " index=" + Fmt(s.video_index) +
         " priority=" + Fmt(s.priority) + "}";
}
inline std::string Fmt(const SimulcastFallbackInfo& f) {
  return "{" + Fmt(f.user_id) + " screen=" + Fmt(f.is_screen) + " " + Fmt(f.before_video_index) +
         "->" + Fmt(f.after_video_index) + " " + Fmt(f.before_enable) + "->" + Fmt(f.after_enable) +
         " reason=" + Fmt(f.reason) + "}";
}
inline std::string Fmt(const UserMetadata& u) {
  return "{" + Fmt(u.user_id) + "|" + Fmt(u.meta_data) + "}";
}
inline std::string Fmt(const RoomStatistics& r) {
  return "{duration=" + Fmt(static_cast<int64_t>(r.duration_s)) +
         " users=" + Fmt(static_cast<int64_t>(r.user_count)) + " rtt=" + Fmt(r.rtt) + "}";
}
inline std::string Fmt(const LocalStreamStatistics& l) {
  return "{screen=" + Fmt(l.is_screen) + " audio=" + Fmt(l.audio_sent_kbitrate) +
         " video=" + Fmt(l.video_sent_kbitrate) + "}";
}
inline std::string Fmt(const RemoteStreamStatistics& r) {
  return "{" + Fmt(r.uid) + " screen=" + Fmt(r.is_screen) + " audio=" + Fmt(r.audio_kbitrate) +
         " video=" + Fmt(r.video_kbitrate) + "}";
}
inline std::string Fmt(const PerformanceAlarmData& p) {
  return "{" + Fmt(p.width) + "x" + Fmt(p.height) + "@" + Fmt(p.frame_rate) + "}";
}
inline std::string Fmt(const RecordingInfo& r) {
  return "{" + Fmt(r.file_path) + "," + Fmt(r.video_codec_type) + "," + Fmt(r.width) + "x" +
         Fmt(r.height) + "}";
}
inline std::string Fmt(const RecordingProgress& p) {
  return "{" + Fmt(static_cast<int64_t>(p.duration_ms)) + "," +
         Fmt(static_cast<int64_t>(p.file_size)) + "}";
}
inline std::string Fmt(const ServerMessageData& m) {
  return "{" + Fmt(m.length) + ":" + Fmt(m.message) + "}";
}
inline std::string Fmt(const AudioPropertiesInfo& a) {
  return Fmt(a.linear_volume) + "/" + Fmt(a.nonlinear_volume) + "/" + Fmt(a.vad);
}
inline std::string Fmt(const LocalAudioPropertiesInfo& l) {
  return "{" + Fmt(l.stream_index) + "," + Fmt(l.audio_properties_info) + "}";
}
inline std::string Fmt(const RemoteAudioPropertiesInfo& r) {
  return "{" + Fmt(r.stream_key) + "," + Fmt(r.audio_properties_info) + "}";
}
// A record pointer: the record, or "null".
template <typename T>
std::string Fmt(const T* record) {
  return record ? Fmt(*record) : "null";
}

// An array parameter with its count.
struct ArrayText {
  std::string text;
};
template <typename T>
ArrayText Array(const T* first, int count) {
  if (first == nullptr) return {count == 0 ? "[]" : "[null x" + Fmt(count) + "]"};
  std::string text = "[";
  for (int i = 0; i < count; ++i) text += (i ? "," : "") + Fmt(first[i]);
  return {text + "]"};
}
inline std::string Fmt(const ArrayText& array) { return array.text; }

// A byte parameter with its length, shown as the text of its bytes.
struct BytesText {
  std::string text;
};
inline BytesText Bytes(const uint8_t* data, int length) {
  if (data == nullptr) return {"null"};
  return {std::string(reinterpret_cast<const char*>(data), length > 0 ? length : 0)};
}
inline std::string Fmt(const BytesText& bytes) { return bytes.text; }

// The calls of every recording handler of one test, in the order made. A
// call made outside the expected queue is counted.
class CallLog {
 public:
  void set_expected_queue(int64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    expected_queue_id_ = id;
  }
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (expected_queue_id_ != -1 && TaskQueue::CurrentQueueId() != expected_queue_id_) {
      ++calls_off_queue_;
    }
    calls_.push_back(std::move(line));
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> calls;
    calls.swap(calls_);
    return calls;
  }
  int calls_off_queue() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_off_queue_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
  int64_t expected_queue_id_ = -1;
  int calls_off_queue_ = 0;
};

class CallRecorder {
 public:
  explicit CallRecorder(CallLog* log) : log_(log) {}
  virtual ~CallRecorder() = default;

  template <typename... Args>
  void Record(const char* role, const char* method, const Args&... args) {
    std::string line = std::string(role) + ":" + method + "(";
    bool first = true;
    ((line += (first ? "" : ", ") + Fmt(args), first = false), ...);
    line += ")";
    log_->Add(std::move(line));
  }

 private:
  CallLog* log_;
};

class RecordingVideoHandler : public IRTCVideoEventHandler, public CallRecorder {
 public:
  using CallRecorder::CallRecorder;

  void OnWarning(int warn) override { Record("video", "OnWarning", warn); }
  void OnError(int err) override { Record("video", "OnError", err); }
  void OnAudioMixingStateChanged(int mix_id, int state, int error) override {
    Record("video", "OnAudioMixingStateChanged", mix_id, state, error);
  }
  void OnAudioMixingPlayingProgress(int mix_id, int64_t progress_ms) override {
    Record("video", "OnAudioMixingPlayingProgress", mix_id, progress_ms);
  }
  void OnLogReport(const char* log_type, const char* log_content) override {
    Record("video", "OnLogReport", log_type, log_content);
  }
  void OnAudioPlaybackDeviceChanged(int device_type) override {
    Record("video", "OnAudioPlaybackDeviceChanged", device_type);
  }
  void OnAudioRouteChanged(int route) override { Record("video", "OnAudioRouteChanged", route); }
  void OnConnectionStateChanged(int state) override {
    Record("video", "OnConnectionStateChanged", state);
  }
  void OnNetworkTypeChanged(int type) override { Record("video", "OnNetworkTypeChanged", type); }
  void OnSimulcastSubscribeFallback(const SimulcastFallbackInfo* event) override {
    Record("video", "OnSimulcastSubscribeFallback", event);
  }
  void OnPerformanceAlarms(int mode, const char* room_id, int reason,
                           const PerformanceAlarmData* data) override {
    Record("video", "OnPerformanceAlarms", mode, room_id, reason, data);
  }
  void OnMediaDeviceStateChanged(const char* device_id, int device_type, int device_state,
                                 int device_error) override {
    Record("video", "OnMediaDeviceStateChanged", device_id, device_type, device_state,
           device_error);
  }
  void OnAudioDeviceStateChanged(const char* device_id, int device_type, int device_state,
                                 int device_error) override {
    Record("video", "OnAudioDeviceStateChanged", device_id, device_type, device_state,
           device_error);
  }
  void OnVideoDeviceStateChanged(const char* device_id, int device_type, int device_state,
                                 int device_error) override {
    Record("video", "OnVideoDeviceStateChanged", device_id, device_type, device_state,
           device_error);
  }
  void OnMediaDeviceWarning(const char* device_id, int device_type, int device_warning) override {
    Record("video", "OnMediaDeviceWarning", device_id, device_type, device_warning);
  }
  void OnAudioDeviceWarning(const char* device_id, int device_type, int device_warning) override {
    Record("video", "OnAudioDeviceWarning", device_id, device_type, device_warning);
  }
  void OnVideoDeviceWarning(const char* device_id, int device_type, int device_warning) override {
    Record("video", "OnVideoDeviceWarning", device_id, device_type, device_warning);
  }
  void OnSysStats(const SysStats* stats) override { Record("video", "OnSysStats", stats); }
  void OnCreateRoomStateChanged(const char* room_id, int error_code) override {
    Record("video", "OnCreateRoomStateChanged", room_id, error_code);
  }
  void OnHttpProxyStats(int state) override { Record("video", "OnHttpProxyStats", state); }
  void OnHttpsProxyStats(int state) override { Record("video", "OnHttpsProxyStats", state); }
  void OnSocks5ProxyStats(int state, const char* cmd, const char* proxy_address,
                          const char* local_address, const char* remote_address) override {
    Record("video", "OnSocks5ProxyStats", state, cmd, proxy_address, local_address, remote_address);
  }
  void OnRecordingStateUpdate(int stream_index, int state, int error_code,
                              const RecordingInfo* info) override {
    Record("video", "OnRecordingStateUpdate", stream_index, state, error_code, info);
  }
  void OnRecordingProgressUpdate(int stream_index, const RecordingProgress* progress,
                                 const RecordingInfo* info) override {
    Record("video", "OnRecordingProgressUpdate", stream_index, progress, info);
  }
  void OnLoginResult(const char* uid, int error_code, int elapsed) override {
    Record("video", "OnLoginResult", uid, error_code, elapsed);
  }
  void OnLogout() override { Record("video", "OnLogout"); }
  void OnSetServerParams(int error) override { Record("video", "OnSetServerParams", error); }
  void OnGetPeerOnlineStatus(const char* peer_user_id, int status) override {
    Record("video", "OnGetPeerOnlineStatus", peer_user_id, status);
  }
  void OnUserMessageReceivedOutsideRoom(const char* uid, const char* message) override {
    Record("video", "OnUserMessageReceivedOutsideRoom", uid, message);
  }
  void OnUserBinaryMessageReceivedOutsideRoom(const char* uid, int size,
                                              const uint8_t* message) override {
    Record("video", "OnUserBinaryMessageReceivedOutsideRoom", uid, size, Bytes(message, size));
  }
  void OnUserMessageSendResultOutsideRoom(int64_t msgid, int error) override {
    Record("video", "OnUserMessageSendResultOutsideRoom", msgid, error);
  }
  void OnSEIMessageReceived(const RemoteStreamKey* stream_key, const uint8_t* message,
                            int length) override {
    Record("video", "OnSEIMessageReceived", stream_key, Bytes(message, length), length);
  }
  void onSEIStreamUpdate(const RemoteStreamKey* stream_key, int event) override {
    Record("video", "onSEIStreamUpdate", stream_key, event);
  }
  void OnRemoteAudioPropertiesReport(const RemoteAudioPropertiesInfo* infos, int info_count,
                                     int total_remote_volume) override {
    Record("video", "OnRemoteAudioPropertiesReport", Array(infos, info_count), total_remote_volume);
  }
  void OnLocalAudioPropertiesReport(const LocalAudioPropertiesInfo* infos,
                                    int info_count) override {
    Record("video", "OnLocalAudioPropertiesReport", Array(infos, info_count));
  }
  void OnAudioPlaybackDeviceTestVolume(int volume) override {
    Record("video", "OnAudioPlaybackDeviceTestVolume", volume);
  }
  void OnLocalAudioStateChanged(int state, int error) override {
    Record("video", "OnLocalAudioStateChanged", state, error);
  }
  void OnUserStartAudioCapture(const char* room_id, const char* user_id) override {
    Record("video", "OnUserStartAudioCapture", room_id, user_id);
  }
  void OnUserStopAudioCapture(const char* room_id, const char* user_id) override {
    Record("video", "OnUserStopAudioCapture", room_id, user_id);
  }
  void OnActiveSpeaker(const char* room_id, const char* uid) override {
    Record("video", "OnActiveSpeaker", room_id, uid);
  }
  void OnStreamSyncInfoReceived(const RemoteStreamKey* stream_key, int stream_type,
                                const uint8_t* data, int length) override {
    Record("video", "OnStreamSyncInfoReceived", stream_key, stream_type, Bytes(data, length),
           length);
  }
  void OnNetworkDetectionResult(int type, int quality, int rtt, double lost_rate, int bitrate,
                                int jitter) override {
    Record("video", "OnNetworkDetectionResult", type, quality, rtt, lost_rate, bitrate, jitter);
  }
  void OnNetworkDetectionStopped(int reason) override {
    Record("video", "OnNetworkDetectionStopped", reason);
  }
  void OnPlayPublicStreamResult(const char* public_stream_id, int error_code) override {
    Record("video", "OnPlayPublicStreamResult", public_stream_id, error_code);
  }
  void OnPublicStreamDataReceived(const char* public_stream_id, const uint8_t* data,
                                  int length) override {
    Record("video", "OnPublicStreamDataReceived", public_stream_id, Bytes(data, length), length);
  }
  void OnFirstPublicStreamVideoFrameDecoded(const char* public_stream_id,
                                            const VideoFrameInfo* info) override {
    Record("video", "OnFirstPublicStreamVideoFrameDecoded", public_stream_id, info);
  }
  void OnUserStartVideoCapture(const char* room_id, const char* user_id) override {
    Record("video", "OnUserStartVideoCapture", room_id, user_id);
  }
  void OnUserStopVideoCapture(const char* room_id, const char* user_id) override {
    Record("video", "OnUserStopVideoCapture", room_id, user_id);
  }
  void OnLocalVideoSizeChanged(int stream_index, const VideoFrameInfo* info) override {
    Record("video", "OnLocalVideoSizeChanged", stream_index, info);
  }
  void OnRemoteVideoSizeChanged(const RemoteStreamKey* key, const VideoFrameInfo* info) override {
    Record("video", "OnRemoteVideoSizeChanged", key, info);
  }
  void OnFirstLocalVideoFrameCaptured(int stream_index, const VideoFrameInfo* info) override {
    Record("video", "OnFirstLocalVideoFrameCaptured", stream_index, info);
  }
  void OnUserMuteAudio(const char* room_id, const char* user_id, int mute_state) override {
    Record("video", "OnUserMuteAudio", room_id, user_id, mute_state);
  }
  void OnFirstRemoteAudioFrame(const RemoteStreamKey* key) override {
    Record("video", "OnFirstRemoteAudioFrame", key);
  }
  void OnUserMuteVideo(const char* room_id, const char* user_id, int mute_state) override {
    Record("video", "OnUserMuteVideo", room_id, user_id, mute_state);
  }
  void OnRemoteAudioStateChanged(const RemoteStreamKey* key, int state, int reason) override {
    Record("video", "OnRemoteAudioStateChanged", key, state, reason);
  }
  void OnLocalVideoStateChanged(int stream_index, int state, int error) override {
    Record("video", "OnLocalVideoStateChanged", stream_index, state, error);
  }
  void OnRemoteVideoStateChanged(const RemoteStreamKey* key, int state, int reason) override {
    Record("video", "OnRemoteVideoStateChanged", key, state, reason);
  }
  void OnAudioFrameSendStateChanged(const char* room_id, const UserMetadata* user,
                                    int state) override {
    Record("video", "OnAudioFrameSendStateChanged", room_id, user, state);
  }
  void OnVideoFrameSendStateChanged(const char* room_id, const UserMetadata* user,
                                    int state) override {
    Record("video", "OnVideoFrameSendStateChanged", room_id, user, state);
  }
  void OnFirstRemoteVideoFrameDecoded(const RemoteStreamKey* key,
                                      const VideoFrameInfo* info) override {
    Record("video", "OnFirstRemoteVideoFrameDecoded", key, info);
  }
  void OnScreenVideoFrameSendStateChanged(const char* room_id, const UserMetadata* user,
                                          int state) override {
    Record("video", "OnScreenVideoFrameSendStateChanged", room_id, user, state);
  }
  void OnAudioFramePlayStateChanged(const char* room_id, const UserMetadata* user,
                                    int state) override {
    Record("video", "OnAudioFramePlayStateChanged", room_id, user, state);
  }
  void OnVideoFramePlayStateChanged(const char* room_id, const UserMetadata* user,
                                    int state) override {
    Record("video", "OnVideoFramePlayStateChanged", room_id, user, state);
  }
  void OnScreenVideoFramePlayStateChanged(const char* room_id, const UserMetadata* user,
                                          int state) override {
    Record("video", "OnScreenVideoFramePlayStateChanged", room_id, user, state);
  }
  void OnFirstLocalAudioFrame(int stream_index) override {
    Record("video", "OnFirstLocalAudioFrame", stream_index);
  }
  void OnPushPublicStreamResult(const char* room_id, const char* public_stream_id,
                                int error_code) override {
    Record("video", "OnPushPublicStreamResult", room_id, public_stream_id, error_code);
  }
  void OnCloudProxyConnected(int interval) override {
    Record("video", "OnCloudProxyConnected", interval);
  }
  void onEchoTestResult(int result) override { Record("video", "onEchoTestResult", result); }
  void OnServerMessageSendResult(int64_t msgid, int error,
                                 const ServerMessageData* message) override {
    Record("video", "OnServerMessageSendResult", msgid, error, message);
  }
  void OnFirstRemoteVideoFrameRendered(const RemoteStreamKey* key,
                                       const VideoFrameInfo* info) override {
    Record("video", "OnFirstRemoteVideoFrameRendered", key, info);
  }
  void OnFirstPublicStreamAudioFrame(const char* public_stream_id) override {
    Record("video", "OnFirstPublicStreamAudioFrame", public_stream_id);
  }
};

class RecordingRoomHandler : public IRTCRoomEventHandler, public CallRecorder {
 public:
  using CallRecorder::CallRecorder;

  void OnRoomStateChanged(const char* room_id, const char* uid, int state,
                          const char* extra_info) override {
    Record("room", "OnRoomStateChanged", room_id, uid, state, extra_info);
  }
  void OnStreamStateChanged(const char* room_id, const char* uid, int state,
                            const char* extra_info) override {
    Record("room", "OnStreamStateChanged", room_id, uid, state, extra_info);
  }
  void OnLeaveRoom(const RoomStatistics* stats) override { Record("room", "OnLeaveRoom", stats); }
  void OnWarning(int warn) override { Record("room", "OnWarning", warn); }
  void OnError(int err) override { Record("room", "OnError", err); }
  void OnTokenWillExpire() override { Record("room", "OnTokenWillExpire"); }
  void OnRtcStats(const RoomStatistics* stats) override { Record("room", "OnRtcStats", stats); }
  void OnLocalStreamStats(const LocalStreamStatistics* stats) override {
    Record("room", "OnLocalStreamStats", stats);
  }
  void OnRemoteStreamStats(const RemoteStreamStatistics* stats) override {
    Record("room", "OnRemoteStreamStats", stats);
  }
  void OnUserJoined(const UserInfo* user_info, int elapsed) override {
    Record("room", "OnUserJoined", user_info, elapsed);
  }
  void OnUserLeave(const char* uid, int reason) override {
    Record("room", "OnUserLeave", uid, reason);
  }
  void OnMuteAllRemoteAudio(const char* uid, int mute_state) override {
    Record("room", "OnMuteAllRemoteAudio", uid, mute_state);
  }
  void OnMuteAllRemoteVideo(const char* uid, int mute_state) override {
    Record("room", "OnMuteAllRemoteVideo", uid, mute_state);
  }
  void OnStreamRemove(const StreamInfo* stream, int reason) override {
    Record("room", "OnStreamRemove", stream, reason);
  }
  void OnStreamAdd(const StreamInfo* stream) override { Record("room", "OnStreamAdd", stream); }
  void onUserPublishStream(const char* uid, int type) override {
    Record("room", "onUserPublishStream", uid, type);
  }
  void onUserUnpublishStream(const char* uid, int type, int reason) override {
    Record("room", "onUserUnpublishStream", uid, type, reason);
  }
  void onUserPublishScreen(const char* uid, int type) override {
    Record("room", "onUserPublishScreen", uid, type);
  }
  void onUserUnpublishScreen(const char* uid, int type, int reason) override {
    Record("room", "onUserUnpublishScreen", uid, type, reason);
  }
  void OnStreamSubscribed(int state_code, const char* user_id, const SubscribeInfo* info) override {
    Record("room", "OnStreamSubscribed", state_code, user_id, info);
  }
  void OnStreamPublishSucceed(const char* user_id, bool is_screen) override {
    Record("room", "OnStreamPublishSucceed", user_id, is_screen);
  }
  void OnRoomMessageReceived(const char* uid, const char* message) override {
    Record("room", "OnRoomMessageReceived", uid, message);
  }
  void OnRoomBinaryMessageReceived(const char* uid, int size, const uint8_t* message) override {
    Record("room", "OnRoomBinaryMessageReceived", uid, size, Bytes(message, size));
  }
  void OnUserMessageReceived(const char* uid, const char* message) override {
    Record("room", "OnUserMessageReceived", uid, message);
  }
  void OnUserBinaryMessageReceived(const char* uid, int size, const uint8_t* message) override {
    Record("room", "OnUserBinaryMessageReceived", uid, size, Bytes(message, size));
  }
  void OnUserMessageSendResult(int64_t msgid, int error) override {
    Record("room", "OnUserMessageSendResult", msgid, error);
  }
  void OnRoomMessageSendResult(int64_t msgid, int error) override {
    Record("room", "OnRoomMessageSendResult", msgid, error);
  }
  void OnRoomModeChanged(int mode) override { Record("room", "OnRoomModeChanged", mode); }
  void OnSubscribe(const char* user_id, bool is_reconnect) override {
    Record("room", "OnSubscribe", user_id, is_reconnect);
  }
  void OnUnSubscribe(const char* user_id, bool is_reconnect) override {
    Record("room", "OnUnSubscribe", user_id, is_reconnect);
  }
  void OnRoomReserved1() override { Record("room", "OnRoomReserved1"); }
  void OnRoomReserved2() override { Record("room", "OnRoomReserved2"); }
  void OnRoomReserved3() override { Record("room", "OnRoomReserved3"); }
  void OnVideoStreamBanned(const char* uid, bool banned) override {
    Record("room", "OnVideoStreamBanned", uid, banned);
  }
  void OnAVSyncStateChange(int state) override { Record("room", "OnAVSyncStateChange", state); }
  void OnAudioStreamBanned(const char* uid, bool banned) override {
    Record("room", "OnAudioStreamBanned", uid, banned);
  }
  void OnForwardStreamStateChanged(const ForwardStreamStateInfo* infos, int info_count) override {
    Record("room", "OnForwardStreamStateChanged", Array(infos, info_count));
  }
  void OnForwardStreamEvent(const ForwardStreamEventInfo* infos, int info_count) override {
    Record("room", "OnForwardStreamEvent", Array(infos, info_count));
  }
  void OnNetworkQuality(const NetworkQualityStats* local_quality,
                        const NetworkQualityStats* remote_qualities,
                        int remote_quality_count) override {
    Record("room", "OnNetworkQuality", local_quality,
           Array(remote_qualities, remote_quality_count));
  }
};

class RecordingEngineHandler : public IRtcEngineEventHandler, public CallRecorder {
 public:
  using CallRecorder::CallRecorder;

  void OnEngineReserved1() override { Record("engine", "OnEngineReserved1"); }
  void OnEngineReserved2() override { Record("engine", "OnEngineReserved2"); }
  void OnWarning(int warn) override { Record("engine", "OnWarning", warn); }
  void OnError(int err) override { Record("engine", "OnError", err); }
  void OnAudioMixingFinished() override { Record("engine", "OnAudioMixingFinished"); }
  void OnAudioMixingStateChanged(int mix_id, int state, int error) override {
    Record("engine", "OnAudioMixingStateChanged", mix_id, state, error);
  }
  void OnAudioMixingPlayingProgress(int mix_id, int64_t progress_ms) override {
    Record("engine", "OnAudioMixingPlayingProgress", mix_id, progress_ms);
  }
  void OnAudioEffectFinished(int sound_id) override {
    Record("engine", "OnAudioEffectFinished", sound_id);
  }
  void OnLogReport(const char* log_type, const char* log_content) override {
    Record("engine", "OnLogReport", log_type, log_content);
  }
  void OnAudioPlaybackDeviceChanged(int device_type) override {
    Record("engine", "OnAudioPlaybackDeviceChanged", device_type);
  }
  void OnAudioRouteChanged(int route) override { Record("engine", "OnAudioRouteChanged", route); }
  void OnConnectionStateChanged(int state) override {
    Record("engine", "OnConnectionStateChanged", state);
  }
  void OnNetworkTypeChanged(int type) override { Record("engine", "OnNetworkTypeChanged", type); }
  void OnPerformanceAlarms(int mode, const char* room_id, int reason,
                           const PerformanceAlarmData* data) override {
    Record("engine", "OnPerformanceAlarms", mode, room_id, reason, data);
  }
  void OnMediaDeviceStateChanged(const char* device_id, int device_type, int device_state,
                                 int device_error) override {
    Record("engine", "OnMediaDeviceStateChanged", device_id, device_type, device_state,
           device_error);
  }
  void OnAudioDeviceStateChanged(const char* device_id, int device_type, int device_state,
                                 int device_error) override {
    Record("engine", "OnAudioDeviceStateChanged", device_id, device_type, device_state,
           device_error);
  }
  void OnVideoDeviceStateChanged(const char* device_id, int device_type, int device_state,
                                 int device_error) override {
    Record("engine", "OnVideoDeviceStateChanged", device_id, device_type, device_state,
           device_error);
  }
  void OnMediaDeviceWarning(const char* device_id, int device_type, int device_warning) override {
    Record("engine", "OnMediaDeviceWarning", device_id, device_type, device_warning);
  }
  void OnAudioDeviceWarning(const char* device_id, int device_type, int device_warning) override {
    Record("engine", "OnAudioDeviceWarning", device_id, device_type, device_warning);
  }
  void OnVideoDeviceWarning(const char* device_id, int device_type, int device_warning) override {
    Record("engine", "OnVideoDeviceWarning", device_id, device_type, device_warning);
  }
  void OnSysStats(const SysStats* stats) override { Record("engine", "OnSysStats", stats); }
  void OnHttpProxyStats(int state) override { Record("engine", "OnHttpProxyStats", state); }
  void OnHttpsProxyStats(int state) override { Record("engine", "OnHttpsProxyStats", state); }
  void OnSocks5ProxyStats(int state, const char* cmd, const char* proxy_address,
                          const char* local_address, const char* remote_address) override {
    Record("engine", "OnSocks5ProxyStats", state, cmd, proxy_address, local_address,
           remote_address);
  }
  void OnRecordingStateUpdate(int stream_index, int state, int error_code,
                              const RecordingInfo* info) override {
    Record("engine", "OnRecordingStateUpdate", stream_index, state, error_code, info);
  }
  void OnRecordingProgressUpdate(int stream_index, const RecordingProgress* progress,
                                 const RecordingInfo* info) override {
    Record("engine", "OnRecordingProgressUpdate", stream_index, progress, info);
  }
  void OnLoginResult(const char* uid, int error_code, int elapsed) override {
    Record("engine", "OnLoginResult", uid, error_code, elapsed);
  }
  void OnLogout() override { Record("engine", "OnLogout"); }
  void OnSetServerParams(int error) override { Record("engine", "OnSetServerParams", error); }
  void OnGetPeerOnlineStatus(const char* peer_user_id, int status) override {
    Record("engine", "OnGetPeerOnlineStatus", peer_user_id, status);
  }
  void OnUserMessageReceivedOutsideRoom(const char* uid, const char* message) override {
    Record("engine", "OnUserMessageReceivedOutsideRoom", uid, message);
  }
  void OnUserBinaryMessageReceivedOutsideRoom(const char* uid, int size,
                                              const uint8_t* message) override {
    Record("engine", "OnUserBinaryMessageReceivedOutsideRoom", uid, size, Bytes(message, size));
  }
  void OnUserMessageSendResultOutsideRoom(int64_t msgid, int error) override {
    Record("engine", "OnUserMessageSendResultOutsideRoom", msgid, error);
  }
  void OnSEIMessageReceived(const RemoteStreamKey* stream_key, const uint8_t* message,
                            int length) override {
    Record("engine", "OnSEIMessageReceived", stream_key, Bytes(message, length), length);
  }
  void onSEIStreamUpdate(const RemoteStreamKey* stream_key, int event) override {
    Record("engine", "onSEIStreamUpdate", stream_key, event);
  }
  void OnRemoteAudioPropertiesReport(const RemoteAudioPropertiesInfo* infos, int info_count,
                                     int total_remote_volume) override {
    Record("engine", "OnRemoteAudioPropertiesReport", Array(infos, info_count),
           total_remote_volume);
  }
  void OnLocalAudioPropertiesReport(const LocalAudioPropertiesInfo* infos,
                                    int info_count) override {
    Record("engine", "OnLocalAudioPropertiesReport", Array(infos, info_count));
  }
  void OnAudioPlaybackDeviceTestVolume(int volume) override {
    Record("engine", "OnAudioPlaybackDeviceTestVolume", volume);
  }
  void OnActiveSpeaker(const char* room_id, const char* uid) override {
    Record("engine", "OnActiveSpeaker", room_id, uid);
  }
  void OnStreamSyncInfoReceived(const RemoteStreamKey* stream_key, int stream_type,
                                const uint8_t* data, int length) override {
    Record("engine", "OnStreamSyncInfoReceived", stream_key, stream_type, Bytes(data, length),
           length);
  }
  void OnNetworkDetectionResult(int type, int quality, int rtt, double lost_rate, int bitrate,
                                int jitter) override {
    Record("engine", "OnNetworkDetectionResult", type, quality, rtt, lost_rate, bitrate, jitter);
  }
  void OnNetworkDetectionStopped(int reason) override {
    Record("engine", "OnNetworkDetectionStopped", reason);
  }
  void OnPlayPublicStreamResult(const char* public_stream_id, int error_code) override {
    Record("engine", "OnPlayPublicStreamResult", public_stream_id, error_code);
  }
  void OnPublicStreamDataReceived(const char* public_stream_id, const uint8_t* data,
                                  int length) override {
    Record("engine", "OnPublicStreamDataReceived", public_stream_id, Bytes(data, length), length);
  }
  void OnFirstPublicStreamVideoFrameDecoded(const char* public_stream_id,
                                            const VideoFrameInfo* info) override {
    Record("engine", "OnFirstPublicStreamVideoFrameDecoded", public_stream_id, info);
  }
  void OnRoomStateChanged(const char* room_id, const char* uid, int state,
                          const char* extra_info) override {
    Record("engine", "OnRoomStateChanged", room_id, uid, state, extra_info);
  }
  void OnStreamStateChanged(const char* room_id, const char* uid, int state,
                            const char* extra_info) override {
    Record("engine", "OnStreamStateChanged", room_id, uid, state, extra_info);
  }
  void OnLeaveRoom(const RoomStatistics* stats) override { Record("engine", "OnLeaveRoom", stats); }
  void OnTokenWillExpire() override { Record("engine", "OnTokenWillExpire"); }
  void OnAudioVolumeIndication(const AudioVolumeInfo* speakers, int speaker_number,
                               int total_volume) override {
    Record("engine", "OnAudioVolumeIndication", Array(speakers, speaker_number), total_volume);
  }
  void OnRtcStats(const RoomStatistics* stats) override { Record("engine", "OnRtcStats", stats); }
  void OnLocalStreamStats(const LocalStreamStatistics* stats) override {
    Record("engine", "OnLocalStreamStats", stats);
  }
  void OnRemoteStreamStats(const RemoteStreamStatistics* stats) override {
    Record("engine", "OnRemoteStreamStats", stats);
  }
  void OnUserJoined(const UserInfo* user_info, int elapsed) override {
    Record("engine", "OnUserJoined", user_info, elapsed);
  }
  void OnUserLeave(const char* uid, int reason) override {
    Record("engine", "OnUserLeave", uid, reason);
  }
  void OnMuteAllRemoteAudio(const char* uid, int mute_state) override {
    Record("engine", "OnMuteAllRemoteAudio", uid, mute_state);
  }
  void OnMuteAllRemoteVideo(const char* uid, int mute_state) override {
    Record("engine", "OnMuteAllRemoteVideo", uid, mute_state);
  }
  void OnUserMuteAudio(const char* uid, int mute_state) override {
    Record("engine", "OnUserMuteAudio", uid, mute_state);
  }
  void OnUserEnableLocalAudio(const char* uid, bool enabled) override {
    Record("engine", "OnUserEnableLocalAudio", uid, enabled);
  }
  void OnUserStartAudioCapture(const char* uid) override {
    Record("engine", "OnUserStartAudioCapture", uid);
  }
  void OnUserStopAudioCapture(const char* uid) override {
    Record("engine", "OnUserStopAudioCapture", uid);
  }
  void OnFirstLocalAudioFrame(int stream_index) override {
    Record("engine", "OnFirstLocalAudioFrame", stream_index);
  }
  void OnFirstRemoteAudioFrame(const RemoteStreamKey* key) override {
    Record("engine", "OnFirstRemoteAudioFrame", key);
  }
  void OnStreamRemove(const StreamInfo* stream, int reason) override {
    Record("engine", "OnStreamRemove", stream, reason);
  }
  void OnStreamAdd(const StreamInfo* stream) override { Record("engine", "OnStreamAdd", stream); }
  void onUserPublishStream(const char* uid, int type) override {
    Record("engine", "onUserPublishStream", uid, type);
  }
  void onUserUnpublishStream(const char* uid, int type, int reason) override {
    Record("engine", "onUserUnpublishStream", uid, type, reason);
  }
  void onUserPublishScreen(const char* uid, int type) override {
    Record("engine", "onUserPublishScreen", uid, type);
  }
  void onUserUnpublishScreen(const char* uid, int type, int reason) override {
    Record("engine", "onUserUnpublishScreen", uid, type, reason);
  }
  void OnStreamSubscribed(int state_code, const char* user_id, const SubscribeInfo* info) override {
    Record("engine", "OnStreamSubscribed", state_code, user_id, info);
  }
  void OnSimulcastSubscribeFallback(const SimulcastFallbackInfo* event) override {
    Record("engine", "OnSimulcastSubscribeFallback", event);
  }
  void OnStreamPublishSucceed(const char* user_id, bool is_screen) override {
    Record("engine", "OnStreamPublishSucceed", user_id, is_screen);
  }
  void OnRoomMessageReceived(const char* uid, const char* message) override {
    Record("engine", "OnRoomMessageReceived", uid, message);
  }
  void OnRoomBinaryMessageReceived(const char* uid, int size, const uint8_t* message) override {
    Record("engine", "OnRoomBinaryMessageReceived", uid, size, Bytes(message, size));
  }
  void OnUserMessageReceived(const char* uid, const char* message) override {
    Record("engine", "OnUserMessageReceived", uid, message);
  }
  void OnUserBinaryMessageReceived(const char* uid, int size, const uint8_t* message) override {
    Record("engine", "OnUserBinaryMessageReceived", uid, size, Bytes(message, size));
  }
  void OnUserMessageSendResult(int64_t msgid, int error) override {
    Record("engine", "OnUserMessageSendResult", msgid, error);
  }
  void OnRoomMessageSendResult(int64_t msgid, int error) override {
    Record("engine", "OnRoomMessageSendResult", msgid, error);
  }
  void OnRoomModeChanged(int mode) override { Record("engine", "OnRoomModeChanged", mode); }
  void OnFirstLocalVideoFrameCaptured(int stream_index, const VideoFrameInfo* info) override {
    Record("engine", "OnFirstLocalVideoFrameCaptured", stream_index, info);
  }
  void OnLocalVideoSizeChanged(int stream_index, const VideoFrameInfo* info) override {
    Record("engine", "OnLocalVideoSizeChanged", stream_index, info);
  }
  void OnRemoteVideoSizeChanged(const RemoteStreamKey* key, const VideoFrameInfo* info) override {
    Record("engine", "OnRemoteVideoSizeChanged", key, info);
  }
  void OnFirstRemoteVideoFrameDecoded(const RemoteStreamKey* key,
                                      const VideoFrameInfo* info) override {
    Record("engine", "OnFirstRemoteVideoFrameDecoded", key, info);
  }
  void OnUserMuteVideo(const char* uid, int mute_state) override {
    Record("engine", "OnUserMuteVideo", uid, mute_state);
  }
  void OnUserEnableLocalVideo(const char* uid, bool enabled) override {
    Record("engine", "OnUserEnableLocalVideo", uid, enabled);
  }
  void OnUserStartVideoCapture(const char* uid) override {
    Record("engine", "OnUserStartVideoCapture", uid);
  }
  void OnUserStopVideoCapture(const char* uid) override {
    Record("engine", "OnUserStopVideoCapture", uid);
  }
  void OnLocalAudioStateChanged(int state, int error) override {
    Record("engine", "OnLocalAudioStateChanged", state, error);
  }
  void OnRemoteAudioStateChanged(const RemoteStreamKey* key, int state, int reason) override {
    Record("engine", "OnRemoteAudioStateChanged", key, state, reason);
  }
  void OnLocalVideoStateChanged(int stream_index, int state, int error) override {
    Record("engine", "OnLocalVideoStateChanged", stream_index, state, error);
  }
  void OnRemoteVideoStateChanged(const RemoteStreamKey* key, int state, int reason) override {
    Record("engine", "OnRemoteVideoStateChanged", key, state, reason);
  }
  void OnSubscribe(const char* user_id, bool is_reconnect) override {
    Record("engine", "OnSubscribe", user_id, is_reconnect);
  }
  void OnUnSubscribe(const char* user_id, bool is_reconnect) override {
    Record("engine", "OnUnSubscribe", user_id, is_reconnect);
  }
  void OnAudioFrameSendStateChanged(const UserMetadata* user, int state) override {
    Record("engine", "OnAudioFrameSendStateChanged", user, state);
  }
  void OnVideoFrameSendStateChanged(const UserMetadata* user, int state) override {
    Record("engine", "OnVideoFrameSendStateChanged", user, state);
  }
  void OnScreenVideoFrameSendStateChanged(const UserMetadata* user, int state) override {
    Record("engine", "OnScreenVideoFrameSendStateChanged", user, state);
  }
  void OnAudioFramePlayStateChanged(const UserMetadata* user, int state) override {
    Record("engine", "OnAudioFramePlayStateChanged", user, state);
  }
  void OnVideoFramePlayStateChanged(const UserMetadata* user, int state) override {
    Record("engine", "OnVideoFramePlayStateChanged", user, state);
  }
  void OnScreenVideoFramePlayStateChanged(const UserMetadata* user, int state) override {
    Record("engine", "OnScreenVideoFramePlayStateChanged", user, state);
  }
  void OnEngineReserved3() override { Record("engine", "OnEngineReserved3"); }
  void OnEngineReserved4() override { Record("engine", "OnEngineReserved4"); }
  void OnEngineReserved5() override { Record("engine", "OnEngineReserved5"); }
  void OnVideoStreamBanned(const char* uid, bool banned) override {
    Record("engine", "OnVideoStreamBanned", uid, banned);
  }
  void OnAudioStreamBanned(const char* uid, bool banned) override {
    Record("engine", "OnAudioStreamBanned", uid, banned);
  }
  void OnForwardStreamStateChanged(const ForwardStreamStateInfo* infos, int info_count) override {
    Record("engine", "OnForwardStreamStateChanged", Array(infos, info_count));
  }
  void OnForwardStreamEvent(const ForwardStreamEventInfo* infos, int info_count) override {
    Record("engine", "OnForwardStreamEvent", Array(infos, info_count));
  }
  void OnNetworkQuality(const NetworkQualityStats* local_quality,
                        const NetworkQualityStats* remote_qualities,
                        int remote_quality_count) override {
    Record("engine", "OnNetworkQuality", local_quality,
           Array(remote_qualities, remote_quality_count));
  }
  void OnPushPublicStreamResult(const char* public_stream_id, int error_code) override {
    Record("engine", "OnPushPublicStreamResult", public_stream_id, error_code);
  }
  void onEchoTestResult(int result) override { Record("engine", "onEchoTestResult", result); }
  void OnAVSyncStateChange(int state) override { Record("engine", "OnAVSyncStateChange", state); }
  void OnCloudProxyConnected(int interval) override {
    Record("engine", "OnCloudProxyConnected", interval);
  }
  void OnServerMessageSendResult(int64_t msgid, int error,
                                 const ServerMessageData* message) override {
    Record("engine", "OnServerMessageSendResult", msgid, error, message);
  }
  void OnFirstRemoteVideoFrameRendered(const RemoteStreamKey* key,
                                       const VideoFrameInfo* info) override {
    Record("engine", "OnFirstRemoteVideoFrameRendered", key, info);
  }
  void OnFirstPublicStreamAudioFrame(const char* public_stream_id) override {
    Record("engine", "OnFirstPublicStreamAudioFrame", public_stream_id);
  }
};

}  // namespace testing_support
}  // namespace vedodado
