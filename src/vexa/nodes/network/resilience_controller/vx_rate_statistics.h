#pragma once

// Bytes over a sliding window of milliseconds, answered as a rate:
// sum × scale ÷ window (scale 8000 turns bytes per window into bits per
// second). No lock; the owner serialises access.

#include <cstdint>
#include <deque>
#include <optional>

namespace vexa {

class VXRateStatistics {
 public:
  VXRateStatistics(int64_t window_ms, double scale);

  void update(uint64_t bytes, int64_t now_ms);
  // None while no sample lies inside the window.
  std::optional<uint32_t> rate(int64_t now_ms);
  void reset();
  int64_t window_ms() const { return window_ms_; }

 private:
  void expire(int64_t now_ms);

  struct Sample {
    int64_t time_ms;
    uint64_t bytes;
  };
  const int64_t window_ms_;
  const double scale_;
  std::deque<Sample> samples_;
  uint64_t sum_ = 0;
};

}  // namespace vexa
