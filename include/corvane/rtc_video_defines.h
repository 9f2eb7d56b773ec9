#pragma once

// Records the application hands to the video engine's calls (IRTCVideo).
// The engine copies what it keeps; pointers inside a record need to stay
// valid only while the call runs.

#include <cstdint>

namespace vedodado {

// Objects the engine or the application provides, used through pointers.
class IAudioDeviceManager;
class IAudioFrame;
class IAudioFrameObserver;
class IAudioMixingManager;
class IAudioProcessor;
class IASREngineEventHandler;
class ICameraControl;
class IEncodedVideoFrame;
class IEncryptHandler;
class IExternalVideoEncoderEventHandler;
class ILocalEncodedVideoFrameObserver;
class IPublicStreamParam;
class IPushSingleStreamParam;
class IPushSingleStreamObserver;
class IRemoteAudioFrameObserver;
class IRemoteEncodedVideoFrameObserver;
class IScreenCaptureSourceList;
class ITranscoderObserver;
class ITranscoderParam;
class IVideoDeviceManager;
class IVideoEffect;
class IVideoFrame;
class IVideoFrameObserver;
class IVideoProcessor;
class IVideoSink;
struct RemoteStreamKey;

// Sample rate in Hz and channel count of an audio frame callback or
// processor.
struct AudioFormat {
  int32_t sample_rate = 48000;
  int32_t channel = 1;
};

// Periodic audio properties report: interval in ms (0 or less switches it
// off) and two switches handed to the audio engine.
struct AudioPropertiesConfig {
  int32_t interval = 100;
  bool enable_spectrum = false;
  bool enable_vad = false;
};

// Stream synchronisation data: the stream it travels with, and how often it
// is repeated.
struct StreamSycnInfoConfig {
  int32_t stream_index = 0;
  int32_t repeat_count = 0;
  int32_t stream_type = 0;
};

// Camera capture request.
struct VideoCaptureConfig {
  int32_t capture_preference = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t frame_rate = 0;
};

// One encoded resolution of the main stream (arrays of them are ordered
// largest first).
struct VideoEncoderConfig {
  int32_t width = 640;
  int32_t height = 360;
  int32_t frame_rate = 15;
  int32_t max_bitrate = -1;
  int32_t encoder_preference = 0;
};

// The screen stream's encoding, same fields.
struct ScreenVideoEncoderConfig {
  int32_t width = 1920;
  int32_t height = 1080;
  int32_t frame_rate = 15;
  int32_t max_bitrate = -1;
  int32_t encoder_preference = 0;
};

// Where and how a video stream is rendered.
struct VideoCanvas {
  void* view = nullptr;
  int32_t render_mode = 1;
  uint32_t background_color = 0;
};

struct Rectangle {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct HighlightConfig {
  bool enable_highlight = true;
  uint32_t border_color = 0xFF29CCA3;
  int32_t border_width = 4;
};

struct ScreenFilterConfig {
  void* const* excluded_window_list = nullptr;
  int32_t excluded_window_num = 0;
};

// A screen or window that can be captured.
struct ScreenCaptureSourceInfo {
  int32_t type = 0;
  int64_t source_id = 0;
  const char* source_name = nullptr;
  const char* application = nullptr;
  int32_t pid = 0;
  bool primary_monitor = false;
  Rectangle region_rect;
};

struct ScreenCaptureParameters {
  int32_t content_hint = 0;
  Rectangle region_rect;
  int32_t capture_mouse_cursor = 0;
  ScreenFilterConfig filter_config;
  HighlightConfig highlight_config;
};

// Screen capture limits of the older engine's screen calls. Unlike the cursor
// state of ScreenCaptureParameters (0 captures), the flag here is set to
// capture the cursor.
struct ScreenCaptureProfile {
  int32_t max_width = 0;
  int32_t max_height = 0;
  int32_t frame_rate = 0;
  int32_t bitrate = 0;  // kbit/s
  bool capture_mouse_cursor = false;
  void* const* excluded_window_list = nullptr;
  int32_t excluded_window_num = 0;
  HighlightConfig highlight_config;
};

// A watermark's place, relative to the frame (0..1).
struct RelativeRect {
  float x = 0.f;
  float y = 0.f;
  float width = 0.f;
  float height = 0.f;
};

struct VideoWatermarkConfig {
  bool visible_in_preview = true;
  RelativeRect position_in_landscape_mode;
  RelativeRect position_in_portrait_mode;
};

// Local recording of a stream.
struct RecordingConfig {
  const char* dir_path = nullptr;
  int32_t file_type = 0;
};

// Speech recognition.
struct RTCASRConfig {
  const char* app_id = nullptr;
  const char* user_id = nullptr;
  int32_t authorization_type = 0;
  const char* access_token = nullptr;
  const char* secret_key = nullptr;
  int32_t acoustic_model = 0;
  const char* cluster = nullptr;
};

struct CloudProxyInfo {
  const char* cloud_proxy_ip = nullptr;
  int32_t cloud_proxy_port = 0;
};

struct CloudProxyConfiguration {
  const CloudProxyInfo* cloud_proxies = nullptr;
  int32_t cloud_proxy_count = 0;
};

// A loop-back test of the local devices through the service.
struct EchoTestConfig {
  void* view = nullptr;
  bool enable_audio = true;
  bool enable_video = true;
  int32_t audio_report_interval = 1000;
  const char* uid = nullptr;
  const char* room_id = nullptr;
  const char* token = nullptr;
};

}  // namespace vedodado
