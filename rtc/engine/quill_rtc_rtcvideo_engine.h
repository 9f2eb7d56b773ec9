// VedodADOVideo: the process-wide video engine of the IRTCVideo interface.
// It holds the four kits that carry the bodies of the public calls and
// forwards almost every call to one of them; it adds room creation and the
// echo-test guard of a few calls. Start-up and shutdown are EngineCore's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "corvane/rtc_video.h"
#include "rtc/engine/engine_core.h"

namespace vedodado {

// Callback id of OnCreateRoomStateChanged and its codes.
inline constexpr int32_t kCallbackCreateRoomStateChanged = 160;
inline constexpr int32_t kErrorInvalidRoomId = -1007;

// The room id rule: 1 to 128 of ASCII letters, digits, '-', '.', '_', '@'.
bool IsValidRoomId(const char* room_id);

class VedodADOVideo : public IRTCVideo, public EngineCore {
 public:
  VedodADOVideo(std::string app_id, std::shared_ptr<EngineContext> context);
  ~VedodADOVideo() override;

  // IEngineLifecycle: on the destroying thread while the engine is still
  // registered, the shared shutdown steps.
  void Shutdown() override;

  // IRTCVideo.
  void setCaptureVolume(int32_t stream_index, int32_t volume) override;
  void setPlaybackVolume(int32_t volume) override;
  void setEarMonitorMode(int32_t mode) override;
  void setEarMonitorVolume(int32_t volume) override;
  void startAudioCapture() override;
  void stopAudioCapture() override;
  void setAudioScenario(int32_t scenario) override;
  int setVoiceChangerType(int32_t type) override;
  int setVoiceReverbType(int32_t type) override;
  void setAudioProfile(int32_t profile) override;
  int setAudioSourceType(int32_t type) override;
  int setAudioRenderType(int32_t type) override;
  bool pushExternalAudioFrame(IAudioFrame* frame) override;
  bool pullExternalAudioFrame(IAudioFrame* frame) override;
  void startVideoCapture() override;
  void stopVideoCapture() override;
  int setVideoCaptureConfig(const VideoCaptureConfig& config) override;
  int enableSimulcastMode(bool enabled) override;
  int setVideoEncoderConfig(int32_t stream_index, const VideoEncoderConfig* solutions,
                            int32_t count) override;
  int setVideoEncoderConfig(const VideoEncoderConfig* configs, int32_t count) override;
  int setVideoEncoderConfig(const VideoEncoderConfig& config) override;
  int setScreenVideoEncoderConfig(const ScreenVideoEncoderConfig& config) override;
  int setLocalVideoCanvas(int32_t stream_index, const VideoCanvas& canvas) override;
  void updateLocalVideoCanvas(int32_t stream_index, int32_t render_mode,
                              uint32_t background_color) override;
  void setRemoteStreamVideoCanvas(const RemoteStreamKey& stream,
                                  const VideoCanvas& canvas) override;
  void updateRemoteStreamVideoCanvas(const RemoteStreamKey& stream, int32_t render_mode,
                                     uint32_t background_color) override;
  void setLocalVideoSink(int32_t stream_index, IVideoSink* sink,
                         int32_t required_format) override;
  void setRemoteVideoSink(const RemoteStreamKey& stream, IVideoSink* sink,
                          int32_t required_format) override;
  int pushScreenAudioFrame(IAudioFrame* frame) override;
  void pushScreenAudioFrame(const int16_t* data, int32_t samples_per_channel, int32_t reserved,
                            int32_t channels, int32_t sample_rate) override;
  int switchCamera(int32_t camera_id) override;
  bool pushScreenVideoFrame(IVideoFrame* frame) override;
  void updateScreenCaptureRegion(const Rectangle& region_rect) override;
  int startScreenVideoCapture(const ScreenCaptureSourceInfo& source_info,
                              const ScreenCaptureParameters& capture_params) override;
  void stopScreenVideoCapture() override;
  void updateScreenCaptureHighlightConfig(const HighlightConfig& highlight_config) override;
  void updateScreenCaptureMouseCursor(int32_t capture_mouse_cursor) override;
  void updateScreenCaptureFilterConfig(const ScreenFilterConfig& filter_config) override;
  IScreenCaptureSourceList* getScreenCaptureSourceList() override;
  IVideoFrame* getThumbnail(int32_t source_type, int64_t source_id, int32_t max_width,
                            int32_t max_height) override;
  IVideoFrame* getWindowAppIcon(int64_t source_id, int32_t max_width,
                                int32_t max_height) override;
  void setVideoSourceType(int32_t stream_index, int32_t type) override;
  bool pushExternalVideoFrame(IVideoFrame* frame) override;
  void reserved43() override;
  int setAudioPlaybackDevice(int32_t device) override;
  int setAudioRoute(int32_t route) override;
  int setDefaultAudioRoute(int32_t route) override;
  int getAudioRoute() override;
  IRTCRoom* createRTCRoom(const char* room_id) override;
  int setPublishFallbackOption(int32_t option) override;
  int setSubscribeFallbackOption(int32_t option) override;
  int setRemoteUserPriority(const char* room_id, const char* user_id,
                            int32_t priority) override;
  int setBusinessId(const char* business_id) override;
  int setVideoRotationMode(int32_t rotation_mode) override;
  void setLocalVideoMirrorType(int32_t mirror_type) override;
  IVideoEffect* getVideoEffectInterface() override;
  int enableEffectBeauty(bool enable) override;
  int setBeautyIntensity(int32_t beauty_mode, float intensity) override;
  void setVideoOrientation(int32_t orientation) override;
  ICameraControl* getCameraControl() override;
  void setEncryptInfo(int32_t aes_type, const char* key, int32_t key_size) override;
  void setCustomizeEncryptHandler(IEncryptHandler* handler) override;
  void enableAudioFrameCallback(int32_t method, AudioFormat format) override;
  void disableAudioFrameCallback(int32_t method) override;
  void registerAudioFrameObserver(IAudioFrameObserver* observer) override;
  void registerLocalAudioProcessor(IAudioProcessor* processor, AudioFormat format) override;
  void registerAudioProcessor(IAudioProcessor* processor) override;
  void enableAudioProcessor(int32_t method, AudioFormat format) override;
  void disableAudioProcessor(int32_t method) override;
  void registerVideoFrameObserver(IVideoFrameObserver* observer) override;
  int registerLocalVideoProcessor(IVideoProcessor* processor, int32_t format) override;
  int sendSEIMessage(int32_t stream_index, const uint8_t* message, int32_t length,
                     int32_t repeat_count) override;
  IVideoDeviceManager* getVideoDeviceManager() override;
  IAudioDeviceManager* getAudioDeviceManager() override;
  void registerRemoteAudioFrameObserver(IRemoteAudioFrameObserver* observer) override;
  int startFileRecording(int32_t stream_index, const RecordingConfig& config,
                         int32_t recording_type) override;
  void stopFileRecording(int32_t stream_index) override;
  void enableExternalSoundCard(bool enable) override;
  void setRuntimeParameters(const char* json_string) override;
  void startASR(const RTCASRConfig& config, IASREngineEventHandler* handler) override;
  void stopASR() override;
  int feedback(const int32_t* problems, int32_t problem_count, const char* problem_desc) override;
  IAudioMixingManager* getAudioMixingManager() override;
  int login(const char* token, const char* uid) override;
  void logout() override;
  void updateLoginToken(const char* token) override;
  void setServerParams(const char* signature, const char* url) override;
  void getPeerOnlineStatus(const char* peer_user_id) override;
  int64_t sendUserMessageOutsideRoom(const char* uid, const char* message,
                                     int32_t config) override;
  int64_t sendUserBinaryMessageOutsideRoom(const char* uid, int32_t length,
                                           const uint8_t* message, int32_t config) override;
  int64_t sendServerMessage(const char* message) override;
  int64_t sendServerBinaryMessage(int32_t length, const uint8_t* message) override;
  int startNetworkDetection(bool probe_uplink, int32_t expected_uplink_bitrate,
                            bool probe_downlink, int32_t expected_downlink_bitrate) override;
  void stopNetworkDetection() override;
  void setScreenAudioSourceType(int32_t source_type) override;
  void setScreenAudioStreamIndex(int32_t stream_index) override;
  void startScreenAudioCapture(const char* device_id) override;
  void startScreenAudioCapture() override;
  void stopScreenAudioCapture() override;
  void setExtensionConfig(const char* group_id) override;
  void sendScreenCaptureExtensionMessage(const char* message, int32_t size) override;
  void startScreenCapture(int32_t media_type, void* context) override;
  void startScreenCapture(int32_t media_type, const char* bundle_id) override;
  void startLiveTranscoding(const char* task_id, ITranscoderParam* param,
                            ITranscoderObserver* observer) override;
  void stopLiveTranscoding(const char* task_id) override;
  void updateLiveTranscoding(const char* task_id, ITranscoderParam* param) override;
  void startPushSingleStreamToCDN(const char* task_id, IPushSingleStreamParam* param,
                                  IPushSingleStreamObserver* observer) override;
  void stopPushStreamToCDN(const char* task_id) override;
  int startPushPublicStream(const char* public_stream_id, IPublicStreamParam* param) override;
  int stopPushPublicStream(const char* public_stream_id) override;
  int updatePublicStreamParam(const char* public_stream_id, IPublicStreamParam* param) override;
  void updateScreenCapture(int32_t media_type) override;
  void enableAudioPropertiesReport(const AudioPropertiesConfig& config) override;
  void setRemoteAudioPlaybackVolume(const char* room_id, const char* user_id,
                                    int32_t volume) override;
  void enableVocalInstrumentBalance(bool enable) override;
  void enablePlaybackDucking(bool enable) override;
  void registerLocalEncodedVideoFrameObserver(ILocalEncodedVideoFrameObserver* observer) override;
  void registerRemoteEncodedVideoFrameObserver(
      IRemoteEncodedVideoFrameObserver* observer) override;
  void setExternalVideoEncoderEventHandler(IExternalVideoEncoderEventHandler* handler) override;
  bool pushExternalEncodedVideoFrame(int32_t stream_index, int32_t video_index,
                                     IEncodedVideoFrame* frame) override;
  void setVideoDecoderConfig(const RemoteStreamKey& stream, int32_t config) override;
  void requestRemoteVideoKeyFrame(const RemoteStreamKey& stream) override;
  int sendStreamSyncInfo(const uint8_t* data, int32_t length,
                         const StreamSycnInfoConfig& info) override;
  void setLocalVoicePitch(int32_t pitch) override;
  void muteAudioPlayback(int32_t mute_state) override;
  int startPlayPublicStream(const char* public_stream_id) override;
  int stopPlayPublicStream(const char* public_stream_id) override;
  int setPublicStreamVideoCanvas(const char* public_stream_id,
                                 const VideoCanvas& canvas) override;
  void setPublicStreamVideoSink(const char* public_stream_id, IVideoSink* sink,
                                int32_t required_format) override;
  void setVideoWatermark(int32_t stream_index, const char* image_path,
                         const VideoWatermarkConfig& config) override;
  void clearVideoWatermark(int32_t stream_index) override;
  void startCloudProxy(const CloudProxyConfiguration& configuration) override;
  void stopCloudProxy() override;
  int startEchoTest(const EchoTestConfig& config, uint32_t play_delay_time) override;
  int stopEchoTest() override;
};

// The process-wide video engine behind the exports.
IRTCVideo* CreateVideoEngine(const char* app_id, IRTCVideoEventHandler* handler,
                             const char* parameters);
void DestroyVideoEngine();
bool IsVideoEngineInstance(const void* engine);
// The engine itself while it exists (no lock; for the exports that take a
// handle).
VedodADOVideo* VideoEngineInstance();

// Texts of getErrorDescription.
const char* ErrorDescriptionOf(int32_t code);

}  // namespace vedodado
