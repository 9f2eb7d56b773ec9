#include "src/vexa/core/vx_recv_loss.h"

#include <algorithm>

namespace vexa {

bool VXSeqNewerOrder::operator()(uint16_t a, uint16_t b) const {
  const uint16_t d = static_cast<uint16_t>(b - a);
  if (d == 0x8000) return b > a;
  return d != 0 && d < 0x8000;
}

bool VXTimestampNewer(uint32_t t1, uint32_t t2) {
  const uint32_t d = t1 - t2;
  if (d == 0x80000000u) return t1 > t2;
  return d != 0 && d < 0x80000000u;
}

void VXRecvLossEstimator::update(uint32_t rtt_ms, uint16_t seq, uint32_t rtp_timestamp,
                                 uint32_t clock_khz, int64_t now_ms) {
  packets_[seq] = rtp_timestamp;
  if (clock_khz == 0) return;
  if (last_evaluation_ms_ == 0) {
    last_evaluation_ms_ = now_ms;
  } else if (now_ms - last_evaluation_ms_ < interval_ms_) {
    return;
  }
  const uint32_t t_new = packets_.rbegin()->second;
  if (VXTimestampNewer(packets_.begin()->second, t_new)) {
    packets_.clear();
    return;
  }
  const uint32_t r = std::min<uint32_t>(rtt_ms, 300);
  while (!packets_.empty() &&
         static_cast<int64_t>((t_new - packets_.begin()->second) / clock_khz) >
             window_ms_ + static_cast<int64_t>(r)) {
    packets_.erase(packets_.begin());
  }
  if (packets_.size() < 10) return;
  uint16_t recent = 0;
  bool found = false;
  uint16_t s_b = 0;
  for (auto it = packets_.rbegin(); it != packets_.rend(); ++it) {
    const int64_t age =
        (static_cast<int64_t>(t_new) - static_cast<int64_t>(it->second)) / clock_khz;
    if (age > static_cast<int64_t>(r) + 200) {
      s_b = it->first;
      found = true;
      break;
    }
    ++recent;
  }
  if (!found) return;
  const uint16_t s_o = packets_.begin()->first;
  const uint16_t expected = static_cast<uint16_t>(s_b - s_o + 1);
  if (expected == 0) return;
  expected_count_ = expected;
  const uint32_t arrived = static_cast<uint32_t>(packets_.size()) - recent;
  loss_percent_ = (static_cast<uint32_t>(expected) - arrived) * 100u / expected;
  last_evaluation_ms_ = now_ms;
}

VXRateLimiter::VXRateLimiter(int64_t window_ms, std::function<int64_t()> now_ms)
    : counter_(100, 10, std::move(now_ms)), window_ms_(window_ms) {}

bool VXRateLimiter::try_use_rate(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint32_t current = static_cast<uint32_t>(counter_.rate(window_ms_) + 0.5);
  const uint64_t extra = window_ms_ > 0 ? bytes * 8000u / static_cast<uint64_t>(window_ms_) : 0;
  if (current != 0 && current + extra > max_rate_bps_) return false;
  counter_.update(bytes * 8);
  return true;
}

void VXRateLimiter::set_max_rate(uint32_t bps) {
  std::lock_guard<std::mutex> lock(mutex_);
  max_rate_bps_ = bps;
}

}  // namespace vexa
