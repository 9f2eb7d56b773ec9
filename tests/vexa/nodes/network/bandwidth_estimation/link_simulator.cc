#include "tests/vexa/nodes/network/bandwidth_estimation/link_simulator.h"

#include <algorithm>

namespace vexa::sim {

namespace {
constexpr int64_t kPacketSize = 1200;
constexpr int64_t kTickUs = 1000;
constexpr int64_t kLossReportIntervalUs = 1000000;
constexpr int64_t kProcessIntervalUs = 25000;
constexpr int64_t kSampleIntervalUs = 100000;
}  // namespace

LinkSimulation::LinkSimulation(const LinkConfig& link, const VexaNetworkControllerSettings& settings)
    : link_(link), adapter_(false), controller_(settings, &clock_), rng_(link.seed) {
  feedback_sender_.sim = this;
}

void LinkSimulation::apply(const VXNetworkControlUpdate& update) {
  if (update.pacer_settings && update.target_rate.target_bitrate_bps > 0) {
    target_bps_ = update.target_rate.target_bitrate_bps;
  }
  const int64_t now_us = clock_.now() / 1000;
  for (const auto& c : update.probe_clusters) {
    if (c.target_rate_bps <= 0) continue;
    const int64_t duration_ms = std::max<int64_t>(c.target_duration_us / 1000, 15);
    const int64_t bytes = c.target_rate_bps * duration_ms / 8000;
    const int64_t packets =
        std::max<int64_t>({int64_t{c.target_probe_count}, 5, (bytes + kPacketSize - 1) / kPacketSize});
    const int64_t spacing_us = kPacketSize * 8 * 1000000 / c.target_rate_bps;
    PacingInfo pacing;
    pacing.send_bitrate_bps = static_cast<int32_t>(c.target_rate_bps);
    pacing.probe_cluster_id = next_cluster_id_++;
    pacing.probe_cluster_min_probes = static_cast<int32_t>(packets);
    pacing.probe_cluster_min_bytes = static_cast<int32_t>(bytes);
    for (int64_t i = 0; i < packets; ++i) {
      probes_.push_back({now_us + i * spacing_us, kPacketSize, pacing});
    }
  }
}

void LinkSimulation::send_packet(int64_t now_us, int64_t size, const PacingInfo& pacing) {
  const uint16_t seq = next_seq_++;
  adapter_.add_packet(0, seq, static_cast<uint64_t>(size), pacing, now_us, 0, 0, 2);
  SentPacketNotice notice;
  notice.packet_id = seq;
  notice.send_time_ms = now_us / 1000;
  notice.included_in_feedback = true;
  notice.size = static_cast<uint64_t>(size);
  if (auto sent = adapter_.process_sent_packet(notice)) apply(controller_.on_sent_packet(*sent));
  enqueue({seq, now_us, size, true}, now_us);
}

void LinkSimulation::enqueue(const Packet& p, int64_t now_us) {
  const int64_t capacity = std::max<int64_t>(1, link_.capacity_bps(now_us));
  const int64_t queued_us = (queue_bytes_ + p.size) * 8 * 1000000 / capacity;
  if (queued_us > link_.queue_limit_us) return;  // drop-tail
  queue_.push_back(p);
  queue_bytes_ += p.size;
}

void LinkSimulation::drain(int64_t now_us) {
  if (queue_.empty()) {
    link_budget_bits_ = 0;
    return;
  }
  link_budget_bits_ += static_cast<double>(link_.capacity_bps(now_us)) * kTickUs / 1e6;
  while (!queue_.empty() && link_budget_bits_ >= static_cast<double>(queue_.front().size * 8)) {
    const Packet p = queue_.front();
    queue_.pop_front();
    queue_bytes_ -= p.size;
    link_budget_bits_ -= static_cast<double>(p.size * 8);
    if (!p.ours) continue;
    if (unit_(rng_) < link_.loss_rate) continue;
    result_.queue_delay_us.push_back(now_us - p.send_us);
    result_.queue_delay_at_us.push_back(p.send_us);
    int64_t jitter = 0;
    if (link_.jitter_us > 0) {
      jitter = static_cast<int64_t>(unit_(rng_) * static_cast<double>(link_.jitter_us));
    }
    const int64_t arrival = std::max(last_arrival_us_, now_us + link_.one_way_delay_us + jitter);
    last_arrival_us_ = arrival;
    in_flight_.push_back({arrival, {p.seq, arrival}});
    result_.delivered.emplace_back(arrival, p.size);
  }
}

bool LinkSimulation::FeedbackSender::send_transport_feedback(
    const TransportFeedbackRecord& packet) {
  const int64_t now_us = sim->clock_.now() / 1000;
  sim->lost_since_report_ +=
      packet.packet_status_count - static_cast<int32_t>(packet.received.size());
  sim->expected_since_report_ += packet.packet_status_count;
  sim->feedback_in_transit_.push_back({now_us + sim->link_.one_way_delay_us, packet, -1, -1});
  return true;
}

SimResult LinkSimulation::run(int64_t duration_us) {
  int64_t next_loss = kLossReportIntervalUs;
  int64_t next_process = 0;
  int64_t next_sample = 0;
  for (int64_t t = 0; t <= duration_us; t += kTickUs) {
    clock_.set_us(t);
    // Media at the target rate, probes on their schedule, cross traffic.
    media_credit_bytes_ += static_cast<double>(target_bps_) / 8.0 * kTickUs / 1e6;
    while (media_credit_bytes_ >= kPacketSize) {
      media_credit_bytes_ -= kPacketSize;
      send_packet(t, kPacketSize, PacingInfo());
    }
    while (!probes_.empty() && probes_.front().at_us <= t) {
      const PendingProbe p = probes_.front();
      probes_.pop_front();
      send_packet(t, p.size, p.pacing);
    }
    cross_credit_bytes_ += static_cast<double>(link_.cross_traffic_bps) / 8.0 * kTickUs / 1e6;
    while (cross_credit_bytes_ >= kPacketSize) {
      cross_credit_bytes_ -= kPacketSize;
      enqueue({0, t, kPacketSize, false}, t);
    }
    drain(t);
    while (!in_flight_.empty() && in_flight_.front().first <= t) {
      const Arrival a = in_flight_.front().second;
      in_flight_.pop_front();
      proxy_.incoming_packet(t / 1000, kPacketSize, 1234, a.seq, true, &feedback_sender_);
    }
    if (t >= next_loss) {
      if (expected_since_report_ > 0) {
        feedback_in_transit_.push_back(
            {t + link_.one_way_delay_us, {}, lost_since_report_, expected_since_report_});
      }
      lost_since_report_ = 0;
      expected_since_report_ = 0;
      next_loss += kLossReportIntervalUs;
    }
    while (!feedback_in_transit_.empty() && feedback_in_transit_.front().deliver_us <= t) {
      const InTransit f = feedback_in_transit_.front();
      feedback_in_transit_.pop_front();
      if (f.expected >= 0) {
        apply(controller_.on_round_trip_time(t, 2 * link_.one_way_delay_us));
        apply(controller_.on_transport_loss_report(t, f.lost, f.expected));
      } else if (auto report = adapter_.process_transport_feedback(f.fb, t)) {
        apply(controller_.on_transport_packets_feedback(*report));
        adapter_.remove_old_packets(t / 1000);
      }
    }
    if (t >= next_process) {
      apply(controller_.on_process_interval(t));
      next_process += kProcessIntervalUs;
    }
    if (t >= next_sample) {
      result_.samples.push_back({t, controller_.current_bitrate(), link_.capacity_bps(t)});
      next_sample += kSampleIntervalUs;
    }
  }
  return result_;
}

double LinkSimulation::utilisation(const SimResult& r, const LinkConfig& link, int64_t from_us,
                                   int64_t to_us) {
  double available_bits = 0;
  for (int64_t t = from_us; t < to_us; t += kTickUs) {
    available_bits += static_cast<double>(
                          std::max<int64_t>(0, link.capacity_bps(t) - link.cross_traffic_bps)) *
                      kTickUs / 1e6;
  }
  double delivered_bits = 0;
  for (const auto& [at, bytes] : r.delivered) {
    if (at >= from_us + link.one_way_delay_us && at < to_us + link.one_way_delay_us) {
      delivered_bits += static_cast<double>(bytes * 8);
    }
  }
  return available_bits > 0 ? delivered_bits / available_bits : 0;
}

int64_t LinkSimulation::p95_queue_delay_us(const SimResult& r, int64_t from_us, int64_t to_us) {
  std::vector<int64_t> d;
  for (size_t i = 0; i < r.queue_delay_us.size(); ++i) {
    if (r.queue_delay_at_us[i] >= from_us && r.queue_delay_at_us[i] < to_us) {
      d.push_back(r.queue_delay_us[i]);
    }
  }
  if (d.empty()) return 0;
  std::sort(d.begin(), d.end());
  return d[(d.size() * 95) / 100 < d.size() ? (d.size() * 95) / 100 : d.size() - 1];
}

}  // namespace vexa::sim
