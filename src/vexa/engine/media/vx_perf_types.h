#pragma once

// Values the engine's performance controls pass between the peer-connection
// factory, the media engine and the performance controller.

#include <cstdint>

namespace vexa {

// Performance units; 1..6 belong to the video module (kind 1).
enum VXPerfUnitType : int32_t {
  kVXPerfUnitNone = 0,
  kVXPerfUnitVideoPubCamera = 1,
  kVXPerfUnitVideoPubScreen = 2,
  kVXPerfUnitVideoPubScreencast = 3,
  kVXPerfUnitVideoSubCamera = 4,
  kVXPerfUnitVideoSubScreen = 5,
  kVXPerfUnitVideoSubScreencast = 6,
};

enum VXPerfAdjustDirection : int32_t { kVXPerfAdjustUp = 0, kVXPerfAdjustDown = 1 };

enum VXPerfAdjustResult : int32_t {
  kVXPerfAdjustAccepted = 0,
  kVXPerfAdjustManualDisabled = 1,
  kVXPerfAdjustNotStarted = 2,
  kVXPerfAdjustOtherPending = 3,
  kVXPerfAdjustUnitEnded = 4,
  kVXPerfAdjustNoEngine = 5,
};

// The processor load (fraction 0..1) a manual adjustment aims at.
struct VXPerfConfig {
  double target_cpu = 0;
};

}  // namespace vexa
