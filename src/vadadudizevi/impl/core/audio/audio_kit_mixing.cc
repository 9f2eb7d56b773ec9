// The audio kit's calls on the sound-effect player (music-file mixing, the
// PCM mixing stream, sound effects) and the external-device audio family.
//
// The sound-effect player belongs to the audio manager of the media manager
// (component 19), which this build does not have: every call is reported and
// logged as usual and then takes the result for a missing player (-1 for int
// calls, nothing for the others, true for a PCM push). The device family's
// posted source and render switches find no audio manager either.
#include <string>

#include "rtc/engine/callback_value_texts.h"
#include "src/vadadudizevi/impl/core/audio/audio_kit_impl_base.h"
#include "src/vadadudizevi/impl/core/kit_call.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {
namespace {

constexpr int32_t kPlayerGone = -1;
constexpr int32_t kWarningAudioFamilyMixed = -5013;
constexpr int32_t kCallbackWarning = 2;

std::string AudioKitMixingText(const char* text) { return text ? text : ""; }
const char* Flag(bool value) { return value ? "1" : "0"; }

std::string FormatText(const AudioFormat& format) {
  return "{ audio_sample_rate: " + std::to_string(format.sample_rate) +
         ", audio_channel: " + std::to_string(format.channel) + " }";
}

}  // namespace

void AudioKitImplBase::ReportAndLog(int32_t api_id, const char* method, const std::string& params,
                                    const std::string& log_text) {
  Report(api_id, params);
  LogMessage(kLogInfo, VD_FROM_HERE, std::string("vedodado::AudioKitImplBase::") + method,
             kLogTagApiCall)
      << log_text;
}

void AudioKitImplBase::RaiseFamilyWarning() {
  BusEvent(kBusEventRoomError, VD_FROM_HERE)
      .AddArg("callback_name", MakeBusArg(CallbackId{kCallbackWarning}))
      .AddArg("warn", MakeBusArg(kWarningAudioFamilyMixed))
      .Post(context_);
}

// ----- music-file mixing and the PCM stream --------------------------------

int AudioKitImplBase::StartAudioMixing(const char* file_path, bool loopback, bool replace,
                                       int32_t cycle) {
  const std::string path = AudioKitMixingText(file_path);
  ReportAndLog(176, "StartAudioMixing",
               FormatApiParams({{"file_path", path}, {"loopback", loopback},
                                {"replace", replace}, {"cycle", cycle}}),
               "StartAudioMixing, filepath: " + path + ", loopback: " + Flag(loopback) +
                   ", raplace: " + Flag(replace) + ", cycle: " + std::to_string(cycle));
  return kPlayerGone;
}

void AudioKitImplBase::StopAudioMixing() {
  ReportAndLog(177, "StopAudioMixing", std::string(), "StopAudioMixing");
}

int AudioKitImplBase::PauseAudioMixing() {
  ReportAndLog(178, "PauseAudioMixing", std::string(), "PauseAudioMixing");
  return kPlayerGone;
}

int AudioKitImplBase::ResumeAudioMixing() {
  ReportAndLog(179, "ResumeAudioMixing", std::string(), "ResumeAudioMixing");
  return kPlayerGone;
}

int AudioKitImplBase::AdjustAudioMixingVolume(int32_t volume) {
  ReportAndLog(185, "AdjustAudioMixingVolume", FormatApiParams({{"volume", volume}}),
               "AdjustAudioMixingVolume, volume: " + std::to_string(volume));
  return kPlayerGone;
}

int AudioKitImplBase::AdjustAudioMixingPlayoutVolume(int32_t volume) {
  ReportAndLog(186, "AdjustAudioMixingPlayoutVolume", FormatApiParams({{"volume", volume}}),
               "AdjustAudioMixingPlayoutVolume, volume: " + std::to_string(volume));
  return kPlayerGone;
}

int AudioKitImplBase::AdjustAudioMixingPublishVolume(int32_t volume) {
  ReportAndLog(187, "AdjustAudioMixingPublishVolume", FormatApiParams({{"volume", volume}}),
               "AdjustAudioMixingPublishVolume, volume: " + std::to_string(volume));
  return kPlayerGone;
}

int AudioKitImplBase::GetAudioMixingDuration() {
  ReportAndLog(188, "GetAudioMixingDuration", std::string(), "GetAudioMixingDuration");
  return kPlayerGone;
}

int AudioKitImplBase::GetAudioMixingCurrentPosition() {
  ReportAndLog(189, "GetAudioMixingCurrentPosition", std::string(),
               "GetAudioMixingCurrentPosition");
  return kPlayerGone;
}

int AudioKitImplBase::SetAudioMixingPosition(int32_t position) {
  ReportAndLog(190, "SetAudioMixingPosition", FormatApiParams({{"pos", position}}),
               "SetAudioMixingPosition, pos: " + std::to_string(position));
  return kPlayerGone;
}

void AudioKitImplBase::SetAudioPlayoutMixStream(bool enable, int32_t sample_rate,
                                                int32_t channels) {
  ReportAndLog(210, "SetAudioPlayoutMixStream",
               FormatApiParams({{"enable", enable}, {"sampleRate", sample_rate},
                                {"channelNum", channels}}),
               std::string("SetAudioPlayoutMixStream, enable: ") + Flag(enable) +
                   ", sampleRate: " + std::to_string(sample_rate) +
                   ", channelNum: " + std::to_string(channels));
}

// Not reported: the 10 ms path. Without a player the samples count as taken.
bool AudioKitImplBase::PushPcmToMixingStream(const int16_t* /*data*/,
                                             int32_t /*samples_per_channel*/) {
  return true;
}

int AudioKitImplBase::GetPcmMixingBacklog() { return kPlayerGone; }

// ----- sound effects -------------------------------------------------------

int AudioKitImplBase::GetEffectVolume(int32_t sound_id) {
  ReportAndLog(197, "GetEffectVolume", FormatApiParams({{"soundId", sound_id}}),
               "GetEffectVolume, soundId: " + std::to_string(sound_id));
  return kPlayerGone;
}

int AudioKitImplBase::SetVolumeOfEffect(int32_t sound_id, int32_t volume) {
  ReportAndLog(198, "SetVolumeOfEffect",
               FormatApiParams({{"soundId", sound_id}, {"volume", volume}}),
               "SetVolumeOfEffect, soundId: " + std::to_string(sound_id) +
                   ", volume: " + std::to_string(volume));
  return kPlayerGone;
}

int AudioKitImplBase::PlayEffect(int32_t sound_id, const char* file_path, bool loopback,
                                 int32_t cycle, int32_t volume) {
  const std::string path = AudioKitMixingText(file_path);
  ReportAndLog(199, "PlayEffect",
               FormatApiParams({{"soundId", sound_id}, {"file_path", path},
                                {"loopback", loopback}, {"cycle", cycle}, {"volume", volume}}),
               "PlayEffect, soundId: " + std::to_string(sound_id) + ", file_path: " + path +
                   ", loopback: " + Flag(loopback) + ", cycle: " + std::to_string(cycle) +
                   ", volume: " + std::to_string(volume));
  return kPlayerGone;
}

int AudioKitImplBase::PreloadEffect(int32_t sound_id, const char* file_path) {
  const std::string path = AudioKitMixingText(file_path);
  ReportAndLog(200, "PreloadEffect", FormatApiParams({{"soundId", sound_id}, {"file_path", path}}),
               "PreloadEffect, soundId: " + std::to_string(sound_id) + ", file_path: " + path);
  return kPlayerGone;
}

int AudioKitImplBase::UnloadEffect(int32_t sound_id) {
  ReportAndLog(201, "UnloadEffect", FormatApiParams({{"soundId", sound_id}}),
               "UnloadEffect, soundId: " + std::to_string(sound_id));
  return kPlayerGone;
}

int AudioKitImplBase::StopEffect(int32_t sound_id) {
  ReportAndLog(202, "StopEffect", FormatApiParams({{"soundId", sound_id}}),
               "StopEffect, soundId: " + std::to_string(sound_id));
  return kPlayerGone;
}

int AudioKitImplBase::PauseEffect(int32_t sound_id) {
  ReportAndLog(203, "PauseEffect", FormatApiParams({{"soundId", sound_id}}),
               "PauseEffect, soundId: " + std::to_string(sound_id));
  return kPlayerGone;
}

int AudioKitImplBase::ResumeEffect(int32_t sound_id) {
  ReportAndLog(204, "ResumeEffect", FormatApiParams({{"soundId", sound_id}}),
               "ResumeEffect, soundId: " + std::to_string(sound_id));
  return kPlayerGone;
}

void AudioKitImplBase::SetEffectsVolume(int32_t volume) {
  ReportAndLog(205, "SetEffectsVolume", FormatApiParams({{"volume", volume}}),
               "SetEffectsVolume, volume: " + std::to_string(volume));
}

void AudioKitImplBase::StopAllEffects() {
  ReportAndLog(206, "StopAllEffects", std::string(), "StopAllEffects");
}

void AudioKitImplBase::PauseAllEffects() {
  ReportAndLog(207, "PauseAllEffects", std::string(), "PauseAllEffects");
}

void AudioKitImplBase::ResumeAllEffects() {
  ReportAndLog(208, "ResumeAllEffects", std::string(), "ResumeAllEffects");
}

void AudioKitImplBase::UnloadAllEffects() {
  ReportAndLog(209, "UnloadAllEffects", std::string(), "UnloadAllEffects");
}

// ----- external-device family ----------------------------------------------

void AudioKitImplBase::EnableExternalAudioDevice(const AudioFormat& record_format,
                                                 const AudioFormat& playout_format) {
  Report(76, FormatApiParams({{"recording_format", FormatText(record_format)},
                              {"playback_format", FormatText(playout_format)}}));
  if (type_family_used_.load()) {
    RaiseFamilyWarning();
    return;
  }
  device_family_used_.store(true);
  external_device_enabled_.store(true);
  record_sample_rate_.store(record_format.sample_rate);
  record_channels_.store(record_format.channel);
  playout_sample_rate_.store(playout_format.sample_rate);
  playout_channels_.store(playout_format.channel);
  // The source and render switch to external goes to the audio manager,
  // which is absent: nothing to post.
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::AudioKitImplBase::EnableExternalAudioDevice",
             kLogTagApiCall)
      << "EnableExternalAudioDevice, enable: 1, record_sample_rate: "
      << record_format.sample_rate << ", record_channels: " << record_format.channel
      << ", playout_sample_rate: " << playout_format.sample_rate
      << ", playout_channels: " << playout_format.channel;
}

void AudioKitImplBase::DisableExternalAudioDevice() {
  Report(77, std::string());
  if (type_family_used_.load()) {
    RaiseFamilyWarning();
    return;
  }
  device_family_used_.store(true);
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::AudioKitImplBase::DisableExternalAudioDevice",
             kLogTagApiCall)
      << "DisableExternalAudioDevice";
}

// Buffer forms: not reported; refused once the type family is in use. The
// audio manager that takes or fills the buffer is absent.
bool AudioKitImplBase::PushExternalAudioFrame(const int16_t* /*data*/,
                                              int32_t /*samples_per_channel*/) {
  if (type_family_used_.load()) return false;
  device_family_used_.store(true);
  return false;
}

bool AudioKitImplBase::PullExternalAudioFrame(int16_t* /*data*/,
                                              int32_t /*samples_per_channel*/) {
  if (type_family_used_.load()) return false;
  device_family_used_.store(true);
  return false;
}

}  // namespace vedodado
