#pragma once

// Loss of one received RTP stream from its sequence numbers and RTP time
// stamps, leaving out the most recent span (which grows with the round-trip
// time), and the cap that holds one kind of optional traffic (retransmissions
// of a sent stream) below a bitrate.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "src/vexa/core/vx_window_stats.h"

namespace vexa {

// Ordering of 16-bit sequence numbers with wrap-around: a before b when b is
// newer (b - a mod 65536 in 1..32767, or exactly 32768 with b greater).
struct VXSeqNewerOrder {
  bool operator()(uint16_t a, uint16_t b) const;
};
// t1 newer than t2 modulo 2^32.
bool VXTimestampNewer(uint32_t t1, uint32_t t2);

// No lock of its own: one stream's jitter-buffer node serialises its calls.
class VXRecvLossEstimator {
 public:
  VXRecvLossEstimator(int64_t interval_ms, int64_t window_ms)
      : interval_ms_(interval_ms), window_ms_(window_ms) {}

  void update(uint32_t rtt_ms, uint16_t seq, uint32_t rtp_timestamp, uint32_t clock_khz,
              int64_t now_ms);

  uint16_t expected_count() const { return expected_count_; }
  uint32_t loss_percent() const { return loss_percent_; }
  size_t kept() const { return packets_.size(); }

 private:
  int64_t interval_ms_;
  int64_t window_ms_;
  int64_t last_evaluation_ms_ = 0;
  std::map<uint16_t, uint32_t, VXSeqNewerOrder> packets_;
  uint16_t expected_count_ = 0;
  uint32_t loss_percent_ = 0;
};

class VXRateLimiter {
 public:
  explicit VXRateLimiter(int64_t window_ms) : counter_(100, 10), window_ms_(window_ms) {}
  // A counter with a substitute clock, for tests.
  VXRateLimiter(int64_t window_ms, std::function<int64_t()> now_ms);

  // Whether `bytes` may be sent now; when granted they are counted.
  bool try_use_rate(uint64_t bytes);
  void set_max_rate(uint32_t bps);
  uint32_t max_rate() const { return max_rate_bps_; }

 private:
  class Counter : public VXRateCounter {
   public:
    Counter(int64_t bucket_ms, uint64_t buckets, std::function<int64_t()> now = nullptr)
        : VXRateCounter(bucket_ms, buckets), now_(std::move(now)) {}
    int64_t now_ms() const override { return now_ ? now_() : VXRateCounter::now_ms(); }

   private:
    std::function<int64_t()> now_;
  };

  std::mutex mutex_;
  Counter counter_;
  int64_t window_ms_;
  uint32_t max_rate_bps_ = 4294967295u;
};

}  // namespace vexa
