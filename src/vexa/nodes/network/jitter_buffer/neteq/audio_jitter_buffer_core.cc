#include "src/vexa/nodes/network/jitter_buffer/neteq/audio_jitter_buffer_core.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/audio_payload_reader.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/multi_delay_peak_detector.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/serial_order.h"

namespace vexa {

namespace {
constexpr int64_t kAjbStartPhaseMs = 2000;
constexpr uint64_t kAjbStartPhaseMaxPackets = 49;
constexpr size_t kAjbDelayHistory = 20;
}  // namespace

AudioJitterBufferCore::AudioJitterBufferCore(const VXClock& clock,
                                             const VXNetAudioJitterBufferConfig& config,
                                             int32_t min_time_scale_interval)
    : clock_(clock),
      config_(config),
      min_time_scale_interval_(min_time_scale_interval),
      wall_offset_ms_(SystemTimeMillis() - clock.now() / 1000000) {}

AudioJitterBufferCore::~AudioJitterBufferCore() {
  // The delay manager refers to the peak detector and the tick timer, the
  // stopwatches to the tick timer: release in reverse order of use.
  local_mute_stopwatch_.reset();
  last_extraction_.stopwatch.reset();
  timescale_stopwatch_.reset();
  nack_.reset();
  packet_buffer_.reset();
  delay_manager_.reset();
  peak_detector_.reset();
  buffer_level_filter_.reset();
  tick_timer_.reset();
}

void AudioJitterBufferCore::Setup() {
  local_mute_stopwatch_.reset();
  last_extraction_ = LastExtraction();
  timescale_stopwatch_.reset();
  nack_.reset();
  nack_enabled_ = false;
  packet_buffer_.reset();
  delay_manager_.reset();
  peak_detector_.reset();
  buffer_level_filter_.reset();
  output_size_samples_ = sample_rate_hz_ * 10 / 1000;
  decoder_frame_length_ = 2 * output_size_samples_;
  tick_timer_ = std::make_unique<TickTimer>(clock_, config_.use_steady_clock);
  if (config_.enable_multi_check_peak) {
    peak_detector_ = std::make_unique<MultiDelayPeakDetector>(
        clock_, *tick_timer_, config_.jb_peak_ignore_reordered, config_);
  } else {
    peak_detector_ = std::make_unique<DelayPeakDetector>(clock_, *tick_timer_,
                                                         config_.jb_peak_ignore_reordered, config_);
  }
  delay_manager_ = std::make_unique<DelayManager>(
      clock_, config_.max_packets_in_buffer, static_cast<int32_t>(config_.min_delay),
      *peak_detector_, *tick_timer_, config_);
  delay_manager_->SetMaximumDelay(static_cast<int32_t>(config_.max_delay));
  buffer_level_filter_ = std::make_unique<BufferLevelFilter>(config_);
  packet_buffer_ = std::make_unique<PacketBuffer>(config_.max_packets_in_buffer, tick_timer_.get(),
                                                  config_.jb_rm_duplicates,
                                                  config_.max_span_delay_ms);
  ResetTimescaleCountdown(min_time_scale_interval_ + 1);
  EnableNack(config_.max_nack_list_size);
  first_packet_ = true;
  packet_played_ = false;
  pull_count_ = 0;
  reset_pending_ = false;
  statistics_ = std::make_unique<StatisticsCalculator>();
}

void AudioJitterBufferCore::EnableNack(uint32_t max_list_size) {
  if (!nack_enabled_) {
    nack_ = NackTracker::Create(clock_, static_cast<uint32_t>(config_.nack_threshold_packets),
                                config_.max_nack_request_times);
    nack_enabled_ = true;
    nack_->SetSampleRate(static_cast<uint32_t>(sample_rate_hz_));
  }
  nack_->SetMaxListSize(max_list_size);
}

void AudioJitterBufferCore::DisableNack() {
  nack_.reset();
  nack_enabled_ = false;
}

void AudioJitterBufferCore::AddPayloadType(uint8_t payload_type, const AudioCodecInfo& info) {
  payload_types_.emplace(payload_type, info);
}

const AudioCodecInfo* AudioJitterBufferCore::FindCodec(uint8_t payload_type) const {
  auto it = payload_types_.find(payload_type);
  return it == payload_types_.end() ? nullptr : &it->second;
}

void AudioJitterBufferCore::SetSampleRate(int32_t sample_rate_hz) {
  VD_LOGI << "SetSampleRate: " << sample_rate_hz;
  sample_rate_hz_ = sample_rate_hz;
  output_size_samples_ = static_cast<int32_t>(static_cast<uint32_t>(sample_rate_hz) * 10 / 1000);
  decoder_frame_length_ = 2 * output_size_samples_;
}

void AudioJitterBufferCore::ComputeTimestampRatio(
    const std::vector<std::pair<uint16_t, uint32_t>>& list) {
  timestamp_ratio_ = 0;
  if (list.size() < 2) return;
  auto newest = list.front();
  auto oldest = list.front();
  for (const auto& entry : list) {
    if (AudioSeqNewer(entry.first, newest.first)) newest = entry;
    if (AudioSeqNewer(oldest.first, entry.first)) oldest = entry;
  }
  const uint32_t seq_span = static_cast<uint16_t>(newest.first - oldest.first);
  const uint32_t ts_span = newest.second - oldest.second;
  if (ts_span >= 1 && ts_span <= 1919999 && seq_span >= 1 && seq_span <= 99 &&
      packet_duration_samples_ > 0) {
    timestamp_ratio_ = static_cast<double>(ts_span) / seq_span / packet_duration_samples_;
  }
}

int32_t AudioJitterBufferCore::InsertPacket(const AudioRtpPacketIn& packet) {
  if (delay_manager_ == nullptr) return -1;
  if (packet.payload == nullptr || packet.size == 0) {
    delay_manager_->SkipSequenceNumber();
    return 0;
  }
  if (InsertProper(packet) < 0) {
    VD_LOGE << " audio jitterbuffer pt: " << static_cast<int>(packet.payload_type)
            << ", Failed to insert packet";
    return -1;
  }
  return 0;
}

void AudioJitterBufferCore::SplitFrames(BufferedPacket&& record, PacketBuffer::PacketList* out) {
  const AudioCodecInfo* info = FindCodec(record.payload_type);
  if (info == nullptr) {
    VD_LOGE << "parse_payload_type not found pt: " << static_cast<int>(record.payload_type);
    return;
  }
  const bool enabled = config_.padding_redundancy_enabled;
  const uint8_t* p = record.payload.data();
  const size_t size = record.payload.size();
  if (HasPaddingFrameCopy(info->codec_id, p, size, enabled)) {
    const int32_t d = PacketDurationSamples(*info, p, size, false, enabled);
    if (d > 0) {
      BufferedPacket copy;
      copy.timestamp = record.timestamp - static_cast<uint32_t>(d);
      copy.sequence_number = record.sequence_number;
      copy.payload_type = record.payload_type;
      copy.payload = record.payload;
      copy.priority = record.priority;
      copy.voice_activity = record.voice_activity;
      copy.session_id = record.session_id;
      copy.session_id_extra = record.session_id_extra;
      copy.codec_id = record.codec_id;
      copy.frame_role = 1;
      out->push_back(std::move(copy));
    }
  }
  if (HasRedundantCopy(info->codec_id, p, size, enabled)) {
    const int32_t d = PacketDurationSamples(*info, p, size, true, enabled);
    const int32_t distance = RedundancyDistance(info->codec_id, p, size, enabled);
    if (d > 0 && distance > 0) {
      BufferedPacket copy;
      copy.timestamp = record.timestamp - static_cast<uint32_t>(d) * static_cast<uint32_t>(distance);
      copy.sequence_number = record.sequence_number;
      copy.payload_type = record.payload_type;
      copy.payload = record.payload;
      copy.priority.redundancy_level = 2;
      copy.priority.retransmission_level = record.priority.retransmission_level;
      copy.voice_activity = record.voice_activity;
      copy.session_id = record.session_id;
      copy.session_id_extra = record.session_id_extra;
      copy.codec_id = record.codec_id;
      copy.frame_role = 0;
      out->push_back(std::move(copy));
    }
  }
  out->push_back(std::move(record));
}

int32_t AudioJitterBufferCore::InsertProper(const AudioRtpPacketIn& packet) {
  const int64_t now = NowMs();
  if (packet.payload == nullptr || packet.size == 0) {
    VD_LOGE << "payload is empty";
    return -1;
  }
  if (!first_packet_ && now - first_packet_ms_ < kAjbStartPhaseMs &&
      packet_buffer_->PacketCount() > kAjbStartPhaseMaxPackets) {
    VD_LOGW << "too many audio packet in start phase";
    packet_buffer_->Flush(true);
  }
  const AudioCodecInfo* info = FindCodec(packet.payload_type);
  if (info == nullptr) {
    VD_LOGE << "query codec info fail pt: " << static_cast<int>(packet.payload_type);
    return -1;
  }
  uint32_t timestamp = packet.timestamp;
  if (info->codec_id == 10004 && (info->audio_object_type == 5 || info->audio_object_type == 29)) {
    timestamp *= 2;
    he_aac_timestamps_ = true;
  }
  BufferedPacket record;
  record.timestamp = timestamp;
  record.sequence_number = packet.sequence_number;
  record.payload_type = packet.payload_type;
  record.payload.assign(packet.payload, packet.payload + packet.size);
  if (packet.kind == 4) {
    record.arrival_time = packet.arrival_time;
  } else if (packet.kind == 5) {
    record.priority.redundancy_level = 1;
  } else if (packet.kind == 6) {
    record.priority.retransmission_level = 1;
  }
  record.voice_activity = packet.voice_activity;
  record.session_id = packet.session_id;
  record.session_id_extra = packet.session_id_extra;
  record.decode_timestamp = packet.decode_timestamp;
  record.codec_id = static_cast<uint32_t>(info->codec_id);
  record.frame_role = 2;
  record.header_text = packet.header_text;

  const bool is_dtx = packet.size < 3;
  const int32_t duration = PacketDurationSamples(*info, packet.payload, packet.size, false,
                                                 config_.padding_redundancy_enabled);
  const int32_t rate = info->sample_rate_hz;
  if (rate < 1) {
    VD_LOGE << "invalid payload samplerate: " << rate;
    return -1;
  }
  if (first_packet_) {
    packet_buffer_->Flush(true);
    playout_timestamp_ = timestamp;
  }
  if (nack_enabled_) {
    if (first_packet_) nack_->Reset();
    nack_->OnPacketReceived(packet.sequence_number, timestamp, packet.kind);
    if (config_.enable_adapt_scale) delay_manager_->SetRecentLoss(nack_->GapAddedWithin(2000));
  }
  if (hooks_.stamp) hooks_.stamp(record);
  PacketBuffer::PacketList frames;
  SplitFrames(std::move(record), &frames);
  const size_t frame_count = frames.size();
  if (frame_count == 0) return -1;
  const int32_t code = packet_buffer_->InsertPacketList(&frames, &current_payload_type_,
                                                        &current_cng_payload_type_,
                                                        statistics_.get());
  bool force_rate_check = false;
  if (code == PacketBuffer::kFlushed || code == PacketBuffer::kLightFlushed) {
    reset_pending_ = true;
    force_rate_check = true;
    if (code == PacketBuffer::kLightFlushed) light_flush_pending_ = true;
  } else if (code == PacketBuffer::kDuplicatePacket) {
    if (config_.jb_rm_duplicates) return 0;
  } else if (code != PacketBuffer::kOk) {
    VD_LOGE << "insert packet buffer fail";
    return -1;
  }
  if (first_packet_) {
    VD_LOGI << "audio jitter buffer in pipeline " << config_.pipeline_id << " receive first packet";
    first_packet_ = false;
    first_packet_ms_ = now;
    reset_pending_ = true;
    pull_count_ = 0;
    force_rate_check = true;
  }
  if (!packet_buffer_->IsEmpty()) {
    const BufferedPacket* head = packet_buffer_->PeekFirstPacket();
    const AudioCodecInfo* head_info = FindCodec(head->payload_type);
    if (head_info == nullptr) {
      VD_LOGE << "query codec infor fail pt: " << static_cast<int>(head->payload_type);
      return -1;
    }
    const bool rate_differs = head_info->sample_rate_hz != sample_rate_hz_;
    if (force_rate_check || rate_differs) {
      if (rate_differs) {
        SetSampleRate(head_info->sample_rate_hz);
        reset_pending_ = true;
      }
      if (nack_enabled_) {
        nack_->Reset();
        nack_->SetSampleRate(static_cast<uint32_t>(sample_rate_hz_));
        nack_->OnPacketReceived(packet.sequence_number, timestamp, packet.kind);
      }
    }
  }
  if (frame_count > 0) {
    const int32_t total = duration * static_cast<int32_t>(frame_count);
    const float total_ms = static_cast<float>(total) * 1000.0f / static_cast<float>(rate);
    if (total != packet_duration_samples_ ||
        std::fabs(delay_manager_->PacketLengthMs() - total_ms) > 1.0f) {
      packet_duration_samples_ = total;
      delay_manager_->SetPacketAudioLength(total_ms);
      if (config_.force_play_threshold_ms > 0) {
        packet_buffer_->late_margin =
            static_cast<int32_t>(static_cast<int64_t>(config_.force_play_threshold_ms) * rate * 5 / 1000);
      }
    }
  }
  const int32_t window = config_.jb_rm_duplicates ? rate / 5 : rate / 10;
  const int32_t lag = static_cast<int32_t>(timestamp + static_cast<uint32_t>(window) - playout_timestamp_);
  if ((config_.enable_rtx_handling || lag >= 0) && !reset_pending_) {
    LongTermMuteUpdate();
    const bool duplicate = code == PacketBuffer::kDuplicatePacket;
    if (config_.enable_quick_respond_histogram) {
      delay_manager_->UpdateQuickRespond(packet.sequence_number, timestamp, rate, duration, is_dtx,
                                         timestamp_ratio_, duplicate);
    } else {
      delay_manager_->Update(packet.sequence_number, timestamp, rate, is_dtx, timestamp_ratio_,
                             duplicate);
    }
  }
  return 0;
}

void AudioJitterBufferCore::SetLocallyMuted(bool muted) {
  if (!muted) {
    local_mute_stopwatch_.reset();
  } else if (local_mute_stopwatch_ == nullptr && tick_timer_ != nullptr) {
    local_mute_stopwatch_ = tick_timer_->GetNewStopwatch();
  }
}

void AudioJitterBufferCore::LongTermMuteUpdate() {
  if (config_.local_audio_lt_mute_ms <= 0 || config_.is_screen_audio) return;
  local_mute_long_term_ = local_mute_stopwatch_ != nullptr &&
                          local_mute_stopwatch_->ElapsedMs() > config_.local_audio_lt_mute_ms;
  delay_manager_->SetLongTermMute(local_mute_long_term_, false);
  if (local_mute_long_term_) {
    packet_buffer_->set_max_packets(config_.max_packets_in_buffer * 3 / 2);
    delay_manager_->SetMaximumDelay(static_cast<int32_t>(config_.max_delay * 3 / 2));
  } else if (packet_buffer_->PacketCount() <= config_.max_packets_in_buffer) {
    packet_buffer_->set_max_packets(config_.max_packets_in_buffer);
    delay_manager_->SetMaximumDelay(static_cast<int32_t>(config_.max_delay));
  }
}

void AudioJitterBufferCore::ResetTimescaleCountdown(int32_t ticks) {
  timescale_stopwatch_ = tick_timer_->GetNewStopwatch();
  timescale_ticks_ = ticks;
}

bool AudioJitterBufferCore::TimescaleCountdownRunning() const {
  if (timescale_stopwatch_ == nullptr) return false;
  const int64_t elapsed_ticks = timescale_stopwatch_->ElapsedMs() / tick_timer_->ms_per_tick();
  return elapsed_ticks < timescale_ticks_;
}

int64_t AudioJitterBufferCore::BufferedSamples(bool with_dtx_gaps) {
  dtx_in_buffer_ = false;
  int64_t count = 0;
  int32_t duration = decoder_frame_length_;
  bool have_prev = false;
  uint32_t prev_ts = 0;
  bool prev_dtx = false;
  const bool from_last = with_dtx_gaps && last_extraction_.valid &&
                         last_extraction_.after_ten_pulls && last_extraction_.dtx;
  if (from_last) {
    have_prev = true;
    prev_ts = last_extraction_.timestamp;
    prev_dtx = true;
  }
  for (const BufferedPacket& record : packet_buffer_->packets()) {
    const AudioCodecInfo* info = FindCodec(record.payload_type);
    if (info == nullptr) {
      VD_LOGE << "payload_type not found pt: " << static_cast<int>(record.payload_type);
      return -1;
    }
    const int32_t d = PacketDurationSamples(*info, record.payload.data(), record.payload.size(),
                                            record.priority.redundancy_level == 2,
                                            config_.padding_redundancy_enabled);
    if (d != 0) duration = d;
    if (have_prev && record.timestamp == prev_ts) continue;
    count += duration;
    const bool dtx = record.payload.size() < 3;
    if (with_dtx_gaps && config_.enable_adapt_scale) {
      if (have_prev && prev_dtx && packet_duration_samples_ > 0) {
        const int64_t gap = static_cast<int64_t>(static_cast<uint32_t>(record.timestamp - prev_ts)) -
                            duration;
        if (gap > 0) count += gap;
      }
      if (dtx) dtx_in_buffer_ = true;
    }
    have_prev = true;
    prev_ts = record.timestamp;
    prev_dtx = dtx;
  }
  if (from_last && last_extraction_.stopwatch != nullptr) {
    const int64_t since = last_extraction_.stopwatch->ElapsedMs() * sample_rate_hz_ / 1000;
    if (since < count) count -= since;
  }
  return count;
}

int32_t AudioJitterBufferCore::TargetDelayMs() const {
  if (delay_manager_ == nullptr) return 0;
  const int32_t target = delay_manager_->TargetLevel();
  if (config_.enable_target_level_unit_ms) return target;
  if (sample_rate_hz_ <= 0) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(target) * decoder_frame_length_ / 256 * 1000 /
                              sample_rate_hz_);
}

int32_t AudioJitterBufferCore::PublishedDelayMs() const {
  if (buffer_level_filter_ == nullptr) return 0;
  if (decoder_in_dtx_ && (!config_.report_filtered_level_in_dtx || config_.enable_jb_hold_in_dtx)) {
    return TargetDelayMs();
  }
  const int32_t level = buffer_level_filter_->FilteredLevel();
  if (config_.enable_target_level_unit_ms) return level;
  if (sample_rate_hz_ <= 0) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(level) * decoder_frame_length_ / 256 * 1000 /
                              sample_rate_hz_);
}

void AudioJitterBufferCore::ConcealmentFeedback() {
  const bool allowed = !hooks_.concealment_feedback_allowed || hooks_.concealment_feedback_allowed();
  if (!allowed) return;
  if (dtx_reported_ms_ >= 0 && NowMs() - dtx_reported_ms_ < 1000) return;
  delay_manager_->NotifyConcealment(consecutive_expands_);
}

int32_t AudioJitterBufferCore::LevelDecision() {
  int32_t lower = 0, higher = 0, upper = 0;
  delay_manager_->BufferLimits(&lower, &higher, &upper, static_cast<int32_t>(config_.buffer_level));
  const int32_t level = buffer_level_filter_->FilteredLevel();
  if (level >= upper) return kAudioOpAccelerate;
  if (packet_buffer_->PacketCount() > config_.max_packets_in_buffer * 3 / 4) return kAudioOpAccelerate;
  if (config_.max_span_delay_ms > 0 && packet_buffer_->SpanMs() > 0.75 * config_.max_span_delay_ms) {
    return kAudioOpAccelerate;
  }
  if (TimescaleCountdownRunning()) return kAudioOpNormal;
  if (level >= higher) return kAudioOpAccelerate;
  if (level < lower) return kAudioOpPreemptiveExpand;
  return kAudioOpNormal;
}

int32_t AudioJitterBufferCore::AdaptScaleDecision(const AudioPullRequest& request) {
  (void)request;
  if (last_operation_ == kAudioOpExpand) return kAudioOpNormal;
  const int64_t k = pull_count_ - pull_count_at_time_scale_;
  int32_t lowest = 0, low = 0, high = 0, highest = 0;
  const int32_t packets = static_cast<int32_t>(packet_buffer_->PacketCount());
  delay_manager_->BufferLimitsForAdaptScale(&lowest, &low, &high, &highest,
                                            static_cast<int32_t>(config_.buffer_level),
                                            static_cast<int32_t>(config_.buffer_level_range),
                                            packets);
  const int32_t c = current_delay_ms_;
  if (c < low) {
    ++below_count_;
    above_count_ = far_above_count_ = 0;
  } else {
    below_count_ = 0;
    if (c < high) {
      above_count_ = far_above_count_ = 0;
    } else {
      ++above_count_;
      far_above_count_ = c < highest ? 0 : far_above_count_ + 1;
    }
  }
  const double max_packets = static_cast<double>(config_.max_packets_in_buffer);
  if (packets > 0.75 * max_packets) return kAudioOpAccelerate;
  if (config_.max_span_delay_ms > 0 && packet_buffer_->SpanMs() > 0.75 * config_.max_span_delay_ms) {
    return kAudioOpAccelerate;
  }
  int32_t trend = 0;
  int32_t drops = 0;
  if (!delay_history_ms_.empty()) {
    const size_t n = delay_history_ms_.size();
    const int32_t r = n >= 10 ? delay_history_ms_[n - 10] : delay_history_ms_.front();
    trend = r - delay_history_ms_.front();
    for (size_t i = n - 1; i > 0 && delay_history_ms_[i] < delay_history_ms_[i - 1]; --i) ++drops;
  }
  if (trend > -51) {
    if ((far_above_count_ >= 4 || (above_count_ > 10 && packets > 0.6 * max_packets)) && k > 2) {
      return kAudioOpAccelerate;
    }
  }
  if (dtx_in_buffer_) return kAudioOpNormal;
  if (trend >= -30) {
    const int32_t step = (config_.enable_target_level_unit_ms &&
                          buffer_level_filter_->FilteredLevel() > high)
                             ? 20
                             : 50;
    const int32_t diff = c - high;
    const int32_t need = diff > 99 ? step : step + 50;
    int64_t allowed = min_time_scale_interval_;
    if (above_count_ < need + 100) allowed += (need + 100 - above_count_) / 25;
    if (diff < 100) allowed += (high - c + 100) / 10 + 1;
    if (nack_ != nullptr && nack_->GapAddedWithin(1000)) allowed += 5;
    if (above_count_ > need && allowed < k) return kAudioOpAccelerate;
  }
  if (trend < 51) {
    const int32_t t1 = c > 200 ? (c - 200) / 25 + 4 : 4;
    const int32_t t2 = c > 300 ? (c - 300) / 50 + 2 : 2;
    const bool recent_stretch =
        k == 2 && sample_rate_hz_ > 0 && stretched_samples_ * 1000 / sample_rate_hz_ >= 11;
    if (below_count_ > t1 && (k >= 5 || recent_stretch)) return kAudioOpPreemptiveExpand;
    if (below_count_ > t2 && c < lowest && k >= 2) return kAudioOpPreemptiveExpand;
    if (below_count_ >= 1) {
      if (k >= 2 && c <= low && (trend <= -50 || drops >= 5)) return kAudioOpPreemptiveExpand;
      if (k >= 3 && c <= high && trend <= -50 && drops >= 8) return kAudioOpPreemptiveExpand;
    }
    return kAudioOpNormal;
  }
  return kAudioOpNormal;
}

int32_t AudioJitterBufferCore::FutureDecision(int64_t buffered, int64_t span, uint32_t end_ts,
                                              uint32_t packet_ts, int32_t generated_noise) {
  const uint32_t leap = packet_ts - end_ts;
  const int64_t out = output_size_samples_;
  if (last_operation_ == kAudioOpExpand && leap < out * 100 && consecutive_expands_ < 10 &&
      leap > out * consecutive_expands_ &&
      buffer_level_filter_->FilteredLevel() <= delay_manager_->TargetLevel()) {
    expanded_samples_ += out;
    return kAudioOpExpand;
  }
  if (last_operation_ == kAudioOpComfortNoise) {
    const int64_t target = config_.enable_target_level_unit_ms
                               ? static_cast<int64_t>(delay_manager_->TargetLevel()) * sample_rate_hz_ / 1000
                               : static_cast<int64_t>(delay_manager_->TargetLevel()) *
                                     packet_duration_samples_ / 256;
    const bool noise_short =
        AudioTsNewer(packet_ts, end_ts + static_cast<uint32_t>(generated_noise));
    if (config_.jb_not_stretch_in_dtx_cng) {
      const int64_t f = static_cast<int64_t>(sample_rate_hz_) * 50 / 1000;
      if (noise_short || (target > f && span < target - f)) {
        return span <= target ? kAudioOpComfortNoise : kAudioOpNormal;
      }
      return kAudioOpNormal;
    }
    if (buffered > 4 * target || !noise_short ||
        packet_buffer_->PacketCount() > config_.max_packets_in_buffer * 3 / 4) {
      return kAudioOpNormal;
    }
    return kAudioOpComfortNoise;
  }
  if (last_operation_ == kAudioOpExpand) {
    expanded_samples_ = 0;
    return kAudioOpNormal;
  }
  expanded_samples_ += out;
  return kAudioOpExpand;
}

int32_t AudioJitterBufferCore::Decide(const AudioPullRequest& request, const BufferedPacket* next,
                                      int64_t buffered, int64_t span) {
  if (next == nullptr) {
    if (request.decoder_in_dtx) return kAudioOpComfortNoise;
    if (hooks_.on_expand) hooks_.on_expand();
    ConcealmentFeedback();
    return kAudioOpExpand;
  }
  const uint32_t t = next->timestamp;
  const uint32_t end = request.end_timestamp;
  int64_t target_ms = TargetDelayMs();
  if (config_.enable_adapt_scale && consecutive_expands_ > 3 && !delay_history_ms_.empty()) {
    const int32_t n = std::min(consecutive_expands_, 20);
    if (delay_history_ms_.back() - delay_history_ms_.front() - 10 * n < 0) {
      target_ms = std::max<int64_t>(target_ms, 300);
    } else {
      const int64_t h = std::clamp<int64_t>(target_ms / 2, 200, 300);
      if (h < target_ms && (nack_ == nullptr || !nack_->GapAddedWithin(2000))) target_ms = h;
    }
  }
  const int64_t target_samples = static_cast<int64_t>(sample_rate_hz_) * target_ms / 1000;
  if (last_operation_ == kAudioOpExpand && span < target_samples &&
      !packet_buffer_->ContainsDtxPacket() && consecutive_expands_ > 3) {
    return kAudioOpExpand;
  }
  if (t == end) {
    if (config_.enable_adapt_scale) return AdaptScaleDecision(request);
    if (last_operation_ == kAudioOpExpand) return kAudioOpNormal;
    return LevelDecision();
  }
  if (AudioTsNewer(end, t) &&
      (sample_rate_hz_ == 0 || AudioTsNewer(t, end - 5u * static_cast<uint32_t>(sample_rate_hz_)))) {
    return kAudioOpUndefined;
  }
  if (config_.enable_adapt_scale) {
    span = static_cast<int64_t>(packet_buffer_->SamplesWithDtxWait(
               packet_duration_samples_, sample_rate_hz_,
               static_cast<uint64_t>(std::max<int64_t>(BufferedSamples(true), 0)))) +
           static_cast<int64_t>(request.sync_buffer_samples);
  }
  const int32_t d = FutureDecision(buffered, span, end, t, request.generated_noise_samples);
  if (d == kAudioOpExpand) ConcealmentFeedback();
  return d;
}

int32_t AudioJitterBufferCore::Extract(AudioPullResult* result) {
  const BufferedPacket* first = packet_buffer_->PeekFirstPacket();
  if (first == nullptr) {
    VD_LOGE << "Packet buffer unexpectedly empty.";
    return -1;
  }
  const AudioCodecInfo* info = FindCodec(first->payload_type);
  if (info == nullptr) {
    VD_LOGE << "payload_type not found pt: " << static_cast<int>(first->payload_type);
    return -1;
  }
  playout_timestamp_ = first->timestamp;
  int32_t n = FramesToDecode(info->codec_id, first->frame_role, first->payload.data(),
                             first->payload.size(), first->priority.redundancy_level == 2,
                             config_.padding_redundancy_enabled);
  n = static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(n), packet_buffer_->PacketCount()));
  std::vector<BufferedPacket> taken;
  while (static_cast<int32_t>(taken.size()) < n) {
    const BufferedPacket* head = packet_buffer_->PeekFirstPacket();
    if (head == nullptr || head->timestamp != playout_timestamp_) break;
    std::optional<BufferedPacket> record = packet_buffer_->TakeFirstPacket();
    if (nack_enabled_ && record->priority.redundancy_level != 2 && record->frame_role == 2) {
      nack_->OnPacketDecoded(record->sequence_number, record->timestamp);
    }
    if (!record->header_text.empty()) result->sync_texts.push_back(record->header_text);
    statistics_->TrackDecodedSequence(record->sequence_number);
    taken.push_back(std::move(*record));
  }
  if (taken.empty()) {
    VD_LOGE << "Should always be able to extract a packet here";
    return -1;
  }
  const BufferedPacket& last = taken.back();
  const int64_t waiting_ms = last.wait_timer != nullptr ? last.wait_timer->ElapsedMs() : 0;
  statistics_->RecordWaitingTime(static_cast<int32_t>(waiting_ms));
  const AudioCodecInfo* last_info = FindCodec(last.payload_type);
  if (last_info == nullptr) {
    VD_LOGE << "payload_type not found pt: " << static_cast<int>(last.payload_type);
    return -1;
  }
  int64_t duration = PacketDurationSamples(*last_info, last.payload.data(), last.payload.size(),
                                           last.priority.redundancy_level == 2,
                                           config_.padding_redundancy_enabled);
  if (last.priority.redundancy_level > 0) {
    statistics_->AddFecDecodedSamples(static_cast<uint32_t>(duration));
  } else if (last.priority.retransmission_level == 1) {
    statistics_->AddRtxDecodedSamples(static_cast<uint32_t>(duration));
  }
  if (duration == 0) duration = decoder_frame_length_;
  statistics_->AddJitterBufferDelay(static_cast<uint64_t>(duration), static_cast<uint64_t>(waiting_ms));

  result->codec = *last_info;
  result->sequence_number = last.sequence_number;
  result->timestamp = last.timestamp;
  result->first_is_redundant = taken.front().priority.redundancy_level == 2;
  result->voice_activity = last.voice_activity;
  result->decode_timestamp = last.decode_timestamp;
  result->payload_sizes.clear();
  result->payload.clear();
  for (const BufferedPacket& record : taken) {
    result->payload_sizes.push_back(static_cast<int32_t>(record.payload.size()));
    result->payload.insert(result->payload.end(), record.payload.begin(), record.payload.end());
  }
  if (taken.size() == 1) {
    result->frame_kind = static_cast<int32_t>(last.frame_role);
  } else if (taken.size() == 2 && last.frame_role == 1) {
    result->frame_kind = 3;
  } else {
    result->frame_kind = 4;
  }
  result->extracted = true;

  last_extraction_.valid = true;
  last_extraction_.timestamp = last.timestamp;
  last_extraction_.duration = static_cast<int32_t>(duration);
  last_extraction_.stopwatch = tick_timer_->GetNewStopwatch();
  last_extraction_.after_ten_pulls = pull_count_ > 10;
  last_extraction_.dtx = last.payload.size() < 3;
  last_extraction_.voice_activity = last.voice_activity;

  if (duration != 0) packet_buffer_->DropAllOldPackets(playout_timestamp_, statistics_.get());
  if (duration >= 0x7FFFFFFF) {
    VD_LOGE << "packet_duration is too large: " << duration;
    return -1;
  }
  return static_cast<int32_t>(taken.size());
}

void AudioJitterBufferCore::PerPullStatistics(int64_t buffered) {
  const int32_t expanded_ms = consecutive_expands_ * 10;
  if (expanded_ms < static_cast<int32_t>(config_.audio_stall_thld) ||
      !last_extraction_.voice_activity) {
    stalled_ = false;
  } else if (!stalled_) {
    statistics_->RecordStall(expanded_ms, true, wall_offset_ms_ + NowMs());
    stalled_ = true;
  } else {
    statistics_->RecordStall(10, false, wall_offset_ms_ + NowMs());
  }
  if (hooks_.pull_statistics) hooks_.pull_statistics(buffered);
}

int32_t AudioJitterBufferCore::Pull(const AudioPullRequest& request, AudioPullResult* result) {
  if (result == nullptr || delay_manager_ == nullptr) return kPullNotReady;
  *result = AudioPullResult();
  config_.padding_redundancy_enabled = request.padding_redundancy_enabled;
  if (first_packet_) return kPullNotReady;
  ++pull_count_;
  tick_timer_->Increment();
  statistics_->AdvanceTime(static_cast<uint32_t>(output_size_samples_), sample_rate_hz_);
  const bool force_play = config_.force_play_threshold_ms > 0 &&
                          pulls_without_packet_ > config_.force_play_threshold_ms / 10 &&
                          packet_buffer_->LateRun() >= 11;
  if (!force_play && !reset_pending_) {
    packet_buffer_->DropOldPackets(request.end_timestamp, 0, statistics_.get());
  }
  const BufferedPacket* next = packet_buffer_->PeekFirstPacket();
  if (request.stretched_samples > 0) {
    stretched_samples_ = request.stretched_samples;
    pull_count_at_time_scale_ = pull_count_ - 1;
  }
  if (request.decoder_frame_length != 0) {
    decoder_frame_length_ = static_cast<int32_t>(request.decoder_frame_length);
  }
  packet_buffer_->sample_rate_hz = sample_rate_hz_;
  packet_buffer_->last_decoded_length = packet_duration_samples_;

  const int64_t sync = static_cast<int64_t>(request.sync_buffer_samples);
  const int64_t span =
      static_cast<int64_t>(packet_buffer_->SpanSamples(packet_duration_samples_, sample_rate_hz_)) + sync;
  int64_t buffered;
  if (!config_.enable_jb_hold_in_dtx && !config_.enable_target_level_unit_ms &&
      !config_.enable_adapt_scale) {
    buffered = BufferedSamples(false) + sync;
  } else {
    buffered = static_cast<int64_t>(packet_buffer_->SamplesWithDtxWait(
        packet_duration_samples_, sample_rate_hz_,
        static_cast<uint64_t>(std::max<int64_t>(BufferedSamples(true) + sync, 0))));
  }
  current_delay_ms_ = sample_rate_hz_ > 0 ? static_cast<int32_t>(buffered * 1000 / sample_rate_hz_) : 0;
  if (start_min_delay_raised_ && current_delay_ms_ < static_cast<int32_t>(config_.min_delay) &&
      !packet_played_) {
    return kPullNotReady;
  }
  delay_manager_->SetCurrentDelayMs(current_delay_ms_);
  delay_history_ms_.push_back(current_delay_ms_);
  if (delay_history_ms_.size() > kAjbDelayHistory) delay_history_ms_.pop_front();
  if (request.decoder_in_dtx) {
    last_operation_ = kAudioOpComfortNoise;
    dtx_reported_ms_ = NowMs();
    if (dtx_started_ms_ < 0) dtx_started_ms_ = dtx_reported_ms_;
  } else {
    dtx_started_ms_ = -1;
  }
  int32_t d = kAudioOpExpand;
  if (last_operation_ != kAudioOpComfortNoise) {
    const int32_t unit = config_.enable_target_level_unit_ms ? config_.packet_ms_for_unit_mode : 1;
    buffer_level_filter_->SetTargetLevel(delay_manager_->BaseTargetLevel() / std::max(unit, 1));
    int32_t packets = 0;
    if (config_.enable_target_level_unit_ms) {
      packets = current_delay_ms_ / std::max(config_.packet_ms_for_unit_mode, 1);
    } else if (packet_duration_samples_ > 0) {
      packets = static_cast<int32_t>(buffered / packet_duration_samples_);
    }
    buffer_level_filter_->Update(packets, -request.stretched_samples, packet_duration_samples_);
    if (request.stretched_samples != 0) {
      ResetTimescaleCountdown(min_time_scale_interval_);
      pull_count_at_time_scale_ = pull_count_ - 1;
    }
  }
  d = Decide(request, next, buffered, span);
  if ((config_.jb_not_stretch_in_dtx_cng || config_.enable_jb_hold_in_dtx) && next != nullptr &&
      next->payload.size() < 3 &&
      (d == kAudioOpExpand || d == kAudioOpAccelerate || d == kAudioOpPreemptiveExpand)) {
    d = kAudioOpNormal;
  }
  bool extract = true;
  if (sync >= output_size_samples_ && d != kAudioOpAccelerate && d != kAudioOpPreemptiveExpand) {
    extract = false;
    d = kAudioOpNormal;
  }
  if (reset_pending_ || d == kAudioOpUndefined) {
    if (next == nullptr) {
      VD_LOGW << "Packet missing where it shouldn't.";
      return kPullNotReady;
    }
    playout_timestamp_ = next->timestamp;
    d = kAudioOpNormal;
    extract = true;
    reset_pending_ = false;
    ResetTimescaleCountdown(min_time_scale_interval_ + 1);
    packet_duration_samples_ = 0;
    buffer_level_filter_->Reset();
    delay_manager_->Reset();
    light_flush_pending_ = false;
  }
  if (next == nullptr && d == kAudioOpExpand) expanded_samples_ += output_size_samples_;
  if (last_operation_ == kAudioOpExpand && d == kAudioOpNormal) {
    statistics_->LogDelayedOutage(static_cast<int32_t>(expanded_samples_));
    expanded_samples_ = 0;
    consecutive_expands_ = 0;
  } else if (d == kAudioOpExpand) {
    ++consecutive_expands_;
    extract = false;
  } else {
    consecutive_expands_ = 0;
    if (d == kAudioOpComfortNoise) extract = false;
  }
  bool failed = false;
  const bool stretch_held = (d == kAudioOpAccelerate || d == kAudioOpPreemptiveExpand) &&
                            sync >= static_cast<int64_t>(sample_rate_hz_) * 20 / 1000;
  if (!stretch_held && extract && next != nullptr) {
    const int16_t meta_id = next->session_id;
    const int16_t meta_sub_id = next->session_id_extra;
    if (last_operation_ != kAudioOpComfortNoise && request.end_timestamp != 0) {
      statistics_->AddLostTimestamps(next->timestamp - request.end_timestamp);
    }
    if (Extract(result) < 0) {
      VD_LOGE << "Extract packet from buffer error";
      failed = true;
    }
    result->has_meta = true;
    result->meta_id = meta_id;
    result->meta_sub_id = meta_sub_id;
  }
  if (failed) {
    // The decided operation cannot be carried out without its packet.
    result->operation = kAudioOpUndefined;
    result->extracted = false;
    result->payload.clear();
    result->payload_sizes.clear();
    ++pulls_without_packet_;
    return kPullFailed;
  }
  result->operation = d;
  last_operation_ = d;
  playout_timestamp_ = request.end_timestamp;
  decoder_in_dtx_ = request.decoder_in_dtx;
  PerPullStatistics(buffered);
  if (extract) {
    pulls_without_packet_ = 0;
    packet_played_ = true;
  } else {
    ++pulls_without_packet_;
  }
  return kPullOk;
}

std::vector<uint16_t> AudioJitterBufferCore::NackList(int64_t rtt_ms, int64_t jitter_ms) {
  if (!nack_enabled_ || nack_ == nullptr) return {};
  return nack_->BuildNackList(rtt_ms, jitter_ms);
}

void AudioJitterBufferCore::ApplyConfig(const VXNetAudioJitterBufferConfig& config) {
  config_ = config;
  if (delay_manager_ != nullptr) delay_manager_->UpdateConfig(config_);
  if (packet_buffer_ != nullptr) {
    packet_buffer_->set_max_packets(config_.max_packets_in_buffer);
    packet_buffer_->remove_duplicates = config_.jb_rm_duplicates;
  }
  if (nack_ != nullptr) nack_->SetMaxListSize(config_.max_nack_list_size);
}

}  // namespace vexa
