#include "src/vexa/nodes/network/bandwidth_estimation/congestion_controller/vexa_cc/vx_probe_controller.h"

#include <algorithm>

#include "webrtc/rtc_base/logging.h"

namespace vexa {

std::vector<ProbeClusterRequest> VXProbeController::initiate_probing(
    int64_t now_ms, std::initializer_list<int64_t> rates, bool probe_further) {
  const int64_t cap = max_bitrate_ > 0 ? max_bitrate_ : 5000000;
  std::vector<ProbeClusterRequest> out;
  int64_t last = 0;
  for (int64_t rate : rates) {
    if (rate > cap) {
      rate = cap;
      probe_further = false;
    }
    ProbeClusterRequest r;
    r.at_time_us = now_ms * 1000;
    r.target_rate_bps = static_cast<int32_t>(rate);
    r.target_duration_us = int64_t{min_probe_duration_ms_} * 1000;
    r.target_probe_count = min_probe_packets_;
    out.push_back(r);
    last = rate;
  }
  time_last_probing_initiated_ms_ = now_ms;
  if (probe_further) {
    state_ = State::kWaitingForProbingResult;
    min_bitrate_to_probe_further_ = last * 70 / 100;
  } else {
    state_ = State::kProbingComplete;
    min_bitrate_to_probe_further_ = 0;
  }
  return out;
}

std::vector<ProbeClusterRequest> VXProbeController::set_bitrates(int64_t min_bps, int64_t start_bps,
                                                                 int64_t max_bps, int64_t now_ms) {
  if (start_bps > 0) {
    start_bitrate_ = start_bps;
    estimated_bitrate_ = start_bps;
  } else if (start_bitrate_ == 0) {
    start_bitrate_ = min_bps;
  }
  const int64_t old_max = max_bitrate_;
  max_bitrate_ = max_bps;
  switch (state_) {
    case State::kInit:
      return initiate_probing(now_ms, {3 * start_bitrate_, 6 * start_bitrate_}, true);
    case State::kWaitingForProbingResult:
      break;
    case State::kProbingComplete:
      if (estimated_bitrate_ != 0 && old_max < max_bitrate_ && estimated_bitrate_ < max_bitrate_) {
        return initiate_probing(now_ms, {max_bitrate_}, false);
      }
      break;
  }
  return {};
}

std::vector<ProbeClusterRequest> VXProbeController::set_estimated_bitrate(int64_t bitrate_bps,
                                                                          int64_t now_ms) {
  std::vector<ProbeClusterRequest> out;
  if (state_ == State::kWaitingForProbingResult) {
    RTC_LOG(LS_INFO) << "Measured bitrate: " << bitrate_bps
                     << ", Minimum to probe further: " << min_bitrate_to_probe_further_;
    if (min_bitrate_to_probe_further_ != 0 && bitrate_bps > min_bitrate_to_probe_further_) {
      out = initiate_probing(now_ms, {2 * bitrate_bps}, true);
      RTC_LOG(LS_INFO) << "Measured bitrate: " << bitrate_bps
                       << ", can probe further MinimumThresh: " << min_bitrate_to_probe_further_;
    }
  }
  if (static_cast<double>(bitrate_bps) < 0.66 * static_cast<double>(estimated_bitrate_)) {
    time_of_last_large_drop_ms_ = now_ms;
    bitrate_before_last_large_drop_ = estimated_bitrate_;
  }
  estimated_bitrate_ = bitrate_bps;
  return out;
}

std::vector<ProbeClusterRequest> VXProbeController::process(int64_t now_ms) {
  if (now_ms - time_last_probing_initiated_ms_ > 1000 &&
      state_ == State::kWaitingForProbingResult) {
    RTC_LOG(LS_INFO) << "kWaitingForProbingResult: timeout";
    state_ = State::kProbingComplete;
    min_bitrate_to_probe_further_ = 0;
  }
  return {};
}

std::vector<ProbeClusterRequest> VXProbeController::request_probe(int64_t now_ms) {
  if (state_ != State::kProbingComplete) return {};
  const uint32_t suggested =
      static_cast<uint32_t>(0.85 * static_cast<double>(bitrate_before_last_large_drop_));
  const uint32_t min_expected = static_cast<uint32_t>(0.95 * suggested);
  if (estimated_bitrate_ < min_expected && now_ms - time_of_last_large_drop_ms_ < 5000 &&
      now_ms - last_bwe_drop_probing_time_ms_ > 5000) {
    RTC_LOG(LS_INFO) << "Detected big bandwidth drop, start probing.";
    last_bwe_drop_probing_time_ms_ = now_ms;
    return initiate_probing(now_ms, {static_cast<int64_t>(suggested)}, false);
  }
  return {};
}

void VXProbeController::reset(int64_t now_ms) {
  state_ = State::kInit;
  min_bitrate_to_probe_further_ = 0;
  time_last_probing_initiated_ms_ = 0;
  estimated_bitrate_ = 0;
  start_bitrate_ = 0;
  max_bitrate_ = 0;
  bitrate_before_last_large_drop_ = 0;
  last_bwe_drop_probing_time_ms_ = now_ms;
  time_of_last_large_drop_ms_ = now_ms;
}

void VXProbeController::set_cluster_shape(int32_t duration_ms, int32_t packet_count) {
  min_probe_duration_ms_ = std::max(duration_ms, 30);
  min_probe_packets_ = std::max(packet_count, 10);
}

}  // namespace vexa
