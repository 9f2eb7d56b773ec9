// The older engine's calls that reach the kits, the echo test and the
// factory, and the creation and destruction behind the exports.
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "corvane/rtc_engine_event_handler.h"
#include "rtc/engine/echo_test_processor.h"
#include "rtc/engine/quill_rtc_engine.h"
#include "rtc/engine/quill_rtc_engine_factory.h"
#include "rtc/engine/quill_rtc_handler_manager.h"
#include "rtc/room/quill_rtc_room.h"
#include "src/vadadudizevi/impl/core/audio/audio_kit_impl_base.h"
#include "src/vadadudizevi/impl/core/engine/engine_kit_impl_base.h"
#include "src/vadadudizevi/impl/core/kit_call.h"
#include "src/vadadudizevi/impl/core/rtm/rtm_kit_impl_base.h"
#include "src/vadadudizevi/impl/core/video/video_kit_impl_base.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {
namespace {

std::mutex& EnginesMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}
std::set<const void*>& LiveEngines() {
  static auto* engines = new std::set<const void*>();
  return *engines;
}

}  // namespace

// ----- audio kit -----

void VedodAdoEngine::SetRecordingVolume(int32_t volume) { audio_kit_->SetRecordingVolume(volume); }
void VedodAdoEngine::SetCaptureVolume(int32_t stream_index, int32_t volume) {
  audio_kit_->SetCaptureVolume(stream_index, volume);
}
void VedodAdoEngine::SetPlaybackVolume(int32_t volume) { audio_kit_->SetPlaybackVolume(volume); }
void VedodAdoEngine::SetEarMonitorMode(int32_t mode) { audio_kit_->SetEarMonitorMode(mode); }
void VedodAdoEngine::SetEarMonitorVolume(int32_t volume) { audio_kit_->SetEarMonitorVolume(volume); }
void VedodAdoEngine::StartMixScreenAudioToMainStream() {
  audio_kit_->StartMixScreenAudioToMainStream();
}
void VedodAdoEngine::StopMixScreenAudioToMainStream() {
  audio_kit_->StopMixScreenAudioToMainStream();
}
void VedodAdoEngine::SetScreenAudioVolumeBeforeMixing(int32_t volume) {
  audio_kit_->SetScreenAudioVolumeBeforeMixing(volume);
}
void VedodAdoEngine::StartAudioCapture() {
  if (checkInEchoTesting()) return;
  audio_kit_->StartAudioCapture();
}
void VedodAdoEngine::StopAudioCapture() {
  if (checkInEchoTesting()) return;
  audio_kit_->StopAudioCapture();
}
void VedodAdoEngine::SetAudioScenario(int32_t scenario) { audio_kit_->SetAudioScenario(scenario); }
int VedodAdoEngine::SetVoiceChangerType(int32_t type) { return audio_kit_->SetVoiceChangerType(type); }
int VedodAdoEngine::SetVoiceReverbType(int32_t type) { return audio_kit_->SetVoiceReverbType(type); }
void VedodAdoEngine::SetAudioProfile(int32_t profile) { audio_kit_->SetAudioProfile(profile); }
bool VedodAdoEngine::EnableExternalAudioDevice(const AudioFormat& record_format,
                                               const AudioFormat& playout_format) {
  if (checkInEchoTesting()) return false;
  audio_kit_->EnableExternalAudioDevice(record_format, playout_format);
  // The switch to the external device is the audio manager's, which this
  // build does not have.
  return false;
}
void VedodAdoEngine::DisableExternalAudioDevice() {
  if (checkInEchoTesting()) return;
  audio_kit_->DisableExternalAudioDevice();
}
bool VedodAdoEngine::PushExternalAudioFrame(IAudioFrame* frame) {
  return audio_kit_->PushExternalAudioFrame(frame);
}
bool VedodAdoEngine::PushExternalAudioFrame(const int8_t* data, int32_t samples) {
  return audio_kit_->PushExternalAudioFrame(reinterpret_cast<const int16_t*>(data), samples);
}
bool VedodAdoEngine::PullExternalAudioFrame(IAudioFrame* frame) {
  return audio_kit_->PullExternalAudioFrame(frame);
}
bool VedodAdoEngine::PullExternalAudioFrame(int8_t* data, int32_t samples) {
  return audio_kit_->PullExternalAudioFrame(reinterpret_cast<int16_t*>(data), samples);
}
int VedodAdoEngine::SetAudioSourceType(int32_t type) {
  if (checkInEchoTesting()) return -1;
  return audio_kit_->SetAudioSourceType(type);
}
int VedodAdoEngine::SetAudioRenderType(int32_t type) { return audio_kit_->SetAudioRenderType(type); }
void VedodAdoEngine::StartAudioMixing(const char* file_path, bool loopback, bool replace,
                                      int32_t cycle) {
  audio_kit_->StartAudioMixing(file_path, loopback, replace, cycle);
}
void VedodAdoEngine::StopAudioMixing() { audio_kit_->StopAudioMixing(); }
void VedodAdoEngine::PauseAudioMixing() { audio_kit_->PauseAudioMixing(); }
void VedodAdoEngine::ResumeAudioMixing() { audio_kit_->ResumeAudioMixing(); }
void VedodAdoEngine::AdjustAudioMixingVolume(int32_t volume) {
  audio_kit_->AdjustAudioMixingVolume(volume);
}
void VedodAdoEngine::AdjustAudioMixingPlayoutVolume(int32_t volume) {
  audio_kit_->AdjustAudioMixingPlayoutVolume(volume);
}
void VedodAdoEngine::AdjustAudioMixingPublishVolume(int32_t volume) {
  audio_kit_->AdjustAudioMixingPublishVolume(volume);
}
int VedodAdoEngine::GetAudioMixingDuration() { return audio_kit_->GetAudioMixingDuration(); }
int VedodAdoEngine::GetAudioMixingCurrentPosition() {
  return audio_kit_->GetAudioMixingCurrentPosition();
}
void VedodAdoEngine::SetAudioMixingPosition(int32_t position_ms) {
  audio_kit_->SetAudioMixingPosition(position_ms);
}
int VedodAdoEngine::GetEffectVolume(int32_t sound_id) {
  return audio_kit_->GetEffectVolume(sound_id);
}
int VedodAdoEngine::SetVolumeOfEffect(int32_t sound_id, int32_t volume) {
  return audio_kit_->SetVolumeOfEffect(sound_id, volume);
}
int VedodAdoEngine::PlayEffect(int32_t sound_id, const char* file_path, bool loop, int32_t cycle,
                               int32_t volume) {
  return audio_kit_->PlayEffect(sound_id, file_path, loop, cycle, volume);
}
int VedodAdoEngine::PreloadEffect(int32_t sound_id, const char* file_path) {
  return audio_kit_->PreloadEffect(sound_id, file_path);
}
int VedodAdoEngine::UnloadEffect(int32_t sound_id) { return audio_kit_->UnloadEffect(sound_id); }
int VedodAdoEngine::StopEffect(int32_t sound_id) { return audio_kit_->StopEffect(sound_id); }
int VedodAdoEngine::PauseEffect(int32_t sound_id) { return audio_kit_->PauseEffect(sound_id); }
int VedodAdoEngine::ResumeEffect(int32_t sound_id) { return audio_kit_->ResumeEffect(sound_id); }
void VedodAdoEngine::SetEffectsVolume(int32_t volume) { audio_kit_->SetEffectsVolume(volume); }
void VedodAdoEngine::StopAllEffects() { audio_kit_->StopAllEffects(); }
void VedodAdoEngine::PauseAllEffects() { audio_kit_->PauseAllEffects(); }
void VedodAdoEngine::ResumeAllEffects() { audio_kit_->ResumeAllEffects(); }
void VedodAdoEngine::UnloadAllEffects() { audio_kit_->UnloadAllEffects(); }
// The kit call returns nothing; the answer is that of a missing player.
int VedodAdoEngine::SetAudioPlayoutMixStream(bool enable, int32_t sample_rate, int32_t channels) {
  audio_kit_->SetAudioPlayoutMixStream(enable, sample_rate, channels);
  return -1;
}
int VedodAdoEngine::GetPcmMixingBacklog() { return audio_kit_->GetPcmMixingBacklog(); }
bool VedodAdoEngine::PushPcmToMixingStream(const int16_t* data, int32_t samples) {
  return audio_kit_->PushPcmToMixingStream(data, samples);
}
int VedodAdoEngine::PushScreenAudioFrame(IAudioFrame* frame) {
  return audio_kit_->PushScreenAudioFrame(frame);
}
void VedodAdoEngine::PushScreenAudioFrame(const int16_t* data, int32_t samples_per_channel,
                                          int32_t reserved, int32_t channels,
                                          int32_t sample_rate) {
  audio_kit_->PushScreenAudioFrame(data, samples_per_channel, reserved, channels, sample_rate);
}
int VedodAdoEngine::SetAudioPlaybackDevice(int32_t device) {
  return audio_kit_->SetAudioPlaybackDevice(device);
}
int VedodAdoEngine::SetAudioRoute(int32_t route) { return audio_kit_->SetAudioRoute(route); }
int VedodAdoEngine::SetDefaultAudioRoute(int32_t route) {
  return audio_kit_->SetDefaultAudioRoute(route);
}
int VedodAdoEngine::GetAudioRoute() { return audio_kit_->GetAudioRoute(); }
void VedodAdoEngine::EnableAudioFrameCallback(int32_t method, AudioFormat format) {
  audio_kit_->EnableAudioFrameCallback(method, format);
}
void VedodAdoEngine::DisableAudioFrameCallback(int32_t method) {
  audio_kit_->DisableAudioFrameCallback(method);
}
void VedodAdoEngine::RegisterAudioFrameObserver(IAudioFrameObserver* observer) {
  audio_kit_->RegisterAudioFrameObserver(observer);
}
void VedodAdoEngine::RegisterLocalAudioProcessor(IAudioProcessor* processor, AudioFormat format) {
  audio_kit_->RegisterLocalAudioProcessor(processor, format);
}
void VedodAdoEngine::RegisterAudioProcessor(IAudioProcessor* processor) {
  audio_kit_->RegisterAudioProcessor(processor);
}
void VedodAdoEngine::EnableAudioProcessor(int32_t method, AudioFormat format) {
  audio_kit_->EnableAudioProcessor(method, format);
}
void VedodAdoEngine::DisableAudioProcessor(int32_t method) {
  audio_kit_->DisableAudioProcessor(method);
}
IAudioDeviceManager* VedodAdoEngine::GetAudioDeviceManager() {
  return audio_kit_->GetAudioDeviceManager();
}
void VedodAdoEngine::RegisterRemoteAudioFrameObserver(IRemoteAudioFrameObserver* observer) {
  audio_kit_->RegisterRemoteAudioFrameObserver(observer);
}
void VedodAdoEngine::enableExternalSoundCard(bool enable) {
  audio_kit_->EnableExternalSoundCard(enable);
}
void VedodAdoEngine::StartASR(const RTCASRConfig& config, IASREngineEventHandler* handler) {
  audio_kit_->StartASR(config, handler);
}
void VedodAdoEngine::StopASR() { audio_kit_->StopASR(); }
IAudioMixingManager* VedodAdoEngine::GetAudioMixingManager() {
  return audio_kit_->GetAudioMixingManager();
}
void VedodAdoEngine::SetScreenAudioSourceType(int32_t source_type) {
  audio_kit_->SetScreenAudioSourceType(source_type);
}
void VedodAdoEngine::SetScreenAudioStreamIndex(int32_t stream_index) {
  audio_kit_->SetScreenAudioStreamIndex(stream_index);
}
void VedodAdoEngine::StartScreenAudioCapture(const char* device_id) {
  audio_kit_->StartScreenAudioCapture(device_id);
}
void VedodAdoEngine::StartScreenAudioCapture() { audio_kit_->StartScreenAudioCapture(); }
void VedodAdoEngine::StopScreenAudioCapture() { audio_kit_->StopScreenAudioCapture(); }
void VedodAdoEngine::EnableAudioPropertiesReport(const AudioPropertiesConfig& config) {
  if (checkInEchoTesting()) return;
  audio_kit_->EnableAudioPropertiesReport(config);
}
void VedodAdoEngine::EnableVocalInstrumentBalance(bool enable) {
  audio_kit_->EnableVocalInstrumentBalance(enable);
}
void VedodAdoEngine::EnablePlaybackDucking(bool enable) { audio_kit_->EnablePlaybackDucking(enable); }
int VedodAdoEngine::SendStreamSyncInfo(const uint8_t* data, int32_t length,
                                       const StreamSycnInfoConfig& info) {
  return audio_kit_->SendStreamSyncInfo(data, length, info);
}
void VedodAdoEngine::SetLocalVoicePitch(int32_t pitch) { audio_kit_->SetLocalVoicePitch(pitch); }
void VedodAdoEngine::MuteAudioPlayback(int32_t mute_state) {
  if (checkInEchoTesting()) return;
  audio_kit_->MuteAudioPlayback(mute_state);
}

// ----- video kit -----

void VedodAdoEngine::StartVideoCapture() {
  if (checkInEchoTesting()) return;
  video_kit_->StartVideoCapture();
}
void VedodAdoEngine::StopVideoCapture() {
  if (checkInEchoTesting()) return;
  video_kit_->StopVideoCapture();
}
int VedodAdoEngine::SetVideoCaptureConfig(const VideoCaptureConfig& config) {
  return video_kit_->SetVideoCaptureConfig(config);
}
int VedodAdoEngine::EnableSimulcastMode(bool enabled) {
  return video_kit_->EnableSimulcastMode(enabled);
}
int VedodAdoEngine::SetVideoEncoderConfig(const VideoEncoderConfig* profiles, int32_t count) {
  if (checkInEchoTesting()) return -1;
  return video_kit_->SetVideoEncoderConfig(profiles, count, "v1");
}
int VedodAdoEngine::SetVideoEncoderConfig(VideoEncoderConfigSelector selector,
                                          const VideoEncoderConfig* profiles, int32_t count) {
  if (checkInEchoTesting()) return -1;
  if (selector == kVideoEncoderConfigPerStream) {
    return video_kit_->SetVideoEncoderConfig(0, profiles, profiles && count > 0 ? 1 : 0);
  }
  return video_kit_->SetVideoEncoderConfig(profiles, count, "v1");
}
int VedodAdoEngine::SetVideoEncoderConfig(const VideoEncoderConfig* profiles, int32_t count,
                                          int32_t /*reserved*/) {
  if (checkInEchoTesting()) return -1;
  return video_kit_->SetVideoEncoderConfig(profiles, count, "v2");
}
int VedodAdoEngine::SetVideoEncoderConfig(const VideoEncoderConfig& profile) {
  if (checkInEchoTesting()) return -1;
  return video_kit_->SetVideoEncoderConfig(&profile, 1, "v2");
}
int VedodAdoEngine::SetVideoEncoderConfig(int32_t stream_index,
                                          const VideoEncoderConfig* solutions, int32_t count) {
  return video_kit_->SetVideoEncoderConfig(stream_index, solutions, count);
}
int VedodAdoEngine::SetLocalVideoCanvas(int32_t stream_index, const VideoCanvas& canvas) {
  return video_kit_->SetLocalVideoCanvas(stream_index, canvas);
}
void VedodAdoEngine::UpdateLocalVideoCanvas(int32_t stream_index, int32_t render_mode,
                                            uint32_t background_color) {
  video_kit_->UpdateLocalVideoCanvas(stream_index, render_mode, background_color);
}
void VedodAdoEngine::SetRemoteStreamVideoCanvas(const RemoteStreamKey& stream,
                                                const VideoCanvas& canvas) {
  video_kit_->SetRemoteStreamVideoCanvas(stream, canvas);
}
void VedodAdoEngine::UpdateRemoteStreamVideoCanvas(const RemoteStreamKey& stream,
                                                   int32_t render_mode,
                                                   uint32_t background_color) {
  video_kit_->UpdateRemoteStreamVideoCanvas(stream, render_mode, background_color);
}
void VedodAdoEngine::SetLocalVideoSink(int32_t stream_index, IVideoSink* sink,
                                       int32_t required_format) {
  video_kit_->SetLocalVideoSink(stream_index, sink, required_format);
}
void VedodAdoEngine::SetRemoteVideoSink(const RemoteStreamKey& stream, IVideoSink* sink,
                                        int32_t required_format) {
  video_kit_->SetRemoteVideoSink(stream, sink, required_format);
}
int VedodAdoEngine::SwitchCamera(int32_t camera_id) { return video_kit_->SwitchCamera(camera_id); }
bool VedodAdoEngine::PushScreenVideoFrame(IVideoFrame* frame) {
  return video_kit_->PushScreenVideoFrame(frame);
}

namespace {
ScreenCaptureSourceInfo SourceOf(int32_t kind, int64_t id, const Rectangle& region) {
  ScreenCaptureSourceInfo info;
  info.type = kind;
  info.source_id = id;
  info.region_rect = region;
  return info;
}
}  // namespace

int VedodAdoEngine::StartScreenVideoCapture(int64_t window_id, const Rectangle& region,
                                            const ScreenCaptureParameters& capture_params) {
  return video_kit_->StartScreenVideoCapture(
      SourceOf(kScreenCaptureSourceWindow, window_id, region), capture_params);
}
int VedodAdoEngine::StartScreenVideoCapture(const Rectangle& region,
                                            const ScreenCaptureParameters& capture_params) {
  return video_kit_->StartScreenVideoCapture(SourceOf(kScreenCaptureSourceScreen, 0, region),
                                             capture_params);
}
int VedodAdoEngine::StartScreenVideoCapture(int64_t screen_id, const Rectangle& region,
                                            const ScreenCaptureParameters& capture_params,
                                            int32_t /*reserved*/) {
  return video_kit_->StartScreenVideoCapture(
      SourceOf(kScreenCaptureSourceScreen, screen_id, region), capture_params);
}
void VedodAdoEngine::StartScreenCapture(int32_t media_type, void* context) {
  engine_kit_->StartScreenCapture(media_type, context);
}
void VedodAdoEngine::StartScreenCapture(int32_t media_type, const char* bundle_id) {
  engine_kit_->StartScreenCapture(media_type, bundle_id);
}
int VedodAdoEngine::StartScreenVideoCapture(const ScreenCaptureParameters& capture_params) {
  return video_kit_->StartScreenVideoCapture(
      SourceOf(kScreenCaptureSourceScreen, 0, capture_params.region_rect), capture_params);
}
void VedodAdoEngine::UpdateScreenCaptureRegion(const Rectangle& region_rect) {
  video_kit_->UpdateScreenCaptureRegion(region_rect);
}
void VedodAdoEngine::UpdateScreenCaptureParameters(const ScreenCaptureProfile& capture_params) {
  video_kit_->UpdateScreenCaptureParameters(capture_params);
}
int VedodAdoEngine::StartScreenVideoCapture(const ScreenCaptureSourceInfo& source_info,
                                            const ScreenCaptureParameters& capture_params,
                                            const Rectangle& region) {
  ScreenCaptureSourceInfo info = source_info;
  info.region_rect = region;
  return video_kit_->StartScreenVideoCapture(info, capture_params);
}
int VedodAdoEngine::StartScreenVideoCapture(const ScreenCaptureSourceInfo& source_info,
                                            const ScreenCaptureParameters& capture_params) {
  return video_kit_->StartScreenVideoCapture(source_info, capture_params);
}
void VedodAdoEngine::StopScreenVideoCapture() { video_kit_->StopScreenVideoCapture(); }
void VedodAdoEngine::StopScreenVideoCapture2() { video_kit_->StopScreenVideoCapture(); }
void VedodAdoEngine::UpdateScreenCaptureHighlightConfig(const HighlightConfig& config) {
  video_kit_->UpdateScreenCaptureHighlightConfig(config);
}
void VedodAdoEngine::UpdateScreenCaptureMouseCursor(int32_t capture_mouse_cursor) {
  video_kit_->UpdateScreenCaptureMouseCursor(capture_mouse_cursor);
}
void VedodAdoEngine::UpdateScreenCaptureFilterConfig(const ScreenFilterConfig& config) {
  video_kit_->UpdateScreenCaptureFilterConfig(config);
}
IScreenCaptureSourceList* VedodAdoEngine::GetScreenCaptureSourceList() {
  return video_kit_->GetScreenCaptureSourceList();
}
IVideoFrame* VedodAdoEngine::GetThumbnail(int32_t source_type, int64_t source_id,
                                          int32_t max_width, int32_t max_height) {
  return video_kit_->GetThumbnail(source_type, source_id, max_width, max_height);
}
IVideoFrame* VedodAdoEngine::GetWindowAppIcon(int64_t source_id, int32_t max_width,
                                              int32_t max_height) {
  return video_kit_->GetWindowAppIcon(source_id, max_width, max_height);
}
void VedodAdoEngine::SetExternalVideoSource(bool enable) {
  video_kit_->SetVideoSourceType(0, enable ? 0 : 1);
}
void VedodAdoEngine::SetVideoSourceType(int32_t stream_index, int32_t type) {
  video_kit_->SetVideoSourceType(stream_index, type);
}
void VedodAdoEngine::SetVideoSourceType(int32_t type) { video_kit_->SetVideoSourceType(0, type); }
bool VedodAdoEngine::PushExternalVideoFrame(IVideoFrame* frame) {
  return video_kit_->PushExternalVideoFrame(frame);
}
int VedodAdoEngine::ReplaceBackground(int32_t mode, int32_t divide_model) {
  return video_kit_->ReplaceBackground(mode, divide_model);
}
int VedodAdoEngine::DisableBackground() {
  video_kit_->DisableBackground();
  return 0;
}
void VedodAdoEngine::SetLocalVideoMirrorMode(int32_t mirror_mode) {
  video_kit_->SetLocalVideoMirrorMode(mirror_mode);
}
int VedodAdoEngine::SetVideoRotationMode(int32_t rotation_mode) {
  return video_kit_->SetVideoRotationMode(rotation_mode);
}
void VedodAdoEngine::SetLocalVideoMirrorType(int32_t mirror_type) {
  video_kit_->SetLocalVideoMirrorType(mirror_type);
}
int VedodAdoEngine::EnableEffectBeauty(bool enable) { return video_kit_->EnableEffectBeauty(enable); }
int VedodAdoEngine::SetBeautyIntensity(int32_t beauty_mode, float intensity) {
  return video_kit_->SetBeautyIntensity(beauty_mode, intensity);
}
IVideoEffect* VedodAdoEngine::GetVideoEffectInterface() {
  return video_kit_->GetVideoEffectInterface();
}
ICameraControl* VedodAdoEngine::GetCameraControl() { return video_kit_->GetCameraControl(); }
void VedodAdoEngine::SetVideoOrientation(int32_t orientation) {
  video_kit_->SetVideoOrientation(orientation);
}
void VedodAdoEngine::RegisterVideoFrameObserver(IVideoFrameObserver* observer) {
  video_kit_->RegisterVideoFrameObserver(observer);
}
int VedodAdoEngine::RegisterLocalVideoProcessor(IVideoProcessor* processor, int32_t format) {
  return video_kit_->RegisterLocalVideoProcessor(processor, format);
}
void VedodAdoEngine::RegisterMetadataObserver(void* observer) {
  video_kit_->RegisterMetadataObserver(observer);
}
int VedodAdoEngine::SendSEIMessage(int32_t stream_index, const uint8_t* message, int32_t length,
                                   int32_t repeat_count) {
  return video_kit_->SendSEIMessage(stream_index, message, length, repeat_count);
}
IVideoDeviceManager* VedodAdoEngine::GetVideoDeviceManager() {
  return video_kit_->GetVideoDeviceManager();
}
void VedodAdoEngine::RegisterLocalEncodedVideoFrameObserver(
    ILocalEncodedVideoFrameObserver* observer) {
  video_kit_->RegisterLocalEncodedVideoFrameObserver(observer);
}
void VedodAdoEngine::RegisterRemoteEncodedVideoFrameObserver(
    IRemoteEncodedVideoFrameObserver* observer) {
  video_kit_->RegisterRemoteEncodedVideoFrameObserver(observer);
}
void VedodAdoEngine::SetExternalVideoEncoderEventHandler(
    IExternalVideoEncoderEventHandler* handler) {
  video_kit_->SetExternalVideoEncoderEventHandler(handler);
}
bool VedodAdoEngine::PushExternalEncodedVideoFrame(int32_t stream_index, int32_t video_index,
                                                   IEncodedVideoFrame* frame) {
  return video_kit_->PushExternalEncodedVideoFrame(stream_index, video_index, frame);
}
void VedodAdoEngine::SetVideoDecoderConfig(const RemoteStreamKey& stream, int32_t config) {
  video_kit_->SetVideoDecoderConfig(stream, config);
}
void VedodAdoEngine::RequestRemoteVideoKeyFrame(const RemoteStreamKey& stream) {
  video_kit_->RequestRemoteVideoKeyFrame(stream);
}
int VedodAdoEngine::SetPublicStreamVideoCanvas(const char* public_stream_id,
                                               const VideoCanvas& canvas) {
  return video_kit_->SetPublicStreamVideoCanvas(public_stream_id, canvas);
}
void VedodAdoEngine::SetPublicStreamVideoSink(const char* public_stream_id, IVideoSink* sink,
                                              int32_t required_format) {
  video_kit_->SetPublicStreamVideoSink(public_stream_id, sink, required_format);
}
void VedodAdoEngine::SetVideoWatermark(int32_t stream_index, const char* image_path,
                                       const VideoWatermarkConfig& config) {
  video_kit_->SetVideoWatermark(stream_index, image_path, config);
}
void VedodAdoEngine::ClearVideoWatermark(int32_t stream_index) {
  video_kit_->ClearVideoWatermark(stream_index);
}
void VedodAdoEngine::SetRemoteVideoConfig(const char* user_id, const RemoteVideoConfig& config) {
  video_kit_->SetRemoteVideoConfig(user_id, config);
}

// ----- engine kit -----

int VedodAdoEngine::SetPublishFallbackOption(int32_t option) {
  return engine_kit_->SetPublishFallbackOption(option);
}
int VedodAdoEngine::SetSubscribeFallbackOption(int32_t option) {
  return engine_kit_->SetSubscribeFallbackOption(option);
}
int VedodAdoEngine::SetRemoteUserPriority(const char* user_id, int32_t priority) {
  return engine_kit_->SetRemoteUserPriority("", user_id, priority);
}
int VedodAdoEngine::SetBusinessId(const char* business_id) {
  return engine_kit_->SetBusinessId(business_id);
}
void VedodAdoEngine::SetEncryptInfo(int32_t aes_type, const char* key, int32_t key_size) {
  engine_kit_->SetEncryptInfo(aes_type, key, key_size);
}
void VedodAdoEngine::SetCustomizeEncryptHandler(IEncryptHandler* handler) {
  engine_kit_->SetCustomizeEncryptHandler(handler);
}
void VedodAdoEngine::EnableAutoPublish(bool enable) {
  if (checkInEchoTesting()) return;
  engine_kit_->EnableAutoPublish(enable);
}
int VedodAdoEngine::StartFileRecording(int32_t stream_index, const RecordingConfig& config,
                                       int32_t recording_type) {
  return engine_kit_->StartFileRecording(stream_index, config, recording_type);
}
void VedodAdoEngine::StopFileRecording(int32_t stream_index) {
  engine_kit_->StopFileRecording(stream_index);
}
void VedodAdoEngine::SetRuntimeParameters(const char* json_string) {
  engine_kit_->SetRuntimeParameters(json_string);
}
int VedodAdoEngine::FeedBack(const int32_t* problems, int32_t problem_count,
                             const char* problem_desc) {
  return engine_kit_->FeedBack(problems, problem_count, problem_desc);
}
int VedodAdoEngine::StartNetworkDetection(bool probe_uplink, int32_t expected_uplink_bitrate,
                                          bool probe_downlink,
                                          int32_t expected_downlink_bitrate) {
  return engine_kit_->StartNetworkDetection(probe_uplink, expected_uplink_bitrate, probe_downlink,
                                            expected_downlink_bitrate);
}
void VedodAdoEngine::StopNetworkDetection() { engine_kit_->StopNetworkDetection(); }
void VedodAdoEngine::SetExtensionConfig(const char* group_id) {
  engine_kit_->SetExtensionConfig(group_id);
}
void VedodAdoEngine::SendScreenCaptureExtensionMessage(const char* message, int32_t size) {
  engine_kit_->SendScreenCaptureExtensionMessage(message, size);
}
void VedodAdoEngine::UpdateScreenCapture(int32_t media_type) {
  engine_kit_->UpdateScreenCapture(media_type);
}
int VedodAdoEngine::StartPlayPublicStream(const char* public_stream_id) {
  return engine_kit_->StartPlayPublicStream(public_stream_id);
}
int VedodAdoEngine::StopPlayPublicStream(const char* public_stream_id) {
  return engine_kit_->StopPlayPublicStream(public_stream_id);
}
void VedodAdoEngine::StartLiveTranscoding(const char* task_id, ITranscoderParam* param,
                                          ITranscoderObserver* observer) {
  engine_kit_->StartLiveTranscoding(task_id, param, observer);
}
void VedodAdoEngine::StopLiveTranscoding(const char* task_id) {
  engine_kit_->StopLiveTranscoding(task_id);
}
void VedodAdoEngine::UpdateLiveTranscoding(const char* task_id, ITranscoderParam* param) {
  engine_kit_->UpdateLiveTranscoding(task_id, param);
}
int VedodAdoEngine::StartPushPublicStream(const char* public_stream_id,
                                          IPublicStreamParam* param) {
  return engine_kit_->StartPushPublicStream(public_stream_id, param);
}
int VedodAdoEngine::StopPushPublicStream(const char* public_stream_id) {
  return engine_kit_->StopPushPublicStream(public_stream_id);
}
int VedodAdoEngine::UpdatePushPublicStreamParam(const char* public_stream_id,
                                                IPublicStreamParam* param) {
  return engine_kit_->UpdatePublicStreamParam(public_stream_id, param);
}
void VedodAdoEngine::StartCloudProxy(const CloudProxyConfiguration& configuration) {
  StartCloudProxies(configuration);
}
void VedodAdoEngine::StopCloudProxy() { engine_kit_->StartCloudProxy({}, false); }

// ----- messaging kit -----

int VedodAdoEngine::Login(const char* token, const char* uid) { return rtm_kit_->Login(token, uid); }
void VedodAdoEngine::Logout() { rtm_kit_->Logout(); }
void VedodAdoEngine::UpdateLoginToken(const char* token) { rtm_kit_->UpdateLoginToken(token); }
void VedodAdoEngine::SetServerParams(const char* signature, const char* url) {
  rtm_kit_->SetServerParams(signature, url);
}
void VedodAdoEngine::GetPeerOnlineStatus(const char* peer_user_id) {
  rtm_kit_->GetPeerOnlineStatus(peer_user_id);
}
int64_t VedodAdoEngine::SendUserMessageOutsideRoom(const char* uid, const char* message,
                                                   int32_t config) {
  return rtm_kit_->SendUserMessageOutsideRoom(uid, message, config);
}
int64_t VedodAdoEngine::SendUserBinaryMessageOutsideRoom(const char* uid, int32_t length,
                                                         const uint8_t* message,
                                                         int32_t config) {
  return rtm_kit_->SendUserBinaryMessageOutsideRoom(uid, length, message, config);
}
int64_t VedodAdoEngine::SendServerMessage(const char* message) {
  return rtm_kit_->SendServerMessage(message);
}
int64_t VedodAdoEngine::SendServerBinaryMessage(int32_t length, const uint8_t* message) {
  return rtm_kit_->SendServerBinaryMessage(length, message);
}

// ----- echo test and destruction -----

int VedodAdoEngine::StartEchoTest(const EchoTestConfig& config, uint32_t play_delay_time) {
  return echo_test_->startEchoTest(config, play_delay_time);
}
int VedodAdoEngine::StopEchoTest() { return echo_test_->stopEchoTest(); }

void VedodAdoEngine::Destroy() { DestroyOlderEngine(this); }

// ----- creation and destruction -----

IRtcEngine* CreateOlderEngine(const char* app_id, IRtcEngineEventHandler* handler,
                              const char* parameters, const char* caller_name) {
  if (!app_id || !handler) return nullptr;
  VedodAdoEngine* engine = CreatePublicEngine<VedodAdoEngine>(
      app_id, caller_name, parameters, handler, &EventHandlerManager::SetEngineHandler);
  if (!engine) return nullptr;
  std::lock_guard<std::mutex> lock(EnginesMutex());
  LiveEngines().insert(static_cast<IRtcEngine*>(engine));
  return engine;
}

VedodAdoEngine* OlderEngineOf(const void* engine) {
  if (!engine) return nullptr;
  std::lock_guard<std::mutex> lock(EnginesMutex());
  if (LiveEngines().count(engine) == 0) return nullptr;
  return static_cast<VedodAdoEngine*>(static_cast<IRtcEngine*>(const_cast<void*>(engine)));
}

void DestroyOlderEngine(void* handle) {
  VedodAdoEngine* engine = nullptr;
  {
    std::lock_guard<std::mutex> lock(EnginesMutex());
    auto it = LiveEngines().find(handle);
    if (it == LiveEngines().end()) return;
    LiveEngines().erase(it);
    engine = static_cast<VedodAdoEngine*>(static_cast<IRtcEngine*>(handle));
  }
  DestroyPublicEngine(engine, "DestroyRtcEngine");
}

}  // namespace vedodado
