#include "src/vexa/nodes/network/pacing/bitrate_prober.h"

#include <algorithm>
#include <cmath>

#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {

// Bytes of 2 ms at the given rate.
int32_t TwoMillisecondBytes(int32_t bitrate_bps) {
  return static_cast<int32_t>(int64_t{bitrate_bps} * 2 / 8000);
}

}  // namespace

BitrateProber::BitrateProber() { set_enabled(true); }

void BitrateProber::set_enabled(bool enabled) {
  RTC_LOG(LS_INFO) << "set probing switch: " << (enabled ? 1 : 0);
  if (enabled) {
    if (state_ == State::kDisabled) state_ = State::kInactive;
    return;
  }
  clusters_.clear();
  state_ = State::kDisabled;
  RTC_LOG(LS_INFO) << "Bandwidth probing disabled";
}

void BitrateProber::DropExpired(int64_t now_ms) {
  while (!clusters_.empty() && now_ms - clusters_.front().time_created_ms > kClusterTimeoutMs) {
    clusters_.pop_front();
  }
}

void BitrateProber::create_probe_cluster(int32_t bitrate_bps, int64_t now_ms,
                                         const ProbeClusterConfig& request) {
  if (state_ == State::kDisabled || bitrate_bps <= 0) return;
  DropExpired(now_ms);
  ProbeCluster cluster;
  cluster.pace_info.send_bitrate_bps = bitrate_bps;
  cluster.pace_info.probe_cluster_id = next_cluster_id_++;
  cluster.pace_info.probe_cluster_min_probes =
      std::max(request.target_probe_count, kMinProbePackets);
  const int64_t duration_ms =
      std::llround(static_cast<double>(request.target_duration_us) / 1000.0);
  const int64_t min_bytes =
      int64_t{bitrate_bps} * std::max(duration_ms, kMinProbeDurationMs) / 8000;
  cluster.pace_info.probe_cluster_min_bytes =
      static_cast<int32_t>(std::min<int64_t>(min_bytes, INT32_MAX));
  cluster.time_created_ms = now_ms;
  clusters_.push_back(cluster);
  RTC_LOG(LS_INFO) << "Probe cluster (id/bitrate/min_bytes/min_pkts): ("
                   << cluster.pace_info.probe_cluster_id << "/" << bitrate_bps << "/"
                   << cluster.pace_info.probe_cluster_min_bytes << "/"
                   << cluster.pace_info.probe_cluster_min_probes << ")";
  if (state_ != State::kActive) state_ = State::kInactive;
}

void BitrateProber::on_incoming_packet(uint64_t size, int64_t now_ms) {
  const size_t before = clusters_.size();
  DropExpired(now_ms);
  if (clusters_.empty()) {
    if (before != 0 && state_ != State::kDisabled) state_ = State::kSuspended;
    return;
  }
  if (state_ == State::kInactive) {
    const int32_t threshold = std::min(recommended_min_probe_size(), kMinPacketSizeToProbe);
    if (size >= static_cast<uint64_t>(std::max(threshold, 0))) {
      next_probe_time_ms_ = -1;
      state_ = State::kActive;
    }
  }
}

int32_t BitrateProber::time_until_next_probe(int64_t now_ms) const {
  if (state_ != State::kActive || clusters_.empty()) return -1;
  if (next_probe_time_ms_ < 0) return 0;
  const int64_t t = next_probe_time_ms_ - now_ms;
  if (t < -kMaxProbeDelayMs) return -1;
  return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(t, 0), INT32_MAX));
}

PacingInfo BitrateProber::current_cluster() const {
  return clusters_.empty() ? PacingInfo() : clusters_.front().pace_info;
}

int32_t BitrateProber::recommended_min_probe_size() const {
  return clusters_.empty() ? 0 : TwoMillisecondBytes(clusters_.front().pace_info.send_bitrate_bps);
}

void BitrateProber::probe_sent(int64_t now_ms, int32_t bytes) {
  if (state_ != State::kActive || clusters_.empty()) return;
  ProbeCluster& cluster = clusters_.front();
  if (cluster.sent_probes == 0) cluster.time_started_ms = now_ms;
  cluster.sent_bytes += bytes;
  cluster.sent_probes += 1;
  const int64_t bitrate = cluster.pace_info.send_bitrate_bps;  // > 0 by construction
  next_probe_time_ms_ =
      cluster.time_started_ms + (int64_t{cluster.sent_bytes} * 8000 + bitrate / 2) / bitrate;
  if (cluster.sent_bytes >= cluster.pace_info.probe_cluster_min_bytes &&
      cluster.sent_probes >= cluster.pace_info.probe_cluster_min_probes) {
    clusters_.pop_front();
  }
  if (clusters_.empty()) state_ = State::kSuspended;
}

}  // namespace vexa
