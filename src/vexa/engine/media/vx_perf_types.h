#pragma once

// Values the engine's performance controls pass between the peer-connection
// factory, the media engine and the performance controller.

#include <cstdint>

namespace vexa {

enum class VXPerfUnitType : int32_t {};
enum class VXPerfAdjustDirection : int32_t {};
// 0 success, 1 to 4 refusals of the media engine, 5 no media engine.
enum class VXPerfAdjustResult : int32_t {
  kSuccess = 0,
  kNoMediaEngine = 5,
};

// The processor load (fraction 0..1) a manual adjustment aims at.
struct VXPerfConfig {
  double target_cpu = 0;
};

}  // namespace vexa
