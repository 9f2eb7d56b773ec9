#pragma once

// Settings records of the send-side congestion controller. The node fills
// them from the engine configuration and hands copies to the controller,
// which builds the network controller's configuration from them. An unset
// optional means that the reader uses its own default.

#include <climits>
#include <cstdint>
#include <optional>

#include "src/vexa/nodes/network/bandwidth_allocator/vx_network_bwa.h"
#include "src/vexa/nodes/network/bandwidth_estimation/congestion_controller/vexa_cc/vx_active_prober.h"
#include "src/vexa/nodes/network/bandwidth_estimation/bwe_types.h"
#include "src/vexa/nodes/network/pacing/vexa_pacing/paced_sender.h"

namespace vexa {

struct CongestionControlConfig {
  int64_t at_time_us = kPlusInfinity;

  // Controller settings.
  std::optional<uint32_t> rate_floor_bps;
  std::optional<bool> estimator_figure;
  std::optional<bool> long_history_window;
  std::optional<bool> audio_only_states;
  std::optional<int32_t> audio_only_low_kbps_0;       // T1, profile 0
  std::optional<int32_t> audio_only_exlow_kbps_0;     // T2, profile 0
  std::optional<int32_t> audio_only_exlow_kbps_1;     // T2, profile 1
  std::optional<int32_t> audio_only_low_kbps_1;       // T1, profile 1
  std::optional<bool> audio_only_mode;
  std::optional<int32_t> audio_only_recover_kbps_1;   // T3, profile 1
  std::optional<int32_t> audio_only_recover_kbps_0;   // T3, profile 0
  std::optional<int32_t> pace_at_target;
  std::optional<bool> use_video_probe;
  std::optional<bool> air_play;
  std::optional<int32_t> air_play_nack_mode;

  // Packet-history settings.
  std::optional<uint16_t> max_retransmissions;
  std::optional<uint16_t> retransmit_window_ms;
  std::optional<float> resend_rtt_factor;
  std::optional<uint16_t> cull_delay_ms;
  std::optional<bool> drop_acked;
  std::optional<int32_t> audio_gap_threshold_ms;
  std::optional<int32_t> frame_keep;

  // Delay- and loss-based estimation, handed to the network controller.
  std::optional<bool> loss_based_enabled;
  std::optional<float> low_loss_threshold;
  std::optional<float> high_loss_threshold;
  std::optional<bool> delay_based_enabled;
  std::optional<uint32_t> delay_based_floor_bps;

  // Frame control and frame statistics (plain values).
  bool frame_control = false;
  bool frame_forward_send = false;
  bool pacerfree_forwardrtx = false;
  int32_t forwardrtx_limit_period_ms = INT32_MAX;
  int32_t notallowsend_min_unacked_packets = 10;
  int32_t frame_unactive_ms = 5000;
  bool frame_statistics = false;
  // The bandwidth allocators' limits this record carries (none: defaults).
  AllocatorLimitSource allocator_limits;

  // Network controller: link-quality estimation and the loss-based rate.
  std::optional<bool> link_quality_enabled;
  std::optional<bool> low_quality_boost;
  std::optional<float> loss_std_small;
  std::optional<float> loss_std_big;
  std::optional<int64_t> sendside_bwe_min_bps;
  std::optional<int32_t> first_probe_timeout_ms;
  std::optional<float> low_rate_increase_factor;
  std::optional<bool> remote_low_loss_substitution;
  std::optional<bool> enable_jitter_adjust;
  // Delay-based estimate: the rate ceiling and the trendline thresholds.
  std::optional<int32_t> aimd_max_bitrate_kbps;
  std::optional<uint16_t> overuse_threshold_low;
  std::optional<uint16_t> overuse_threshold_high;
  std::optional<uint16_t> overuse_threshold_time;
  // Target selection with the active prober, and the prober's own settings.
  std::optional<bool> use_gcc_if_higher;
  std::optional<bool> use_active_rtt;
  std::optional<int32_t> num_to_overuse_state;
  std::optional<int32_t> num_to_heavy_compete_state;
  VXActiveProberSettings active_prober;
};

struct SendSideFeatureConfig {
  std::optional<bool> history_fetch_flag;
  std::optional<bool> transport_cc_for_all_media;
  std::optional<bool> repeat_resend_off;
  std::optional<uint16_t> resend_rtt_threshold_ms;
  std::optional<uint16_t> extra_resend_count_code2;
  std::optional<uint16_t> extra_resend_count_code1;
  std::optional<uint32_t> audio_history_size;
  std::optional<uint32_t> video_history_size;
  std::optional<uint32_t> screen_history_size;
  std::optional<bool> cull_on_ack;
  // The bandwidth allocators' limits this record carries (none: defaults).
  AllocatorLimitSource allocator_limits;
  // The node's statistics period (ms) and the fixed value 600 it passes with it.
  std::optional<int32_t> stats_period_ms;
  std::optional<int32_t> stats_fixed_value;
  std::optional<bool> active_prober_enabled;
};

struct RateConstraints {
  int64_t at_time_us = kPlusInfinity;
  std::optional<int64_t> min_bps;
  std::optional<int64_t> max_bps;
  std::optional<int64_t> start_bps;
};

// Audio forward-retransmission settings of an allocation block.
struct AudioForwardRetransmitSettings {
  uint8_t enabled = 0;
  float thresholds[4] = {0.1f, 0.25f, 0.55f, 1.0f};
  int32_t values[4] = {400, 100, 400, 280};
};

struct BandwidthAllocationConfig {
  uint8_t mode = 0;
  AudioForwardRetransmitSettings forward_retransmit;
  BwaConfig bwa;  // the balancer's "desired_bwa" configuration
};

struct NetworkStreamSettings {
  int64_t at_time_us = kPlusInfinity;
  std::optional<double> pacing_factor;
  std::optional<int64_t> min_bps;
  std::optional<int64_t> max_bps;
  std::optional<int64_t> start_bps;
};

struct NetworkControllerConfig {
  RateConstraints constraints;
  NetworkStreamSettings stream;
  CongestionControlConfig congestion;
  SendSideFeatureConfig feature;
};

}  // namespace vexa
