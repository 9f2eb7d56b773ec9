#include "src/vexa/nodes/network/resilience_controller/vx_rate_statistics.h"

#include <algorithm>
#include <limits>

namespace vexa {

VXRateStatistics::VXRateStatistics(int64_t window_ms, double scale)
    : window_ms_(std::max<int64_t>(window_ms, 1)), scale_(scale) {}

void VXRateStatistics::expire(int64_t now_ms) {
  while (!samples_.empty() && samples_.front().time_ms <= now_ms - window_ms_) {
    sum_ -= samples_.front().bytes;
    samples_.pop_front();
  }
}

void VXRateStatistics::update(uint64_t bytes, int64_t now_ms) {
  expire(now_ms);
  if (!samples_.empty() && samples_.back().time_ms == now_ms) {
    samples_.back().bytes += bytes;
  } else {
    samples_.push_back({now_ms, bytes});
  }
  sum_ += bytes;
}

std::optional<uint32_t> VXRateStatistics::rate(int64_t now_ms) {
  expire(now_ms);
  if (samples_.empty()) return std::nullopt;
  const double r = static_cast<double>(sum_) * scale_ / static_cast<double>(window_ms_);
  if (r >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
    return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(r);
}

void VXRateStatistics::reset() {
  samples_.clear();
  sum_ = 0;
}

}  // namespace vexa
