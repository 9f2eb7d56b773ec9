#include "src/vexa/nodes/network/jitter_buffer/neteq/delay_peak_detector.h"

#include <algorithm>
#include <cstdlib>

#include "src/vexa/base/quill_basic_log.h"

namespace vexa {

namespace {
constexpr int64_t kRecentWindowMs = 2000;
constexpr uint64_t kLongGapPeriodMs = 5000;
constexpr int64_t kHeldOutlierAgeMs = 10000;
}  // namespace

DelayPeakDetector::DelayPeakDetector(const VXClock& clock, const TickTimer& tick_timer,
                                     bool ignore_reordered,
                                     const VXNetAudioJitterBufferConfig& config)
    : clock_(clock),
      tick_timer_(tick_timer),
      max_num_peaks_(config.jb_optimized_peak ? 12 : 8),
      min_peak_found_window_ms_(config.jb_optimized_peak ? 10000 : 0),
      ignore_reordered_(config.jb_peak_ignore_reordered && ignore_reordered),
      optimized_(config.jb_optimized_peak),
      outlier_index_threshold_(config.outlier_index_threshold) {}

void DelayPeakDetector::Reset() {
  peak_period_stopwatch_.reset();
  peak_found_ = false;
  peak_history_.clear();
}

void DelayPeakDetector::SetPacketLengthMs(float length_ms) {
  if (length_ms > 0) peak_detection_threshold_ = static_cast<int32_t>(peak_height_ms_ / length_ms);
}

int32_t DelayPeakDetector::MaxPeakHeight() const {
  int32_t max = -1;
  for (const Peak& p : peak_history_) max = std::max(max, p.height);
  return max;
}

uint64_t DelayPeakDetector::MaxPeakPeriod() const {
  uint64_t max = 0;
  for (const Peak& p : peak_history_) max = std::max(max, p.period_ms);
  return max;
}

void DelayPeakDetector::SetOutlierIndexThreshold(int32_t threshold) {
  outlier_index_threshold_ = threshold;
  if (threshold <= 0) held_outlier_ = Peak{};
}

void DelayPeakDetector::PruneOldPeaks(int64_t now_ms) {
  peak_history_.remove_if(
      [&](const Peak& p) { return now_ms - p.time_ms > max_peak_age_ms_; });
  if (held_outlier_.time_ms != 0 && now_ms - held_outlier_.time_ms > kHeldOutlierAgeMs) {
    held_outlier_ = Peak{};
  }
}

void DelayPeakDetector::AddPeak(uint64_t period_ms, int32_t height, int64_t now_ms) {
  bool outlier = false;
  if (outlier_index_threshold_ > 0) {
    const bool held = held_outlier_.time_ms != 0;
    int32_t m = MaxPeakHeight();
    if (held) m = std::max(m, held_outlier_.height);
    if (height - m > outlier_index_threshold_) {
      VD_LOGI << "this is a outlier, peak_height:" << height << ",max:" << m;
      if (held) peak_history_.push_back(held_outlier_);
      held_outlier_ = Peak{now_ms, period_ms, height};
      outlier = true;
    } else if (held && std::abs(held_outlier_.height - m) < outlier_index_threshold_ / 2) {
      peak_history_.push_back(held_outlier_);
      held_outlier_ = Peak{};
    }
  }
  if (!outlier) peak_history_.push_back(Peak{now_ms, period_ms, height});
  while (peak_history_.size() > max_num_peaks_) peak_history_.pop_front();
  if (optimized_) PruneOldPeaks(now_ms);
}

bool DelayPeakDetector::CheckPeakConditions() {
  const int64_t window =
      std::max<int64_t>(min_peak_found_window_ms_, 2 * static_cast<int64_t>(MaxPeakPeriod()));
  peak_found_ = peak_history_.size() >= min_peaks_to_trigger_ && peak_period_stopwatch_ &&
                peak_period_stopwatch_->ElapsedMs() <= window;
  return peak_found_;
}

bool DelayPeakDetector::Update(int32_t iat, bool reordered, int32_t target_level) {
  const int64_t now = NowMs();
  if (ignore_reordered_ && reordered) return CheckPeakConditions();

  const bool is_peak =
      iat > target_level + peak_detection_threshold_ || iat > 2 * target_level;
  if (!is_peak) {
    if (optimized_) PruneOldPeaks(now);
    if (recent_window_start_ms_ >= 1 && now - recent_window_start_ms_ < kRecentWindowMs) {
      recent_max_iat_ = std::max(recent_max_iat_, 0);
    } else {
      recent_max_iat_ = 0;
      recent_window_start_ms_ = now;
    }
    return CheckPeakConditions();
  }

  if (!peak_period_stopwatch_) {
    if (optimized_) AddPeak(kLongGapPeriodMs, iat / 2, now);
    VD_LOGI << "update_peak first: " << iat / 2;
    peak_period_stopwatch_ = tick_timer_.GetNewStopwatch();
  } else {
    const int64_t elapsed = peak_period_stopwatch_->ElapsedMs();
    if (elapsed == 0) return CheckPeakConditions();
    if (elapsed <= max_peak_period_ms_) {
      AddPeak(static_cast<uint64_t>(elapsed), iat, now);
      VD_LOGI << "update_peak middle: " << iat << ",dur:" << elapsed;
      peak_period_stopwatch_ = tick_timer_.GetNewStopwatch();
    } else if (elapsed > 2 * static_cast<int64_t>(max_peak_period_ms_)) {
      Reset();
      VD_LOGI << "update_peak reset: " << iat;
    } else {
      if (optimized_) AddPeak(kLongGapPeriodMs, iat / 2, now);
      VD_LOGI << "update_peak long: " << iat / 2;
      peak_period_stopwatch_ = tick_timer_.GetNewStopwatch();
    }
  }

  if (recent_window_start_ms_ < 1 || now - recent_window_start_ms_ >= kRecentWindowMs) {
    recent_max_iat_ = iat;
    recent_window_start_ms_ = now;
  } else {
    recent_max_iat_ = std::max(recent_max_iat_, iat);
  }
  return CheckPeakConditions();
}

}  // namespace vexa
