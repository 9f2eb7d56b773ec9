#pragma once

// Small measuring objects over sliding time windows: rates, time-stamped
// samples, percentiles, clamped counter growth, variances and per-interval
// extremes and sums. Time is the steady clock in milliseconds, read through
// the virtual `now_ms` so tests can substitute it.
//
// VXRateCounter, VXHistogramWindow and VXClampedDelta lock their own mutex in
// every public operation; the others take no lock and their owner serialises
// access.

#include <cstdint>
#include <forward_list>
#include <memory>
#include <mutex>
#include <vector>

#include "src/vexa/base/vx_clock.h"

namespace vexa {

class VXRateCounter {
 public:
  VXRateCounter(int64_t bucket_ms, uint64_t bucket_count);
  virtual ~VXRateCounter() = default;
  virtual int64_t now_ms() const { return SteadyTimeMillis(); }

  void update(uint64_t value) { update_at(value, now_ms()); }
  void update_at(uint64_t value, int64_t now);
  // Samples per second over the last `interval_ms`.
  double rate(int64_t interval_ms) { return rate_at(interval_ms, now_ms()); }
  double rate_at(int64_t interval_ms, int64_t now);
  void reset();
  uint64_t total() const;

 private:
  const int64_t bucket_ms_;
  const uint64_t bucket_count_;
  std::vector<uint64_t> buckets_;
  uint64_t total_ = 0;
  uint64_t current_ = 0;
  int64_t bucket_start_ = -1;
  int64_t init_time_ = 0;
  mutable std::mutex mutex_;
};

// Ring of time-stamped int32 samples packed with their time offsets.
class VXSampleWindow {
 public:
  explicit VXSampleWindow(uint32_t capacity);
  virtual ~VXSampleWindow() = default;
  virtual int64_t now_ms() const { return SteadyTimeMillis(); }

  void add(int32_t value);
  int64_t average_within(int64_t window_ms);
  int64_t sum_within(int64_t window_ms);
  int32_t max_within(int64_t window_ms);
  int32_t min_within(int64_t window_ms);
  uint32_t last_used() const { return last_used_; }
  void clear() { added_ = 0; }

 protected:
  // The base of the time offsets; tests start it where their clock is.
  void set_base_ms(int64_t base) { base_ms_ = base; }

 private:
  static uint64_t Pack(int32_t value, int32_t offset);
  static int32_t ValueOf(uint64_t entry) { return static_cast<int32_t>(entry >> 32); }
  static int32_t OffsetOf(uint64_t entry) { return static_cast<int32_t>(entry & 0xFFFFFFFFu); }
  // Calls `visit` for each sample younger than `window_ms`, newest first;
  // answers how many were visited.
  template <class Visit>
  uint32_t visit_within(int64_t window_ms, Visit visit) const;

  std::vector<uint64_t> entries_;
  uint32_t capacity_;
  uint64_t added_ = 0;
  uint32_t last_used_ = 0;
  int64_t base_ms_;
};

class VXHistogramWindow {
 public:
  VXHistogramWindow(uint32_t max_value, uint64_t ring_size, uint32_t bucket_width,
                    std::shared_ptr<VXClock> clock = nullptr);

  void add(uint32_t value);
  int percentile(float fraction, int64_t window_ms);

 private:
  int64_t now_ms() const { return clock_->now() / 1000000; }
  void expire(int64_t window_ms);

  struct Sample {
    uint64_t bucket = 0;
    int64_t time_ms = 0;
  };
  std::vector<uint64_t> histogram_;
  std::vector<Sample> ring_;
  uint32_t bucket_width_;
  uint64_t head_ = 0;
  uint64_t tail_ = 0;
  std::shared_ptr<VXClock> clock_;
  std::mutex mutex_;
};

// Growth of a counter between two reads, clamped to [lower, upper].
class VXClampedDelta {
 public:
  VXClampedDelta(int32_t upper, int32_t lower, int32_t current)
      : upper_(upper), lower_(lower), current_(current) {}
  void add(int32_t n);
  void set(int32_t n);
  void reset();
  int32_t take();

 private:
  int32_t last_ = 0;
  int32_t upper_;
  int32_t lower_;
  int32_t current_;
  std::mutex mutex_;
};

class VXVarianceWindow {
 public:
  explicit VXVarianceWindow(int32_t keep_ms) : keep_ms_(keep_ms) {}
  virtual ~VXVarianceWindow() = default;
  virtual int64_t now_ms() const { return SteadyTimeMillis(); }

  void add(int32_t value);
  double variance_within(int64_t window_ms) const;

 private:
  struct Sample {
    int64_t time_ms;
    int32_t value;
  };
  std::forward_list<Sample> samples_;  // newest first
  int32_t keep_ms_;
};

// Per-interval accumulators: a read ends the interval, the next update starts
// a new one.
class VXIntervalMax {
 public:
  virtual ~VXIntervalMax() = default;
  void update(int64_t v);
  int64_t read();

 private:
  int64_t value_ = -2147483648LL;
  bool restart_ = false;
};

class VXIntervalMin {
 public:
  virtual ~VXIntervalMin() = default;
  void update(int32_t v);
  int32_t read();

 private:
  int32_t value_ = 2147483647;
  bool restart_ = false;
};

class VXIntervalSum {
 public:
  virtual ~VXIntervalSum() = default;
  void update(int64_t v);
  int64_t average();
  int64_t sum();
  // Does not end the interval.
  int32_t samples() const { return samples_; }

 private:
  int64_t count_ = 0;
  int64_t sum_ = 0;
  int32_t samples_ = 0;
  bool restart_ = false;
};

}  // namespace vexa
