// Copies the configuration record into the global context's settings: the
// general rule of every settings row (vx_media_settings_tables.h), then the
// settings with rules of their own, in the order the engine expects.
#include <algorithm>

#include "src/vexa/base/vx_video_codec_info.h"
#include "src/vexa/engine/config/vx_engine_configure.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_media_settings.h"

namespace vexa {
namespace {

struct VXPresentOverwrites {};
struct VXCopiedWhole {};
struct VXNoSource {};

// P rows: a present value overwrites, an absent one keeps the setting.
template <typename T, typename U>
void ApplyRow(VXPresentOverwrites, T& setting, const std::optional<U>& source) {
  if (source) setting = static_cast<T>(*source);
}
// W rows: the optional setting takes the source whole, presence included.
template <typename T, typename U>
void ApplyRow(VXCopiedWhole, std::optional<T>& setting, const std::optional<U>& source) {
  setting = source ? std::optional<T>(static_cast<T>(*source)) : std::nullopt;
}
template <typename Rule, typename T>
void ApplyRow(Rule, T&, VXNoSource) {}

// Temporal layer counts are kept within 1..4.
void ApplyTemporalLayers(std::optional<int32_t>& setting, const std::optional<int32_t>& source) {
  if (source) setting = std::clamp(*source, 1, 4);
}

// "fast" 0, "medium" 1, "slow" 2; anything else keeps the level.
void ApplyPreset(int32_t& level, const std::optional<std::string>& text) {
  if (!text) return;
  if (*text == "fast") level = 0;
  if (*text == "medium") level = 1;
  if (*text == "slow") level = 2;
}

int32_t PerfKindFromName(const std::string& name) {
  static const char* const kNames[] = {"video_pub_camera", "video_pub_screen",
                                       "video_pub_screencast", "video_sub_camera",
                                       "video_sub_screen", "video_sub_screencast"};
  for (int32_t i = 0; i < 6; ++i) {
    if (name == kNames[i]) return i + 1;
  }
  return 0;
}


// The six audio loss-protection values: the audio section wins over the
// network section.
void ApplyAudioLossProtection(const EngineConfigure& c, VXGlobalContext& context) {
  VXNetworkSettings& net = context.settings().network;
  const auto either = [](const auto& first, const auto& second, auto& setting) {
    if (first) {
      setting = *first;
    } else if (second) {
      setting = *second;
    }
  };
  either(c.audio.audio_resend_opt_retries, c.network.audio_resend_opt_retries,
         net.audio_resend_opt_retries);
  either(c.audio.audio_dtx_nack_delay_max_ms, c.network.dtx_nack_max_delay_ms,
         net.audio_dtx_nack_delay_max_ms);
  either(c.audio.audio_matrix_max_num, c.network.audio_matrix_num, net.audio_matrix_max_num);
  either(c.audio.audio_fec_max_times, c.network.max_audio_fec_times, net.audio_fec_max_times);
  either(c.audio.audio_fec_default_num, c.network.default_audio_fec_num,
         net.audio_fec_default_num);
  VXAudioSendSettings& audio = context.settings().audio_send;
  if (c.network.enable_dtx_fec_mode) audio.enable_dtx_fec_mode = *c.network.enable_dtx_fec_mode;
  if (c.audio.enable_dtx_fec_mode) audio.enable_dtx_fec_mode = *c.audio.enable_dtx_fec_mode;
}

}  // namespace

#define P VXPresentOverwrites()
#define W VXCopiedWhole()
#define SRC(source) SRC_##source
#define SRC_NOSRC VXNoSource()
#define SRC_audio c.audio
#define SRC_network c.network
#define SRC_p2p c.p2p
#define SRC_history_frame c.history_frame
#define SRC_video_codecs c.video_codecs
#define SRC_video_process c.video_process
#define SRC_rate_control c.rate_control
#define SRC_first_frame c.first_frame
#define SRC_perf_controller c.perf_controller
#define SRC_thread_pool c.thread_pool
#define SRC_psnr c.psnr
#define SRC_log c.log
#define SRC_screen_psnr c.screen_psnr
#define SRC_roomClients c.roomClients
#define SRC_encodeH264V1 c.encodeH264V1
#define SRC_sim_fallback c.sim_fallback
#define SRC_sim_perf c.sim_perf
#define SRC_perf_manager c.perf_manager
#define SRC_encoder_special c.encoder_special
#define SRC_decoder_special c.decoder_special
#define VX_SETTING_APPLY(rule, type, name, def, source) ApplyRow(rule, b.name, SRC(source));

namespace {

void ApplyNetworkRows(const EngineConfigure& c, VXNetworkSettings& b) {
  VX_SETTINGS_NETWORK(VX_SETTING_APPLY)
  for (const auto& [slot, priority] : c.network.send_priority) b.send_priority[slot] = priority;
}

#define SRC_strategy st
#define SRC_experimental ex
// A strategy block: present values overwrite; the redundancy ratios come from
// engine_network when it holds them, else from the strategy's experimental
// block.
void ApplyControllerRows(const EngineConfigure& c, const BandwidthStrategyConfigure& st,
                         VXControllerConfig& b) {
  static const BandwidthExperimentalConfigure kNoBlock;
  const BandwidthExperimentalConfigure& ex = st.experimental ? *st.experimental : kNoBlock;
  VX_SETTINGS_CONTROLLER(VX_SETTING_APPLY)
  const std::optional<float>& fallback = ex.max_redundant_ratio;
  if (const auto& v = c.redundant_ratio.video_max_redundant_ratio; v || fallback) {
    b.video_max_redundant_ratio = v ? *v : *fallback;
  }
  if (const auto& v = c.redundant_ratio.share_max_redundant_ratio; v || fallback) {
    b.share_max_redundant_ratio = v ? *v : *fallback;
  }
  if (fallback) b.max_redundant_ratio = fallback;
}
#undef SRC_experimental
#undef SRC_strategy

void ApplyAudioRows(const EngineConfigure& c, VXMediaSettings& s) {
  {
    VXAudioSendSettings& b = s.audio_send;
    VX_SETTINGS_AUDIO_SEND(VX_SETTING_APPLY)
  }
  VXAudioReceiveSettings& b = s.audio_receive;
  VX_SETTINGS_AUDIO_RECEIVE(VX_SETTING_APPLY)
}

void ApplyOtherRows(const EngineConfigure& c, VXMediaSettings& s) {
  {
    VXPerfControlSettings& b = s.perf_control;
    VX_SETTINGS_PERF_CONTROL(VX_SETTING_APPLY)
  }
  {
    VXThreadPoolSettings& b = s.thread_pool;
    VX_SETTINGS_THREAD_POOL(VX_SETTING_APPLY)
  }
  {
    VXVideoSendSettings& b = s.video_send;
    VX_SETTINGS_VIDEO_SEND(VX_SETTING_APPLY)
  }
  VXVideoReceiveSettings& b = s.video_receive;
  VX_SETTINGS_VIDEO_RECEIVE(VX_SETTING_APPLY)
}

}  // namespace

#undef VX_SETTING_APPLY
#undef SRC_decoder_special
#undef SRC_encoder_special
#undef SRC_perf_manager
#undef SRC_sim_perf
#undef SRC_sim_fallback
#undef SRC_encodeH264V1
#undef SRC_roomClients
#undef SRC_screen_psnr
#undef SRC_log
#undef SRC_psnr
#undef SRC_thread_pool
#undef SRC_perf_controller
#undef SRC_first_frame
#undef SRC_rate_control
#undef SRC_video_process
#undef SRC_video_codecs
#undef SRC_history_frame
#undef SRC_p2p
#undef SRC_network
#undef SRC_audio
#undef SRC_NOSRC
#undef SRC
#undef W
#undef P

void EngineConfigure::ApplyAudio(const EngineConfigure& c, VXGlobalContext& context) {
  VXMediaSettings& s = context.settings();
  ApplyAudioRows(c, s);
  VXAudioSendSettings& send = s.audio_send;
  if (c.audio.bitrate) send.bitrate = c.audio.bitrate;
  if (c.audio.minbitrate) send.minbitrate = c.audio.minbitrate;
  if (c.audio.useInbandfec) send.useInbandfec = c.audio.useInbandfec;
  send.default_audio_codec =
      VXAudioCodecIdFromName(c.audio.default_audio_codec.value_or(std::string("opus")));
  VXAudioReceiveSettings& receive = s.audio_receive;
  if (receive.enable_adapt_scale) {
    receive.enable_target_level_unit_ms = c.audio.enable_target_level_unit_ms.value_or(true);
  }
}

void EngineConfigure::ApplyNetworkUpdate(const EngineConfigure& c, VXGlobalContext& context) {
  ApplyAudio(c, context);
  VXNetworkSettings& net = context.settings().network;
  ApplyNetworkRows(c, net);
  ApplyControllerRows(c, c.network.audio_strategy, net.audio_controller);
  ApplyControllerRows(c, c.network.video_strategy, net.video_controller);
  ApplyControllerRows(c, c.network.screen_strategy, net.screen_controller);
  ApplyAudioLossProtection(c, context);
  context.set_network_configure(std::make_shared<const VnmConfigure>(c.network));
  context.config_present.store(true);
}

void EngineConfigure::ApplyEncoderProfiles(const EngineConfigure& c, VXGlobalContext& context) {
  VXVideoSendSettings& video = context.settings().video_send;
  const auto fill = [](const EncoderConfigList& list, VXVideoSendSettings::EncoderProfile* slots) {
    const int count = std::min(list.count.value_or(0), EncoderConfigList::kSlots);
    for (int i = 0; i < count; ++i) {
      const EncoderConfigEntry& e = list.entries[i];
      VXVideoSendSettings::EncoderProfile& slot = slots[e.index % 2];
      slot = {e.enable, e.brRatio, e.resRatio, e.fpsRatio, e.captureRatio,
              e.maxQp,  e.minQp,   e.envalue,  e.name,     e.hwflag};
    }
  };
  fill(c.encoder_list, video.encoder_profiles);
  fill(c.auto_sim_list, video.auto_sim_profiles);
  const auto take = [](const VXVideoSendSettings::EncoderProfile& profile,
                       VXVideoSendSettings::RateRatios& rates) {
    if (!profile.enable.value_or(false)) return;
    rates = {profile.brRatio, profile.resRatio, profile.fpsRatio, profile.maxQp, profile.minQp};
  };
  take(video.encoder_profiles[0], video.camera_rates);
  take(video.auto_sim_profiles[0], video.camera_simulcast_rates);
  take(video.encoder_profiles[1], video.screen_rates);
}

void EngineConfigure::Apply(const EngineConfigure& c, VXGlobalContext& context) {
  ApplyAudio(c, context);
  VXMediaSettings& s = context.settings();
  ApplyNetworkRows(c, s.network);
  ApplyOtherRows(c, s);
  VXAudioSendSettings& audio = s.audio_send;
  VXVideoSendSettings& video = s.video_send;
  VXVideoReceiveSettings& receive = s.video_receive;
  VXNetworkSettings& net = s.network;

  audio.audio_codec = VXAudioCodecIdFromName(c.targetAudioCodec);
  if (c.network.enable_dtx_fec_mode) audio.enable_dtx_fec_mode = *c.network.enable_dtx_fec_mode;
  if (c.audio.enable_dtx_fec_mode) audio.enable_dtx_fec_mode = *c.audio.enable_dtx_fec_mode;
  video.after_quillvc1_intel = false;

  if (c.stats.on) s.stats.on = *c.stats.on;
  if (c.stats.supplement_on) s.stats.supplement_on = *c.stats.supplement_on;
  if (c.stats.enable_android_app_memory_rss) {
    s.stats.enable_android_app_memory_rss = *c.stats.enable_android_app_memory_rss;
  }
  if (c.perf_controller.perf_priority) {
    std::vector<int32_t> kinds;
    for (const std::string& name : *c.perf_controller.perf_priority) {
      if (int32_t kind = PerfKindFromName(name)) kinds.push_back(kind);
    }
    if (!kinds.empty()) s.perf_control.perf_priority = std::move(kinds);
  }
  if (const auto& impl = c.video_codecs.recommended_impl) {
    const std::pair<const char*, uint8_t> kImpls[] = {
        {"x264", 3}, {"OpenH264", 2}, {"Quillvc1Enc", 11}};
    for (const auto& [name, type] : kImpls) {
      if (*impl == name) {
        video.preferred_sw_impl = 1;
        video.preferred_sw_encoder_type = type;
      }
    }
  }
  ApplyPreset(video.x264_preset_level, c.video_codecs.x264_slowest_preset);
  ApplyPreset(video.quillvc1_preset_level, c.video_codecs.quillvc1_slowest_preset);
  ApplyPreset(video.openh264_preset_level, c.video_codecs.openh264_slowest_preset);
  ApplyPreset(video.quillvc0_preset_level, c.video_codecs.quillvc0_slowest_preset);
  video.hashme = c.video_codecs.hashme;
  ApplyTemporalLayers(video.temporal_layer_num, c.video_codecs.temporal_layer_num);
  ApplyTemporalLayers(video.temporal_layer_num_scc, c.video_codecs.temporal_layer_num_scc);
  ApplyTemporalLayers(video.temporal_layer_num_screen_video,
                      c.video_codecs.temporal_layer_num_screen_video);
  ApplyTemporalLayers(video.temporal_layer_num_p2p, c.video_codecs.temporal_layer_num_p2p);
  if (c.video_codecs.temporal_layer_array) {
    video.temporal_layer_array = *c.video_codecs.temporal_layer_array;
  }
  video.encode_thread_priority = c.video_codecs.encode_thread_priority.value_or(-100);
  video.live = c.rate_control.live.value_or(2.0f);
  video.game = c.rate_control.game.value_or(2.0f);
  video.cloudgame = c.rate_control.cloudgame.value_or(2.0f);
  video.perf_manager_enable = false;
  if (const auto& mode = c.video_process.QualityMode) {
    const std::pair<const char*, int32_t> kModes[] = {
        {"Res", 1}, {"FR", 2}, {"Balance", 0}, {"Gear", 3}};
    for (const auto& [name, value] : kModes) {
      if (*mode == name) video.QualityMode = value;
    }
  }
  if (c.video_process.EnableApiQualityMode) {
    video.EnableApiQualityMode = *c.video_process.EnableApiQualityMode != 0 ? 1 : 0;
  }
  for (const auto& [name, entry] : c.video_process.video_rcqualitymode_config) {
    video.video_rcqualitymode_config[name] = VXRcQualityModeSetting{
        entry.enable, entry.min_duration_ms, entry.min_switch_interval_ms, entry.threshold};
  }
  if (c.rate_control.auto_bitrate) video.auto_bitrate = c.rate_control.auto_bitrate;
  if (c.video_codecs.h264_threads_table) {
    video.h264_threads_table = c.video_codecs.h264_threads_table;
  }
  if (c.video_codecs.quillvc1_threads_table) {
    video.quillvc1_threads_table = c.video_codecs.quillvc1_threads_table;
  }
  if (c.video_codecs.quillvc1scc_threads_table) {
    video.quillvc1scc_threads_table = c.video_codecs.quillvc1scc_threads_table;
  }
  const VpmConfigure& vpm = c.video_process;
  if (vpm.camera) video.grade_camera = vpm.camera;
  if (vpm.simulast) video.grade_simulast = vpm.simulast;
  if (vpm.screen_share) video.grade_screen_share = vpm.screen_share;
  if (vpm.screen_cast) video.grade_screen_cast = vpm.screen_cast;
  if (vpm.screen_cast_p2p) video.grade_screen_cast_p2p = vpm.screen_cast_p2p;
  if (vpm.VideoQuality) video.video_quality = vpm.VideoQuality;
  video.screen_video_quality = vpm.ScreenVideoQuality;
  if (vpm.video_send_dynamic_codec_params) {
    video.dynamic_codec_params = vpm.video_send_dynamic_codec_params;
  }
  video.psnr_min_hwdec_resolution = c.psnr.min_hwdec_resolution.value_or(9999);
  video.screen_psnr_min_hwdec_resolution = c.screen_psnr.min_hwdec_resolution.value_or(9999);
  receive.render_max_fps = c.first_frame.render_max_fps.value_or(-1);
  receive.fps_limit_seconds = c.first_frame.fps_limit_seconds.value_or(-1);
  receive.hw_init_delayed_ms = c.first_frame.hw_init_delayed_ms.value_or(-1);

  receive.targetCodec = VXVideoCodecFromName(c.targetCodec);
  receive.targetScreenCodec = VXVideoCodecFromName(c.targetScreenCodec);
  if (receive.targetCodec != video.camera_codec) {
    video.camera_codec = receive.targetCodec;
    video.codec_changed = true;
  }
  if (receive.targetScreenCodec != video.screen_codec) {
    video.screen_codec = receive.targetScreenCodec;
    video.codec_changed = true;
  }
  if (c.roi.qp_delta && *c.roi.qp_delta > 0) {
    video.roi_enabled = true;
    video.roi_qp_delta = *c.roi.qp_delta;
  } else {
    video.roi_enabled = false;
    video.roi_qp_delta = 0;
  }
  video.delay_init_encoder = c.video_process.delay_init_encoder.value_or(false);
  if (c.p2p.p2p_disable_hw_encode) video.hw_encode_allowed_on_p2p = !*c.p2p.p2p_disable_hw_encode;
  if (c.p2p.disable_hw_decode) receive.hw_decode_allowed = !*c.p2p.disable_hw_decode;

  // Network settings written on every full apply, with their fallbacks.
  net.lossbwe_enable = c.network.enable_lossbwe.value_or(true);
  net.enable_delaybwe = c.network.enable_delaybwe.value_or(false);
  net.enable_congestion_report = c.network.enable_congestion_report.value_or(true);
  net.audio_video_passratio_thresh = c.network.audio_video_passratio_thresh.value_or(0.92f);
  net.audio_only_passratio_thresh = c.network.audio_only_passratio_thresh.value_or(0.85f);
  net.enable_netest = c.network.enable_netest.value_or(false);
  net.enable_losskeep = c.network.enable_losskeep.value_or(false);
  net.inbandwidth_enabled = c.network.inbandwidth_enabled.value_or(false);
  net.disable_nack_in_white_box_test = c.network.disable_nack_in_white_box_test.value_or(false);

  // Effective bandwidth bounds (kbps).
  const std::optional<uint16_t>& min_bwe = c.network.tcc_min_bwe;
  const std::optional<uint16_t>& max_bwe = c.network.tcc_max_bwe;
  const bool low_bandwidth = net.enable_support_low_bandwidth;
  if (low_bandwidth) {
    net.effective_min_bwe = min_bwe.value_or(30);
  } else {
    net.effective_min_bwe = min_bwe && *min_bwe >= 200 ? *min_bwe : 200;
  }
  const uint16_t floor = std::max<uint16_t>(min_bwe.value_or(200), 200);
  net.effective_max_bwe = max_bwe ? std::max(*max_bwe, floor) : 20000;
  VXAudioReceiveSettings& audio_receive = s.audio_receive;
  if (low_bandwidth) {
    audio_receive.enable_target_level_unit_ms = c.audio.enable_target_level_unit_ms.value_or(true);
    audio_receive.enable_jb_hold_in_dtx = c.audio.enable_jb_hold_in_dtx.value_or(true);
    audio.minbitrate = c.audio.minbitrate.value_or(15200);
  } else {
    audio.minbitrate = c.audio.bitrate;
  }
  audio.bitrate_copy = c.audio.bitrate;

  ApplyAudioLossProtection(c, context);

  ApplyEncoderProfiles(c, context);
  // Encoder extras: the adaptive-reference group goes whole, only when its
  // switch is given; a present and true switch turns long-term reference on.
  if (c.encoder_special.adaptiveref_enable) {
    video.adaptiveref_enable = c.encoder_special.adaptiveref_enable;
    video.ltrnum = c.encoder_special.ltrnum;
    video.refnum = c.encoder_special.refnum;
    if (*c.encoder_special.adaptiveref_enable) net.enable_ltr = c.network.enable_ltr.value_or(true);
  }

  // Strategy blocks and the network-quality thresholds.
  ApplyControllerRows(c, c.network.audio_strategy, net.audio_controller);
  ApplyControllerRows(c, c.network.video_strategy, net.video_controller);
  ApplyControllerRows(c, c.network.screen_strategy, net.screen_controller);
  if (net.thresholds_fixed == 0) {
    const NetQualityReportConfigure& quality = c.network.net_quality_report;
    if (quality.bw_extreme_low_thresh) net.bw_extreme_low_thresh = *quality.bw_extreme_low_thresh;
    if (quality.bw_low_thresh) net.bw_low_thresh = *quality.bw_low_thresh;
    if (quality.bw_low_addtion) net.bw_low_addtion = *quality.bw_low_addtion;
  }

  // Context tail.
  context.set_ice_inactive_timeout(c.ice_timeout.value_or(0));
  context.set_device_score(c.deviceScore);
  context.set_enable_rtc_downloader(c.enable_rtc_downloader.value_or(false));
  context.set_network_configure(std::make_shared<const VnmConfigure>(c.network));
  context.config_present.store(true);
}

}  // namespace vexa
