#include "src/vadadudizevi/impl/core/audio/audio_kit_impl_base.h"

#include <string>
#include <utility>

#include "rtc/engine/callback_value_texts.h"
#include "rtc/media/media_control_configer.h"
#include "src/vadadudizevi/impl/core/kit_call.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"

// The audio manager belongs to the media manager (component 19), which this
// build does not have: every call below is reported as usual and then takes
// the result its call shape gives for a missing audio manager (posted calls
// post nothing, waited calls answer the audio manager's failure value,
// direct calls answer false, -1 or null).

namespace vedodado {
namespace {

constexpr char kAudioKitImplBaseKitFunction[] = "vedodado::AudioKitImplBase::";

const char* AudioRouteText(int32_t route) {
  switch (route) {
    case 1: return "Headset";
    case 2: return "Earpiece";
    case 3: return "Speakerphone";
    case 4: return "Bluetooth";
    case 5: return "USB";
    default: return "unknonw audio route";
  }
}

const char* PlaybackDeviceText(int32_t device) {
  return (device >= 1 && device <= 5) ? AudioRouteText(device) : "unknonw audio playback device";
}

void LogAudioKitCall(const char* method, const char* text) {
  LogMessage(kLogInfo, VD_FROM_HERE, std::string(kAudioKitImplBaseKitFunction) + method, kLogTagApiCall)
      << text;
}

}  // namespace

AudioKitImplBase::AudioKitImplBase(std::shared_ptr<EngineContext> context)
    : context_(std::move(context)) {
  media_control_ = GetMediaControlConfiger(context_);
}

AudioKitImplBase::~AudioKitImplBase() { Invalidate(); }

void AudioKitImplBase::Report(int32_t api_id, const std::string& params, int64_t value) {
  ReportApiCall(context_, api_id, params, value);
}

void AudioKitImplBase::SetCaptureVolume(int32_t stream_index, int32_t volume) {
  Report(85, FormatApiParams({{"volume", volume}, {"stream_index", StreamIndexToString(stream_index)}}));
}

void AudioKitImplBase::SetPlaybackVolume(int32_t volume) {
  Report(9, FormatApiParams({{"volume", volume}}));
}

void AudioKitImplBase::SetRecordingVolume(int32_t volume) {
  Report(8, FormatApiParams({{"volume", volume}}));
}

void AudioKitImplBase::SetEarMonitorMode(int32_t mode) {
  Report(86, FormatApiParams({{"mode", mode}}));
}

void AudioKitImplBase::SetEarMonitorVolume(int32_t volume) {
  Report(87, FormatApiParams({{"volume", volume}}));
}

void AudioKitImplBase::StartAudioCapture() {
  Report(12, std::string());
  LogAudioKitCall("StartAudioCapture", "StartAudioCapture");
}

void AudioKitImplBase::StopAudioCapture() {
  Report(13, std::string());
  LogAudioKitCall("StopAudioCapture", "StopAudioCapture ");
}

void AudioKitImplBase::SetAudioScenario(int32_t scenario) {
  Report(23, FormatApiParams({{"scenario", scenario}}));
}

int AudioKitImplBase::SetVoiceChangerType(int32_t type) {
  Report(25, FormatApiParams({{"voice_changer", type}}));
  return 0;
}

int AudioKitImplBase::SetVoiceReverbType(int32_t type) {
  Report(26, FormatApiParams({{"voice_reverb", type}}));
  return 0;
}

void AudioKitImplBase::SetAudioProfile(int32_t profile) {
  Report(24, FormatApiParams({{"profile", profile}}));
}

int AudioKitImplBase::SetAudioSourceType(int32_t type) {
  Report(78, FormatApiParams({{"type", type == 0 ? "External" : "Internal"}}));
  LogAudioKitCall("SetAudioSourceType", ("SetAudioSourceType, type: " + std::to_string(type)).c_str());
  if (device_family_used_.load()) {
    RaiseFamilyWarning();
    return -2;
  }
  type_family_used_.store(true);
  // Waited: the task answers -1 without an audio manager.
  return RunOnQueueAndWaitInt(context_->GetWorkerQueue(), VD_FROM_HERE, []() { return -1; });
}

int AudioKitImplBase::SetAudioRenderType(int32_t type) {
  Report(79, FormatApiParams({{"type", type}}));
  LogAudioKitCall("SetAudioRenderType", ("SetAudioRenderType, type: " + std::to_string(type)).c_str());
  if (device_family_used_.load()) {
    RaiseFamilyWarning();
    return -2;
  }
  type_family_used_.store(true);
  return RunOnQueueAndWaitInt(context_->GetWorkerQueue(), VD_FROM_HERE, []() { return -1; });
}

// Frame forms: allowed unless the device family is in use without an
// enabled external device; the audio manager that takes the frame is absent.
bool AudioKitImplBase::PushExternalAudioFrame(IAudioFrame* /*frame*/) {
  if (device_family_used_.load() && !external_device_enabled_.load()) return false;
  type_family_used_.store(true);
  return false;
}

bool AudioKitImplBase::PullExternalAudioFrame(IAudioFrame* /*frame*/) {
  if (device_family_used_.load() && !external_device_enabled_.load()) return false;
  type_family_used_.store(true);
  return false;
}

int AudioKitImplBase::PushScreenAudioFrame(IAudioFrame* /*frame*/) { return -1; }

void AudioKitImplBase::PushScreenAudioFrame(const int16_t* /*data*/,
                                            int32_t /*samples_per_channel*/,
                                            int32_t /*reserved*/, int32_t /*channels*/,
                                            int32_t /*sample_rate*/) {}

int AudioKitImplBase::SetAudioPlaybackDevice(int32_t device) {
  Report(144, FormatApiParams({{"device", PlaybackDeviceText(device)}}));
  return (device == 2 || device == 3) ? 0 : -1;
}

int AudioKitImplBase::SetAudioRoute(int32_t route) {
  Report(146, FormatApiParams({{"route", AudioRouteText(route)}}));
  return 0;
}

int AudioKitImplBase::SetDefaultAudioRoute(int32_t route) {
  Report(148, FormatApiParams({{"route", AudioRouteText(route)}}));
  if (route == 2 || route == 3) return 0;
  Report(148, FormatApiParams({{"route", AudioRouteText(route)}, {"error", "invalid param"}}),
         9999);
  return -1;
}

int AudioKitImplBase::GetAudioRoute() {
  // Reported by the task once the answer is known.
  return RunOnQueueAndWaitInt(context_->GetWorkerQueue(), VD_FROM_HERE, [this]() {
    Report(149, FormatApiParams({{"route", AudioRouteText(-1)}}), 9999);
    return -1;
  });
}

void AudioKitImplBase::EnableAudioFrameCallback(int32_t method, AudioFormat format) {
  Report(94, FormatApiParams({{"method", method},
                              {"sample_rate", format.sample_rate},
                              {"channels", format.channel}}));
}

void AudioKitImplBase::DisableAudioFrameCallback(int32_t method) {
  Report(95, FormatApiParams({{"method", method}}));
}

void AudioKitImplBase::RegisterAudioFrameObserver(IAudioFrameObserver* observer) {
  Report(96, FormatApiParams({{"AudioFrameObserver", ListenerNameOf(observer)}}));
}

void AudioKitImplBase::RegisterLocalAudioProcessor(IAudioProcessor* processor,
                                                   AudioFormat format) {
  Report(97, FormatApiParams({{"AudioProcessor", ListenerNameOf(processor)},
                              {"samplerate", format.sample_rate},
                              {"channel", format.channel}}));
}

void AudioKitImplBase::RegisterAudioProcessor(IAudioProcessor* processor) {
  Report(98, FormatApiParams({{"processor", ListenerNameOf(processor)}}));
}

void AudioKitImplBase::EnableAudioProcessor(int32_t method, AudioFormat format) {
  Report(99, FormatApiParams({{"method", method},
                              {"samplerate", format.sample_rate},
                              {"channel", format.channel}}));
}

void AudioKitImplBase::DisableAudioProcessor(int32_t method) {
  Report(100, FormatApiParams({{"method", method}}));
}

IAudioDeviceManager* AudioKitImplBase::GetAudioDeviceManager() {
  ReportApiCall(context_, std::string("GetAudioDeviceManager"), std::string());
  return nullptr;
}

void AudioKitImplBase::RegisterRemoteAudioFrameObserver(IRemoteAudioFrameObserver* observer) {
  Report(117, FormatApiParams({{"IRemoteAudioFrameObserver", ListenerNameOf(observer)}}));
}

void AudioKitImplBase::EnableExternalSoundCard(bool enable) {
  Report(147, FormatApiParams({{"enable", enable}}));
}

// The speech-recognition engine and its handler proxy come from the audio
// manager, which this build does not have: without them both calls do
// nothing and are not reported.
void AudioKitImplBase::StartASR(const RTCASRConfig& /*config*/,
                                IASREngineEventHandler* /*handler*/) {}

void AudioKitImplBase::StopASR() {}

IAudioMixingManager* AudioKitImplBase::GetAudioMixingManager() {
  ReportApiCall(context_, std::string("GetAudioMixingManager"), std::string());
  return nullptr;
}

void AudioKitImplBase::SetScreenAudioSourceType(int32_t source_type) {
  Report(258, FormatApiParams({{"source_type", source_type == 0 ? "External" : "Internal"}}));
}

void AudioKitImplBase::SetScreenAudioStreamIndex(int32_t stream_index) {
  Report(259, FormatApiParams({{"stream_index", StreamIndexToString(stream_index)}}));
}

void AudioKitImplBase::StartScreenAudioCapture(const char* device_id) {
  Report(260, FormatApiParams({{"device_id", device_id}}));
}

void AudioKitImplBase::StartScreenAudioCapture() { Report(260, std::string()); }

void AudioKitImplBase::StopScreenAudioCapture() { Report(261, std::string()); }

void AudioKitImplBase::SetScreenAudioVolumeBeforeMixing(int32_t volume) {
  Report(74, FormatApiParams({{"volume", volume}}));
}

void AudioKitImplBase::StartMixScreenAudioToMainStream() { Report(72, std::string()); }

void AudioKitImplBase::StopMixScreenAudioToMainStream() { Report(73, std::string()); }

void AudioKitImplBase::EnableAudioPropertiesReport(const AudioPropertiesConfig& config) {
  Report(88, FormatApiParams({{"interval", config.interval}}));
  if (media_control_) media_control_->SetAudioPropertiesReportEnabled(config.interval > 0);
}

void AudioKitImplBase::EnableVocalInstrumentBalance(bool enable) {
  Report(92, FormatApiParams({{"enable", enable}}));
}

void AudioKitImplBase::EnablePlaybackDucking(bool enable) {
  Report(93, FormatApiParams({{"enable", enable}}));
}

int AudioKitImplBase::SendStreamSyncInfo(const uint8_t* /*data*/, int32_t /*length*/,
                                         const StreamSycnInfoConfig& /*info*/) {
  // Not reported; the task answers 0 without an audio manager.
  return RunOnQueueAndWaitInt(context_->GetWorkerQueue(), VD_FROM_HERE, []() { return 0; });
}

void AudioKitImplBase::SetLocalVoicePitch(int32_t pitch) {
  Report(91, FormatApiParams({{"pitch", pitch}}));
}

void AudioKitImplBase::MuteAudioPlayback(int32_t mute_state) {
  Report(168, FormatApiParams({{"mute_state", mute_state}}));
}

// Not reported; the media manager's external encoded source is absent.
bool AudioKitImplBase::PushExternalEncodedAudioFrame(IEncodedAudioFrame* /*frame*/) {
  return false;
}

// Reported; the media transport handler that keeps the observers is absent.
void AudioKitImplBase::RegisterLocalEncodedAudioFrameObserver(
    ILocalEncodedAudioFrameObserver* observer) {
  ReportApiCall(context_, std::string("RegisterLocalEncodedAudioFrameObserver"),
                FormatApiParams({{"ILocalEncodedAudioFrameObserver", ListenerNameOf(observer)}}));
}

void AudioKitImplBase::RegisterRemoteEncodedAudioFrameObserver(IAudioStreamObserver* observer) {
  ReportApiCall(context_, std::string("RegisterRemoteEncodedAudioFrameObserver"),
                FormatApiParams({{"IAudioStreamObserver", ListenerNameOf(observer)}}));
}

}  // namespace vedodado
