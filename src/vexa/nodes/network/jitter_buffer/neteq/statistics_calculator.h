#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace vexa {

class DelayManager;

struct AudioLifetimeStats {
  uint64_t total_samples_received = 0;
  uint64_t concealed_samples = 0;
  uint64_t concealment_events = 0;
  uint64_t jitter_buffer_delay_ms = 0;
  uint64_t jitter_buffer_emitted_count = 0;
  uint64_t voice_concealed_samples = 0;
  uint64_t delayed_packet_outage_samples = 0;
};

struct AudioOperationsStats {
  uint64_t preemptive_samples = 0;
  uint64_t accelerate_samples = 0;
  uint64_t full_flushes = 0;
  uint64_t light_flushes = 0;
  uint64_t operations_counter = 0;
  uint64_t last_waiting_time_ms = 0;
  uint64_t current_buffer_size_ms = 0;
  uint64_t current_frame_size_ms = 0;
  uint64_t next_packet_available = 0;
};

struct AudioNetworkStats {
  uint16_t current_buffer_size_ms = 0;
  uint16_t preferred_buffer_size_ms = 0;
  uint16_t jitter_peaks_found = 0;
  float loss_rate = 0;
  float sequence_loss_rate = 0;
  float late_discard_rate = 0;
  float expand_rate = 0;
  float speech_expand_rate = 0;
  float preemptive_rate = 0;
  float accelerate_rate = 0;
  float fec_decoded_rate = 0;
  float fec_discarded_rate = 0;
  float rtx_decoded_rate = 0;
  float rtx_discarded_rate = 0;
  uint64_t added_zero_samples = 0;
  int32_t mean_waiting_time_ms = -1;
  int32_t median_waiting_time_ms = -1;
  int32_t min_waiting_time_ms = -1;
  int32_t max_waiting_time_ms = -1;
  uint32_t report_ticks = 0;
  uint32_t stall_ms_total = 0;
  uint32_t stall_events = 0;
  std::vector<int64_t> stall_starts;
  std::vector<int32_t> stall_durations;
};

// What happens to one received audio stream inside the jitter buffer:
// playout progress, waiting times, discards, losses, flushes and stalls.
// The packet buffer and the node report into it under the node's lock; the
// node reads the records out periodically. Its own mutex guards the
// operations that other threads may call.
class StatisticsCalculator {
 public:
  // Per-minute metric; the value is computed and dropped (no sink exists).
  class PeriodicUmaLogger {
   public:
    PeriodicUmaLogger(std::string metric_name, int32_t period_ms, int32_t max_value)
        : metric_name_(std::move(metric_name)), period_ms_(period_ms), max_value_(max_value) {}
    virtual ~PeriodicUmaLogger() = default;
    virtual int32_t Metric() const = 0;
    virtual void Reset() = 0;
    void AdvanceClock(int32_t step_ms);
    const std::string& metric_name() const { return metric_name_; }
    int32_t max_value() const { return max_value_; }
    int32_t elapsed_ms() const { return elapsed_ms_; }
    // Metric of the last completed period, for inspection.
    int32_t last_metric() const { return last_metric_; }

   private:
    std::string metric_name_;
    int32_t period_ms_;
    int32_t max_value_;
    int32_t elapsed_ms_ = 0;
    int32_t last_metric_ = 0;
  };

  class PeriodicUmaCount : public PeriodicUmaLogger {
   public:
    using PeriodicUmaLogger::PeriodicUmaLogger;
    void RegisterSample() { ++count_; }
    int32_t Metric() const override { return count_; }
    void Reset() override { count_ = 0; }

   private:
    int32_t count_ = 0;
  };

  class PeriodicUmaAverage : public PeriodicUmaLogger {
   public:
    using PeriodicUmaLogger::PeriodicUmaLogger;
    void RegisterSample(int32_t value) {
      sum_ += value;
      ++count_;
    }
    int32_t Metric() const override {
      return count_ == 0 ? 0 : static_cast<int32_t>(sum_ / count_);
    }
    void Reset() override {
      sum_ = 0;
      count_ = 0;
    }

   private:
    double sum_ = 0;
    int32_t count_ = 0;
  };

  StatisticsCalculator();
  virtual ~StatisticsCalculator() = default;

  virtual void AddOperationsCount(uint64_t n);
  virtual void CountSecondaryDiscarded(uint64_t n);
  virtual void CountPrimaryDiscarded(uint64_t n);
  virtual void CountInsertedPackets(uint64_t n) { inserted_packets_ += n; }
  virtual void CountExpiredPackets(uint64_t n) { expired_packets_ += n; }
  virtual void TrackDecodedSequence(uint16_t sequence_number);
  virtual void LogDelayedOutage(int32_t samples);

  void AdvanceTime(uint32_t num_samples, int32_t sample_rate_hz);
  void AddLostTimestamps(uint64_t n);
  void AddJitterBufferDelay(uint64_t num_samples, uint64_t waiting_ms);
  void AddFecDecodedSamples(uint32_t n);
  void AddRtxDecodedSamples(uint32_t n);
  void RecordWaitingTime(int32_t ms);
  // ms of stall now; new_event marks the start of a stall. Wall-clock start
  // times come from `wall_ms_now` (the system clock when not given).
  void RecordStall(int32_t ms, bool new_event, int64_t wall_ms_now = -1);
  void CountFullFlush();
  void CountLightFlush();
  AudioLifetimeStats LifetimeStatistics() const;
  AudioOperationsStats OperationsStatistics() const;
  void TakeNetworkStatistics(uint32_t samples_per_packet, AudioNetworkStats* out);

  static void FillDelayManagerStats(int32_t ms_per_packet, const DelayManager& delay_manager,
                                    AudioNetworkStats* out);
  static float Rate(uint64_t numerator, uint64_t denominator);

  uint64_t sequence_gap_losses() const { return sequence_gap_losses_; }
  uint64_t secondary_discarded_packets() const { return secondary_discarded_packets_; }
  uint64_t primary_discarded_packets() const { return primary_discarded_packets_; }
  uint64_t inserted_packets() const { return inserted_packets_; }
  uint64_t expired_packets() const { return expired_packets_; }
  const PeriodicUmaCount& delayed_outage_logger() const { return delayed_outage_; }
  const PeriodicUmaAverage& excess_delay_logger() const { return excess_delay_; }

 private:
  mutable std::mutex mutex_;
  AudioLifetimeStats lifetime_;
  AudioOperationsStats operations_;
  uint64_t lost_timestamps_ = 0;
  uint32_t timestamps_since_report_ = 0;
  uint32_t report_ticks_ = 0;
  uint64_t inserted_packets_ = 0;
  uint64_t expired_packets_ = 0;
  uint64_t sequence_gap_losses_ = 0;
  uint16_t last_decoded_sequence_ = 0;
  uint32_t fec_decoded_samples_ = 0;
  uint64_t secondary_discarded_packets_ = 0;
  uint32_t rtx_decoded_samples_ = 0;
  uint64_t primary_discarded_packets_ = 0;
  uint32_t stall_ms_total_ = 0;
  uint32_t stall_events_ = 0;
  std::vector<int64_t> stall_starts_;
  std::vector<int32_t> stall_durations_;
  std::deque<int32_t> waiting_times_;
  uint32_t expanded_speech_samples_ = 0;
  uint32_t expanded_noise_samples_ = 0;
  uint32_t preemptive_samples_ = 0;
  uint32_t accelerate_samples_ = 0;
  uint64_t added_zero_samples_ = 0;
  PeriodicUmaCount delayed_outage_;
  PeriodicUmaAverage excess_delay_;
  PeriodicUmaCount buffer_full_;
};

}  // namespace vexa
