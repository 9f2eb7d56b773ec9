#pragma once

#include <cstdint>
#include <limits>

#include "src/vexa/nodes/network/pacing/pacing_info.h"

namespace vexa {

// Verdict of a delay detector on the queueing delay trend.
enum class UsageState : uint8_t { kNormal = 0, kUnderusing = 1, kOverusing = 2 };

// Microsecond times and rates of the estimators: the extremes stand for plus
// and minus infinity and stay infinite through the helpers below.
inline constexpr int64_t kPlusInfinity = std::numeric_limits<int64_t>::max();
inline constexpr int64_t kMinusInfinity = std::numeric_limits<int64_t>::min();

constexpr bool IsInfinite(int64_t v) { return v == kPlusInfinity || v == kMinusInfinity; }

// a - b with infinities kept; finite results saturate.
constexpr int64_t SatSub(int64_t a, int64_t b) {
  if (IsInfinite(a)) return a;
  if (b == kPlusInfinity) return kMinusInfinity;
  if (b == kMinusInfinity) return kPlusInfinity;
  int64_t r = 0;
  if (__builtin_sub_overflow(a, b, &r)) return a > 0 ? kPlusInfinity : kMinusInfinity;
  return r;
}

constexpr int64_t SatAdd(int64_t a, int64_t b) {
  if (IsInfinite(a)) return a;
  if (IsInfinite(b)) return b;
  int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return a > 0 ? kPlusInfinity : kMinusInfinity;
  return r;
}

// A double to a rate or time: infinities and out-of-range values map to the
// extremes, NaN to 0, everything else truncates.
constexpr int64_t DoubleToSat(double v) {
  if (v != v) return 0;
  if (v >= 9.2233720368547758e18) return kPlusInfinity;
  if (v <= -9.2233720368547758e18) return kMinusInfinity;
  return static_cast<int64_t>(v);
}

// The hysteresis both delay detectors apply to their modified trend T: over-
// use is declared only after more than `time_threshold` ms of send time above
// the threshold (the first contribution halved), at the second hit at least,
// and while the trend is not falling.
struct OveruseHysteresis {
  double time_over_using = -1;
  int32_t overuse_counter = 0;

  UsageState next(UsageState state, double t, double threshold, double send_delta_ms,
                  double time_threshold, bool not_falling) {
    if (t > threshold) {
      time_over_using = time_over_using == -1 ? send_delta_ms / 2 : time_over_using + send_delta_ms;
      ++overuse_counter;
      if (time_over_using > time_threshold && overuse_counter > 1 && not_falling) {
        time_over_using = 0;
        overuse_counter = 0;
        return UsageState::kOverusing;
      }
      return state;
    }
    time_over_using = -1;
    overuse_counter = 0;
    return t < -threshold ? UsageState::kUnderusing : UsageState::kNormal;
  }
};

// A packet as the send-time history keeps it and as the delay-based
// estimators receive it (times in ms).
struct SentPacketRecord {
  int64_t creation_time_ms = -1;
  int64_t arrival_time_ms = -1;
  int64_t send_time_ms = -1;
  uint16_t sequence_number = 0;
  int64_t unwrapped_sequence_number = -1;
  uint64_t payload_size = 0;
  uint64_t unacked_data = 0;
  uint16_t local_net_id = 0;
  uint16_t remote_net_id = 0;
  PacingInfo pacing_info;
  uint16_t rtp_sequence_number = 0;
  uint64_t stream_key = 0;
  uint8_t media_type = 0;
  uint16_t snapshot_sequence_number = 0;
  int64_t snapshot_send_time_ms = 0;
  int64_t snapshot_arrival_time_ms = 0;
};

}  // namespace vexa
