#include "src/vexa/nodes/network/jitter_buffer/vx_net_nack_module.h"

#include <algorithm>
#include <utility>

#include "src/vexa/base/quill_basic_log.h"

namespace vexa {

VXNetNackModule::VXNetNackModule(const VXClock* clock, NackSender* nack_sender,
                                 KeyFrameRequestSender* key_frame_request_sender)
    : clock_(clock),
      nack_sender_(nack_sender),
      key_frame_request_sender_(key_frame_request_sender) {}

int VXNetNackModule::FillHole(uint16_t seq, int kind, int64_t now) {
  auto it = nack_list_.find(seq);
  if (it == nack_list_.end()) return -1;
  const int result = it->second.retries;
  auto history = history_.emplace(seq, it->second).first;
  history->second.filled = true;
  if (kind == kKindRetransmitted && retransmission_callback_) {
    retransmission_callback_(now - it->second.created_at_ms,
                             static_cast<uint32_t>(it->second.retries),
                             duplicate_retransmissions_, holes_requested_, entries_cleared_);
  }
  nack_list_.erase(it);
  return result;
}

int VXNetNackModule::IncomingPacket(uint16_t seq, bool is_keyframe, int kind, int frame_first_seq,
                                    int frame_last_seq) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const int64_t now = NowMs();
  if (!initialized_) {
    if (kind == kKindRetransmitted) return 0;
    newest_seq_num_ = seq;
    if (is_keyframe) keyframe_list_.insert(seq);
    initialized_ = true;
    lowest_seen_ = seq;
    first_packet_time_ms_ = now;
    backfill_open_ = true;
    last_in_order_seq_ = seq;
    frame_last_seq_ = frame_last_seq;
    last_in_order_time_ms_ = now;
    VD_LOGI << "nack recv first seq " << seq << ", ms: " << now;
    return 0;
  }
  if (seq == newest_seq_num_) return 0;

  if (kind == kKindMedia) {
    if (video_coding::AheadOf(newest_seq_num_, seq) &&
        static_cast<uint16_t>(newest_seq_num_ - seq) > max_reordering_seq_num_) {
      if (++big_jump_run_ > 15) {
        VD_LOGE << "seq gap too big, reset nack module. new/old seq: " << newest_seq_num_ << "/"
                << seq;
        ForgetUpToLocked(newest_seq_num_);
        newest_seq_num_ = seq;
        big_jump_run_ = 0;
        return 0;
      }
    } else {
      big_jump_run_ = 0;
    }
  }

  if (backfill_open_ && advanced_nack_) {
    const uint16_t forward = static_cast<uint16_t>(seq - lowest_seen_);
    const uint16_t backward = static_cast<uint16_t>(lowest_seen_ - seq);
    if (now - first_packet_time_ms_ > 3000 || std::min(forward, backward) > 5000) {
      backfill_open_ = false;
    } else {
      uint16_t candidate = seq;
      if (frame_first_seq > 0 && video_coding::AheadOf(seq, static_cast<uint16_t>(frame_first_seq))) {
        candidate = static_cast<uint16_t>(frame_first_seq);
      }
      if (video_coding::AheadOf(lowest_seen_, candidate)) {
        AddMissingRange(candidate, lowest_seen_, true, now);
        lowest_seen_ = candidate;
      }
    }
  }

  if (video_coding::AheadOf(newest_seq_num_, seq)) {
    int result = FillHole(seq, kind, now);
    if (result < 0) {
      result = 0;
      if (kind == kKindRetransmitted) {
        auto history = history_.find(seq);
        if (history != history_.end()) {
          if (history->second.filled) {
            ++duplicate_retransmissions_;
          } else if (late_retransmission_callback_) {
            late_retransmission_callback_(now - history->second.created_at_ms);
          }
        }
        return 0;
      }
    }
    if (kind == kKindMedia && reorder_stats_enabled_) UpdateReorderStats(seq, now);
    return result;
  }

  if (is_keyframe) keyframe_list_.insert(seq);
  keyframe_list_.erase(keyframe_list_.begin(),
                       keyframe_list_.lower_bound(static_cast<uint16_t>(seq - max_packet_age_)));
  if (kind == kKindRecovered || kind == kKindFecRecovered) {
    recovered_list_.insert(seq);
    recovered_list_.erase(recovered_list_.begin(),
                          recovered_list_.lower_bound(static_cast<uint16_t>(seq - max_packet_age_)));
    return 0;
  }

  // A number listed ahead of `newest` (frame-tail rule) has now arrived.
  const int filled = std::max(FillHole(seq, kind, now), 0);
  last_in_order_seq_ = seq;
  frame_last_seq_ = frame_last_seq;
  last_in_order_time_ms_ = now;
  AddMissingRange(static_cast<uint16_t>(newest_seq_num_ + 1), seq, false, now);
  newest_seq_num_ = seq;
  const std::vector<uint16_t> batch =
      CollectDueNacks(key_frame_request_sender_ != nullptr ? kBySeq : kByTime, now);
  if (!batch.empty() && nack_sender_ != nullptr) nack_sender_->SendNack(batch);
  return filled;
}

void VXNetNackModule::AddMissingRange(uint16_t start, uint16_t end, bool advanced, int64_t now) {
  nack_list_.erase(nack_list_.begin(),
                   nack_list_.lower_bound(static_cast<uint16_t>(end - max_packet_age_)));
  // The history keeps the same age limit: unbounded, its wrap-aware order
  // would break once it spans half the sequence space.
  history_.erase(history_.begin(),
                 history_.lower_bound(static_cast<uint16_t>(end - max_packet_age_)));
  const size_t n = static_cast<uint16_t>(end - start);
  while (nack_list_.size() + n > max_nack_list_size_ && !keyframe_list_.empty()) {
    auto older = nack_list_.lower_bound(*keyframe_list_.begin());
    if (older != nack_list_.begin()) {
      nack_list_.erase(nack_list_.begin(), older);
      continue;
    }
    keyframe_list_.erase(keyframe_list_.begin());
  }
  if (nack_list_.size() + n > max_nack_list_size_) {
    entries_cleared_ += static_cast<uint32_t>(nack_list_.size());
    nack_list_.clear();
    if (key_frame_request_sender_ != nullptr) {
      VD_LOGW << "NACK list full, clearing NACK list and requesting keyframe.";
      key_frame_request_sender_->RequestKeyFrame(false);
    }
    return;
  }
  for (uint16_t s = start; s != end; ++s) {
    if (recovered_list_.count(s) != 0) continue;
    NackEntry entry;
    entry.seq_num = s;
    entry.send_at_seq_num = static_cast<uint16_t>(s + PacketsToWait(0.5f, now));
    entry.created_at_ms = now;
    entry.advanced = advanced;
    nack_list_[s] = entry;
    history_[s] = entry;
  }
}

std::vector<uint16_t> VXNetNackModule::CollectDueNacks(Mode mode, int64_t now) {
  std::vector<uint16_t> batch;
  if (initialized_ && advanced_nack_ && frame_last_seq_ > 0 &&
      frame_last_seq_ != static_cast<int32_t>(tail_handled_) &&
      now - last_in_order_time_ms_ > std::max<int64_t>(jitter_ms_, 20) &&
      frame_last_seq_ - static_cast<int32_t>(last_in_order_seq_) <= 5) {
    const uint16_t frame_last = static_cast<uint16_t>(frame_last_seq_);
    tail_handled_ = frame_last;
    if (video_coding::AheadOf(frame_last, last_in_order_seq_)) {
      AddMissingRange(static_cast<uint16_t>(last_in_order_seq_ + 1),
                      static_cast<uint16_t>(frame_last + 1), true, now);
    }
  }
  for (auto it = nack_list_.begin(); it != nack_list_.end();) {
    NackEntry& e = it->second;
    const bool delay_passed = now - e.created_at_ms >= first_request_delay_ms_;
    const bool seq_passed = e.sent_at_ms == -1 && video_coding::AheadOrAt(newest_seq_num_, e.send_at_seq_num);
    bool time_passed;
    if (e.retries == 0 && !e.advanced && key_frame_request_sender_ != nullptr && !seq_passed) {
      time_passed = false;
    } else {
      const int64_t base = std::max(rtt_ms_, jitter_ms_);
      int64_t interval;
      if (screen_share_) {
        interval = base + 5;
      } else {
        const int64_t cap = e.retries <= 5 ? 80 : 160;
        interval = (base <= 0 || base > cap) ? cap : base;
        interval = std::max(interval, min_resend_interval_ms_);
      }
      time_passed = now >= e.sent_at_ms + interval;
    }
    const bool due =
        delay_passed && ((mode != kByTime && seq_passed) || (mode != kBySeq && time_passed));
    if (!due) {
      ++it;
      continue;
    }
    if (recovered_list_.count(it->first) != 0) {
      it = nack_list_.erase(it);
      continue;
    }
    batch.push_back(it->first);
    if (e.retries == 0) ++holes_requested_;
    ++e.retries;
    e.sent_at_ms = now;
    if (e.retries >= max_retries_) {
      it = nack_list_.erase(it);
      ++removal_count_;
    } else {
      ++it;
    }
  }
  if (now - last_removal_log_ms_ > 1000 && removal_count_ != 0) {
    VD_LOGW << "Sequence number removed from NACK list due to max retries. nums: "
            << removal_count_;
    removal_count_ = 0;
    last_removal_log_ms_ = now;
  }
  return batch;
}

void VXNetNackModule::UpdateReorderStats(uint16_t seq, int64_t now) {
  if (reorder_histogram_.num_values() > 0 && last_reorder_sample_ms_ != 0 &&
      now - last_reorder_sample_ms_ > 2000) {
    reorder_histogram_.clear();
  }
  reorder_histogram_.add(static_cast<uint16_t>(newest_seq_num_ - seq));
  last_reorder_sample_ms_ = now;
}

int VXNetNackModule::PacketsToWait(float share, int64_t now) const {
  if (reorder_histogram_.num_values() < 6 || now - last_reorder_sample_ms_ > 2000) return 0;
  return static_cast<int>(reorder_histogram_.inverse_cdf(share));
}

void VXNetNackModule::Process() {
  if (nack_sender_ == nullptr) return;
  std::vector<uint16_t> batch;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    batch = CollectDueNacks(kByTime, NowMs());
  }
  if (!batch.empty()) nack_sender_->SendNack(batch);
}

void VXNetNackModule::ProcessScheduled() {
  Process();
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const int64_t now = NowMs();
  if (next_process_time_ms_ == -1) {
    next_process_time_ms_ = now + 20;
  } else {
    next_process_time_ms_ += ((now - next_process_time_ms_) / 20 + 1) * 20;
  }
}

int64_t VXNetNackModule::MsUntilNextProcess() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return std::max<int64_t>(0, next_process_time_ms_ - NowMs());
}

void VXNetNackModule::AddRecoveredPackets(uint16_t first, uint16_t count) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (count != 0 && count < 32768) {
    const uint16_t end = static_cast<uint16_t>(first + count);
    for (uint16_t s = first; video_coding::AheadOf(end, s); ++s) recovered_list_.insert(s);
  }
  recovered_list_.erase(recovered_list_.begin(),
                        recovered_list_.lower_bound(static_cast<uint16_t>(newest_seq_num_ - 200)));
}

void VXNetNackModule::ForgetUpTo(uint16_t seq) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ForgetUpToLocked(seq);
}

void VXNetNackModule::ForgetUpToLocked(uint16_t seq) {
  history_.erase(history_.begin(), history_.lower_bound(static_cast<uint16_t>(seq - 256)));
  auto end = nack_list_.lower_bound(seq);
  entries_cleared_ += static_cast<uint32_t>(std::distance(nack_list_.begin(), end));
  nack_list_.erase(nack_list_.begin(), end);
  keyframe_list_.erase(keyframe_list_.begin(), keyframe_list_.lower_bound(seq));
  recovered_list_.erase(recovered_list_.begin(), recovered_list_.lower_bound(seq));
}

void VXNetNackModule::Reset() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  nack_list_.clear();
  keyframe_list_.clear();
  recovered_list_.clear();
  initialized_ = false;
}

void VXNetNackModule::SetRtt(int64_t rtt_ms) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  rtt_ms_ = rtt_ms;
}
void VXNetNackModule::SetJitter(int64_t jitter_ms) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  jitter_ms_ = jitter_ms;
}
uint16_t VXNetNackModule::NewestSeqNum() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return newest_seq_num_;
}
int VXNetNackModule::NackListSize() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return static_cast<int>(nack_list_.size());
}
std::vector<NackEntry> VXNetNackModule::NackList() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::vector<NackEntry> out;
  for (const auto& [seq, entry] : nack_list_) out.push_back(entry);
  return out;
}
void VXNetNackModule::SetRetransmissionCallback(RetransmissionCallback callback) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  retransmission_callback_ = std::move(callback);
}
void VXNetNackModule::SetLateRetransmissionCallback(LateRetransmissionCallback callback) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  late_retransmission_callback_ = std::move(callback);
}
void VXNetNackModule::SetMaxRetries(int32_t v) {
  if (v >= 3 && v <= 50) max_retries_ = v;
}
void VXNetNackModule::SetMinResendIntervalMs(int64_t v) {
  if (v >= 0 && v <= 50) min_resend_interval_ms_ = v;
}
void VXNetNackModule::SetMaxReorderingSeqNum(int32_t v) {
  if (v >= 200 && v <= 20000) max_reordering_seq_num_ = v;
}
void VXNetNackModule::SetMaxListAgeMs(int64_t v) {
  if (v >= 301 && v <= 19999) max_list_age_ms_ = v;
}
uint32_t VXNetNackModule::holes_requested() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return holes_requested_;
}
uint32_t VXNetNackModule::duplicate_retransmissions() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return duplicate_retransmissions_;
}
size_t VXNetNackModule::HistorySize() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return history_.size();
}
uint32_t VXNetNackModule::entries_cleared() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return entries_cleared_;
}

}  // namespace vexa
