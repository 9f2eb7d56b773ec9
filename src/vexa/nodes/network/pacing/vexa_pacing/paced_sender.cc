#include "src/vexa/nodes/network/pacing/vexa_pacing/paced_sender.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "webrtc/rtc_base/logging.h"

namespace vexa {

// ---- SendBudget ----

void SendBudget::Clamp() { remaining_ = std::min(std::max(-max_bytes_, remaining_), max_bytes_); }

void SendBudget::set_target_rate_kbps(int32_t kbps) {
  target_kbps_ = kbps;
  max_bytes_ = int64_t{kbps} * window_ms_ / 8;
  Clamp();
}

void SendBudget::increase(int64_t delta_ms) {
  const int64_t bytes = int64_t{target_kbps_} * delta_ms / 8;
  if (remaining_ < 0 || can_build_up_underuse_) {
    remaining_ = std::min(remaining_ + bytes, max_bytes_);
  } else {
    remaining_ = std::min(bytes, max_bytes_);
  }
}

void SendBudget::use(uint64_t bytes) {
  const int64_t n = static_cast<int64_t>(std::min<uint64_t>(bytes, INT64_MAX / 2));
  remaining_ = std::max(remaining_ - n, -max_bytes_);
}

void SendBudget::clear() {
  target_kbps_ = 0;
  remaining_ = 0;
}

void SendBudget::set_window(int64_t window_ms, bool trim) {
  if (window_ms != window_ms_) {
    if (window_ms > 0) {
      can_build_up_underuse_ = true;
      window_ms_ = std::min(window_ms, kDefaultWindowMs);
    } else {
      can_build_up_underuse_ = false;
      window_ms_ = kDefaultWindowMs;
    }
    max_bytes_ = int64_t{target_kbps_} * window_ms_ / 8;
    Clamp();
  }
  if (trim) {
    const int64_t five_ms = int64_t{target_kbps_} * 5 / 8;
    if (remaining_ > 2 * five_ms) remaining_ = std::min(max_bytes_, five_ms);
  }
}

// ---- PacedSender ----

PacedSender::PacedSender(const VXClock* clock, PacketSender* packet_sender)
    : clock_(clock),
      packet_sender_(packet_sender),
      last_timestamp_ms_(clock->now() / 1000000),
      time_last_process_us_(clock->now() / 1000),
      time_last_send_us_(clock->now() / 1000),
      queue_(clock->now() / 1000000) {
  media_budget_.increase(kMinPacketIntervalMs);
  padding_budget_.increase(kMinPacketIntervalMs);
}

PacedSender::~PacedSender() = default;

int64_t PacedSender::MonotonicMs() {
  const int64_t reading = clock_->now() / 1000000;
  if (reading < last_timestamp_ms_) {
    RTC_LOG(LS_WARNING) << "Non-monotonic clock behavior observed. Previous timestamp: "
                        << last_timestamp_ms_ << ", new timestamp: " << reading;
    return last_timestamp_ms_;
  }
  last_timestamp_ms_ = reading;
  return reading;
}

bool PacedSender::Congested() const {
  return congestion_window_bytes_ != -1 && outstanding_bytes_ >= congestion_window_bytes_;
}

void PacedSender::create_probe_cluster(const ProbeClusterConfig& config) {
  std::lock_guard<std::mutex> guard(lock_);
  int64_t bitrate = config.target_bitrate_bps;
  if (bitrate == std::numeric_limits<int64_t>::max() ||
      bitrate == std::numeric_limits<int64_t>::min()) {
    bitrate = 0;
  }
  if (bitrate > INT32_MAX || bitrate <= 0) return;
  prober_.create_probe_cluster(static_cast<int32_t>(bitrate), MonotonicMs(), config);
}

void PacedSender::configure(const PacerConfig& config) {
  if (config.pacer_delay) RTC_LOG(LS_WARNING) << " pacer_delay:" << *config.pacer_delay;
  if (config.pacer_times) RTC_LOG(LS_WARNING) << " pacer_times:" << *config.pacer_times;
  if (config.pacer_unique_queue) {
    RTC_LOG(LS_WARNING) << " pacer_unique_queue:" << *config.pacer_unique_queue;
  }
  if (config.pacer_switch_mode) {
    RTC_LOG(LS_WARNING) << " pacer_switch_mode:" << *config.pacer_switch_mode;
  }
  if (config.pacer_enable_stream_pacing) {
    RTC_LOG(LS_WARNING) << " pacer_enable_stream_pacing:" << *config.pacer_enable_stream_pacing;
  }
  set_pacer_params(config.pacer_delay.value_or(2000), config.pacer_times.value_or(6.0f),
                   config.pacer_unique_queue.value_or(true),
                   config.pacer_enable_stream_pacing.value_or(false));
}

void PacedSender::set_pacer_params(int64_t queue_limit_ms, float pacing_factor, bool unique_queue,
                                   bool switch_mode) {
  std::lock_guard<std::mutex> guard(lock_);
  if (queue_limit_ms > 0) {
    queue_time_limit_ms_ = queue_limit_ms;
    RTC_LOG(LS_WARNING) << "PacedSender queuelimit: " << queue_limit_ms;
  }
  if (pacing_factor > 0) {
    pacing_factor_ = pacing_factor;
    RTC_LOG(LS_WARNING) << "PacedSender pacing_factor: " << pacing_factor;
  }
  unique_queue_ = unique_queue;
  switch_mode_enabled_ = switch_mode;
  RTC_LOG(LS_WARNING) << "PacedSender enable_unique_queue_: " << unique_queue;
  RTC_LOG(LS_WARNING) << "PacedSender enable_switch_mode_: " << switch_mode;
}

void PacedSender::pause() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!paused_) RTC_LOG(LS_INFO) << "PacedSender paused.";
  paused_ = true;
  queue_.set_pause_state(true, MonotonicMs());
}

void PacedSender::resume() {
  std::lock_guard<std::mutex> guard(lock_);
  if (paused_) RTC_LOG(LS_INFO) << "PacedSender resumed.";
  paused_ = false;
  queue_.set_pause_state(false, MonotonicMs());
}

void PacedSender::set_direct_mode(bool on) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!switch_mode_enabled_ || on == direct_mode_) return;
  direct_mode_ = on;
  if (on) {
    drained_in_direct_mode_ = queue_.empty();
    return;
  }
  if (drained_in_direct_mode_) {
    media_budget_.clear();
    padding_budget_.clear();
  }
  drained_in_direct_mode_ = false;
}

bool PacedSender::is_direct_mode_drained() {
  std::lock_guard<std::mutex> guard(lock_);
  return switch_mode_enabled_ && drained_in_direct_mode_;
}

void PacedSender::set_congestion_window(int64_t bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  congestion_window_bytes_ = bytes;
}

void PacedSender::update_outstanding_data(int64_t bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  outstanding_bytes_ = bytes;
}

void PacedSender::set_probing_enabled(bool enabled) {
  std::lock_guard<std::mutex> guard(lock_);
  prober_.set_enabled(enabled);
}

void PacedSender::set_estimated_bitrate(uint32_t bps) {
  if (bps == 0) RTC_LOG(LS_ERROR) << "PacedSender is not designed to handle 0 bitrate.";
  std::lock_guard<std::mutex> guard(lock_);
  estimated_bitrate_bps_ = bps;
  padding_budget_.set_target_rate_kbps(
      static_cast<int32_t>(std::min(bps / 1000, max_padding_bitrate_kbps_)));
  pacing_bitrate_kbps_ = static_cast<uint32_t>(
      static_cast<float>(std::max(bps / 1000, min_send_bitrate_kbps_)) * pacing_factor_);
}

void PacedSender::set_send_bitrate_limits(int32_t min_send_bps, int32_t max_padding_bps) {
  std::lock_guard<std::mutex> guard(lock_);
  min_send_bitrate_kbps_ = static_cast<uint32_t>(std::max(min_send_bps, 0) / 1000);
  pacing_bitrate_kbps_ = static_cast<uint32_t>(
      static_cast<float>(std::max(min_send_bitrate_kbps_, estimated_bitrate_bps_ / 1000)) *
      pacing_factor_);
  max_padding_bitrate_kbps_ = static_cast<uint32_t>(std::max(max_padding_bps, 0) / 1000);
  padding_budget_.set_target_rate_kbps(static_cast<int32_t>(
      std::min(max_padding_bitrate_kbps_, estimated_bitrate_bps_ / 1000)));
}

void PacedSender::set_pacing_rates(uint32_t pacing_bps, uint32_t padding_bps) {
  std::lock_guard<std::mutex> guard(lock_);
  pacing_bitrate_kbps_ =
      static_cast<uint32_t>(static_cast<float>(pacing_bps) * pacing_factor_) / 1000;
  padding_budget_.set_target_rate_kbps(static_cast<int32_t>(padding_bps / 1000));
}

void PacedSender::set_pacing_rates_tagged(uint32_t pacing_bps, uint32_t padding_bps, int32_t tag) {
  std::lock_guard<std::mutex> guard(lock_);
  pacing_bitrate_kbps_ = pacing_bps / 1000;
  padding_budget_.set_target_rate_kbps(static_cast<int32_t>(padding_bps / 1000));
  pacing_tag_ = tag;
}

void PacedSender::set_media_budget_window(int32_t window_ms, bool trim) {
  std::lock_guard<std::mutex> guard(lock_);
  media_budget_.set_window(window_ms, trim);
}

void PacedSender::insert_packet(int32_t priority, int32_t media_kind, uint64_t stream_key,
                                uint16_t sequence_number, int64_t capture_time_ms, uint64_t size,
                                bool retransmission, bool media,
                                const std::array<uint8_t, 12>& frame_info) {
  std::lock_guard<std::mutex> guard(lock_);
  const int64_t now = MonotonicMs();
  prober_.on_incoming_packet(size, now);
  RoundRobinPacketQueue::Packet packet;
  packet.priority = priority;
  packet.media_kind = media_kind;
  packet.stream_key = (unique_queue_ && !media) ? stream_key + 1 : stream_key;
  packet.sequence_number = sequence_number;
  packet.capture_time_ms = capture_time_ms < 0 ? now : capture_time_ms;
  packet.enqueue_time_ms = now;
  packet.size = size;
  packet.retransmission = retransmission;
  packet.enqueue_order = packet_counter_++;
  packet.media = media;
  packet.frame_info = frame_info;
  queue_.push(packet);
  drained_in_direct_mode_ = false;
}

void PacedSender::get_stats(PacerStats* stats) {
  if (stats == nullptr) return;
  *stats = PacerStats();
  {
    std::lock_guard<std::mutex> guard(lock_);
    stats->average_queue_time_ms = queue_.average_queue_time_ms();
  }
  stats->expected_queue_time_ms = expected_queue_time_ms();
}

void PacedSender::set_account_for_audio_packets(bool on) {
  std::lock_guard<std::mutex> guard(lock_);
  account_for_audio_ = on;
}

int64_t PacedSender::oldest_packet_wait_ms() {
  std::lock_guard<std::mutex> guard(lock_);
  const int64_t oldest = queue_.oldest_enqueue_time_ms();
  return oldest == 0 ? 0 : MonotonicMs() - oldest;
}

int64_t PacedSender::queue_size_packets() {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int64_t>(queue_.size_in_packets());
}

int64_t PacedSender::queue_size_bytes() {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int64_t>(queue_.size_in_bytes());
}

int64_t PacedSender::first_sent_packet_time_ms() {
  std::lock_guard<std::mutex> guard(lock_);
  return first_sent_packet_ms_;
}

int64_t PacedSender::expected_queue_time_ms() {
  std::lock_guard<std::mutex> guard(lock_);
  // No rate yet: nothing can be promised, and no division by zero.
  if (pacing_bitrate_kbps_ == 0) return 0;
  return static_cast<int64_t>(queue_.size_in_bytes() * 8 / pacing_bitrate_kbps_);
}

int64_t PacedSender::time_until_next_process() {
  std::lock_guard<std::mutex> guard(lock_);
  const int64_t elapsed_ms = (NowUs() - time_last_process_us_ + 500) / 1000;
  if (paused_) return std::max<int64_t>(500 - elapsed_ms, 0);
  if (prober_.is_probing()) {
    const int32_t t = prober_.time_until_next_probe(MonotonicMs());
    if (t > 0) return t;
    if (t == 0 && !probing_send_failure_) return 0;
  }
  return std::max<int64_t>(kMinPacketIntervalMs - elapsed_ms, 0);
}

void PacedSender::OnPaddingSent(int64_t bytes) {
  if (bytes != 0) {
    outstanding_bytes_ += bytes;
    media_budget_.use(static_cast<uint64_t>(std::max<int64_t>(bytes, 0)));
    padding_budget_.use(static_cast<uint64_t>(std::max<int64_t>(bytes, 0)));
  }
  time_last_send_us_ = NowUs();
}

void PacedSender::process() {
  std::unique_lock<std::mutex> lock(lock_);
  const int64_t now_us = NowUs();
  int64_t elapsed_ms = (now_us - time_last_process_us_ + 500) / 1000;
  time_last_process_us_ = now_us;
  if (elapsed_ms > kMaxElapsedMs) {
    RTC_LOG(LS_WARNING) << "Elapsed time (" << elapsed_ms << " ms) longer than expected, limiting to "
                        << kMaxElapsedMs << " ms";
    elapsed_ms = kMaxElapsedMs;
  }
  if ((paused_ || Congested()) && now_us - time_last_send_us_ >= kKeepAliveIntervalUs &&
      packet_counter_ != 0) {
    PacingInfo keep_alive;
    lock.unlock();
    const int64_t sent = packet_sender_->time_to_send_padding(1, &keep_alive);
    lock.lock();
    OnPaddingSent(sent);
  }
  if (paused_) return;

  if (elapsed_ms > 0) {
    int64_t target = pacing_bitrate_kbps_;
    const uint64_t queue_bytes = queue_.size_in_bytes();
    if (queue_bytes > 0) {
      queue_.update_queue_time(MonotonicMs());
      const int64_t avg_left =
          std::max<int64_t>(1, queue_time_limit_ms_ - queue_.average_queue_time_ms());
      target = std::max<int64_t>(target, static_cast<int64_t>(queue_bytes * 8) / avg_left);
      if (direct_mode_ && queue_.size_in_packets() < 10) {
        target = std::max<int64_t>(target, static_cast<int64_t>(queue_bytes * 8) / elapsed_ms);
      }
    }
    media_budget_.set_target_rate_kbps(static_cast<int32_t>(std::min<int64_t>(target, INT32_MAX)));
    media_budget_.increase(std::min(elapsed_ms, kMaxBudgetIncreaseMs));
    padding_budget_.increase(std::min(elapsed_ms, kMaxBudgetIncreaseMs));
  }

  const bool is_probing = prober_.is_probing();
  PacingInfo pacing_info;
  pacing_info.extra[0] = pacing_tag_;
  pacing_info.extra[1] = static_cast<int32_t>(std::min<uint32_t>(pacing_bitrate_kbps_, INT32_MAX));
  int32_t recommended = 0;
  if (is_probing) {
    pacing_info = prober_.current_cluster();
    recommended = prober_.recommended_min_probe_size();
  }
  int64_t bytes_sent = 0;

  while (!queue_.empty() && !paused_) {
    const RoundRobinPacketQueue::Packet packet = queue_.begin_pop();
    if (Congested() ||
        (media_budget_.bytes_remaining() == 0 && pacing_info.probe_cluster_id == -1)) {
      queue_.cancel_pop();
      break;
    }
    const uint64_t key =
        (unique_queue_ && !packet.media) ? packet.stream_key - 1 : packet.stream_key;
    int32_t sent_now = 0;
    lock.unlock();
    const bool done =
        packet_sender_->time_to_send_packet(key, packet.sequence_number, packet.capture_time_ms,
                                            packet.retransmission, &pacing_info, &sent_now,
                                            packet.media);
    lock.lock();
    if (!done) {
      queue_.cancel_pop();
      break;
    }
    if (sent_now > 0) bytes_sent += static_cast<int64_t>(packet.size);
    if (first_sent_packet_ms_ == -1) first_sent_packet_ms_ = MonotonicMs();
    if (packet.priority != 0 || account_for_audio_) {
      if (sent_now != 0) {
        outstanding_bytes_ += static_cast<int64_t>(packet.size);
        media_budget_.use(packet.size);
        padding_budget_.use(packet.size);
      }
      time_last_send_us_ = NowUs();
    }
    queue_.finish_pop();
    if (is_probing && bytes_sent > recommended) break;
  }

  if (queue_.empty() && !Congested() && packet_counter_ != 0) {
    const int64_t needed =
        is_probing ? static_cast<int32_t>(recommended - bytes_sent) : padding_budget_.bytes_remaining();
    if (needed > 0) {
      lock.unlock();
      const int64_t sent = packet_sender_->time_to_send_padding(needed, &pacing_info);
      lock.lock();
      bytes_sent += sent;
      OnPaddingSent(sent);
    }
  }
  if (is_probing) {
    probing_send_failure_ = bytes_sent == 0;
    if (bytes_sent != 0) {
      prober_.probe_sent(MonotonicMs(),
                         static_cast<int32_t>(std::min<int64_t>(bytes_sent, INT32_MAX)));
    }
  }
  drained_in_direct_mode_ = direct_mode_ && queue_.empty();
}

void PacedSender::set_queue_time_limit(int32_t ms) {
  std::lock_guard<std::mutex> guard(lock_);
  queue_time_limit_ms_ = ms;
}

void PacedSender::set_stream_active(int32_t media_kind, uint64_t stream_key, bool active) {
  std::lock_guard<std::mutex> guard(lock_);
  StreamSettings& settings = stream_settings_[stream_key];
  settings.media_kind = media_kind;
  settings.active = active;
}

void PacedSender::set_stream_rate(int32_t media_kind, uint64_t stream_key, int64_t bps) {
  std::lock_guard<std::mutex> guard(lock_);
  StreamSettings& settings = stream_settings_[stream_key];
  settings.media_kind = media_kind;
  settings.rate_bps = bps;
}

void PacedSender::set_stream_feedback_rate(int32_t media_kind, uint64_t stream_key, int64_t bps) {
  std::lock_guard<std::mutex> guard(lock_);
  StreamSettings& settings = stream_settings_[stream_key];
  settings.media_kind = media_kind;
  settings.feedback_rate_bps = bps;
}

void PacedSender::set_pipeline_share(int32_t media_kind, int64_t share, uint32_t total_bps) {
  std::lock_guard<std::mutex> guard(lock_);
  pipeline_shares_[media_kind] = PipelineShare{share, total_bps};
}

std::map<uint64_t, PacedSender::StreamSettings> PacedSender::stream_settings() {
  std::lock_guard<std::mutex> guard(lock_);
  return stream_settings_;
}

std::map<int32_t, PacedSender::PipelineShare> PacedSender::pipeline_shares() {
  std::lock_guard<std::mutex> guard(lock_);
  return pipeline_shares_;
}

uint32_t PacedSender::pacing_bitrate_kbps() {
  std::lock_guard<std::mutex> guard(lock_);
  return pacing_bitrate_kbps_;
}

int32_t PacedSender::padding_target_kbps() {
  std::lock_guard<std::mutex> guard(lock_);
  return padding_budget_.target_rate_kbps();
}

int64_t PacedSender::outstanding_bytes() {
  std::lock_guard<std::mutex> guard(lock_);
  return outstanding_bytes_;
}

}  // namespace vexa
