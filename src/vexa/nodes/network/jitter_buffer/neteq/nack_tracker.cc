#include "src/vexa/nodes/network/jitter_buffer/neteq/nack_tracker.h"

#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/nodes/network/fec/rs_forward_error_correction.h"

namespace vexa {

namespace {

constexpr int64_t kHistoryLength = 256;

}  // namespace

std::unique_ptr<NackTracker> NackTracker::Create(const VXClock& clock,
                                                 uint32_t nack_threshold_packets,
                                                 int32_t max_nack_request_times) {
  return std::unique_ptr<NackTracker>(
      new NackTracker(clock, nack_threshold_packets, max_nack_request_times));
}

NackTracker::NackTracker(const VXClock& clock, uint32_t nack_threshold_packets,
                         int32_t max_nack_request_times)
    : clock_(clock),
      nack_threshold_packets_(nack_threshold_packets),
      max_nack_request_times_(max_nack_request_times) {}

int64_t NackTracker::Unwrap(uint16_t sequence_number) const {
  if (!anchored_) return sequence_number;
  const uint16_t d = static_cast<uint16_t>(sequence_number - anchor_seq_);
  if (d == 0x8000) {
    return anchor_unwrapped_ + (sequence_number > anchor_seq_ ? 0x8000 : -0x8000);
  }
  return anchor_unwrapped_ + static_cast<int16_t>(d);
}

int64_t NackTracker::TimeToPlay(uint32_t estimated_timestamp) const {
  const uint32_t ticks = (estimated_timestamp - ts_last_decoded_) * 1000u;
  return ticks / sample_rate_hz_;
}

void NackTracker::SetSampleRate(uint32_t sample_rate_hz) {
  if (sample_rate_hz != 0) sample_rate_hz_ = sample_rate_hz;
}

void NackTracker::SetMaxListSize(uint64_t size) {
  max_nack_list_size_ = size;
  ApplySizeLimit();
}

void NackTracker::ApplySizeLimit() {
  if (!anchored_) return;
  const int64_t limit = Unwrap(seq_last_received_) - static_cast<int64_t>(max_nack_list_size_) - 1;
  while (!nack_list_.empty() && nack_list_.begin()->first <= limit) {
    nack_list_.erase(nack_list_.begin());
    ++abandoned_entries_;
  }
}

void NackTracker::OnPacketReceived(uint16_t seq, uint32_t ts, int32_t kind) {
  if (!any_received_) {
    seq_last_received_ = seq;
    ts_last_received_ = ts;
    any_received_ = true;
    if (!any_decoded_) {
      seq_last_decoded_ = seq;
      ts_last_decoded_ = ts;
    }
    if (!anchored_) {
      anchored_ = true;
      anchor_seq_ = seq;
      anchor_unwrapped_ = seq;
    } else {
      anchor_unwrapped_ = Unwrap(seq);
      anchor_seq_ = seq;
    }
    return;
  }
  if (seq == seq_last_received_) return;

  const int64_t now = NowMs();
  const int64_t key = Unwrap(seq);
  // Callbacks run last, on copies, so that they may replace or drop this tracker.
  RecoveredCallback recovered;
  LateRecoveryCallback late;
  int64_t recovered_args[5] = {};
  int64_t late_ms = 0;

  auto listed = nack_list_.find(key);
  auto history = nack_history_.find(key);
  if (listed != nack_list_.end()) {
    if (kind == kKindRetransmitted && recovered_callback_) {
      recovered = recovered_callback_;
      recovered_args[0] = now - listed->second.added_ms;
      recovered_args[1] = static_cast<int64_t>(listed->second.nack_count);
      recovered_args[2] = duplicate_retransmissions_;
      recovered_args[3] = nacked_sequence_count_;
      recovered_args[4] = abandoned_entries_;
    }
    if (history != nack_history_.end()) history->second.recovered = true;
    nack_list_.erase(listed);
  } else if (kind == kKindRetransmitted && history != nack_history_.end()) {
    if (history->second.recovered) {
      ++duplicate_retransmissions_;
    } else if (late_recovery_callback_) {
      late = late_recovery_callback_;
      late_ms = now - history->second.added_ms;
    }
  }

  if (RsSeqIsNewer(seq, seq_last_received_) && (!any_decoded_ || RsSeqIsNewer(seq, seq_last_decoded_))) {
    samples_per_packet_ =
        (ts - ts_last_received_) / static_cast<uint16_t>(seq - seq_last_received_);
    const int64_t missing_below = key - static_cast<int64_t>(nack_threshold_packets_);
    for (auto& [n, entry] : nack_list_) {
      if (n < missing_below) entry.is_missing = true;
    }
    const int64_t last = Unwrap(seq_last_received_);
    const int64_t limit = key - static_cast<int64_t>(max_nack_list_size_) - 1;
    for (int64_t n = last + 1; n < key; ++n) {
      if (n <= limit) {
        // Cut by the size limit as soon as it is listed.
        ++abandoned_entries_;
        continue;
      }
      NackEntry entry;
      entry.is_missing = n < missing_below;
      entry.estimated_timestamp =
          static_cast<uint32_t>(static_cast<uint16_t>(n - last)) * samples_per_packet_ +
          ts_last_received_;
      entry.time_to_play_ms = TimeToPlay(entry.estimated_timestamp);
      entry.added_ms = now;
      nack_list_[n] = entry;
      nack_history_.emplace(n, entry);
      last_gap_ms_ = now;
    }
    seq_last_received_ = seq;
    ts_last_received_ = ts;
    anchor_seq_ = seq;
    anchor_unwrapped_ = key;
    ApplySizeLimit();
  }

  if (recovered) {
    recovered(recovered_args[0], static_cast<uint32_t>(recovered_args[1]),
              static_cast<uint32_t>(recovered_args[2]), static_cast<uint32_t>(recovered_args[3]),
              static_cast<uint32_t>(recovered_args[4]));
  } else if (late) {
    late(late_ms);
  }
}

void NackTracker::OnPacketDecoded(uint16_t seq, uint32_t ts) {
  const size_t listed_before = nack_list_.size();
  const int64_t key = Unwrap(seq);
  if (!any_decoded_ || RsSeqIsNewer(seq, seq_last_decoded_)) {
    seq_last_decoded_ = seq;
    ts_last_decoded_ = ts;
    while (!nack_list_.empty() && nack_list_.begin()->first <= key) {
      nack_list_.erase(nack_list_.begin());
    }
    for (auto& [n, entry] : nack_list_) entry.time_to_play_ms = TimeToPlay(entry.estimated_timestamp);
  } else if (seq == seq_last_decoded_) {
    while (!nack_list_.empty() && nack_list_.begin()->second.time_to_play_ms <= 10) {
      nack_list_.erase(nack_list_.begin());
    }
    for (auto& [n, entry] : nack_list_) entry.time_to_play_ms -= 10;
    ts_last_decoded_ += sample_rate_hz_ / 100;
  } else {
    VD_LOGW << "Seq is not equal last seq, reset nacktrack. seq: " << seq
            << ", lastSeq: " << seq_last_decoded_ << ", timestamp: " << ts
            << ", last timestamp: " << ts_last_decoded_;
    Reset();
    return;
  }
  while (!nack_history_.empty() && nack_history_.begin()->first < key - kHistoryLength) {
    nack_history_.erase(nack_history_.begin());
  }
  abandoned_entries_ += static_cast<int32_t>(listed_before - nack_list_.size());
  any_decoded_ = true;
}

std::vector<uint16_t> NackTracker::BuildNackList(int64_t rtt_ms, int64_t jitter_ms) {
  int64_t interval = rtt_ms > jitter_ms ? rtt_ms : jitter_ms;
  if (interval < 15) interval = 15;
  if (interval >= 100) interval = 100;
  std::vector<uint16_t> out;
  for (auto& [n, entry] : nack_list_) {
    const int64_t now = NowMs();
    if (!entry.is_missing || entry.time_to_play_ms <= interval / 2 ||
        now - entry.last_nack_ms <= interval ||
        static_cast<int64_t>(entry.nack_count) >= static_cast<int64_t>(max_nack_request_times_)) {
      continue;
    }
    const uint16_t seq = static_cast<uint16_t>(n);
    out.push_back(seq);
    entry.last_nack_ms = now;
    if (entry.nack_count == 0) ++nacked_sequence_count_;
    ++entry.nack_count;
    if (nacked_sequence_count_ % 10 == 1) {
      VD_LOGD << "nack cnt: " << nacked_sequence_count_ << ", nack seq: " << seq
              << ", rtt: " << rtt_ms << ", jitter: " << jitter_ms
              << ", retryCnt: " << entry.nack_count;
    }
  }
  return out;
}

void NackTracker::Reset() {
  nack_list_.clear();
  seq_last_received_ = 0;
  ts_last_received_ = 0;
  any_received_ = false;
  seq_last_decoded_ = 0;
  ts_last_decoded_ = 0;
  any_decoded_ = false;
  sample_rate_hz_ = 48000;
  samples_per_packet_ = 960;
}

bool NackTracker::GapAddedWithin(int64_t window_ms) const {
  return NowMs() < last_gap_ms_ + window_ms;
}

std::vector<std::pair<uint16_t, NackTracker::NackEntry>> NackTracker::List() const {
  std::vector<std::pair<uint16_t, NackEntry>> out;
  for (const auto& [n, entry] : nack_list_) out.emplace_back(static_cast<uint16_t>(n), entry);
  return out;
}

bool NackTracker::InHistory(uint16_t sequence_number) const {
  return nack_history_.count(Unwrap(sequence_number)) != 0;
}

}  // namespace vexa
