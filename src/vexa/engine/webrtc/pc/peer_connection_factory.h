#pragma once

// Records of the peer-connection factory's engine-wide controls.

#include <cstdint>
#include <optional>
#include <string>

#include "src/vexa/engine/media/vx_perf_types.h"

namespace webrtc {

// The layer a subscription may ask for at most.
struct SubscribeLayer {
  bool muted = false;
  uint8_t sid = 0;  // spatial layer
  uint8_t tid = 0;  // temporal layer
  std::string text;
  int32_t int_value = 2;
  int64_t int64_value = 0;
  bool flag = true;
};

// Nine limitations of the media engine's performance controller, each of
// four optional limits; every limit is absent in a new record.
struct VideoProfileLimitations {
  struct Limitation {
    std::optional<uint32_t> width;
    std::optional<uint32_t> height;
    std::optional<uint32_t> fps;
    std::optional<uint32_t> bps;
  };
  Limitation publish;
  Limitation screen_share;
  Limitation screen_share_high_fps;
  Limitation screen_cast_relay;
  Limitation screen_cast_relay_high_fps;
  Limitation screen_cast_p2p;
  Limitation screen_cast_p2p_high_fps;
  Limitation subscribe;
  Limitation screen_subscribe;
};

}  // namespace webrtc
