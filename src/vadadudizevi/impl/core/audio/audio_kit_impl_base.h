// AudioKitImplBase: the bodies of the public audio calls that the engines
// forward. Each call is reported (API name and parameter text) and then
// reaches the audio manager of the media manager; in a build without a media
// manager the audio manager is absent and each call takes its documented
// result for a missing component.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "corvane/rtc_video_defines.h"
#include "src/vexa/base/alive_guard.h"

namespace vedodado {

class EngineContext;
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
  void EnableAudioPropertiesReport(const AudioPropertiesConfig& config);
  void EnableVocalInstrumentBalance(bool enable);
  void EnablePlaybackDucking(bool enable);
  int SendStreamSyncInfo(const uint8_t* data, int32_t length, const StreamSycnInfoConfig& info);
  void SetLocalVoicePitch(int32_t pitch);
  void MuteAudioPlayback(int32_t mute_state);

 private:
  void Report(int32_t api_id, const std::string& params, int64_t value = 0);

  std::shared_ptr<EngineContext> context_;
  std::shared_ptr<MediaControlConfiger> media_control_;
};

}  // namespace vedodado
