#include "src/vexa/core/vx_window_stats.h"

#include <algorithm>
#include <limits>

namespace vexa {

// ---- VXRateCounter ----

VXRateCounter::VXRateCounter(int64_t bucket_ms, uint64_t bucket_count)
    : bucket_ms_(bucket_ms > 0 ? bucket_ms : 1),
      bucket_count_(bucket_count),
      buckets_(bucket_count + 1, 0) {}

void VXRateCounter::update_at(uint64_t value, int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (bucket_start_ == -1) {
    init_time_ = bucket_start_ = now;
    current_ = 0;
    buckets_[0] = 0;
  }
  for (uint64_t i = 0; i <= bucket_count_ && now >= bucket_start_ + bucket_ms_; ++i) {
    bucket_start_ += bucket_ms_;
    current_ = (current_ + 1) % (bucket_count_ + 1);
    buckets_[current_] = 0;
  }
  if (now >= bucket_start_) bucket_start_ = now - ((now - bucket_start_) % bucket_ms_);
  buckets_[current_] += value;
  total_ += value;
}

double VXRateCounter::rate_at(int64_t interval_ms, int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (bucket_start_ == -1) return 0;
  const int64_t span = bucket_ms_ * static_cast<int64_t>(bucket_count_);
  int64_t available = std::min(interval_ms, span);
  uint64_t skip_buckets;
  int64_t skip_ms;
  if (now > init_time_ + available) {
    const int64_t skip = now - bucket_start_ + span - available;
    if (skip < 0) return 0;
    skip_buckets = static_cast<uint64_t>(skip / bucket_ms_);
    skip_ms = skip % bucket_ms_;
  } else {
    available = now - init_time_;
    if (available < bucket_ms_) return 0;
    skip_buckets = bucket_count_ - current_;
    skip_ms = 0;
  }
  if (skip_buckets > bucket_count_ || available <= 0) return 0;
  const uint64_t ring = bucket_count_ + 1;
  const uint64_t start = (current_ + skip_buckets + 1) % ring;
  uint64_t sum = (buckets_[start] * static_cast<uint64_t>(bucket_ms_ - skip_ms) +
                  static_cast<uint64_t>(bucket_ms_ / 2)) /
                 static_cast<uint64_t>(bucket_ms_);
  for (uint64_t i = start; i != current_;) {
    i = (i + 1) % ring;
    sum += buckets_[i];
  }
  return static_cast<double>(sum) * 1000.0 / static_cast<double>(available);
}

void VXRateCounter::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::fill(buckets_.begin(), buckets_.end(), 0);
  total_ = 0;
  current_ = 0;
  bucket_start_ = -1;
}

uint64_t VXRateCounter::total() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return total_;
}

// ---- VXSampleWindow ----

VXSampleWindow::VXSampleWindow(uint32_t capacity)
    : entries_(capacity > 0 ? capacity : 1, Pack(0, -1)),
      capacity_(capacity > 0 ? capacity : 1),
      base_ms_(SteadyTimeMillis()) {}

uint64_t VXSampleWindow::Pack(int32_t value, int32_t offset) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(value)) << 32) |
         static_cast<uint32_t>(offset);
}

void VXSampleWindow::add(int32_t value) {
  int64_t t = now_ms() - base_ms_;
  if (t > std::numeric_limits<int32_t>::max()) {
    const uint64_t newest = (added_ % capacity_ + capacity_ - 1) % capacity_;
    int64_t r = OffsetOf(entries_[newest]);
    if (t - r > std::numeric_limits<int32_t>::max()) r = 1073741823;
    for (uint64_t& e : entries_) {
      e = Pack(ValueOf(e), static_cast<int32_t>(static_cast<int64_t>(OffsetOf(e)) - r));
    }
    base_ms_ += r;
    t -= r;
  }
  entries_[added_ % capacity_] = Pack(value, static_cast<int32_t>(t));
  ++added_;
}

template <class Visit>
uint32_t VXSampleWindow::visit_within(int64_t window_ms, Visit visit) const {
  const uint64_t n = std::min<uint64_t>(added_, capacity_);
  const int32_t limit = static_cast<int32_t>(now_ms() - base_ms_ - window_ms);
  uint32_t used = 0;
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t index = (added_ - 1 - i) % capacity_;
    const int32_t offset = OffsetOf(entries_[index]);
    if (offset < 0 || offset <= limit) break;
    visit(ValueOf(entries_[index]));
    ++used;
  }
  return used;
}

int64_t VXSampleWindow::average_within(int64_t window_ms) {
  int64_t sum = 0;
  last_used_ = visit_within(window_ms, [&](int32_t v) { sum += v; });
  return last_used_ == 0 ? 0 : sum / static_cast<int64_t>(last_used_);
}

int64_t VXSampleWindow::sum_within(int64_t window_ms) {
  if (added_ == 0) {
    last_used_ = 0;
    return 0;
  }
  int64_t sum = 0;
  last_used_ = visit_within(window_ms, [&](int32_t v) { sum += v; });
  return sum;
}

int32_t VXSampleWindow::max_within(int64_t window_ms) {
  int32_t best = std::numeric_limits<int32_t>::min();
  if (added_ == 0) return best;
  visit_within(window_ms, [&](int32_t v) { best = std::max(best, v); });
  return best;
}

int32_t VXSampleWindow::min_within(int64_t window_ms) {
  if (added_ == 0) return std::numeric_limits<int32_t>::max();
  int32_t best = std::numeric_limits<int32_t>::max();
  const uint32_t used = visit_within(window_ms, [&](int32_t v) { best = std::min(best, v); });
  return used == 0 ? 0 : best;
}

// ---- VXHistogramWindow ----

VXHistogramWindow::VXHistogramWindow(uint32_t max_value, uint64_t ring_size,
                                     uint32_t bucket_width, std::shared_ptr<VXClock> clock)
    : histogram_(max_value / (bucket_width > 0 ? bucket_width : 1) + 1, 0),
      ring_(ring_size + 1),
      bucket_width_(bucket_width > 0 ? bucket_width : 1),
      clock_(clock ? std::move(clock) : std::make_shared<VXSystemClock>()) {}

void VXHistogramWindow::add(uint32_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t bucket = std::min<uint64_t>(value / bucket_width_, histogram_.size() - 1);
  ring_[head_] = {bucket, now_ms()};
  ++histogram_[bucket];
  head_ = (head_ + 1) % ring_.size();
  if (head_ == tail_) {
    --histogram_[ring_[tail_].bucket];
    tail_ = (tail_ + 1) % ring_.size();
  }
}

void VXHistogramWindow::expire(int64_t window_ms) {
  const int64_t limit = now_ms() - window_ms;
  if (limit < 0 || head_ == tail_ || ring_[tail_].time_ms >= limit) return;
  while (head_ != tail_ && ring_[tail_].time_ms < limit) {
    --histogram_[ring_[tail_].bucket];
    tail_ = (tail_ + 1) % ring_.size();
  }
}

int VXHistogramWindow::percentile(float fraction, int64_t window_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  expire(window_ms);
  const uint64_t n = (head_ + ring_.size() - tail_) % ring_.size();
  if (n == 0) return 0;
  uint64_t target = static_cast<uint64_t>(static_cast<float>(n) * fraction + 0.5f);
  target = std::max<uint64_t>(target, 1);
  uint64_t sum = 0;
  for (size_t i = 0; i < histogram_.size(); ++i) {
    sum += histogram_[i];
    if (sum >= target) return static_cast<int>(i * bucket_width_);
  }
  return static_cast<int>(histogram_.size() * bucket_width_);
}

// ---- VXClampedDelta ----

void VXClampedDelta::add(int32_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  current_ += n;
}

void VXClampedDelta::set(int32_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  current_ = n;
}

void VXClampedDelta::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  current_ = last_ = 0;
}

int32_t VXClampedDelta::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t d = static_cast<int64_t>(current_) - last_;
  last_ = current_;
  if (d > upper_) return upper_;
  if (d < lower_) return lower_;
  return static_cast<int32_t>(d);
}

// ---- VXVarianceWindow ----

void VXVarianceWindow::add(int32_t value) {
  const int64_t now = now_ms();
  if (now - keep_ms_ > 0) {
    const int64_t limit = now - keep_ms_;
    samples_.remove_if([limit](const Sample& s) { return s.time_ms <= limit; });
  }
  samples_.push_front({now, value});
}

double VXVarianceWindow::variance_within(int64_t window_ms) const {
  const int64_t threshold = std::max<int64_t>(now_ms() - window_ms, 0);
  double n = 0, sum = 0, squares = 0;
  for (const Sample& s : samples_) {
    if (s.time_ms <= threshold) break;
    n += 1;
    sum += s.value;
    squares += static_cast<double>(s.value) * s.value;
  }
  if (n == 0) return 0;
  const double mean = sum / n;
  return squares / n - mean * mean;
}

// ---- interval accumulators ----

void VXIntervalMax::update(int64_t v) {
  if (restart_) {
    restart_ = false;
    value_ = -2147483648LL;
  }
  value_ = std::max(value_, v);
}

int64_t VXIntervalMax::read() {
  restart_ = true;
  return value_;
}

void VXIntervalMin::update(int32_t v) {
  if (restart_) {
    restart_ = false;
    value_ = 2147483647;
  }
  value_ = std::min(value_, v);
}

int32_t VXIntervalMin::read() {
  restart_ = true;
  return value_;
}

void VXIntervalSum::update(int64_t v) {
  if (restart_) {
    restart_ = false;
    count_ = samples_ = 1;
    sum_ = v;
    return;
  }
  ++count_;
  ++samples_;
  sum_ += v;
}

int64_t VXIntervalSum::average() {
  restart_ = true;
  return count_ == 0 ? 0 : sum_ / count_;
}

int64_t VXIntervalSum::sum() {
  restart_ = true;
  return sum_;
}

}  // namespace vexa
