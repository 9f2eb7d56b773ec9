#include "src/vexa/nodes/network/bandwidth_estimation/send_time_history.h"

#include <algorithm>

#include "webrtc/rtc_base/logging.h"

namespace vexa {

int64_t SequenceNumberUnwrapper::unwrap(uint16_t seq, bool store) {
  int64_t result;
  if (last_ < 0) {
    result = seq;
  } else {
    const int64_t low = last_ % 65536;
    const int64_t delta = static_cast<int64_t>(seq) - low;
    const uint16_t diff = static_cast<uint16_t>(seq - static_cast<uint16_t>(low));
    const bool newer = (diff == 32768 && seq > low) || (diff != 0 && diff != 32768 && diff < 32768);
    if (newer) {
      result = last_ + delta + (delta < 0 ? 65536 : 0);
    } else if (delta > 0 && last_ + delta - 65536 >= 0) {
      result = last_ + delta - 65536;
    } else {
      result = last_ + delta;
    }
  }
  if (store) last_ = result;
  return result;
}

void SendTimeHistory::remove_old(int64_t now_ms) {
  while (!records_.empty() &&
         now_ms - records_.begin()->second.creation_time_ms > age_limit_ms_) {
    remove_in_flight(records_.begin()->second);
    records_.erase(records_.begin());
  }
}

void SendTimeHistory::add_record(const SentPacketRecord& record, int64_t now_ms) {
  remove_old(now_ms);
  const int64_t u = unwrapper_.unwrap(record.sequence_number);
  SentPacketRecord copy = record;
  copy.unwrapped_sequence_number = u;
  copy.arrival_time_ms = 0;
  auto [it, inserted] = records_.emplace(u, copy);
  if (!inserted) return;
  if (copy.send_time_ms >= 0) {
    add_in_flight(copy);
    last_send_ms_ = std::max(last_send_ms_, copy.send_time_ms);
  }
}

void SendTimeHistory::add_untracked(uint64_t size, int64_t send_ms) {
  if (send_ms < last_send_ms_) {
    RTC_LOG(LS_WARNING) << "ignoring untracked data for out of order packet.";
  }
  untracked_size_ += size;
  last_untracked_send_ms_ = std::max(last_untracked_send_ms_, send_ms);
}

bool SendTimeHistory::mark_sent(uint16_t seq, int64_t send_ms, uint16_t snap_seq,
                                int64_t snap_send_ms, int64_t snap_arrival_ms) {
  const int64_t u = unwrapper_.unwrap(seq);
  auto it = records_.find(u);
  if (it == records_.end()) return false;
  SentPacketRecord& r = it->second;
  const int64_t previous = r.send_time_ms;
  r.send_time_ms = send_ms;
  last_send_ms_ = std::max(last_send_ms_, send_ms);
  r.snapshot_sequence_number = snap_seq;
  r.snapshot_send_time_ms = snap_send_ms;
  r.snapshot_arrival_time_ms = snap_arrival_ms;
  if (previous < 0) add_in_flight(r);
  if (untracked_size_ > 0) {
    if (send_ms < last_untracked_send_ms_) {
      RTC_LOG(LS_WARNING) << "appending acknowledged data for out of order packet. (Diff: "
                          << (last_untracked_send_ms_ - send_ms) << " ms.)";
    }
    r.unacked_data += untracked_size_;
    untracked_size_ = 0;
  }
  return true;
}

std::optional<SentPacketRecord> SendTimeHistory::get_record(uint16_t seq) {
  auto it = records_.find(unwrapper_.unwrap(seq, false));
  if (it == records_.end()) return std::nullopt;
  return it->second;
}

bool SendTimeHistory::complete_feedback(SentPacketRecord* record, bool remove) {
  const int64_t u = unwrapper_.unwrap(record->sequence_number);
  update_acked(u);
  auto it = records_.find(u);
  if (it == records_.end()) return false;
  const int64_t arrival = record->arrival_time_ms;
  *record = it->second;
  record->arrival_time_ms = arrival;
  it->second.arrival_time_ms = arrival;
  if (remove) records_.erase(it);
  return true;
}

void SendTimeHistory::update_acked(int64_t u) {
  if (last_acked_seq_ && *last_acked_seq_ >= u) return;
  auto it = last_acked_seq_ ? records_.lower_bound(*last_acked_seq_) : records_.begin();
  const auto end = records_.upper_bound(u);
  for (; it != end; ++it) remove_in_flight(it->second);
  last_acked_seq_ = u;
}

void SendTimeHistory::add_in_flight(const SentPacketRecord& r) {
  if (r.send_time_ms < 0 || r.payload_size == 0 ||
      (last_acked_seq_ && *last_acked_seq_ >= r.unwrapped_sequence_number)) {
    return;
  }
  in_flight_per_route_[{r.local_net_id, r.remote_net_id}] += r.payload_size;
}

void SendTimeHistory::remove_in_flight(const SentPacketRecord& r) {
  if (r.send_time_ms < 0 || r.payload_size == 0 ||
      (last_acked_seq_ && *last_acked_seq_ >= r.unwrapped_sequence_number)) {
    return;
  }
  auto it = in_flight_per_route_.find({r.local_net_id, r.remote_net_id});
  if (it == in_flight_per_route_.end()) return;
  // Never below zero: an entry that would underflow is dropped.
  if (it->second <= r.payload_size) {
    in_flight_per_route_.erase(it);
  } else {
    it->second -= r.payload_size;
  }
}

uint64_t SendTimeHistory::outstanding_size(uint16_t local_net_id, uint16_t remote_net_id) const {
  auto it = in_flight_per_route_.find({local_net_id, remote_net_id});
  return it == in_flight_per_route_.end() ? 0 : it->second;
}

std::optional<int64_t> SendTimeHistory::last_acked_send_time() const {
  if (!last_acked_seq_) return std::nullopt;
  auto it = records_.find(*last_acked_seq_);
  if (it == records_.end() || it->second.send_time_ms == -1) return std::nullopt;
  return it->second.send_time_ms;
}

DeliverySnapshot SendTimeHistory::delivery_snapshot(uint16_t seq) {
  auto it = records_.find(unwrapper_.unwrap(seq));
  if (it == records_.end()) return {0, -1, 0};
  return {it->second.snapshot_sequence_number, it->second.snapshot_arrival_time_ms,
          it->second.snapshot_send_time_ms};
}

SnapshotSizes SendTimeHistory::sizes_since_snapshot(uint16_t current, uint16_t snapshot) {
  SnapshotSizes sizes;
  if (snapshot == 0) return sizes;
  const int64_t k = unwrapper_.unwrap(snapshot);
  for (auto it = records_.upper_bound(k); it != records_.end(); ++it) {
    const SentPacketRecord& r = it->second;
    if (r.sequence_number <= snapshot || r.sequence_number > current) break;
    const uint32_t size = static_cast<uint32_t>(r.payload_size);
    if (r.arrival_time_ms == -1) {
      sizes.lost += size;
    } else if (r.arrival_time_ms == 0) {
      sizes.no_feedback += size;
    } else {
      sizes.received += size;
    }
  }
  return sizes;
}

void SendTimeHistory::clear() {
  for (auto& [key, r] : records_) remove_in_flight(r);
  records_.clear();
}

}  // namespace vexa
