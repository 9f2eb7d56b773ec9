#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/delay_peak_detector.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/reorder_optimizer.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/tick_timer.h"

namespace vexa {

// Decides how much audio the receive-side jitter buffer holds: a forgetting
// Q30 histogram of packet inter-arrival times (IAT, in packet durations)
// gives a base target; delay peaks and reordering raise it; it rises at once
// and falls in steps; BufferLimits turns it into the playout thresholds.
// Levels are Q8 packets, or ms when the configuration counts in ms.
// Not synchronised: the audio jitter-buffer node calls it under its lock.
// The peak detector and tick timer are the node's and must outlive this.
class DelayManager {
 public:
  using IatVector = std::vector<int32_t>;

  DelayManager(const VXClock& clock, uint64_t max_packets_in_buffer, int32_t base_minimum_delay_ms,
               DelayPeakDetectorInterFace& peak_detector, const TickTimer& tick_timer,
               const VXNetAudioJitterBufferConfig& config);
  virtual ~DelayManager();

  virtual const IatVector& IatHistogram() const { return iat_vector_; }
  // One packet arrival; −1 for a non-positive sample rate, else 0.
  virtual int32_t Update(uint16_t sequence_number, uint32_t timestamp, int32_t sample_rate_hz,
                         bool is_dtx, double timestamp_step, bool all_duplicates);
  virtual int32_t UpdateQuickRespond(uint16_t sequence_number, uint32_t timestamp,
                                     int32_t sample_rate_hz, int32_t packet_samples, bool is_dtx,
                                     double timestamp_step, bool all_duplicates);
  // Q8 target; measured_iat < 0 means iat_packets is given to the peak detector.
  virtual int32_t ComputeTargetLevel(int32_t iat_packets, bool reordered, int32_t measured_iat);
  virtual int32_t SetPacketAudioLength(float length_ms);
  virtual void Reset();
  virtual double ClockDriftPpm() const;
  virtual bool PeakDetected() const { return peak_detector_.IsPeakActive(); }
  virtual void RestartArrivalStopwatches();
  virtual void BufferLimits(int32_t* lower, int32_t* higher, int32_t* upper,
                            int32_t buffer_level) const;
  // Always in ms.
  virtual void BufferLimitsForAdaptScale(int32_t* lowest, int32_t* lower, int32_t* higher,
                                         int32_t* upper, int32_t buffer_level,
                                         int32_t buffer_level_range,
                                         int32_t packets_in_buffer) const;
  virtual int32_t TargetLevel() const;
  virtual bool UsesMsUnits() const { return unit_ms_; }
  virtual void NoteDecodedCngOrDtmf(bool it_was);
  virtual void SkipSequenceNumber() { ++last_seq_; }
  virtual bool SetMinimumDelay(int32_t delay_ms);
  virtual bool SetBaseMinimumDelay(int32_t delay_ms);
  virtual bool SetMaximumDelay(int32_t delay_ms);
  virtual int32_t BaseTargetLevel() const;
  virtual void SetStreamingMode(bool on) { streaming_mode_ = on; }
  virtual int32_t CngOrDtmfState() const { return cng_or_dtmf_state_; }
  virtual void SetCngOrDtmfState(int32_t state) { cng_or_dtmf_state_ = state; }
  virtual int32_t MinimumDelay() const { return minimum_delay_ms_; }
  virtual int32_t BaseTargetDelayMs() const;
  virtual int32_t ReorderLevel() const;
  virtual void SetMinDeclinedIntervalMs(int32_t ms) { min_declined_interval_ms_ = ms; }
  virtual void SetReorderHistogramEnabled(bool on) { reorder_hist_enabled_ = on; }
  virtual void SetDuplicateRemovalFlag(bool on) { remove_duplicates_ = on; }
  virtual void UpdateConfig(const VXNetAudioJitterBufferConfig& config);

  void SetLongTermMute(bool muted, bool force);
  void NotifyConcealment(int32_t consecutive_concealments);
  void UpdateRtt(double rtt_ms);
  float PacketLengthMs() const { return packet_len_ms_; }
  int32_t BaseMinimumDelay() const { return base_minimum_delay_ms_; }
  void SetCurrentDelayMs(int32_t ms) { current_delay_ms_ = ms; }
  void SetRecentLoss(bool loss) { recent_loss_ = loss; }

  // Process-wide values shared by every manager.
  static int32_t MaxIatIndex();
  static int32_t LimitProbabilityQ30();
#if defined(CORVANE_TEST_HOOKS)
  // Restores both process-wide values to their start values.
  static void ResetSharedValuesForTesting();
#endif

  int32_t target_level_q8() const { return target_level_; }
  int32_t forget_factor() const { return iat_factor_; }
  int32_t maximum_delay_ms() const { return maximum_delay_ms_; }
  float conversion_duration_ms() const { return conversion_ms_; }
  double rtt_range_ms() const { return rtt_range_ms_; }
  bool long_term_mute() const { return long_term_mute_; }
  int32_t min_declined_interval_ms() const { return min_declined_interval_ms_; }
  const ReorderOptimizer& reorder_optimizer() const { return *reorder_optimizer_; }
  // Rule 7: a rise is taken at once, a fall only in steps.
  void SetTargetLevelQ8(int32_t new_target, bool force);
  void AddIatObservation(int32_t iat, bool reordered);
  int32_t HistogramQuantile(int32_t limit_q30) const;

 private:
  struct Settings {
    int32_t maximum_delay_cfg_ms = 0;
    bool enable_adapt_scale = false;
    int32_t peak_height_level2_ms = 0;
    bool quick_respond = false;
    int32_t qr_version = 0;
    float qr_up_alpha = 0;
    float qr_up_alpha_default = 0;
    int32_t qr_min_packets_delay = 0;
    int32_t qr_max_packets_delay = 0;
    int32_t qr_min_packets_iat = 0;
    int32_t qr_max_packets_iat = 0;
    float limit_probability = 0;
    int32_t max_history_ms = 0;
    int32_t plc_hold_ms = 0;
    int32_t plc_min_delay_ms = 0;
    int32_t max_plc_fb_consecutive_num = 0;
    bool hold_in_dtx = false;
    bool rm_duplicates = false;
    int32_t rm_duplicates_gain_ms = 0;
    bool adapt_aging = false;
    bool adapt_reordered_hist_pct = false;
    int32_t outlier_index_threshold = 0;
    int32_t level_shift_threshold = 0;
    bool peak_ignore_reordered = false;
    bool new_iat_calculation = false;
    bool delay_opt_when_no_mute = false;
  };

  int64_t NowMs() const { return clock_.now() / 1000000; }
  void CopySettings(const VXNetAudioJitterBufferConfig& config);
  void ResetIatHistogram();
  void ClampTargetLevel();
  void UpdateDriftSums(float packet_len_ms, uint16_t sequence_number);
  void AddDelayHistory(int32_t delay_ms, uint32_t timestamp, int32_t sample_rate_hz);
  // Backward/forward distances to the reference packet and the per-packet ms.
  int32_t ReferenceSpacingMs(uint16_t sequence_number, uint32_t timestamp, int32_t sample_rate_hz,
                             bool late, uint32_t* seq_distance) const;
  int32_t ToMs(int32_t q8) const;
  void RestartStopwatch(std::unique_ptr<TickTimer::Stopwatch>& sw) {
    sw = tick_timer_.GetNewStopwatch();
  }

  const VXClock& clock_;
  Settings settings_;
  bool first_packet_received_ = false;
  int64_t start_ms_ = 0;
  const uint64_t max_packets_in_buffer_;
  IatVector iat_vector_;
  int32_t iat_factor_ = 0;
  const TickTimer& tick_timer_;
  int32_t base_minimum_delay_ms_;
  std::unique_ptr<TickTimer::Stopwatch> arrival_stopwatch_;
  std::unique_ptr<TickTimer::Stopwatch> reference_stopwatch_;
  int32_t base_target_level_ = 4;
  int32_t target_level_ = 1024;
  int32_t base_target_q14_ = 0;
  float packet_len_ms_ = 0;
  float smoothed_packet_len_ms_ = 20.0f;
  bool streaming_mode_ = false;
  uint16_t last_seq_ = 0;
  uint32_t last_timestamp_ = 0;
  uint16_t reference_seq_ = 0;
  uint32_t reference_timestamp_ = 0;
  int32_t minimum_delay_ms_;
  int32_t maximum_delay_ms_;
  int32_t iat_cumulative_sum_ = 0;
  int32_t max_iat_cumulative_sum_ = 0;
  std::unique_ptr<TickTimer::Stopwatch> max_iat_stopwatch_;
  DelayPeakDetectorInterFace& peak_detector_;
  int32_t cng_or_dtmf_state_ = 1;
  std::unique_ptr<ReorderOptimizer> reorder_optimizer_;
  bool reorder_hist_enabled_ = false;
  int32_t min_declined_interval_ms_ = 0;
  int32_t configured_min_declined_interval_ms_ = 0;
  bool remove_duplicates_ = false;
  int64_t last_rise_ms_ = 0;
  std::deque<std::pair<int32_t, uint32_t>> delay_history_;
  std::list<std::pair<int64_t, uint32_t>> recent_timestamps_;
  int64_t concealment_ms_ = 0;
  bool capped_ = false;
  int32_t reorder_level_ = 0;
  std::list<std::pair<int64_t, double>> rtt_samples_;
  double rtt_range_ms_ = 10.0;
  float conversion_ms_ = 20.0f;
  double adapt_scale_level_ = 4.0;
  int32_t current_delay_ms_ = 0;
  bool recent_loss_ = false;
  bool long_term_mute_ = false;
  const bool unit_ms_;
};

}  // namespace vexa
