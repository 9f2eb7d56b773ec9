#pragma once

// Settings of the video jitter-buffer node that shape its frame buffer,
// timing and jitter estimator and the waits of its pull: the node's copy of
// the engine's jitter-buffer configuration with the built-in defaults where
// the server gave nothing, the rules that tie the settings together, and
// their application to the receive-side objects.
//
// Thread: plain values and functions; the node reads and applies them on its
// own thread (set-up and reconfiguration).

#include <cstdint>
#include <string>

#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_frame_delay_estimator.h"

namespace vexa {

struct VXNetworkSettings;
class VXNetVCMTiming;
class VXNetVCMJitterEstimator;
namespace video_coding {
class VXNetFrameBuffer;
}  // namespace video_coding

// Engine state beside the settings that shapes a video jitter buffer.
struct VXVideoJitterBufferEnvironment {
  bool enable_screen_cast_p2p = false;
  bool is_p2p_connected = false;
  int32_t min_jb_ms_by_sdk = 0;
  // Peer-to-peer screen waits (the peer-to-peer section of the configuration).
  int32_t p2p_screen_wait_for_pframe_ms = 2000;
  int32_t p2p_screen_wait_for_iframe_ms = 2000;
};

// Frame-delay-estimator and flexible-render values, one set per content type.
struct VXVideoJitterBufferContentSettings {
  bool enable_frame_delay_estimator = false;
  int32_t delay_estimator_stall_threshold = 200;
  bool enable_flexible_render = false;
  float accelerate_max_ratio = 1.5f;
  float decelerate_min_ratio = 0.5f;
  float accelerate_threshold = 1.0f;
  float decelerate_threshold = 0.8f;
  // Frame delay estimator parameters and the close-sync switch.
  int32_t delay_fusion_info = 0;
  int32_t target_delay_min_ms = 0;
  int32_t target_delay_max_ms = 1000;
  float max_value_decay_ratio = 0.9f;
  float use_max_value_ratio = 0.2f;
  float target_delay_smooth_ratio = 0.9f;
  int32_t window_max_ms = 10000;
  float delay_slope_threshold = 0.5f;
  float delay_noise_ratio = 1.0f;
  bool enable_close_av_sync = false;
};

struct VXNetVideoJitterBufferSettings {
  // From the decode pipeline.
  int32_t min_playout_delay_ms = 0;
  int32_t max_playout_delay_ms = 2000;
  // From the engine's jitter-buffer configuration.
  uint16_t min_delay = 0;
  int32_t packet_buffer_max_size = 2048;
  bool jb_ts_check_enabled = false;
  bool enable_smooth_render_ = false;
  bool enable_low_delay_jitter_mode = false;
  bool screen_disable_low_delay_jitter_mode = false;
  bool enable_update_jitter_no_dec_frame = false;
  int32_t jb_history_max_ms = 0;
  bool enable_ltr = false;
  float pli_multi_factor = 2.0f;
  float jb_request_ltr_multi_factor = 2.0f;
  float jb_request_min_ltr_multi_factor = 1.5f;
  int32_t jb_request_max_threshold_ms = 500;
  uint16_t stall_threshold_ = 500;
  uint16_t max_smooth_delay_ = 1000;
  uint16_t smooth_threshold_ = 0;
  uint16_t smooth_win_size_ = 10000;
  bool enable_delayed_frames_render = false;
  uint16_t delayed_frame_render_interval = 0;
  bool enable_change_frames_interval = false;
  bool enable_skip_frames = false;
  bool enable_drop_frames = true;
  int32_t skip_frame_min_delay = 300;
  float min_frame_interval_factor = 0.5f;
  uint16_t max_allowed_frame_delay = 5;
  uint16_t bypass_decode_wait_ms = 10;
  int32_t max_wait_for_pframe_ms = 1000;
  int32_t max_wait_for_iframe_ms = 200;
  int32_t screen_wait_for_pframe_ms = 2000;
  int32_t screen_wait_for_iframe_ms = 2000;
  int64_t accumulation_time_limit_ms = 6000;
  bool enable_direct_jb = true;
  // Timing: smoothing ratio (smooth step factor) and gradual decrease.
  float smooth_ratio = 0.5f;
  bool gradual_delay_decrease = false;
  VXVideoJitterBufferContentSettings camera;
  VXVideoJitterBufferContentSettings screen;
  // Derived at set-up: the engine-wide minimum delay exceeds the stream's.
  bool large_delay_mode = false;
  // Audio/video synchronisation.
  bool use_net_adaptive_buffer = false;
  int32_t bad_lossrate_thresh = 5;   // percent
  int32_t good_lossrate_thresh = 0;  // percent
  int32_t good_network_count_thresh = 120;
  int32_t good_network_min_target_delay = 100;
  int32_t bad_network_min_target_delay = 500;
  bool use_role_adaptive = false;
  int32_t audience_min_delay = 300;
  int32_t min_sync_delta_ms = 30;
  int32_t max_sync_delta_delay_ms = 10000;
  int32_t min_screen_sync_delta_ms = 30;
  int32_t max_screen_sync_delta_delay_ms = 10000;
  float sei_sync_ratio = 0;
  bool enable_sync_monitor = false;
  bool enable_sr_sync_monitor = false;
  bool allow_audio_extra_delay = true;
  bool reinit_min_delay_when_error = false;
  int32_t adaptive_buffer_when_muted_ms = -1;
  bool quick_av_sync_mode = false;
  int32_t quick_av_sync_interval = 500;
  int32_t quick_av_sync_filter_frame_num = 10;
  int32_t quick_av_sync_big_diff_ms = 250;
  bool enable_close_av_sync = false;
  // Key-frame requests and the NACK timer.
  int32_t health_max_gap_ms = 200;
  int32_t fixed_pli_interval_ms = -1;  // off
  bool enable_waiting_continuous_pframes = false;
  int64_t stop_nack_timer_ms = 0;      // off
  uint16_t recv_stats_param = 0;
  // NACK module limits (the module keeps its own value for one out of its
  // range) and reference-finder switches.
  int32_t nack_max_retries = 15;
  int32_t nack_min_resend_interval_ms = 0;
  int32_t nack_max_list_age_ms = 3000;
  int32_t nack_max_packet_age = 2000;
  int32_t max_nack_nums = 1000;
  int32_t max_reordering_seq_num_ = 200;
  bool enable_video_del_nack_list_on_dec = false;
  bool enable_advanced_nack = false;
  bool enable_skip_bframe = false;
  // Jitter-estimator parameter sets 0 and 1.
  float low_delay_noise_std_devs[2] = {2.03f, 2.03f};
  int32_t low_jitter_update_interval_ms[2] = {50, 50};
  int32_t limit_extrapolate_localtime_ms[2] = {-1, -1};
  int32_t max_jitter_by_frame_bps_var_ms[2] = {-1, -1};
  int32_t stall_count_timeout_ms[2] = {30000, 30000};
};


// Copies the engine's network settings block (the applied configuration over
// the built-in defaults; the close-sync switch of the content type) into
// `settings` and applies the rules that tie them together. At
// set-up (`reapply` false) everything is read; a reconfiguration keeps the
// LTR switch, its key-frame factor and the timestamp check as they were and
// skips the LTR, screen low-delay and engine minimum-delay rules.
void ReadVideoJitterBufferSettings(const VXNetworkSettings& network,
                                   const VXVideoJitterBufferEnvironment& environment,
                                   bool screen, bool reapply,
                                   VXNetVideoJitterBufferSettings* settings);

// Copies the engine's camera and screen content sets (frame delay
// estimator, flexible rendering, close sync) over those of `settings`.
void ReadVideoJitterBufferContentSets(const VXNetworkSettings& network,
                                      VXNetVideoJitterBufferSettings* settings);

// Hands the settings of the current content type to the frame buffer, the
// timing and the jitter estimator. At set-up (`reapply` false) the frame
// buffer also gets the LTR and history settings.
void ApplyVideoJitterBufferSettings(const VXNetVideoJitterBufferSettings& settings,
                                    const VXVideoJitterBufferEnvironment& environment,
                                    bool screen, bool reapply,
                                    video_coding::VXNetFrameBuffer* frame_buffer,
                                    VXNetVCMTiming* timing, VXNetVCMJitterEstimator* estimator);

// The frame delay estimator's settings record of a content set; the stall
// threshold is the smooth-rendering one, not the set's own.
VXNetFrameDelayEstimator::Settings VideoFrameDelayEstimatorSettings(
    const VXVideoJitterBufferContentSettings& content, int32_t smooth_stall_threshold_ms);

// The longest a pull waits for a frame: the camera or screen P-frame wait, or
// the key-frame wait when one is needed; stretched by the key-frame factor
// while an LTR recovery keeps the normal wait off.
// The settings line logged at set-up: "sync config use_net_adaptive_buffer:"
// and the other labelled values, in the content type's set.
std::string VideoJitterBufferSyncConfigLine(const VXNetVideoJitterBufferSettings& settings,
                                            bool screen);

int64_t VideoJitterBufferMaxWaitMs(const VXNetVideoJitterBufferSettings& settings, bool screen,
                                   bool keyframe_needed, bool use_normal_wait);

}  // namespace vexa
