#include "src/vexa/nodes/network/bandwidth_estimation/network_detector.h"

#include <algorithm>
#include <cmath>

#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {

int64_t DetectorRoundMs(int64_t us) {
  return us >= 0 ? (us + 500) / 1000 : -((-us + 500) / 1000);
}

}  // namespace

NetworkDetector::NetworkDetector(int64_t max_rate_bps) {
  probe_controller_.set_cluster_shape(100, 20);
  if (max_rate_bps > 0) max_bitrate_ = static_cast<int32_t>(std::min<int64_t>(max_rate_bps, 1000000000));
  probe_max_bitrate_ = max_bitrate_;
  probe_start_bitrate_ = std::max(probe_max_bitrate_ / 12, 200000);
}

NetworkDetector::~NetworkDetector() = default;

void NetworkDetector::set_identity(uint32_t sub_pipeline_id, uint32_t ssrc, uint8_t payload_type,
                                   int64_t now_ms) {
  std::lock_guard<std::mutex> lock(lock_);
  sub_pipeline_id_ = sub_pipeline_id;
  ssrc_ = ssrc;
  payload_type_ = payload_type;
  last_decision_ms_ = last_restart_ms_ = start_ms_ = last_probe_result_ms_ = now_ms;
}

void NetworkDetector::set_send_callback(SendCallback callback) {
  std::lock_guard<std::mutex> lock(lock_);
  send_callback_ = std::move(callback);
}

void NetworkDetector::set_result_callback(ResultCallback callback) {
  std::lock_guard<std::mutex> lock(lock_);
  result_callback_ = std::move(callback);
}

VXPacerSettings NetworkDetector::pacer_settings(int64_t time_us) const {
  VXPacerSettings p;
  p.time_us = time_us;
  p.pacing_rate_bps = std::max(min_bitrate_, probe_bitrate_);
  p.padding_rate_bps = 0;
  p.window = 300000;
  p.flag = true;
  return p;
}

void NetworkDetector::send_probe_packet(size_t size, int64_t now_ms) {
  VXRtpExtensionMap extensions;
  for (const auto& [type, id] : probe_extensions_) extensions.push_back({type, id});
  auto packet = std::make_unique<VXNetRtpPacket>(extensions);
  packet->SetPayloadType(payload_type_);
  packet->SetSsrc(ssrc_);
  packet->SetTimestamp(static_cast<uint32_t>((now_ms - start_ms_) * 90));
  packet->SetSequenceNumber(probe_sequence_number_);
  VXExtensionView seq = packet->AllocateExtension(5, 2);
  if (!seq.empty()) std::fill(seq.data, seq.data + seq.size, 0);
  if (uint8_t* payload = packet->AllocatePayload(size)) std::fill(payload, payload + size, 0);
  ++probe_sequence_number_;
  last_probe_packet_ms_ = now_ms;
  if (send_callback_) send_callback_(sub_pipeline_id_, ssrc_, std::move(packet));
}

int32_t NetworkDetector::quality_score() const {
  int32_t loss_class;
  if (loss_ < 0) {
    loss_class = 6;
  } else if (loss_ < 0.15f) {
    loss_class = 1;
  } else if (loss_ < 0.3f) {
    loss_class = 2;
  } else if (loss_ < 0.45f) {
    loss_class = 3;
  } else if (loss_ < 0.6f) {
    loss_class = 4;
  } else {
    loss_class = 5;
  }
  int32_t rtt_class;
  if (rtt_ms_ <= 0) {
    rtt_class = 6;
  } else if (rtt_ms_ < 250) {
    rtt_class = 1;
  } else if (rtt_ms_ < 500) {
    rtt_class = 2;
  } else if (rtt_ms_ < 750) {
    rtt_class = 3;
  } else if (rtt_ms_ < 1000) {
    rtt_class = 4;
  } else {
    rtt_class = 5;
  }
  int32_t bw_class = 1;
  if (max_bitrate_ > 0 && probe_bitrate_ > 0) {
    const float ratio = static_cast<float>(probe_bitrate_) / static_cast<float>(max_bitrate_);
    bw_class = ratio < 0.25f ? 3 : ratio < 0.5f ? 2 : 1;
  }
  const int32_t score = std::max({loss_class, rtt_class, bw_class});
  return score > 5 ? 0 : score;
}

std::vector<ProbeClusterRequest> NetworkDetector::decide_probing(int64_t now_ms) {
  if (!probing_armed_) {
    const float keep = std::max(1.0f - loss_, 0.4f);
    probe_max_bitrate_ = static_cast<int32_t>(static_cast<float>(max_bitrate_) / keep);
    int32_t start = probe_max_bitrate_ / 12;
    if (probe_bitrate_ > 0) {
      start = std::min(start, static_cast<int32_t>(static_cast<float>(probe_bitrate_ / 3) / keep));
    }
    probe_start_bitrate_ = std::max(start, min_bitrate_);
    auto clusters =
        probe_controller_.set_bitrates(min_bitrate_, probe_start_bitrate_, probe_max_bitrate_, now_ms);
    probing_armed_ = true;
    return clusters;
  }
  if (now_ms - last_decision_ms_ > 2000) {
    const int32_t score = quality_score();
    if (result_callback_ && now_ms - last_stats_ms_ <= 4000) {
      result_callback_(sub_pipeline_id_, std::min(max_bitrate_, probe_bitrate_) / 1000, loss_, rtt_ms_,
                       jitter_ms_, score);
    }
    RTC_LOG(LS_VERBOSE) << "++++time to probe: " << probe_bitrate_ / 1000
                        << ", max: " << probe_max_bitrate_ / 1000 << ", rtt: " << rtt_ms_
                        << ", los: " << loss_ << ", jitter: " << jitter_ms_ << ", score: " << score;
    last_decision_ms_ = now_ms;
    if (last_probe_result_ms_ > last_restart_ms_ || now_ms - last_restart_ms_ > 6000) {
      probe_controller_.reset(now_ms);
      last_restart_ms_ = now_ms;
      probing_armed_ = false;
    }
  }
  return {};
}

VXNetworkControlUpdate NetworkDetector::on_process(int64_t now_ms) {
  std::lock_guard<std::mutex> lock(lock_);
  VXNetworkControlUpdate update;
  if (now_ms - last_decision_ms_ >= 1000) {
    if (now_ms - last_probe_packet_ms_ >= 100) send_probe_packet(500, now_ms);
    update.probe_clusters = decide_probing(now_ms);
    update.pacer_settings = pacer_settings(now_ms * 1000);
  } else if (now_ms - last_probe_packet_ms_ >= 10) {
    send_probe_packet(200, now_ms);
  }
  return update;
}

void NetworkDetector::collect_sample(const TransportFeedbackReport& report) {
  int64_t max_recv = kMinusInfinity;
  for (const auto& r : report.packet_results) {
    if (!IsInfinite(r.receive_time_us)) max_recv = std::max(max_recv, r.receive_time_us);
  }
  int64_t min_rtt = kPlusInfinity;
  int64_t jitter = 0;
  int64_t prev_delay = 0;
  int count = 0;
  for (const auto& r : report.packet_results) {
    if (IsInfinite(r.receive_time_us) || r.sent.pacing_info.probe_cluster_id != -1) continue;
    const int64_t rtt =
        SatSub(SatSub(report.feedback_time_us, r.sent.send_time_us), SatSub(max_recv, r.receive_time_us));
    const int64_t delay = (r.receive_time_us + 500) / 1000 - (r.sent.send_time_us + 500) / 1000;
    min_rtt = std::min(min_rtt, rtt);
    if (count > 0) jitter += (std::llabs(delay - prev_delay) - jitter) / 16;
    prev_delay = delay;
    ++count;
  }
  if (count < 2 || min_rtt == kPlusInfinity) return;
  uint32_t total = 0, got = 0;
  for (const auto& r : report.packet_results) {
    if (r.sent.pacing_info.probe_cluster_id != -1) continue;
    ++total;
    if (!IsInfinite(r.receive_time_us)) ++got;
  }
  window_total_packets_ += static_cast<int32_t>(total);
  window_received_packets_ += static_cast<int32_t>(got);
  DetectorSample s;
  s.total = total;
  s.received = got;
  s.rtt_ms = static_cast<int32_t>(DetectorRoundMs(min_rtt));
  s.jitter_ms = static_cast<int32_t>(jitter);
  s.time_ms = (report.feedback_time_us + 500) / 1000;
  samples_.push_back(s);
  update_window(s.time_ms);
}

void NetworkDetector::update_window(int64_t now_ms) {
  auto drop_front = [this] {
    window_total_packets_ -= static_cast<int32_t>(samples_.front().total);
    window_received_packets_ -= static_cast<int32_t>(samples_.front().received);
    samples_.pop_front();
  };
  while (samples_.size() >= 10) drop_front();
  while (!samples_.empty() && samples_.front().time_ms < last_decision_ms_) drop_front();
  if (window_total_packets_ <= 10 || samples_.empty()) return;
  int64_t rtt = 0, jitter = 0;
  for (const auto& s : samples_) {
    rtt += s.rtt_ms;
    jitter += s.jitter_ms;
  }
  const int64_t n = static_cast<int64_t>(samples_.size());
  rtt_ms_ = static_cast<int32_t>(rtt / n);
  jitter_ms_ = static_cast<int32_t>(jitter / n);
  const double loss = static_cast<double>(window_total_packets_ - window_received_packets_) /
                      static_cast<double>(window_total_packets_);
  loss_ = static_cast<float>(std::clamp(loss, 0.0, 0.95));
  last_stats_ms_ = now_ms;
}

VXNetworkControlUpdate NetworkDetector::on_transport_feedback(const TransportFeedbackReport& report) {
  std::lock_guard<std::mutex> lock(lock_);
  VXNetworkControlUpdate update;
  if (report.packet_results.empty()) return update;
  collect_sample(report);
  probe_estimator_.set_min_size_scale((1.0f - loss_) * static_cast<float>(min_bitrate_) /
                                      (3.0f * static_cast<float>(probe_start_bitrate_)));
  for (const auto& r : report.packet_results) {
    if (IsInfinite(r.receive_time_us)) continue;
    SentPacketRecord p;
    p.creation_time_ms = (report.feedback_time_us + 500) / 1000;
    p.arrival_time_ms = (r.receive_time_us + 500) / 1000;
    p.send_time_ms = (r.sent.send_time_us + 500) / 1000;
    p.sequence_number = 0;
    p.unwrapped_sequence_number = r.sent.sequence_number;
    p.payload_size = static_cast<uint64_t>(r.sent.size);
    p.unacked_data = static_cast<uint64_t>(r.sent.prior_unacked_data);
    p.pacing_info = r.sent.pacing_info;
    if (p.pacing_info.probe_cluster_id != -1) probe_estimator_.handle_probe_and_estimate_bitrate(p);
  }
  const std::optional<int32_t> estimate = probe_estimator_.fetch_and_reset_estimate();
  if (estimate && *estimate > 0) {
    int32_t r = *estimate;
    if (static_cast<float>(probe_max_bitrate_) * 0.9f >= static_cast<float>(r)) {
      r = static_cast<int32_t>(static_cast<double>(r) / 0.95);
    }
    RTC_LOG(LS_VERBOSE) << "++++time fetch probe bitrate: " << r / 1000
                        << ", prev bitrate: " << probe_bitrate_ / 1000 << ", rtt: " << rtt_ms_
                        << ", los: " << loss_;
    probe_bitrate_ = r;
    const int64_t now_ms = (report.feedback_time_us + 500) / 1000;
    const float keep = std::max(0.4f, 1.0f - loss_);
    update.probe_clusters = probe_controller_.set_estimated_bitrate(
        static_cast<int64_t>(static_cast<float>(r) / keep), now_ms);
    update.pacer_settings = pacer_settings(report.feedback_time_us);
    last_probe_result_ms_ = now_ms;
  }
  return update;
}

}  // namespace vexa
