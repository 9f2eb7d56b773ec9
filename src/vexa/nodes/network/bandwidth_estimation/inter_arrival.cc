#include "src/vexa/nodes/network/bandwidth_estimation/inter_arrival.h"

#include "webrtc/rtc_base/logging.h"

namespace vexa {

bool IsNewerTimestamp(uint32_t a, uint32_t b) {
  const uint32_t forward = a - b;
  if (forward == 0x80000000u) return a > b;
  return forward != 0 && forward < 0x80000000u;
}

InterArrival::InterArrival(uint32_t group_length_ticks, double timestamp_to_ms,
                           bool burst_grouping)
    : group_length_ticks_(group_length_ticks),
      timestamp_to_ms_(timestamp_to_ms),
      burst_grouping_(burst_grouping) {}

bool InterArrival::belongs_to_burst(int64_t arrival_ms, uint32_t timestamp) const {
  if (!burst_grouping_) return false;
  const int64_t arrival_delta = arrival_ms - current_.complete_time_ms;
  const uint32_t ts_delta = timestamp - current_.timestamp;
  const int64_t send_delta = static_cast<int64_t>(ts_delta * timestamp_to_ms_ + 0.5);
  if (send_delta == 0) return true;
  const int32_t propagation = static_cast<int32_t>(arrival_delta - send_delta);
  return propagation < 0 && arrival_delta <= 5 &&
         arrival_ms - current_.first_arrival_ms < 100;
}

bool InterArrival::compute_deltas(uint32_t timestamp, int64_t arrival_ms, int64_t system_ms,
                                  uint64_t packet_size, int64_t* timestamp_delta,
                                  int64_t* arrival_delta_ms, int32_t* size_delta,
                                  bool skip_time_check) {
  bool result = false;
  uint32_t new_timestamp = timestamp;
  if (current_.empty()) {
    current_.first_timestamp = timestamp;
    current_.first_arrival_ms = arrival_ms;
  } else if (static_cast<uint32_t>(timestamp - current_.first_timestamp) >= 0x80000000u) {
    return false;  // older than the current group
  } else {
    bool new_group = false;
    if (!belongs_to_burst(arrival_ms, timestamp)) {
      new_group = static_cast<uint32_t>(timestamp - current_.first_timestamp) > group_length_ticks_;
    }
    if (!new_group) {
      if (!IsNewerTimestamp(timestamp, current_.timestamp)) new_timestamp = current_.timestamp;
    } else {
      if (!prev_.empty()) {
        const uint32_t fwd = current_.timestamp - prev_.timestamp;
        const uint32_t back = prev_.timestamp - current_.timestamp;
        *timestamp_delta = IsNewerTimestamp(current_.timestamp, prev_.timestamp)
                               ? static_cast<int64_t>(fwd)
                               : -static_cast<int64_t>(back);
        *arrival_delta_ms = current_.complete_time_ms - prev_.complete_time_ms;
        const int64_t system_delta = current_.last_system_time_ms - prev_.last_system_time_ms;
        if (*arrival_delta_ms - system_delta >= 3000) {
          RTC_LOG(LS_WARNING) << "The arrival time clock offset has changed (diff = "
                              << (*arrival_delta_ms - system_delta) << " ms), resetting.";
          reset();
          return false;
        }
        if (*arrival_delta_ms < 0) {
          if (++reordered_groups_ >= 3) {
            RTC_LOG(LS_WARNING)
                << "Packets are being reordered on the path from the socket to the bandwidth "
                   "estimator. Ignoring this packet for bandwidth estimation, resetting.";
            reset();
          }
          return false;
        }
        reordered_groups_ = 0;
        *size_delta = static_cast<int32_t>(current_.size) - static_cast<int32_t>(prev_.size);
        result = true;
      }
      prev_ = current_;
      current_ = Group();
      current_.first_timestamp = timestamp;
      current_.first_arrival_ms = arrival_ms;
    }
  }
  current_.timestamp = new_timestamp;
  current_.size += packet_size;
  current_.complete_time_ms = arrival_ms;
  current_.last_system_time_ms = system_ms;

  if (result && !skip_time_check) {
    const int64_t diff = static_cast<int64_t>(
        static_cast<double>(*arrival_delta_ms) - static_cast<double>(*timestamp_delta) * timestamp_to_ms_);
    if (diff < -200 || diff > 200) {
      RTC_LOG(LS_WARNING) << "bypass packet by time diff too large:" << diff;
      return false;
    }
  }
  return result;
}

void InterArrival::reset() {
  current_ = Group();
  prev_ = Group();
  reordered_groups_ = 0;
}

}  // namespace vexa
