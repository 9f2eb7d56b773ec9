#include "src/vexa/nodes/network/jitter_buffer/vx_net_video_jitter_buffer_settings.h"

#include <algorithm>
#include <optional>
#include <sstream>

#include "src/vexa/engine/config/vx_engine_configure.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_frame_buffer2.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_jitter_estimator.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_vcm_timing.h"

namespace vexa {

namespace {

template <typename T, typename O>
void VideoJbTake(const std::optional<O>& source, T default_value, T* out) {
  *out = source.has_value() ? static_cast<T>(*source) : default_value;
}

}  // namespace

void ReadVideoJitterBufferSettings(const VnmConfigure& vnm,
                                   const VXVideoJitterBufferEnvironment& environment,
                                   bool screen, bool reapply,
                                   VXNetVideoJitterBufferSettings* s) {
  VideoJbTake(vnm.min_target_delay, uint16_t{0}, &s->min_delay);
  VideoJbTake(vnm.packet_buffer_max_size, int32_t{2048}, &s->packet_buffer_max_size);
  VideoJbTake(vnm.enable_smooth_render, false, &s->enable_smooth_render_);
  VideoJbTake(vnm.enable_low_delay_jitter_mode, false, &s->enable_low_delay_jitter_mode);
  VideoJbTake(vnm.enable_update_jitter_no_dec_frame, false, &s->enable_update_jitter_no_dec_frame);
  VideoJbTake(vnm.jb_history_max_ms, int32_t{0}, &s->jb_history_max_ms);
  VideoJbTake(vnm.jb_request_ltr_multi_factor, 2.0f, &s->jb_request_ltr_multi_factor);
  VideoJbTake(vnm.jb_request_min_ltr_multi_factor, 1.5f, &s->jb_request_min_ltr_multi_factor);
  VideoJbTake(vnm.jb_request_max_threshold_ms, int32_t{500}, &s->jb_request_max_threshold_ms);
  VideoJbTake(vnm.stall_threshold, uint16_t{500}, &s->stall_threshold_);
  VideoJbTake(vnm.max_smooth_delay, uint16_t{1000}, &s->max_smooth_delay_);
  VideoJbTake(vnm.smooth_threshold, uint16_t{0}, &s->smooth_threshold_);
  VideoJbTake(vnm.smooth_win_size, uint16_t{10000}, &s->smooth_win_size_);
  VideoJbTake(vnm.enable_delayed_frames_render, false, &s->enable_delayed_frames_render);
  VideoJbTake(vnm.delayed_frame_render_interval, uint16_t{0}, &s->delayed_frame_render_interval);
  VideoJbTake(vnm.enable_change_frames_interval, false, &s->enable_change_frames_interval);
  VideoJbTake(vnm.enable_skip_frames, false, &s->enable_skip_frames);
  VideoJbTake(vnm.enable_drop_frames, true, &s->enable_drop_frames);
  VideoJbTake(vnm.skip_frame_min_delay, int32_t{300}, &s->skip_frame_min_delay);
  VideoJbTake(vnm.min_frame_interval_factor, 0.5f, &s->min_frame_interval_factor);
  VideoJbTake(vnm.max_allowed_frame_delay, uint16_t{5}, &s->max_allowed_frame_delay);
  VideoJbTake(vnm.bypass_decode_wait_ms, uint16_t{10}, &s->bypass_decode_wait_ms);
  VideoJbTake(vnm.max_wait_for_pframe_ms, int32_t{1000}, &s->max_wait_for_pframe_ms);
  VideoJbTake(vnm.max_wait_for_iframe_ms, int32_t{200}, &s->max_wait_for_iframe_ms);
  VideoJbTake(vnm.share_max_wait_for_pframe_ms, int32_t{2000}, &s->screen_wait_for_pframe_ms);
  VideoJbTake(vnm.share_max_wait_for_iframe_ms, int32_t{2000}, &s->screen_wait_for_iframe_ms);
  VideoJbTake(vnm.frame_buffer_accumulation_time_limit, int64_t{6000},
              &s->accumulation_time_limit_ms);
  VideoJbTake(vnm.enable_direct_jb, true, &s->enable_direct_jb);

  VideoJbTake(vnm.video_enable_frame_delay_estimator, false, &s->camera.enable_frame_delay_estimator);
  VideoJbTake(vnm.video_stall_threshold_ms, int32_t{200}, &s->camera.delay_estimator_stall_threshold);
  VideoJbTake(vnm.video_enable_flexible_render, false, &s->camera.enable_flexible_render);
  VideoJbTake(vnm.video_accelerate_max_ratio, 1.5f, &s->camera.accelerate_max_ratio);
  VideoJbTake(vnm.video_decelerate_min_ratio, 0.5f, &s->camera.decelerate_min_ratio);
  VideoJbTake(vnm.video_accelerate_threshold, 1.0f, &s->camera.accelerate_threshold);
  VideoJbTake(vnm.video_decelerate_threshold, 0.8f, &s->camera.decelerate_threshold);
  VideoJbTake(vnm.screen_enable_frame_delay_estimator, false, &s->screen.enable_frame_delay_estimator);
  VideoJbTake(vnm.screen_stall_threshold_ms, int32_t{200}, &s->screen.delay_estimator_stall_threshold);
  VideoJbTake(vnm.screen_enable_flexible_render, false, &s->screen.enable_flexible_render);
  VideoJbTake(vnm.screen_accelerate_max_ratio, 1.5f, &s->screen.accelerate_max_ratio);
  VideoJbTake(vnm.screen_decelerate_min_ratio, 0.5f, &s->screen.decelerate_min_ratio);
  VideoJbTake(vnm.screen_accelerate_threshold, 1.0f, &s->screen.accelerate_threshold);
  VideoJbTake(vnm.screen_decelerate_threshold, 0.8f, &s->screen.decelerate_threshold);
  VideoJbTake(vnm.use_net_adaptive_buffer, false, &s->use_net_adaptive_buffer);
  VideoJbTake(vnm.bad_lossrate_thresh, int32_t{5}, &s->bad_lossrate_thresh);
  VideoJbTake(vnm.good_lossrate_thresh, int32_t{0}, &s->good_lossrate_thresh);
  VideoJbTake(vnm.good_network_count_thresh, int32_t{120}, &s->good_network_count_thresh);
  VideoJbTake(vnm.good_network_min_target_delay, int32_t{100}, &s->good_network_min_target_delay);
  VideoJbTake(vnm.bad_network_min_target_delay, int32_t{500}, &s->bad_network_min_target_delay);
  VideoJbTake(vnm.use_role_adaptive_buffer, false, &s->use_role_adaptive);
  VideoJbTake(vnm.audience_min_target_delay, int32_t{300}, &s->audience_min_delay);
  VideoJbTake(vnm.min_sync_delta_ms, int32_t{30}, &s->min_sync_delta_ms);
  VideoJbTake(vnm.max_sync_delta_delay_ms, int32_t{10000}, &s->max_sync_delta_delay_ms);
  VideoJbTake(vnm.min_screen_sync_delta_ms, int32_t{30}, &s->min_screen_sync_delta_ms);
  VideoJbTake(vnm.max_screen_sync_delta_delay_ms, int32_t{10000},
              &s->max_screen_sync_delta_delay_ms);
  // The configuration names the SEI weight flv_sync_ratio and the audio-side
  // extra delay delay_audio_base_on_video.
  VideoJbTake(vnm.flv_sync_ratio, 0.0f, &s->sei_sync_ratio);
  VideoJbTake(vnm.delay_audio_base_on_video, true, &s->allow_audio_extra_delay);
  VideoJbTake(vnm.enable_sync_monitor, false, &s->enable_sync_monitor);
  VideoJbTake(vnm.enable_sr_sync_monitor, false, &s->enable_sr_sync_monitor);
  VideoJbTake(vnm.reinit_min_delay_when_error, false, &s->reinit_min_delay_when_error);
  VideoJbTake(vnm.adaptive_buffer_when_muted_ms, int32_t{-1}, &s->adaptive_buffer_when_muted_ms);
  VideoJbTake(vnm.quick_av_sync_mode, false, &s->quick_av_sync_mode);
  VideoJbTake(vnm.quick_av_sync_interval, int32_t{500}, &s->quick_av_sync_interval);
  VideoJbTake(vnm.quick_av_sync_filter_num, int32_t{10}, &s->quick_av_sync_filter_frame_num);
  VideoJbTake(vnm.quick_av_sync_big_diff_ms, int32_t{250}, &s->quick_av_sync_big_diff_ms);
  VideoJbTake(screen ? vnm.screen_enable_close_av_sync : vnm.video_enable_close_av_sync, false,
              &s->enable_close_av_sync);
  VideoJbTake(vnm.video_delay_fusion_info, int32_t{0}, &s->camera.delay_fusion_info);
  VideoJbTake(vnm.video_target_delay_min_ms, int32_t{0}, &s->camera.target_delay_min_ms);
  VideoJbTake(vnm.video_target_delay_max_ms, int32_t{1000}, &s->camera.target_delay_max_ms);
  VideoJbTake(vnm.video_max_value_decay_ratio, 0.9f, &s->camera.max_value_decay_ratio);
  VideoJbTake(vnm.video_use_max_value_ratio, 0.2f, &s->camera.use_max_value_ratio);
  VideoJbTake(vnm.video_target_delay_smooth_ratio, 0.9f, &s->camera.target_delay_smooth_ratio);
  VideoJbTake(vnm.video_window_max_ms, int32_t{10000}, &s->camera.window_max_ms);
  VideoJbTake(vnm.video_delay_slope_threshold, 0.5f, &s->camera.delay_slope_threshold);
  VideoJbTake(vnm.video_delay_noise_ratio, 1.0f, &s->camera.delay_noise_ratio);
  VideoJbTake(vnm.screen_delay_fusion_info, int32_t{0}, &s->screen.delay_fusion_info);
  VideoJbTake(vnm.screen_target_delay_min_ms, int32_t{0}, &s->screen.target_delay_min_ms);
  VideoJbTake(vnm.screen_target_delay_max_ms, int32_t{1000}, &s->screen.target_delay_max_ms);
  VideoJbTake(vnm.screen_max_value_decay_ratio, 0.9f, &s->screen.max_value_decay_ratio);
  VideoJbTake(vnm.screen_use_max_value_ratio, 0.2f, &s->screen.use_max_value_ratio);
  VideoJbTake(vnm.screen_target_delay_smooth_ratio, 0.9f, &s->screen.target_delay_smooth_ratio);
  VideoJbTake(vnm.screen_window_max_ms, int32_t{10000}, &s->screen.window_max_ms);
  VideoJbTake(vnm.screen_delay_slope_threshold, 0.5f, &s->screen.delay_slope_threshold);
  VideoJbTake(vnm.screen_delay_noise_ratio, 1.0f, &s->screen.delay_noise_ratio);
  VideoJbTake(vnm.stop_nack_timer_ms, int64_t{0}, &s->stop_nack_timer_ms);
  VideoJbTake(vnm.max_reordering_seq_num, int32_t{200}, &s->max_reordering_seq_num_);
  VideoJbTake(vnm.low_delay_noise_std_devs, 2.03f, &s->low_delay_noise_std_devs[0]);
  VideoJbTake(vnm.ltr_low_delay_noise_std_devs, 2.03f, &s->low_delay_noise_std_devs[1]);
  VideoJbTake(vnm.low_jitter_update_interval_ms, int32_t{50}, &s->low_jitter_update_interval_ms[0]);
  VideoJbTake(vnm.ltr_low_jitter_update_interval_ms, int32_t{50},
              &s->low_jitter_update_interval_ms[1]);
  VideoJbTake(vnm.limit_extrapolate_localtime_ms, int32_t{-1},
              &s->limit_extrapolate_localtime_ms[0]);
  VideoJbTake(vnm.ltr_limit_extrapolate_localtime_ms, int32_t{-1},
              &s->limit_extrapolate_localtime_ms[1]);
  VideoJbTake(vnm.max_jitter_by_frame_bps_var_ms, int32_t{-1},
              &s->max_jitter_by_frame_bps_var_ms[0]);
  VideoJbTake(vnm.ltr_max_jitter_by_frame_bps_var_ms, int32_t{-1},
              &s->max_jitter_by_frame_bps_var_ms[1]);
  VideoJbTake(vnm.stall_count_timeout_ms, int32_t{30000}, &s->stall_count_timeout_ms[0]);
  VideoJbTake(vnm.ltr_stall_count_timeout_ms, int32_t{30000}, &s->stall_count_timeout_ms[1]);
  // A screen stream keeps its waiting, advanced-NACK and skip-B switches at
  // reconfiguration.
  if (!(reapply && screen)) {
    VideoJbTake(vnm.enable_waiting_continuous_pframes, false,
                &s->enable_waiting_continuous_pframes);
    VideoJbTake(vnm.enable_advanced_nack, false, &s->enable_advanced_nack);
    VideoJbTake(vnm.enable_skip_bframe, false, &s->enable_skip_bframe);
  }
  if (!reapply) {
    VideoJbTake(vnm.enable_video_del_nack_list_on_dec, false,
                &s->enable_video_del_nack_list_on_dec);
    VideoJbTake(vnm.jb_ts_check_enabled, false, &s->jb_ts_check_enabled);
    VideoJbTake(vnm.share_disable_low_delay_jitter_mode, false,
                &s->screen_disable_low_delay_jitter_mode);
    VideoJbTake(vnm.enable_ltr, false, &s->enable_ltr);
    VideoJbTake(vnm.pli_multi_factor, 2.0f, &s->pli_multi_factor);
  }

  if (s->accumulation_time_limit_ms != 0 && s->accumulation_time_limit_ms < 2000) {
    s->accumulation_time_limit_ms = 2000;
  }
  if (s->enable_smooth_render_) s->enable_low_delay_jitter_mode = false;
  if (!reapply && s->enable_ltr) {
    s->enable_low_delay_jitter_mode = true;
    s->enable_smooth_render_ = false;
    s->enable_delayed_frames_render = true;
  }
  if (environment.enable_screen_cast_p2p && environment.is_p2p_connected) {
    s->screen_wait_for_pframe_ms = environment.p2p_screen_wait_for_pframe_ms;
    s->screen_wait_for_iframe_ms = environment.p2p_screen_wait_for_iframe_ms;
    const VXVideoJitterBufferContentSettings& content = screen ? s->screen : s->camera;
    s->min_delay = content.enable_frame_delay_estimator ? 0 : 50;
    s->packet_buffer_max_size = std::max(s->packet_buffer_max_size, 8192);
  }
  if (!reapply) {
    if (screen && s->screen_disable_low_delay_jitter_mode) s->enable_low_delay_jitter_mode = false;
    if (environment.min_jb_ms_by_sdk > s->min_playout_delay_ms) {
      s->large_delay_mode = true;
      s->min_delay = static_cast<uint16_t>(std::min(environment.min_jb_ms_by_sdk, 65535));
    }
  }
}

void ApplyVideoJitterBufferSettings(const VXNetVideoJitterBufferSettings& s,
                                    const VXVideoJitterBufferEnvironment& environment,
                                    bool screen, bool reapply,
                                    video_coding::VXNetFrameBuffer* fb, VXNetVCMTiming* timing,
                                    VXNetVCMJitterEstimator* estimator) {
  const VXVideoJitterBufferContentSettings& content = screen ? s.screen : s.camera;
  const bool camera = !screen;
  if (timing != nullptr) {
    if (!reapply && s.large_delay_mode) {
      timing->SetMinPlayoutDelayMs(environment.min_jb_ms_by_sdk, false);
      timing->SetMaxPlayoutDelayMs(s.max_playout_delay_ms + environment.min_jb_ms_by_sdk);
    }
    if (camera) timing->SetInitialMinDelayMs(s.min_delay);
    timing->SetDirectMode(s.enable_direct_jb);
    timing->SetSmoothRender(s.enable_smooth_render_ && camera);
    timing->SetLowDelayJitterMode(s.enable_low_delay_jitter_mode);
    timing->SetChangeFramesInterval(s.enable_change_frames_interval && camera);
    timing->SetFixedTargetEnabled(content.enable_frame_delay_estimator);
  }
  if (fb != nullptr) {
    if (!reapply && s.large_delay_mode) fb->SetLargeDelayMode(true);
    if (camera) fb->SetEnableSmoothRender(s.enable_smooth_render_);
    fb->SetStallThreshold(s.stall_threshold_);
    fb->SetMaxSmoothDelay(s.max_smooth_delay_);
    fb->SetSmoothThreshold(s.smooth_threshold_);
    fb->SetSmoothWinSize(s.smooth_win_size_);
    fb->SetEnableLowDelayJitterMode(s.enable_low_delay_jitter_mode);
    fb->SetEnableDelayedFramesRender(s.enable_delayed_frames_render);
    fb->SetDelayedFrameRenderInterval(s.delayed_frame_render_interval);
    fb->SetMaxAllowedFrameDelay(s.max_allowed_frame_delay);
    fb->SetBypassDecodeWaitMs(s.bypass_decode_wait_ms);
    fb->SetAccumulationTimeLimit(s.accumulation_time_limit_ms);
    if (camera) fb->SetEnableChangeFramesInterval(s.enable_change_frames_interval);
    fb->SetEnableSkipFrames(s.enable_skip_frames);
    fb->SetEnableDropFrames(s.enable_drop_frames);
    fb->SetSkipFrameMinDelay(s.skip_frame_min_delay);
    if (!reapply) {
      fb->SetEnableUpdateJitterNoDecFrame(s.enable_update_jitter_no_dec_frame);
      fb->SetJbHistoryMaxMs(s.jb_history_max_ms);
      fb->SetJbRequestLtrMultiFactor(s.jb_request_ltr_multi_factor);
      fb->SetJbRequestMinLtrMultiFactor(s.jb_request_min_ltr_multi_factor);
      fb->SetJbRequestMaxThresholdMs(static_cast<float>(s.jb_request_max_threshold_ms));
      fb->SetEnableLtr(s.enable_ltr);
    }
    fb->SetMinFrameIntervalFactor(s.min_frame_interval_factor);
    fb->SetEnableFlexibleRender(content.enable_flexible_render);
    fb->SetAccelerateMaxRatio(content.accelerate_max_ratio);
    fb->SetDecelerateMinRatio(content.decelerate_min_ratio);
    fb->SetAccelerateThreshold(content.accelerate_threshold);
    fb->SetDecelerateThreshold(content.decelerate_threshold);
    fb->SetMaxFrameIntervalMs(content.delay_estimator_stall_threshold);
  }
  if (estimator != nullptr) {
    estimator->set_disable_fps_scaling(s.enable_smooth_render_ && camera);
    estimator->set_low_delay_mode(s.enable_low_delay_jitter_mode);
    estimator->set_fast_max_frame_decay(reapply ? (screen && environment.is_p2p_connected)
                                                : environment.is_p2p_connected);
  }
}

std::string VideoJitterBufferSyncConfigLine(const VXNetVideoJitterBufferSettings& s,
                                            bool screen) {
  const VXVideoJitterBufferContentSettings& c = screen ? s.screen : s.camera;
  std::ostringstream out;
  const auto both = [&out](const auto* values) { out << values[0] << "&" << values[1]; };
  out << "sync config use_net_adaptive_buffer:" << s.use_net_adaptive_buffer
      << " bad_lossrate_thresh:" << s.bad_lossrate_thresh
      << " good_lossrate_thresh:" << s.good_lossrate_thresh
      << " max_nack_nums:" << s.max_nack_nums
      << " max_reordering_seq_num_:" << s.max_reordering_seq_num_
      << " good_network_count_thresh:" << s.good_network_count_thresh
      << " good_network_min_target_delay:" << s.good_network_min_target_delay
      << " bad_network_min_target_delay:" << s.bad_network_min_target_delay
      << " use_role_adaptive:" << s.use_role_adaptive
      << " audience_min_delay:" << s.audience_min_delay << " min_delay:" << s.min_delay
      << " enable_direct_jb: " << s.enable_direct_jb
      << " enable_smooth_render_:" << s.enable_smooth_render_
      << " stall_threshold_:" << s.stall_threshold_
      << " max_smooth_delay_:" << s.max_smooth_delay_
      << " smooth_threshold_:" << s.smooth_threshold_
      << " smooth_win_size_:" << s.smooth_win_size_
      << " enable_low_delay_jitter_mode:" << s.enable_low_delay_jitter_mode
      << " quick_av_sync_mode:" << s.quick_av_sync_mode
      << ",quick_av_sync_big_diff_ms:" << s.quick_av_sync_big_diff_ms
      << " enable_delayed_frames_render:" << s.enable_delayed_frames_render
      << " delayed_frame_render_interval:" << s.delayed_frame_render_interval
      << " enable_change_frames_interval: " << s.enable_change_frames_interval
      << " enable_skip_frames: " << s.enable_skip_frames
      << " enable_drop_frames: " << s.enable_drop_frames
      << " skip_frame_min_delay: " << s.skip_frame_min_delay
      << " max_allowed_frame_delay:" << s.max_allowed_frame_delay
      << " bypass_decode_wait_ms:" << s.bypass_decode_wait_ms << " low_delay_noise_std_devs:";
  both(s.low_delay_noise_std_devs);
  out << " low_jitter_update_interval_ms:";
  both(s.low_jitter_update_interval_ms);
  out << " reinit_min_delay_when_error:" << s.reinit_min_delay_when_error
      << " adaptive_buffer_when_muted_ms:" << s.adaptive_buffer_when_muted_ms
      << " limit_extrapolate_localtime_ms:";
  both(s.limit_extrapolate_localtime_ms);
  out << " max_jitter_by_frame_bps_var_ms:";
  both(s.max_jitter_by_frame_bps_var_ms);
  out << " stall_count_timeout_ms:";
  both(s.stall_count_timeout_ms);
  out << " enable_video_del_nack_list_on_dec:" << s.enable_video_del_nack_list_on_dec
      << " enable_update_jitter_no_dec_frame:" << s.enable_update_jitter_no_dec_frame
      << " jb_history_max_ms:" << s.jb_history_max_ms << " enable_ltr:" << s.enable_ltr
      << " pli_multi_factor:" << s.pli_multi_factor
      << " jb_request_ltr_multi_factor:" << s.jb_request_ltr_multi_factor
      << " jb_request_min_ltr_multi_factor:" << s.jb_request_min_ltr_multi_factor
      << " jb_request_max_threshold_ms:" << s.jb_request_max_threshold_ms
      << ", enable frame delay estimator: " << c.enable_frame_delay_estimator
      << ", enable flexible render: " << c.enable_flexible_render
      << ", enable advanced nack: " << s.enable_advanced_nack
      << ", enable waiting continuous pframe: " << s.enable_waiting_continuous_pframes
      << ", enable skip b frame: " << s.enable_skip_bframe
      << ", enable close av sync: " << s.enable_close_av_sync;
  return out.str();
}

int64_t VideoJitterBufferMaxWaitMs(const VXNetVideoJitterBufferSettings& s, bool screen,
                                   bool keyframe_needed, bool use_normal_wait) {
  int64_t wait = 0;
  if (screen) {
    wait = keyframe_needed ? s.screen_wait_for_iframe_ms : s.screen_wait_for_pframe_ms;
  } else {
    wait = keyframe_needed ? s.max_wait_for_iframe_ms : s.max_wait_for_pframe_ms;
  }
  if (s.enable_ltr && !use_normal_wait) {
    wait = static_cast<int64_t>(static_cast<double>(wait) * s.pli_multi_factor);
  }
  return wait;
}

}  // namespace vexa
