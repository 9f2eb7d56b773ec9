#pragma once

// Options of a local audio source: each switch is unset until a caller
// chooses it.

#include <optional>

namespace cricket {

struct AudioOptions {
  std::optional<bool> echo_cancellation;
  std::optional<bool> auto_gain_control;
  std::optional<bool> noise_suppression;
  std::optional<bool> highpass_filter;
  std::optional<bool> stereo_swapping;
  std::optional<bool> typing_detection;

  bool operator==(const AudioOptions&) const = default;
};

}  // namespace cricket
