#include "src/vexa/nodes/network/jitter_buffer/vx_net_audio_jitter_buffer_config.h"

#include <algorithm>

namespace vexa {

namespace {

uint32_t AjbUnsigned(int32_t v) { return v < 0 ? 0u : static_cast<uint32_t>(v); }

// The fields a reconfiguration copies again, in their order.
void AjbCopyReapplied(const VXAudioReceiveSettings& s, VXNetAudioJitterBufferConfig* c) {
  c->max_delay = AjbUnsigned(s.maxdelay);
  c->buffer_level = AjbUnsigned(s.buffer_level);
  c->audio_stall_thld = AjbUnsigned(s.audio_stall_thresh);
  c->buffer_level_range = AjbUnsigned(s.buffer_level_range);
  c->enable_adapt_scale = s.enable_adapt_scale;
  c->enable_quick_respond_histogram = s.enable_quick_respond_histogram;
  c->quick_respond_up_alpha = s.quick_respond_up_alpha;
  c->qr_adaptive_min_packets_current_delay = s.qr_adaptive_min_packets_current_delay;
  c->qr_adaptive_max_packets_current_delay = s.qr_adaptive_max_packets_current_delay;
  c->qr_adaptive_min_packets_current_iat = s.qr_adaptive_min_packets_current_iat;
  c->qr_adaptive_max_packets_current_iat = s.qr_adaptive_max_packets_current_iat;
  c->nack_threshold_packets = s.nack_threshold_packets;
  c->quick_respond_up_alpha_default = s.quick_respond_up_alpha_default;
  c->plc_hold_ms = s.plc_hold_ms;
  c->plc_min_delay_ms = s.plc_min_delay_ms;
  c->max_plc_fb_consecutive_num = s.max_plc_fb_consecutive_num;
  c->disable_neteq_flush = s.disable_neteq_flush;
  c->limit_probability = s.limit_probability;
  c->audio_nack_mode = s.audio_nack_mode;
  c->max_history_ms = s.max_history_ms;
  c->max_nack_request_times = s.max_nack_request_times;
  c->enable_jb_hold_in_dtx = s.enable_jb_hold_in_dtx;
  c->jb_not_stretch_in_dtx_cng = s.jb_not_stretch_in_dtx_cng;
  c->jb_optimized_peak = s.jb_optimized_peak;
  c->jb_disorder_hist = s.jb_disorder_hist;
  c->min_declined_interval_ms = s.min_declined_interval_ms;
  c->jb_peak_ignore_reordered = s.jb_peak_ignore_reordered;
  c->enable_rtx_handling = s.enable_rtx_handling;
  c->report_filtered_level_in_dtx = s.report_filtered_level_in_dtx;
  c->force_play_threshold_ms = s.force_play_threshold_ms;
  c->jb_share_dtx_constraint_avsync = s.jb_share_dtx_constraint_avsync;
}

// The fields only the set-up copies.
void AjbCopySetupOnly(const VXAudioReceiveSettings& s, VXNetAudioJitterBufferConfig* c) {
  c->max_packets_in_buffer = AjbUnsigned(s.maxpacket);
  c->enable_multi_check_peak = s.enable_multi_check_peak;
  c->peak_min_peak_hold_ms_level0 = s.peak_min_peak_hold_ms_level0;
  c->peak_max_peak_hold_ms_level0 = s.peak_max_peak_hold_ms_level0;
  c->peak_max_peak_height_ms_level0 = s.peak_max_peak_height_ms_level0;
  c->peak_min_peak_hold_ms_level1 = s.peak_min_peak_hold_ms_level1;
  c->peak_max_peak_hold_ms_level1 = s.peak_max_peak_hold_ms_level1;
  c->peak_max_peak_height_ms_level1 = s.peak_max_peak_height_ms_level1;
  c->peak_min_peak_hold_ms_level2 = s.peak_min_peak_hold_ms_level2;
  c->peak_max_peak_hold_ms_level2 = s.peak_max_peak_hold_ms_level2;
  c->peak_max_peak_height_ms_level2 = s.peak_max_peak_height_ms_level2;
  c->quick_respond_histogram_version = s.quick_respond_histogram_version;
  c->jb_rm_duplicates = s.jb_rm_duplicates;
  c->jb_cover_high_jitter_ms = s.jb_cover_high_jitter_ms;
  c->enable_target_level_unit_ms = s.enable_target_level_unit_ms;
  c->jb_adapt_aging = s.jb_adapt_aging;
  c->local_audio_lt_mute_ms = s.local_audio_lt_mute_ms;
  c->rm_duplicates_gain_ms = s.rm_duplicates_gain_ms;
  c->recv_stats_param = AjbUnsigned(s.recv_stats_param);
  c->max_span_delay_ms = s.max_span_delay_ms;
  c->outlier_index_threshold = s.outlier_index_threshold;
  c->adapt_reordered_hist_pct = s.adapt_reordered_hist_pct;
  c->new_iat_calculation = s.new_iat_calculation;
  c->level_shift_threshold = s.level_shift_threshold;
  c->delay_opt_when_no_mute = s.delay_opt_when_no_mute;
}

}  // namespace

bool ApplyAudioJitterBufferSettings(const VXAudioReceiveSettings& s,
                                    const VXAudioJitterBufferEnvironment& environment,
                                    bool reapply, VXNetAudioJitterBufferConfig* c) {
  if (c == nullptr) return false;
  AjbCopyReapplied(s, c);
  if (!reapply) AjbCopySetupOnly(s, c);
  // Rule 1: the minimum delay.
  c->min_delay = AjbUnsigned(s.min_delay);
  if (s.jb_min_delay_ms >= 0) {
    c->min_delay = AjbUnsigned(c->is_screen_audio ? s.jb_screen_audio_min_delay_ms : s.jb_min_delay_ms);
  }
  // Rule 2: screen cast over a direct connection.
  if (environment.enable_screen_cast_p2p && environment.is_p2p_connected) {
    c->max_delay = 800;
    c->min_declined_interval_ms = 800;
  }
  // Rule 3: a start-up minimum delay asked by the application.
  bool raised = false;
  if (environment.min_jb_ms_by_sdk > static_cast<int32_t>(c->min_delay)) {
    raised = true;
    c->min_delay = AjbUnsigned(environment.min_jb_ms_by_sdk);
    c->max_delay = AjbUnsigned(environment.min_jb_ms_by_sdk + s.maxdelay);
    c->max_packets_in_buffer = c->max_delay / 20 + 2000;
  }
  // Rule 4 (set-up only): the span limit covers the whole buffer.
  if (!reapply && c->max_span_delay_ms > 0) {
    c->max_span_delay_ms =
        std::max<int64_t>(c->max_span_delay_ms, 20LL * c->max_packets_in_buffer) > INT32_MAX
            ? INT32_MAX
            : static_cast<int32_t>(std::max<int64_t>(c->max_span_delay_ms,
                                                     20LL * c->max_packets_in_buffer));
  }
  return raised;
}

}  // namespace vexa
