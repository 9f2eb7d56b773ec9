#include "src/vexa/nodes/network/bandwidth_estimation/send_side_settings.h"

#include <cstdint>

#include "src/vexa/engine/config/vx_engine_configure.h"
#include "src/vexa/engine/config/vx_media_settings.h"

namespace vexa {

SendSideConfigs SendSideConfigsFromSettings(const VXNetworkSettings& s,
                                            const VnmConfigure* configure) {
  SendSideConfigs out;
  CongestionControlConfig& c = out.congestion;
  c.rate_floor_bps = static_cast<uint32_t>(s.p2p_tcc_min_bwe > 0 ? s.p2p_tcc_min_bwe : 0) * 1000u;
  c.long_history_window = s.enable_support_low_bandwidth;
  c.pace_at_target = s.enable_bwa;
  c.use_video_probe = s.use_video_probe;
  c.max_retransmissions = static_cast<uint16_t>(s.resend_times);
  c.retransmit_window_ms = static_cast<uint16_t>(s.disable_rtx_rtt);
  c.resend_rtt_factor = s.rtx_rtt_factor;
  c.cull_delay_ms = static_cast<uint16_t>(s.share_packet_duration_ms);
  c.drop_acked = s.filter_repeat_resend;
  c.audio_gap_threshold_ms = s.audio_dtx_nack_delay_max_ms;
  c.loss_based_enabled = s.lossbwe_enable;
  c.low_loss_threshold = static_cast<float>(s.lowloss) / 100.0f;
  c.high_loss_threshold = static_cast<float>(s.highloss) / 100.0f;
  c.delay_based_enabled = s.enable_delaybwe;
  c.delay_based_floor_bps = static_cast<uint32_t>(s.tcc_min_bwe > 0 ? s.tcc_min_bwe : 0) * 1000u;
  c.frame_control = s.allow_history_frame_control;
  c.frame_forward_send = s.allow_history_forward_send;
  c.pacerfree_forwardrtx = s.pacerfree_forwardrtx;
  c.frame_unactive_ms = s.frame_unactive_ms;
  c.forwardrtx_limit_period_ms = s.forwardrtx_limit_period_ms;
  c.notallowsend_min_unacked_packets = s.notallowsend_min_unacked_packets;
  c.frame_statistics = s.frame_statistic_enable;
  c.audio_only_states = s.extreme_low_bandwidth_support;
  c.audio_only_low_kbps_0 = static_cast<int32_t>(s.report_control_video_low_threshold);
  c.audio_only_exlow_kbps_0 = static_cast<int32_t>(s.report_control_video_exlow_threshold);
  c.audio_only_exlow_kbps_1 = static_cast<int32_t>(s.report_control_audio_exlow_threshold);
  c.audio_only_low_kbps_1 = static_cast<int32_t>(s.report_control_audio_low_threshold);
  c.audio_only_mode = s.report_control_exlow_stop_report;
  c.audio_only_recover_kbps_1 =
      static_cast<int32_t>(s.report_control_audio_exlow_recover_threshold);
  c.audio_only_recover_kbps_0 =
      static_cast<int32_t>(s.report_control_video_exlow_recover_threshold);
  c.air_play_nack_mode = s.retran_mode_in_air_play;
  c.air_play = false;
  c.remote_low_loss_substitution = false;
  if (configure != nullptr) {
    c.air_play = configure->enable_air_play_up_policy.value_or(false);
    c.remote_low_loss_substitution = configure->enable_lowloss_adjust.value_or(false);
  }

  c.link_quality_enabled = s.enable_netest;
  c.low_quality_boost = s.enable_losskeep;
  c.loss_std_small = static_cast<float>(s.loss_std_small) / 1000.0f;
  c.loss_std_big = static_cast<float>(s.loss_std_big) / 1000.0f;
  c.sendside_bwe_min_bps = int64_t{static_cast<uint16_t>(s.sendside_bwe_min)} * 1000;
  c.first_probe_timeout_ms = s.first_probe_time_out_ms;
  c.low_rate_increase_factor = s.bw_increase_adjust_ratio;
  c.enable_jitter_adjust = s.enable_jitter_adjust;
  c.aimd_max_bitrate_kbps = s.aimd_max_bitrate;
  c.overuse_threshold_low = static_cast<uint16_t>(s.overuse_thresh_low);
  c.overuse_threshold_high = static_cast<uint16_t>(s.overuse_thresh_high);
  c.overuse_threshold_time = static_cast<uint16_t>(s.overuse_thresh_time);
  c.use_gcc_if_higher = s.use_gcc_if_higher;
  c.use_active_rtt = s.use_active_rtt;
  c.num_to_overuse_state = s.num_to_overuse_state;
  c.num_to_heavy_compete_state = s.num_to_heavy_compete_state;
  VXActiveProberSettings& a = c.active_prober;
  a.enable_loss_gain = s.enable_loss_gain;
  a.base_cycle_time_ms = s.base_cycle_time_ms;
  a.pacing_gain_offset = s.pacing_gain_offset;
  a.gain_normal_length = s.gain_normal_length;
  a.low_sendrate_filter_ratio = s.low_sendrate_filter_ratio;
  a.high_sendrate_filter_ratio = s.high_sendrate_filter_ratio;
  a.send_receive_sharp_down_ratio = s.send_receive_sharp_down_ratio;
  a.sharp_down_count_ratio = s.sharp_down_count_ratio;
  a.num_to_enter_sharp_down = static_cast<uint16_t>(s.num_to_enter_sharp_down);
  a.sharp_down_probertt_length = static_cast<uint16_t>(s.sharp_down_probertt_length);
  a.sharp_down_probertt_mode = s.sharp_down_probertt_mode;
  a.min_rtt_expire_time_ms = s.min_rtt_expire_time_ms;
  a.rtt_history_thresh_ms = s.rtt_history_thresh_ms;
  a.disorder_jitter_weight = s.disorder_jitter_weight;
  a.enable_new_active_probe = s.enable_new_active_probe;
  a.enable_check_max_limit = s.enable_check_max_limit;
  a.ploss_for_loss_gain_thresh = s.ploss_for_loss_gain_thresh;
  a.check_max_decline_factor = s.check_max_decline_factor;
  a.sendside_bwe_min = c.sendside_bwe_min_bps;

  PacerConfig& p = out.pacer;
  p.pacer_enable = s.enable_pacer;
  p.pacer_delay = static_cast<uint16_t>(s.pacer_delay);
  p.pacer_times = s.pacer_times;
  p.pacer_unique_queue = s.pacer_unique_queue;
  p.pacer_switch_mode = s.pacer_switch_mode;
  p.pacer_enable_stream_pacing = s.pacer_enable_stream_pacing;
  p.pacer_enable_feedback_control_for_share = s.pacer_enable_feedback_control_for_share;
  p.pacer_enable_feedback_control_for_video = s.pacer_enable_feedback_control_for_video;
  p.pacer_buildup_underuse_ms = s.pacer_buildup_underuse_ms;
  p.pacer_clear_buildup_overuse_cnt = s.pacer_clear_buildup_overuse_cnt;
  p.enable_different_drop_threshold = s.enable_different_drop_threshold;
  p.drop_threshold_delta_ms = s.drop_threshold_delta_ms;
  p.use_oldest_queue_to_control_media = s.use_oldest_queue_to_control_media;

  SendSideFeatureConfig& f = out.feature;
  f.history_fetch_flag = s.enable_rtppad_for_padding;
  f.transport_cc_for_all_media = s.enable_audio_tcc;
  f.repeat_resend_off = s.fec_by_theory_enabled;
  f.resend_rtt_threshold_ms = static_cast<uint16_t>(s.rtx_first_rtt);
  f.extra_resend_count_code2 = static_cast<uint16_t>(s.video_resend_opt_retries);
  f.extra_resend_count_code1 = static_cast<uint16_t>(s.audio_resend_opt_retries);
  f.audio_history_size = static_cast<uint32_t>(s.audio_history_buffer_size);
  f.video_history_size = static_cast<uint32_t>(s.video_history_buffer_size);
  f.screen_history_size = static_cast<uint32_t>(s.screen_history_buffer_size);
  f.cull_on_ack = s.enable_erase_packet_after_ack;
  f.active_prober_enabled = s.active_prober_enable;

  RateConstraints& r = out.rates;
  if (s.tcc_min_bwe > 0) r.min_bps = int64_t{s.tcc_min_bwe} * 1000;
  if (s.tcc_max_bwe > 0) r.max_bps = int64_t{s.tcc_max_bwe} * 1000;
  if (s.tcc_start_bwe_kbps > 0) r.start_bps = int64_t{s.tcc_start_bwe_kbps} * 1000;
  return out;
}

namespace {

VXResilienceStrategy SendSideStrategyOf(const VXControllerConfig& b) {
  VXResilienceStrategy r;
  r.strategy_mode = b.strategy_mode;
  r.enable_pacer_control = b.enable_pacer_control;
  r.enable_qos_feedback_control = b.enable_qos_feedback_control;
  r.enable_min_bitrate_limit = b.enable_min_bitrate_limit;
  r.enable_max_bitrate_limit = b.enable_max_bitrate_limit;
  r.encode_payload_ratio = b.encode_payload_ratio;
  r.reduant_ratio_limit = b.reduant_ratio_limit;
  r.peak_rate_window_size_ms = b.peak_rate_window_size_ms;
  r.max_fec_times = b.max_fec_times;
  r.max_rtx_budget_ratio = b.max_rtx_budget_ratio;
  r.discount_fec_kbps = b.discount_fec_kbps;
  r.min_fec_ratio = b.min_fec_ratio;
  r.forward_rtx_loss_thresholds = {b.threshold_once, b.threshold_twice, b.threshold_thrice,
                                   b.threshold_fourth};
  r.forward_rtx_spacing_ms = b.allow_delay_max;
  r.forward_rtx_low_rtt_ms = b.low_rtt;
  r.forward_rtx_high_rtt_ms = b.high_rtt;
  r.update_factor = b.update_factor;
  r.loss_raise_update_factor = b.loss_raise_update_factor;
  r.max_resend_delay = static_cast<uint16_t>(b.max_resend_delay < 0 ? 0 : b.max_resend_delay);
  r.max_resend_times = static_cast<uint8_t>(b.max_resend_times < 0 ? 0 : b.max_resend_times);
  r.loss_increase = b.loss_increase;
  r.recover_probability = b.recover_probability;
  r.max_media_packet_nums = b.max_media_packet_nums;
  r.max_redundant_ratio = b.max_redundant_ratio;
  return r;
}

}  // namespace

BandwidthAllocationConfig AllocationConfigFromSettings(const VXNetworkSettings& s,
                                                       const VnmConfigure* configure) {
  BandwidthAllocationConfig out;
  const VXControllerConfig& audio = s.audio_controller;
  out.mode = audio.strategy_mode;
  AudioForwardRetransmitSettings& f = out.forward_retransmit;
  f.enabled = audio.support_audio_forward_retransmit ? 1 : 0;
  f.thresholds[0] = audio.threshold_once;
  f.thresholds[1] = audio.threshold_twice;
  f.thresholds[2] = audio.threshold_thrice;
  f.thresholds[3] = audio.threshold_fourth;
  f.values[0] = audio.allow_delay_max;
  f.values[1] = audio.low_rtt;
  f.values[2] = audio.high_rtt;
  f.values[3] = audio.audio_retrans_max_kbps;
  out.bwa.audio_strategy = SendSideStrategyOf(s.audio_controller);
  out.bwa.video_strategy = SendSideStrategyOf(s.video_controller);
  out.bwa.screen_strategy = SendSideStrategyOf(s.screen_controller);
  if (configure != nullptr) {
    out.bwa.desired_allocation = configure->enable_desired_bwa.value_or(false);
    out.bwa.first_allocator_option =
        configure->enable_distribute_extra_proportionally.value_or(false) ? 1 : 0;
    out.bwa.rate_calibration = configure->enable_rate_calibration.value_or(false);
  }
  return out;
}

}  // namespace vexa
