#pragma once

// Builds the media engine's tracks: the configuration of a new track by its
// type, the track named by its kind and id ("AST7", "ART7", "VST7", "VRT7")
// and the proxy that owns it. Runs on the thread that calls the engine; the
// worker thread is only stored in the proxy.

#include <cstdint>
#include <memory>

#include "src/vexa/engine/track/vx_track_proxies.h"

namespace rtc {
class Thread;
}

namespace vexa {

// A new configuration of the class the type selects; any type outside 0..3
// stops the process.
std::shared_ptr<VXRTCTrackConfig> create_track_config(uint32_t id, VXTrackType type);

VXAudioSendTrack* create_audio_send_track(std::shared_ptr<VXAudioSendTrackConfig> config,
                                          VXMediaEngineInterface* engine);
VXAudioReceiveTrack* create_audio_receive_track(std::shared_ptr<VXAudioReceiveTrackConfig> config,
                                                VXMediaEngineInterface* engine);
VXVideoSendTrack* create_video_send_track(std::shared_ptr<VXVideoSendTrackConfig> config,
                                          VXMediaEngineInterface* engine);
VXVideoReceiveTrack* create_video_receive_track(std::shared_ptr<VXVideoReceiveTrackConfig> config,
                                                VXMediaEngineInterface* engine);

std::shared_ptr<VXAudioSendTrackProxy> create_audio_send_track_proxy(
    std::shared_ptr<VXAudioSendTrackConfig> config, rtc::Thread* worker_thread,
    VXMediaEngineInterface* engine);
std::shared_ptr<VXAudioReceiveTrackProxy> create_audio_receive_track_proxy(
    std::shared_ptr<VXAudioReceiveTrackConfig> config, rtc::Thread* worker_thread,
    VXMediaEngineInterface* engine);
std::shared_ptr<VXVideoSendTrackProxy> create_video_send_track_proxy(
    std::shared_ptr<VXVideoSendTrackConfig> config, rtc::Thread* worker_thread,
    VXMediaEngineInterface* engine);
std::shared_ptr<VXVideoReceiveTrackProxy> create_video_receive_track_proxy(
    std::shared_ptr<VXVideoReceiveTrackConfig> config, rtc::Thread* worker_thread,
    VXMediaEngineInterface* engine);

}  // namespace vexa
