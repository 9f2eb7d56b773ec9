#include "src/vexa/nodes/network/jitter_buffer/vx_net_video_jitter_buffer_settings.h"

#include <algorithm>
#include <sstream>

#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_frame_buffer2.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_jitter_estimator.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_vcm_timing.h"

namespace vexa {

namespace {

template <typename T, typename S>
void VideoJbCopy(const S& source, T* out) {
  *out = static_cast<T>(source);
}

}  // namespace

void ReadVideoJitterBufferContentSets(const VXNetworkSettings& n, VXNetVideoJitterBufferSettings* s) {
  VideoJbCopy(n.video_enable_frame_delay_estimator, &s->camera.enable_frame_delay_estimator);
  VideoJbCopy(n.video_stall_threshold_ms, &s->camera.delay_estimator_stall_threshold);
  VideoJbCopy(n.video_enable_flexible_render, &s->camera.enable_flexible_render);
  VideoJbCopy(n.video_accelerate_max_ratio, &s->camera.accelerate_max_ratio);
  VideoJbCopy(n.video_decelerate_min_ratio, &s->camera.decelerate_min_ratio);
  VideoJbCopy(n.video_accelerate_threshold, &s->camera.accelerate_threshold);
  VideoJbCopy(n.video_decelerate_threshold, &s->camera.decelerate_threshold);
  VideoJbCopy(n.screen_enable_frame_delay_estimator, &s->screen.enable_frame_delay_estimator);
  VideoJbCopy(n.screen_stall_threshold_ms, &s->screen.delay_estimator_stall_threshold);
  VideoJbCopy(n.screen_enable_flexible_render, &s->screen.enable_flexible_render);
  VideoJbCopy(n.screen_accelerate_max_ratio, &s->screen.accelerate_max_ratio);
  VideoJbCopy(n.screen_decelerate_min_ratio, &s->screen.decelerate_min_ratio);
  VideoJbCopy(n.screen_accelerate_threshold, &s->screen.accelerate_threshold);
  VideoJbCopy(n.screen_decelerate_threshold, &s->screen.decelerate_threshold);
  VideoJbCopy(n.video_delay_fusion_info, &s->camera.delay_fusion_info);
  VideoJbCopy(n.video_target_delay_min_ms, &s->camera.target_delay_min_ms);
  VideoJbCopy(n.video_target_delay_max_ms, &s->camera.target_delay_max_ms);
  VideoJbCopy(n.video_max_value_decay_ratio, &s->camera.max_value_decay_ratio);
  VideoJbCopy(n.video_use_max_value_ratio, &s->camera.use_max_value_ratio);
  VideoJbCopy(n.video_target_delay_smooth_ratio, &s->camera.target_delay_smooth_ratio);
  VideoJbCopy(n.video_window_max_ms, &s->camera.window_max_ms);
  VideoJbCopy(n.video_delay_slope_threshold, &s->camera.delay_slope_threshold);
  VideoJbCopy(n.video_delay_noise_ratio, &s->camera.delay_noise_ratio);
  VideoJbCopy(n.video_enable_close_av_sync, &s->camera.enable_close_av_sync);
  VideoJbCopy(n.screen_delay_fusion_info, &s->screen.delay_fusion_info);
  VideoJbCopy(n.screen_target_delay_min_ms, &s->screen.target_delay_min_ms);
  VideoJbCopy(n.screen_target_delay_max_ms, &s->screen.target_delay_max_ms);
  VideoJbCopy(n.screen_max_value_decay_ratio, &s->screen.max_value_decay_ratio);
  VideoJbCopy(n.screen_use_max_value_ratio, &s->screen.use_max_value_ratio);
  VideoJbCopy(n.screen_target_delay_smooth_ratio, &s->screen.target_delay_smooth_ratio);
  VideoJbCopy(n.screen_window_max_ms, &s->screen.window_max_ms);
  VideoJbCopy(n.screen_delay_slope_threshold, &s->screen.delay_slope_threshold);
  VideoJbCopy(n.screen_delay_noise_ratio, &s->screen.delay_noise_ratio);
  VideoJbCopy(n.screen_enable_close_av_sync, &s->screen.enable_close_av_sync);
}

void ReadVideoJitterBufferSettings(const VXNetworkSettings& n,
                                   const VXVideoJitterBufferEnvironment& environment,
                                   bool screen, bool reapply,
                                   VXNetVideoJitterBufferSettings* s) {
  VideoJbCopy(n.min_target_delay, &s->min_delay);
  VideoJbCopy(n.packet_buffer_max_size, &s->packet_buffer_max_size);
  VideoJbCopy(n.enable_smooth_render, &s->enable_smooth_render_);
  VideoJbCopy(n.enable_low_delay_jitter_mode, &s->enable_low_delay_jitter_mode);
  VideoJbCopy(n.enable_update_jitter_no_dec_frame, &s->enable_update_jitter_no_dec_frame);
  VideoJbCopy(n.jb_history_max_ms, &s->jb_history_max_ms);
  VideoJbCopy(n.jb_request_ltr_multi_factor, &s->jb_request_ltr_multi_factor);
  VideoJbCopy(n.jb_request_min_ltr_multi_factor, &s->jb_request_min_ltr_multi_factor);
  VideoJbCopy(n.jb_request_max_threshold_ms, &s->jb_request_max_threshold_ms);
  VideoJbCopy(n.stall_threshold, &s->stall_threshold_);
  VideoJbCopy(n.max_smooth_delay, &s->max_smooth_delay_);
  VideoJbCopy(n.smooth_threshold, &s->smooth_threshold_);
  VideoJbCopy(n.smooth_win_size, &s->smooth_win_size_);
  VideoJbCopy(n.enable_delayed_frames_render, &s->enable_delayed_frames_render);
  VideoJbCopy(n.delayed_frame_render_interval, &s->delayed_frame_render_interval);
  VideoJbCopy(n.enable_change_frames_interval, &s->enable_change_frames_interval);
  VideoJbCopy(n.enable_skip_frames, &s->enable_skip_frames);
  VideoJbCopy(n.enable_drop_frames, &s->enable_drop_frames);
  VideoJbCopy(n.skip_frame_min_delay, &s->skip_frame_min_delay);
  VideoJbCopy(n.min_frame_interval_factor, &s->min_frame_interval_factor);
  VideoJbCopy(n.max_allowed_frame_delay, &s->max_allowed_frame_delay);
  VideoJbCopy(n.bypass_decode_wait_ms, &s->bypass_decode_wait_ms);
  VideoJbCopy(n.max_wait_for_pframe_ms, &s->max_wait_for_pframe_ms);
  VideoJbCopy(n.max_wait_for_iframe_ms, &s->max_wait_for_iframe_ms);
  VideoJbCopy(n.share_max_wait_for_pframe_ms, &s->screen_wait_for_pframe_ms);
  VideoJbCopy(n.share_max_wait_for_iframe_ms, &s->screen_wait_for_iframe_ms);
  VideoJbCopy(n.frame_buffer_accumulation_time_limit, &s->accumulation_time_limit_ms);
  VideoJbCopy(n.enable_direct_jb, &s->enable_direct_jb);
  VideoJbCopy(n.smooth_ratio, &s->smooth_ratio);

  ReadVideoJitterBufferContentSets(n, s);
  VideoJbCopy(n.use_net_adaptive_buffer, &s->use_net_adaptive_buffer);
  VideoJbCopy(n.bad_lossrate_thresh, &s->bad_lossrate_thresh);
  VideoJbCopy(n.good_lossrate_thresh, &s->good_lossrate_thresh);
  VideoJbCopy(n.good_network_count_thresh, &s->good_network_count_thresh);
  VideoJbCopy(n.good_network_min_target_delay, &s->good_network_min_target_delay);
  VideoJbCopy(n.bad_network_min_target_delay, &s->bad_network_min_target_delay);
  VideoJbCopy(n.use_role_adaptive_buffer, &s->use_role_adaptive);
  VideoJbCopy(n.audience_min_target_delay, &s->audience_min_delay);
  VideoJbCopy(n.min_sync_delta_ms, &s->min_sync_delta_ms);
  VideoJbCopy(n.max_sync_delta_delay_ms, &s->max_sync_delta_delay_ms);
  VideoJbCopy(n.min_screen_sync_delta_ms, &s->min_screen_sync_delta_ms);
  VideoJbCopy(n.max_screen_sync_delta_delay_ms, &s->max_screen_sync_delta_delay_ms);
  // The configuration names the SEI weight flv_sync_ratio and the audio-side
  // extra delay delay_audio_base_on_video.
  VideoJbCopy(n.flv_sync_ratio, &s->sei_sync_ratio);
  VideoJbCopy(n.delay_audio_base_on_video, &s->allow_audio_extra_delay);
  VideoJbCopy(n.enable_sync_monitor, &s->enable_sync_monitor);
  VideoJbCopy(n.enable_sr_sync_monitor, &s->enable_sr_sync_monitor);
  VideoJbCopy(n.reinit_min_delay_when_error, &s->reinit_min_delay_when_error);
  VideoJbCopy(n.adaptive_buffer_when_muted_ms, &s->adaptive_buffer_when_muted_ms);
  VideoJbCopy(n.quick_av_sync_mode, &s->quick_av_sync_mode);
  VideoJbCopy(n.quick_av_sync_interval, &s->quick_av_sync_interval);
  VideoJbCopy(n.quick_av_sync_filter_num, &s->quick_av_sync_filter_frame_num);
  VideoJbCopy(n.quick_av_sync_big_diff_ms, &s->quick_av_sync_big_diff_ms);
  VideoJbCopy(screen ? n.screen_enable_close_av_sync : n.video_enable_close_av_sync,
              &s->enable_close_av_sync);
  VideoJbCopy(n.stop_nack_timer_ms, &s->stop_nack_timer_ms);
  VideoJbCopy(n.max_reordering_seq_num, &s->max_reordering_seq_num_);
  VideoJbCopy(n.max_nack_request_times, &s->nack_max_retries);
  VideoJbCopy(n.min_nack_interval, &s->nack_min_resend_interval_ms);
  VideoJbCopy(n.share_max_nack_age_limit_ms, &s->nack_max_list_age_ms);
  VideoJbCopy(n.video_nack_max_age, &s->nack_max_packet_age);
  VideoJbCopy(n.video_nack_max_num, &s->max_nack_nums);
  VideoJbCopy(n.low_delay_noise_std_devs, &s->low_delay_noise_std_devs[0]);
  VideoJbCopy(n.ltr_low_delay_noise_std_devs, &s->low_delay_noise_std_devs[1]);
  VideoJbCopy(n.low_jitter_update_interval_ms, &s->low_jitter_update_interval_ms[0]);
  VideoJbCopy(n.ltr_low_jitter_update_interval_ms, &s->low_jitter_update_interval_ms[1]);
  VideoJbCopy(n.limit_extrapolate_localtime_ms, &s->limit_extrapolate_localtime_ms[0]);
  VideoJbCopy(n.ltr_limit_extrapolate_localtime_ms, &s->limit_extrapolate_localtime_ms[1]);
  VideoJbCopy(n.max_jitter_by_frame_bps_var_ms, &s->max_jitter_by_frame_bps_var_ms[0]);
  VideoJbCopy(n.ltr_max_jitter_by_frame_bps_var_ms, &s->max_jitter_by_frame_bps_var_ms[1]);
  VideoJbCopy(n.stall_count_timeout_ms, &s->stall_count_timeout_ms[0]);
  VideoJbCopy(n.ltr_stall_count_timeout_ms, &s->stall_count_timeout_ms[1]);
  // A screen stream keeps its waiting, advanced-NACK and skip-B switches at
  // reconfiguration.
  if (!(reapply && screen)) {
    VideoJbCopy(n.enable_waiting_continuous_pframes, &s->enable_waiting_continuous_pframes);
    VideoJbCopy(n.enable_advanced_nack, &s->enable_advanced_nack);
    VideoJbCopy(n.enable_skip_bframe, &s->enable_skip_bframe);
  }
  if (!reapply) {
    VideoJbCopy(n.enable_video_del_nack_list_on_dec, &s->enable_video_del_nack_list_on_dec);
    VideoJbCopy(n.jb_ts_check_enabled, &s->jb_ts_check_enabled);
    VideoJbCopy(n.share_disable_low_delay_jitter_mode, &s->screen_disable_low_delay_jitter_mode);
    VideoJbCopy(n.enable_ltr, &s->enable_ltr);
    VideoJbCopy(n.pli_multi_factor, &s->pli_multi_factor);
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
    timing->SetQuickSyncSteps(s.quick_av_sync_filter_frame_num);
    timing->SetSmoothStepFactor(s.smooth_ratio);
    timing->SetDirectMode(s.enable_direct_jb);
    timing->SetSmoothRender(s.enable_smooth_render_ && camera);
    timing->SetLowDelayJitterMode(s.enable_low_delay_jitter_mode);
    timing->SetGradualDecrease(s.gradual_delay_decrease);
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

VXNetFrameDelayEstimator::Settings VideoFrameDelayEstimatorSettings(
    const VXVideoJitterBufferContentSettings& content, int32_t smooth_stall_threshold_ms) {
  VXNetFrameDelayEstimator::Settings out;
  out.min_delay_ms = content.target_delay_min_ms;
  out.max_delay_ms = content.target_delay_max_ms;
  out.trend_threshold = content.delay_slope_threshold;
  out.late_adjust_factor = content.delay_noise_ratio;
  out.weights_code = content.delay_fusion_info;
  out.decay_base = content.max_value_decay_ratio;
  out.window_ms = content.window_max_ms;
  out.base_interval_ms = smooth_stall_threshold_ms;
  out.bias = content.use_max_value_ratio;
  out.smoothing = content.target_delay_smooth_ratio;
  return out;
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
