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

LinkSimulation::Flow::Flow(LinkSimulation* s, int i, const VexaNetworkControllerSettings& settings)
    : sim(s), index(i), adapter(false), controller(settings, &s->clock_), proxy(&s->clock_) {
  feedback_sender.flow = this;
}

LinkSimulation::LinkSimulation(const LinkConfig& link, const VexaNetworkControllerSettings& settings)
    : link_(link), settings_(settings), rng_(link.seed) {
  flows_.push_back(std::make_unique<Flow>(this, 0, settings_));
}

void LinkSimulation::apply(Flow& f, const VXNetworkControlUpdate& update) {
  if (update.pacer_settings && update.target_rate.target_bitrate_bps > 0) {
    f.target_bps = update.target_rate.target_bitrate_bps;
  }
  if (update.pacing_gain_info) {
    f.cycle_index = update.pacing_gain_info->cycle_index;
    f.pacing_gain = update.pacing_gain_info->pacing_gain;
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
    pacing.probe_cluster_id = f.next_cluster_id++;
    pacing.probe_cluster_min_probes = static_cast<int32_t>(packets);
    pacing.probe_cluster_min_bytes = static_cast<int32_t>(bytes);
    for (int64_t i = 0; i < packets; ++i) {
      f.probes.push_back({now_us + i * spacing_us, kPacketSize, pacing});
    }
  }
}

void LinkSimulation::send_packet(Flow& f, int64_t now_us, int64_t size, const PacingInfo& pacing) {
  const uint16_t seq = f.next_seq++;
  f.adapter.add_packet(0, seq, static_cast<uint64_t>(size), pacing, now_us, 0, 0, 2);
  SentPacketNotice notice;
  notice.packet_id = seq;
  notice.send_time_ms = now_us / 1000;
  notice.included_in_feedback = true;
  notice.size = static_cast<uint64_t>(size);
  if (auto sent = f.adapter.process_sent_packet(notice)) {
    sent->allocated_bitrate_bps = static_cast<int32_t>(f.target_bps);
    apply(f, f.controller.on_sent_packet(*sent));
  }
  enqueue({seq, now_us, size, f.index}, now_us);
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
    if (p.flow < 0) continue;
    if (unit_(rng_) < link_.loss_rate) continue;
    Flow& f = *flows_[static_cast<size_t>(p.flow)];
    if (p.flow == 0) {
      result_.queue_delay_us.push_back(now_us - p.send_us);
      result_.queue_delay_at_us.push_back(p.send_us);
    }
    int64_t jitter = 0;
    if (link_.jitter_us > 0) {
      jitter = static_cast<int64_t>(unit_(rng_) * static_cast<double>(link_.jitter_us));
    }
    const int64_t arrival = std::max(f.last_arrival_us, now_us + link_.one_way_delay_us + jitter);
    f.last_arrival_us = arrival;
    f.in_flight.push_back({arrival, {p.seq, arrival}});
    if (p.flow == 0) result_.delivered.emplace_back(arrival, p.size);
  }
}

bool LinkSimulation::FeedbackSender::send_transport_feedback(const TransportFeedbackRecord& packet) {
  LinkSimulation* sim = flow->sim;
  const int64_t now_us = sim->clock_.now() / 1000;
  flow->lost_since_report +=
      packet.packet_status_count - static_cast<int32_t>(packet.received.size());
  flow->expected_since_report += packet.packet_status_count;
  flow->feedback_in_transit.push_back({now_us + sim->link_.one_way_delay_us, packet, -1, -1});
  return true;
}

void LinkSimulation::step_flow(Flow& f, int64_t t, bool process, bool loss_report) {
  const double gain = link_.send_at_pacing_gain ? f.pacing_gain : 1.0;
  f.media_credit_bytes += static_cast<double>(f.target_bps) * gain / 8.0 * kTickUs / 1e6;
  while (f.media_credit_bytes >= kPacketSize) {
    f.media_credit_bytes -= kPacketSize;
    PacingInfo media;
    media.extra[0] = f.cycle_index;
    send_packet(f, t, kPacketSize, media);
  }
  while (!f.probes.empty() && f.probes.front().at_us <= t) {
    const PendingProbe p = f.probes.front();
    f.probes.pop_front();
    send_packet(f, t, p.size, p.pacing);
  }
  while (!f.in_flight.empty() && f.in_flight.front().first <= t) {
    const Arrival a = f.in_flight.front().second;
    f.in_flight.pop_front();
    f.proxy.incoming_packet(t / 1000, kPacketSize, 1234, a.seq, true, &f.feedback_sender);
  }
  if (loss_report) {
    if (f.expected_since_report > 0) {
      f.feedback_in_transit.push_back(
          {t + link_.one_way_delay_us, {}, f.lost_since_report, f.expected_since_report});
    }
    f.lost_since_report = 0;
    f.expected_since_report = 0;
  }
  while (!f.feedback_in_transit.empty() && f.feedback_in_transit.front().deliver_us <= t) {
    const InTransit fb = f.feedback_in_transit.front();
    f.feedback_in_transit.pop_front();
    if (fb.expected >= 0) {
      apply(f, f.controller.on_round_trip_time(t, 2 * link_.one_way_delay_us));
      apply(f, f.controller.on_transport_loss_report(t, fb.lost, fb.expected));
    } else if (auto report = f.adapter.process_transport_feedback(fb.fb, t)) {
      apply(f, f.controller.on_transport_packets_feedback(*report));
      f.adapter.remove_old_packets(t / 1000);
    }
  }
  if (process) apply(f, f.controller.on_process_interval(t));
}

SimResult LinkSimulation::run(int64_t duration_us) {
  int64_t next_loss = kLossReportIntervalUs;
  int64_t next_process = 0;
  int64_t next_sample = 0;
  for (int64_t t = 0; t <= duration_us; t += kTickUs) {
    clock_.set_us(t);
    if (link_.second_flow_start_us >= 0 && t >= link_.second_flow_start_us && flows_.size() == 1) {
      flows_.push_back(std::make_unique<Flow>(this, 1, settings_));
    }
    const bool process = t >= next_process;
    const bool loss_report = t >= next_loss;
    for (auto& f : flows_) step_flow(*f, t, process, loss_report);
    if (process) next_process += kProcessIntervalUs;
    if (loss_report) next_loss += kLossReportIntervalUs;
    cross_credit_bytes_ += static_cast<double>(link_.cross_traffic_bps) / 8.0 * kTickUs / 1e6;
    while (cross_credit_bytes_ >= kPacketSize) {
      cross_credit_bytes_ -= kPacketSize;
      enqueue({0, t, kPacketSize, -1}, t);
    }
    drain(t);
    if (t >= next_sample) {
      result_.samples.push_back({t, flows_[0]->target_bps, link_.capacity_bps(t)});
      if (flows_.size() > 1) {
        result_.second_flow_samples.push_back(
            {t, flows_[1]->target_bps, link_.capacity_bps(t)});
      }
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
