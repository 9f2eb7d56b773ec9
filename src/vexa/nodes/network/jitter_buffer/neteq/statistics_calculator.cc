#include "src/vexa/nodes/network/jitter_buffer/neteq/statistics_calculator.h"

#include <algorithm>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/delay_manager.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/serial_order.h"

namespace vexa {

namespace {
constexpr size_t kStatsMaxWaitingTimes = 100;
constexpr size_t kStatsMaxStallEntries = 1000;
}  // namespace

void StatisticsCalculator::PeriodicUmaLogger::AdvanceClock(int32_t step_ms) {
  elapsed_ms_ += step_ms;
  if (elapsed_ms_ < period_ms_) return;
  last_metric_ = Metric();
  Reset();
  elapsed_ms_ -= period_ms_;
}

StatisticsCalculator::StatisticsCalculator()
    : delayed_outage_("WebRTC.Audio.DelayedPacketOutageEventsPerMinute", 60000, 100),
      excess_delay_("WebRTC.Audio.AverageExcessBufferDelayMs", 60000, 1000),
      buffer_full_("WebRTC.Audio.JitterBufferFullPerMinute", 60000, 100) {}

float StatisticsCalculator::Rate(uint64_t numerator, uint64_t denominator) {
  if (numerator == 0) return 0;
  if (numerator >= denominator) return 1.0f;
  return static_cast<float>(static_cast<double>(numerator) /
                            (static_cast<double>(denominator) + 0.01));
}

void StatisticsCalculator::AddOperationsCount(uint64_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  operations_.operations_counter += n;
}

void StatisticsCalculator::CountSecondaryDiscarded(uint64_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  secondary_discarded_packets_ += n;
}

void StatisticsCalculator::CountPrimaryDiscarded(uint64_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  primary_discarded_packets_ += n;
}

void StatisticsCalculator::TrackDecodedSequence(uint16_t s) {
  const uint16_t last = last_decoded_sequence_;
  if (last != 0 && AudioSeqNewer(s, last) && s > last) {
    sequence_gap_losses_ += static_cast<uint64_t>(s - last - 1);
  }
  last_decoded_sequence_ = s;
}

void StatisticsCalculator::LogDelayedOutage(int32_t samples) {
  std::lock_guard<std::mutex> lock(mutex_);
  delayed_outage_.RegisterSample();
  lifetime_.delayed_packet_outage_samples += static_cast<uint64_t>(samples);
}

void StatisticsCalculator::AdvanceTime(uint32_t num_samples, int32_t sample_rate_hz) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int32_t step_ms =
      sample_rate_hz > 0 ? static_cast<int32_t>(num_samples * 1000 / sample_rate_hz) : 0;
  delayed_outage_.AdvanceClock(step_ms);
  excess_delay_.AdvanceClock(step_ms);
  buffer_full_.AdvanceClock(step_ms);
  timestamps_since_report_ += num_samples;
  if (timestamps_since_report_ > static_cast<uint32_t>(sample_rate_hz) * 60u) {
    lost_timestamps_ = 0;
    timestamps_since_report_ = 0;
    inserted_packets_ = 0;
    expired_packets_ = 0;
    sequence_gap_losses_ = 0;
  }
  lifetime_.total_samples_received += num_samples;
  ++report_ticks_;
}

void StatisticsCalculator::AddLostTimestamps(uint64_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  lost_timestamps_ += n;
}

void StatisticsCalculator::AddJitterBufferDelay(uint64_t num_samples, uint64_t waiting_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  lifetime_.jitter_buffer_delay_ms += num_samples * waiting_ms;
  lifetime_.jitter_buffer_emitted_count += num_samples;
}

void StatisticsCalculator::AddFecDecodedSamples(uint32_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  fec_decoded_samples_ += n;
}

void StatisticsCalculator::AddRtxDecodedSamples(uint32_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  rtx_decoded_samples_ += n;
}

void StatisticsCalculator::RecordWaitingTime(int32_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  excess_delay_.RegisterSample(ms);
  if (waiting_times_.size() >= kStatsMaxWaitingTimes) waiting_times_.pop_front();
  waiting_times_.push_back(ms);
  operations_.last_waiting_time_ms = static_cast<uint64_t>(ms);
}

void StatisticsCalculator::RecordStall(int32_t ms, bool new_event, int64_t wall_ms_now) {
  std::lock_guard<std::mutex> lock(mutex_);
  stall_ms_total_ += static_cast<uint32_t>(ms);
  const int64_t now = wall_ms_now >= 0 ? wall_ms_now : SystemTimeNanos() / 1000000;
  const int64_t start = now - ms;
  if (stall_starts_.size() > kStatsMaxStallEntries) {
    stall_starts_.clear();
    stall_durations_.clear();
  }
  if (!stall_starts_.empty() && start - stall_starts_.back() <= stall_durations_.back()) {
    stall_durations_.back() += ms;
  } else {
    stall_starts_.push_back(start);
    stall_durations_.push_back(ms);
  }
  if (new_event) ++stall_events_;
}

void StatisticsCalculator::CountFullFlush() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++operations_.full_flushes;
  buffer_full_.RegisterSample();
}

void StatisticsCalculator::CountLightFlush() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++operations_.light_flushes;
}

AudioLifetimeStats StatisticsCalculator::LifetimeStatistics() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lifetime_;
}

AudioOperationsStats StatisticsCalculator::OperationsStatistics() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return operations_;
}

void StatisticsCalculator::TakeNetworkStatistics(uint32_t samples_per_packet,
                                                 AudioNetworkStats* out) {
  if (out == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const uint32_t packets = static_cast<uint32_t>(sequence_gap_losses_ + inserted_packets_);
  out->loss_rate = Rate(lost_timestamps_, timestamps_since_report_);
  out->sequence_loss_rate = Rate(sequence_gap_losses_, packets);
  out->late_discard_rate = Rate(expired_packets_, packets);
  out->expand_rate = Rate(expanded_speech_samples_ + expanded_noise_samples_, timestamps_since_report_);
  out->speech_expand_rate = Rate(expanded_speech_samples_, timestamps_since_report_);
  out->preemptive_rate = Rate(preemptive_samples_, timestamps_since_report_);
  out->accelerate_rate = Rate(accelerate_samples_, timestamps_since_report_);
  out->fec_decoded_rate = Rate(fec_decoded_samples_, timestamps_since_report_);
  const uint32_t fec_discarded =
      static_cast<uint32_t>(secondary_discarded_packets_ * samples_per_packet);
  out->fec_discarded_rate = Rate(fec_discarded, static_cast<uint32_t>(fec_decoded_samples_ + fec_discarded));
  out->rtx_decoded_rate = Rate(rtx_decoded_samples_, timestamps_since_report_);
  const uint32_t rtx_discarded =
      static_cast<uint32_t>(primary_discarded_packets_ * samples_per_packet);
  out->rtx_discarded_rate = Rate(rtx_discarded, static_cast<uint32_t>(rtx_decoded_samples_ + rtx_discarded));
  out->added_zero_samples = added_zero_samples_;
  if (waiting_times_.empty()) {
    out->mean_waiting_time_ms = out->median_waiting_time_ms = -1;
    out->min_waiting_time_ms = out->max_waiting_time_ms = -1;
  } else {
    std::sort(waiting_times_.begin(), waiting_times_.end());
    const size_t n = waiting_times_.size();
    out->median_waiting_time_ms = (waiting_times_[(n - 1) / 2] + waiting_times_[n / 2]) / 2;
    out->min_waiting_time_ms = waiting_times_.front();
    out->max_waiting_time_ms = waiting_times_.back();
    double sum = 0;
    for (int32_t v : waiting_times_) sum += v;
    out->mean_waiting_time_ms = static_cast<int32_t>(sum / static_cast<double>(n));
  }
  out->report_ticks = report_ticks_;
  out->stall_ms_total = stall_ms_total_;
  out->stall_events = stall_events_;
  out->stall_starts = std::move(stall_starts_);
  out->stall_durations = std::move(stall_durations_);
  stall_starts_.clear();
  stall_durations_.clear();
  lost_timestamps_ = 0;
  timestamps_since_report_ = 0;
  report_ticks_ = 0;
  inserted_packets_ = 0;
  expired_packets_ = 0;
  sequence_gap_losses_ = 0;
  expanded_speech_samples_ = expanded_noise_samples_ = 0;
  preemptive_samples_ = accelerate_samples_ = 0;
  added_zero_samples_ = 0;
  fec_decoded_samples_ = 0;
  secondary_discarded_packets_ = 0;
  rtx_decoded_samples_ = 0;
  primary_discarded_packets_ = 0;
  stall_ms_total_ = 0;
  stall_events_ = 0;
  waiting_times_.clear();
}

void StatisticsCalculator::FillDelayManagerStats(int32_t ms_per_packet,
                                                 const DelayManager& delay_manager,
                                                 AudioNetworkStats* out) {
  if (out == nullptr) return;
  const int32_t target = delay_manager.TargetLevel();
  out->preferred_buffer_size_ms = static_cast<uint16_t>(
      delay_manager.UsesMsUnits() ? target : (target >> 8) * ms_per_packet);
  out->jitter_peaks_found = delay_manager.PeakDetected() ? 1 : 0;
}

}  // namespace vexa
