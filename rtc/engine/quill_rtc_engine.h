// VedodAdoEngine: the engine of the older interface (IRtcEngine). Any number
// may live at once, each with an engine context of its own. Almost every
// call is forwarded to one of the four kits; the room calls act on the
// engine's one current room and on the pending room settings handed to
// every room it joins.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "corvane/rtc_engine.h"
#include "rtc/engine/engine_core.h"
#include "rtc/room/pending_room_settings.h"
#include "src/vexa/base/rw_guard.h"

namespace vedodado {

class RtcRoomProxy;

class VedodAdoEngine : public IRtcEngine, public EngineCore {
 public:
  VedodAdoEngine(std::string app_id, std::shared_ptr<EngineContext> context);
  ~VedodAdoEngine() override;

  // IEngineLifecycle: stops a running echo test, then the shared shutdown
  // steps with the current room destroyed.
  void Shutdown() override;

  std::string GetAppId() const { return app_id_; }
  std::string GetBusinessId() const;
  // A copy of the pending room settings (for the engine's own checks).
  PendingRoomSettings pending_settings() const;
  // The current room, or null (read under the call guard).
  RtcRoomProxy* current_room();

  // IRtcEngine.
  int JoinRoom(const char* token, const char* room_id, const JoinUserInfo& user_info,
               const JoinRoomConfig& room_config) override;
  int JoinRoom(const char* token, const char* room_id, const JoinUserInfo& user_info,
               RoomProfileType profile) override;
  void SetRecordingVolume(int32_t volume) override;
  void SetCaptureVolume(int32_t stream_index, int32_t volume) override;
  void SetPlaybackVolume(int32_t volume) override;
  void SetEarMonitorMode(int32_t mode) override;
  void SetEarMonitorVolume(int32_t volume) override;
  void StartMixScreenAudioToMainStream() override;
  void StopMixScreenAudioToMainStream() override;
  void SetScreenAudioVolumeBeforeMixing(int32_t volume) override;
  void StartAudioCapture() override;
  void StopAudioCapture() override;
  void SetAudioScenario(int32_t scenario) override;
  int SetVoiceChangerType(int32_t type) override;
  int SetVoiceReverbType(int32_t type) override;
  void SetAudioProfile(int32_t profile) override;
  void MuteLocalAudio(MuteState mute_state) override;
  bool EnableExternalAudioDevice(const AudioFormat& record_format,
                                 const AudioFormat& playout_format) override;
  void DisableExternalAudioDevice() override;
  bool PushExternalAudioFrame(IAudioFrame* frame) override;
  bool PushExternalAudioFrame(const int8_t* data, int32_t samples) override;
  bool PullExternalAudioFrame(IAudioFrame* frame) override;
  bool PullExternalAudioFrame(int8_t* data, int32_t samples) override;
  int SetAudioSourceType(int32_t type) override;
  int SetAudioRenderType(int32_t type) override;
  void StartAudioMixing(const char* file_path, bool loopback, bool replace,
                        int32_t cycle) override;
  void StopAudioMixing() override;
  void PauseAudioMixing() override;
  void ResumeAudioMixing() override;
  void AdjustAudioMixingVolume(int32_t volume) override;
  void AdjustAudioMixingPlayoutVolume(int32_t volume) override;
  void AdjustAudioMixingPublishVolume(int32_t volume) override;
  int GetAudioMixingDuration() override;
  int GetAudioMixingCurrentPosition() override;
  void SetAudioMixingPosition(int32_t position_ms) override;
  int GetEffectVolume(int32_t sound_id) override;
  int SetVolumeOfEffect(int32_t sound_id, int32_t volume) override;
  int PlayEffect(int32_t sound_id, const char* file_path, bool loop, int32_t cycle,
                 int32_t volume) override;
  int PreloadEffect(int32_t sound_id, const char* file_path) override;
  int UnloadEffect(int32_t sound_id) override;
  int StopEffect(int32_t sound_id) override;
  int PauseEffect(int32_t sound_id) override;
  int ResumeEffect(int32_t sound_id) override;
  void SetEffectsVolume(int32_t volume) override;
  void StopAllEffects() override;
  void PauseAllEffects() override;
  void ResumeAllEffects() override;
  void UnloadAllEffects() override;
  int SetAudioPlayoutMixStream(bool enable, int32_t sample_rate, int32_t channels) override;
  int GetPcmMixingBacklog() override;
  bool PushPcmToMixingStream(const int16_t* data, int32_t samples) override;
  void StartVideoCapture() override;
  void StopVideoCapture() override;
  int SetVideoCaptureConfig(const VideoCaptureConfig& config) override;
  int EnableSimulcastMode(bool enabled) override;
  int SetVideoEncoderConfig(const VideoEncoderConfig* profiles, int32_t count) override;
  int SetVideoEncoderConfig(VideoEncoderConfigSelector selector,
                            const VideoEncoderConfig* profiles, int32_t count) override;
  int SetVideoEncoderConfig(const VideoEncoderConfig* profiles, int32_t count,
                            int32_t reserved) override;
  int SetVideoEncoderConfig(const VideoEncoderConfig& profile) override;
  int SetVideoEncoderConfig(int32_t stream_index, const VideoEncoderConfig* solutions,
                            int32_t count) override;
  int SetLocalVideoCanvas(int32_t stream_index, const VideoCanvas& canvas) override;
  void UpdateLocalVideoCanvas(int32_t stream_index, int32_t render_mode,
                              uint32_t background_color) override;
  void SetRemoteStreamVideoCanvas(const RemoteStreamKey& stream,
                                  const VideoCanvas& canvas) override;
  void UpdateRemoteStreamVideoCanvas(const RemoteStreamKey& stream, int32_t render_mode,
                                     uint32_t background_color) override;
  void SetLocalVideoSink(int32_t stream_index, IVideoSink* sink,
                         int32_t required_format) override;
  void SetRemoteVideoSink(const RemoteStreamKey& stream, IVideoSink* sink,
                          int32_t required_format) override;
  void MuteLocalVideo(MuteState mute_state) override;
  int PushScreenAudioFrame(IAudioFrame* frame) override;
  void PushScreenAudioFrame(const int16_t* data, int32_t samples_per_channel, int32_t reserved,
                            int32_t channels, int32_t sample_rate) override;
  int SwitchCamera(int32_t camera_id) override;
  bool PushScreenVideoFrame(IVideoFrame* frame) override;
  int StartScreenVideoCapture(int64_t window_id, const Rectangle& region,
                              const ScreenCaptureParameters& capture_params) override;
  int StartScreenVideoCapture(const Rectangle& region,
                              const ScreenCaptureParameters& capture_params) override;
  int StartScreenVideoCapture(int64_t screen_id, const Rectangle& region,
                              const ScreenCaptureParameters& capture_params,
                              int32_t reserved) override;
  void StartScreenCapture(int32_t media_type, void* context) override;
  void StartScreenCapture(int32_t media_type, const char* bundle_id) override;
  int StartScreenVideoCapture(const ScreenCaptureParameters& capture_params) override;
  void UpdateScreenCaptureRegion(const Rectangle& region_rect) override;
  void UpdateScreenCaptureParameters(const ScreenCaptureProfile& capture_params) override;
  int StartScreenVideoCapture(const ScreenCaptureSourceInfo& source_info,
                              const ScreenCaptureParameters& capture_params,
                              const Rectangle& region) override;
  int StartScreenVideoCapture(const ScreenCaptureSourceInfo& source_info,
                              const ScreenCaptureParameters& capture_params) override;
  void StopScreenVideoCapture() override;
  void UpdateScreenCaptureHighlightConfig(const HighlightConfig& config) override;
  void UpdateScreenCaptureMouseCursor(int32_t capture_mouse_cursor) override;
  void UpdateScreenCaptureFilterConfig(const ScreenFilterConfig& config) override;
  IScreenCaptureSourceList* GetScreenCaptureSourceList() override;
  IVideoFrame* GetThumbnail(int32_t source_type, int64_t source_id, int32_t max_width,
                            int32_t max_height) override;
  IVideoFrame* GetWindowAppIcon(int64_t source_id, int32_t max_width,
                                int32_t max_height) override;
  void SetExternalVideoSource(bool enable) override;
  void SetVideoSourceType(int32_t stream_index, int32_t type) override;
  void SetVideoSourceType(int32_t type) override;
  bool PushExternalVideoFrame(IVideoFrame* frame) override;
  void Reserved93() override {}
  int SetAudioPlaybackDevice(int32_t device) override;
  int SetAudioRoute(int32_t route) override;
  int SetDefaultAudioRoute(int32_t route) override;
  int GetAudioRoute() override;
  int SetPublishFallbackOption(int32_t option) override;
  int SetSubscribeFallbackOption(int32_t option) override;
  int SetRemoteUserPriority(const char* user_id, int32_t priority) override;
  int SetBusinessId(const char* business_id) override;
  int ReplaceBackground(int32_t mode, int32_t divide_model) override;
  int DisableBackground() override;
  void SetLocalVideoMirrorMode(int32_t mirror_mode) override;
  int SetVideoRotationMode(int32_t rotation_mode) override;
  void SetLocalVideoMirrorType(int32_t mirror_type) override;
  int EnableEffectBeauty(bool enable) override;
  int SetBeautyIntensity(int32_t beauty_mode, float intensity) override;
  IVideoEffect* GetVideoEffectInterface() override;
  ICameraControl* GetCameraControl() override;
  void SetEncryptInfo(int32_t aes_type, const char* key, int32_t key_size) override;
  void SetCustomizeEncryptHandler(IEncryptHandler* handler) override;
  void SetVideoOrientation(int32_t orientation) override;
  void EnableAudioFrameCallback(int32_t method, AudioFormat format) override;
  void DisableAudioFrameCallback(int32_t method) override;
  void RegisterAudioFrameObserver(IAudioFrameObserver* observer) override;
  void RegisterLocalAudioProcessor(IAudioProcessor* processor, AudioFormat format) override;
  void RegisterAudioProcessor(IAudioProcessor* processor) override;
  void EnableAudioProcessor(int32_t method, AudioFormat format) override;
  void DisableAudioProcessor(int32_t method) override;
  void RegisterVideoFrameObserver(IVideoFrameObserver* observer) override;
  int RegisterLocalVideoProcessor(IVideoProcessor* processor, int32_t format) override;
  void RegisterMetadataObserver(void* observer) override;
  int SendSEIMessage(int32_t stream_index, const uint8_t* message, int32_t length,
                     int32_t repeat_count) override;
  void EnableAutoPublish(bool enable) override;
  IVideoDeviceManager* GetVideoDeviceManager() override;
  IAudioDeviceManager* GetAudioDeviceManager() override;
  int Reserved128() override { return 0; }
  void* Reserved129() override { return nullptr; }
  void RegisterRemoteAudioFrameObserver(IRemoteAudioFrameObserver* observer) override;
  int StartFileRecording(int32_t stream_index, const RecordingConfig& config,
                         int32_t recording_type) override;
  void StopFileRecording(int32_t stream_index) override;
  void enableExternalSoundCard(bool enable) override;
  void SetRuntimeParameters(const char* json_string) override;
  void StartASR(const RTCASRConfig& config, IASREngineEventHandler* handler) override;
  void StopASR() override;
  int FeedBack(const int32_t* problems, int32_t problem_count,
               const char* problem_desc) override;
  IAudioMixingManager* GetAudioMixingManager() override;
  int Login(const char* token, const char* uid) override;
  void Logout() override;
  void UpdateLoginToken(const char* token) override;
  void SetServerParams(const char* signature, const char* url) override;
  void GetPeerOnlineStatus(const char* peer_user_id) override;
  int64_t SendUserMessageOutsideRoom(const char* uid, const char* message,
                                     int32_t config) override;
  int64_t SendUserBinaryMessageOutsideRoom(const char* uid, int32_t length,
                                           const uint8_t* message, int32_t config) override;
  int64_t SendServerMessage(const char* message) override;
  int64_t SendServerBinaryMessage(int32_t length, const uint8_t* message) override;
  int StartNetworkDetection(bool probe_uplink, int32_t expected_uplink_bitrate,
                            bool probe_downlink, int32_t expected_downlink_bitrate) override;
  void StopNetworkDetection() override;
  void SetScreenAudioSourceType(int32_t source_type) override;
  void SetScreenAudioStreamIndex(int32_t stream_index) override;
  void StartScreenAudioCapture(const char* device_id) override;
  void StartScreenAudioCapture() override;
  void StopScreenAudioCapture() override;
  void StopScreenVideoCapture2() override;
  void SetExtensionConfig(const char* group_id) override;
  void SendScreenCaptureExtensionMessage(const char* message, int32_t size) override;
  void UpdateScreenCapture(int32_t media_type) override;
  void EnableAudioPropertiesReport(const AudioPropertiesConfig& config) override;
  void EnableVocalInstrumentBalance(bool enable) override;
  void EnablePlaybackDucking(bool enable) override;
  void RegisterLocalEncodedVideoFrameObserver(ILocalEncodedVideoFrameObserver* observer) override;
  void RegisterRemoteEncodedVideoFrameObserver(
      IRemoteEncodedVideoFrameObserver* observer) override;
  void SetExternalVideoEncoderEventHandler(IExternalVideoEncoderEventHandler* handler) override;
  bool PushExternalEncodedVideoFrame(int32_t stream_index, int32_t video_index,
                                     IEncodedVideoFrame* frame) override;
  void SetVideoDecoderConfig(const RemoteStreamKey& stream, int32_t config) override;
  void RequestRemoteVideoKeyFrame(const RemoteStreamKey& stream) override;
  int SendStreamSyncInfo(const uint8_t* data, int32_t length,
                         const StreamSycnInfoConfig& info) override;
  void SetLocalVoicePitch(int32_t pitch) override;
  void MuteAudioPlayback(int32_t mute_state) override;
  int StartPlayPublicStream(const char* public_stream_id) override;
  int StopPlayPublicStream(const char* public_stream_id) override;
  int SetPublicStreamVideoCanvas(const char* public_stream_id,
                                 const VideoCanvas& canvas) override;
  void SetPublicStreamVideoSink(const char* public_stream_id, IVideoSink* sink,
                                int32_t required_format) override;
  void SetVideoWatermark(int32_t stream_index, const char* image_path,
                         const VideoWatermarkConfig& config) override;
  void ClearVideoWatermark(int32_t stream_index) override;
  void Destroy() override;
  void SetUserRole(UserRoleType role) override;
  void SetUserVisibility(bool enable) override;
  void LeaveRoom() override;
  void UpdateToken(const char* token) override;
  int64_t SendUserMessage(const char* user_id, const char* message, int32_t config) override;
  int64_t SendUserBinaryMessage(const char* user_id, int32_t length, const uint8_t* data,
                                int32_t config) override;
  int64_t SendRoomMessage(const char* message) override;
  int64_t SendRoomBinaryMessage(int32_t length, const uint8_t* data) override;
  void Publish() override;
  void PublishStream(int32_t media_mask) override;
  void Unpublish() override;
  void UnpublishStream(int32_t media_mask) override;
  void PublishScreen(int32_t media_mask) override;
  void PublishScreen() override;
  void PublishScreen(const ScreenParameters& parameters) override;
  void UnpublishScreen(int32_t media_mask) override;
  void UnpublishScreen() override;
  void SubscribeStream(const char* user_id, int32_t media_mask) override;
  void SubscribeStream(const char* user_id, const SubscribeConfig& config) override;
  void SubscribeUserStream(const char* user_id, int32_t stream_index, int32_t media_mask,
                           const VideoSubscribeConfig& video_config) override;
  void SetRemoteVideoConfig(const char* user_id, const RemoteVideoConfig& config) override;
  void UnsubscribeStream(const char* user_id, int32_t media_mask) override;
  void SubscribeScreen(const char* user_id, int32_t media_mask) override;
  void UnsubscribeScreen(const char* user_id, int32_t media_mask) override;
  void Unsubscribe(const char* user_id, bool is_screen) override;
  void EnableSubscribeLocalStream(bool enable) override;
  void SetAudioVolumeIndicationInterval(int32_t interval_ms) override;
  void SetRemoteAudioPlaybackVolume(const char* user_id, int32_t volume) override;
  void MuteAllRemoteAudio(MuteState mute_state) override;
  void PauseAllSubscribedStream(PauseResumeControlMediaType media_type) override;
  void ResumeAllSubscribedStream(PauseResumeControlMediaType media_type) override;
  void MuteRemoteAudio(const char* user_id, MuteState mute_state) override;
  void UpdateCloudRending(const char* cloud_render_json) override;
  void SetMultiDeviceAVSync(const char* audio_user_id) override;
  void StartLiveTranscoding(const char* task_id, ITranscoderParam* param,
                            ITranscoderObserver* observer) override;
  void StopLiveTranscoding(const char* task_id) override;
  void UpdateLiveTranscoding(const char* task_id, ITranscoderParam* param) override;
  void SetRemoteVideoCanvas(const char* user_id, int32_t stream_index,
                            const VideoCanvas& canvas) override;
  void RemoveAllRemoteVideo() override;
  void RemoveAllRemoteScreen() override;
  void MuteAllRemoteVideo(MuteState mute_state) override;
  void MuteRemoteVideo(const char* user_id, MuteState mute_state) override;
  void SetCustomUserRole(const char* role) override;
  void EnableAutoSubscribe(int32_t audio_mode, int32_t video_mode) override;
  int StartForwardStreamToRooms(const ForwardStreamTargets& targets) override;
  int UpdateForwardStreamToRooms(const ForwardStreamTargets& targets) override;
  void StopForwardStreamToRooms() override;
  void PauseForwardStreamToAllRooms() override;
  void ResumeForwardStreamToAllRooms() override;
  int StartPushPublicStream(const char* public_stream_id, IPublicStreamParam* param) override;
  int StopPushPublicStream(const char* public_stream_id) override;
  int UpdatePushPublicStreamParam(const char* public_stream_id,
                                  IPublicStreamParam* param) override;
  int StartEchoTest(const EchoTestConfig& config, uint32_t play_delay_time) override;
  int StopEchoTest() override;
  void StartCloudProxy(const CloudProxyConfiguration& configuration) override;
  void StopCloudProxy() override;

 private:
  RtcRoomProxy* CreateRtcRoomProxyInternal(const std::string& room_id, bool multi_room);
  // Hands the pending settings to the current room (under the exclusive side).
  void HandPendingSettings();
  // Without a room: the call's report with an empty room id.
  void ReportWithoutRoom(int32_t api_id, const std::string& params);
  // A call on the current room; without one it is reported with the text
  // `params()` gives (made only then), by default an empty room id alone.
  template <typename Api, typename Call, typename Params>
  void ForwardOrReport(Api api, Call call, Params params);
  template <typename Api, typename Call>
  void ForwardOrReport(Api api, Call call);
  // The same after `write` has recorded the setting for the rooms joined
  // later.
  template <typename Write, typename Api, typename Call, typename Params>
  void RecordAndForward(Write write, Api api, Call call, Params params);
  // Pause (true) or resume of the subscribed media.
  void ForwardPauseState(PauseResumeControlMediaType media_type, bool pause);
  // A user-and-media-mask call: to the current room, else reported.
  void ForwardUserMask(int32_t api_id, void (RtcRoomProxy::*call)(const char*, int32_t),
                       const char* user_id, int32_t media_mask);
  void ReportWithoutRoom(const char* api_name, const std::string& params);
  // A publish or unpublish call: the masked media are marked on or off in the
  // pending settings, then the call goes to the current room or is reported.
  void ForwardPublishMask(int32_t api_id, void (RtcRoomProxy::*call)(int32_t),
                          int32_t media_mask, bool PendingRoomSettings::*audio_off,
                          bool PendingRoomSettings::*video_off, bool off);
  // Pending-setting writes, serialised among themselves.
  template <typename F>
  void WritePending(F&& write) {
    std::lock_guard<std::mutex> lock(pending_mutex_);
    write(pending_);
  }

  RWGuard call_guard_;
  RtcRoomProxy* current_room_ = nullptr;
  mutable std::mutex pending_mutex_;
  PendingRoomSettings pending_;
};

// The older engines behind the exports. Null without an app id or handler.
IRtcEngine* CreateOlderEngine(const char* app_id, IRtcEngineEventHandler* handler,
                              const char* parameters, const char* caller_name);
// Does nothing for a pointer that is no live older engine.
void DestroyOlderEngine(void* engine);
// The older engine behind a handle, or null.
VedodAdoEngine* OlderEngineOf(const void* engine);

}  // namespace vedodado
