#pragma once

// Per sending sub-pipeline: the bits per second that leave for each packet
// kind and SSRC, and the sub-pipeline's current bitrate limits. The send-side
// congestion controller creates one, feeds it every packet it sends and
// writes the limits; the sub-pipeline's resilience controller reads them.
// No lock: the congestion controller serialises updates and reads.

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

struct VXSessionLimits {
  uint32_t min_bitrate = 0;
  uint32_t max_bitrate = 0;
  uint32_t packets_per_frame = 0;
  uint32_t rtx_round_time_ms = 0;
  uint32_t further = 0;
  uint8_t flag = 0;
  uint8_t has_data = 0;
  uint8_t active = 0;
};

class SessionObserver {
 public:
  static constexpr int64_t kEntryTimeoutMs = 10000;
  static constexpr int64_t kEntryWindowMs = 2000;

  SessionObserver(uint32_t pipeline_id, uint8_t priority, int32_t media_type);
  virtual VXSessionTotals totals(int64_t now_ms, bool counted);
  virtual ~SessionObserver();

  VXSessionTotals totals_for(uint32_t ssrc, int64_t now_ms, bool counted);
  uint32_t total_rate(int64_t now_ms);
  void set_peak_window(int64_t window_ms);
  int64_t peak_window() const { return peak_window_ms_; }
  VXSessionLimits limits() const { return limits_; }
  uint32_t pipeline_id() const { return pipeline_id_; }
  uint8_t priority() const { return priority_; }
  int32_t media_type() const { return media_type_; }
  int64_t last_update_ms() const { return last_update_ms_; }
  void prune(int64_t now_ms);
  size_t entry_count() const { return entries_.size(); }

 private:
  friend void UpdateStreamSendRate(SessionObserver* observer, uint32_t ssrc, int32_t kind,
                                   uint64_t bytes, bool counted, int64_t now_ms);
  friend void UpdateSessionLimits(SessionObserver* observer, uint8_t flag, uint32_t a,
                                  uint32_t b, uint32_t packets_per_frame,
                                  uint32_t rtx_round_time_ms, uint32_t further, int64_t now_ms);

  // (SSRC, counted, kind).
  using Key = std::tuple<uint32_t, uint8_t, int32_t>;
  struct Entry {
    int64_t last_update_ms = 0;
    std::unique_ptr<VXRateStatistics> rate;
  };
  VXSessionTotals sum(int64_t now_ms, bool counted, const uint32_t* ssrc);

  std::map<Key, Entry> entries_;
  std::unique_ptr<VXRateStatistics> total_;
  int64_t peak_window_ms_ = 300;
  const uint32_t pipeline_id_;
  const uint8_t priority_;
  const int32_t media_type_;
  VXSessionLimits limits_;
  int64_t last_update_ms_ = -1;
};

// Records one sent packet of `kind` (a packet kind of the network nodes).
void UpdateStreamSendRate(SessionObserver* observer, uint32_t ssrc, int32_t kind, uint64_t bytes,
                          bool counted, int64_t now_ms);
// Minimum and maximum are the smaller and larger of (A when B is not 0,
// else 0) and B.
void UpdateSessionLimits(SessionObserver* observer, uint8_t flag, uint32_t a, uint32_t b,
                         uint32_t packets_per_frame, uint32_t rtx_round_time_ms,
                         uint32_t further, int64_t now_ms);

}  // namespace vexa
