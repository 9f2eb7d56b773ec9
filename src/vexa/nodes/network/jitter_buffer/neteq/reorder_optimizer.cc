#include "src/vexa/nodes/network/jitter_buffer/neteq/reorder_optimizer.h"

#include <algorithm>

#include "src/vexa/base/quill_basic_log.h"

namespace vexa {

namespace {
constexpr size_t kMaxPeriodRecords = 10;
constexpr int32_t kDefaultOutlierThreshold = 35;
}  // namespace

IntervalHistogram::IntervalHistogram(uint64_t size, int32_t window_ms)
    : size_(size), window_ms_(window_ms), counts_(size, 0) {}

int32_t IntervalHistogram::AgedLifetime(int32_t index) const {
  if (p75_index_ <= 0) return window_ms_;
  const int32_t d = index - p75_index_;
  if (d >= 31) return window_ms_ * 2 / 6;
  if (d > 20) return window_ms_ * 3 / 6;
  if (d > 10) return window_ms_ * 4 / 6;
  return window_ms_;
}

bool IntervalHistogram::Add(int32_t index, uint32_t timestamp, int32_t sample_rate_hz,
                            int64_t now_ms, bool is_dtx) {
  if (index >= 0 && static_cast<uint64_t>(index) < size_) {
    p90_index_ = Quantile(90, false);
    if (aging_) p75_index_ = Quantile(75, false);
    events_.push_back(Event{index, now_ms, timestamp, window_ms_});
    ++counts_[static_cast<size_t>(index)];
  }
  for (auto it = events_.begin(); it != events_.end();) {
    if (aging_) it->lifetime_ms = AgedLifetime(it->index);
    const uint32_t age = timestamp - it->timestamp;
    const uint32_t limit = static_cast<uint32_t>(it->lifetime_ms) *
                           static_cast<uint32_t>(sample_rate_hz) / 1000u;
    if (age <= limit) {
      ++it;
      continue;
    }
    --counts_[static_cast<size_t>(it->index)];
    it = events_.erase(it);
    if (!aging_) break;
  }
  if (level_shift_threshold_ > 0) return DetectLevelShift(index, now_ms, is_dtx);
  return false;
}

int32_t IntervalHistogram::Quantile(double percent, bool exclude_outliers) const {
  if (percent < 0 || percent > 100) percent = 100;
  const size_t n = events_.size();
  if (n < 5) return 0;
  int64_t allowed = static_cast<int64_t>(static_cast<double>(n) * (100 - percent) / 100);
  if (100 - percent > 0 && allowed == 0) allowed = 1;
  const int32_t threshold =
      outlier_index_threshold_ <= 0 ? kDefaultOutlierThreshold : outlier_index_threshold_;
  int64_t sum = 0;
  for (int64_t i = static_cast<int64_t>(size_) - 1; i >= 0; --i) {
    const int32_t c = counts_[static_cast<size_t>(i)];
    if (exclude_outliers && c != 0 && p90_index_ > 0 && i - p90_index_ > threshold) continue;
    sum += c;
    if (sum > allowed) return static_cast<int32_t>(i);
  }
  return -1;
}

bool IntervalHistogram::DetectLevelShift(int32_t index, int64_t now_ms, bool is_dtx) {
  if (current_.start_ms <= 0) {
    current_ = Period{1, now_ms, is_dtx ? 1 : 0};
    return false;
  }
  if (index > 0) {
    ++current_.count;
    current_.dtx_count += is_dtx ? 1 : 0;
  }
  if (now_ms - current_.start_ms >= 5000) {
    current_ = Period{1, now_ms, is_dtx ? 1 : 0};
    return false;
  }
  bool closed = false;
  if (now_ms - current_.start_ms >= 1000) {
    periods_.push_back(current_);
    current_ = Period{0, now_ms, 0};
    closed = true;
  }
  if (periods_.size() > kMaxPeriodRecords) periods_.pop_front();
  if (periods_.size() < 7 || !closed || p90_index_ < 12) return false;

  const size_t n = periods_.size();
  int32_t recent = 0;
  int32_t recent_dtx = 0;
  for (size_t i = n - 2; i < n; ++i) {
    recent += std::min(periods_[i].count, 100);
    recent_dtx += periods_[i].dtx_count;
  }
  const int64_t recent_start = periods_[n - 2].start_ms;
  int32_t old = 0;
  for (size_t i = n - 7; i < n - 2; ++i) old += std::min(periods_[i].count, 100);

  if (recent_dtx > 2) return false;
  const int32_t cur = recent / 2;
  if (cur >= level_shift_threshold_ || level_shift_threshold_ + cur >= old / 5) return false;

  VD_LOGI << "recovered from bad net, old_rps:" << old / 5 << ",cur_rps:" << cur;
  periods_.clear();
  for (auto it = events_.begin(); it != events_.end();) {
    if (it->arrival_ms < recent_start) {
      --counts_[static_cast<size_t>(it->index)];
      it = events_.erase(it);
    } else {
      ++it;
    }
  }
  return true;
}

ReorderOptimizer::ReorderOptimizer(const VXClock& clock, uint64_t histogram_size,
                                   int32_t window_ms, bool aging, bool adapt_percentile,
                                   int32_t outlier_index_threshold,
                                   int32_t level_shift_threshold)
    : clock_(clock),
      aging_(aging),
      adapt_percentile_(adapt_percentile),
      outlier_index_threshold_(outlier_index_threshold),
      level_shift_threshold_(level_shift_threshold),
      histogram_(histogram_size, window_ms) {
  histogram_.set_aging(aging);
  histogram_.set_exclude_outliers(aging);
  histogram_.set_outlier_index_threshold(outlier_index_threshold);
  histogram_.set_level_shift_threshold(level_shift_threshold);
}

bool ReorderOptimizer::Update(int32_t iat, uint32_t timestamp, int32_t sample_rate_hz,
                              bool reordered, bool /*all_duplicates*/, bool is_dtx) {
  const int64_t now_ms = clock_.now() / 1000000;
  return histogram_.Add(reordered ? iat - 1 : -1, timestamp, sample_rate_hz, now_ms, is_dtx);
}

int32_t ReorderOptimizer::Quantile(double percent) const {
  const bool exclude = histogram_.exclude_outliers();
  if (!adapt_percentile_) return histogram_.Quantile(percent, exclude) + 1;
  const double p = percent - 0.1;
  const int32_t c = histogram_.Quantile(p, exclude) + 1;
  if (c <= 15) return c;
  const double n = static_cast<double>(histogram_.num_events());
  const int32_t d = histogram_.Quantile(p - std::min(n * 3 / 150, 3.0), exclude) + 1;
  return c - d > 1 ? d : c;
}

void ReorderOptimizer::SetAging(bool aging) {
  aging_ = aging;
  histogram_.set_aging(aging);
  histogram_.set_exclude_outliers(aging);
}

void ReorderOptimizer::SetOutlierIndexThreshold(int32_t threshold) {
  outlier_index_threshold_ = threshold;
  histogram_.set_outlier_index_threshold(threshold);
}

void ReorderOptimizer::SetLevelShiftThreshold(int32_t threshold) {
  level_shift_threshold_ = threshold;
  histogram_.set_level_shift_threshold(threshold);
}

}  // namespace vexa
