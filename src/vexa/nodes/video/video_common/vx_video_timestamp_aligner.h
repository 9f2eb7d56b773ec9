#pragma once

// Turns capture times of one frame source into system times: the offset
// between the two clocks is averaged over up to 100 frames (restarted when
// the clocks jump apart by more than 300 ms), results never run ahead of
// the system time and stay at least 1 ms apart.
//
// Not thread-safe: one owner calls translate.

#include <cstdint>
#include <limits>

namespace vexa {

class VXTimestampAligner {
 public:
  // Capture time and system time in µs → the aligned time in µs.
  int64_t translate(int64_t capture_us, int64_t system_us);
  // The two halves of translate.
  int64_t update_offset(int64_t capture_us, int64_t system_us);
  int64_t clip(int64_t filtered_us, int64_t system_us);

  int32_t frames_seen() const { return frames_seen_; }
  int64_t offset_us() const { return offset_us_; }

 private:
  int32_t frames_seen_ = 0;
  int64_t offset_us_ = 0;
  int64_t clip_bias_us_ = 0;
  int64_t previous_us_ = std::numeric_limits<int64_t>::min();
};

}  // namespace vexa
