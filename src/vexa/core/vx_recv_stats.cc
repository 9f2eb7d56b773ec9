#include "src/vexa/core/vx_recv_stats.h"

#include <algorithm>
#include <cstdlib>

namespace vexa {
namespace {

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

}  // namespace

// ---- VXJitterEstimator ----

void VXJitterEstimator::update(int64_t ts, int64_t arrival, int rate) {
  if (rate <= 0) return;
  if (last_arrival_ms_ == 0 && last_ts_ == 0) {
    last_ts_ = ts;
    last_arrival_ms_ = arrival;
    return;
  }
  if (ts <= prev_ts_ && ts == last_ts_) {
    last_arrival_ms_ = arrival;
    return;
  }
  prev_ts_ = ts;
  const int64_t d = std::llabs(arrival - (ts - last_ts_) / rate - last_arrival_ms_);
  if (d < 450000) jitter_q4_ += (16 * d - jitter_q4_ + 8) >> 4;
  last_ts_ = ts;
  last_arrival_ms_ = arrival;
}

// ---- VXSeqStats ----

VXSeqStats::VXSeqStats(std::shared_ptr<VXClock> clock)
    : clock_(clock ? std::move(clock) : std::make_shared<VXSystemClock>()) {}

int64_t VXSeqStats::unwrap(uint16_t seq) const {
  if (last_unwrapped_ < 0) return seq;
  const int64_t base = last_unwrapped_ - FloorMod(last_unwrapped_, 65536);
  int64_t best = base + seq;
  for (int64_t candidate : {base + seq - 65536, base + seq + 65536}) {
    if (std::llabs(candidate - last_unwrapped_) < std::llabs(best - last_unwrapped_)) {
      best = candidate;
    }
  }
  return best;
}

void VXSeqStats::update(uint32_t rtp_timestamp, uint16_t seq, int32_t jitter, int32_t kind,
                        uint8_t mode, int32_t freq_khz) {
  std::lock_guard<std::mutex> lock(mutex_);
  mode_ = mode;
  if (freq_khz > 0) freq_khz_ = freq_khz;
  const int64_t now = clock_->now() / 1000000;
  const int64_t number = unwrap(seq);
  if (kind != 2 && kind != 4) return;
  ++received_;
  jitter_ = jitter;
  if (history_enabled_) {
    history_.insert(number);
    while (history_.size() > 300) history_.erase(history_.begin());
  }
  if (highest_seq_ < 0) {
    highest_seq_ = number;
    report_base_seq_ = number - 1;
  }
  const int64_t step = number - highest_seq_;
  if (std::llabs(step) > reorder_threshold_) {
    if (jump_pending_) {
      if (seq == static_cast<uint16_t>(jump_seq_ + 1)) {
        report_base_seq_ = highest_seq_ = last_unwrapped_ = number;
        received_at_report_ = received_;
        retransmitted_at_report_ = retransmitted_;
        reordered_at_report_ = reordered_;
        last_arrival_ms_ = now;
        last_rtp_ts_ = rtp_timestamp;
      }
      jump_pending_ = false;
    } else {
      jump_pending_ = true;
      jump_seq_ = seq;
    }
    return;
  }
  if (step < 0) {
    bool retransmitted;
    if (mode_ == 1) {
      retransmitted = kind == 2;
    } else {
      const int64_t expected_gap = static_cast<uint32_t>(rtp_timestamp - last_rtp_ts_) / freq_khz_;
      const int64_t margin = std::max<int64_t>(
          1, static_cast<int64_t>(2.0f * static_cast<float>(jitter_) / static_cast<float>(freq_khz_)));
      retransmitted = now - last_arrival_ms_ > expected_gap + margin;
    }
    if (retransmitted) {
      ++retransmitted_;
    } else {
      ++reordered_;
    }
    return;
  }
  max_jump_ = std::max<int32_t>(max_jump_, static_cast<int32_t>(step));
  if (step > 5) ++big_jumps_;
  last_unwrapped_ = highest_seq_ = number;
  last_arrival_ms_ = now;
  last_rtp_ts_ = rtp_timestamp;
}

uint32_t VXSeqStats::burst(uint32_t* decimal) const {
  *decimal = 0;
  if (!history_enabled_ || history_.size() < 10) return 0;
  const int64_t stop = *std::prev(history_.end(), 6);
  int64_t maxima[3] = {0, 0, 0};
  const int64_t sizes[3] = {10, 20, 40};
  for (int k = 0; k < 3; ++k) {
    const int64_t w = sizes[k];
    int64_t prev = *history_.begin();
    int64_t block = FloorDiv(prev, w);
    int64_t seen = FloorMod(prev, w) + 1;
    int64_t best = 0;
    for (auto it = std::next(history_.begin()); it != history_.end() && *it <= stop; ++it) {
      const int64_t x = *it;
      const int64_t diff = x - prev;
      const int64_t run = diff > w ? w : diff - 1;
      const int64_t b = FloorDiv(x, w);
      if (b != block) {
        best = std::max({best, w - seen, run});
        block = b;
        seen = 1;
      } else {
        ++seen;
      }
      prev = x;
    }
    best = std::max(best, FloorMod(stop, w) + 1 - seen);
    maxima[k] = best;
  }
  const int64_t m10 = std::min<int64_t>(maxima[0], 10);
  const int64_t m20 = std::min<int64_t>(maxima[1], 20);
  const int64_t m40 = std::min<int64_t>(maxima[2], 40);
  *decimal = static_cast<uint32_t>(maxima[2] * 1000000 + maxima[1] * 1000 + maxima[0]);
  return static_cast<uint32_t>(m10 + 256 * m20 + 65536 * m40);
}

VXSeqStatsRecord VXSeqStats::fill(bool peek) const {
  VXSeqStatsRecord r;
  r.highest_seq = (!peek && highest_seq_ < 0) ? 0 : static_cast<uint32_t>(highest_seq_);
  r.fraction_lost = static_cast<uint32_t>(fraction_lost_ * 255);
  uint32_t decimal = 0;
  r.burst = burst(&decimal);
  r.cumulative_lost = static_cast<uint32_t>(cumulative_lost_);
  r.big_jumps = static_cast<uint32_t>(big_jumps_);
  r.residual_fraction_lost = static_cast<uint32_t>(residual_fraction_lost_ * 255);
  r.max_jump = static_cast<uint32_t>(max_jump_);
  r.reordered = static_cast<uint32_t>(reordered_);
  r.burst_decimal = peek ? decimal : 0;
  r.fraction = fraction_lost_;
  return r;
}

VXSeqStatsRecord VXSeqStats::report() {
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t expected = highest_seq_ < 0 ? 0 : highest_seq_ - report_base_seq_;
  const int64_t received = received_ - received_at_report_;
  const int64_t fresh = received - (retransmitted_ - retransmitted_at_report_);
  const int64_t lost = expected - fresh > 0 ? expected - fresh : 0;
  cumulative_lost_ += static_cast<int32_t>(lost);
  if (expected > 0) {
    fraction_lost_ = static_cast<float>(lost) / static_cast<float>(expected);
    residual_fraction_lost_ =
        static_cast<float>(std::max<int64_t>(0, expected - received)) / static_cast<float>(expected);
  } else {
    fraction_lost_ = residual_fraction_lost_ = 0;
  }
  if (highest_seq_ >= 0) report_base_seq_ = highest_seq_;
  received_at_report_ = received_;
  retransmitted_at_report_ = retransmitted_;
  reordered_at_report_ = reordered_;
  return fill(false);
}

VXSeqStatsRecord VXSeqStats::peek() {
  std::lock_guard<std::mutex> lock(mutex_);
  return fill(true);
}

void VXSeqStats::set_reorder_threshold(int32_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  reorder_threshold_ = n;
  threshold_set_ = true;
}

bool VXSeqStats::threshold_set() {
  std::lock_guard<std::mutex> lock(mutex_);
  return threshold_set_;
}

void VXSeqStats::set_history_enabled(bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  history_enabled_ = enabled;
}

int32_t VXSeqStats::received() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

int32_t VXSeqStats::retransmitted() {
  std::lock_guard<std::mutex> lock(mutex_);
  return retransmitted_;
}

int32_t VXSeqStats::reordered() {
  std::lock_guard<std::mutex> lock(mutex_);
  return reordered_;
}

// ---- VXResidualLossRing ----

void VXResidualLossRing::reset() {
  entries_.fill(Entry{});
  oldest_ = newest_ = 0;
  loss_ = 0;
  first_ = true;
}

void VXResidualLossRing::update(uint32_t seq, uint32_t ts, int64_t now, int32_t freq) {
  if (freq != 0 && freq != freq_khz_) {
    freq_khz_ = freq;
    horizon_ticks_ = 3000 * freq;
  }
  if (last_update_ms_ < 0) last_update_ms_ = now;
  if (last_compute_ms_ < 0) last_compute_ms_ = now;
  if (now >= last_update_ms_ + 5000) reset();

  const int32_t slot = static_cast<int32_t>(seq % kSize);
  if (first_) {
    oldest_ = newest_ = slot;
    entries_[slot] = {ts, seq};
    last_update_ms_ = now;
    first_ = false;
  } else {
    // Drop entries at least a horizon older than the newest.
    const Entry newest = entries_[newest_];
    for (int i = 0; i < kSize && !newest.empty() && oldest_ != newest_; ++i) {
      const Entry& old = entries_[oldest_];
      if (!old.empty() && old.seq > newest.seq) break;
      if (!old.empty() && newest.ts - old.ts < static_cast<uint32_t>(horizon_ticks_)) break;
      entries_[oldest_] = Entry{};
      oldest_ = (oldest_ + 1) % kSize;
    }
    const Entry oldest = entries_[oldest_];
    if (seq > newest.seq) {
      if (ts < newest.ts) {
        reset();
      } else if (seq < oldest.seq + kSize) {
        entries_[slot] = {ts, seq};
        newest_ = slot;
        last_update_ms_ = now;
      } else if (seq >= newest.seq + kSize) {
        reset();
      } else {
        for (uint32_t n = oldest.seq + kSize; n < seq; ++n) entries_[n % kSize] = Entry{};
        entries_[slot] = {ts, seq};
        newest_ = slot;
        oldest_ = (slot + 1) % kSize;
        for (int i = 0; i < kSize && entries_[oldest_].empty(); ++i) oldest_ = (oldest_ + 1) % kSize;
        last_update_ms_ = now;
      }
    } else {
      const uint32_t behind = newest.seq - seq;
      if (behind < static_cast<uint32_t>(kSize)) {
        entries_[slot] = {ts, seq};
        if (oldest.empty() || seq < oldest.seq) oldest_ = slot;
        last_update_ms_ = now;
      } else if (behind > 1000) {
        reset();
      }
    }
  }
  if (now - last_compute_ms_ >= 500) compute(now);
}

void VXResidualLossRing::compute(int64_t now) {
  last_compute_ms_ = now;
  if (first_) return;
  const Entry newest = entries_[newest_];
  const Entry oldest = entries_[oldest_];
  if (newest.empty() || oldest.empty() || oldest.seq > newest.seq) return;
  const double window_ticks = window_ms_ * freq_khz_;
  int64_t walked = 0;
  int64_t stored = 0;
  for (uint32_t n = oldest.seq; n <= newest.seq && walked <= kSize; ++n) {
    const Entry& e = entries_[n % kSize];
    if (!e.empty() && e.seq == n) {
      const uint32_t age = newest.ts - e.ts;
      if (age <= window_ticks &&
          (extra_ms_ < 1 || walked > 30 || age < static_cast<uint32_t>(200 * freq_khz_))) {
        if (walked > 19) loss_ = static_cast<float>(walked - stored) / static_cast<float>(walked);
        return;
      }
      ++stored;
    }
    ++walked;
  }
}

void VXResidualLossRing::set_rtt(int32_t rtt, int32_t extra) {
  const double r = std::clamp(rtt, 100, 800);
  if (extra <= 0) {
    window_ms_ = r > 400 ? 1.5 * r : 2.5 * r;
    return;
  }
  const double target = r > 400 ? (r - 400) * 1.5 + 1000 : 2.5 * r;
  double next = window_ms_;
  if (target > next) {
    next += (target - next) * 0.10;
  } else {
    next -= (next - target) * 0.05;
  }
  next = std::max({next, static_cast<double>(extra), 200.0});
  extra_ms_ = extra;
  window_ms_ = std::min(next, 3000.0);
}

// ---- VXSeqWindowLoss ----

VXSeqWindowLoss::VXSeqWindowLoss(uint16_t window, uint16_t min_guard,
                                 std::shared_ptr<VXClock> clock)
    : window_(std::min<uint16_t>(window, kSlots - 64)),
      min_guard_(std::min<uint16_t>(min_guard, 63)),
      clock_(clock ? std::move(clock) : std::make_shared<VXSystemClock>()) {}

void VXSeqWindowLoss::clear_locked() {
  entries_.fill(Entry{});
  reorder_histogram_.clear();
  slots_ = 0;
  last_loss_ = 0;
}

void VXSeqWindowLoss::update(uint16_t seq, int64_t arrival) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (slots_ == 0) {
    entries_.fill(Entry{});
    reorder_histogram_.clear();
    last_seq_ = seq;
    position_ = seq % kSlots;
    slots_ = 1;
  } else {
    const uint16_t ahead = static_cast<uint16_t>(seq - last_seq_);
    if (ahead == 0 || ahead >= 0x8000) {
      if (arrival - last_reorder_ms_ > 10000) reorder_histogram_.clear();
      reorder_histogram_.add(static_cast<uint16_t>(last_seq_ - seq));
      last_reorder_ms_ = arrival;
    } else {
      last_seq_ = seq;
      const uint32_t missing = ahead - 1u;
      for (uint32_t i = 1; i <= std::min<uint32_t>(missing, kSlots); ++i) {
        entries_[(position_ + i) % kSlots].arrival_ms = 0;
      }
      slots_ = static_cast<uint16_t>(std::min<uint32_t>(0xFFFFu, slots_ + missing + 1u));
      position_ = seq % kSlots;
    }
  }
  entries_[seq % kSlots] = {seq, arrival};
}

uint8_t VXSeqWindowLoss::loss_percent() {
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t now = clock_->now() / 1000000;
  uint32_t guard = min_guard_;
  if (now - last_reorder_ms_ <= 10000 && reorder_histogram_.num_values() > 10) {
    guard = std::max<uint32_t>(min_guard_, reorder_histogram_.inverse_cdf(0.8f));
  }
  if (slots_ < window_ + guard) return 0;
  if (now - entries_[position_].arrival_ms > 5000) {
    clear_locked();
    return 0;
  }
  uint32_t present = 0;
  for (uint32_t k = 0; k < window_; ++k) {
    const uint32_t index = (position_ + 2u * kSlots - guard - k) % kSlots;
    if (entries_[index].arrival_ms != 0) ++present;
  }
  last_loss_ = present < window_ ? static_cast<uint8_t>(100 - 100 * present / window_) : 0;
  return last_loss_;
}

}  // namespace vexa
