#include "rtc/engine/quill_rtc_rtcvideo_engine.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "corvane/rtc_video_event_handler.h"
#include "rtc/engine/echo_test_processor.h"
#include "rtc/engine/quill_rtc_handler_manager.h"
#include "rtc/room/quill_rtc_room.h"
#include "rtc/room/quill_rtc_room_config_manager.h"
#include "src/vadadudizevi/impl/core/audio/audio_kit_impl_base.h"
#include "src/vadadudizevi/impl/core/engine/engine_kit_impl_base.h"
#include "src/vadadudizevi/impl/core/kit_call.h"
#include "src/vadadudizevi/impl/core/rtm/rtm_kit_impl_base.h"
#include "src/vadadudizevi/impl/core/video/video_kit_impl_base.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/base/rw_guard.h"

namespace vedodado {
namespace {

// The process-wide engine and the guard held across its creation and
// destruction. Both live for the whole process.
RWGuard& SingletonGuard() {
  static auto* guard = new RWGuard();
  return *guard;
}
std::atomic<VedodADOVideo*> g_instance{nullptr};

}  // namespace

bool IsValidRoomId(const char* room_id) {
  if (!room_id) return false;
  const size_t length = std::strlen(room_id);
  if (length == 0 || length > 128) return false;
  for (size_t i = 0; i < length; ++i) {
    const char c = room_id[i];
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                    c == '-' || c == '.' || c == '_' || c == '@';
    if (!ok) return false;
  }
  return true;
}

// ----- life ----------------------------------------------------------------

VedodADOVideo::VedodADOVideo(std::string app_id, std::shared_ptr<EngineContext> context)
    : EngineCore(std::move(app_id), std::move(context), "vedodado::VedodADOVideo::") {}

VedodADOVideo::~VedodADOVideo() {
  Invalidate();
  LogApi(kLogInfo, "~VedodADOVideo", "RTCVideoEngine Destroy");
}

void VedodADOVideo::Shutdown() { RunShutdownSteps(nullptr); }

// ----- rooms ---------------------------------------------------------------

IRTCRoom* VedodADOVideo::createRTCRoom(const char* room_id) {
  if (!IsValidRoomId(room_id)) {
    BusEvent(kBusEventRoomError, VD_FROM_HERE)
        .AddArg("callback_name", MakeBusArg(CallbackId{kCallbackCreateRoomStateChanged}))
        .AddArg("room_id", MakeBusArg(std::string(room_id ? room_id : "")))
        .AddArg("err", MakeBusArg(int32_t{kErrorInvalidRoomId}))
        .Post(context_);
    return nullptr;
  }
  IRTCRoom* room = nullptr;
  // A room of this interface: multi-room, an id of its own (not a
  // reservation). The echo-test processor a room would be given is not part
  // of this build.
  if (std::shared_ptr<RoomConfigManager> manager = GetRoomConfigManager(context_)) {
    room = manager->CreateRoom(room_id, /*session_flag=*/1, /*is_common=*/true);
  }
  LogApi(kLogInfo, "createRTCRoom", std::string("CreateRtcRoom, roomId: ") + room_id);
  return room;
}

// ----- forwarding ----------------------------------------------------------

void VedodADOVideo::setCaptureVolume(int32_t stream_index, int32_t volume) {
  audio_kit_->SetCaptureVolume(stream_index, volume);
}
void VedodADOVideo::setPlaybackVolume(int32_t volume) { audio_kit_->SetPlaybackVolume(volume); }
void VedodADOVideo::setEarMonitorMode(int32_t mode) { audio_kit_->SetEarMonitorMode(mode); }
void VedodADOVideo::setEarMonitorVolume(int32_t volume) { audio_kit_->SetEarMonitorVolume(volume); }
void VedodADOVideo::startAudioCapture() {
  if (checkInEchoTesting()) return;
  audio_kit_->StartAudioCapture();
}
void VedodADOVideo::stopAudioCapture() {
  if (checkInEchoTesting()) return;
  audio_kit_->StopAudioCapture();
}
void VedodADOVideo::setAudioScenario(int32_t scenario) { audio_kit_->SetAudioScenario(scenario); }
int VedodADOVideo::setVoiceChangerType(int32_t type) { return audio_kit_->SetVoiceChangerType(type); }
int VedodADOVideo::setVoiceReverbType(int32_t type) { return audio_kit_->SetVoiceReverbType(type); }
void VedodADOVideo::setAudioProfile(int32_t profile) { audio_kit_->SetAudioProfile(profile); }
int VedodADOVideo::setAudioSourceType(int32_t type) {
  if (checkInEchoTesting()) return -1;
  return audio_kit_->SetAudioSourceType(type);
}
int VedodADOVideo::setAudioRenderType(int32_t type) { return audio_kit_->SetAudioRenderType(type); }
bool VedodADOVideo::pushExternalAudioFrame(IAudioFrame* frame) {
  return audio_kit_->PushExternalAudioFrame(frame);
}
bool VedodADOVideo::pullExternalAudioFrame(IAudioFrame* frame) {
  return audio_kit_->PullExternalAudioFrame(frame);
}
void VedodADOVideo::startVideoCapture() {
  if (checkInEchoTesting()) return;
  video_kit_->StartVideoCapture();
}
void VedodADOVideo::stopVideoCapture() {
  if (checkInEchoTesting()) return;
  video_kit_->StopVideoCapture();
}
int VedodADOVideo::setVideoCaptureConfig(const VideoCaptureConfig& config) {
  return video_kit_->SetVideoCaptureConfig(config);
}
int VedodADOVideo::enableSimulcastMode(bool enabled) {
  return video_kit_->EnableSimulcastMode(enabled);
}
int VedodADOVideo::setVideoEncoderConfig(int32_t stream_index,
                                         const VideoEncoderConfig* solutions, int32_t count) {
  if (checkInEchoTesting()) return -1;
  return video_kit_->SetVideoEncoderConfig(stream_index, solutions, count);
}
int VedodADOVideo::setVideoEncoderConfig(const VideoEncoderConfig* configs, int32_t count) {
  if (checkInEchoTesting()) return -1;
  return video_kit_->SetVideoEncoderConfig(configs, count, "v2");
}
int VedodADOVideo::setVideoEncoderConfig(const VideoEncoderConfig& config) {
  if (checkInEchoTesting()) return -1;
  return video_kit_->SetVideoEncoderConfig(&config, 1, "v2");
}
int VedodADOVideo::setScreenVideoEncoderConfig(const ScreenVideoEncoderConfig& config) {
  return video_kit_->SetScreenVideoEncoderConfig(config);
}
int VedodADOVideo::setLocalVideoCanvas(int32_t stream_index, const VideoCanvas& canvas) {
  return video_kit_->SetLocalVideoCanvas(stream_index, canvas);
}
void VedodADOVideo::updateLocalVideoCanvas(int32_t stream_index, int32_t render_mode,
                                           uint32_t background_color) {
  video_kit_->UpdateLocalVideoCanvas(stream_index, render_mode, background_color);
}
void VedodADOVideo::setRemoteStreamVideoCanvas(const RemoteStreamKey& stream,
                                               const VideoCanvas& canvas) {
  video_kit_->SetRemoteStreamVideoCanvas(stream, canvas);
}
void VedodADOVideo::updateRemoteStreamVideoCanvas(const RemoteStreamKey& stream,
                                                  int32_t render_mode, uint32_t background_color) {
  video_kit_->UpdateRemoteStreamVideoCanvas(stream, render_mode, background_color);
}
void VedodADOVideo::setLocalVideoSink(int32_t stream_index, IVideoSink* sink,
                                      int32_t required_format) {
  video_kit_->SetLocalVideoSink(stream_index, sink, required_format);
}
void VedodADOVideo::setRemoteVideoSink(const RemoteStreamKey& stream, IVideoSink* sink,
                                       int32_t required_format) {
  video_kit_->SetRemoteVideoSink(stream, sink, required_format);
}
int VedodADOVideo::pushScreenAudioFrame(IAudioFrame* frame) {
  return audio_kit_->PushScreenAudioFrame(frame);
}
void VedodADOVideo::pushScreenAudioFrame(const int16_t* data, int32_t samples_per_channel,
                                         int32_t reserved, int32_t channels,
                                         int32_t sample_rate) {
  audio_kit_->PushScreenAudioFrame(data, samples_per_channel, reserved, channels, sample_rate);
}
int VedodADOVideo::switchCamera(int32_t camera_id) { return video_kit_->SwitchCamera(camera_id); }
bool VedodADOVideo::pushScreenVideoFrame(IVideoFrame* frame) {
  return video_kit_->PushScreenVideoFrame(frame);
}
void VedodADOVideo::updateScreenCaptureRegion(const Rectangle& region_rect) {
  video_kit_->UpdateScreenCaptureRegion(region_rect);
}
int VedodADOVideo::startScreenVideoCapture(const ScreenCaptureSourceInfo& source_info,
                                           const ScreenCaptureParameters& capture_params) {
  return video_kit_->StartScreenVideoCapture(source_info, capture_params);
}
void VedodADOVideo::stopScreenVideoCapture() { video_kit_->StopScreenVideoCapture(); }
void VedodADOVideo::updateScreenCaptureHighlightConfig(const HighlightConfig& highlight_config) {
  video_kit_->UpdateScreenCaptureHighlightConfig(highlight_config);
}
void VedodADOVideo::updateScreenCaptureMouseCursor(int32_t capture_mouse_cursor) {
  video_kit_->UpdateScreenCaptureMouseCursor(capture_mouse_cursor);
}
void VedodADOVideo::updateScreenCaptureFilterConfig(const ScreenFilterConfig& filter_config) {
  video_kit_->UpdateScreenCaptureFilterConfig(filter_config);
}
IScreenCaptureSourceList* VedodADOVideo::getScreenCaptureSourceList() {
  return video_kit_->GetScreenCaptureSourceList();
}
IVideoFrame* VedodADOVideo::getThumbnail(int32_t source_type, int64_t source_id,
                                         int32_t max_width, int32_t max_height) {
  return video_kit_->GetThumbnail(source_type, source_id, max_width, max_height);
}
IVideoFrame* VedodADOVideo::getWindowAppIcon(int64_t source_id, int32_t max_width,
                                             int32_t max_height) {
  return video_kit_->GetWindowAppIcon(source_id, max_width, max_height);
}
void VedodADOVideo::setVideoSourceType(int32_t stream_index, int32_t type) {
  video_kit_->SetVideoSourceType(stream_index, type);
}
bool VedodADOVideo::pushExternalVideoFrame(IVideoFrame* frame) {
  return video_kit_->PushExternalVideoFrame(frame);
}
void VedodADOVideo::reserved43() {}
int VedodADOVideo::setAudioPlaybackDevice(int32_t device) {
  return audio_kit_->SetAudioPlaybackDevice(device);
}
int VedodADOVideo::setAudioRoute(int32_t route) { return audio_kit_->SetAudioRoute(route); }
int VedodADOVideo::setDefaultAudioRoute(int32_t route) {
  return audio_kit_->SetDefaultAudioRoute(route);
}
int VedodADOVideo::getAudioRoute() { return audio_kit_->GetAudioRoute(); }
int VedodADOVideo::setPublishFallbackOption(int32_t option) {
  return engine_kit_->SetPublishFallbackOption(option);
}
int VedodADOVideo::setSubscribeFallbackOption(int32_t option) {
  return engine_kit_->SetSubscribeFallbackOption(option);
}
int VedodADOVideo::setRemoteUserPriority(const char* room_id, const char* user_id,
                                         int32_t priority) {
  return engine_kit_->SetRemoteUserPriority(room_id, user_id, priority);
}
int VedodADOVideo::setBusinessId(const char* business_id) {
  return engine_kit_->SetBusinessId(business_id);
}
int VedodADOVideo::setVideoRotationMode(int32_t rotation_mode) {
  return video_kit_->SetVideoRotationMode(rotation_mode);
}
void VedodADOVideo::setLocalVideoMirrorType(int32_t mirror_type) {
  video_kit_->SetLocalVideoMirrorType(mirror_type);
}
IVideoEffect* VedodADOVideo::getVideoEffectInterface() {
  return video_kit_->GetVideoEffectInterface();
}
int VedodADOVideo::enableEffectBeauty(bool enable) { return video_kit_->EnableEffectBeauty(enable); }
int VedodADOVideo::setBeautyIntensity(int32_t beauty_mode, float intensity) {
  return video_kit_->SetBeautyIntensity(beauty_mode, intensity);
}
void VedodADOVideo::setVideoOrientation(int32_t orientation) {
  video_kit_->SetVideoOrientation(orientation);
}
ICameraControl* VedodADOVideo::getCameraControl() { return video_kit_->GetCameraControl(); }
void VedodADOVideo::setEncryptInfo(int32_t aes_type, const char* key, int32_t key_size) {
  engine_kit_->SetEncryptInfo(aes_type, key, key_size);
}
void VedodADOVideo::setCustomizeEncryptHandler(IEncryptHandler* handler) {
  engine_kit_->SetCustomizeEncryptHandler(handler);
}
void VedodADOVideo::enableAudioFrameCallback(int32_t method, AudioFormat format) {
  audio_kit_->EnableAudioFrameCallback(method, format);
}
void VedodADOVideo::disableAudioFrameCallback(int32_t method) {
  audio_kit_->DisableAudioFrameCallback(method);
}
void VedodADOVideo::registerAudioFrameObserver(IAudioFrameObserver* observer) {
  audio_kit_->RegisterAudioFrameObserver(observer);
}
void VedodADOVideo::registerLocalAudioProcessor(IAudioProcessor* processor, AudioFormat format) {
  audio_kit_->RegisterLocalAudioProcessor(processor, format);
}
void VedodADOVideo::registerAudioProcessor(IAudioProcessor* processor) {
  audio_kit_->RegisterAudioProcessor(processor);
}
void VedodADOVideo::enableAudioProcessor(int32_t method, AudioFormat format) {
  audio_kit_->EnableAudioProcessor(method, format);
}
void VedodADOVideo::disableAudioProcessor(int32_t method) {
  audio_kit_->DisableAudioProcessor(method);
}
void VedodADOVideo::registerVideoFrameObserver(IVideoFrameObserver* observer) {
  video_kit_->RegisterVideoFrameObserver(observer);
}
int VedodADOVideo::registerLocalVideoProcessor(IVideoProcessor* processor, int32_t format) {
  return video_kit_->RegisterLocalVideoProcessor(processor, format);
}
int VedodADOVideo::sendSEIMessage(int32_t stream_index, const uint8_t* message, int32_t length,
                                  int32_t repeat_count) {
  return video_kit_->SendSEIMessage(stream_index, message, length, repeat_count);
}
IVideoDeviceManager* VedodADOVideo::getVideoDeviceManager() {
  return video_kit_->GetVideoDeviceManager();
}
IAudioDeviceManager* VedodADOVideo::getAudioDeviceManager() {
  return audio_kit_->GetAudioDeviceManager();
}
void VedodADOVideo::registerRemoteAudioFrameObserver(IRemoteAudioFrameObserver* observer) {
  audio_kit_->RegisterRemoteAudioFrameObserver(observer);
}
int VedodADOVideo::startFileRecording(int32_t stream_index, const RecordingConfig& config,
                                      int32_t recording_type) {
  return engine_kit_->StartFileRecording(stream_index, config, recording_type);
}
void VedodADOVideo::stopFileRecording(int32_t stream_index) {
  engine_kit_->StopFileRecording(stream_index);
}
void VedodADOVideo::enableExternalSoundCard(bool enable) {
  audio_kit_->EnableExternalSoundCard(enable);
}
void VedodADOVideo::setRuntimeParameters(const char* json_string) {
  engine_kit_->SetRuntimeParameters(json_string);
}
void VedodADOVideo::startASR(const RTCASRConfig& config, IASREngineEventHandler* handler) {
  audio_kit_->StartASR(config, handler);
}
void VedodADOVideo::stopASR() { audio_kit_->StopASR(); }
int VedodADOVideo::feedback(const int32_t* problems, int32_t problem_count,
                            const char* problem_desc) {
  return engine_kit_->FeedBack(problems, problem_count, problem_desc);
}
IAudioMixingManager* VedodADOVideo::getAudioMixingManager() {
  return audio_kit_->GetAudioMixingManager();
}
int VedodADOVideo::login(const char* token, const char* uid) { return rtm_kit_->Login(token, uid); }
void VedodADOVideo::logout() { rtm_kit_->Logout(); }
void VedodADOVideo::updateLoginToken(const char* token) { rtm_kit_->UpdateLoginToken(token); }
void VedodADOVideo::setServerParams(const char* signature, const char* url) {
  rtm_kit_->SetServerParams(signature, url);
}
void VedodADOVideo::getPeerOnlineStatus(const char* peer_user_id) {
  rtm_kit_->GetPeerOnlineStatus(peer_user_id);
}
int64_t VedodADOVideo::sendUserMessageOutsideRoom(const char* uid, const char* message,
                                                  int32_t config) {
  return rtm_kit_->SendUserMessageOutsideRoom(uid, message, config);
}
int64_t VedodADOVideo::sendUserBinaryMessageOutsideRoom(const char* uid, int32_t length,
                                                        const uint8_t* message, int32_t config) {
  return rtm_kit_->SendUserBinaryMessageOutsideRoom(uid, length, message, config);
}
int64_t VedodADOVideo::sendServerMessage(const char* message) {
  return rtm_kit_->SendServerMessage(message);
}
int64_t VedodADOVideo::sendServerBinaryMessage(int32_t length, const uint8_t* message) {
  return rtm_kit_->SendServerBinaryMessage(length, message);
}
int VedodADOVideo::startNetworkDetection(bool probe_uplink, int32_t expected_uplink_bitrate,
                                         bool probe_downlink,
                                         int32_t expected_downlink_bitrate) {
  return engine_kit_->StartNetworkDetection(probe_uplink, expected_uplink_bitrate,
                                            probe_downlink, expected_downlink_bitrate);
}
void VedodADOVideo::stopNetworkDetection() { engine_kit_->StopNetworkDetection(); }
void VedodADOVideo::setScreenAudioSourceType(int32_t source_type) {
  audio_kit_->SetScreenAudioSourceType(source_type);
}
void VedodADOVideo::setScreenAudioStreamIndex(int32_t stream_index) {
  audio_kit_->SetScreenAudioStreamIndex(stream_index);
}
void VedodADOVideo::startScreenAudioCapture(const char* device_id) {
  audio_kit_->StartScreenAudioCapture(device_id);
}
void VedodADOVideo::startScreenAudioCapture() { audio_kit_->StartScreenAudioCapture(); }
void VedodADOVideo::stopScreenAudioCapture() { audio_kit_->StopScreenAudioCapture(); }
void VedodADOVideo::setExtensionConfig(const char* group_id) {
  engine_kit_->SetExtensionConfig(group_id);
}
void VedodADOVideo::sendScreenCaptureExtensionMessage(const char* message, int32_t size) {
  engine_kit_->SendScreenCaptureExtensionMessage(message, size);
}
void VedodADOVideo::startScreenCapture(int32_t media_type, void* context) {
  engine_kit_->StartScreenCapture(media_type, context);
}
void VedodADOVideo::startScreenCapture(int32_t media_type, const char* bundle_id) {
  engine_kit_->StartScreenCapture(media_type, bundle_id);
}
void VedodADOVideo::startLiveTranscoding(const char* task_id, ITranscoderParam* param,
                                         ITranscoderObserver* observer) {
  engine_kit_->StartLiveTranscoding(task_id, param, observer);
}
void VedodADOVideo::stopLiveTranscoding(const char* task_id) {
  engine_kit_->StopLiveTranscoding(task_id);
}
void VedodADOVideo::updateLiveTranscoding(const char* task_id, ITranscoderParam* param) {
  engine_kit_->UpdateLiveTranscoding(task_id, param);
}
void VedodADOVideo::startPushSingleStreamToCDN(const char* task_id, IPushSingleStreamParam* param,
                                               IPushSingleStreamObserver* observer) {
  engine_kit_->StartPushSingleStreamToCDN(task_id, param, observer);
}
void VedodADOVideo::stopPushStreamToCDN(const char* task_id) {
  engine_kit_->StopPushStreamToCDN(task_id);
}
int VedodADOVideo::startPushPublicStream(const char* public_stream_id, IPublicStreamParam* param) {
  return engine_kit_->StartPushPublicStream(public_stream_id, param);
}
int VedodADOVideo::stopPushPublicStream(const char* public_stream_id) {
  return engine_kit_->StopPushPublicStream(public_stream_id);
}
int VedodADOVideo::updatePublicStreamParam(const char* public_stream_id,
                                           IPublicStreamParam* param) {
  return engine_kit_->UpdatePublicStreamParam(public_stream_id, param);
}
void VedodADOVideo::updateScreenCapture(int32_t media_type) {
  engine_kit_->UpdateScreenCapture(media_type);
}
void VedodADOVideo::enableAudioPropertiesReport(const AudioPropertiesConfig& config) {
  if (checkInEchoTesting()) return;
  audio_kit_->EnableAudioPropertiesReport(config);
}
void VedodADOVideo::setRemoteAudioPlaybackVolume(const char* room_id, const char* user_id,
                                                 int32_t volume) {
  engine_kit_->SetRemoteAudioPlaybackVolume(room_id, user_id, volume);
}
void VedodADOVideo::enableVocalInstrumentBalance(bool enable) {
  audio_kit_->EnableVocalInstrumentBalance(enable);
}
void VedodADOVideo::enablePlaybackDucking(bool enable) { audio_kit_->EnablePlaybackDucking(enable); }
void VedodADOVideo::registerLocalEncodedVideoFrameObserver(
    ILocalEncodedVideoFrameObserver* observer) {
  video_kit_->RegisterLocalEncodedVideoFrameObserver(observer);
}
void VedodADOVideo::registerRemoteEncodedVideoFrameObserver(
    IRemoteEncodedVideoFrameObserver* observer) {
  video_kit_->RegisterRemoteEncodedVideoFrameObserver(observer);
}
void VedodADOVideo::setExternalVideoEncoderEventHandler(
    IExternalVideoEncoderEventHandler* handler) {
  video_kit_->SetExternalVideoEncoderEventHandler(handler);
}
bool VedodADOVideo::pushExternalEncodedVideoFrame(int32_t stream_index, int32_t video_index,
                                                  IEncodedVideoFrame* frame) {
  return video_kit_->PushExternalEncodedVideoFrame(stream_index, video_index, frame);
}
void VedodADOVideo::setVideoDecoderConfig(const RemoteStreamKey& stream, int32_t config) {
  video_kit_->SetVideoDecoderConfig(stream, config);
}
void VedodADOVideo::requestRemoteVideoKeyFrame(const RemoteStreamKey& stream) {
  video_kit_->RequestRemoteVideoKeyFrame(stream);
}
int VedodADOVideo::sendStreamSyncInfo(const uint8_t* data, int32_t length,
                                      const StreamSycnInfoConfig& info) {
  return audio_kit_->SendStreamSyncInfo(data, length, info);
}
void VedodADOVideo::setLocalVoicePitch(int32_t pitch) { audio_kit_->SetLocalVoicePitch(pitch); }
void VedodADOVideo::muteAudioPlayback(int32_t mute_state) {
  if (checkInEchoTesting()) return;
  audio_kit_->MuteAudioPlayback(mute_state);
}
int VedodADOVideo::startPlayPublicStream(const char* public_stream_id) {
  return engine_kit_->StartPlayPublicStream(public_stream_id);
}
int VedodADOVideo::stopPlayPublicStream(const char* public_stream_id) {
  return engine_kit_->StopPlayPublicStream(public_stream_id);
}
int VedodADOVideo::setPublicStreamVideoCanvas(const char* public_stream_id,
                                              const VideoCanvas& canvas) {
  return video_kit_->SetPublicStreamVideoCanvas(public_stream_id, canvas);
}
void VedodADOVideo::setPublicStreamVideoSink(const char* public_stream_id, IVideoSink* sink,
                                             int32_t required_format) {
  video_kit_->SetPublicStreamVideoSink(public_stream_id, sink, required_format);
}
void VedodADOVideo::setVideoWatermark(int32_t stream_index, const char* image_path,
                                      const VideoWatermarkConfig& config) {
  video_kit_->SetVideoWatermark(stream_index, image_path, config);
}
void VedodADOVideo::clearVideoWatermark(int32_t stream_index) {
  video_kit_->ClearVideoWatermark(stream_index);
}
void VedodADOVideo::startCloudProxy(const CloudProxyConfiguration& configuration) {
  StartCloudProxies(configuration);
}
void VedodADOVideo::stopCloudProxy() { engine_kit_->StartCloudProxy({}, false); }
int VedodADOVideo::startEchoTest(const EchoTestConfig& config, uint32_t play_delay_time) {
  const EchoTestConfig copy = config;
  return echo_test_->startEchoTest(copy, play_delay_time);
}
int VedodADOVideo::stopEchoTest() { return echo_test_->stopEchoTest(); }

// ----- the process-wide engine ---------------------------------------------

IRTCVideo* CreateVideoEngine(const char* app_id, IRTCVideoEventHandler* handler,
                             const char* parameters) {
  if (!app_id || !handler) return nullptr;
  RWGuard::Scope scope(&SingletonGuard());
  if (VedodADOVideo* existing = g_instance.load()) return existing;

  g_instance.store(CreatePublicEngine<VedodADOVideo>(app_id, "CreateRTCVideo", parameters, handler,
                                                     &EventHandlerManager::SetVideoHandler));
  return g_instance.load();
}

void DestroyVideoEngine() {
  RWGuard::Scope scope(&SingletonGuard());
  VedodADOVideo* engine = g_instance.load();
  if (!engine) return;
  DestroyPublicEngine(engine, "DestroyRTCVideo");
  g_instance.store(nullptr);
}

bool IsVideoEngineInstance(const void* engine) {
  return engine == static_cast<const void*>(static_cast<IRTCVideo*>(g_instance.load()));
}

VedodADOVideo* VideoEngineInstance() { return g_instance.load(); }

// ----- error descriptions --------------------------------------------------

const char* ErrorDescriptionOf(int32_t code) {
  switch (code) {
    case -1000: return "Token error. Get a new token and join room again.";
    case -1001: return "Failed to join room. Receive 5xx error when sending token or reconnecting.";
    case -1002: return "User does not have permission to publish media.";
    case -1003: return "User does not have permission to subscribe media.";
    case -1004: return "The account has been logged in other places.";
    case -1070: return "Over subscribe limit count.";
    case -2000: return "Failed to get room information. Received a non-200 error code.";
    case -2001:
      return "Failed to join room. Received a 5xx or 6xx error code three times when sending "
             "token or reconnecting.";
    case -2002:
      return "The user failed to publish local media data. Received a 5xx error code when "
             "sending a token or reconnecting.";
    case -2003: return "Subscribe to media data and received a 404 warning.";
    case -2004: return "Subscribe to media data and received a 5xx warning.";
    case -2005: return "The function should not be called.";
    case -2007:
      return "Server returned  invalid address. Receive a 414 error code when sending token or "
             "reconnecting.";
    case -2010:
      return "No need to call manual subscription because automatic subscription has been "
             "enabled.";
    case -2011:
      return "The signaling server is not linked or the link is broken. The custom broadcast "
             "message failed to send.";
    case -5001: return "App didn't have access to the camera.";
    case -5002: return "App didn't have access to the microphone.";
    case -5003: return "Failed to start recording device.";
    case -5004: return "Failed to start playout device.";
    default: return "No description.";
  }
}

}  // namespace vedodado
