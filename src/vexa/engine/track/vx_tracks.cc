#include "src/vexa/engine/track/vx_tracks.h"

#include <string>
#include <utility>

#include "src/vexa/base/vx_checks.h"

namespace vexa {

namespace {

std::string TrackNameOf(const char* prefix, uint32_t id) {
  return std::string(prefix) + std::to_string(id);
}

}  // namespace

std::shared_ptr<VXRTCTrackConfig> create_track_config(uint32_t id, VXTrackType type) {
  switch (type) {
    case kVXTrackAudioSend:
      return std::make_shared<VXAudioSendTrackConfig>(id);
    case kVXTrackAudioReceive:
      return std::make_shared<VXAudioReceiveTrackConfig>(id);
    case kVXTrackVideoSend:
      return std::make_shared<VXVideoSendTrackConfig>(id);
    case kVXTrackVideoReceive:
      return std::make_shared<VXVideoReceiveTrackConfig>(id);
  }
  VX_FATAL();
  return nullptr;
}

VXAudioSendTrack* create_audio_send_track(std::shared_ptr<VXAudioSendTrackConfig> config,
                                          VXMediaEngineInterface* engine) {
  const uint32_t id = config ? config->id : 0;
  return new VXAudioSendTrack(TrackNameOf("AST", id), std::move(config), engine);
}

VXAudioReceiveTrack* create_audio_receive_track(std::shared_ptr<VXAudioReceiveTrackConfig> config,
                                                VXMediaEngineInterface* engine) {
  const uint32_t id = config ? config->id : 0;
  return new VXAudioReceiveTrack(TrackNameOf("ART", id), std::move(config), engine);
}

VXVideoSendTrack* create_video_send_track(std::shared_ptr<VXVideoSendTrackConfig> config,
                                          VXMediaEngineInterface* engine) {
  const uint32_t id = config ? config->id : 0;
  return new VXVideoSendTrack(TrackNameOf("VST", id), std::move(config), engine);
}

VXVideoReceiveTrack* create_video_receive_track(std::shared_ptr<VXVideoReceiveTrackConfig> config,
                                                VXMediaEngineInterface* engine) {
  const uint32_t id = config ? config->id : 0;
  return new VXVideoReceiveTrack(TrackNameOf("VRT", id), std::move(config), engine);
}

std::shared_ptr<VXAudioSendTrackProxy> create_audio_send_track_proxy(
    std::shared_ptr<VXAudioSendTrackConfig> config, rtc::Thread* worker_thread,
    VXMediaEngineInterface* engine) {
  return std::shared_ptr<VXAudioSendTrackProxy>(
      new VXAudioSendTrackProxy(worker_thread, create_audio_send_track(std::move(config), engine)));
}

std::shared_ptr<VXAudioReceiveTrackProxy> create_audio_receive_track_proxy(
    std::shared_ptr<VXAudioReceiveTrackConfig> config, rtc::Thread* worker_thread,
    VXMediaEngineInterface* engine) {
  return std::shared_ptr<VXAudioReceiveTrackProxy>(new VXAudioReceiveTrackProxy(
      worker_thread, create_audio_receive_track(std::move(config), engine)));
}

std::shared_ptr<VXVideoSendTrackProxy> create_video_send_track_proxy(
    std::shared_ptr<VXVideoSendTrackConfig> config, rtc::Thread* worker_thread,
    VXMediaEngineInterface* engine) {
  return std::shared_ptr<VXVideoSendTrackProxy>(
      new VXVideoSendTrackProxy(worker_thread, create_video_send_track(std::move(config), engine)));
}

std::shared_ptr<VXVideoReceiveTrackProxy> create_video_receive_track_proxy(
    std::shared_ptr<VXVideoReceiveTrackConfig> config, rtc::Thread* worker_thread,
    VXMediaEngineInterface* engine) {
  return std::shared_ptr<VXVideoReceiveTrackProxy>(new VXVideoReceiveTrackProxy(
      worker_thread, create_video_receive_track(std::move(config), engine)));
}

}  // namespace vexa
