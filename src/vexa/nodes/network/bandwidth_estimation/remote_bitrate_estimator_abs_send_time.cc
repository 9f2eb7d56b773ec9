#include "src/vexa/nodes/network/bandwidth_estimation/remote_bitrate_estimator_abs_send_time.h"

#include <cmath>
#include <cstdlib>

#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {
constexpr uint64_t kMinProbePacketSize = 200;
constexpr int64_t kInitialProbingIntervalMs = 2000;
constexpr uint64_t kMaxProbePackets = 15;
constexpr int32_t kMinClusterSize = 4;
constexpr float kClusterBoundMs = 2.5f;
constexpr size_t kExpectedClusters = 3;
constexpr int64_t kStreamTimeoutMs = 2000;
}  // namespace

int32_t RemoteBitrateEstimatorAbsSendTime::Cluster::send_bitrate_bps() const {
  return send_mean_ms > 0 ? static_cast<int32_t>(static_cast<float>(mean_size * 8000) / send_mean_ms)
                          : 0;
}

int32_t RemoteBitrateEstimatorAbsSendTime::Cluster::recv_bitrate_bps() const {
  return recv_mean_ms > 0 ? static_cast<int32_t>(static_cast<float>(mean_size * 8000) / recv_mean_ms)
                          : 0;
}

RemoteBitrateEstimatorAbsSendTime::RemoteBitrateEstimatorAbsSendTime(
    RemoteBitrateObserver* observer, const VXClock* clock)
    : clock_(clock), observer_(observer) {
  RTC_LOG(LS_INFO) << "RemoteBitrateEstimatorAbsSendTime: Instantiating.";
}

uint32_t RemoteBitrateEstimatorAbsSendTime::convert_ms_to_24bits(int64_t ms) {
  return static_cast<uint32_t>(((ms << 18) + 500) / 1000) & 0x00FFFFFF;
}

std::optional<int64_t> RemoteBitrateEstimatorAbsSendTime::incoming_rate(int64_t at_ms) {
  const double bytes_per_second = incoming_bitrate_.rate_at(1000, at_ms);
  if (bytes_per_second <= 0) return std::nullopt;
  return static_cast<int64_t>(bytes_per_second * 8);
}

void RemoteBitrateEstimatorAbsSendTime::incoming_packet(int64_t arrival_time_ms,
                                                        uint64_t payload_size, uint32_t ssrc,
                                                        std::optional<uint32_t> abs_send_time) {
  if (!abs_send_time) {
    RTC_LOG(LS_INFO) << "RemoteBitrateEstimatorAbsSendTimeImpl: Incoming packet is missing "
                        "absolute send time extension!";
    return;
  }
  incoming_packet_info(arrival_time_ms, *abs_send_time & 0xFFFFFF, payload_size, ssrc);
}

void RemoteBitrateEstimatorAbsSendTime::timeout_streams(int64_t now_ms) {
  for (auto it = ssrcs_.begin(); it != ssrcs_.end();) {
    if (now_ms - it->second > kStreamTimeoutMs) {
      it = ssrcs_.erase(it);
    } else {
      ++it;
    }
  }
  if (ssrcs_.empty()) {
    inter_arrival_ = std::make_unique<InterArrival>(InterArrival::kGroupLengthTicks,
                                                    InterArrival::kTimestampToMs, true);
    estimator_ = std::make_unique<OveruseEstimator>(OveruseEstimatorOptions());
  }
}

std::list<RemoteBitrateEstimatorAbsSendTime::Cluster>
RemoteBitrateEstimatorAbsSendTime::compute_clusters() const {
  std::list<Cluster> clusters;
  Cluster current;
  int64_t prev_send = -1;
  int64_t prev_recv = -1;
  auto close = [&](Cluster c) {
    if (c.count >= kMinClusterSize && c.send_mean_ms > 0.0f && c.recv_mean_ms > 0.0f) {
      c.send_mean_ms /= static_cast<float>(c.count);
      c.recv_mean_ms /= static_cast<float>(c.count);
      c.mean_size /= static_cast<uint64_t>(c.count);
      clusters.push_back(c);
    }
  };
  for (const Probe& p : probes_) {
    if (prev_send >= 0) {
      const int32_t send_delta = static_cast<int32_t>(p.send_time_ms - prev_send);
      const int32_t recv_delta = static_cast<int32_t>(p.recv_time_ms - prev_recv);
      if (send_delta >= 1 && recv_delta >= 1) ++current.num_above_min_delta;
      if (current.count > 0 &&
          std::fabs(static_cast<float>(send_delta) -
                    current.send_mean_ms / static_cast<float>(current.count)) >= kClusterBoundMs) {
        close(current);
        current = Cluster();
      }
      current.send_mean_ms += static_cast<float>(send_delta);
      current.recv_mean_ms += static_cast<float>(recv_delta);
      current.mean_size += p.payload_size;
      ++current.count;
    }
    prev_send = p.send_time_ms;
    prev_recv = p.recv_time_ms;
  }
  close(current);
  return clusters;
}

const RemoteBitrateEstimatorAbsSendTime::Cluster* RemoteBitrateEstimatorAbsSendTime::find_best_probe(
    const std::list<Cluster>& clusters) const {
  int32_t best_bitrate = 0;
  const Cluster* best = nullptr;
  for (const Cluster& c : clusters) {
    if (c.send_mean_ms == 0 || c.recv_mean_ms == 0) continue;
    if (c.num_above_min_delta > c.count / 2 && c.recv_mean_ms - c.send_mean_ms <= 2.0f &&
        c.send_mean_ms - c.recv_mean_ms <= 5.0f) {
      const int32_t probe = std::min(c.send_bitrate_bps(), c.recv_bitrate_bps());
      if (probe > best_bitrate) {
        best_bitrate = probe;
        best = &c;
      }
    } else {
      RTC_LOG(LS_INFO) << "Probe failed, sent at " << c.send_bitrate_bps() << " bps, received at "
                       << c.recv_bitrate_bps() << " bps. Mean send delta: " << c.send_mean_ms
                       << " ms, mean recv delta: " << c.recv_mean_ms
                       << " ms, num probes: " << c.count;
      break;
    }
  }
  return best;
}

bool RemoteBitrateEstimatorAbsSendTime::process_clusters(int64_t now_ms) {
  const std::list<Cluster> clusters = compute_clusters();
  if (clusters.empty()) {
    if (probes_.size() >= kMaxProbePackets) probes_.pop_front();
    return false;
  }
  if (const Cluster* best = find_best_probe(clusters)) {
    const int64_t probe_bitrate = std::min(best->send_bitrate_bps(), best->recv_bitrate_bps());
    if ((!remote_rate_.valid_estimate() && probe_bitrate > 0) ||
        (remote_rate_.valid_estimate() && remote_rate_.latest_estimate() < probe_bitrate)) {
      RTC_LOG(LS_INFO) << "Probe successful, sent at " << best->send_bitrate_bps()
                       << " bps, received at " << best->recv_bitrate_bps()
                       << " bps. Mean send delta: " << best->send_mean_ms
                       << " ms, mean recv delta: " << best->recv_mean_ms
                       << " ms, num probes: " << best->count;
      remote_rate_.set_estimate(probe_bitrate, now_ms * 1000);
      return true;
    }
  }
  if (clusters.size() >= kExpectedClusters) probes_.clear();
  return false;
}

void RemoteBitrateEstimatorAbsSendTime::incoming_packet_info(int64_t arrival_time_ms,
                                                             uint32_t send_time_24bits,
                                                             uint64_t payload_size, uint32_t ssrc) {
  const uint32_t timestamp = send_time_24bits << 8;
  const int64_t send_time_ms = static_cast<int64_t>(timestamp * InterArrival::kTimestampToMs);
  const int64_t now_ms = clock_->now() / 1000000;

  if (incoming_rate(arrival_time_ms)) {
    incoming_bitrate_initialized_ = true;
  } else if (incoming_bitrate_initialized_) {
    incoming_bitrate_.reset();
    incoming_bitrate_initialized_ = false;
  }
  incoming_bitrate_.update_at(payload_size, arrival_time_ms);
  if (first_packet_time_ms_ == -1) first_packet_time_ms_ = now_ms;

  bool update_estimate = false;
  uint32_t target = 0;
  std::vector<uint32_t> ssrcs;
  {
    std::lock_guard<std::mutex> guard(lock_);
    timeout_streams(now_ms);
    ssrcs_[ssrc] = now_ms;
    if (payload_size > kMinProbePacketSize &&
        (!remote_rate_.valid_estimate() ||
         now_ms - first_packet_time_ms_ < kInitialProbingIntervalMs)) {
      if (total_probes_received_ < kMaxProbePackets) {
        int32_t send_delta = -1;
        int32_t recv_delta = -1;
        if (!probes_.empty()) {
          send_delta = static_cast<int32_t>(send_time_ms - probes_.back().send_time_ms);
          recv_delta = static_cast<int32_t>(arrival_time_ms - probes_.back().recv_time_ms);
        }
        RTC_LOG(LS_INFO) << "Probe packet received: send time=" << send_time_ms
                         << " ms, recv time=" << arrival_time_ms << " ms, send delta=" << send_delta
                         << " ms, recv delta=" << recv_delta << " ms.";
      }
      probes_.push_back({send_time_ms, arrival_time_ms, payload_size});
      ++total_probes_received_;
      if (process_clusters(now_ms)) update_estimate = true;
    }
    int64_t ts_delta = 0;
    int64_t arrival_delta = 0;
    int32_t size_delta = 0;
    if (inter_arrival_->compute_deltas(timestamp, arrival_time_ms, now_ms, payload_size,
                                       &ts_delta, &arrival_delta, &size_delta) &&
        ts_delta > 0) {
      const double ts_delta_ms = static_cast<double>(ts_delta) * InterArrival::kTimestampToMs;
      estimator_->update(arrival_delta, ts_delta_ms, size_delta, detector_.state());
      detector_.detect(estimator_->offset(), ts_delta_ms, estimator_->num_of_deltas(),
                       arrival_time_ms);
    }
    const std::optional<int64_t> rate = incoming_rate(arrival_time_ms);
    if (!update_estimate) {
      const int64_t interval_ms = (remote_rate_.feedback_interval_us() + 500) / 1000;
      if (last_update_ms_ == -1 || now_ms - last_update_ms_ > interval_ms) {
        update_estimate = true;
      } else if (detector_.state() == UsageState::kOverusing && rate &&
                 remote_rate_.time_to_reduce_further(now_ms * 1000, *rate)) {
        update_estimate = true;
      }
    }
    if (update_estimate) {
      target = static_cast<uint32_t>(
          remote_rate_.update(RateControlSample{detector_.state(), rate}, now_ms * 1000));
      update_estimate = remote_rate_.valid_estimate();
      for (const auto& [s, t] : ssrcs_) ssrcs.push_back(s);
    }
  }
  if (update_estimate) {
    last_update_ms_ = now_ms;
    observer_->on_receive_bitrate_changed(ssrcs, target);
  }
}

bool RemoteBitrateEstimatorAbsSendTime::latest_estimate(std::vector<uint32_t>* ssrcs,
                                                        uint32_t* bitrate_bps) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!remote_rate_.valid_estimate()) return false;
  ssrcs->clear();
  for (const auto& [s, t] : ssrcs_) ssrcs->push_back(s);
  *bitrate_bps = ssrcs_.empty() ? 0 : static_cast<uint32_t>(remote_rate_.latest_estimate());
  return true;
}

void RemoteBitrateEstimatorAbsSendTime::on_rtt_update(int64_t avg_rtt_ms) {
  std::lock_guard<std::mutex> guard(lock_);
  remote_rate_.set_rtt(avg_rtt_ms * 1000);
}

void RemoteBitrateEstimatorAbsSendTime::remove_stream(uint32_t ssrc) {
  std::lock_guard<std::mutex> guard(lock_);
  ssrcs_.erase(ssrc);
}

void RemoteBitrateEstimatorAbsSendTime::set_min_bitrate(int64_t bitrate_bps) {
  std::lock_guard<std::mutex> guard(lock_);
  remote_rate_.set_min_bitrate(bitrate_bps);
}

size_t RemoteBitrateEstimatorAbsSendTime::probe_count() {
  std::lock_guard<std::mutex> guard(lock_);
  return probes_.size();
}

}  // namespace vexa
