#pragma once

// The older engine: any number may live at once, each made by createRtcEngine
// (or its kin) and taken down by destroyRtcEngine. It has no room objects:
// the room calls act on the engine's one current room, which JoinRoom makes
// and LeaveRoom ends; room settings made without a room are kept and handed
// to every room joined later. Calls may come from any application thread.
// The order of the methods is part of the interface.

#include <cstdint>

#include "corvane/corvane_api.h"
#include "corvane/rtc_defines.h"
#include "corvane/rtc_room.h"
#include "corvane/rtc_video_defines.h"

namespace vedodado {

class IRtcEngineEventHandler;

// Subscription of one remote stream.
struct SubscribeConfig {
  bool is_screen = false;
  bool sub_video = true;
  bool sub_audio = true;
  int32_t video_index = 0;
};

// Screen publishing: frame rate and bitrate (kbps) replace the screen
// profile's; its size stays.
struct ScreenParameters {
  int32_t frame_rate = 15;
  int32_t kbps = 1600;
};

// Engine-wide defaults of a join with the older JoinRoom form.
enum RoomProfileType : int32_t {
  kRoomProfileTypeCommunication = 0,
  kRoomProfileTypeLiveBroadcasting = 1,
  kRoomProfileTypeGame = 2,
  kRoomProfileTypeCloudGame = 3,
  kRoomProfileTypeLowLatency = 4,
};

enum UserRoleType : int32_t {
  kUserRoleTypeBroadcaster = 1,
  kUserRoleTypeAudience = 2,
  kUserRoleTypeSilentAudience = 3,
};

enum MuteState : int32_t {
  kMuteStateOff = 0,
  kMuteStateOn = 1,
};

// Media of PauseAllSubscribedStream / ResumeAllSubscribedStream.
enum PauseResumeControlMediaType : int32_t {
  kControlMediaTypeAudio = 0,
  kControlMediaTypeVideo = 1,
  kControlMediaTypeAudioAndVideo = 2,
};

// Selector of the older SetVideoEncoderConfig form with a selector.
enum VideoEncoderConfigSelector : int32_t {
  kVideoEncoderConfigMainList = 0,  // the list, as the form without a selector
  kVideoEncoderConfigPerStream = 1,  // the first entry, as the newer form
};

// Which source the older StartScreenVideoCapture forms capture.
enum ScreenCaptureSourceKind : int32_t {
  kScreenCaptureSourceWindow = 1,
  kScreenCaptureSourceScreen = 2,
};

class IRtcEngine {
 public:
  virtual ~IRtcEngine() = default;

  // Rooms. 0: the join started; -1: invalid user id or room id; -2: an echo
  // test runs, the room cannot be made or another room is current.
  virtual int JoinRoom(const char* token, const char* room_id, const JoinUserInfo& user_info,
                       const JoinRoomConfig& room_config) = 0;
  virtual int JoinRoom(const char* token, const char* room_id, const JoinUserInfo& user_info,
                       RoomProfileType profile) = 0;

  // Audio volumes and monitoring.
  virtual void SetRecordingVolume(int32_t volume) = 0;
  virtual void SetCaptureVolume(int32_t stream_index, int32_t volume) = 0;
  virtual void SetPlaybackVolume(int32_t volume) = 0;
  virtual void SetEarMonitorMode(int32_t mode) = 0;
  virtual void SetEarMonitorVolume(int32_t volume) = 0;
  virtual void StartMixScreenAudioToMainStream() = 0;
  virtual void StopMixScreenAudioToMainStream() = 0;
  virtual void SetScreenAudioVolumeBeforeMixing(int32_t volume) = 0;
  virtual void StartAudioCapture() = 0;
  virtual void StopAudioCapture() = 0;
  virtual void SetAudioScenario(int32_t scenario) = 0;
  virtual int SetVoiceChangerType(int32_t type) = 0;
  virtual int SetVoiceReverbType(int32_t type) = 0;
  virtual void SetAudioProfile(int32_t profile) = 0;
  virtual void MuteLocalAudio(MuteState mute_state) = 0;

  // External audio.
  virtual bool EnableExternalAudioDevice(const AudioFormat& record_format,
                                         const AudioFormat& playout_format) = 0;
  virtual void DisableExternalAudioDevice() = 0;
  virtual bool PushExternalAudioFrame(IAudioFrame* frame) = 0;
  virtual bool PushExternalAudioFrame(const int8_t* data, int32_t samples) = 0;
  virtual bool PullExternalAudioFrame(IAudioFrame* frame) = 0;
  virtual bool PullExternalAudioFrame(int8_t* data, int32_t samples) = 0;
  virtual int SetAudioSourceType(int32_t type) = 0;
  virtual int SetAudioRenderType(int32_t type) = 0;

  // Audio file mixing (one file).
  virtual void StartAudioMixing(const char* file_path, bool loopback, bool replace,
                                int32_t cycle) = 0;
  virtual void StopAudioMixing() = 0;
  virtual void PauseAudioMixing() = 0;
  virtual void ResumeAudioMixing() = 0;
  virtual void AdjustAudioMixingVolume(int32_t volume) = 0;
  virtual void AdjustAudioMixingPlayoutVolume(int32_t volume) = 0;
  virtual void AdjustAudioMixingPublishVolume(int32_t volume) = 0;
  virtual int GetAudioMixingDuration() = 0;
  virtual int GetAudioMixingCurrentPosition() = 0;
  virtual void SetAudioMixingPosition(int32_t position_ms) = 0;

  // Sound effects.
  virtual int GetEffectVolume(int32_t sound_id) = 0;
  virtual int SetVolumeOfEffect(int32_t sound_id, int32_t volume) = 0;
  virtual int PlayEffect(int32_t sound_id, const char* file_path, bool loop, int32_t cycle,
                         int32_t volume) = 0;
  virtual int PreloadEffect(int32_t sound_id, const char* file_path) = 0;
  virtual int UnloadEffect(int32_t sound_id) = 0;
  virtual int StopEffect(int32_t sound_id) = 0;
  virtual int PauseEffect(int32_t sound_id) = 0;
  virtual int ResumeEffect(int32_t sound_id) = 0;
  virtual void SetEffectsVolume(int32_t volume) = 0;
  virtual void StopAllEffects() = 0;
  virtual void PauseAllEffects() = 0;
  virtual void ResumeAllEffects() = 0;
  virtual void UnloadAllEffects() = 0;

  // PCM mixing stream.
  virtual int SetAudioPlayoutMixStream(bool enable, int32_t sample_rate, int32_t channels) = 0;
  virtual int GetPcmMixingBacklog() = 0;
  virtual bool PushPcmToMixingStream(const int16_t* data, int32_t samples) = 0;

  // Camera and encoding.
  virtual void StartVideoCapture() = 0;
  virtual void StopVideoCapture() = 0;
  virtual int SetVideoCaptureConfig(const VideoCaptureConfig& config) = 0;
  virtual int EnableSimulcastMode(bool enabled) = 0;
  virtual int SetVideoEncoderConfig(const VideoEncoderConfig* profiles, int32_t count) = 0;
  virtual int SetVideoEncoderConfig(VideoEncoderConfigSelector selector,
                                    const VideoEncoderConfig* profiles, int32_t count) = 0;
  virtual int SetVideoEncoderConfig(const VideoEncoderConfig* profiles, int32_t count,
                                    int32_t reserved) = 0;
  virtual int SetVideoEncoderConfig(const VideoEncoderConfig& profile) = 0;
  virtual int SetVideoEncoderConfig(int32_t stream_index, const VideoEncoderConfig* solutions,
                                    int32_t count) = 0;
  virtual int SetLocalVideoCanvas(int32_t stream_index, const VideoCanvas& canvas) = 0;
  virtual void UpdateLocalVideoCanvas(int32_t stream_index, int32_t render_mode,
                                      uint32_t background_color) = 0;
  virtual void SetRemoteStreamVideoCanvas(const RemoteStreamKey& stream,
                                          const VideoCanvas& canvas) = 0;
  virtual void UpdateRemoteStreamVideoCanvas(const RemoteStreamKey& stream, int32_t render_mode,
                                             uint32_t background_color) = 0;
  virtual void SetLocalVideoSink(int32_t stream_index, IVideoSink* sink,
                                 int32_t required_format) = 0;
  virtual void SetRemoteVideoSink(const RemoteStreamKey& stream, IVideoSink* sink,
                                  int32_t required_format) = 0;
  virtual void MuteLocalVideo(MuteState mute_state) = 0;

  // Screen audio frames.
  virtual int PushScreenAudioFrame(IAudioFrame* frame) = 0;
  virtual void PushScreenAudioFrame(const int16_t* data, int32_t samples_per_channel,
                                    int32_t reserved, int32_t channels, int32_t sample_rate) = 0;

  // Camera switching and screen capture.
  virtual int SwitchCamera(int32_t camera_id) = 0;
  virtual bool PushScreenVideoFrame(IVideoFrame* frame) = 0;
  virtual int StartScreenVideoCapture(int64_t window_id, const Rectangle& region,
                                      const ScreenCaptureParameters& capture_params) = 0;
  virtual int StartScreenVideoCapture(const Rectangle& region,
                                      const ScreenCaptureParameters& capture_params) = 0;
  virtual int StartScreenVideoCapture(int64_t screen_id, const Rectangle& region,
                                      const ScreenCaptureParameters& capture_params,
                                      int32_t reserved) = 0;
  virtual void StartScreenCapture(int32_t media_type, void* context) = 0;
  virtual void StartScreenCapture(int32_t media_type, const char* bundle_id) = 0;
  virtual int StartScreenVideoCapture(const ScreenCaptureParameters& capture_params) = 0;
  virtual void UpdateScreenCaptureRegion(const Rectangle& region_rect) = 0;
  virtual void UpdateScreenCaptureParameters(const ScreenCaptureProfile& capture_params) = 0;
  virtual int StartScreenVideoCapture(const ScreenCaptureSourceInfo& source_info,
                                      const ScreenCaptureParameters& capture_params,
                                      const Rectangle& region) = 0;
  virtual int StartScreenVideoCapture(const ScreenCaptureSourceInfo& source_info,
                                      const ScreenCaptureParameters& capture_params) = 0;
  virtual void StopScreenVideoCapture() = 0;
  virtual void UpdateScreenCaptureHighlightConfig(const HighlightConfig& config) = 0;
  virtual void UpdateScreenCaptureMouseCursor(int32_t capture_mouse_cursor) = 0;
  virtual void UpdateScreenCaptureFilterConfig(const ScreenFilterConfig& config) = 0;
  virtual IScreenCaptureSourceList* GetScreenCaptureSourceList() = 0;
  virtual IVideoFrame* GetThumbnail(int32_t source_type, int64_t source_id, int32_t max_width,
                                    int32_t max_height) = 0;
  virtual IVideoFrame* GetWindowAppIcon(int64_t source_id, int32_t max_width,
                                        int32_t max_height) = 0;

  // External video source.
  virtual void SetExternalVideoSource(bool enable) = 0;
  virtual void SetVideoSourceType(int32_t stream_index, int32_t type) = 0;
  virtual void SetVideoSourceType(int32_t type) = 0;
  virtual bool PushExternalVideoFrame(IVideoFrame* frame) = 0;
  // Kept for binary compatibility; does nothing.
  virtual void Reserved93() = 0;

  // Audio routes.
  virtual int SetAudioPlaybackDevice(int32_t device) = 0;
  virtual int SetAudioRoute(int32_t route) = 0;
  virtual int SetDefaultAudioRoute(int32_t route) = 0;
  virtual int GetAudioRoute() = 0;

  // Room preferences.
  virtual int SetPublishFallbackOption(int32_t option) = 0;
  virtual int SetSubscribeFallbackOption(int32_t option) = 0;
  virtual int SetRemoteUserPriority(const char* user_id, int32_t priority) = 0;
  virtual int SetBusinessId(const char* business_id) = 0;

  // Local video presentation and effects.
  virtual int ReplaceBackground(int32_t mode, int32_t divide_model) = 0;
  virtual int DisableBackground() = 0;
  virtual void SetLocalVideoMirrorMode(int32_t mirror_mode) = 0;
  virtual int SetVideoRotationMode(int32_t rotation_mode) = 0;
  virtual void SetLocalVideoMirrorType(int32_t mirror_type) = 0;
  virtual int EnableEffectBeauty(bool enable) = 0;
  virtual int SetBeautyIntensity(int32_t beauty_mode, float intensity) = 0;
  virtual IVideoEffect* GetVideoEffectInterface() = 0;
  virtual ICameraControl* GetCameraControl() = 0;

  // Media encryption.
  virtual void SetEncryptInfo(int32_t aes_type, const char* key, int32_t key_size) = 0;
  virtual void SetCustomizeEncryptHandler(IEncryptHandler* handler) = 0;
  virtual void SetVideoOrientation(int32_t orientation) = 0;

  // Audio frames, observers and processors.
  virtual void EnableAudioFrameCallback(int32_t method, AudioFormat format) = 0;
  virtual void DisableAudioFrameCallback(int32_t method) = 0;
  virtual void RegisterAudioFrameObserver(IAudioFrameObserver* observer) = 0;
  virtual void RegisterLocalAudioProcessor(IAudioProcessor* processor, AudioFormat format) = 0;
  virtual void RegisterAudioProcessor(IAudioProcessor* processor) = 0;
  virtual void EnableAudioProcessor(int32_t method, AudioFormat format) = 0;
  virtual void DisableAudioProcessor(int32_t method) = 0;

  // Video frames, observers and processors.
  virtual void RegisterVideoFrameObserver(IVideoFrameObserver* observer) = 0;
  virtual int RegisterLocalVideoProcessor(IVideoProcessor* processor, int32_t format) = 0;
  virtual void RegisterMetadataObserver(void* observer) = 0;
  virtual int SendSEIMessage(int32_t stream_index, const uint8_t* message, int32_t length,
                             int32_t repeat_count) = 0;
  virtual void EnableAutoPublish(bool enable) = 0;

  // Device managers, owned by the engine.
  virtual IVideoDeviceManager* GetVideoDeviceManager() = 0;
  virtual IAudioDeviceManager* GetAudioDeviceManager() = 0;
  // Kept for binary compatibility: 0 and null.
  virtual int Reserved128() = 0;
  virtual void* Reserved129() = 0;
  virtual void RegisterRemoteAudioFrameObserver(IRemoteAudioFrameObserver* observer) = 0;

  // Local recording, sound card, runtime parameters, speech recognition.
  virtual int StartFileRecording(int32_t stream_index, const RecordingConfig& config,
                                 int32_t recording_type) = 0;
  virtual void StopFileRecording(int32_t stream_index) = 0;
  virtual void enableExternalSoundCard(bool enable) = 0;
  virtual void SetRuntimeParameters(const char* json_string) = 0;
  virtual void StartASR(const RTCASRConfig& config, IASREngineEventHandler* handler) = 0;
  virtual void StopASR() = 0;
  virtual int FeedBack(const int32_t* problems, int32_t problem_count,
                       const char* problem_desc) = 0;
  virtual IAudioMixingManager* GetAudioMixingManager() = 0;

  // Real-time messages outside rooms.
  virtual int Login(const char* token, const char* uid) = 0;
  virtual void Logout() = 0;
  virtual void UpdateLoginToken(const char* token) = 0;
  virtual void SetServerParams(const char* signature, const char* url) = 0;
  virtual void GetPeerOnlineStatus(const char* peer_user_id) = 0;
  virtual int64_t SendUserMessageOutsideRoom(const char* uid, const char* message,
                                             int32_t config) = 0;
  virtual int64_t SendUserBinaryMessageOutsideRoom(const char* uid, int32_t length,
                                                   const uint8_t* message, int32_t config) = 0;
  virtual int64_t SendServerMessage(const char* message) = 0;
  virtual int64_t SendServerBinaryMessage(int32_t length, const uint8_t* message) = 0;

  // Network quality probing.
  virtual int StartNetworkDetection(bool probe_uplink, int32_t expected_uplink_bitrate,
                                    bool probe_downlink, int32_t expected_downlink_bitrate) = 0;
  virtual void StopNetworkDetection() = 0;

  // Screen audio.
  virtual void SetScreenAudioSourceType(int32_t source_type) = 0;
  virtual void SetScreenAudioStreamIndex(int32_t stream_index) = 0;
  virtual void StartScreenAudioCapture(const char* device_id) = 0;
  virtual void StartScreenAudioCapture() = 0;
  virtual void StopScreenAudioCapture() = 0;
  virtual void StopScreenVideoCapture2() = 0;  // as StopScreenVideoCapture

  // Screen-capture extension.
  virtual void SetExtensionConfig(const char* group_id) = 0;
  virtual void SendScreenCaptureExtensionMessage(const char* message, int32_t size) = 0;
  virtual void UpdateScreenCapture(int32_t media_type) = 0;

  virtual void EnableAudioPropertiesReport(const AudioPropertiesConfig& config) = 0;
  virtual void EnableVocalInstrumentBalance(bool enable) = 0;
  virtual void EnablePlaybackDucking(bool enable) = 0;

  // Encoded video.
  virtual void RegisterLocalEncodedVideoFrameObserver(
      ILocalEncodedVideoFrameObserver* observer) = 0;
  virtual void RegisterRemoteEncodedVideoFrameObserver(
      IRemoteEncodedVideoFrameObserver* observer) = 0;
  virtual void SetExternalVideoEncoderEventHandler(
      IExternalVideoEncoderEventHandler* handler) = 0;
  virtual bool PushExternalEncodedVideoFrame(int32_t stream_index, int32_t video_index,
                                             IEncodedVideoFrame* frame) = 0;
  virtual void SetVideoDecoderConfig(const RemoteStreamKey& stream, int32_t config) = 0;
  virtual void RequestRemoteVideoKeyFrame(const RemoteStreamKey& stream) = 0;

  virtual int SendStreamSyncInfo(const uint8_t* data, int32_t length,
                                 const StreamSycnInfoConfig& info) = 0;
  virtual void SetLocalVoicePitch(int32_t pitch) = 0;
  virtual void MuteAudioPlayback(int32_t mute_state) = 0;

  // Playing public streams.
  virtual int StartPlayPublicStream(const char* public_stream_id) = 0;
  virtual int StopPlayPublicStream(const char* public_stream_id) = 0;
  virtual int SetPublicStreamVideoCanvas(const char* public_stream_id,
                                         const VideoCanvas& canvas) = 0;
  virtual void SetPublicStreamVideoSink(const char* public_stream_id, IVideoSink* sink,
                                        int32_t required_format) = 0;

  // Watermark.
  virtual void SetVideoWatermark(int32_t stream_index, const char* image_path,
                                 const VideoWatermarkConfig& config) = 0;
  virtual void ClearVideoWatermark(int32_t stream_index) = 0;

  // Destroys this engine (as destroyRtcEngine); the object must not be used
  // after the call.
  virtual void Destroy() = 0;

  // Calls on the current room; without one they are kept (settings) or
  // reported only.
  virtual void SetUserRole(UserRoleType role) = 0;
  virtual void SetUserVisibility(bool enable) = 0;
  virtual void LeaveRoom() = 0;
  virtual void UpdateToken(const char* token) = 0;
  // Message ids, or -1 without a room.
  virtual int64_t SendUserMessage(const char* user_id, const char* message, int32_t config) = 0;
  virtual int64_t SendUserBinaryMessage(const char* user_id, int32_t length,
                                        const uint8_t* data, int32_t config) = 0;
  virtual int64_t SendRoomMessage(const char* message) = 0;
  virtual int64_t SendRoomBinaryMessage(int32_t length, const uint8_t* data) = 0;
  virtual void Publish() = 0;
  virtual void PublishStream(int32_t media_mask) = 0;
  virtual void Unpublish() = 0;
  virtual void UnpublishStream(int32_t media_mask) = 0;
  virtual void PublishScreen(int32_t media_mask) = 0;
  virtual void PublishScreen() = 0;
  virtual void PublishScreen(const ScreenParameters& parameters) = 0;
  virtual void UnpublishScreen(int32_t media_mask) = 0;
  virtual void UnpublishScreen() = 0;
  virtual void SubscribeStream(const char* user_id, int32_t media_mask) = 0;
  virtual void SubscribeStream(const char* user_id, const SubscribeConfig& config) = 0;
  virtual void SubscribeUserStream(const char* user_id, int32_t stream_index,
                                   int32_t media_mask,
                                   const VideoSubscribeConfig& video_config) = 0;
  virtual void SetRemoteVideoConfig(const char* user_id, const RemoteVideoConfig& config) = 0;
  virtual void UnsubscribeStream(const char* user_id, int32_t media_mask) = 0;
  virtual void SubscribeScreen(const char* user_id, int32_t media_mask) = 0;
  virtual void UnsubscribeScreen(const char* user_id, int32_t media_mask) = 0;
  virtual void Unsubscribe(const char* user_id, bool is_screen) = 0;
  virtual void EnableSubscribeLocalStream(bool enable) = 0;
  virtual void SetAudioVolumeIndicationInterval(int32_t interval_ms) = 0;
  virtual void SetRemoteAudioPlaybackVolume(const char* user_id, int32_t volume) = 0;
  virtual void MuteAllRemoteAudio(MuteState mute_state) = 0;
  virtual void PauseAllSubscribedStream(PauseResumeControlMediaType media_type) = 0;
  virtual void ResumeAllSubscribedStream(PauseResumeControlMediaType media_type) = 0;
  virtual void MuteRemoteAudio(const char* user_id, MuteState mute_state) = 0;
  virtual void UpdateCloudRending(const char* cloud_render_json) = 0;
  virtual void SetMultiDeviceAVSync(const char* audio_user_id) = 0;

  // Live transcoding.
  virtual void StartLiveTranscoding(const char* task_id, ITranscoderParam* param,
                                    ITranscoderObserver* observer) = 0;
  virtual void StopLiveTranscoding(const char* task_id) = 0;
  virtual void UpdateLiveTranscoding(const char* task_id, ITranscoderParam* param) = 0;

  // More calls on the current room.
  virtual void SetRemoteVideoCanvas(const char* user_id, int32_t stream_index,
                                    const VideoCanvas& canvas) = 0;
  virtual void RemoveAllRemoteVideo() = 0;
  virtual void RemoveAllRemoteScreen() = 0;
  virtual void MuteAllRemoteVideo(MuteState mute_state) = 0;
  virtual void MuteRemoteVideo(const char* user_id, MuteState mute_state) = 0;
  virtual void SetCustomUserRole(const char* role) = 0;
  virtual void EnableAutoSubscribe(int32_t audio_mode, int32_t video_mode) = 0;
  // 0, or -1 without a room.
  virtual int StartForwardStreamToRooms(const ForwardStreamTargets& targets) = 0;
  virtual int UpdateForwardStreamToRooms(const ForwardStreamTargets& targets) = 0;
  virtual void StopForwardStreamToRooms() = 0;
  virtual void PauseForwardStreamToAllRooms() = 0;
  virtual void ResumeForwardStreamToAllRooms() = 0;

  // Public streams.
  virtual int StartPushPublicStream(const char* public_stream_id, IPublicStreamParam* param) = 0;
  virtual int StopPushPublicStream(const char* public_stream_id) = 0;
  virtual int UpdatePushPublicStreamParam(const char* public_stream_id,
                                          IPublicStreamParam* param) = 0;

  // Echo test.
  virtual int StartEchoTest(const EchoTestConfig& config, uint32_t play_delay_time) = 0;
  virtual int StopEchoTest() = 0;

  // Cloud proxy: started only with at least one proxy.
  virtual void StartCloudProxy(const CloudProxyConfiguration& configuration) = 0;
  virtual void StopCloudProxy() = 0;
};

}  // namespace vedodado
