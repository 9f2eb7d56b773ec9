#include "src/vexa/nodes/network/bandwidth_estimation/send_side_settings.h"

#include <cstdint>

#include "src/vexa/engine/config/vx_engine_configure.h"
#include "src/vexa/engine/config/vx_media_settings.h"

namespace vexa {

SendSideConfigs SendSideConfigsFromSettings(const VXNetworkSettings& s) {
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
