#pragma once

#include <cstdint>

namespace vexa {

// Cuts a packet stream into groups by send time stamp (2^-26 s ticks on a
// wrapping 32-bit clock) and gives the deltas between complete groups.
class InterArrival {
 public:
  static constexpr uint32_t kGroupLengthTicks = 335544;  // 5 ms
  static constexpr double kTimestampToMs = 1000.0 / (1 << 26);

  InterArrival(uint32_t group_length_ticks, double timestamp_to_ms, bool burst_grouping);

  // True when a group has just completed; the outputs then hold the deltas
  // between the two last complete groups.
  bool compute_deltas(uint32_t timestamp, int64_t arrival_ms, int64_t system_ms,
                      uint64_t packet_size, int64_t* timestamp_delta,
                      int64_t* arrival_delta_ms, int32_t* size_delta,
                      bool skip_time_check = false);
  void reset();

 private:
  struct Group {
    uint64_t size = 0;
    uint32_t first_timestamp = 0;
    uint32_t timestamp = 0;
    int64_t first_arrival_ms = -1;
    int64_t complete_time_ms = -1;
    int64_t last_system_time_ms = -1;
    bool empty() const { return complete_time_ms == -1; }
  };

  bool belongs_to_burst(int64_t arrival_ms, uint32_t timestamp) const;

  uint32_t group_length_ticks_;
  Group current_;
  Group prev_;
  double timestamp_to_ms_;
  bool burst_grouping_;
  int32_t reordered_groups_ = 0;
};

// True when a is newer than b on a 32-bit wrapping clock; at exactly half the
// range the numerically larger value is newer.
bool IsNewerTimestamp(uint32_t a, uint32_t b);

}  // namespace vexa
