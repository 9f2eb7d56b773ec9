#pragma once

// Spreads the outgoing RTP packets of one peer connection over time at the
// pacing rate congestion control sets. The pacer holds small descriptors
// only; packets stay with the packet sender, which the pacer calls back when
// a packet may go or padding is wanted. One lock guards the state and is
// released around every call into the packet sender.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/nodes/network/pacing/bitrate_prober.h"
#include "src/vexa/nodes/network/pacing/round_robin_packet_queue.h"

namespace vexa {

// Optional values of the engine's pacer configuration.
struct PacerConfig {
  std::optional<uint16_t> pacer_delay;
  std::optional<float> pacer_times;
  std::optional<bool> pacer_unique_queue;
  std::optional<bool> pacer_switch_mode;
  std::optional<bool> pacer_enable_stream_pacing;
  // Read by the send-side congestion controller, not by the pacer.
  std::optional<bool> pacer_enable;
  std::optional<bool> pacer_enable_feedback_control_for_share;
  std::optional<bool> pacer_enable_feedback_control_for_video;
  std::optional<int32_t> pacer_buildup_underuse_ms;
  std::optional<int32_t> pacer_clear_buildup_overuse_cnt;
  std::optional<bool> enable_different_drop_threshold;
  std::optional<int32_t> drop_threshold_delta_ms;
  std::optional<bool> use_oldest_queue_to_control_media;
};

struct PacerStats {
  int64_t average_queue_time_ms = 0;
  int64_t expected_queue_time_ms = 0;
};

class PacedSenderInterface {
 public:
  class PacketSender {
   public:
    virtual ~PacketSender() = default;
    // True when the packet is done with (sent, or no longer known; then
    // `bytes_sent` stays 0); false when it was not sent now.
    virtual bool time_to_send_packet(uint64_t stream_key, uint16_t sequence_number,
                                     int64_t capture_time_ms, bool retransmission,
                                     PacingInfo* pacing_info, int32_t* bytes_sent,
                                     bool media) = 0;
    // Sends up to about `bytes` of padding; answers the bytes sent.
    virtual int64_t time_to_send_padding(int64_t bytes, PacingInfo* pacing_info) = 0;
  };

  virtual ~PacedSenderInterface() = default;
  virtual void create_probe_cluster(const ProbeClusterConfig& config) = 0;
  virtual void configure(const PacerConfig& config) = 0;
  virtual void set_pacer_params(int64_t queue_limit_ms, float pacing_factor, bool unique_queue,
                                bool switch_mode) = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual void set_direct_mode(bool on) = 0;
  virtual bool is_direct_mode_drained() = 0;
  virtual void set_congestion_window(int64_t bytes) = 0;
  virtual void update_outstanding_data(int64_t bytes) = 0;
  virtual void set_probing_enabled(bool enabled) = 0;
  virtual void set_estimated_bitrate(uint32_t bps) = 0;
  virtual void set_send_bitrate_limits(int32_t min_send_bps, int32_t max_padding_bps) = 0;
  virtual void set_pacing_rates(uint32_t pacing_bps, uint32_t padding_bps) = 0;
  virtual void set_pacing_rates_tagged(uint32_t pacing_bps, uint32_t padding_bps,
                                       int32_t tag) = 0;
  virtual void set_media_budget_window(int32_t window_ms, bool trim) = 0;
  virtual void insert_packet(int32_t priority, int32_t media_kind, uint64_t stream_key,
                             uint16_t sequence_number, int64_t capture_time_ms, uint64_t size,
                             bool retransmission, bool media,
                             const std::array<uint8_t, 12>& frame_info) = 0;
  virtual void get_stats(PacerStats* stats) = 0;
  virtual void set_account_for_audio_packets(bool on) = 0;
  virtual int64_t queue_length() = 0;
  virtual int64_t oldest_packet_wait_ms() = 0;
  virtual int64_t queue_size_packets() = 0;
  virtual int64_t queue_size_bytes() = 0;
  virtual int64_t first_sent_packet_time_ms() = 0;
  virtual int64_t expected_queue_time_ms() = 0;
  virtual int64_t time_until_next_process() = 0;
  virtual void process() = 0;
  virtual void set_queue_time_limit(int32_t ms) = 0;
  // Per-stream settings of the send-side controller's rate updates (media
  // kind 0 video, 1 audio, 2 other): whether a stream sends, its rate and
  // feedback-control rate (bps, -1 none), and a sub-pipeline's share of the
  // target with its total bitrate.
  virtual void set_stream_active(int32_t media_kind, uint64_t stream_key, bool active) = 0;
  virtual void set_stream_rate(int32_t media_kind, uint64_t stream_key, int64_t bps) = 0;
  virtual void set_stream_feedback_rate(int32_t media_kind, uint64_t stream_key, int64_t bps) = 0;
  virtual void set_pipeline_share(int32_t media_kind, int64_t share, uint32_t total_bps) = 0;
};

// A byte budget refilled at a target rate.
class SendBudget {
 public:
  static constexpr int64_t kDefaultWindowMs = 500;

  void set_target_rate_kbps(int32_t kbps);
  void increase(int64_t delta_ms);
  void use(uint64_t bytes);
  int64_t bytes_remaining() const { return remaining_ > 0 ? remaining_ : 0; }
  void clear();
  void set_window(int64_t window_ms, bool trim);
  int32_t target_rate_kbps() const { return target_kbps_; }
  int64_t max_bytes() const { return max_bytes_; }
  int64_t raw_remaining() const { return remaining_; }

 private:
  void Clamp();

  int32_t target_kbps_ = 0;
  int64_t max_bytes_ = 0;
  int64_t remaining_ = 0;
  bool can_build_up_underuse_ = false;
  int64_t window_ms_ = kDefaultWindowMs;
};

class PacedSender : public PacedSenderInterface {
 public:
  static constexpr int64_t kMinPacketIntervalMs = 5;
  static constexpr int64_t kMaxElapsedMs = 2000;
  static constexpr int64_t kMaxBudgetIncreaseMs = 30;
  static constexpr int64_t kKeepAliveIntervalUs = 500000;
  static constexpr int64_t kDefaultQueueTimeLimitMs = 2000;
  static constexpr float kDefaultPacingFactor = 2.5f;

  PacedSender(const VXClock* clock, PacketSender* packet_sender);
  ~PacedSender() override;

  void create_probe_cluster(const ProbeClusterConfig& config) override;
  void configure(const PacerConfig& config) override;
  void set_pacer_params(int64_t queue_limit_ms, float pacing_factor, bool unique_queue,
                        bool switch_mode) override;
  void pause() override;
  void resume() override;
  void set_direct_mode(bool on) override;
  bool is_direct_mode_drained() override;
  void set_congestion_window(int64_t bytes) override;
  void update_outstanding_data(int64_t bytes) override;
  void set_probing_enabled(bool enabled) override;
  void set_estimated_bitrate(uint32_t bps) override;
  void set_send_bitrate_limits(int32_t min_send_bps, int32_t max_padding_bps) override;
  void set_pacing_rates(uint32_t pacing_bps, uint32_t padding_bps) override;
  void set_pacing_rates_tagged(uint32_t pacing_bps, uint32_t padding_bps, int32_t tag) override;
  void set_media_budget_window(int32_t window_ms, bool trim) override;
  void insert_packet(int32_t priority, int32_t media_kind, uint64_t stream_key,
                     uint16_t sequence_number, int64_t capture_time_ms, uint64_t size,
                     bool retransmission, bool media,
                     const std::array<uint8_t, 12>& frame_info) override;
  void get_stats(PacerStats* stats) override;
  void set_account_for_audio_packets(bool on) override;
  int64_t queue_length() override { return queue_size_packets(); }
  int64_t oldest_packet_wait_ms() override;
  int64_t queue_size_packets() override;
  int64_t queue_size_bytes() override;
  int64_t first_sent_packet_time_ms() override;
  int64_t expected_queue_time_ms() override;
  int64_t time_until_next_process() override;
  void process() override;
  void set_queue_time_limit(int32_t ms) override;
  // This pacer paces every stream alike: it keeps the per-stream settings
  // as read-outs only.
  void set_stream_active(int32_t media_kind, uint64_t stream_key, bool active) override;
  void set_stream_rate(int32_t media_kind, uint64_t stream_key, int64_t bps) override;
  void set_stream_feedback_rate(int32_t media_kind, uint64_t stream_key, int64_t bps) override;
  void set_pipeline_share(int32_t media_kind, int64_t share, uint32_t total_bps) override;

  struct StreamSettings {
    int32_t media_kind = -1;
    bool active = false;
    int64_t rate_bps = 0;
    int64_t feedback_rate_bps = -1;
  };
  struct PipelineShare {
    int64_t share = 0;
    uint32_t total_bps = 0;
  };
  std::map<uint64_t, StreamSettings> stream_settings();
  // By media kind.
  std::map<int32_t, PipelineShare> pipeline_shares();

  // Read-outs for the owner's statistics and tests.
  uint32_t pacing_bitrate_kbps();
  int32_t padding_target_kbps();
  int64_t outstanding_bytes();

 private:
  int64_t MonotonicMs();  // under the lock
  int64_t NowUs() const { return clock_->now() / 1000; }
  bool Congested() const;
  void OnPaddingSent(int64_t bytes);

  const VXClock* const clock_;
  PacketSender* const packet_sender_;
  bool direct_mode_ = false;
  bool drained_in_direct_mode_ = false;
  bool switch_mode_enabled_ = false;
  std::mutex lock_;
  int64_t last_timestamp_ms_;
  bool paused_ = false;
  SendBudget media_budget_;
  SendBudget padding_budget_;
  BitrateProber prober_;
  bool probing_send_failure_ = false;
  uint32_t estimated_bitrate_bps_ = 0;
  uint32_t min_send_bitrate_kbps_ = 0;
  uint32_t max_padding_bitrate_kbps_ = 0;
  uint32_t pacing_bitrate_kbps_ = 0;
  int64_t time_last_process_us_;
  int64_t time_last_send_us_;
  int64_t first_sent_packet_ms_ = -1;
  RoundRobinPacketQueue queue_;
  uint64_t packet_counter_ = 0;
  int64_t congestion_window_bytes_ = -1;
  int64_t outstanding_bytes_ = 0;
  float pacing_factor_ = kDefaultPacingFactor;
  int64_t queue_time_limit_ms_ = kDefaultQueueTimeLimitMs;
  bool account_for_audio_ = false;
  bool unique_queue_ = true;
  int32_t pacing_tag_ = -1;
  std::map<uint64_t, StreamSettings> stream_settings_;
  std::map<int32_t, PipelineShare> pipeline_shares_;
};

}  // namespace vexa
