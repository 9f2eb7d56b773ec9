#pragma once

// The video engine: one per process, made by createRTCVideo and taken down
// by destroyRTCVideo. Calls may come from any application thread; they
// return at once (getters wait for the engine's worker) and report their
// outcome, where there is one, through the engine's event handler. The
// order of the methods is part of the interface.

#include <cstdint>

#include "corvane/corvane_api.h"
#include "corvane/rtc_defines.h"
#include "corvane/rtc_video_defines.h"

namespace vedodado {

class IRTCRoom;
class IRTCVideoEventHandler;

class IRTCVideo {
 public:
  // Audio capture, playback and effects.
  virtual void setCaptureVolume(int32_t stream_index, int32_t volume) = 0;
  virtual void setPlaybackVolume(int32_t volume) = 0;
  virtual void setEarMonitorMode(int32_t mode) = 0;
  virtual void setEarMonitorVolume(int32_t volume) = 0;
  virtual void startAudioCapture() = 0;
  virtual void stopAudioCapture() = 0;
  virtual void setAudioScenario(int32_t scenario) = 0;
  virtual int setVoiceChangerType(int32_t type) = 0;
  virtual int setVoiceReverbType(int32_t type) = 0;
  virtual void setAudioProfile(int32_t profile) = 0;
  virtual int setAudioSourceType(int32_t type) = 0;
  virtual int setAudioRenderType(int32_t type) = 0;
  virtual bool pushExternalAudioFrame(IAudioFrame* frame) = 0;
  virtual bool pullExternalAudioFrame(IAudioFrame* frame) = 0;

  // Camera, encoding and rendering.
  virtual void startVideoCapture() = 0;
  virtual void stopVideoCapture() = 0;
  virtual int setVideoCaptureConfig(const VideoCaptureConfig& config) = 0;
  virtual int enableSimulcastMode(bool enabled) = 0;
  virtual int setVideoEncoderConfig(int32_t stream_index, const VideoEncoderConfig* solutions,
                                    int32_t count) = 0;
  virtual int setVideoEncoderConfig(const VideoEncoderConfig* configs, int32_t count) = 0;
  virtual int setVideoEncoderConfig(const VideoEncoderConfig& config) = 0;
  virtual int setScreenVideoEncoderConfig(const ScreenVideoEncoderConfig& config) = 0;
  virtual int setLocalVideoCanvas(int32_t stream_index, const VideoCanvas& canvas) = 0;
  virtual void updateLocalVideoCanvas(int32_t stream_index, int32_t render_mode,
                                      uint32_t background_color) = 0;
  virtual void setRemoteStreamVideoCanvas(const RemoteStreamKey& stream,
                                          const VideoCanvas& canvas) = 0;
  virtual void updateRemoteStreamVideoCanvas(const RemoteStreamKey& stream, int32_t render_mode,
                                             uint32_t background_color) = 0;
  virtual void setLocalVideoSink(int32_t stream_index, IVideoSink* sink,
                                 int32_t required_format) = 0;
  virtual void setRemoteVideoSink(const RemoteStreamKey& stream, IVideoSink* sink,
                                  int32_t required_format) = 0;

  // Screen audio frames.
  virtual int pushScreenAudioFrame(IAudioFrame* frame) = 0;
  virtual void pushScreenAudioFrame(const int16_t* data, int32_t samples_per_channel,
                                    int32_t reserved, int32_t channels, int32_t sample_rate) = 0;

  virtual int switchCamera(int32_t camera_id) = 0;

  // Screen capture.
  virtual bool pushScreenVideoFrame(IVideoFrame* frame) = 0;
  virtual void updateScreenCaptureRegion(const Rectangle& region_rect) = 0;
  virtual int startScreenVideoCapture(const ScreenCaptureSourceInfo& source_info,
                                      const ScreenCaptureParameters& capture_params) = 0;
  virtual void stopScreenVideoCapture() = 0;
  virtual void updateScreenCaptureHighlightConfig(const HighlightConfig& highlight_config) = 0;
  virtual void updateScreenCaptureMouseCursor(int32_t capture_mouse_cursor) = 0;
  virtual void updateScreenCaptureFilterConfig(const ScreenFilterConfig& filter_config) = 0;
  virtual IScreenCaptureSourceList* getScreenCaptureSourceList() = 0;
  virtual IVideoFrame* getThumbnail(int32_t source_type, int64_t source_id, int32_t max_width,
                                    int32_t max_height) = 0;
  virtual IVideoFrame* getWindowAppIcon(int64_t source_id, int32_t max_width,
                                        int32_t max_height) = 0;

  // External video source.
  virtual void setVideoSourceType(int32_t stream_index, int32_t type) = 0;
  virtual bool pushExternalVideoFrame(IVideoFrame* frame) = 0;
  // Kept for binary compatibility; does nothing.
  virtual void reserved43() = 0;

  // Audio routes.
  virtual int setAudioPlaybackDevice(int32_t device) = 0;
  virtual int setAudioRoute(int32_t route) = 0;
  virtual int setDefaultAudioRoute(int32_t route) = 0;
  virtual int getAudioRoute() = 0;

  // Rooms: a new room with a unique id, or null (the reason comes as
  // OnCreateRoomStateChanged).
  virtual IRTCRoom* createRTCRoom(const char* room_id) = 0;

  // Room preferences.
  virtual int setPublishFallbackOption(int32_t option) = 0;
  virtual int setSubscribeFallbackOption(int32_t option) = 0;
  virtual int setRemoteUserPriority(const char* room_id, const char* user_id,
                                    int32_t priority) = 0;
  virtual int setBusinessId(const char* business_id) = 0;

  // Local video presentation and effects.
  virtual int setVideoRotationMode(int32_t rotation_mode) = 0;
  virtual void setLocalVideoMirrorType(int32_t mirror_type) = 0;
  virtual IVideoEffect* getVideoEffectInterface() = 0;
  virtual int enableEffectBeauty(bool enable) = 0;
  virtual int setBeautyIntensity(int32_t beauty_mode, float intensity) = 0;
  virtual void setVideoOrientation(int32_t orientation) = 0;
  virtual ICameraControl* getCameraControl() = 0;

  // Media encryption.
  virtual void setEncryptInfo(int32_t aes_type, const char* key, int32_t key_size) = 0;
  virtual void setCustomizeEncryptHandler(IEncryptHandler* handler) = 0;

  // Audio frames, observers and processors.
  virtual void enableAudioFrameCallback(int32_t method, AudioFormat format) = 0;
  virtual void disableAudioFrameCallback(int32_t method) = 0;
  virtual void registerAudioFrameObserver(IAudioFrameObserver* observer) = 0;
  virtual void registerLocalAudioProcessor(IAudioProcessor* processor, AudioFormat format) = 0;
  virtual void registerAudioProcessor(IAudioProcessor* processor) = 0;
  virtual void enableAudioProcessor(int32_t method, AudioFormat format) = 0;
  virtual void disableAudioProcessor(int32_t method) = 0;

  // Video frames, observers and processors.
  virtual void registerVideoFrameObserver(IVideoFrameObserver* observer) = 0;
  virtual int registerLocalVideoProcessor(IVideoProcessor* processor, int32_t format) = 0;
  virtual int sendSEIMessage(int32_t stream_index, const uint8_t* message, int32_t length,
                             int32_t repeat_count) = 0;

  // Device managers, owned by the engine.
  virtual IVideoDeviceManager* getVideoDeviceManager() = 0;
  virtual IAudioDeviceManager* getAudioDeviceManager() = 0;
  virtual void registerRemoteAudioFrameObserver(IRemoteAudioFrameObserver* observer) = 0;

  // Local recording.
  virtual int startFileRecording(int32_t stream_index, const RecordingConfig& config,
                                 int32_t recording_type) = 0;
  virtual void stopFileRecording(int32_t stream_index) = 0;

  virtual void enableExternalSoundCard(bool enable) = 0;
  virtual void setRuntimeParameters(const char* json_string) = 0;

  // Speech recognition.
  virtual void startASR(const RTCASRConfig& config, IASREngineEventHandler* handler) = 0;
  virtual void stopASR() = 0;

  virtual int feedback(const int32_t* problems, int32_t problem_count,
                       const char* problem_desc) = 0;
  virtual IAudioMixingManager* getAudioMixingManager() = 0;

  // Real-time messages outside rooms.
  virtual int login(const char* token, const char* uid) = 0;
  virtual void logout() = 0;
  virtual void updateLoginToken(const char* token) = 0;
  virtual void setServerParams(const char* signature, const char* url) = 0;
  virtual void getPeerOnlineStatus(const char* peer_user_id) = 0;
  virtual int64_t sendUserMessageOutsideRoom(const char* uid, const char* message,
                                             int32_t config) = 0;
  virtual int64_t sendUserBinaryMessageOutsideRoom(const char* uid, int32_t length,
                                                   const uint8_t* message, int32_t config) = 0;
  virtual int64_t sendServerMessage(const char* message) = 0;
  virtual int64_t sendServerBinaryMessage(int32_t length, const uint8_t* message) = 0;

  // Network quality probing.
  virtual int startNetworkDetection(bool probe_uplink, int32_t expected_uplink_bitrate,
                                    bool probe_downlink, int32_t expected_downlink_bitrate) = 0;
  virtual void stopNetworkDetection() = 0;

  // Screen audio.
  virtual void setScreenAudioSourceType(int32_t source_type) = 0;
  virtual void setScreenAudioStreamIndex(int32_t stream_index) = 0;
  virtual void startScreenAudioCapture(const char* device_id) = 0;
  virtual void startScreenAudioCapture() = 0;
  virtual void stopScreenAudioCapture() = 0;

  // Engine-level screen capture and its extension.
  virtual void setExtensionConfig(const char* group_id) = 0;
  virtual void sendScreenCaptureExtensionMessage(const char* message, int32_t size) = 0;
  virtual void startScreenCapture(int32_t media_type, void* context) = 0;
  virtual void startScreenCapture(int32_t media_type, const char* bundle_id) = 0;

  // Transcoding, pushing to CDN and public streams.
  virtual void startLiveTranscoding(const char* task_id, ITranscoderParam* param,
                                    ITranscoderObserver* observer) = 0;
  virtual void stopLiveTranscoding(const char* task_id) = 0;
  virtual void updateLiveTranscoding(const char* task_id, ITranscoderParam* param) = 0;
  virtual void startPushSingleStreamToCDN(const char* task_id, IPushSingleStreamParam* param,
                                          IPushSingleStreamObserver* observer) = 0;
  virtual void stopPushStreamToCDN(const char* task_id) = 0;
  virtual int startPushPublicStream(const char* public_stream_id, IPublicStreamParam* param) = 0;
  virtual int stopPushPublicStream(const char* public_stream_id) = 0;
  virtual int updatePublicStreamParam(const char* public_stream_id,
                                      IPublicStreamParam* param) = 0;
  virtual void updateScreenCapture(int32_t media_type) = 0;

  virtual void enableAudioPropertiesReport(const AudioPropertiesConfig& config) = 0;
  virtual void setRemoteAudioPlaybackVolume(const char* room_id, const char* user_id,
                                            int32_t volume) = 0;
  virtual void enableVocalInstrumentBalance(bool enable) = 0;
  virtual void enablePlaybackDucking(bool enable) = 0;

  // Encoded video.
  virtual void registerLocalEncodedVideoFrameObserver(
      ILocalEncodedVideoFrameObserver* observer) = 0;
  virtual void registerRemoteEncodedVideoFrameObserver(
      IRemoteEncodedVideoFrameObserver* observer) = 0;
  virtual void setExternalVideoEncoderEventHandler(
      IExternalVideoEncoderEventHandler* handler) = 0;
  virtual bool pushExternalEncodedVideoFrame(int32_t stream_index, int32_t video_index,
                                             IEncodedVideoFrame* frame) = 0;
  virtual void setVideoDecoderConfig(const RemoteStreamKey& stream, int32_t config) = 0;
  virtual void requestRemoteVideoKeyFrame(const RemoteStreamKey& stream) = 0;

  virtual int sendStreamSyncInfo(const uint8_t* data, int32_t length,
                                 const StreamSycnInfoConfig& info) = 0;
  virtual void setLocalVoicePitch(int32_t pitch) = 0;
  virtual void muteAudioPlayback(int32_t mute_state) = 0;

  // Playing public streams.
  virtual int startPlayPublicStream(const char* public_stream_id) = 0;
  virtual int stopPlayPublicStream(const char* public_stream_id) = 0;
  virtual int setPublicStreamVideoCanvas(const char* public_stream_id,
                                         const VideoCanvas& canvas) = 0;
  virtual void setPublicStreamVideoSink(const char* public_stream_id, IVideoSink* sink,
                                        int32_t required_format) = 0;

  // Watermark.
  virtual void setVideoWatermark(int32_t stream_index, const char* image_path,
                                 const VideoWatermarkConfig& config) = 0;
  virtual void clearVideoWatermark(int32_t stream_index) = 0;

  // Cloud proxy: started only with at least one proxy.
  virtual void startCloudProxy(const CloudProxyConfiguration& configuration) = 0;
  virtual void stopCloudProxy() = 0;

  // Echo test.
  virtual int startEchoTest(const EchoTestConfig& config, uint32_t play_delay_time) = 0;
  virtual int stopEchoTest() = 0;

 protected:
  // The engine is destroyed only through destroyRTCVideo.
  ~IRTCVideo() = default;
};

}  // namespace vedodado

// The process-wide video engine: made on the first call and handed to every
// later caller (whose arguments are then ignored) until destroyRTCVideo.
// Null when the app id or the handler is missing. The application keeps the
// handler alive until destroyRTCVideo returns. `parameters` is a JSON object
// text or null.
CORVANE_EXTERN_C_API vedodado::IRTCVideo* createRTCVideo(
    const char* app_id, vedodado::IRTCVideoEventHandler* event_handler, const char* parameters);
// Takes the video engine down; nothing happens without one.
CORVANE_EXTERN_C_API void destroyRTCVideo();
// True when the pointer is the process-wide video engine (true for null
// while there is none).
CORVANE_EXTERN_C_API bool isVideoInstance(const void* engine);
// A fixed English description of a result code; "No description." for
// codes without one. Never null; the text is static.
CORVANE_EXTERN_C_API const char* getErrorDescription(int32_t code);
