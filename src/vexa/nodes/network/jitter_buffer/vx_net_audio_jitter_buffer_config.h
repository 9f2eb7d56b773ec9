#pragma once

#include <cstdint>

#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"

namespace vexa {

// Engine state beside the settings that shapes an audio jitter buffer.
struct VXAudioJitterBufferEnvironment {
  bool enable_screen_cast_p2p = false;
  bool is_p2p_connected = false;
  int32_t min_jb_ms_by_sdk = 0;
};

// Copies the engine's audio receive settings into a node's configuration:
// every copied field at set-up (`reapply` false), only the re-applied ones on
// a reconfiguration, then the minimum-delay, peer-to-peer and start-up delay
// rules (and at set-up the span limit). True when the start-up minimum delay
// was raised above the configured one.
bool ApplyAudioJitterBufferSettings(const VXAudioReceiveSettings& settings,
                                    const VXAudioJitterBufferEnvironment& environment,
                                    bool reapply, VXNetAudioJitterBufferConfig* config);

}  // namespace vexa
