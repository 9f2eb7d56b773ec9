#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>

#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_inter_frame_delay.h"

namespace vexa {

// Playout delay a video stream needs, from what the receiver sees: assembly
// latency, bursty arrival, irregular decoding, incomplete frames and a rising
// packet-delay trend. Not synchronised: the owner's lock guards it.
class VXNetFrameDelayEstimator {
 public:
  struct Settings {
    int64_t min_delay_ms = 0;
    int64_t max_delay_ms = 5000;
    float trend_threshold = 0.5f;
    float late_adjust_factor = 1.0f;
    int32_t weights_code = 0;
    float decay_base = 0.9f;
    int32_t window_ms = 10000;
    int32_t base_interval_ms = 200;
    float bias = 0.2f;
    float smoothing = 0.9f;
  };
  struct Stats {
    int latency_term;
    int assembly_term;
    int decode_term;
    int trend_term;
    int late_count;
    int incompleteness_pct;
    int oldest_incomplete_age_ms;
    int trend_code;
  };

  explicit VXNetFrameDelayEstimator(int64_t now_ms);
  virtual ~VXNetFrameDelayEstimator() = default;

  bool OnPacketReceived(uint32_t rtp_ts, int64_t now_ms);
  bool OnFrameAssembled(uint32_t rtp_ts, int64_t now_ms);
  bool OnFrameDecoded(uint32_t rtp_ts, int64_t now_ms);
  int64_t EstimateDelayMs(int64_t now_ms);
  void Reset(int64_t now_ms);
  void Configure(const Settings& settings);

  int FrameIntervalMs() const { return static_cast<int>(frame_interval_ms_); }
  int WaitBoundMs() const { return static_cast<int>(wait_bound_ms_); }
  int FrameRate() const { return static_cast<int>(frame_rate_); }
  int DelayMs() const { return static_cast<int>(delay_ms_); }
  Stats ReadStats() const;
  bool weights_valid() const { return weights_valid_; }
  const Settings& settings() const { return settings_; }
  // When the estimator was made or last reset.
  int64_t started_ms() const { return started_ms_; }
  size_t num_frames() const { return frames_.size(); }

 private:
  struct FrameRecord {
    int64_t first_packet_ms = 0;
    int64_t assembled_ms = -1;
    int64_t latency_ms = -1;
  };
  struct Sample {
    uint32_t timestamp;
    int64_t value;
    int64_t time_ms;
  };
  struct OlderFirst {
    bool operator()(uint32_t a, uint32_t b) const;
  };

  int64_t Decayed(int64_t value, int64_t time_ms, int64_t now_ms) const;
  void Summarize(int64_t now_ms);
  void ComputeTrend();

  Settings settings_;
  std::map<uint32_t, FrameRecord, OlderFirst> frames_;
  std::deque<Sample> assembly_delays_;
  std::deque<Sample> packet_delays_;
  std::deque<Sample> decode_intervals_;
  VXNetInterFrameDelay assembly_delay_;
  VXNetInterFrameDelay packet_delay_;

  int64_t last_window_pass_ms_ = 0;
  int64_t last_packet_ms_ = 0;
  int64_t last_decoded_ms_ = 0;
  uint32_t last_decoded_ts_ = 0;
  uint32_t last_packet_ts_ = 0;
  float frame_rate_ = 15.0f;
  int64_t frame_interval_ms_ = 66;
  int64_t wait_bound_ms_ = 180;
  int64_t delay_ms_ = 0;
  float trend_slope_ = 0.0f;
  int64_t cumulative_packet_delay_ = 0;
  int64_t assembled_count_ = 0;
  int64_t recent_count_ = 0;
  int64_t incomplete_count_ = 0;
  int64_t recent_incomplete_count_ = 0;
  int64_t oldest_incomplete_age_ms_ = 0;
  int64_t mean_latency_ms_ = 1;
  int64_t max_latency_ms_ = 2;
  int64_t max_latency_time_ms_ = 0;
  double assembly_mean_ = 0;
  int64_t assembly_burst_ = 0;
  int64_t assembly_burst_time_ms_ = 0;
  double decode_mean_ = 0;
  int64_t decode_max_ = 0;
  int64_t decode_max_time_ms_ = 0;
  float late_factor_ = 0;
  int64_t late_count_ = 0;
  int64_t last_late_ms_ = 0;
  float incompleteness_ = 0;
  int64_t latency_term_ = 0;
  int64_t assembly_term_ = 0;
  int64_t decode_term_ = 0;
  int64_t trend_term_ = 0;
  bool weights_valid_ = false;
  float weights_[4] = {0.25f, 0.25f, 0.25f, 0.25f};
  int64_t started_ms_ = 0;
};

}  // namespace vexa
