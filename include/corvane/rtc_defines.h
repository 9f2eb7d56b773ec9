#pragma once

// Records and codes that the engine hands to the application's event
// handlers. Pointers inside a record (texts, arrays) are owned by the engine
// and stay valid only while the handler method that received them runs; a
// handler that needs a value later copies it.

#include <cstdint>

namespace vedodado {

// Stream of a local or remote user: the camera stream or the screen stream.
enum StreamIndex : int32_t {
  kStreamIndexMain = 0,
  kStreamIndexScreen = 1,
};

// States passed to OnConnectionStateChanged.
enum ConnectionState : int32_t {
  kConnectionStateDisconnected = 1,
  kConnectionStateConnecting = 2,
  kConnectionStateConnected = 3,
  kConnectionStateReconnecting = 4,
  kConnectionStateReconnected = 5,
  kConnectionStateLost = 6,
  kConnectionStateFailed = 7,
};

// Device kinds of OnAudioDeviceStateChanged / OnAudioDeviceWarning.
enum AudioDeviceKind : int32_t {
  kAudioDeviceKindUnknown = -1,
  kAudioDeviceKindRenderDevice = 0,
  kAudioDeviceKindCaptureDevice = 1,
  kAudioDeviceKindScreenCaptureDevice = 2,
};

// Device kinds of OnVideoDeviceStateChanged / OnVideoDeviceWarning.
enum VideoDeviceKind : int32_t {
  kVideoDeviceKindUnknown = -1,
  kVideoDeviceKindRenderDevice = 0,
  kVideoDeviceKindCaptureDevice = 1,
  kVideoDeviceKindScreenCaptureDevice = 2,
};

// One remote stream: room, user and stream index.
struct RemoteStreamKey {
  const char* room_id = nullptr;
  const char* user_id = nullptr;
  int32_t stream_index = kStreamIndexMain;
};

// Size and rotation of a video frame.
struct VideoFrameInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t rotation = 0;
};

// Process and system load (OnSysStats).
struct SysStats {
  uint32_t cpu_cores = 0;
  double cpu_app_usage = 0;
  double cpu_total_usage = 0;
  double memory_usage = 0;
  uint64_t full_memory = 0;
  uint64_t total_memory_usage = 0;
  uint64_t free_memory = 0;
  double memory_ratio = 0;
  double total_memory_ratio = 0;
};

// Volume of one speaker (OnAudioVolumeIndication).
struct AudioVolumeInfo {
  int32_t linear_volume = 0;
  int32_t nonlinear_volume = 0;
  const char* uid = nullptr;
};

// Network quality of one user (OnNetworkQuality).
struct NetworkQualityStats {
  const char* uid = nullptr;
  double fraction_lost = 0;
  int32_t rtt = 0;
  int32_t total_bandwidth = 0;
  int32_t tx_quality = 0;
  int32_t rx_quality = 0;
};

// State of relaying the local streams into another room.
struct ForwardStreamStateInfo {
  const char* room_id = nullptr;
  int32_t state = 0;
  int32_t error = 0;
};

// An event of relaying the local streams into another room.
struct ForwardStreamEventInfo {
  const char* room_id = nullptr;
  int32_t event = 0;
};

// A user who joined a room.
struct UserInfo {
  const char* uid = nullptr;
  const char* extra_info = nullptr;
};

// One encoding profile of a published video stream.
struct VideoProfileInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t fps = 0;
  int32_t max_send_kbps = 0;
  int32_t scale_mode = 0;
  int32_t codec_name = 0;
  int32_t codec_mode = 0;
  int32_t encode_preference = 0;
};

// A stream published in a room (OnStreamAdd, OnStreamRemove).
struct StreamInfo {
  const char* user_id = nullptr;
  bool is_screen = false;
  bool has_video = false;
  bool has_audio = false;
  const VideoProfileInfo* profiles = nullptr;
  int32_t profile_count = 0;
  VideoProfileInfo max_profile;
};

// What the local user subscribed of a remote stream (OnStreamSubscribed).
struct SubscribeInfo {
  bool is_screen = false;
  bool sub_video = false;
  bool sub_audio = false;
  int32_t video_index = 0;
  int32_t priority = 0;
};

// A change of the subscribed or published simulcast layer.
struct SimulcastFallbackInfo {
  const char* user_id = nullptr;
  bool is_screen = false;
  int32_t before_video_index = 0;
  int32_t after_video_index = 0;
  bool before_enable = false;
  bool after_enable = false;
  int32_t reason = 0;
};

// The user and metadata of a frame send or play state change.
struct UserMetadata {
  const char* user_id = nullptr;
  const char* meta_data = nullptr;
};

// Traffic of one room (OnLeaveRoom, OnRtcStats).
struct RoomStatistics {
  uint32_t duration_s = 0;
  uint64_t tx_bytes = 0;
  uint64_t rx_bytes = 0;
  uint32_t tx_kbitrate = 0;
  uint32_t rx_kbitrate = 0;
  uint32_t tx_audio_kbitrate = 0;
  uint32_t rx_audio_kbitrate = 0;
  uint32_t tx_video_kbitrate = 0;
  uint32_t rx_video_kbitrate = 0;
  uint32_t user_count = 0;
  double cpu_app_usage = 0;
  double cpu_total_usage = 0;
  double tx_lost_rate = 0;
  double rx_lost_rate = 0;
  int32_t rtt = 0;
};

// Statistics of one local stream (OnLocalStreamStats).
struct LocalStreamStatistics {
  bool is_screen = false;
  int32_t audio_sent_kbitrate = 0;
  int32_t audio_loss_rate_percent = 0;
  int32_t audio_rtt = 0;
  int32_t video_sent_kbitrate = 0;
  int32_t video_input_frame_rate = 0;
  int32_t video_sent_frame_rate = 0;
  int32_t video_encoded_width = 0;
  int32_t video_encoded_height = 0;
  int32_t video_loss_rate_percent = 0;
  int32_t video_rtt = 0;
  int32_t tx_quality = 0;
  int32_t rx_quality = 0;
};

// Statistics of one remote stream (OnRemoteStreamStats).
struct RemoteStreamStatistics {
  const char* uid = nullptr;
  bool is_screen = false;
  int32_t audio_kbitrate = 0;
  int32_t audio_loss_rate_percent = 0;
  int32_t audio_rtt = 0;
  int32_t audio_stall_count = 0;
  int32_t video_kbitrate = 0;
  int32_t video_decoded_frame_rate = 0;
  int32_t video_width = 0;
  int32_t video_height = 0;
  int32_t video_loss_rate_percent = 0;
  int32_t video_rtt = 0;
  int32_t video_stall_count = 0;
  int32_t tx_quality = 0;
  int32_t rx_quality = 0;
};

// What a performance alarm asks of the capture (OnPerformanceAlarms).
struct PerformanceAlarmData {
  int32_t width = 0;
  int32_t height = 0;
  int32_t frame_rate = 0;
};

// Volume measures of one audio stream.
struct AudioPropertiesInfo {
  int32_t linear_volume = 0;
  int32_t nonlinear_volume = 0;
  int32_t vad = 0;
};

// Audio properties of a local stream (OnLocalAudioPropertiesReport).
struct LocalAudioPropertiesInfo {
  int32_t stream_index = kStreamIndexMain;
  AudioPropertiesInfo audio_properties_info;
};

// Audio properties of a remote stream (OnRemoteAudioPropertiesReport).
struct RemoteAudioPropertiesInfo {
  RemoteStreamKey stream_key;
  AudioPropertiesInfo audio_properties_info;
};

// A local recording file (OnRecordingStateUpdate, OnRecordingProgressUpdate).
struct RecordingInfo {
  const char* file_path = nullptr;
  int32_t video_codec_type = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// Progress of a local recording.
struct RecordingProgress {
  uint64_t duration_ms = 0;
  uint64_t file_size = 0;
};

// The answer of the application server to a server message.
struct ServerMessageData {
  int64_t length = 0;
  const char* message = nullptr;
};

}  // namespace vedodado
