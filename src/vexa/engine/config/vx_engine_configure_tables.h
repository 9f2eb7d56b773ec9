// The field tables of the engine configuration record: one X-macro list per
// document section. A list row is
//   F(type, field, key, old_key, range, default)
// `key` is the path under the section object in the new layout, `old_key`
// the path in the old layout (SAME: as `key`; "": not read in that layout;
// both "": the field is filled by hand in the parser). `range` is ANY or
// R(lo, hi), inclusive. `default` is NONE (absent) or a value.
// Alias lists hold keys that fill a field declared in another list:
//   A(group, field, key, old_key, range)
// The record (vx_engine_configure.h), its reader and its dump
// (vx_engine_configure.cc) are all expanded from these lists.
// Include only from the configuration's own files: the lists are large.
#pragma once

// clang-format off

// ---- audio network section (codec / opus sub-section) ----
#define VX_CFG_ANM_CODEC(F) \
  F(bool, use_dtx, "use_dtx", "usedtx", ANY, NONE) \
  F(bool, dtxsetzero, "dtxsetzero", SAME, ANY, NONE) \
  F(bool, useInbandfec, "useInbandfec", SAME, ANY, NONE) \
  F(i32, inbandfecMode, "inbandfecMode", SAME, ANY, NONE) \
  F(i32, EncDownBitrate, "EncDownBitrate", SAME, ANY, NONE) \
  F(i32, mode, "mode", SAME, ANY, NONE)
// enc_param sub-section
#define VX_CFG_ANM_ENC_PARAM(F) \
  F(i32, sr, "sr", SAME, ANY, NONE) \
  F(i32, chn, "chn", SAME, ANY, NONE) \
  F(i32, bitrate, "bitrate", SAME, ANY, NONE) \
  F(i32, minbitrate, "minbitrate", SAME, ANY, NONE) \
  F(str, default_audio_codec, "", "", ANY, std::string("opus"))
// the section itself
#define VX_CFG_ANM_OWN(F) \
  F(i32, max_active_streams, "max_active_streams", SAME, R(0, 2000), NONE) \
  F(bool, enable_screen_mline, "", "", ANY, NONE)
// retrans sub-section
#define VX_CFG_ANM_RETRANS(F) \
  F(i32, audio_nack_thresh_packets, "request.audio_nack_thresh_packets", SAME, R(0, 20), NONE) \
  F(i32, audio_nack_mode, "request.audio_nack_mode", SAME, R(-1, 3), NONE) \
  F(i32, audio_nack_request_max_times, "request.audio_nack_request_max_times", SAME, R(-1, 50), NONE) \
  F(u16, audio_resend_opt_retries, "response.audio_resend_opt_retries", SAME, R(0, 5), NONE) \
  F(i32, audio_dtx_nack_delay_max_ms, "response.audio_dtx_nack_delay_max_ms", SAME, R(-1, 10000), NONE)
// fec sub-section
#define VX_CFG_ANM_FEC_ALIAS(A) \
  A(audio, useInbandfec, "useInbandfec", SAME, ANY)
#define VX_CFG_ANM_FEC(F) \
  F(u16, audio_matrix_max_num, "audio_matrix_max_num", SAME, R(1, 20), NONE) \
  F(u16, audio_fec_default_num, "audio_fec_default_num", SAME, R(0, 20), NONE) \
  F(bool, enable_dtx_fec_mode, "enable_dtx_fec_mode", SAME, ANY, NONE) \
  F(u16, audio_fec_max_times, "audio_fec_max_times", SAME, R(0, 5), NONE)

// audio jitter buffer (jb_param, else jitterbuffer): keys of the section
#define VX_CFG_ANM_JB(F) \
  F(i32, maxpacket, "maxpacket", SAME, ANY, NONE) \
  F(i32, maxdelay, "maxdelay", SAME, ANY, NONE) \
  F(i32, buffer_level, "buffer_level", "bufferlevel", ANY, NONE) \
  F(i32, buffer_level_range, "buffer_level_range", SAME, R(4, 12), NONE) \
  F(bool, enable_adapt_scale, "enable_adapt_scale", SAME, ANY, NONE) \
  F(i32, audio_stall_thresh, "audio_stall_thresh", "stall_thld", ANY, NONE) \
  F(bool, disable_neteq_flush, "disable_neteq_flush", SAME, ANY, NONE) \
  F(bool, enable_jb_hold_in_dtx, "enable_jb_hold_in_dtx", SAME, ANY, NONE) \
  F(i32, force_play_threshold_ms, "force_play_threshold_ms", SAME, R(0, 100000000), NONE) \
  F(i32, jb_min_delay_ms, "jb_min_delay_ms", SAME, R(-1, 20000), NONE) \
  F(i32, jb_screen_audio_min_delay_ms, "jb_screen_audio_min_delay_ms", SAME, R(0, 1000), NONE) \
  F(bool, jb_not_stretch_in_dtx_cng, "jb_not_stretch_in_dtx_cng", SAME, ANY, NONE) \
  F(bool, jb_rm_duplicates, "jb_rm_duplicates", SAME, ANY, NONE) \
  F(bool, jb_share_dtx_constraint_avsync, "jb_share_dtx_constraint_avsync", SAME, ANY, NONE) \
  F(i32, min_declined_interval_ms, "min_declined_interval_ms", SAME, R(0, 5000), NONE) \
  F(bool, enable_rtx_handling, "enable_rtx_handling", SAME, ANY, NONE) \
  F(bool, enable_target_level_unit_ms, "enable_target_level_unit_ms", SAME, ANY, NONE) \
  F(bool, jb_adapt_aging, "jb_adapt_aging", SAME, ANY, NONE) \
  F(i32, local_audio_lt_mute_ms, "local_audio_lt_mute_ms", SAME, R(0, 600000), NONE) \
  F(i32, rm_duplicates_gain_ms, "rm_duplicates_gain_ms", SAME, R(0, 1000), NONE) \
  F(i32, max_span_delay_ms, "max_span_delay_ms", SAME, R(0, 100000), NONE) \
  F(i32, min_time_scale_interval, "min_time_scale_interval", SAME, R(6, 100), NONE) \
  F(i32, outlier_index_threshold, "outlier_index_threshold", SAME, R(0, 100), NONE) \
  F(bool, adapt_reordered_hist_pct, "adapt_reordered_hist_pct", SAME, ANY, NONE) \
  F(bool, new_iat_calculation, "new_iat_calculation", SAME, ANY, NONE) \
  F(i32, level_shift_threshold, "level_shift_threshold", SAME, ANY, NONE) \
  F(bool, delay_opt_when_no_mute, "delay_opt_when_no_mute", SAME, ANY, NONE)
// keys of the same section that fill the retransmission fields
#define VX_CFG_ANM_JB_ALIAS(A) \
  A(audio, audio_nack_thresh_packets, "nack_threshold_packets", SAME, R(0, 20)) \
  A(audio, audio_nack_mode, "audio_nack_mode", SAME, R(-1, 3)) \
  A(audio, audio_nack_request_max_times, "max_nack_request_times", SAME, R(-1, 50))
// peak detector (new layout: peak_detector, else the section)
#define VX_CFG_ANM_JB_PEAK(F) \
  F(bool, enable_multi_check_peak, "enable_multi_check_peak", SAME, ANY, NONE) \
  F(bool, jb_optimized_peak, "jb_optimized_peak", SAME, ANY, NONE) \
  F(bool, jb_peak_ignore_reordered, "jb_peak_ignore_reordered", SAME, ANY, NONE) \
  F(i32, peak_min_peak_hold_ms_level0, "peak_min_peak_hold_ms_level0", SAME, R(0, 100000), NONE) \
  F(i32, peak_max_peak_hold_ms_level0, "peak_max_peak_hold_ms_level0", SAME, R(0, 100000), NONE) \
  F(i32, peak_max_peak_height_ms_level0, "peak_max_peak_height_ms_level0", SAME, R(0, 10000), NONE) \
  F(i32, peak_min_peak_hold_ms_level1, "peak_min_peak_hold_ms_level1", SAME, R(0, 100000), NONE) \
  F(i32, peak_max_peak_hold_ms_level1, "peak_max_peak_hold_ms_level1", SAME, R(0, 200000), NONE) \
  F(i32, peak_max_peak_height_ms_level1, "peak_max_peak_height_ms_level1", SAME, R(0, 4000), NONE) \
  F(i32, peak_min_peak_hold_ms_level2, "peak_min_peak_hold_ms_level2", SAME, R(0, 200000), NONE) \
  F(i32, peak_max_peak_hold_ms_level2, "peak_max_peak_hold_ms_level2", SAME, R(0, 300000), NONE) \
  F(i32, peak_max_peak_height_ms_level2, "peak_max_peak_height_ms_level2", SAME, R(0, 2000), NONE)
// delay histogram (new layout: histogram, else the section)
#define VX_CFG_ANM_JB_HISTOGRAM(F) \
  F(bool, jb_disorder_hist, "jb_disorder_hist", SAME, ANY, NONE) \
  F(f32, limit_probability, "limit_probability", SAME, R(0.5, 0.995), NONE) \
  F(i32, jb_cover_high_jitter_ms, "jb_cover_high_jitter_ms", SAME, R(100, 5120), NONE) \
  F(bool, enable_quick_respond_histogram, "enable_quick_respond_histogram", SAME, ANY, NONE) \
  F(i32, quick_respond_histogram_version, "quick_respond_histogram_version", SAME, R(0, 2000), NONE) \
  F(f32, quick_respond_up_alpha, "quick_respond_up_alpha", SAME, R(0.98, 0.995), NONE) \
  F(f32, quick_respond_up_alpha_default, "quick_respond_up_alpha_default", SAME, R(0.99, 0.9993), NONE) \
  F(i32, qr_adaptive_min_packets_current_delay, "qr_adaptive_min_packets_current_delay", SAME, R(0, 50), NONE) \
  F(i32, qr_adaptive_max_packets_current_delay, "qr_adaptive_max_packets_current_delay", SAME, R(0, 100), NONE) \
  F(i32, qr_adaptive_min_packets_current_iat, "qr_adaptive_min_packets_current_iat", SAME, R(0, 50), NONE) \
  F(i32, qr_adaptive_max_packets_current_iat, "qr_adaptive_max_packets_current_iat", SAME, R(0, 100), NONE) \
  F(i32, max_history_ms, "max_history_ms", SAME, R(0, 4001), NONE)
// concealment (new layout: plc, else the section)
#define VX_CFG_ANM_JB_PLC(F) \
  F(i32, plc_hold_ms, "plc_hold_ms", SAME, R(0, 60000), NONE) \
  F(i32, plc_min_delay_ms, "plc_min_delay_ms", SAME, R(0, 2000), NONE) \
  F(i32, max_plc_fb_consecutive_num, "max_plc_fb_consecutive_num", SAME, R(0, 30), NONE)
// forward retransmission (old layout: at the root; new layout: in the section)
#define VX_CFG_ANM_FORWARD(F) \
  F(bool, support_audio_forward_retransmit, "support_audio_forward_retransmit", SAME, ANY, NONE) \
  F(f32, threshold_once, "threshold_once", SAME, R(0.001, 0.5), NONE) \
  F(f32, threshold_twice, "threshold_twice", SAME, R(0.001, 0.5), NONE) \
  F(f32, threshold_thrice, "threshold_thrice", "threshold_thice", R(0.001, 0.8), NONE) \
  F(f32, threshold_fourth, "threshold_fourth", SAME, R(0.001, 1.0001), NONE) \
  F(i32, allow_delay_max, "allow_delay_max", "allow_maxdelay", R(0, 5000), NONE) \
  F(i32, low_rtt, "low_rtt", SAME, R(0, 500), NONE) \
  F(i32, high_rtt, "high_rtt", SAME, R(0, 500), NONE) \
  F(i32, audio_retrans_max_kbps, "audio_retrans_max_kbps", "max_audio_retransmit_kbps", R(0, 1500), NONE)

#define VX_CFG_ANM_ALL(F) \
  VX_CFG_ANM_CODEC(F) VX_CFG_ANM_ENC_PARAM(F) VX_CFG_ANM_JB(F) VX_CFG_ANM_JB_PEAK(F) \
  VX_CFG_ANM_JB_HISTOGRAM(F) VX_CFG_ANM_JB_PLC(F) VX_CFG_ANM_OWN(F) VX_CFG_ANM_RETRANS(F) \
  VX_CFG_ANM_FEC(F) VX_CFG_ANM_FORWARD(F)

// ---- video-network section: the dispatchers' own keys ----
#define VX_CFG_VNM_OWN_FIRST(F) \
  F(i32, video_stall_threshold, "", "", ANY, NONE) \
  F(bool, enable_network_configure_update, "enable_network_configure_update", SAME, ANY, NONE)
#define VX_CFG_VNM_OWN_LATE(F) \
  F(bool, enable_ondemand_subscribe, "strategy.enable_ondemand_subscribe", "enable_ondemand_subscribe", ANY, NONE) \
  F(i64, frame_buffer_accumulation_time_limit, "", "jitter_buffer.frame_buffer_accumulation_time_limit", R(0, 50000), NONE) \
  F(i32, packet_buffer_max_size, "", "jitter_buffer.packet_buffer_max_size", R(0, 51200), NONE) \
  F(bool, jb_ts_check_enabled, "", "jitter_buffer.jb_ts_check_enabled", ANY, NONE) \
  F(i32, retran_mode_in_air_play, "strategy.retran_mode_in_air_play", "", R(0, 2), NONE) \
  F(bool, enable_air_play_up_policy, "strategy.enable_air_play_up_policy", "", ANY, NONE)
#define VX_CFG_VNM_GATEWAY(F) \
  F(i32, pli_schedule_time_ms, "", "rtcmediagateway.pli_schedule_time_ms", R(0, 120000), NONE)

// ---- RTX-FEC section: pacing and padding (the pass's source object) ----
#define VX_CFG_VNM_PACING(F) \
  F(bool, use_rtx, "use_rtx", SAME, ANY, NONE) \
  F(bool, use_fec, "use_fec", SAME, ANY, NONE) \
  F(bool, inbandwidth_enabled, "inbandwidth_enabled", SAME, ANY, NONE) \
  F(bool, enable_pacer, "pacer_enable", SAME, ANY, NONE) \
  F(u16, pacer_delay, "pacer_delay", SAME, R(10, 10000), NONE) \
  F(f32, pacer_times, "pacer_times", SAME, R(1, 10), NONE) \
  F(bool, pacer_unique_queue, "pacer_unique_queue", SAME, ANY, NONE) \
  F(bool, pacer_switch_mode, "pacer_switch_mode", SAME, ANY, NONE) \
  F(bool, pacer_enable_stream_pacing, "pacer_enable_stream_pacing", SAME, ANY, NONE) \
  F(bool, pacer_enable_feedback_control_for_share, "pacer_enable_feedback_control_for_share", SAME, ANY, NONE) \
  F(bool, pacer_enable_feedback_control_for_video, "pacer_enable_feedback_control_for_video", SAME, ANY, NONE) \
  F(i32, pacer_buildup_underuse_ms, "pacer_buildup_underuse_ms", SAME, R(0, 1000), NONE) \
  F(i32, pacer_clear_buildup_overuse_cnt, "pacer_clear_buildup_overuse_cnt", SAME, R(0, 10), NONE) \
  F(bool, use_oldest_queue_to_control_media, "use_oldest_queue_to_control_media", SAME, ANY, NONE)
// pacer_media_ctrl_thres of the source object
#define VX_CFG_VNM_PACER_THRES(F) \
  F(i32, screen_start_threshold, "screen_start_threshold", SAME, R(0, 5000), NONE) \
  F(i32, screen_stop_threshold, "screen_stop_threshold", SAME, R(0, 5000), NONE) \
  F(i32, video_start_threshold, "video_start_threshold", SAME, R(0, 5000), NONE) \
  F(i32, video_stop_threshold, "video_stop_threshold", SAME, R(0, 5000), NONE)
#define VX_CFG_VNM_PADDING(F) \
  F(bool, enable_rtppad_for_padding, "enable_rtppad_for_padding", SAME, ANY, NONE) \
  F(bool, enable_p2p_rtppad_for_padding, "enable_p2p_rtppad_for_padding", SAME, ANY, NONE)
// retransmission
#define VX_CFG_VNM_RETRANSMIT(F) \
  F(u16, resend_times, "resend_times", SAME, R(0, 25), NONE) \
  F(u16, video_resend_opt_retries, "video_resend_opt_retries", SAME, R(0, 5), NONE) \
  F(u16, audio_resend_opt_retries, "audio_resend_opt_retries", SAME, R(0, 5), NONE) \
  F(i32, dtx_nack_max_delay_ms, "dtx_nack_max_delay_ms", SAME, R(-1, 10000), NONE) \
  F(bool, enable_different_drop_threshold, "enable_different_drop_threshold", SAME, ANY, NONE) \
  F(i32, drop_threshold_delta_ms, "drop_threshold_delta_ms", SAME, ANY, NONE)
// FEC object (old layout: the source; new layout: VNM.fec when present)
#define VX_CFG_VNM_FEC(F) \
  F(bool, enable_dtx_fec_mode, "enable_dtx_fec_mode", SAME, ANY, NONE) \
  F(u16, split_len, "split_len", SAME, R(100, 1000), NONE) \
  F(u16, split_loss, "split_loss", SAME, R(50, 256), NONE) \
  F(u16, split_rtt, "split_rtt", SAME, R(100, 10000), NONE) \
  F(u16, more_fec_rtt, "more_fec_rtt", SAME, R(1, 10000), NONE) \
  F(u16, more_fec_burst, "more_fec_burst", SAME, R(1, 100), NONE) \
  F(u16, more_fec_loss, "more_fec_loss", SAME, R(1, 10000), NONE) \
  F(u16, max_fec_rtt, "max_fec_rtt", SAME, R(1, 10000), NONE) \
  F(u16, max_fec_num, "max_fec_num", SAME, R(0, 10), NONE) \
  F(u16, video_matrix_max_num, "video_matrix_max_num", "max_matrix_num", R(1, 128), NONE) \
  F(u16, video_fec_max_times, "video_fec_max_times", "max_video_fec_times", R(0, 5), NONE) \
  F(bool, enable_fec_rate_min, "enable_fec_rate_min", SAME, ANY, NONE) \
  F(u16, max_audio_fec_times, "max_audio_fec_times", SAME, R(0, 5), NONE) \
  F(u16, audio_matrix_num, "audio_matrix_num", SAME, R(1, 20), NONE) \
  F(u16, default_video_fec_num, "default_video_fec_num", SAME, R(0, 20), NONE) \
  F(u16, default_audio_fec_num, "default_audio_fec_num", SAME, R(0, 20), NONE) \
  F(u16, default_key_fec_num, "default_key_fec_num", SAME, R(0, 20), NONE) \
  F(u16, screen_fec_max_times, "screen_fec_max_times", "", R(0, 5), NONE)
// FEC strategy and RTX
#define VX_CFG_VNM_FEC_STRATEGY(F) \
  F(bool, fec_by_theory_enabled, "fec_by_theory_enabled", SAME, ANY, NONE) \
  F(i32, network_addtional_time_ms, "network_addtional_time_ms", SAME, R(100, 10000), NONE) \
  F(i64, stop_nack_timer_ms, "stop_nack_timer_ms", SAME, R(0, 100000), NONE) \
  F(i32, max_fec_resend_time, "max_fec_resend_time", SAME, R(1, 6), NONE) \
  F(bool, burst_loss_detect_enabled, "", "", ANY, NONE) \
  F(bool, enable_fecstrategy_mlos, "enable_fecstrategy_mlos", SAME, ANY, NONE) \
  F(bool, enable_tcc_mlos, "enable_tcc_mlos", SAME, ANY, NONE) \
  F(bool, use_tcc_lossrate, "use_tcc_lossrate", SAME, ANY, NONE) \
  F(u16, disable_rtx_rtt, "disable_rtx_rtt", SAME, R(100, 10000), NONE) \
  F(f32, rtx_rtt_factor, "rtx_rtt_factor", SAME, R(0.3, 2), NONE) \
  F(u16, rtx_first_rtt, "rtx_first_rtt", SAME, R(1, 1000), NONE) \
  F(u16, rtx_first_prot_times, "rtx_first_prot_times", SAME, R(0, 5), NONE)
// PLI and NACK
#define VX_CFG_VNM_PLI_ALIAS(A) \
  A(vnm, enable_air_play_up_policy, "enable_air_play_up_policy", SAME, ANY)
#define VX_CFG_VNM_PLI(F) \
  F(i32, max_wait_for_pframe_ms, "max_wait_for_pframe_ms", SAME, ANY, NONE) \
  F(i32, max_wait_for_iframe_ms, "max_wait_for_iframe_ms", SAME, ANY, NONE) \
  F(bool, enable_fec_nack, "enable_fec_nack", SAME, ANY, NONE) \
  F(bool, disable_nack_in_white_box_test, "", "", ANY, NONE) \
  F(i32, min_pli_handle_time_ms, "min_pli_handle_time_ms", SAME, ANY, NONE) \
  F(i32, min_pli_send_time_ms, "min_pli_send_time_ms", SAME, ANY, NONE) \
  F(i32, min_pli_extend_handle_bitrate, "", "", ANY, NONE) \
  F(bool, enable_one_pli, "one_pli_enabled", SAME, ANY, NONE) \
  F(bool, enable_sp_pli, "sp_pli_enabled", SAME, ANY, NONE) \
  F(u16, audio_report_time_gap, "audio_report_time_gap", SAME, R(100, 10000), NONE) \
  F(u16, video_report_time_gap, "video_report_time_gap", SAME, R(100, 10000), NONE) \
  F(i32, max_nack_request_times, "max_nack_request_times", SAME, R(3, 50), NONE) \
  F(i32, min_nack_interval, "min_nack_interval", SAME, R(0, 50), NONE) \
  F(i32, video_nack_max_age, "video_nack_max_age", SAME, R(0, 100000), NONE) \
  F(i32, video_nack_max_num, "video_nack_max_num", SAME, R(0, 100000), NONE) \
  F(i32, max_reordering_seq_num, "max_reordering_seq_num", SAME, R(200, 20000), NONE) \
  F(bool, enable_lowloss_adjust, "enable_lowloss_adjust", SAME, ANY, NONE)
// feedback and history; 16-bit history sizes accept what fits
#define VX_CFG_VNM_FEEDBACK_ALIAS(A) \
  A(vnm, retran_mode_in_air_play, "retran_mode_in_air_play", SAME, R(0, 2))
#define VX_CFG_VNM_FEEDBACK(F) \
  F(i32, net_feedback_interval, "net_feedback_interval", SAME, R(50, 10000), NONE) \
  F(bool, filter_repeat_resend, "filter_repeat_resend", SAME, ANY, NONE) \
  F(i32, bwe_ignore_downlink_time, "no_response_downlink_time", SAME, ANY, NONE) \
  F(u16, audio_history_buffer_size, "audio_history_buffer_size", SAME, R(0, 100000), NONE) \
  F(u16, video_history_buffer_size, "video_history_buffer_size", SAME, R(0, 100000), NONE) \
  F(u16, screen_history_buffer_size, "screen_history_buffer_size", SAME, R(0, 100000), NONE) \
  F(bool, enable_erase_packet_after_ack, "enable_erase_packet_after_ack", SAME, ANY, NONE)
// jitter-buffer keys of the source object; the new layout also reads the
// dispatcher's jitter-buffer fields here (the stall threshold clamps, by hand)
#define VX_CFG_VNM_JITTER(F) \
  F(u16, bypass_decode_wait_ms, "bypass_decode_wait_ms", SAME, R(0, 10000), NONE) \
  F(u16, min_target_delay, "min_target_delay", SAME, R(0, 10000), NONE) \
  F(bool, enable_direct_jb, "enable_direct_jb", SAME, ANY, NONE) \
  F(i32, transport_thread_priority, "transport_thread_priority", SAME, R(0, 5), NONE) \
  F(u16, min_smooth_rloss_delay_ms, "min_smooth_rloss_delay_ms", SAME, R(0, 10000), NONE)
#define VX_CFG_VNM_JITTER_ALIAS(A) \
  A(vnm, frame_buffer_accumulation_time_limit, "frame_buffer_accumulation_time_limit", "", R(0, 50000)) \
  A(vnm, packet_buffer_max_size, "packet_buffer_max_size", "", R(0, 51200)) \
  A(vnm, jb_ts_check_enabled, "jb_ts_check_enabled", "", ANY)
// jitter-buffer adaptivity (the source object)
#define VX_CFG_VNM_JB_ADAPT(F) \
  F(bool, use_net_adaptive_buffer, "use_net_adaptive_buffer", SAME, ANY, NONE) \
  F(u16, bad_lossrate_thresh, "bad_lossrate_thresh", SAME, R(0, 10000), NONE) \
  F(u16, good_lossrate_thresh, "good_lossrate_thresh", SAME, R(0, 10000), NONE) \
  F(u16, good_network_count_thresh, "good_network_count_thresh", SAME, R(0, 10000), NONE) \
  F(u16, good_network_min_target_delay, "good_network_min_target_delay", SAME, R(0, 10000), NONE) \
  F(u16, bad_network_min_target_delay, "bad_network_min_target_delay", SAME, R(0, 10000), NONE)
// The sub-objects below: old layout the source object; new layout the member
// of that name when present, else the source object.
#define VX_CFG_VNM_ROLE(F) \
  F(bool, use_role_adaptive_buffer, "use_role_adaptive_buffer", SAME, ANY, NONE) \
  F(u16, audience_min_target_delay, "audience_min_target_delay", SAME, R(0, 10000), NONE) \
  F(i32, adaptive_buffer_audience_min_delay, "adaptive_buffer_audience_min_delay", SAME, R(-1, 3000), NONE) \
  F(i32, adaptive_buffer_when_muted_ms, "adaptive_buffer_when_muted_ms", SAME, R(-100000, 120000), NONE)
#define VX_CFG_VNM_AVSYNC(F) \
  F(bool, enable_smooth_sync, "enable_smooth_sync", SAME, ANY, NONE) \
  F(bool, reinit_min_delay_when_error, "reinit_min_delay_when_error", SAME, ANY, NONE) \
  F(i32, min_sync_delta_ms, "min_sync_delta_ms", SAME, R(0, 10000), NONE) \
  F(bool, delay_audio_base_on_video, "delay_audio_base_on_video", SAME, ANY, NONE) \
  F(i32, max_sync_delta_delay_ms, "max_sync_delta_delay_ms", SAME, R(0, 10000), NONE) \
  F(i32, min_screen_sync_delta_ms, "min_screen_sync_delta_ms", SAME, R(0, 10000), NONE) \
  F(i32, max_screen_sync_delta_delay_ms, "max_screen_sync_delta_delay_ms", SAME, R(0, 10000), NONE) \
  F(bool, quick_av_sync_mode, "quick_av_sync_mode", SAME, ANY, NONE) \
  F(i32, quick_av_sync_interval, "quick_av_sync_interval", SAME, R(100, 1000), NONE) \
  F(i32, quick_av_sync_filter_num, "quick_av_sync_filter_num", SAME, R(10, 50), NONE) \
  F(i32, quick_av_sync_big_diff_ms, "quick_av_sync_big_diff_ms", SAME, R(50, 500), NONE) \
  F(bool, enable_sync_monitor, "enable_sync_monitor", SAME, ANY, NONE) \
  F(bool, enable_sr_sync_monitor, "enable_sr_sync_monitor", SAME, ANY, NONE) \
  F(f32, flv_sync_ratio, "flv_sync_ratio", SAME, R(0, 1), NONE) \
  F(bool, video_enable_close_av_sync, "video.enable_close_av_sync", SAME, ANY, NONE) \
  F(bool, screen_enable_close_av_sync, "screen.enable_close_av_sync", SAME, ANY, NONE)
#define VX_CFG_VNM_CONGESTION(F) \
  F(bool, enable_change_frames_interval, "enable_change_frames_interval", SAME, ANY, NONE) \
  F(bool, enable_skip_frames, "enable_skip_frames", SAME, ANY, NONE) \
  F(bool, enable_drop_frames, "enable_drop_frames", SAME, ANY, NONE) \
  F(i32, skip_frame_min_delay, "skip_frame_min_delay", SAME, R(0, 10000), NONE) \
  F(f32, min_frame_interval_factor, "min_frame_interval_factor", SAME, R(0, 1), NONE)
#define VX_CFG_VNM_DELAY_RENDER(F) \
  F(bool, enable_delayed_frames_render, "enable_delayed_frames_render", SAME, ANY, NONE) \
  F(u16, delayed_frame_render_interval, "delayed_frame_render_interval", SAME, R(1, 2000), NONE) \
  F(u16, max_allowed_frame_delay, "max_allowed_frame_delay", SAME, R(1, 10000), NONE)
// smooth_win_size accepts what fits 16 bits
#define VX_CFG_VNM_SMOOTH(F) \
  F(bool, enable_smooth_render, "enable_smooth_render", SAME, ANY, NONE) \
  F(u16, stall_threshold, "stall_threshold", SAME, R(100, 2000), NONE) \
  F(u16, max_smooth_delay, "max_smooth_delay", SAME, R(0, 5000), NONE) \
  F(f32, smooth_ratio, "smooth_ratio", SAME, R(0.1, 5), NONE) \
  F(u16, smooth_threshold, "smooth_threshold", SAME, R(0, 2000), NONE) \
  F(u16, smooth_win_size, "smooth_win_size", SAME, R(1000, 300000), NONE)
// low_delay; its mode switch is stored only when the pass read no smooth rendering
#define VX_CFG_VNM_LOW_DELAY(F) \
  F(bool, enable_low_delay_jitter_mode, "", "", ANY, NONE) \
  F(bool, share_disable_low_delay_jitter_mode, "share_disable_low_delay_jitter_mode", SAME, ANY, NONE) \
  F(f32, low_delay_jitter_up_alpha, "low_delay_jitter_up_alpha", SAME, R(0.8, 0.9999), NONE) \
  F(f32, low_delay_noise_std_devs, "low_delay_noise_std_devs", SAME, R(0.5, 5), NONE) \
  F(f32, low_delay_adaptive_min_ms, "low_delay_adaptive_min_ms", SAME, R(2, 5000), NONE) \
  F(f32, low_delay_adaptive_max_ms, "low_delay_adaptive_max_ms", SAME, R(2, 5000), NONE) \
  F(f32, low_delay_max_peek_add_ms, "low_delay_max_peek_add_ms", SAME, R(1, 3000), NONE) \
  F(i32, low_jitter_update_interval_ms, "low_jitter_update_interval_ms", SAME, R(0, 500), NONE) \
  F(i32, limit_extrapolate_localtime_ms, "limit_extrapolate_localtime_ms", SAME, R(-1, 2000), NONE) \
  F(i32, max_jitter_by_frame_bps_var_ms, "max_jitter_by_frame_bps_var_ms", SAME, R(-1, 3000), NONE) \
  F(i32, stall_count_timeout_ms, "stall_count_timeout_ms", SAME, R(10000, 200000), NONE)
// remaining keys of the source object
#define VX_CFG_VNM_JB_TAIL(F) \
  F(bool, enable_video_del_nack_list_on_dec, "enable_video_del_nack_list_on_dec", SAME, ANY, NONE) \
  F(bool, enable_update_jitter_no_dec_frame, "enable_update_jitter_no_dec_frame", SAME, ANY, NONE) \
  F(i32, jb_history_max_ms, "jb_history_max_ms", SAME, R(0, 5000), NONE)
#define VX_CFG_VNM_PASS_LAST(F) \
  F(bool, enable_report_stall_after_seconds, "enable_report_stall_after_seconds", SAME, ANY, NONE)
// sub-sections of VNM.jitterbuffer, after the passes
#define VX_CFG_VNM_DELAY_ESTIMATOR(F) \
  F(bool, video_enable_frame_delay_estimator, "video.enable_frame_delay_estimator", SAME, ANY, NONE) \
  F(i32, video_delay_fusion_info, "video.delay_fusion_info", SAME, R(0, 100000000), NONE) \
  F(i32, video_target_delay_min_ms, "video.target_delay_min_ms", SAME, R(0, 10000), NONE) \
  F(i32, video_target_delay_max_ms, "video.target_delay_max_ms", SAME, R(0, 10000), NONE) \
  F(f32, video_max_value_decay_ratio, "video.max_value_decay_ratio", SAME, R(0, 1), NONE) \
  F(f32, video_use_max_value_ratio, "video.use_max_value_ratio", SAME, R(0, 1), NONE) \
  F(f32, video_target_delay_smooth_ratio, "video.target_delay_smooth_ratio", SAME, R(0, 1), NONE) \
  F(i32, video_window_max_ms, "video.window_max_ms", SAME, R(100, 100000), NONE) \
  F(i32, video_stall_threshold_ms, "video.stall_threshold", SAME, R(0, 5000), NONE) \
  F(f32, video_delay_slope_threshold, "video.delay_slope_threshold", SAME, R(0, 1), NONE) \
  F(f32, video_delay_noise_ratio, "video.delay_noise_ratio", SAME, R(0, 1), NONE) \
  F(bool, screen_enable_frame_delay_estimator, "screen.enable_frame_delay_estimator", SAME, ANY, NONE) \
  F(i32, screen_delay_fusion_info, "screen.delay_fusion_info", SAME, R(0, 100000000), NONE) \
  F(i32, screen_target_delay_min_ms, "screen.target_delay_min_ms", SAME, R(0, 10000), NONE) \
  F(i32, screen_target_delay_max_ms, "screen.target_delay_max_ms", SAME, R(0, 10000), NONE) \
  F(f32, screen_max_value_decay_ratio, "screen.max_value_decay_ratio", SAME, R(0, 1), NONE) \
  F(f32, screen_use_max_value_ratio, "screen.use_max_value_ratio", SAME, R(0, 1), NONE) \
  F(f32, screen_target_delay_smooth_ratio, "screen.target_delay_smooth_ratio", SAME, R(0, 1), NONE) \
  F(i32, screen_window_max_ms, "screen.window_max_ms", SAME, R(100, 100000), NONE) \
  F(i32, screen_stall_threshold_ms, "screen.stall_threshold", SAME, R(0, 5000), NONE) \
  F(f32, screen_delay_slope_threshold, "screen.delay_slope_threshold", SAME, R(0, 1), NONE) \
  F(f32, screen_delay_noise_ratio, "screen.delay_noise_ratio", SAME, R(0, 1), NONE)
#define VX_CFG_VNM_CLOSE_AV_SYNC_ALIAS(A) \
  A(vnm, video_enable_close_av_sync, "video.enable_close_av_sync", SAME, ANY) \
  A(vnm, screen_enable_close_av_sync, "screen.enable_close_av_sync", SAME, ANY)
#define VX_CFG_VNM_FLEXIBLE_RENDER(F) \
  F(bool, video_enable_flexible_render, "video.enable_flexible_render", SAME, ANY, NONE) \
  F(f32, video_accelerate_max_ratio, "video.accelerate_max_ratio", SAME, R(0.5, 10), NONE) \
  F(f32, video_decelerate_min_ratio, "video.decelerate_min_ratio", SAME, R(0.1, 2), NONE) \
  F(f32, video_accelerate_threshold, "video.accelerate_threshold", SAME, R(0.1, 5), NONE) \
  F(f32, video_decelerate_threshold, "video.decelerate_threshold", SAME, R(0.1, 5), NONE) \
  F(bool, screen_enable_flexible_render, "screen.enable_flexible_render", SAME, ANY, NONE) \
  F(f32, screen_accelerate_max_ratio, "screen.accelerate_max_ratio", SAME, R(0.5, 10), NONE) \
  F(f32, screen_decelerate_min_ratio, "screen.decelerate_min_ratio", SAME, R(0.1, 2), NONE) \
  F(f32, screen_accelerate_threshold, "screen.accelerate_threshold", SAME, R(0.1, 5), NONE) \
  F(f32, screen_decelerate_threshold, "screen.decelerate_threshold", SAME, R(0.1, 5), NONE)
#define VX_CFG_VNM_REFERENCE_FINDER(F) \
  F(bool, enable_skip_bframe, "enable_skip_bframe", SAME, ANY, NONE)
// read from VNM after the passes, both layouts
#define VX_CFG_VNM_AFTER_PASSES(F) \
  F(bool, enable_waiting_continuous_pframes, "pli.request.enable_waiting_continuous_pframes", SAME, ANY, NONE) \
  F(bool, enable_advanced_nack, "retrans.request.enable_advanced_nack", SAME, ANY, NONE)

// ---- long-term reference: VNM.rtx_ltr, else VNM.ltr ----
#define VX_CFG_VNM_LTR(F) \
  F(bool, enable_ltr, "enable_ltr", SAME, ANY, NONE) \
  F(f32, pli_multi_factor, "pli_multi_factor", SAME, R(1, 10000), NONE) \
  F(f32, jb_request_ltr_multi_factor, "jb_request_ltr_multi_factor", SAME, R(1, 10), NONE) \
  F(f32, jb_request_min_ltr_multi_factor, "jb_request_min_ltr_multi_factor", SAME, R(1, 10), NONE) \
  F(i32, jb_request_max_threshold_ms, "jb_request_max_threshold_ms", SAME, R(0, 3000), NONE) \
  F(i32, remove_hist_before_ack_frame_n, "remove_hist_before_ack_frame_n", SAME, R(0, 100), NONE)
// its low_delay_jb_param: the LTR low-delay set
#define VX_CFG_VNM_LTR_LOW_DELAY(F) \
  F(f32, ltr_low_delay_jitter_up_alpha, "low_delay_jitter_up_alpha", SAME, R(0.8, 0.9999), NONE) \
  F(f32, ltr_low_delay_noise_std_devs, "low_delay_noise_std_devs", SAME, R(0.5, 5), NONE) \
  F(f32, ltr_low_delay_adaptive_min_ms, "low_delay_adaptive_min_ms", SAME, R(2, 5000), NONE) \
  F(f32, ltr_low_delay_adaptive_max_ms, "low_delay_adaptive_max_ms", SAME, R(2, 5000), NONE) \
  F(f32, ltr_low_delay_max_peek_add_ms, "low_delay_max_peek_add_ms", SAME, R(1, 3000), NONE) \
  F(i32, ltr_low_jitter_update_interval_ms, "low_jitter_update_interval_ms", SAME, R(0, 500), NONE) \
  F(i32, ltr_limit_extrapolate_localtime_ms, "limit_extrapolate_localtime_ms", SAME, R(-1, 2000), NONE) \
  F(i32, ltr_max_jitter_by_frame_bps_var_ms, "max_jitter_by_frame_bps_var_ms", SAME, R(-1, 3000), NONE) \
  F(i32, ltr_stall_count_timeout_ms, "stall_count_timeout_ms", SAME, R(10000, 200000), NONE)
#define VX_CFG_VNM_LTR_TAIL(F) \
  F(bool, ltr_need_more_fec, "ltr_need_more_fec", SAME, ANY, NONE) \
  F(i32, active_ltr_mode, "active_ltr_mode", SAME, R(0, 100), NONE)

// ---- share (old layout), VNM.share ----
#define VX_CFG_VNM_SHARE_OLD_ALIAS(A) \
  A(vnm, share_pli_handle_time_ms, "", "share_pli_handle_time_ms", R(300, 20000)) \
  A(vnm, share_packet_duration_ms, "", "share_packet_duration_ms", R(300, 20000)) \
  A(vnm, share_max_nack_age_limit_ms, "", "share_max_nack_age_limit_ms", R(300, 20000)) \
  A(vnm, share_max_wait_for_pframe_ms, "", "share_max_wait_for_pframe_ms", R(300, 20000)) \
  A(vnm, share_max_wait_for_iframe_ms, "", "share_max_wait_for_iframe_ms", R(300, 20000)) \
  A(vnm, screen_fec_max_times, "", "share_max_video_fec_times", R(0, 5)) \
  A(vnm, enable_content_type, "", "enable_content_type", ANY)

// ---- desired bandwidth allocation, VNM.desired_bwa ----
#define VX_CFG_VNM_DESIRED_BWA(F) \
  F(bool, enable_desired_bwa, "enable_desired_bwa", SAME, ANY, NONE) \
  F(bool, enable_rate_calibration, "enable_rate_calibration", SAME, ANY, NONE) \
  F(bool, enable_distribute_extra_proportionally, "enable_distribute_extra_proportionally", SAME, ANY, NONE)
// one strategy object (audio_strategy, video_strategy, screen_strategy)
#define VX_CFG_BW_STRATEGY(F) \
  F(u8, strategy_mode, "strategy_mode", SAME, R(0, 10), NONE) \
  F(bool, enable_rtx_limit, "enable_rtx_limit", SAME, ANY, NONE) \
  F(f32, max_rtx_budget_ratio, "max_rtx_budget_ratio", SAME, R(0, 20), NONE) \
  F(u8, max_fec_times, "max_fec_times", SAME, R(0, 5), NONE) \
  F(bool, enable_pacer_control, "enable_pacer_control", SAME, ANY, NONE) \
  F(bool, enable_try_occupy_max_bitrate, "enable_try_occupy_max_bitrate", SAME, ANY, NONE) \
  F(bool, enable_qos_feedback_control, "enable_qos_feedback_control", SAME, ANY, NONE) \
  F(bool, enable_min_bitrate_limit, "enable_min_bitrate_limit", SAME, ANY, NONE) \
  F(bool, enable_spare_bw_improvement, "enable_spare_bw_improvement", SAME, ANY, NONE) \
  F(i32, peak_rate_window_size_ms, "peak_rate_window_size_ms", SAME, R(1, 10000), NONE) \
  F(bool, enable_max_bitrate_limit, "enable_max_bitrate_limit", SAME, ANY, NONE) \
  F(f32, encode_payload_ratio, "encode_payload_ratio", SAME, ANY, NONE) \
  F(f32, min_fec_ratio, "min_fec_ratio", SAME, R(0, 1), NONE) \
  F(bool, reduant_ratio_limit, "reduant_ratio_limit", SAME, ANY, NONE) \
  F(i32, discount_fec_kbps, "discount_fec_kbps", SAME, ANY, NONE)
// its experimental block
#define VX_CFG_BW_EXPERIMENTAL(F) \
  F(u16, max_resend_delay, "max_resend_delay", SAME, R(0, 2000), NONE) \
  F(u8, max_resend_times, "max_resend_times", SAME, R(0, 20), NONE) \
  F(f32, loss_increase, "loss_increase", SAME, R(0, 0.2), NONE) \
  F(f32, update_factor, "update_factor", SAME, R(0, 1), NONE) \
  F(f32, loss_raise_update_factor, "loss_raise_update_factor", SAME, R(0, 1), NONE) \
  F(f32, recover_probability, "recover_probability", SAME, R(0.5, 0.9999), NONE) \
  F(u8, max_media_packet_nums, "max_media_packet_nums", SAME, R(1, 20), NONE) \
  F(f32, max_redundant_ratio, "max_redundant_ratio", SAME, R(0, INF), NONE)

// ---- network-quality report, VNM.net_quality_report ----
#define VX_CFG_NET_QUALITY(F) \
  F(bool, enable, "enable_net_quality_report", "enable", ANY, NONE) \
  F(bool, enable_bw_ratio_factor, "enable_bw_ratio_factor", "bw_ratio_factor", ANY, NONE) \
  F(bool, enable_qoe_related, "enable_qoe_related", "qoe_related_enable", ANY, NONE) \
  F(bool, enable_cpu_usage, "enable_cpu_usage", "cpu_usage_enable", ANY, NONE) \
  F(bool, enable_audio_dtx, "enable_audio_dtx", "audio_dtx_enable", ANY, NONE) \
  F(i32, qos_rtt, "qos_rtt", SAME, ANY, NONE) \
  F(i32, qos_screen_rtt, "qos_screen_rtt", "qos_rtt_sharevideo", ANY, NONE) \
  F(f32, qos_loss, "qos_loss", SAME, ANY, NONE) \
  F(f32, qos_screen_loss, "qos_screen_loss", "qos_loss_sharevideo", ANY, NONE) \
  F(f32, qos_bw_ratio, "qos_bw_ratio", SAME, ANY, NONE) \
  F(f32, qoe_rloss, "qoe_rloss", SAME, ANY, NONE) \
  F(f32, qoe_screen_rloss, "qoe_screen_rloss", "qoe_rloss_sharevideo", ANY, NONE) \
  F(f32, qoe_video_stuck_ratio, "qoe_video_stuck_ratio", "qoe_stuck_ratio_video", ANY, NONE) \
  F(f32, qoe_audio_stuck_ratio, "qoe_audio_stuck_ratio", "qoe_stuck_ratio_audio", ANY, NONE) \
  F(f32, qoe_screen_stuck_ratio, "qoe_screen_stuck_ratio", "qoe_stuck_ratio_sharevideo", ANY, NONE) \
  F(i32, qoe_e2edly, "qoe_e2edly", SAME, ANY, NONE) \
  F(i32, qoe_e2edly_sharevideo, "qoe_e2edly_sharevideo", SAME, ANY, NONE) \
  F(f32, cpu_usage_threshold, "cpu_usage_threshold", SAME, ANY, NONE) \
  F(i32, bw_extreme_low_thresh, "bw_extreme_low_thresh", SAME, ANY, NONE) \
  F(i32, bw_low_thresh, "bw_low_thresh", SAME, ANY, NONE) \
  F(i32, bw_low_addtion, "bw_low_addtion", SAME, ANY, NONE) \
  F(i32, bw_share_region, "bw_share_region", SAME, ANY, NONE) \
  F(i32, bw_continuous_thresh, "bw_continuous_thresh", SAME, ANY, NONE)
#define VX_CFG_NET_QUALITY_ALIAS(A) \
  A(vnm, enable_net_quality_report, "enable_net_quality_report", "enable", ANY)

// ---- extreme low bandwidth, NTP sync and RTP/RTCP (both layouts) ----
#define VX_CFG_VNM_EXLOW(F) \
  F(bool, enable_extreme_low_bandwidth_support, "enable_extreme_low_bandwidth_support", SAME, ANY, NONE) \
  F(i32, report_control_video_low_threshold, "report_control_video_low_threshold", SAME, R(20, 300), NONE) \
  F(i32, report_control_audio_low_threshold, "report_control_audio_low_threshold", SAME, R(20, 300), NONE) \
  F(i32, report_control_video_exlow_threshold, "report_control_video_exlow_threshold", SAME, R(10, 100), NONE) \
  F(i32, report_control_audio_exlow_threshold, "report_control_audio_exlow_threshold", SAME, R(10, 100), NONE) \
  F(bool, report_control_exlow_stop_report, "report_control_exlow_stop_report", SAME, ANY, NONE) \
  F(i32, report_control_audio_exlow_recover_threshold, "report_control_audio_exlow_recover_threshold", SAME, R(10, 100), NONE) \
  F(i32, report_control_video_exlow_recover_threshold, "report_control_video_exlow_recover_threshold", SAME, R(10, 200), NONE) \
  F(i32, tccfb_control_bandwidth_threshold, "tccfb_control_bandwidth_threshold", SAME, R(10000, 100000), NONE) \
  F(i32, tccfb_control_interval_ms, "tccfb_control_interval_ms", SAME, R(50, 50000), NONE) \
  F(f32, tccfb_control_interval_factor, "tccfb_control_interval_factor", SAME, R(0.1, 10), NONE)
#define VX_CFG_VNM_NTP_SYNC(F) \
  F(i32, remote_ntp_sync_duration, "remote_ntp_sync_duration", SAME, R(0, 180000), NONE) \
  F(u8, use_stable_remote_ntp_offset, "", "", ANY, NONE)
#define VX_CFG_VNM_RTP_RTCP(F) \
  F(bool, enable_xr_stream_bitrate_send, "enable_xr_stream_bitrate_send", SAME, ANY, NONE)

// ---- pacer section (new layout), VNM.pacer ----
#define VX_CFG_PACER_ALIAS(A) \
  A(vnm, enable_rtppad_for_padding, "enable_rtppad_for_padding", "", ANY) \
  A(vnm, enable_p2p_rtppad_for_padding, "enable_p2p_rtppad_for_padding", "", ANY) \
  A(vnm, enable_pacer, "enable_pacer", "", ANY) \
  A(vnm, pacer_delay, "pacer_delay", "", R(10, 10000)) \
  A(vnm, pacer_times, "pacer_times", "", R(1, 10)) \
  A(vnm, pacer_unique_queue, "pacer_unique_queue", "", ANY) \
  A(vnm, pacer_switch_mode, "pacer_switch_mode", "", ANY) \
  A(vnm, pacer_enable_stream_pacing, "pacer_enable_stream_pacing", "", ANY) \
  A(vnm, pacer_enable_feedback_control_for_share, "pacer_enable_feedback_control_for_share", "", ANY) \
  A(vnm, pacer_enable_feedback_control_for_video, "pacer_enable_feedback_control_for_video", "", ANY) \
  A(p2p, p2p_enable_pacer, "p2p_enable_pacer", "", ANY) \
  A(p2p, p2p_max_retransmit_ratio, "p2p_max_retransmit_ratio", "", ANY) \
  A(p2p, is_allow_pacer_oversend, "is_allow_pacer_oversend", "", ANY) \
  A(p2p, p2p_pacer_over_send_rtt_threshold, "p2p_pacer_over_send_rtt_threshold", "", R(0, 1000)) \
  A(p2p, p2p_pacer_over_send_loss_threshold, "p2p_pacer_over_send_loss_threshold", "", R(0, 1)) \
  A(p2p, p2p_pacer_over_send_min_interval_sec, "p2p_pacer_over_send_min_interval_sec", "", R(0, 1000)) \
  A(p2p, p2p_pacer_over_send_max_interval_sec, "p2p_pacer_over_send_max_interval_sec", "", R(0, 1000)) \
  A(vnm, enable_different_drop_threshold, "enable_different_drop_threshold", "", ANY) \
  A(vnm, drop_threshold_delta_ms, "drop_threshold_delta_ms", "", ANY) \
  A(vnm, use_oldest_queue_to_control_media, "use_oldest_queue_to_control_media", "", ANY) \
  A(vnm, pacer_buildup_underuse_ms, "pacer_buildup_underuse_ms", "", R(0, 1000)) \
  A(vnm, pacer_clear_buildup_overuse_cnt, "pacer_clear_buildup_overuse_cnt", "", R(0, 10))

// ---- retrans, pli and rtcp sections (new layout) ----
#define VX_CFG_RETRANS_REQUEST_ALIAS(A) \
  A(vnm, max_nack_request_times, "video_nack_request_max_times", "", R(3, 50)) \
  A(vnm, min_nack_interval, "video_nack_interval_min_ms", "", R(0, 50)) \
  A(vnm, video_nack_max_age, "video_nack_max_age", "", R(0, 100000)) \
  A(vnm, video_nack_max_num, "video_nack_max_num", "", R(0, 100000)) \
  A(vnm, disable_nack_in_white_box_test, "disable_nack_in_white_box_test", "", ANY) \
  A(vnm, enable_fec_nack, "enable_fec_nack", "", ANY) \
  A(vnm, share_max_nack_age_limit_ms, "share_max_nack_age_limit_ms", "", R(300, 20000)) \
  A(vnm, stop_nack_timer_ms, "stop_nack_timer_ms", "", R(0, 100000)) \
  A(vnm, enable_advanced_nack, "enable_advanced_nack", "", ANY)
#define VX_CFG_RETRANS_RESPONSE_ALIAS(A) \
  A(vnm, resend_times, "resend_max_times", "", R(0, 25)) \
  A(vnm, filter_repeat_resend, "filter_repeat_resend", "", ANY) \
  A(vnm, disable_rtx_rtt, "disable_rtx_rtt", "", R(100, 10000)) \
  A(vnm, rtx_rtt_factor, "rtx_rtt_factor", "", R(0.3, 2)) \
  A(vnm, rtx_first_rtt, "rtx_first_rtt", "", R(1, 1000)) \
  A(redundant, video_max_redundant_ratio, "video_max_redundant_ratio", "", R(0, INF)) \
  A(redundant, share_max_redundant_ratio, "share_max_redundant_ratio", "", R(0, INF)) \
  A(vnm, video_resend_opt_retries, "video_resend_opt_retries", "", R(0, 5)) \
  A(vnm, share_packet_duration_ms, "share_packet_duration_ms", "", R(300, 20000)) \
  A(vnm, video_history_buffer_size, "video_history_buffer_size", "", R(0, 100000)) \
  A(vnm, screen_history_buffer_size, "screen_history_buffer_size", "", R(0, 100000)) \
  A(vnm, audio_history_buffer_size, "audio_history_buffer_size", "", R(0, 100000)) \
  A(vnm, enable_erase_packet_after_ack, "enable_erase_packet_after_ack", "", ANY)
#define VX_CFG_PLI_REQUEST_ALIAS(A) \
  A(vnm, max_wait_for_pframe_ms, "max_wait_for_pframe_ms", "", ANY) \
  A(vnm, max_wait_for_iframe_ms, "max_wait_for_iframe_ms", "", ANY) \
  A(p2p, p2p_share_max_wait_for_pframe_ms, "p2p_share_max_wait_for_pframe_ms", "", ANY) \
  A(p2p, p2p_share_max_wait_for_iframe_ms, "p2p_share_max_wait_for_iframe_ms", "", ANY) \
  A(vnm, min_pli_send_time_ms, "min_pli_send_time_ms", "", ANY) \
  A(vnm, enable_one_pli, "enable_one_pli", "", ANY) \
  A(vnm, enable_sp_pli, "enable_sp_pli", "", ANY) \
  A(vnm, share_max_wait_for_pframe_ms, "share_max_wait_for_pframe_ms", "", R(300, 20000)) \
  A(vnm, share_max_wait_for_iframe_ms, "share_max_wait_for_iframe_ms", "", R(300, 20000)) \
  A(vnm, pli_schedule_time_ms, "pli_schedule_time_ms", "", R(0, 120000)) \
  A(vnm, enable_waiting_continuous_pframes, "enable_waiting_continuous_pframes", "", ANY)
#define VX_CFG_PLI_RESPONSE_ALIAS(A) \
  A(vnm, min_pli_handle_time_ms, "min_pli_handle_time_ms", "", ANY) \
  A(vnm, share_pli_handle_time_ms, "share_pli_handle_time_ms", "", R(300, 20000))
#define VX_CFG_RTCP_ALIAS(A) \
  A(vnm, net_feedback_interval, "net_feedback_interval", "", R(50, 10000)) \
  A(vnm, audio_report_time_gap, "audio_report_time_gap", "", R(100, 10000)) \
  A(vnm, video_report_time_gap, "video_report_time_gap", "", R(100, 10000)) \
  A(vnm, enable_content_type, "enable_content_type", "", ANY) \
  A(vnm, enable_frame_sequence_range, "enable_frame_sequence_range", "", ANY)
// fields only the new-layout sections above fill
#define VX_CFG_VNM_SHARE(F) \
  F(i32, share_max_nack_age_limit_ms, "", "", ANY, NONE) \
  F(u16, share_packet_duration_ms, "", "", ANY, NONE) \
  F(i32, share_pli_handle_time_ms, "", "", ANY, NONE) \
  F(i32, share_max_wait_for_pframe_ms, "", "", ANY, NONE) \
  F(i32, share_max_wait_for_iframe_ms, "", "", ANY, NONE) \
  F(bool, enable_content_type, "", "", ANY, NONE) \
  F(bool, enable_frame_sequence_range, "", "", ANY, NONE)

// ---- bandwidth estimation ----
// loss-based estimator (old: VNM.lossbwe; new: gcc.lossbwe, else gcc)
#define VX_CFG_VNM_LOSSBWE(F) \
  F(bool, enable_lossbwe, "enable_lossbwe", "enable", ANY, NONE) \
  F(u8, low_loss, "low_loss", "lowloss", R(0, 100), NONE) \
  F(u8, high_loss, "high_loss", "highloss", R(0, 100), NONE)
// delay-based estimator (old: VNM.tccbwe; new: gcc.tccbwe, else gcc); the
// enable key and tcc_max_bwe are read by hand
#define VX_CFG_VNM_TCCBWE(F) \
  F(bool, enable_delaybwe, "", "", ANY, NONE) \
  F(u16, overuse_thresh_low, "overuse_thresh_low", "threshlow", R(1, 1000), NONE) \
  F(bool, enable_intergrate_tcc, "enable_intergrate_tcc", "intergrate_tcc", ANY, NONE) \
  F(i32, aimd_max_bitrate, "aimd_max_bitrate", SAME, ANY, NONE) \
  F(u16, overuse_thresh_high, "overuse_thresh_high", "threshhigh", R(1, 1000), NONE) \
  F(u16, overuse_thresh_time, "overuse_thresh_time", "theshtime", R(1, 1000), NONE) \
  F(u16, tcc_min_bwe, "tcc_min_bwe", SAME, R(1, 1000), NONE) \
  F(u16, tcc_max_bwe, "", "", ANY, NONE) \
  F(u16, tcc_start_bwe_kbps, "tcc_start_bwe_kbps", SAME, R(1, 100000), NONE) \
  F(u16, p2p_tcc_min_bwe, "p2p_tcc_min_bwe", SAME, R(1, 10000), NONE) \
  F(bool, enable_p2p_ignore_bwe, "enable_p2p_ignore_bwe", "p2p_ignore_bwe", ANY, NONE) \
  F(bool, enable_support_low_bandwidth, "enable_support_low_bandwidth", SAME, ANY, NONE) \
  F(u16, max_probing_interval_second, "max_probing_interval_second", SAME, ANY, NONE) \
  F(u16, max_low_passratio_threshold, "max_low_passratio_threshold", SAME, ANY, NONE) \
  F(bool, enable_report_module_notification, "enable_report_module_notification", SAME, ANY, NONE) \
  F(bool, enable_gcc_prob_opt, "enable_gcc_prob_opt", SAME, ANY, NONE) \
  F(bool, enable_gcc_adaptive_padding, "enable_gcc_adaptive_padding", SAME, ANY, NONE) \
  F(bool, enable_gcc_adaptive_fast_detection, "enable_gcc_adaptive_fast_detection", SAME, ANY, NONE) \
  F(bool, enable_gcc_adaptive_drain, "enable_gcc_adaptive_drain", SAME, ANY, NONE) \
  F(f32, gcc_overuse_threshold, "gcc_overuse_threshold", SAME, ANY, NONE) \
  F(u16, gcc_window_size, "gcc_window_size", "window_size", ANY, NONE) \
  F(f64, max_adapt_offset_ms, "max_adapt_offset_ms", SAME, ANY, NONE) \
  F(bool, enable_gcc_overuse_opt, "enable_gcc_overuse_opt", SAME, ANY, NONE) \
  F(u16, overuse_watch_max_num, "overuse_watch_max_num", "max_watch_num", ANY, NONE) \
  F(bool, enable_congestion_report, "enable_congestion_report", SAME, ANY, NONE) \
  F(f32, audio_video_passratio_thresh, "audio_video_passratio_thresh", "passratio_audio_video_thresh", ANY, NONE) \
  F(f32, audio_only_passratio_thresh, "audio_only_passratio_thresh", "passratio_audio_only_thresh", ANY, NONE) \
  F(bool, enable_shallow_buffer, "enable_shallow_buffer", SAME, ANY, NONE) \
  F(bool, enable_filter_big_gap, "enable_filter_big_gap", SAME, ANY, NONE) \
  F(i32, shallow_buffer_detect_interval, "shallow_buffer_detect_interval", SAME, ANY, NONE) \
  F(i32, random_loss_detect_interval, "random_loss_detect_interval", SAME, ANY, NONE) \
  F(i32, low_bw_padding_threshold_kbps, "low_bw_padding_threshold_kbps", SAME, R(0, 10000), NONE) \
  F(bool, disable_ceiling_bandwidth, "disable_ceiling_bandwidth", SAME, ANY, NONE) \
  F(bool, enable_bandwidth_up_speed_improvement, "enable_bandwidth_up_speed_improvement", SAME, ANY, NONE) \
  F(i32, rollback_low_relative_delay_threshold, "rollback_low_relative_delay_threshold", SAME, R(0, 10000), NONE) \
  F(i32, delay_state_relative_delay_threshold, "delay_state_relative_delay_threshold", SAME, R(0, 10000), NONE) \
  F(i32, rollback_medium_relative_delay_threshold, "rollback_medium_relative_delay_threshold", SAME, R(0, 10000), NONE) \
  F(f32, rollback_pass_ratio_threshold, "rollback_pass_ratio_threshold", SAME, R(0, 1), NONE) \
  F(i32, rollback_delay_watch_base_length, "rollback_delay_watch_base_length", SAME, R(0, 10000), NONE)
// multi_stream_competition of the delay-based object, then its own key
#define VX_CFG_VNM_COMPETITION_ALIAS(A) \
  A(vnm, low_bw_padding_threshold_kbps, "low_bw_padding_threshold_kbps", SAME, R(0, 10000))
#define VX_CFG_VNM_COMPETITION(F) \
  F(bool, enable_bandwidth_compete_optimize, "enable_bandwidth_compete_optimize", SAME, ANY, NONE) \
  F(bool, enable_inherent_loss_check, "enable_inherent_loss_check", SAME, ANY, NONE)
#define VX_CFG_VNM_TCC_TAIL(F) \
  F(bool, disable_loss_rollback, "disable_loss_rollback", SAME, ANY, NONE)
// loss smoothing. Old layout: VNM.netest after its enable key; the new
// layout reads the same fields from bwest and bwest.netest (aliases below).
#define VX_CFG_VNM_NETEST_HEAD(F) \
  F(u16, padding_compensate_mode, "", "padding_compensate_mode", R(0, 3), NONE) \
  F(bool, enable_audio_tcc, "", "enable_audio_tcc", ANY, NONE) \
  F(bool, enable_netest, "", "", ANY, NONE)
#define VX_CFG_VNM_NETEST(F) \
  F(bool, enable_losskeep, "", "losskeep_enable", ANY, NONE) \
  F(u16, loss_std_small, "", "loss_std_small", R(0, 1000), NONE) \
  F(u16, loss_std_big, "", "loss_std_big", R(0, 1000), NONE) \
  F(u16, loss_video_maxbr, "", "loss_video_maxbr", R(0, 10000), NONE) \
  F(u16, target_video_maxbr, "", "target_video_maxbr", R(0, 1000000), NONE) \
  F(bool, enable_net_quality_report, "", "net_quality_enable", ANY, NONE) \
  F(u16, target_video_minbr, "", "target_video_minbr", R(0, 1000000), NONE) \
  F(u16, sendside_bwe_min, "", "sendside_bwe_min", R(0, 1000000), NONE) \
  F(bool, use_video_probe, "", "use_video_probe", ANY, NONE) \
  F(i32, first_probe_time_out_ms, "", "first_probe_time_out_ms", R(0, 1000000), NONE) \
  F(f32, bw_increase_adjust_ratio, "", "bw_adjust_ratio", R(1, 9.9), NONE) \
  F(bool, enable_sendside_reset, "", "enable_sendside_reset", ANY, NONE) \
  F(i32, enable_bwa, "", "", ANY, NONE)
#define VX_CFG_BWEST_ALIAS(A) \
  A(vnm, bwe_ignore_downlink_time, "bwe_ignore_downlink_time", "", ANY) \
  A(vnm, target_video_minbr, "target_video_minbr", "", R(0, 1000000)) \
  A(vnm, target_video_maxbr, "target_video_maxbr", "", R(0, 1000000)) \
  A(vnm, enable_net_quality_report, "enable_net_quality_report", "", ANY) \
  A(vnm, sendside_bwe_min, "sendside_bwe_min", "", R(0, 1000000)) \
  A(vnm, enable_bwa, "enable_bwa", "", R(0, 3)) \
  A(vnm, use_video_probe, "use_video_probe", "", ANY) \
  A(vnm, first_probe_time_out_ms, "first_probe_time_out_ms", "", R(0, 1000000)) \
  A(vnm, bw_increase_adjust_ratio, "bw_increase_adjust_ratio", "", R(1, 9.9)) \
  A(vnm, enable_audio_tcc, "enable_audio_tcc", "", ANY)
#define VX_CFG_BWEST_NETEST_ALIAS(A) \
  A(vnm, enable_losskeep, "enable_losskeep", "", ANY) \
  A(vnm, loss_std_small, "loss_std_small", "", R(0, 1000)) \
  A(vnm, loss_std_big, "loss_std_big", "", R(0, 1000)) \
  A(vnm, loss_video_maxbr, "loss_video_maxbr", "", R(0, 10000))

// active prober (old: VNM.active_prober; new: bwest.active_prober); the
// uplink key and the enable key are read by hand
#define VX_CFG_VNM_PROBER_HEAD(F) \
  F(bool, use_uplink_tcc_lossrate, "", "", ANY, NONE) \
  F(bool, enable_active_prober, "", "", ANY, NONE)
#define VX_CFG_VNM_PROBER(F) \
  F(f32, up_down_stats_ratio, "up_down_stats_ratio", SAME, R(0, 9.9), NONE) \
  F(bool, enable_soft_congested, "enable_soft_congested", SAME, ANY, NONE) \
  F(bool, enable_jitter_adjust, "enable_jitter_adjust", SAME, ANY, NONE) \
  F(bool, use_gcc_if_higher, "use_gcc_if_higher", SAME, ANY, NONE) \
  F(bool, use_active_rtt, "use_active_rtt", SAME, ANY, NONE) \
  F(bool, enable_loss_gain, "enable_loss_gain", SAME, ANY, NONE) \
  F(i32, base_cycle_time_ms, "base_cycle_time_ms", SAME, R(10, 1000), NONE) \
  F(f32, pacing_gain_offset, "pacing_gain_offset", SAME, R(0, 9.9), NONE) \
  F(i32, gain_normal_length, "gain_normal_length", SAME, R(0, 100), NONE) \
  F(f32, low_sendrate_filter_ratio, "low_sendrate_filter_ratio", SAME, R(0, 9.9), NONE) \
  F(f32, high_sendrate_filter_ratio, "high_sendrate_filter_ratio", SAME, R(0, 9.9), NONE) \
  F(f32, send_receive_sharp_down_ratio, "send_receive_sharp_down_ratio", SAME, R(0, 9.9), NONE) \
  F(f32, sharp_down_count_ratio, "sharp_down_count_ratio", SAME, R(0, 9.9), NONE) \
  F(u16, num_to_enter_sharp_down, "num_to_enter_sharp_down", SAME, R(0, 100), NONE) \
  F(u16, sharp_down_probertt_length, "sharp_down_probertt_length", SAME, R(0, 100), NONE) \
  F(i32, sharp_down_probertt_mode, "sharp_down_probertt_mode", SAME, R(0, 100), NONE) \
  F(i32, min_rtt_expire_time_ms, "min_rtt_expire_time_ms", SAME, R(0, 99999), NONE) \
  F(i32, num_to_overuse_state, "num_to_overuse_state", SAME, R(0, 99999), NONE) \
  F(i32, num_to_heavy_compete_state, "num_to_heavy_compete_state", SAME, R(0, 99999), NONE) \
  F(i32, time_to_exist_loss_state, "time_to_exist_loss_state", SAME, R(0, 99999), NONE) \
  F(bool, enable_new_active_probe, "enable_new_active_probe", SAME, ANY, NONE) \
  F(bool, enable_check_max_limit, "enable_check_max_limit", SAME, ANY, NONE) \
  F(i32, ploss_for_loss_gain_thresh, "ploss_for_loss_gain_thresh", SAME, R(0, 99), NONE) \
  F(i32, rtt_history_thresh_ms, "rtt_history_thresh_ms", SAME, R(0, 200000), NONE) \
  F(f32, disorder_jitter_weight, "disorder_jitter_weight", SAME, R(0, 10), NONE) \
  F(f32, check_max_decline_factor, "check_max_decline_factor", SAME, R(0, 10000), NONE)

#define VX_CFG_VNM_ALL(F) \
  VX_CFG_VNM_LOSSBWE(F) VX_CFG_VNM_TCCBWE(F) VX_CFG_VNM_COMPETITION(F) VX_CFG_VNM_TCC_TAIL(F) \
  VX_CFG_VNM_NETEST_HEAD(F) VX_CFG_VNM_NETEST(F) VX_CFG_VNM_PACING(F) VX_CFG_VNM_PACER_THRES(F) \
  VX_CFG_VNM_PADDING(F) VX_CFG_VNM_RETRANSMIT(F) VX_CFG_VNM_FEC(F) VX_CFG_VNM_FEC_STRATEGY(F) \
  VX_CFG_VNM_PROBER_HEAD(F) VX_CFG_VNM_PROBER(F) VX_CFG_VNM_JB_ADAPT(F) VX_CFG_VNM_ROLE(F) \
  VX_CFG_VNM_AVSYNC(F) VX_CFG_VNM_CONGESTION(F) VX_CFG_VNM_DELAY_RENDER(F) VX_CFG_VNM_JITTER(F) \
  VX_CFG_VNM_SMOOTH(F) VX_CFG_VNM_LOW_DELAY(F) VX_CFG_VNM_JB_TAIL(F) VX_CFG_VNM_PASS_LAST(F) \
  VX_CFG_VNM_DELAY_ESTIMATOR(F) VX_CFG_VNM_FLEXIBLE_RENDER(F) VX_CFG_VNM_REFERENCE_FINDER(F) \
  VX_CFG_VNM_PLI(F) \
  VX_CFG_VNM_FEEDBACK(F) \
  VX_CFG_VNM_AFTER_PASSES(F) VX_CFG_VNM_OWN_FIRST(F) VX_CFG_VNM_OWN_LATE(F) \
  VX_CFG_VNM_GATEWAY(F) VX_CFG_VNM_SHARE(F) VX_CFG_VNM_LTR(F) VX_CFG_VNM_LTR_LOW_DELAY(F) \
  VX_CFG_VNM_LTR_TAIL(F) VX_CFG_VNM_DESIRED_BWA(F) VX_CFG_VNM_EXLOW(F) VX_CFG_VNM_NTP_SYNC(F) \
  VX_CFG_VNM_RTP_RTCP(F)

// ---- engine_network: peer-to-peer keys (full document only) ----
#define VX_CFG_P2P(F) \
  F(bool, p2p_disable_hw_encode, "p2p_disable_hw_encode", SAME, ANY, NONE) \
  F(bool, disable_hw_decode, "disable_hw_decode", SAME, ANY, NONE) \
  F(i32, max_encode_bits_for_relay, "max_encode_bits_for_relay", SAME, ANY, NONE) \
  F(i32, max_encode_fps_for_p2p, "max_encode_fps_for_p2p", SAME, ANY, NONE) \
  F(i32, max_encode_fps_for_relay, "max_encode_fps_for_relay", SAME, ANY, NONE) \
  F(i32, p2p_max_retransmit_ratio, "", "p2p_max_retransmit_ratio", ANY, NONE) \
  F(bool, p2p_enable_pacer, "", "p2p_enable_pacer", ANY, NONE) \
  F(i32, max_encode_bits_for_p2p, "max_encode_bits_for_p2p", SAME, ANY, NONE) \
  F(bool, p2p_enable_bitrate_adjuster, "p2p_enable_bitrate_adjuster", SAME, ANY, NONE) \
  F(bool, p2p_enable_drop_duplicate, "p2p_enable_drop_duplicate", SAME, ANY, NONE) \
  F(i32, p2p_share_max_wait_for_pframe_ms, "", "p2p_share_max_wait_for_pframe_ms", ANY, NONE) \
  F(i32, p2p_share_max_wait_for_iframe_ms, "", "p2p_share_max_wait_for_iframe_ms", ANY, NONE) \
  F(bool, is_allow_pacer_oversend, "", "is_allow_pacer_oversend", ANY, NONE) \
  F(f32, p2p_pacer_over_send_loss_threshold, "", "p2p_pacer_over_send_loss_threshold", R(0, 1), NONE) \
  F(i32, p2p_pacer_over_send_rtt_threshold, "", "p2p_pacer_over_send_rtt_threshold", R(0, 1000), NONE) \
  F(i32, p2p_pacer_over_send_min_interval_sec, "", "p2p_pacer_over_send_min_interval_sec", R(0, 1000), NONE) \
  F(i32, p2p_pacer_over_send_max_interval_sec, "", "p2p_pacer_over_send_max_interval_sec", R(0, 1000), NONE) \
  F(i32, p2p_pacer_over_send_rtt_continous_threshold, "p2p_pacer_over_send_rtt_continous_threshold", SAME, R(0, 60000), NONE)

// ---- history frame control: new VNM.history_frame_ctrl / old engine_network.history_frame_ctl ----
#define VX_CFG_HISTORY(F) \
  F(bool, allow_history_frame_control, "history_frame_ctrl.allow_history_frame_control", "history_frame_ctl.allow_history_frame_control", ANY, NONE) \
  F(bool, allow_history_forward_send, "history_frame_ctrl.allow_history_forward_send", "history_frame_ctl.allow_history_forward_send", ANY, NONE) \
  F(bool, pacerfree_forwardrtx, "history_frame_ctrl.pacerfree_forwardrtx", "history_frame_ctl.pacerfree_forwardrtx", ANY, NONE) \
  F(i32, forwardrtx_limit_period_ms, "history_frame_ctrl.forwardrtx_limit_period_ms", "history_frame_ctl.forwardrtx_limit_period_ms", ANY, NONE) \
  F(i32, notallowsend_min_unacked_packets, "history_frame_ctrl.notallowsend_min_unacked_packets", "history_frame_ctl.notallowsend_min_unacked_packets", ANY, NONE) \
  F(i32, frame_unactive_ms, "history_frame_ctrl.frame_unactive_ms", "history_frame_ctl.frame_unactive_ms", ANY, NONE) \
  F(bool, frame_statistic_enable, "frame_statistic.enable", SAME, ANY, NONE)

// ---- redundancy ratios: old engine_network; new VNM.retrans.response (aliases) ----
#define VX_CFG_REDUNDANT(F) \
  F(f32, video_max_redundant_ratio, "", "video_max_redundant_ratio", R(0, INF), NONE) \
  F(f32, share_max_redundant_ratio, "", "share_max_redundant_ratio", R(0, INF), NONE)

// ---- engine_VPM sub-sections of rate control ----
#define VX_CFG_RATE_CONTROL(F) \
  F(i32, MaxQp, "rc.MaxQp", SAME, ANY, NONE) \
  F(i32, MinQp, "rc.MinQp", SAME, ANY, NONE) \
  F(i32, SccMaxQp, "", "", ANY, NONE) \
  F(i32, SccMinQp, "", "", ANY, NONE) \
  F(i32, SccDefaultQp, "rc.SccDefaultQp", SAME, ANY, NONE) \
  F(i32, reCfgLower, "rc.reCfgLower", SAME, ANY, NONE) \
  F(i32, reCfgLarger, "rc.reCfgLarger", SAME, ANY, NONE) \
  F(bool, enable_pli_optimization, "rc.enable_pli_optimization", SAME, ANY, NONE) \
  F(bool, enable_qsv_cbr_adjuster, "rc.enable_qsv_cbr_adjuster", SAME, ANY, NONE) \
  F(bool, enable_air_play_up_policy, "rc.enable_air_play_up_policy", SAME, ANY, NONE) \
  F(i32, iframe_size_interval_in_ms, "rc.iframe_size_interval_in_ms", SAME, ANY, NONE) \
  F(f32, iframe_size_ratio, "rc.iframe_size_ratio", SAME, ANY, NONE) \
  F(i32, iframe_size_ratio_threshold, "rc.iframe_size_ratio_threshold", SAME, ANY, NONE) \
  F(i32, vbvBufferSizeToMaxRateRatio, "rc.vbvBufferSizeToMaxRateRatio", SAME, ANY, NONE) \
  F(bool, frame_dropper_enable, "rc.frame_dropper.enable", SAME, ANY, NONE) \
  F(i32, frame_dropper_max_latency, "rc.frame_dropper.max_latency", SAME, ANY, NONE) \
  F(i32, frame_dropper_max_duration, "rc.frame_dropper.max_duration", SAME, ANY, NONE) \
  F(f32, live, "default_profile_ratio.live", SAME, ANY, NONE) \
  F(f32, game, "default_profile_ratio.game", SAME, ANY, NONE) \
  F(f32, cloudgame, "default_profile_ratio.cloudgame", SAME, ANY, NONE)

#define VX_CFG_PSNR(F) \
  F(bool, enable, "enable", SAME, ANY, NONE) \
  F(i32, maxDur, "maxDur", SAME, ANY, NONE) \
  F(i32, decNum, "decNum", SAME, ANY, NONE) \
  F(i32, freq, "freq", SAME, ANY, NONE) \
  F(bool, align_ref, "align_ref", SAME, ANY, NONE) \
  F(i32, min_hwdec_resolution, "min_hwdec_resolution", SAME, ANY, NONE)

// engine_VPM.simfallback; threshold and resume_buffer are integers kept as floats
#define VX_CFG_SIM_FALLBACK(F) \
  F(bool, force_enable, "force_enable", SAME, ANY, NONE) \
  F(i32, dn_bwe_ms, "dn_bwe_ms", SAME, ANY, NONE) \
  F(i32, up_bwe_ms, "up_bwe_ms", SAME, ANY, NONE) \
  F(i32, bwe_frames, "bwe_frames", SAME, ANY, NONE) \
  F(f32, threshold, "", "", ANY, NONE) \
  F(f32, resume_buffer, "", "", ANY, NONE) \
  F(i32, adjust_interval, "adjust_interval", SAME, ANY, NONE) \
  F(i32, start_wait, "start_wait", SAME, ANY, NONE)

// engine_VPM.simPerf, then engine_VNM.enable_perf_adaption (alias, wins)
#define VX_CFG_SIM_PERF(F) \
  F(bool, staticPerfEnable, "staticPerfEnable", SAME, ANY, NONE) \
  F(bool, dynamicPerfEnable, "dynamicPerfEnable", SAME, ANY, NONE) \
  F(i32, maxEncDelay, "maxEncDelay", SAME, ANY, NONE) \
  F(f32, curveStdRatio, "curveStdRatio", SAME, ANY, NONE) \
  F(i32, activeMinFr, "activeMinFr", SAME, ANY, NONE) \
  F(i32, reactivationIntervalSec, "reactivationIntervalSec", SAME, ANY, NONE) \
  F(i32, minFrameSamples, "minFrameSamples", SAME, ANY, NONE)
#define VX_CFG_SIM_PERF_VNM_ALIAS(A) \
  A(sim_perf, dynamicPerfEnable, "enable_perf_adaption", SAME, ANY)

// engine_VPM.perf_manager, then engine_VNM (aliases, win)
#define VX_CFG_PERF_MANAGER(F) \
  F(bool, enable, "enable", SAME, ANY, NONE) \
  F(i32, video_upgrade_constraints_sec, "video_upgrade_constraints_sec", SAME, ANY, NONE) \
  F(i32, min_screen_usage, "min_screen_usage", SAME, ANY, NONE) \
  F(bool, enable_cpu_usage, "enable_cpu_usage", SAME, ANY, NONE) \
  F(f64, low_cpu_threshold, "low_cpu_threshold", SAME, ANY, NONE) \
  F(f64, high_cpu_threshold, "high_cpu_threshold", SAME, ANY, NONE) \
  F(i32, cpu_overload_threshold_ms, "cpu_overload_threshold_ms", SAME, ANY, NONE) \
  F(i32, cpu_underload_threshold_ms, "cpu_underload_threshold_ms", SAME, ANY, NONE) \
  F(i32, sim_downgrade_min_pixels, "sim_downgrade_min_pixels", SAME, ANY, NONE)
#define VX_CFG_PERF_MANAGER_VNM_ALIAS(A) \
  A(perf_manager, enable, "enable_comprehensive_decision", SAME, ANY) \
  A(perf_manager, video_upgrade_constraints_sec, "video_upgrade_constraints_sec", SAME, ANY)

// ---- engine_Log and quillLogLevel ----
#define VX_CFG_LOG(F) \
  F(str, default_level, "engine_Log.default_level", SAME, ANY, NONE) \
  F(str, adm_level, "engine_Log.adm_level", SAME, ANY, NONE) \
  F(bool, enable_logging_into_file, "engine_Log.enable_logging_into_file", SAME, ANY, NONE)

// ---- engine_firstFrame ----
#define VX_CFG_FIRST_FRAME(F) \
  F(bool, enable, "bootEncMode.enable", SAME, ANY, NONE) \
  F(bool, first_only, "bootEncMode.first_only", SAME, ANY, NONE) \
  F(i32, Ifreq, "bootEncMode.Ifreq", SAME, R(0, INF), NONE) \
  F(i32, timeout_ms, "bootEncMode.timeout_ms", SAME, R(0, INF), NONE) \
  F(bool, store_packet_enabled, "store_packet_enabled", SAME, ANY, NONE) \
  F(bool, packet_trigger_enabled, "packet_trigger_enabled", SAME, ANY, NONE) \
  F(i32, render_max_fps, "render_max_fps", SAME, ANY, NONE) \
  F(i32, fps_limit_seconds, "fps_limit_seconds", SAME, ANY, NONE) \
  F(i32, hw_init_delayed_ms, "hw_init_delayed_ms", SAME, ANY, NONE) \
  F(i32, intra_period, "intra_period", SAME, ANY, NONE) \
  F(i32, screen_intra_period, "screen_intra_period", SAME, ANY, NONE) \
  F(i32, period, "ltr.period", SAME, ANY, NONE) \
  F(bool, fallback_idr, "ltr.fallback_idr", SAME, ANY, NONE) \
  F(bool, enable_recovery, "ltr.enable_recovery", SAME, ANY, NONE) \
  F(i32, threshold, "sceneChange.threshold", SAME, ANY, NONE) \
  F(bool, spOnly, "sceneChange.spOnly", SAME, ANY, NONE)

// ---- engine_PerfController; perf_priority is read by hand ----
#define VX_CFG_PERF_CONTROLLER(F) \
  F(bool, manual_enabled, "manual_enabled", SAME, ANY, NONE) \
  F(bool, auto_enabled, "auto_enabled", SAME, ANY, NONE) \
  F(f32, high_cpu_threshold, "high_cpu_threshold", SAME, R(0, 1), NONE) \
  F(f32, low_cpu_threshold, "low_cpu_threshold", SAME, R(0, 1), NONE) \
  F(i32, skip_first_several_times, "skip_first_several_times", SAME, R(0, 1000), NONE) \
  F(i32, high_consecutive_count, "high_consecutive_count", SAME, R(0, 100), NONE) \
  F(i32, low_consecutive_count, "low_consecutive_count", SAME, R(0, 500), NONE) \
  F(i32, upgrade_min_interval, "upgrade_min_interval", SAME, R(0, 500), NONE)

// ---- small groups read from the root ----
#define VX_CFG_ONDEMAND(F) \
  F(bool, enable, "engine_VPM.ondemand.enable", SAME, ANY, NONE) \
  F(i32, default_value, "engine_VPM.ondemand.default", SAME, R(0, INF), NONE)
#define VX_CFG_VIDEO_ENC_LIMIT(F) \
  F(f32, sim0MaxResRatio, "sim0MaxResRatio", SAME, ANY, NONE) \
  F(i32, sim0maxEncKbps, "sim0maxEncKbps", SAME, ANY, NONE) \
  F(i32, sim0maxEncFps, "sim0maxEncFps", SAME, ANY, NONE) \
  F(f32, sim1MaxResRatio, "sim1MaxResRatio", SAME, ANY, NONE) \
  F(i32, sim1maxEncKbps, "sim1maxEncKbps", SAME, ANY, NONE) \
  F(i32, sim1maxEncFps, "sim1maxEncFps", SAME, ANY, NONE)
#define VX_CFG_STATS(F) \
  F(bool, on, "on", SAME, ANY, NONE) \
  F(bool, supplement_on, "supplement_on", SAME, ANY, NONE) \
  F(bool, enable_android_app_memory_rss, "enable_android_app_memory_rss", SAME, ANY, NONE)
#define VX_CFG_THREAD_POOL(F) \
  F(bool, on, "on", SAME, ANY, NONE) \
  F(f32, max_thread_percent, "max_thread_percent", SAME, ANY, NONE) \
  F(i32, min_thread_cnt, "min_thread_cnt", SAME, ANY, NONE) \
  F(i32, max_thread_cnt, "max_thread_cnt", SAME, ANY, NONE)
#define VX_CFG_ENCODER_SPECIAL(F) \
  F(i32, idr_interval, "enc_call.idr_interval", SAME, ANY, NONE) \
  F(bool, enable_lowlatency_rc, "enc_lowlatency.enable_lowlatency_rc", SAME, ANY, NONE) \
  F(bool, adaptiveref_enable, "enc_adaptiveref.enable", SAME, ANY, NONE) \
  F(i32, ltrnum, "enc_adaptiveref.ltrnum", SAME, ANY, NONE) \
  F(i32, refnum, "enc_adaptiveref.refnum", SAME, ANY, NONE) \
  F(bool, enable_quillvc1_qp, "enc_qp_statis.enable_quillvc1_qp", SAME, ANY, NONE)
#define VX_CFG_DECODER_SPECIAL(F) \
  F(bool, enable_i420_out, "dec_out_params.enable_i420_out", SAME, ANY, NONE) \
  F(bool, disable_hw_d3dx, "dec_out_params.disable_hw_d3dx", SAME, ANY, NONE) \
  F(bool, disable_quillvc1_hw_d3dx, "dec_out_params.disable_quillvc1_hw_d3dx", SAME, ANY, NONE) \
  F(i32, max_allowed_cache_frames, "dec_slow_send_strategy.max_allowed_cache_frames", SAME, ANY, NONE) \
  F(i32, sleep_time_in_decoder_idle, "dec_slow_send_strategy.sleep_time_in_decoder_idle", SAME, ANY, NONE)
#define VX_CFG_ENCODER_ENTRY(F) \
  F(bool, enable, "enable", SAME, ANY, NONE) \
  F(f32, brRatio, "brRatio", SAME, ANY, NONE) \
  F(f32, resRatio, "resRatio", SAME, ANY, NONE) \
  F(f32, fpsRatio, "fpsRatio", SAME, ANY, NONE) \
  F(f32, captureRatio, "captureRatio", SAME, ANY, NONE) \
  F(i32, maxQp, "maxQp", SAME, ANY, NONE) \
  F(i32, minQp, "minQp", SAME, ANY, NONE) \
  F(i32, envalue, "DyParam.envalue", SAME, ANY, NONE) \
  F(i32, name, "DyParam.name", SAME, ANY, NONE) \
  F(bool, hwflag, "DyParam.hwflag", SAME, ANY, NONE)

// ---- the codec section (video_codecs, else engine_videocodec) ----
#define VX_CFG_VIDEO_CODECS(F) \
  F(i32, h264_dec_threads, "h264.dec_threads", SAME, ANY, NONE) \
  F(bool, h264_hw_enc_enable, "h264.hw_enc.enable", SAME, ANY, NONE) \
  F(bool, h264_hw_enc_enable_hp, "h264.hw_enc.enable_hp", SAME, ANY, NONE) \
  F(bool, h264_hw_enc_enable_nvidia, "h264.hw_enc.enable_nvidia", SAME, ANY, NONE) \
  F(bool, h264_hw_enc_enable_intel, "h264.hw_enc.enable_intel", SAME, ANY, NONE) \
  F(bool, h264_hw_dec_enable, "h264.hw_dec.enable", SAME, ANY, NONE) \
  F(bool, h264_hw_dec_enable_hp, "h264.hw_dec.enable_hp", SAME, ANY, NONE) \
  F(bool, h264_hw_dec_enable_egl_lock, "h264.hw_dec.enable_egl_lock", SAME, ANY, NONE) \
  F(bool, h264_hw_dec_enable_nvidia_dec, "h264.hw_dec.enable_nvidia_dec", SAME, ANY, NONE) \
  F(bool, enable_x264, "h264.enable_x264", SAME, ANY, NONE) \
  F(bool, h264_hw_enc_on_scc, "h264.hw_enc_on_scc", SAME, ANY, NONE) \
  F(bool, h264_hw_enc_on_screen_video_enable, "h264.hw_enc_on_screen_video.enable", SAME, ANY, NONE) \
  F(bool, hashme, "h264.hashme", SAME, ANY, NONE) \
  F(str, x264_slowest_preset, "h264.x264.slowest_preset", SAME, ANY, NONE) \
  F(bool, quillvc0_enable, "h264.quillvc0.enable", SAME, ANY, NONE) \
  F(str, quillvc0_slowest_preset, "h264.quillvc0.slowest_preset", SAME, ANY, NONE) \
  F(str, openh264_slowest_preset, "h264.openh264.slowest_preset", SAME, ANY, NONE) \
  F(bool, enable_h264_sw_hp, "h264.enable_h264_sw_hp", SAME, ANY, NONE) \
  F(i32, pli_interval, "h264.pli_interval", SAME, ANY, NONE) \
  F(str, recommended_impl, "recommended_impl", SAME, ANY, NONE) \
  F(bool, disable_hwdec_fallback, "disable_hwdec_fallback", SAME, ANY, NONE) \
  F(i32, temporal_layer_num, "temporal_layer_num", SAME, ANY, NONE) \
  F(bool, enable_auto_svc_based_on_receiver_count, "svc_encoder_dynamic_change", SAME, ANY, NONE) \
  F(i32, temporal_layer_num_scc, "svc.temporal_layer_num_scc", SAME, ANY, NONE) \
  F(i32, temporal_layer_num_screen_video, "svc.temporal_layer_num_screen_video", SAME, ANY, NONE) \
  F(i32, temporal_layer_num_p2p, "svc.temporal_layer_num_p2p", SAME, ANY, NONE) \
  F(bool, enable_auto_svc_based_on_target_framerate, "svc.enable_auto_svc_based_on_target_framerate", SAME, ANY, NONE) \
  F(i32, base_layer_min_framerate, "svc.base_layer_min_framerate", SAME, ANY, NONE) \
  F(i32, hw_encode_min_dimension, "hw_encode_min_dimension", SAME, ANY, NONE) \
  F(i32, hw_decode_min_dimension, "hw_decode_min_dimension", SAME, ANY, NONE) \
  F(f32, hw_decode_max_aspect_ratio, "hw_decode_max_aspect_ratio", SAME, ANY, NONE) \
  F(f32, hw_decode_min_aspect_ratio, "hw_decode_min_aspect_ratio", SAME, ANY, NONE) \
  F(bool, hw_decode_smooth_output, "hw_decode_smooth_output", SAME, ANY, NONE) \
  F(bool, hw_decode_yuv_output, "hw_decode_yuv_output", SAME, ANY, NONE) \
  F(i32, decode_thread_priority, "decode_thread_priority", SAME, R(0, 5), NONE) \
  F(i32, encode_thread_priority, "encode_thread_priority", SAME, ANY, NONE) \
  F(i32, quillvc1_dec_threads, "quillvc1.dec_threads", SAME, ANY, NONE) \
  F(bool, quillvc1_sw_enc_enable, "quillvc1.sw_enc.enable", SAME, ANY, NONE) \
  F(str, quillvc1_slowest_preset, "quillvc1.sw_enc.slowest_preset", SAME, ANY, NONE) \
  F(i32, slow_max_pixels, "quillvc1.sw_enc.slow_max_pixels", SAME, ANY, NONE) \
  F(i32, medium_max_pixels, "quillvc1.sw_enc.medium_max_pixels", SAME, ANY, NONE) \
  F(i32, fast_max_pixels, "quillvc1.sw_enc.fast_max_pixels", SAME, ANY, NONE) \
  F(bool, quillvc1_sw_dec_enable, "quillvc1.sw_dec.enable", SAME, ANY, NONE) \
  F(bool, quillvc1_sw_dec_enable_ffmpeg, "quillvc1.sw_dec.enable_ffmpeg", SAME, ANY, NONE) \
  F(bool, quillvc1_hw_enc_enable, "quillvc1.hw_enc.enable", SAME, ANY, NONE) \
  F(bool, quillvc1_hw_enc_enable_intel, "quillvc1.hw_enc.enable_intel", SAME, ANY, NONE) \
  F(bool, quillvc1_hw_dec_enable, "quillvc1.hw_dec.enable", SAME, ANY, NONE) \
  F(bool, quillvc1_hw_dec_enable_egl_lock, "quillvc1.hw_dec.enable_egl_lock", SAME, ANY, NONE) \
  F(bool, quillvc1_sw_enc_scc_enable, "quillvc1.sw_enc_scc.enable", SAME, ANY, NONE) \
  F(i32, quillvc1_sw_enc_scc_MaxQp, "quillvc1.sw_enc_scc.MaxQp", SAME, ANY, NONE) \
  F(i32, quillvc1_sw_enc_scc_MinQp, "quillvc1.sw_enc_scc.MinQp", SAME, ANY, NONE) \
  F(i32, quillvc1_sw_enc_scc_DefaultQp, "quillvc1.sw_enc_scc.DefaultQp", SAME, ANY, NONE) \
  F(bool, quillvc1_hw_enc_on_scc, "quillvc1.hw_enc_on_scc", SAME, ANY, NONE) \
  F(bool, quillvc1_sw_enc_on_screen_video_enable, "quillvc1.sw_enc_on_screen_video.enable", SAME, ANY, NONE) \
  F(bool, quillvc1_hw_enc_on_screen_video_enable, "quillvc1.hw_enc_on_screen_video.enable", SAME, ANY, NONE) \
  F(bool, quillvc1_enable_changecodec, "quillvc1.enable_changecodec", SAME, ANY, NONE) \
  F(bool, quillvc1scc_enable, "quillvc1scc.enable", SAME, ANY, NONE) \
  F(bool, quillvc1scc_video_content_enable, "quillvc1scc.video_content.enable", SAME, ANY, NONE) \
  F(i32, quillvc1scc_MaxQp, "quillvc1scc.MaxQp", SAME, ANY, NONE) \
  F(i32, quillvc1scc_MinQp, "quillvc1scc.MinQp", SAME, ANY, NONE) \
  F(i32, quillvc1scc_DefaultQp, "quillvc1scc.DefaultQp", SAME, ANY, NONE) \
  F(i32, quillvc1scc_dec_threads, "quillvc1scc.dec_threads", SAME, ANY, NONE) \
  F(i32, quillvc1scc_temporal_layer_num, "quillvc1scc.temporal_layer_num", SAME, ANY, NONE) \
  F(i32, qsv_SccMaxQp, "qsv.SccMaxQp", SAME, ANY, NONE) \
  F(i32, qsv_SccMinQp, "qsv.SccMinQp", SAME, ANY, NONE)
// read in the table's order after the list above, so they win
#define VX_CFG_VIDEO_CODECS_LATE_ALIAS(A) \
  A(codecs, enable_x264, "h264.x264.enable", SAME, ANY) \
  A(codecs, temporal_layer_num, "svc.temporal_layer_num", SAME, ANY) \
  A(codecs, enable_auto_svc_based_on_receiver_count, "svc.enable_auto_svc_based_on_receiver_count", SAME, ANY) \
  A(codecs, temporal_layer_num, "qsv.temporal_layer_num", SAME, ANY)

// ---- engine_VPM encoder control (scalars) ----
#define VX_CFG_VPM(F) \
  F(i32, GopSizeSec, "enc.GopSizeSec", SAME, ANY, NONE) \
  F(i32, ResponsePLIs, "enc.ResponsePLIs", SAME, ANY, NONE) \
  F(str, QualityMode, "pre_a.QualityMode", SAME, ANY, NONE) \
  F(bool, AdjustingByBR, "pre_a.AdjustingByBR", SAME, ANY, NONE) \
  F(bool, QualityScaler, "pre_a.QualityScaler", SAME, ANY, NONE) \
  F(i32, ScalerQpMin, "pre_a.ScalerQpMin", SAME, ANY, NONE) \
  F(i32, ScalerQpMax, "pre_a.ScalerQpMax", SAME, ANY, NONE) \
  F(i32, QualityMaxBitrate, "pre_a.QualityMaxBitrate", SAME, ANY, NONE) \
  F(i32, QualityModeMinFr, "pre_a.QualityModeMinFr", SAME, ANY, NONE) \
  F(i32, CpuDetectIntervalMs, "pre_a.CpuDetectIntervalMs", SAME, ANY, NONE) \
  F(f32, AvgDelayOverflowRate, "pre_a.AvgDelayOverflowRate", SAME, ANY, NONE) \
  F(f32, MaxDelayOverflowRate, "pre_a.MaxDelayOverflowRate", SAME, ANY, NONE) \
  F(f32, DowngradeOverflowRate, "pre_a.DowngradeOverflowRate", SAME, ANY, NONE) \
  F(f32, BRDeclineRate, "pre_a.BRDeclineRate", SAME, ANY, NONE) \
  F(i32, MinFRThreholdViscous, "pre_a.MinFRThreholdViscous", SAME, ANY, NONE) \
  F(i32, ResSuccUpgradeThrehold, "pre_a.ResSuccUpgradeThrehold", SAME, ANY, NONE) \
  F(i32, BrSuccUpgradeThreshold, "pre_a.BrSuccUpgradeThreshold", SAME, ANY, NONE) \
  F(f32, DiffCodecCost, "pre_a.DiffCodecCost", SAME, ANY, NONE) \
  F(f32, DiffPresetCost, "pre_a.DiffPresetCost", SAME, ANY, NONE) \
  F(f32, SamePresetCost, "pre_a.SamePresetCost", SAME, ANY, NONE) \
  F(bool, GearAdjustRes, "pre_a.GearAdjustRes", SAME, ANY, NONE) \
  F(i32, MinFR, "pre_a.MinFR", SAME, ANY, NONE) \
  F(bool, EnableSrcCallback, "pre_a.EnableSrcCallback", SAME, ANY, NONE) \
  F(bool, MonitorFrameDiff, "pre_a.MonitorFrameDiff", SAME, ANY, NONE) \
  F(i32, EncUsageLow, "pre_a.EncUsageLow", SAME, ANY, NONE) \
  F(i32, EncUsageHigh, "pre_a.EncUsageHigh", SAME, ANY, NONE) \
  F(f32, EncUsageHighRatio, "pre_a.EncUsageHighRatio", SAME, ANY, NONE) \
  F(i32, EnableApiQualityMode, "pre_a.EnableApiQualityMode", SAME, ANY, NONE) \
  F(i32, QualityModeMaxFr, "pre_a.QualityModeMaxFr", SAME, ANY, NONE) \
  F(bool, AllowHwEncUseGear, "", "", ANY, NONE) \
  F(bool, apiQualityModeUseGear, "pre_a.apiQualityModeUseGear", SAME, ANY, NONE) \
  F(f32, AjustmentRate, "pre_a.AjustmentRate", SAME, ANY, NONE) \
  F(bool, ScreenQuality, "pre_a.ScreenQuality", SAME, ANY, NONE) \
  F(bool, ScreenPerf, "pre_a.ScreenPerf", SAME, ANY, NONE) \
  F(i32, SQProcessPeriodMs, "pre_a.SQProcessPeriodMs", SAME, ANY, NONE) \
  F(i32, SQMidFps, "pre_a.SQMidFps", SAME, ANY, NONE) \
  F(f32, SQMinFps, "pre_a.SQMinFps", SAME, ANY, NONE) \
  F(i32, SQQpIncStep, "pre_a.SQQpIncStep", SAME, ANY, NONE) \
  F(i32, SQQpDecStep, "pre_a.SQQpDecStep", SAME, ANY, NONE) \
  F(f32, SQQpIncThreshold, "pre_a.SQQpIncThreshold", SAME, ANY, NONE) \
  F(bool, VexaFrameDescriptor_enable, "VexaFrameDescriptor.enable", SAME, ANY, NONE) \
  F(bool, VexaFrameDescriptor_with_sequence_number, "VexaFrameDescriptor.with_sequence_number", SAME, ANY, NONE) \
  F(bool, FrameMarkingExtension_enable, "FrameMarkingExtension.enable", SAME, ANY, NONE) \
  F(i32, hash_check_frequency, "hash_check.frequency", SAME, ANY, NONE) \
  F(bool, hash_check_enable_drop, "hash_check.enable_drop", SAME, ANY, NONE) \
  F(bool, enable_duplicate_drop, "screen_similarity.enable_duplicate_drop", SAME, ANY, NONE) \
  F(f32, screen_similarity_min_fps, "screen_similarity.min_fps", SAME, ANY, NONE) \
  F(bool, enable_adapt, "low_bitrate_adapt.enable_adapt", SAME, ANY, false) \
  F(i32, low_bitrate, "low_bitrate_adapt.low_bitrate", SAME, ANY, 0) \
  F(i32, origin_height, "low_bitrate_adapt.origin_height", SAME, ANY, 0) \
  F(i32, origin_width, "low_bitrate_adapt.origin_width", SAME, ANY, 0) \
  F(i32, enc_height, "low_bitrate_adapt.enc_height", SAME, ANY, 0) \
  F(i32, enc_width, "low_bitrate_adapt.enc_width", SAME, ANY, 0) \
  F(i32, time_span, "low_bitrate_adapt.time_span", SAME, ANY, -1) \
  F(bool, enable_filter_by_pacer, "key_frame_control.enable_filter_by_pacer", SAME, ANY, NONE) \
  F(i32, delay_rtt_multiplyer, "key_frame_control.delay_rtt_multiplyer", SAME, ANY, NONE) \
  F(i32, video_key_frame_request_interval_ms, "key_frame_control.video_key_frame_request_interval_ms", SAME, ANY, NONE) \
  F(bool, delay_init_encoder, "delay_init_encoder", SAME, ANY, NONE) \
  F(bool, p2p_enable_framerate_control, "p2p_enable_framerate_control", SAME, ANY, NONE) \
  F(bool, video_to_i420_before_scale, "video_scale_config.video_to_i420_before_scale", SAME, ANY, false) \
  F(i32, video_scale_filter, "video_scale_config.video_scale_filter", SAME, ANY, 3) \
  F(bool, no_scaling_enable, "no_scaling.enable", SAME, ANY, NONE) \
  F(bool, no_scaling_p2p_enable, "no_scaling.p2p_enable", SAME, ANY, NONE) \
  F(bool, screen_quality_scaler_enable, "screen_quality_scaler.enable", SAME, ANY, NONE) \
  F(i32, screen_quality_scaler_interval_ms, "screen_quality_scaler.interval_ms", SAME, ANY, NONE) \
  F(i32, screen_quality_scaler_qp_low, "screen_quality_scaler.qp_low", SAME, ANY, NONE) \
  F(i32, screen_quality_scaler_qp_high, "screen_quality_scaler.qp_high", SAME, ANY, NONE) \
  F(i32, screen_quality_scaler_qp_high_windows, "screen_quality_scaler.qp_high_windows", SAME, ANY, NONE) \
  F(i32, screen_quality_scaler_qp_low_windows, "screen_quality_scaler.qp_low_windows", SAME, ANY, NONE) \
  F(i32, screen_quality_scaler_min_fps, "screen_quality_scaler.min_fps", SAME, ANY, NONE) \
  F(bool, enable_fps_callback, "screen_cap_uni_callback.enable_fps_callback", SAME, ANY, NONE) \
  F(bool, enable_resolution_callback, "screen_cap_uni_callback.enable_resolution_callback", SAME, ANY, NONE) \
  F(i32, min_resolution_request_interval, "screen_cap_uni_callback.min_resolution_request_interval", SAME, ANY, NONE) \
  F(i32, min_fps_request_interval, "screen_cap_uni_callback.min_fps_request_interval", SAME, ANY, NONE) \
  F(i32, screen_bitrate_kbps, "screen_bitrate_kbps", SAME, ANY, NONE) \
  F(bool, enable_bframe_decode, "enable_bframe_decode", SAME, ANY, NONE) \
  F(bool, ios_screen_dup_frame_drop_enable, "ios_screen_dup_frame_drop.enable", SAME, ANY, NONE) \
  F(f32, ios_screen_dup_frame_drop_threshold, "ios_screen_dup_frame_drop.threshold", SAME, ANY, NONE) \
  F(bool, e2e_subscribers, "e2e_feedback.subscribers", SAME, ANY, NONE) \
  F(bool, e2e_bitrate_for_share, "e2e_feedback.bitrate_for_share", SAME, ANY, NONE) \
  F(bool, e2e_bitrate_for_video, "e2e_feedback.bitrate_for_video", SAME, ANY, NONE) \
  F(bool, e2e_framerate, "e2e_feedback.framerate", SAME, ANY, NONE) \
  F(f32, e2e_high_percentage, "e2e_feedback.high_percentage", SAME, ANY, NONE) \
  F(i32, max_res_share, "screen_max_resolution.share", SAME, R(1, INF), NONE) \
  F(i32, max_res_high_fps_share, "screen_max_resolution.high_fps_share", SAME, R(1, INF), NONE) \
  F(i32, max_res_cast, "screen_max_resolution.cast", SAME, R(1, INF), NONE) \
  F(i32, max_res_high_fps_cast, "screen_max_resolution.high_fps_cast", SAME, R(1, INF), NONE) \
  F(i32, max_res_p2p, "screen_max_resolution.p2p", SAME, R(1, INF), NONE) \
  F(i32, max_res_high_fps_p2p, "screen_max_resolution.high_fps_p2p", SAME, R(1, INF), NONE)

// ---- structured engine_VPM groups ----
// engine_VPM.SubDynamicPerf
#define VX_CFG_SUB_DYNAMIC_PERF(F) \
  F(bool, enable, "enable", SAME, ANY, NONE) \
  F(bool, camera_enable_mute, "camera.enable_mute", SAME, ANY, NONE) \
  F(bool, screen_enable_mute, "screen.enable_mute", SAME, ANY, NONE) \
  F(i32, main_stream_count, "main_stream_count", SAME, ANY, NONE) \
  F(f32, SubDynamicMinResolutionScale, "SubDynamicMinResolutionScale", SAME, ANY, NONE) \
  F(i32, SubDynamicMinFramerate, "SubDynamicMinFramerate", SAME, ANY, NONE) \
  F(i32, SubDynamicMinFramerateScreen, "SubDynamicMinFramerateScreen", SAME, ANY, NONE) \
  F(i32, DecUsageHigh, "DecUsageHigh", SAME, ANY, NONE) \
  F(i32, DecUsageLow, "DecUsageLow", SAME, ANY, NONE) \
  F(i32, DecFrameDiffHigh, "DecFrameDiffHigh", SAME, ANY, NONE) \
  F(i32, DecFrameDiffLow, "DecFrameDiffLow", SAME, ANY, NONE) \
  F(i32, DecPerfConsectiveCount, "DecPerfConsectiveCount", SAME, ANY, NONE) \
  F(i32, DecPerfTimeWindow_ms, "DecPerfTimeWindow_ms", SAME, ANY, NONE) \
  F(bool, EnableActiveSpeakerInPerf, "EnableActiveSpeakerInPerf", SAME, ANY, NONE) \
  F(bool, EnableLocalPerfAdjust, "EnableLocalPerfAdjust", SAME, ANY, NONE)

// clang-format on
