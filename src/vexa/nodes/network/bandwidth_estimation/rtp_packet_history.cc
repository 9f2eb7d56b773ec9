#include "src/vexa/nodes/network/bandwidth_estimation/rtp_packet_history.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include "src/vexa/core/vx_recv_loss.h"
#include "src/vexa/nodes/network/pacing/vexa_pacing/paced_sender.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {
constexpr uint32_t kHistoryResendWindowCapacity = 200;
}  // namespace

RtpPacketHistory::RtpPacketHistory(const VXClock* clock, const CongestionControlConfig& config)
    : clock_(clock),
      resend_span_window_(clock, kHistoryResendWindowCapacity),
      resend_count_window_(clock, kHistoryResendWindowCapacity) {
  std::lock_guard<std::mutex> guard(lock_);
  ReadConfig(config);
}

RtpPacketHistory::~RtpPacketHistory() = default;

void RtpPacketHistory::ReadConfig(const CongestionControlConfig& config) {
  if (config.max_retransmissions) max_retransmissions_ = *config.max_retransmissions;
  if (config.retransmit_window_ms) retransmit_window_ms_ = *config.retransmit_window_ms;
  if (config.resend_rtt_factor) resend_rtt_factor_ = *config.resend_rtt_factor;
  if (config.cull_delay_ms) {
    cull_delay_ms_ = std::max<int64_t>(*config.cull_delay_ms, kMinPacketDurationMs);
  }
  if (config.drop_acked) drop_acked_ = *config.drop_acked;
  if (config.audio_gap_threshold_ms) audio_gap_threshold_ms_ = *config.audio_gap_threshold_ms;
  if (config.frame_keep) frame_keep_ = *config.frame_keep;
}

void RtpPacketHistory::apply_config(const CongestionControlConfig& config) {
  std::lock_guard<std::mutex> guard(lock_);
  ReadConfig(config);
}

void RtpPacketHistory::set_store_status(HistoryMode mode, size_t number_to_store,
                                        bool cull_on_ack) {
  std::lock_guard<std::mutex> guard(lock_);
  if (mode != HistoryMode::kOff && mode_ != HistoryMode::kOff) {
    RTC_LOG(LS_WARNING) << "Purging packet history in order to re-set status.";
  }
  packets_.clear();
  size_index_.clear();
  oldest_seq_.reset();
  last_frame_id_ = -1;
  last_capture_ms_ = -1;
  mode_ = mode;
  number_to_store_ =
      mode == HistoryMode::kKeepAndCull ? kMaxCapacity : std::min(number_to_store, kMaxCapacity);
  cull_on_ack_ = cull_on_ack;
  RTC_LOG(LS_INFO) << "Set packet history size: " << number_to_store_;
}

HistoryMode RtpPacketHistory::get_store_mode() {
  std::lock_guard<std::mutex> guard(lock_);
  return mode_;
}

size_t RtpPacketHistory::number_to_store() {
  std::lock_guard<std::mutex> guard(lock_);
  return number_to_store_;
}

size_t RtpPacketHistory::size() {
  std::lock_guard<std::mutex> guard(lock_);
  return packets_.size();
}

void RtpPacketHistory::set_rtt(int64_t rtt_ms) {
  std::lock_guard<std::mutex> guard(lock_);
  rtt_ms_ = rtt_ms;
}

void RtpPacketHistory::put_packet(std::unique_ptr<VXNetRtpPacket> packet,
                                  int32_t allow_retransmission,
                                  std::optional<int64_t> send_time_ms, int32_t pacer_priority,
                                  int32_t packet_category) {
  std::lock_guard<std::mutex> guard(lock_);
  const int64_t now_ms = NowMs();
  if (mode_ == HistoryMode::kOff || !packet || packet->dropped()) return;
  CullOldPackets(now_ms);

  const uint16_t seq = packet->SequenceNumber();
  StoredPacket& entry = packets_[seq];
  if (entry.packet) {
    auto idx = size_index_.find(static_cast<int64_t>(entry.packet->size()));
    if (idx != size_index_.end() && idx->second == seq) size_index_.erase(idx);
  }
  // Packets carry no capture time of their own: the store time stands in.
  const int64_t capture_ms = now_ms;
  entry.capture_time_ms = capture_ms;

  FrameMarkingInfo marking;
  if (packet->GetFrameMarking(marking)) {
    int64_t frame_id = static_cast<int64_t>(marking.frame_number);
    if (capture_ms == last_capture_ms_ && frame_id == 0) frame_id = last_frame_id_;
    if (capture_ms != last_capture_ms_) last_frame_id_ = frame_id;
    last_capture_ms_ = capture_ms;
    entry.frame_id = frame_id;
  } else {
    entry.frame_id = -1;
  }

  const int64_t size = static_cast<int64_t>(packet->size());
  entry.packet = std::move(packet);
  entry.send_time_ms = send_time_ms;
  entry.allow_retransmission = allow_retransmission;
  entry.pacer_priority = pacer_priority;
  entry.packet_category = packet_category;
  entry.times_retransmitted = 0;
  if (!oldest_seq_) oldest_seq_ = seq;
  if (allow_retransmission != 0) size_index_[size] = seq;
  last_put_seq_ = seq;
}

void RtpPacketHistory::CullOldPackets(int64_t now_ms) {
  int64_t guard_ms = std::max<int64_t>(3 * rtt_ms_, kMinPacketDurationMs);
  while (!packets_.empty() && oldest_seq_) {
    auto it = packets_.find(*oldest_seq_);
    if (it == packets_.end()) {
      // Keeps the cursor on an existing entry.
      oldest_seq_ = packets_.begin()->first;
      continue;
    }
    if (packets_.size() >= kMaxCapacity) {
      RemoveEntry(it);
      continue;
    }
    const StoredPacket& entry = it->second;
    if (!entry.send_time_ms) return;
    if (*entry.send_time_ms + guard_ms > now_ms) return;
    guard_ms = std::max(guard_ms, cull_delay_ms_);
    if (packets_.size() >= number_to_store_ ||
        (mode_ == HistoryMode::kKeepAndCull && *entry.send_time_ms + guard_ms <= now_ms)) {
      RemoveEntry(it);
      continue;
    }
    return;
  }
}

std::unique_ptr<VXNetRtpPacket> RtpPacketHistory::RemoveEntry(PacketMap::iterator it) {
  StoredPacket& entry = it->second;
  const int64_t span = entry.send_time_ms ? *entry.send_time_ms - entry.first_send_ms : 0;
  resend_span_window_.add(static_cast<int32_t>(span));
  resend_count_window_.add(static_cast<int32_t>(entry.times_retransmitted));
  std::unique_ptr<VXNetRtpPacket> packet = std::move(entry.packet);
  const uint16_t seq = it->first;
  auto next = packets_.erase(it);
  if (packets_.empty()) {
    oldest_seq_.reset();
  } else {
    oldest_seq_ = next == packets_.end() ? packets_.begin()->first : next->first;
  }
  if (packet) {
    auto idx = size_index_.find(static_cast<int64_t>(packet->size()));
    if (idx != size_index_.end() && idx->second == seq) size_index_.erase(idx);
  }
  return packet;
}

bool RtpPacketHistory::VerifyResendTiming(const StoredPacket& entry, int64_t now_ms) const {
  if (!entry.send_time_ms) return true;
  if (entry.times_retransmitted > 0) {
    const int32_t min_gap =
        static_cast<int32_t>(static_cast<float>(rtt_ms_) * resend_rtt_factor_);
    if (now_ms < *entry.send_time_ms + min_gap) return false;
    if (rtt_ms_ >= retransmit_window_ms_) return false;
    return now_ms <= entry.first_send_ms + 2 * static_cast<int64_t>(retransmit_window_ms_) ||
           mode_ == HistoryMode::kKeepAndCull;
  }
  return !(static_cast<double>(now_ms) >
           static_cast<double>(*entry.send_time_ms) + 2.5 * retransmit_window_ms_);
}

std::unique_ptr<VXNetRtpPacket> RtpPacketHistory::get_packet_and_mark_sent(
    uint16_t sequence_number, bool /*retransmission*/, bool skip_timing_check) {
  std::lock_guard<std::mutex> guard(lock_);
  if (mode_ == HistoryMode::kOff) return nullptr;
  const int64_t now_ms = NowMs();
  auto it = packets_.find(sequence_number);
  if (it == packets_.end()) {
    RTC_LOG(LS_WARNING) << "No match for getting seqNum " << sequence_number
                        << ", history_size: " << packets_.size();
    return nullptr;
  }
  StoredPacket& entry = it->second;
  if (!skip_timing_check && !VerifyResendTiming(entry, now_ms)) return nullptr;
  if (entry.acked || !entry.packet) return nullptr;
  if (entry.send_time_ms) {
    ++entry.times_retransmitted;
  } else {
    entry.first_send_ms = now_ms;
  }
  entry.send_time_ms = now_ms;
  if (entry.allow_retransmission != 0) {
    auto copy = std::make_unique<VXNetRtpPacket>();
    copy->CopyFrom(*entry.packet);
    return copy;
  }
  return RemoveEntry(it);
}

PacketState RtpPacketHistory::StateOf(uint16_t sequence_number, const StoredPacket& entry) {
  PacketState state;
  state.rtp_sequence_number = sequence_number;
  state.send_time_ms = entry.send_time_ms;
  state.first_send_ms = entry.first_send_ms;
  state.times_retransmitted = entry.times_retransmitted;
  state.pacer_priority = entry.pacer_priority;
  state.packet_category = entry.packet_category;
  state.acked = entry.acked;
  state.frame_id = entry.frame_id;
  state.capture_time_ms = entry.capture_time_ms;
  if (entry.packet) {
    const VXRtpMeta* meta = entry.packet->meta();
    if (meta != nullptr) {
      state.ssrc = meta->ssrc;
      state.meta_category = meta->is_key != 0 ? 3 : 4;
    }
    state.packet_size = entry.packet->size();
  }
  return state;
}

std::optional<PacketState> RtpPacketHistory::get_packet_state(uint16_t sequence_number) {
  std::lock_guard<std::mutex> guard(lock_);
  if (mode_ == HistoryMode::kOff) return std::nullopt;
  auto it = packets_.find(sequence_number);
  if (it == packets_.end()) return std::nullopt;
  const StoredPacket& entry = it->second;
  if (entry.times_retransmitted > static_cast<uint64_t>(std::max(max_retransmissions_, 0))) {
    return std::nullopt;
  }
  if (entry.acked && drop_acked_) return std::nullopt;
  const int64_t now_ms = NowMs();
  if (!VerifyResendTiming(entry, now_ms)) return std::nullopt;

  // A gap in audio (discontinuous transmission) after this packet makes a
  // late retransmission useless.
  if (entry.packet && entry.packet->meta() != nullptr && entry.packet->meta()->media_type == 1 &&
      audio_gap_threshold_ms_ >= 0 && sequence_number != last_put_seq_) {
    const int32_t elapsed = static_cast<int32_t>(now_ms - entry.first_send_ms);
    const int32_t limit =
        static_cast<int32_t>(static_cast<double>(rtt_ms_) * 1.1 + audio_gap_threshold_ms_);
    if (elapsed > limit) {
      auto next = packets_.find(static_cast<uint16_t>(sequence_number + 1));
      if (next != packets_.end() && next->second.packet &&
          next->second.capture_time_ms > entry.capture_time_ms + 250) {
        return std::nullopt;
      }
    }
  }
  return StateOf(sequence_number, entry);
}

void RtpPacketHistory::get_all_packet_states(std::vector<PacketState>* states) {
  if (states == nullptr) return;
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& [seq, entry] : packets_) states->push_back(StateOf(seq, entry));
}

std::unique_ptr<VXNetRtpPacket> RtpPacketHistory::get_best_fitting_packet(
    size_t size, bool skip_freshness_check) {
  std::lock_guard<std::mutex> guard(lock_);
  if (size < 10 || size_index_.empty()) return nullptr;
  const int64_t wanted = static_cast<int64_t>(size);
  auto first_greater = size_index_.upper_bound(wanted);
  auto upper = first_greater == size_index_.end() ? std::prev(size_index_.end()) : first_greater;
  auto lower = first_greater == size_index_.begin() ? size_index_.begin() : std::prev(first_greater);
  const uint16_t seq =
      std::llabs(upper->first - wanted) < std::llabs(lower->first - wanted) ? upper->second
                                                                              : lower->second;
  auto it = packets_.find(seq);
  if (it == packets_.end()) {
    RTC_LOG(LS_ERROR) << "Can't find packet in history with seq_no" << seq;
    return nullptr;
  }
  if (!it->second.packet) {
    RTC_LOG(LS_ERROR) << "Packet pointer is null in history for seq_no" << seq;
    return nullptr;
  }
  const VXNetRtpPacket& stored = *it->second.packet;
  if (!skip_freshness_check) {
    if (NowMs() - it->second.capture_time_ms > kMaxPaddingAgeMs ||
        stored.size() < kMinPaddingPacketSize) {
      return nullptr;
    }
  }
  auto copy = std::make_unique<VXNetRtpPacket>();
  copy->CopyFrom(stored);
  return copy;
}

void RtpPacketHistory::mark_acked(uint16_t sequence_number) {
  std::lock_guard<std::mutex> guard(lock_);
  if (mode_ == HistoryMode::kOff) return;
  auto it = packets_.find(sequence_number);
  if (it == packets_.end()) return;
  it->second.acked = true;
  if (cull_on_ack_) RemoveEntry(it);
}

void RtpPacketHistory::remove_packet(uint16_t sequence_number) {
  std::lock_guard<std::mutex> guard(lock_);
  if (mode_ == HistoryMode::kOff) return;
  auto it = packets_.find(sequence_number);
  if (it != packets_.end()) RemoveEntry(it);
}

void RtpPacketHistory::drop_acknowledged_frames(uint16_t frame) {
  std::lock_guard<std::mutex> guard(lock_);
  constexpr int64_t kFrameModulus = 4096;
  constexpr int64_t kHalf = kFrameModulus / 2;
  auto mod = [](int64_t v) { return ((v % kFrameModulus) + kFrameModulus) % kFrameModulus; };
  const int64_t target = mod(static_cast<int64_t>(frame) - frame_keep_);
  while (!packets_.empty() && oldest_seq_) {
    auto it = packets_.find(*oldest_seq_);
    if (it == packets_.end()) {
      oldest_seq_ = packets_.begin()->first;
      continue;
    }
    const int64_t f = it->second.frame_id < 0 ? kFrameModulus - 1 : mod(it->second.frame_id);
    const int64_t forward = mod(f - target);
    const int64_t backward = mod(target - f);
    bool remove = false;
    if (f == target) {
      remove = true;
    } else if (std::min(forward, backward) == kHalf) {
      remove = !(target < f);
    } else {
      remove = forward > kHalf;
    }
    if (!remove) return;
    RemoveEntry(it);
  }
}

void RtpPacketHistory::get_retransmit_stats(int64_t window_ms, int32_t* resend_span_ms,
                                            int32_t* resend_count) {
  std::lock_guard<std::mutex> guard(lock_);
  const int32_t span = resend_span_window_.max_within(window_ms);
  const int32_t count = resend_count_window_.max_within(window_ms);
  if (resend_span_ms != nullptr) *resend_span_ms = std::max(span, 0);
  if (resend_count != nullptr) *resend_count = std::max(count, 0);
}

// ---- audio forward retransmission ----

namespace {
// Settings slots: allowed delay, low RTT, high RTT, rate cap.
constexpr int kForwardAllowDelaySlot = 0;
constexpr int kForwardHighRttSlot = 2;
}  // namespace

AudioForwardRetransmitter::AudioForwardRetransmitter(PacedSenderInterface* pacer,
                                                     RtpPacketHistory* history,
                                                     int64_t capture_offset_ms,
                                                     VXRateLimiter* rate_limiter,
                                                     const AudioForwardRetransmitSettings& settings,
                                                     uint64_t stream_key)
    : high_rtt_ms_(static_cast<int16_t>(settings.values[kForwardHighRttSlot])),
      history_(history),
      pacer_(pacer),
      rate_limiter_(rate_limiter),
      capture_offset_ms_(capture_offset_ms),
      stream_key_(stream_key),
      allow_delay_ms_(settings.values[kForwardAllowDelaySlot]) {}

void AudioForwardRetransmitter::apply_settings(const AudioForwardRetransmitSettings& settings) {
  allow_delay_ms_ = settings.values[kForwardAllowDelaySlot];
  high_rtt_ms_ = static_cast<int16_t>(settings.values[kForwardHighRttSlot]);
}

void AudioForwardRetransmitter::update_rate(const Rate& rate, uint64_t cap, int64_t now_ms) {
  copies_ = rate.copies;
  allow_delay_ms_ = rate.allow_delay_ms;
  const uint64_t wanted = std::min(rate.resends, cap);
  if (max_resends_ == 0 && wanted != 0) active_since_ms_ = now_ms;
  if (wanted == 0) active_since_ms_ = 0;
  max_resends_ = wanted;
}

int64_t AudioForwardRetransmitter::resend_sweep(int64_t now_ms) {
  if (max_resends_ == 0 || history_ == nullptr || pacer_ == nullptr) return 0;
  std::vector<PacketState> states;
  history_->get_all_packet_states(&states);
  static constexpr std::array<uint8_t, 12> kFrameInfo = {1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  int64_t queued = 0;
  for (const PacketState& state : states) {
    if (state.times_retransmitted >= max_resends_) continue;
    if (!state.send_time_ms || *state.send_time_ms == 0 || state.acked) continue;
    if (now_ms - state.first_send_ms >= max_age_ms_) continue;
    if (state.first_send_ms < active_since_ms_) continue;
    if (now_ms - *state.send_time_ms < resend_spacing_ms_) continue;
    if (rate_limiter_ != nullptr && !rate_limiter_->try_use_rate(state.packet_size)) continue;
    pacer_->insert_packet(0, 1, stream_key_, state.rtp_sequence_number,
                          state.capture_time_ms + capture_offset_ms_, state.packet_size, true,
                          false, kFrameInfo);
    queued += static_cast<int64_t>(state.packet_size);
  }
  return queued;
}

bool AudioForwardRetransmitter::may_resend(int64_t first_send_ms, int64_t now_ms) const {
  const int64_t elapsed = now_ms - first_send_ms;
  const int64_t budget = rtt_ms_ < high_rtt_ms_ ? allow_delay_ms_ : allow_delay_ms_ + 100;
  const int64_t floor = std::min(rtt_cap_ms_, rtt_ms_) +
                        int64_t{resend_spacing_ms_} * static_cast<int64_t>(max_resends_);
  return elapsed < budget && elapsed > floor;
}

}  // namespace vexa
