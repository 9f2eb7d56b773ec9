#pragma once

// Per sending sub-pipeline: the bits per second that leave for each packet
// kind and SSRC, the rate of counted media over the strategy's window, and
// the sub-pipeline's current bitrate limits (its state record). The send-side
// congestion controller creates one, feeds it every packet it sends and
// writes the limits; the bandwidth balancer sets the window; the
// sub-pipeline's resilience controller reads rates and limits.
// No lock: the congestion controller serialises updates and reads.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>

#include "src/vexa/nodes/network/resilience_controller/vx_rate_statistics.h"

namespace vexa {

// Rates in bit/s by packet kind.
struct VXSessionTotals {
  int32_t media = 0;       // kind 4
  int32_t fec = 0;         // kind 1
  int32_t rtx = 0;         // kind 2
  int32_t kind7 = 0;       // protection overhead
  int32_t kind8 = 0;       // reported only
  int32_t kind3 = 0;       // protection overhead
};

// The sub-pipeline's state: low and high rate, three further figures, the
// muted flag and whether a packet was ever / recently sent.
struct VXSessionLimits {
  uint32_t min_bitrate = 0;
  uint32_t max_bitrate = 0;
  uint32_t packets_per_frame = 0;
  uint32_t rtx_round_time_ms = 0;
  uint32_t further = 0;
  uint8_t flag = 0;      // muted
  uint8_t has_data = 0;  // a packet was ever recorded
  uint8_t active = 0;    // a packet was recorded less than 5000 ms ago
};

class SessionObserver {
 public:
  static constexpr int64_t kEntryTimeoutMs = 10000;
  static constexpr int64_t kEntryWindowMs = 2000;
  static constexpr int64_t kActiveMs = 5000;
  static constexpr int64_t kDefaultRateWindowMs = 300;

  SessionObserver(uint32_t pipeline_id, uint8_t priority, int32_t media_type);
  virtual VXSessionTotals totals(int64_t now_ms, bool counted);
  virtual ~SessionObserver();

  // Stores the window of the counted-media total and restarts it empty.
  void set_peak_window(int64_t window_ms);
  // Records one sent packet of `kind` (a packet kind of the network nodes),
  // after dropping entries idle for more than 10000 ms.
  void on_packet_sent(uint32_t ssrc, int32_t kind, uint64_t bytes, bool counted, int64_t now_ms);
  // Low and high rate are the smaller and larger of the two rates, both 0
  // when the second is 0.
  void update_state(uint8_t muted, uint32_t first_rate, uint32_t second_rate,
                    uint32_t packets_per_frame, uint32_t rtx_round_time_ms, uint32_t further,
                    int64_t now_ms);

  VXSessionTotals totals_for(uint32_t ssrc, int64_t now_ms, bool counted);
  // The rate of one (SSRC, counted, kind) entry; 0 when it has none.
  uint32_t stream_rate(uint32_t ssrc, int32_t kind, bool counted, int64_t now_ms);
  bool has_stream(uint32_t ssrc, int32_t kind, bool counted) const {
    return entries_.count(Key{ssrc, counted ? 1 : 0, kind}) != 0;
  }
  uint32_t total_rate(int64_t now_ms);
  int64_t rate_window_ms() const { return rate_window_ms_; }
  VXSessionLimits limits() const { return limits_; }
  uint32_t pipeline_id() const { return pipeline_id_; }
  uint8_t priority() const { return priority_; }
  void set_priority(uint8_t priority) { priority_ = priority; }
  int32_t media_type() const { return media_type_; }
  int64_t last_update_ms() const { return last_update_ms_; }
  void prune(int64_t now_ms);
  size_t entry_count() const { return entries_.size(); }

 private:
  // (SSRC, counted, kind).
  using Key = std::tuple<uint32_t, uint8_t, int32_t>;
  struct Entry {
    int64_t last_update_ms = 0;
    std::unique_ptr<VXRateStatistics> rate;
  };
  VXSessionTotals sum(int64_t now_ms, bool counted, const uint32_t* ssrc);

  std::map<Key, Entry> entries_;
  std::unique_ptr<VXRateStatistics> total_;
  int64_t rate_window_ms_ = kDefaultRateWindowMs;
  const uint32_t pipeline_id_;
  uint8_t priority_;
  const int32_t media_type_;
  VXSessionLimits limits_;
  int64_t last_update_ms_ = -1;
  bool sent_ = false;
};

// The congestion controller's entry points; a null observer is ignored.
void UpdateStreamSendRate(SessionObserver* observer, uint32_t ssrc, int32_t kind, uint64_t bytes,
                          bool counted, int64_t now_ms);
// Figures A and B: minimum and maximum are the smaller and larger of
// (A when B is not 0, else 0) and B.
void UpdateSessionLimits(SessionObserver* observer, uint8_t flag, uint32_t a, uint32_t b,
                         uint32_t packets_per_frame, uint32_t rtx_round_time_ms,
                         uint32_t further, int64_t now_ms);

}  // namespace vexa
