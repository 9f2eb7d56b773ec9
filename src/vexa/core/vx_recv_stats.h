#pragma once

// Per-stream receive measurements: interarrival jitter, sequence statistics
// with RTCP-style loss fractions, the loss left after retransmission, and a
// sequence window that measures loss while leaving room for reordering.
//
// VXSeqStats and VXSeqWindowLoss lock their own mutex in every operation;
// VXJitterEstimator and VXResidualLossRing are used under the lock of the
// record that holds them.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/base/vx_net_histogram.h"

namespace vexa {

class VXJitterEstimator {
 public:
  // `ticks_per_ms` of 0 or less is ignored.
  void update(int64_t rtp_timestamp, int64_t arrival_ms, int ticks_per_ms);
  int64_t jitter_ms() const { return (jitter_q4_ + 8) / 16; }
  int64_t jitter_q4() const { return jitter_q4_; }

 private:
  int64_t jitter_q4_ = 0;
  int64_t last_arrival_ms_ = 0;
  int64_t last_ts_ = 0;
  int64_t prev_ts_ = 0;
};

struct VXSeqStatsRecord {
  uint32_t highest_seq = 0;
  uint32_t fraction_lost = 0;  // x 255
  uint32_t burst = 0;          // packed maxima of missing per 10/20/40 block
  uint32_t cumulative_lost = 0;
  uint32_t big_jumps = 0;
  uint32_t residual_fraction_lost = 0;  // x 255
  uint32_t max_jump = 0;
  uint32_t reordered = 0;
  uint32_t burst_decimal = 0;
  float fraction = 0;
};

class VXSeqStats {
 public:
  explicit VXSeqStats(std::shared_ptr<VXClock> clock = nullptr);

  // Kinds 2 and 4 are counted. `freq_khz` of 0 or less keeps the last rate.
  void update(uint32_t rtp_timestamp, uint16_t seq, int32_t jitter, int32_t kind, uint8_t mode,
              int32_t freq_khz);
  // Statistics of the interval since the last report; starts a new one.
  VXSeqStatsRecord report();
  VXSeqStatsRecord peek();
  void set_reorder_threshold(int32_t n);
  bool threshold_set();
  void set_history_enabled(bool enabled);

  int32_t received();
  int32_t retransmitted();
  int32_t reordered();

 private:
  int64_t unwrap(uint16_t seq) const;
  uint32_t burst(uint32_t* decimal) const;
  VXSeqStatsRecord fill(bool peek) const;

  int64_t report_base_seq_ = 0;
  float fraction_lost_ = 0;
  float residual_fraction_lost_ = 0;
  int32_t cumulative_lost_ = 0;
  int64_t last_arrival_ms_ = 0;
  uint32_t last_rtp_ts_ = 0;
  int64_t highest_seq_ = -1;
  int32_t jitter_ = 0;
  int64_t last_unwrapped_ = -1;
  uint16_t jump_seq_ = 0xFFFF;
  bool jump_pending_ = false;
  int32_t received_ = 0;
  int32_t retransmitted_ = 0;
  int32_t reordered_ = 0;
  uint8_t mode_ = 0;
  int32_t freq_khz_ = 90;
  bool threshold_set_ = false;
  int32_t received_at_report_ = 0;
  int32_t retransmitted_at_report_ = 0;
  int32_t reordered_at_report_ = 0;
  std::shared_ptr<VXClock> clock_;
  std::set<int64_t> history_;
  std::mutex mutex_;
  int32_t reorder_threshold_ = 50;
  bool history_enabled_ = true;
  int32_t max_jump_ = 0;
  int32_t big_jumps_ = 0;
};

class VXResidualLossRing {
 public:
  static constexpr int32_t kSize = 500;

  void update(uint32_t seq, uint32_t rtp_timestamp, int64_t now_ms, int32_t freq_khz);
  void set_rtt(int32_t rtt_ms, int32_t extra_ms);
  float loss() const { return loss_; }
  double window_ms() const { return window_ms_; }

 private:
  struct Entry {
    uint32_t ts = 0;
    uint32_t seq = 0;
    bool empty() const { return ts == 0 && seq == 0; }
  };
  void reset();
  void compute(int64_t now_ms);

  bool first_ = true;
  std::array<Entry, kSize> entries_{};
  int32_t oldest_ = 0;
  int32_t newest_ = 0;
  int32_t freq_khz_ = 90;
  int32_t horizon_ticks_ = 270000;
  int64_t last_compute_ms_ = -1;
  int64_t last_update_ms_ = -1;
  double window_ms_ = 100.0;
  float loss_ = 0;
  int32_t extra_ms_ = 0;
};

class VXSeqWindowLoss {
 public:
  VXSeqWindowLoss(uint16_t window, uint16_t min_guard, std::shared_ptr<VXClock> clock = nullptr);

  void update(uint16_t seq, int64_t arrival_ms);
  uint8_t loss_percent();

 private:
  static constexpr int kSlots = 512;
  struct Entry {
    uint64_t seq = 0;
    int64_t arrival_ms = 0;
  };
  void clear_locked();

  std::mutex mutex_;
  std::array<Entry, kSlots> entries_{};
  uint16_t last_seq_ = 0;
  uint16_t window_;
  uint16_t min_guard_;
  int64_t last_reorder_ms_ = 0;
  VXNetHistogram reorder_histogram_{60, 128};
  uint16_t position_ = 0;
  uint16_t slots_ = 0;
  uint8_t last_loss_ = 0;
  std::shared_ptr<VXClock> clock_;
};

}  // namespace vexa
