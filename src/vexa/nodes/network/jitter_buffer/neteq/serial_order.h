#pragma once

#include <cstdint>

namespace vexa {

// Serial-number order of the audio jitter buffer: a is newer than b when the
// forward distance from b is below half the range; at exactly half the
// plainly larger value is newer.
inline bool AudioSeqNewer(uint16_t a, uint16_t b) {
  const uint16_t d = static_cast<uint16_t>(a - b);
  if (d == 0x8000) return a > b;
  return a != b && d < 0x8000;
}

inline bool AudioTsNewer(uint32_t a, uint32_t b) {
  const uint32_t d = a - b;
  if (d == 0x80000000u) return a > b;
  return a != b && d < 0x80000000u;
}

}  // namespace vexa
