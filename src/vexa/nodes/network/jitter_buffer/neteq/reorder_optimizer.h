#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "src/vexa/base/vx_clock.h"

namespace vexa {

// Sliding-window histogram, over RTP time, of how late reordered packets
// arrive (bucket = inter-arrival time in packet durations − 1). It also counts
// reorders per second and reports when a period of heavy reordering ends.
class IntervalHistogram {
 public:
  IntervalHistogram(uint64_t size, int32_t window_ms);
  virtual ~IntervalHistogram() = default;

  // Records an event in bucket `index` (none when outside 0..size-1), expires
  // old events and runs the level-shift detection. True: heavy reordering has
  // just ended and old events were purged.
  bool Add(int32_t index, uint32_t timestamp, int32_t sample_rate_hz, int64_t now_ms,
           bool is_dtx);
  // Bucket index at `percent` (outside 0..100 taken as 100); 0 below five
  // events, −1 when no bucket reaches it.
  int32_t Quantile(double percent, bool exclude_outliers) const;

  void set_aging(bool aging) { aging_ = aging; }
  void set_exclude_outliers(bool exclude) { exclude_outliers_ = exclude; }
  void set_outlier_index_threshold(int32_t threshold) { outlier_index_threshold_ = threshold; }
  void set_level_shift_threshold(int32_t threshold) { level_shift_threshold_ = threshold; }

  bool exclude_outliers() const { return exclude_outliers_; }
  size_t num_events() const { return events_.size(); }
  int32_t count(size_t index) const { return counts_[index]; }
  int32_t p90_index() const { return p90_index_; }
  int32_t p75_index() const { return p75_index_; }

 private:
  struct Event {
    int32_t index;
    int64_t arrival_ms;
    uint32_t timestamp;
    int32_t lifetime_ms;
  };
  struct Period {
    int32_t count = 0;
    int64_t start_ms = 0;
    int32_t dtx_count = 0;
  };

  int32_t AgedLifetime(int32_t index) const;
  bool DetectLevelShift(int32_t index, int64_t now_ms, bool is_dtx);

  int32_t p90_index_ = 0;
  int32_t p75_index_ = 0;
  const uint64_t size_;
  const int32_t window_ms_;
  bool exclude_outliers_ = false;
  int32_t outlier_index_threshold_ = 0;
  bool aging_ = false;
  int32_t level_shift_threshold_ = 0;
  std::deque<Event> events_;
  std::vector<int32_t> counts_;
  Period current_;
  std::deque<Period> periods_;
};

// Measures the lateness of reordered audio packets for the delay manager.
class ReorderOptimizer {
 public:
  static constexpr int32_t kWindowMs = 30000;

  ReorderOptimizer(const VXClock& clock, uint64_t histogram_size, int32_t window_ms, bool aging,
                   bool adapt_percentile, int32_t outlier_index_threshold,
                   int32_t level_shift_threshold);

  // Records the IAT of a reordered packet; true when heavy reordering ended.
  bool Update(int32_t iat, uint32_t timestamp, int32_t sample_rate_hz, bool reordered,
              bool all_duplicates, bool is_dtx);
  // Lateness in packets at `percent`.
  int32_t Quantile(double percent) const;

  void SetAging(bool aging);
  void SetAdaptPercentile(bool adapt) { adapt_percentile_ = adapt; }
  void SetOutlierIndexThreshold(int32_t threshold);
  void SetLevelShiftThreshold(int32_t threshold);

  const IntervalHistogram& histogram() const { return histogram_; }

 private:
  const VXClock& clock_;
  bool aging_;
  bool adapt_percentile_;
  int32_t outlier_index_threshold_;
  int32_t level_shift_threshold_;
  IntervalHistogram histogram_;
};

}  // namespace vexa
