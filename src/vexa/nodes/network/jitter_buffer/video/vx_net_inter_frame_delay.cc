#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_inter_frame_delay.h"

namespace vexa {

VXNetInterFrameDelay::VXNetInterFrameDelay(int64_t now_ms) { Reset(now_ms); }

void VXNetInterFrameDelay::Reset(int64_t /*now_ms*/) {
  wrap_arounds_ = 0;
  prev_timestamp_ = 0;
  prev_wall_clock_ms_ = 0;
  timestamp_diff_ms_ = 0;
  delay_history_.clear();
}

bool VXNetInterFrameDelay::CalculateDelay(uint32_t timestamp, int64_t* delay_ms, int64_t now_ms) {
  if (prev_wall_clock_ms_ == 0) {
    prev_timestamp_ = timestamp;
    prev_wall_clock_ms_ = now_ms;
    *delay_ms = 0;
    return true;
  }
  int32_t wrap = 0;
  if (timestamp < prev_timestamp_ && static_cast<int32_t>(timestamp - prev_timestamp_) > 0) {
    wrap = 1;
  } else if (timestamp >= prev_timestamp_ &&
             static_cast<int32_t>(prev_timestamp_ - timestamp) > 0) {
    wrap = -1;
  }
  wrap_arounds_ += wrap;
  if ((wrap == 0 && timestamp < prev_timestamp_) || wrap < 0) {
    *delay_ms = 0;
    return false;
  }
  const int64_t ticks = static_cast<int64_t>(wrap) * (int64_t{1} << 32) +
                        static_cast<int64_t>(timestamp) - static_cast<int64_t>(prev_timestamp_);
  timestamp_diff_ms_ = static_cast<int64_t>(static_cast<double>(ticks) / 90.0 + 0.5);
  int64_t d = now_ms - timestamp_diff_ms_ - prev_wall_clock_ms_;
  prev_timestamp_ = timestamp;
  prev_wall_clock_ms_ = now_ms;

  if (history_window_ms_ > 0) {
    delay_history_.emplace_back(static_cast<int32_t>(d), timestamp);
    const uint64_t window_ticks = static_cast<uint64_t>(history_window_ms_) * 90;
    while (!delay_history_.empty() &&
           ((static_cast<uint64_t>(static_cast<uint32_t>(timestamp - delay_history_.front().second)) %
             4294967295u) > window_ticks ||
            delay_history_.size() > kMaxHistory)) {
      delay_history_.pop_front();
    }
    uint32_t sum = 0;
    for (const auto& [delay, ts] : delay_history_) sum += static_cast<uint32_t>(delay);
    d = static_cast<int32_t>(sum);
  }
  *delay_ms = d;
  return true;
}

}  // namespace vexa
