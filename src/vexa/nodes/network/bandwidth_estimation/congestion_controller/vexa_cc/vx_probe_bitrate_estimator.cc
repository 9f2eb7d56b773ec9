#include "src/vexa/nodes/network/bandwidth_estimation/congestion_controller/vexa_cc/vx_probe_bitrate_estimator.h"

#include <algorithm>

#include "webrtc/rtc_base/logging.h"

namespace vexa {

int32_t VXProbeBitrateEstimator::handle_probe_and_estimate_bitrate(const SentPacketRecord& p) {
  const int32_t id = p.pacing_info.probe_cluster_id;
  for (auto it = clusters_.begin(); it != clusters_.end();) {
    if (it->second.last_receive_ms < p.arrival_time_ms - 1000) {
      it = clusters_.erase(it);
    } else {
      ++it;
    }
  }
  ProbeClusterStats& c = clusters_[id];
  const int32_t bits = static_cast<int32_t>(p.payload_size * 8);
  if (c.last_sequence > 0 && p.unwrapped_sequence_number != c.last_sequence + 1) {
    c.in_order = false;
  }
  c.last_sequence = p.unwrapped_sequence_number;
  if (p.send_time_ms < c.first_send_ms) c.first_send_ms = p.send_time_ms;
  if (p.send_time_ms > c.last_send_ms) {
    c.last_send_ms = p.send_time_ms;
    c.size_last_send = bits;
  }
  if (p.arrival_time_ms < c.first_receive_ms) {
    c.first_receive_ms = p.arrival_time_ms;
    c.size_first_receive = bits;
  }
  if (p.arrival_time_ms > c.last_receive_ms) c.last_receive_ms = p.arrival_time_ms;
  c.size_total += bits;
  c.num_probes += 1;

  const int32_t min_probes = p.pacing_info.probe_cluster_min_probes * 80 / 100;
  const int32_t min_bits = static_cast<int32_t>(
                               static_cast<float>(p.pacing_info.probe_cluster_min_bytes) *
                               min_size_scale_ * 80.0f / 100.0f) * 8;
  if (c.num_probes < min_probes || c.size_total < min_bits) {
    RTC_LOG(LS_VERBOSE) << "Probing unsuccess, invalid min_probes" << " [clus_id: " << id
                        << "] [clus_min_probes: " << c.num_probes << "] vs. "
                        << " [min_probes: " << min_probes << "] [clus_total_size: " << c.size_total
                        << "] vs. " << " [min_bits: " << min_bits << "]";
    return -1;
  }
  const float send_interval = static_cast<float>(c.last_send_ms - c.first_send_ms);
  const float receive_interval = static_cast<float>(c.last_receive_ms - c.first_receive_ms);
  if (send_interval <= 0 || send_interval > 1000 || receive_interval <= 0 ||
      receive_interval > 1000) {
    RTC_LOG(LS_VERBOSE) << "Probing unsuccess, invalid snd/rcv interval" << " [clus_id: " << id
                        << "] [tx_interval: " << send_interval << " ms]"
                        << " [rx_interval: " << receive_interval << " ms]";
    if (receive_interval == 0 && c.in_order) {
      RTC_LOG(LS_WARNING) << "Probing refine due to receive in order! bandwidth=" << 500000;
      estimated_bitrate_bps_ = 500000;
      return 500000;
    }
    return -1;
  }
  const float send_size = static_cast<float>(c.size_total - c.size_last_send);
  const float send_bps = send_size / send_interval * 1000;
  const float receive_size = static_cast<float>(c.size_total - c.size_first_receive);
  const float receive_bps = receive_size / receive_interval * 1000;
  // A cluster whose last-sent packet carried all its bits has nothing to
  // compare against; it counts as not measured.
  if (send_bps <= 0) return -1;
  const float ratio = receive_bps / send_bps;
  if (ratio > 2.0f) {
    RTC_LOG(LS_VERBOSE) << "Probing unsuccess, rcv/snd ratio too high" << " [clus_id: " << id
                        << "] [snd: " << send_size << " bytes / " << send_interval
                        << " ms = " << send_bps / 1000 << " kb/s]" << " [rcv: " << receive_size
                        << " bytes / " << receive_interval << " ms = " << receive_bps / 1000
                        << " kb/s]" << " [ratio: " << receive_bps / 1000 << " / "
                        << send_bps / 1000 << " = " << ratio << " > kMaxValidRatio (" << 2 << ")]";
    return -1;
  }
  RTC_LOG(LS_VERBOSE) << "Probing success" << " [clus_id: " << id << "] [snd: " << send_size
                      << " bytes / " << send_interval << " ms = " << send_bps / 1000 << " kb/s]"
                      << " [recv: " << receive_size << " bytes / " << receive_interval
                      << " ms = " << receive_bps / 1000 << " kb/s]";
  float result = std::min(send_bps, receive_bps);
  if (receive_bps < 0.9f * send_bps) result = 0.95f * receive_bps;
  estimated_bitrate_bps_ = static_cast<int32_t>(result);
  return *estimated_bitrate_bps_;
}

std::optional<int32_t> VXProbeBitrateEstimator::fetch_and_reset_estimate() {
  auto out = estimated_bitrate_bps_;
  estimated_bitrate_bps_.reset();
  return out;
}

}  // namespace vexa
