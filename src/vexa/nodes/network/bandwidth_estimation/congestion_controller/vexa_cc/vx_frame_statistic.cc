#include "src/vexa/nodes/network/bandwidth_estimation/congestion_controller/vexa_cc/vx_frame_statistic.h"

namespace vexa {

VxFrameStatistic::VxFrameStatistic(VXClock* clock)
    : unacked_frames_(0),
      frames_(),
      frame_order_(),
      clock_(clock),
      frames_in_rate_window_(0),
      frame_rate_known_(false),
      frame_rate_(0),
      rate_window_start_ms_(),
      rtx_delay_sum_ms_(0),
      rtx_count_(0),
      last_window_rtx_delay_sum_ms_(0),
      last_window_rtx_count_(0),
      last_window_end_ms_(0) {
  frames_.max_load_factor(1.0f);
  frames_.rehash(8);
}

VxFrameStatistic::~VxFrameStatistic() {
  if (frame_sent_) frame_sent_ = nullptr;
  std::vector<uint64_t>().swap(frame_order_);
  frames_.clear();
}

void VxFrameStatistic::CloseWindowIfDue() {
  if (clock_ == nullptr) return;
  const int64_t now_ms = clock_->now() / 1000000;
  if (now_ms - last_window_end_ms_ <= kWindowMs) return;
  last_window_rtx_delay_sum_ms_ = static_cast<uint32_t>(rtx_delay_sum_ms_);
  last_window_rtx_count_ = rtx_count_;
  rtx_delay_sum_ms_ = 0;
  rtx_count_ = 0;
  last_window_end_ms_ = now_ms;
}

uint32_t VxFrameStatistic::last_window_rtx_delay_sum() {
  CloseWindowIfDue();
  return last_window_rtx_delay_sum_ms_;
}

uint32_t VxFrameStatistic::last_window_rtx_count() {
  CloseWindowIfDue();
  return last_window_rtx_count_;
}

}  // namespace vexa
