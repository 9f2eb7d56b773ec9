#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/audio_codec_info.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/buffer_level_filter.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/delay_manager.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/delay_peak_detector.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/nack_tracker.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/packet_buffer.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/statistics_calculator.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/tick_timer.h"

namespace vexa {

// One received audio RTP packet, parsed, as the receive path hands it over.
struct AudioRtpPacketIn {
  const uint8_t* payload = nullptr;
  size_t size = 0;
  uint8_t payload_type = 0;
  uint16_t sequence_number = 0;
  uint32_t timestamp = 0;
  int32_t kind = 4;  // 1 FEC, 4 media, 5 recovered by FEC, 6 retransmission
  uint8_t voice_activity = 0;
  uint64_t arrival_time = 0;
  int16_t session_id = 0;
  int16_t session_id_extra = 0;
  std::string header_text;
  uint64_t decode_timestamp = 0;
};

// What the decode side reports with each 10 ms pull.
struct AudioPullRequest {
  bool padding_redundancy_enabled = false;
  bool decoder_in_dtx = false;
  uint64_t sync_buffer_samples = 0;
  uint32_t end_timestamp = 0;
  int32_t stretched_samples = 0;
  uint32_t decoder_frame_length = 0;  // 0 keeps the current value
  int32_t generated_noise_samples = 0;
};

// Playout operations handed to the decode side.
enum AudioPlayoutOperation : int32_t {
  kAudioOpUndefined = -1,
  kAudioOpNormal = 0,
  kAudioOpExpand = 1,
  kAudioOpAccelerate = 2,
  kAudioOpPreemptiveExpand = 3,
  kAudioOpComfortNoise = 4,
};

// The answer of one pull: the operation and, when audio is handed over, the
// extracted records' payloads (concatenated) with their description.
struct AudioPullResult {
  int32_t operation = kAudioOpUndefined;
  bool extracted = false;
  AudioCodecInfo codec;
  uint16_t sequence_number = 0;
  uint32_t timestamp = 0;
  bool first_is_redundant = false;
  uint8_t voice_activity = 0;
  std::vector<int32_t> payload_sizes;
  std::vector<uint8_t> payload;
  uint64_t decode_timestamp = 0;
  int32_t frame_kind = 4;
  bool has_meta = false;
  int16_t meta_id = 0;
  int16_t meta_sub_id = 0;
  std::vector<std::string> sync_texts;  // stream-sync texts of the played records
};

// The audio jitter buffer of one received stream without the node around it:
// the packet buffer, delay manager, peak detector, buffer-level filter, NACK
// tracker and statistics, the insertion of received packets and the 10 ms
// playout decision with packet extraction. Pure code over a clock; not
// synchronised: the audio jitter-buffer node calls it under its node lock.
class AudioJitterBufferCore {
 public:
  // Pull answers.
  static constexpr int32_t kPullOk = 0;
  static constexpr int32_t kPullNotReady = 1003;
  // The decided operation could not be carried out (extraction failed).
  static constexpr int32_t kPullFailed = 1004;

  // Hooks into the node's records; all optional.
  struct Hooks {
    // The concealment feedback is allowed by the node's records (global
    // context present, at most 4 received audio streams).
    std::function<bool()> concealment_feedback_allowed;
    std::function<void()> on_expand;
    // Presentation-time stamping of one record before it is buffered.
    std::function<void(BufferedPacket&)> stamp;
    // After each pull's statistics, with the buffered samples counted.
    std::function<void(int64_t buffered_samples)> pull_statistics;
  };

  AudioJitterBufferCore(const VXClock& clock, const VXNetAudioJitterBufferConfig& config,
                        int32_t min_time_scale_interval = 6);
  ~AudioJitterBufferCore();

  // Rebuilds every component from the current configuration.
  void Setup();
  void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }
  void AddPayloadType(uint8_t payload_type, const AudioCodecInfo& info);
  void SetSampleRate(int32_t sample_rate_hz);

  // Stores one received packet; an empty payload only advances the delay
  // manager's sequence number. 0, or −1 when the packet was not stored.
  int32_t InsertPacket(const AudioRtpPacketIn& packet);
  // RTP timestamp advance per sequence number over the packet duration, from
  // (sequence number, timestamp) pairs of one pushed list; 0 when unknown.
  void ComputeTimestampRatio(const std::vector<std::pair<uint16_t, uint32_t>>& list);
  int32_t Pull(const AudioPullRequest& request, AudioPullResult* result);

  std::vector<uint16_t> NackList(int64_t rtt_ms, int64_t jitter_ms);
  void EnableNack(uint32_t max_list_size);
  void DisableNack();
  // The delay the node publishes: the target in DTX (when configured so),
  // else the filtered buffer level, in ms.
  int32_t PublishedDelayMs() const;
  // The delay manager's target in ms.
  int32_t TargetDelayMs() const;
  // Re-applies the configuration to the delay manager, packet buffer and NACK
  // tracker (a reconfiguration).
  void ApplyConfig(const VXNetAudioJitterBufferConfig& config);
  // Follows the engine's local-mute flag after each received packet: starts
  // the local-mute stopwatch on the tick timer when muted and it is not
  // running, drops it when not muted.
  void SetLocallyMuted(bool muted);

  VXNetAudioJitterBufferConfig& config() { return config_; }
  const VXNetAudioJitterBufferConfig& config() const { return config_; }
  DelayManager* delay_manager() { return delay_manager_.get(); }
  PacketBuffer* packet_buffer() { return packet_buffer_.get(); }
  BufferLevelFilter* buffer_level_filter() { return buffer_level_filter_.get(); }
  StatisticsCalculator* statistics() { return statistics_.get(); }
  NackTracker* nack_tracker() { return nack_.get(); }
  DelayPeakDetectorInterFace* peak_detector() { return peak_detector_.get(); }
  TickTimer* tick_timer() { return tick_timer_.get(); }
  int32_t sample_rate_hz() const { return sample_rate_hz_; }
  int32_t output_size_samples() const { return output_size_samples_; }
  int32_t packet_duration_samples() const { return packet_duration_samples_; }
  uint32_t playout_timestamp() const { return playout_timestamp_; }
  bool reset_pending() const { return reset_pending_; }
  int32_t consecutive_expands() const { return consecutive_expands_; }
  int32_t current_delay_ms() const { return current_delay_ms_; }
  double timestamp_ratio() const { return timestamp_ratio_; }
  // HE-AAC records carry doubled RTP timestamps.
  bool he_aac_timestamps() const { return he_aac_timestamps_; }
  bool local_mute_long_term() const { return local_mute_long_term_; }
  bool stalled() const { return stalled_; }
  void set_start_min_delay_raised(bool raised) { start_min_delay_raised_ = raised; }
  // ms since the decode side entered DTX; 0 when it is not in DTX.
  int64_t DtxGapMs() const { return dtx_started_ms_ < 0 ? 0 : NowMs() - dtx_started_ms_; }

 private:
  struct LastExtraction {
    bool valid = false;
    uint32_t timestamp = 0;
    int32_t duration = 0;
    std::unique_ptr<TickTimer::Stopwatch> stopwatch;
    bool after_ten_pulls = false;
    bool dtx = false;
    uint8_t voice_activity = 0;
  };

  int64_t NowMs() const { return clock_.now() / 1000000; }
  const AudioCodecInfo* FindCodec(uint8_t payload_type) const;
  int32_t InsertProper(const AudioRtpPacketIn& packet);
  void SplitFrames(BufferedPacket&& record, PacketBuffer::PacketList* out);
  void LongTermMuteUpdate();
  int64_t BufferedSamples(bool with_dtx_gaps);
  int32_t Decide(const AudioPullRequest& request, const BufferedPacket* next, int64_t buffered,
                 int64_t span);
  int32_t LevelDecision();
  int32_t AdaptScaleDecision(const AudioPullRequest& request);
  int32_t FutureDecision(int64_t buffered, int64_t span, uint32_t end_ts, uint32_t packet_ts,
                         int32_t generated_noise);
  void ConcealmentFeedback();
  int32_t Extract(AudioPullResult* result);
  void PerPullStatistics(int64_t buffered);
  void ResetTimescaleCountdown(int32_t ticks);
  bool TimescaleCountdownRunning() const;

  const VXClock& clock_;
  VXNetAudioJitterBufferConfig config_;
  const int32_t min_time_scale_interval_;
  // Wall-clock ms minus clock ms, fixed at construction: stall start times.
  const int64_t wall_offset_ms_;
  Hooks hooks_;
  std::map<uint8_t, AudioCodecInfo> payload_types_;

  std::unique_ptr<TickTimer> tick_timer_;
  std::unique_ptr<DelayPeakDetectorInterFace> peak_detector_;
  std::unique_ptr<DelayManager> delay_manager_;
  std::unique_ptr<BufferLevelFilter> buffer_level_filter_;
  std::unique_ptr<PacketBuffer> packet_buffer_;
  std::unique_ptr<NackTracker> nack_;
  std::unique_ptr<StatisticsCalculator> statistics_;
  std::unique_ptr<TickTimer::Stopwatch> timescale_stopwatch_;
  int64_t timescale_ticks_ = 0;

  int32_t sample_rate_hz_ = 16000;
  int32_t output_size_samples_ = 160;
  int32_t decoder_frame_length_ = 320;
  int32_t packet_duration_samples_ = 0;
  std::optional<uint8_t> current_payload_type_;
  std::optional<uint8_t> current_cng_payload_type_;
  bool first_packet_ = true;
  int64_t first_packet_ms_ = 0;
  bool nack_enabled_ = false;
  bool he_aac_timestamps_ = false;
  double timestamp_ratio_ = 0;
  bool local_mute_long_term_ = false;
  // Runs while the local audio is muted (null otherwise).
  std::unique_ptr<TickTimer::Stopwatch> local_mute_stopwatch_;

  uint32_t playout_timestamp_ = 0;
  int32_t last_operation_ = 0;
  int32_t consecutive_expands_ = 0;
  int64_t expanded_samples_ = 0;
  bool decoder_in_dtx_ = false;
  int64_t dtx_reported_ms_ = -1;
  int64_t dtx_started_ms_ = -1;
  bool reset_pending_ = false;
  bool light_flush_pending_ = false;
  int64_t pull_count_ = 0;
  int64_t pull_count_at_time_scale_ = 0;
  int32_t stretched_samples_ = 0;
  int64_t pulls_without_packet_ = 0;
  bool packet_played_ = false;
  int32_t current_delay_ms_ = 100;
  std::deque<int32_t> delay_history_ms_;
  int32_t below_count_ = 0;
  int32_t above_count_ = 0;
  int32_t far_above_count_ = 0;
  LastExtraction last_extraction_;
  bool dtx_in_buffer_ = false;
  bool stalled_ = false;
  bool start_min_delay_raised_ = false;
};

}  // namespace vexa
