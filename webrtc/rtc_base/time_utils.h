#pragma once

#include <cstdint>

namespace rtc {

inline constexpr int64_t kNumMillisecsPerSec = 1000;
inline constexpr int64_t kNumMicrosecsPerSec = 1000000;
inline constexpr int64_t kNumNanosecsPerSec = 1000000000;
inline constexpr int64_t kNumMicrosecsPerMillisec = 1000;
inline constexpr int64_t kNumNanosecsPerMillisec = 1000000;
inline constexpr int64_t kNumNanosecsPerMicrosec = 1000;

// Monotonic (steady) clock readings. All three read the same clock, so
// TimeMillis() == TimeNanos() / 1e6 up to the time between the reads.
int64_t TimeNanos();
int64_t TimeMicros();
int64_t TimeMillis();

// Milliseconds from `earlier` to `later` (negative when `later` is earlier).
inline int64_t TimeDiff(int64_t later, int64_t earlier) { return later - earlier; }
// Milliseconds elapsed since the steady-clock reading `earlier`.
inline int64_t TimeSince(int64_t earlier) { return TimeMillis() - earlier; }
// The steady-clock reading `elapsed` milliseconds from now.
inline int64_t TimeAfter(int64_t elapsed) { return TimeMillis() + elapsed; }

// Wall clock: milliseconds since 1970-01-01 UTC.
int64_t TimeUTCMillis();

}  // namespace rtc
