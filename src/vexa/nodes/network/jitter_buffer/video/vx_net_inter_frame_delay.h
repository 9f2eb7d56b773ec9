#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

namespace vexa {

// How much later a frame arrived than its 90 kHz RTP timestamp says it should
// have, relative to the previous frame; optionally summed over a window of
// RTP time. Not synchronised: the owner's lock guards it.
class VXNetInterFrameDelay {
 public:
  explicit VXNetInterFrameDelay(int64_t now_ms);

  // False (delay 0) for a frame older than the previous accepted one.
  bool CalculateDelay(uint32_t timestamp, int64_t* delay_ms, int64_t now_ms);
  void Reset(int64_t now_ms);
  void SetHistoryWindowMs(int32_t window_ms) { history_window_ms_ = window_ms; }

  int32_t wrap_arounds() const { return wrap_arounds_; }
  int64_t timestamp_diff_ms() const { return timestamp_diff_ms_; }
  size_t history_size() const { return delay_history_.size(); }

 private:
  static constexpr size_t kMaxHistory = 250;

  int32_t wrap_arounds_ = 0;
  uint32_t prev_timestamp_ = 0;
  int64_t prev_wall_clock_ms_ = 0;
  int64_t timestamp_diff_ms_ = 0;
  std::deque<std::pair<int32_t, uint32_t>> delay_history_;
  int32_t history_window_ms_ = 0;
};

}  // namespace vexa
