// AudioKitImplBase: the bodies of the public audio calls that the engines
// forward. Each call is reported (API name and parameter text) and then
// reaches the audio manager of the media manager; in a build without a media
// manager the audio manager is absent and each call takes its documented
// result for a missing component.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "corvane/rtc_video_defines.h"
#include "src/vexa/base/alive_guard.h"

namespace vedodado {

class EngineContext;
class IAudioStreamObserver;
class IEncodedAudioFrame;
class ILocalEncodedAudioFrameObserver;
class MediaControlConfiger;

class AudioKitImplBase : public OwnerGuard {
 public:
  explicit AudioKitImplBase(std::shared_ptr<EngineContext> context);
  ~AudioKitImplBase() override;
  AudioKitImplBase(const AudioKitImplBase&) = delete;
  AudioKitImplBase& operator=(const AudioKitImplBase&) = delete;

  void SetCaptureVolume(int32_t stream_index, int32_t volume);
  void SetPlaybackVolume(int32_t volume);
  void SetRecordingVolume(int32_t volume);
  void SetEarMonitorMode(int32_t mode);
  void SetEarMonitorVolume(int32_t volume);
  void StartAudioCapture();
  void StopAudioCapture();
  void SetAudioScenario(int32_t scenario);
  int SetVoiceChangerType(int32_t type);
  int SetVoiceReverbType(int32_t type);
  void SetAudioProfile(int32_t profile);
  int SetAudioSourceType(int32_t type);
  int SetAudioRenderType(int32_t type);
  bool PushExternalAudioFrame(IAudioFrame* frame);
  bool PullExternalAudioFrame(IAudioFrame* frame);
  int PushScreenAudioFrame(IAudioFrame* frame);
  void PushScreenAudioFrame(const int16_t* data, int32_t samples_per_channel, int32_t reserved,
                            int32_t channels, int32_t sample_rate);
  int SetAudioPlaybackDevice(int32_t device);
  int SetAudioRoute(int32_t route);
  int SetDefaultAudioRoute(int32_t route);
  int GetAudioRoute();
  void EnableAudioFrameCallback(int32_t method, AudioFormat format);
  void DisableAudioFrameCallback(int32_t method);
  void RegisterAudioFrameObserver(IAudioFrameObserver* observer);
  void RegisterLocalAudioProcessor(IAudioProcessor* processor, AudioFormat format);
  void RegisterAudioProcessor(IAudioProcessor* processor);
  void EnableAudioProcessor(int32_t method, AudioFormat format);
  void DisableAudioProcessor(int32_t method);
  IAudioDeviceManager* GetAudioDeviceManager();
  void RegisterRemoteAudioFrameObserver(IRemoteAudioFrameObserver* observer);
  void EnableExternalSoundCard(bool enable);
  void StartASR(const RTCASRConfig& config, IASREngineEventHandler* handler);
  void StopASR();
  IAudioMixingManager* GetAudioMixingManager();
  void SetScreenAudioSourceType(int32_t source_type);
  void SetScreenAudioStreamIndex(int32_t stream_index);
  void StartScreenAudioCapture(const char* device_id);
  void StartScreenAudioCapture();
  void StopScreenAudioCapture();
  // Reported; the audio engine (option 33) and the audio manager are absent.
  void SetScreenAudioVolumeBeforeMixing(int32_t volume);
  void StartMixScreenAudioToMainStream();
  void StopMixScreenAudioToMainStream();
  void EnableAudioPropertiesReport(const AudioPropertiesConfig& config);
  void EnableVocalInstrumentBalance(bool enable);
  void EnablePlaybackDucking(bool enable);
  int SendStreamSyncInfo(const uint8_t* data, int32_t length, const StreamSycnInfoConfig& info);
  void SetLocalVoicePitch(int32_t pitch);
  void MuteAudioPlayback(int32_t mute_state);
  // Music-file mixing and the PCM mixing stream (direct calls on the
  // sound-effect player).
  int StartAudioMixing(const char* file_path, bool loopback, bool replace, int32_t cycle);
  void StopAudioMixing();
  int PauseAudioMixing();
  int ResumeAudioMixing();
  int AdjustAudioMixingVolume(int32_t volume);
  int AdjustAudioMixingPlayoutVolume(int32_t volume);
  int AdjustAudioMixingPublishVolume(int32_t volume);
  int GetAudioMixingDuration();
  int GetAudioMixingCurrentPosition();
  int SetAudioMixingPosition(int32_t position);
  void SetAudioPlayoutMixStream(bool enable, int32_t sample_rate, int32_t channels);
  bool PushPcmToMixingStream(const int16_t* data, int32_t samples_per_channel);
  int GetPcmMixingBacklog();
  // Sound effects by sound id (direct calls on the sound-effect player).
  int GetEffectVolume(int32_t sound_id);
  int SetVolumeOfEffect(int32_t sound_id, int32_t volume);
  int PlayEffect(int32_t sound_id, const char* file_path, bool loopback, int32_t cycle,
                 int32_t volume);
  int PreloadEffect(int32_t sound_id, const char* file_path);
  int UnloadEffect(int32_t sound_id);
  int StopEffect(int32_t sound_id);
  int PauseEffect(int32_t sound_id);
  int ResumeEffect(int32_t sound_id);
  void SetEffectsVolume(int32_t volume);
  void StopAllEffects();
  void PauseAllEffects();
  void ResumeAllEffects();
  void UnloadAllEffects();
  // The external-device family (raw 16-bit buffers in the formats given
  // here). An engine uses this family or the source/render-type family
  // (SetAudioSourceType, SetAudioRenderType, the frame-object push and pull),
  // whichever comes first; the other is then refused with warning -5013.
  void EnableExternalAudioDevice(const AudioFormat& record_format,
                                 const AudioFormat& playout_format);
  void DisableExternalAudioDevice();
  bool PushExternalAudioFrame(const int16_t* data, int32_t samples_per_channel);
  bool PullExternalAudioFrame(int16_t* data, int32_t samples_per_channel);
  // Calls of the handle-taking exports.
  bool PushExternalEncodedAudioFrame(IEncodedAudioFrame* frame);
  void RegisterLocalEncodedAudioFrameObserver(ILocalEncodedAudioFrameObserver* observer);
  void RegisterRemoteEncodedAudioFrameObserver(IAudioStreamObserver* observer);

 private:
  void Report(int32_t api_id, const std::string& params, int64_t value = 0);
  // Report, then the log line under "vedodado::AudioKitImplBase::<method>".
  void ReportAndLog(int32_t api_id, const char* method, const std::string& params,
                    const std::string& log_text);
  // Warning -5013 to the application: the other audio family is in use.
  void RaiseFamilyWarning();

  // Which audio family the engine uses; each flag only goes to true.
  std::atomic<bool> device_family_used_{false};
  std::atomic<bool> type_family_used_{false};
  std::atomic<bool> external_device_enabled_{false};
  std::atomic<int32_t> playout_sample_rate_{0};
  std::atomic<int32_t> playout_channels_{1};
  std::atomic<int32_t> record_sample_rate_{0};
  std::atomic<int32_t> record_channels_{1};

  std::shared_ptr<EngineContext> context_;
  std::shared_ptr<MediaControlConfiger> media_control_;
};

}  // namespace vedodado
