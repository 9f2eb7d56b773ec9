#include "src/vexa/nodes/network/bandwidth_estimation/transport_feedback_adapter.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {
constexpr int64_t kBaseTimeWrapUs = (int64_t{1} << 24) * 64000;
}  // namespace

std::vector<PacketFeedbackResult> TransportFeedbackReport::received_with_send_info() const {
  std::vector<PacketFeedbackResult> out;
  for (const auto& r : packet_results) {
    if (!IsInfinite(r.receive_time_us)) out.push_back(r);
  }
  return out;
}

TransportFeedbackAdapter::TransportFeedbackAdapter(bool long_history)
    : history_(long_history ? 20000 : 10000), long_history_(long_history) {}

void TransportFeedbackAdapter::add_packet(uint32_t /*ssrc*/, uint16_t transport_seq,
                                          uint64_t payload_size, const PacingInfo& pacing_info,
                                          int64_t creation_time_us, uint16_t rtp_sequence_number,
                                          uint64_t stream_key, uint8_t media_type) {
  std::lock_guard<std::mutex> guard(lock_);
  SentPacketRecord r;
  r.creation_time_ms = (creation_time_us + 500) / 1000;
  r.sequence_number = transport_seq;
  r.payload_size = payload_size;
  r.local_net_id = local_net_id_;
  r.remote_net_id = remote_net_id_;
  r.pacing_info = pacing_info;
  r.rtp_sequence_number = rtp_sequence_number;
  r.stream_key = stream_key;
  r.media_type = media_type;
  history_.add_record(r, r.creation_time_ms);
}

std::optional<VXSentPacket> TransportFeedbackAdapter::process_sent_packet(
    const SentPacketNotice& notice) {
  std::lock_guard<std::mutex> guard(lock_);
  if (notice.included_in_feedback || notice.packet_id != -1) {
    const uint16_t seq = static_cast<uint16_t>(notice.packet_id & 0xffff);
    history_.mark_sent(seq, notice.send_time_ms, last_fb_seq_, last_fb_send_ms_,
                       last_fb_arrival_ms_);
    auto record = history_.get_record(seq);
    if (!record) return std::nullopt;
    VXSentPacket out;
    out.send_time_us = record->send_time_ms * 1000;
    out.size = static_cast<int64_t>(record->payload_size);
    out.prior_unacked_data = static_cast<int64_t>(record->unacked_data);
    out.sequence_number = record->unwrapped_sequence_number;
    out.data_in_flight = static_cast<int64_t>(history_.outstanding_size(local_net_id_, remote_net_id_));
    out.allocated_bitrate_bps = -1;
    out.stream_key = record->stream_key;
    out.media_type = record->media_type;
    return out;
  }
  if (notice.included_in_allocation) history_.add_untracked(notice.size, notice.send_time_ms);
  return std::nullopt;
}

std::optional<TransportFeedbackReport> TransportFeedbackAdapter::process_transport_feedback(
    const TransportFeedbackRecord& feedback, int64_t feedback_time_us) {
  int64_t prior;
  {
    std::lock_guard<std::mutex> guard(lock_);
    prior = static_cast<int64_t>(history_.outstanding_size(local_net_id_, remote_net_id_));
  }
  std::vector<SentPacketRecord> records = build_feedback_records(feedback, feedback_time_us);
  last_feedback_vector_ = records;
  if (records.empty()) return std::nullopt;

  const SentPacketRecord& last = last_feedback_vector_.back();
  update_delivery_rate(last.sequence_number, last.send_time_ms, last.arrival_time_ms);

  std::sort(records.begin(), records.end(), [](const SentPacketRecord& a, const SentPacketRecord& b) {
    return std::tie(a.arrival_time_ms, a.send_time_ms, a.sequence_number) <
           std::tie(b.arrival_time_ms, b.send_time_ms, b.sequence_number);
  });
  TransportFeedbackReport report;
  for (const auto& r : records) {
    const int64_t receive_us = r.arrival_time_ms == -1 ? kPlusInfinity : r.arrival_time_ms * 1000;
    if (r.send_time_ms == -1) {
      report.sendless_arrival_times_us.push_back(receive_us);
      continue;
    }
    PacketFeedbackResult res;
    res.sent.send_time_us = r.send_time_ms * 1000;
    res.sent.size = static_cast<int64_t>(r.payload_size);
    res.sent.prior_unacked_data = static_cast<int64_t>(r.unacked_data);
    res.sent.pacing_info = r.pacing_info;
    res.sent.sequence_number = r.unwrapped_sequence_number;
    res.sent.rtp_sequence_number = r.rtp_sequence_number;
    res.sent.stream_key = r.stream_key;
    res.sent.media_type = r.media_type;
    res.receive_time_us = receive_us;
    report.packet_results.push_back(res);
  }
  std::lock_guard<std::mutex> guard(lock_);
  auto acked = history_.last_acked_send_time();
  report.last_acked_send_time_us = acked ? *acked * 1000 : kPlusInfinity;
  report.feedback_time_us = feedback_time_us;
  report.prior_in_flight = prior;
  report.data_in_flight = static_cast<int64_t>(history_.outstanding_size(local_net_id_, remote_net_id_));
  report.delivery_rate_kbps = delivery_rate_kbps_;
  report.loss_ratio = loss_ratio_;
  report.send_rate_kbps = send_rate_kbps_;
  return report;
}

std::vector<SentPacketRecord> TransportFeedbackAdapter::build_feedback_records(
    const TransportFeedbackRecord& feedback, int64_t feedback_time_us) {
  const int64_t base_us = static_cast<int64_t>(feedback.reference_time & 0xffffff) * 64000;
  if (last_timestamp_us_ == -1) {
    current_offset_ms_ = (feedback_time_us + 500) / 1000;
  } else {
    int64_t delta = base_us - last_timestamp_us_;
    if (std::llabs(delta - kBaseTimeWrapUs) < std::llabs(delta)) {
      delta -= kBaseTimeWrapUs;
    } else if (std::llabs(delta + kBaseTimeWrapUs) < std::llabs(delta)) {
      delta += kBaseTimeWrapUs;
    }
    current_offset_ms_ += delta / 1000;
    if (current_offset_ms_ < 0) {
      RTC_LOG(LS_ERROR) << "last timestamp is " << last_timestamp_us_ << " current timestamp is "
                        << base_us << " and delta is " << delta << " make " << current_offset_ms_
                        << " == current_offset_ms_ < 0 ! reset it ";
      current_offset_ms_ = (feedback_time_us + 500) / 1000;
    }
  }
  last_timestamp_us_ = base_us;
  std::vector<SentPacketRecord> records;
  if (feedback.packet_status_count == 0) {
    RTC_LOG(LS_INFO) << "Empty transport feedback packet received.";
    return records;
  }
  std::lock_guard<std::mutex> guard(lock_);
  uint16_t seq = feedback.base_sequence;
  int64_t offset_us = 0;
  size_t failed = 0;
  size_t statuses = 0;
  auto lookup = [&](SentPacketRecord r) {
    if (!history_.complete_feedback(&r, false)) ++failed;
    if (r.local_net_id == local_net_id_ && r.remote_net_id == remote_net_id_) records.push_back(r);
  };
  for (const auto& p : feedback.received) {
    // A list that runs past the packet's status count is cut there, so a
    // malformed record cannot expand into more entries than it announced.
    for (; seq != p.sequence_number && statuses < feedback.packet_status_count; ++seq, ++statuses) {
      SentPacketRecord lost;
      lost.arrival_time_ms = -1;
      lost.sequence_number = seq;
      lookup(lost);
    }
    if (statuses++ >= feedback.packet_status_count) break;
    offset_us += int64_t{p.delta_ticks} * 250;
    SentPacketRecord got;
    got.arrival_time_ms = current_offset_ms_ + offset_us / 1000;
    got.sequence_number = p.sequence_number;
    lookup(got);
    seq = static_cast<uint16_t>(p.sequence_number + 1);
  }
  if (failed > 0) {
    RTC_LOG(LS_WARNING) << "Failed to lookup send time for " << failed << " packet"
                        << (failed > 1 ? "s" : "") << ". Send time history too small?";
  }
  return records;
}

void TransportFeedbackAdapter::update_delivery_rate(uint16_t seq, int64_t send_ms,
                                                    int64_t arrival_ms) {
  std::lock_guard<std::mutex> guard(lock_);
  last_fb_seq_ = seq;
  last_fb_send_ms_ = send_ms;
  last_fb_arrival_ms_ = arrival_ms;
  const DeliverySnapshot snap = history_.delivery_snapshot(seq);
  const SnapshotSizes sizes = history_.sizes_since_snapshot(seq, snap.sequence_number);
  const uint64_t acked = uint64_t{sizes.received} + sizes.lost;
  if (acked == 0 || snap.arrival_time_ms <= 0 || arrival_ms <= snap.arrival_time_ms ||
      send_ms <= snap.send_time_ms) {
    return;
  }
  const int32_t send_interval = static_cast<int32_t>(send_ms - snap.send_time_ms);
  const int32_t ack_interval = static_cast<int32_t>(arrival_ms - snap.arrival_time_ms);
  const int32_t interval = std::max(send_interval, ack_interval);
  const float delivered = static_cast<float>(sizes.no_feedback) * static_cast<float>(sizes.received) /
                              static_cast<float>(acked) +
                          static_cast<float>(sizes.received);
  delivery_rate_kbps_ = static_cast<int32_t>(delivered * 8.0f / static_cast<float>(interval));
  send_rate_kbps_ = static_cast<int32_t>(
      (uint64_t{sizes.lost} + sizes.no_feedback + sizes.received) * 8 /
      static_cast<uint64_t>(send_ms - snap.send_time_ms));
  loss_ratio_ = static_cast<float>(sizes.lost) / static_cast<float>(acked);
  RTC_LOG(LS_VERBOSE) << "calc delivery rate, send_time: " << send_interval
                      << ", ack_time: " << ack_interval << ", arrive_bytes: " << sizes.received
                      << ", no_feedback: " << sizes.no_feedback << ", loss_bytes: " << sizes.lost
                      << ", loss: " << loss_ratio_ << ", delivery_rate: " << delivery_rate_kbps_;
}

void TransportFeedbackAdapter::remove_old_packets(int64_t now_ms) {
  std::lock_guard<std::mutex> guard(lock_);
  history_.remove_old(now_ms);
}

void TransportFeedbackAdapter::clear_history() {
  std::lock_guard<std::mutex> guard(lock_);
  history_.clear();
}

void TransportFeedbackAdapter::set_long_history(bool on) {
  std::lock_guard<std::mutex> guard(lock_);
  long_history_ = on;
  history_.set_age_limit_ms(on ? 20000 : 10000);
}

void TransportFeedbackAdapter::set_network_route(uint16_t local_id, uint16_t remote_id) {
  std::lock_guard<std::mutex> guard(lock_);
  local_net_id_ = local_id;
  remote_net_id_ = remote_id;
}

size_t TransportFeedbackAdapter::history_size() {
  std::lock_guard<std::mutex> guard(lock_);
  return history_.size();
}

}  // namespace vexa
