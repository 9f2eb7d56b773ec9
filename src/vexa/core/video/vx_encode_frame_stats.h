#pragma once

#include <cstdint>

namespace vexa {

// Per-frame record of the video encode node, handed to the overuse frame
// detector for every encoded frame.
struct VXEncodeFrameStats {
  // Capture time of the frame's input, steady-clock microseconds.
  int64_t capture_us = 0;
  // Encode duration, whole milliseconds.
  int32_t encode_ms = 0;
  int32_t width = 0;
  int32_t height = 0;
  // Input frames still queued in the encoder from this frame on, this one
  // included (at least 1).
  int32_t pending_frames = 1;
  // The stream's running count of frames the encoder dropped.
  int32_t dropped_frames = 0;
};

}  // namespace vexa
