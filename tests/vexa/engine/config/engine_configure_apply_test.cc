// The apply step: what a parsed document changes in the global context's
// settings, with the rules that go beyond "present overwrites, absent keeps".
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "src/vexa/engine/config/vx_engine_configure.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {
namespace {

// Parses each document in turn, applying after each one.
void ApplyAll(VXGlobalContext& context, const std::vector<const char*>& docs,
              bool update = false) {
  EngineConfigure config;
  for (const char* doc : docs) {
    if (update) {
      config.ParseUpdate(doc);
      EngineConfigure::ApplyNetworkUpdate(config, context);
    } else {
      config.ParseFull(doc);
      EngineConfigure::Apply(config, context);
    }
  }
}

TEST(EngineConfigureApplyTest, FreshContextHoldsTheBuiltInSettings) {
  VXGlobalContext context;
  const VXMediaSettings& s = context.settings();
  EXPECT_FALSE(context.config_present.load()) << "no configuration applied yet";
  EXPECT_EQ(350, s.network.tcc_start_bwe_kbps);
  EXPECT_EQ(2000, s.network.pacer_delay);
  EXPECT_EQ(4.5f, s.network.pacer_times);
  EXPECT_EQ(10000, s.network.bwe_ignore_downlink_time);
  EXPECT_EQ(80, s.audio_receive.jb_min_delay_ms);
  EXPECT_EQ(10001, s.audio_send.audio_codec);
  EXPECT_FALSE(s.audio_send.audio_codec_present);
  EXPECT_EQ(3, s.network.send_priority.at(6));
  EXPECT_EQ((std::vector<int32_t>{4, 1, 5, 2}), s.perf_control.perf_priority);
  EXPECT_EQ(4, context.perf_samples().thermal_state);
  EXPECT_EQ(-1.0, context.perf_samples().gpu_total_usage);
  EXPECT_FALSE(context.unit_states().valid);
  EXPECT_EQ(0, context.ice_inactive_timeout());
  EXPECT_FALSE(context.device_score());
  EXPECT_EQ(nullptr, context.network_configure());
}

TEST(EngineConfigureApplyTest, AppliedDocumentsChangeExactlyTheirSettings) {
  struct Case {
    const char* what;
    std::vector<const char*> docs;
    std::function<void(const VXGlobalContext&)> check;
    bool update = false;
  };
  const Case cases[] = {
      {"present overwrites, absent keeps",
       {R"({"VNM":{"rtx_fec":{"pacer_delay":300,"resend_times":7}}})",
        R"({"VNM":{"rtx_fec":{"resend_times":9}}})"},
       [](const VXGlobalContext& c) {
         EXPECT_EQ(300, c.settings().network.pacer_delay);
         EXPECT_EQ(9, c.settings().network.resend_times);
       }},
      {"the network section is kept whole for the nodes that read it",
       {R"({"VNM":{"rtx_fec":{"min_sync_delta_ms":45}}})"},
       [](const VXGlobalContext& c) {
         ASSERT_NE(nullptr, c.network_configure());
         EXPECT_EQ(45, c.network_configure()->min_sync_delta_ms);
       }},
      {"a network update replaces the kept section",
       {R"({"VNM":{"rtx_fec":{"min_sync_delta_ms":45}}})",
        R"({"VNM":{"rtx_fec":{"max_sync_delta_delay_ms":900}}})"},
       [](const VXGlobalContext& c) {
         ASSERT_NE(nullptr, c.network_configure());
         EXPECT_EQ(900, c.network_configure()->max_sync_delta_delay_ms);
       },
       true},
      {"jitter-buffer, key-frame, quality-report and video settings reach their blocks",
       {R"({"VNM":{"exlow_bandwidth":{"report_control_video_low_threshold":80},
                   "net_quality_report":{"qos_rtt":900,"qoe_rloss_sharevideo":0.2},
                   "ntp_sync":{"remote_ntp_sync_duration":30000},
                   "rtp_rtcp":{"enable_xr_stream_bitrate_send":true},
                   "rtx_fec":{"max_wait_for_pframe_ms":700,"video_nack_max_num":300},
                   "jitterbuffer":{"delay_estimator":{"screen":{"target_delay_max_ms":800}}},
                   "rtx_ltr":{"pli_multi_factor":3.0,
                              "low_delay_jb_param":{"stall_count_timeout_ms":20000}}},
             "engine_VPM":{"pre_a":{"SQMidFps":7},"simfallback":{"dn_bwe_ms":1500},
                           "psnr":{"freq":3},"e2e_feedback":{"high_percentage":0.7}},
             "engine_Log":{"enable_logging_into_file":true}})"},
       [](const VXGlobalContext& c) {
         const VXNetworkSettings& n = c.settings().network;
         EXPECT_EQ(80u, n.report_control_video_low_threshold);
         EXPECT_EQ(900, n.qos_rtt);
         EXPECT_FLOAT_EQ(0.2f, n.qoe_screen_rloss);
         EXPECT_EQ(30000, n.remote_ntp_sync_duration);
         EXPECT_TRUE(n.enable_xr_stream_bitrate_send);
         EXPECT_EQ(700, n.max_wait_for_pframe_ms);
         EXPECT_EQ(300, n.video_nack_max_num);
         EXPECT_EQ(800, n.screen_target_delay_max_ms);
         EXPECT_EQ(1000, n.video_target_delay_max_ms) << "the camera set keeps its default";
         EXPECT_FLOAT_EQ(3.0f, n.pli_multi_factor);
         EXPECT_EQ(20000, n.ltr_stall_count_timeout_ms);
         EXPECT_EQ(30000, n.stall_count_timeout_ms) << "the other low-delay set keeps its default";
         EXPECT_TRUE(n.enable_logging_into_file);
         const VXVideoSendSettings& v = c.settings().video_send;
         EXPECT_EQ(7, v.SQMidFps);
         EXPECT_EQ(1500, v.simfallback_dn_bwe_ms.value_or(0));
         EXPECT_FALSE(v.simfallback_up_bwe_ms) << "an absent optional stays empty";
         EXPECT_EQ(3, v.psnr_freq.value_or(0));
         EXPECT_FALSE(v.screen_psnr_freq);
         EXPECT_FLOAT_EQ(0.7f, v.e2e_high_percentage);
       }},
      {"out-of-range values keep the settings",
       {R"({"VNM":{"exlow_bandwidth":{"report_control_video_low_threshold":5},
                   "ntp_sync":{"remote_ntp_sync_duration":900000}}})"},
       [](const VXGlobalContext& c) {
         EXPECT_EQ(50u, c.settings().network.report_control_video_low_threshold);
         EXPECT_EQ(60000, c.settings().network.remote_ntp_sync_duration);
       }},
      {"optional settings are copied whole",
       {R"({"engine_ANM":{"opus":{"mode":1}}})", R"({})"},
       [](const VXGlobalContext& c) { EXPECT_FALSE(c.settings().audio_send.mode); }},
      {"no targetAudioCodec gives audio codec 0",
       {R"({})"},
       [](const VXGlobalContext& c) { EXPECT_EQ(0, c.settings().audio_send.audio_codec); }},
      {"targetAudioCodec maps to its id",
       {R"({"targetAudioCodec":"PCMU"})"},
       [](const VXGlobalContext& c) { EXPECT_EQ(10003, c.settings().audio_send.audio_codec); }},
      {"perf priority skips unknown names",
       {R"({"engine_PerfController":{"perf_priority":[["video_sub_screen"],["nope"],
                                                       ["video_pub_camera"]]}})"},
       [](const VXGlobalContext& c) {
         EXPECT_EQ((std::vector<int32_t>{5, 1}), c.settings().perf_control.perf_priority);
       }},
      {"perf priority naming no kind keeps the list",
       {R"({"engine_PerfController":{"perf_priority":[["nope"]]}})"},
       [](const VXGlobalContext& c) {
         EXPECT_EQ((std::vector<int32_t>{4, 1, 5, 2}), c.settings().perf_control.perf_priority);
       }},
      {"minimum bandwidth raised to 200 without low-bandwidth support",
       {R"({"VNM":{"tccbwe":{"enable":true,"tcc_min_bwe":150}}})"},
       [](const VXGlobalContext& c) {
         EXPECT_EQ(200, c.settings().network.effective_min_bwe);
         EXPECT_EQ(20000, c.settings().network.effective_max_bwe);
       }},
      {"minimum bandwidth kept with low-bandwidth support",
       {R"({"VNM":{"tccbwe":{"enable":true,"tcc_min_bwe":150,"enable_support_low_bandwidth":true,
                             "tcc_max_bwe":180}}})"},
       [](const VXGlobalContext& c) {
         EXPECT_EQ(150, c.settings().network.effective_min_bwe);
         EXPECT_EQ(200, c.settings().network.effective_max_bwe);
         EXPECT_TRUE(c.settings().audio_receive.enable_jb_hold_in_dtx);
         EXPECT_EQ(15200, c.settings().audio_send.minbitrate.value_or(0));
       }},
      {"absent minimum with low-bandwidth support is 30",
       {R"({"VNM":{"tccbwe":{"enable":true,"enable_support_low_bandwidth":true}}})"},
       [](const VXGlobalContext& c) { EXPECT_EQ(30, c.settings().network.effective_min_bwe); }},
      {"temporal layers clamp to 1..4",
       {R"({"engine_videocodec":{"temporal_layer_num":0,"svc":{"temporal_layer_num_scc":9}}})"},
       [](const VXGlobalContext& c) {
         EXPECT_EQ(1, c.settings().video_send.temporal_layer_num.value_or(0));
         EXPECT_EQ(4, c.settings().video_send.temporal_layer_num_scc.value_or(0));
       }},
      {"recommended implementation by exact name",
       {R"({"engine_videocodec":{"recommended_impl":"OpenH264"}})"},
       [](const VXGlobalContext& c) {
         EXPECT_EQ(1, c.settings().video_send.preferred_sw_impl.value_or(0));
         EXPECT_EQ(2, c.settings().video_send.preferred_sw_encoder_type.value_or(0));
       }},
      {"recommended implementation in another case changes nothing",
       {R"({"engine_videocodec":{"recommended_impl":"openh264"}})"},
       [](const VXGlobalContext& c) {
         EXPECT_FALSE(c.settings().video_send.preferred_sw_impl);
       }},
      {"slowest presets map fast/medium/slow, other text keeps",
       {R"({"engine_videocodec":{"h264":{"x264":{"slowest_preset":"fast"},
                                         "openh264":{"slowest_preset":"turbo"}}}})"},
       [](const VXGlobalContext& c) {
         EXPECT_EQ(0, c.settings().video_send.x264_preset_level);
         EXPECT_EQ(1, c.settings().video_send.openh264_preset_level);
       }},
      {"values written on every full apply",
       {R"({"engine_videocodec":{"encode_thread_priority":2},
           "engine_firstFrame":{"render_max_fps":15}})", R"({})"},
       [](const VXGlobalContext& c) {
         EXPECT_EQ(-100, c.settings().video_send.encode_thread_priority);
         EXPECT_EQ(-1, c.settings().video_receive.render_max_fps);
         EXPECT_EQ(2.0f, c.settings().video_send.live.value_or(0));
         EXPECT_EQ(9999, c.settings().video_send.psnr_min_hwdec_resolution.value_or(0));
       }},
      {"perf manager switch is always off",
       {R"({"engine_VPM":{"perf_manager":{"enable":true,"min_screen_usage":50}}})"},
       [](const VXGlobalContext& c) {
         EXPECT_FALSE(c.settings().video_send.perf_manager_enable);
         EXPECT_EQ(50, c.settings().video_send.min_screen_usage);
       }},
      {"quality mode names",
       {R"({"engine_VPM":{"pre_a":{"QualityMode":"Gear","EnableApiQualityMode":7}}})"},
       [](const VXGlobalContext& c) {
         EXPECT_EQ(3, c.settings().video_send.QualityMode);
         EXPECT_EQ(1, c.settings().video_send.EnableApiQualityMode);
       }},
      {"target codecs change the codec in effect",
       {R"({"targetCodec":"QuillVC1","targetScreenCodec":"QuillVC1Scc"})"},
       [](const VXGlobalContext& c) {
         EXPECT_EQ(1, c.settings().video_receive.targetCodec);
         EXPECT_EQ(1, c.settings().video_send.camera_codec);
         EXPECT_EQ(5, c.settings().video_send.screen_codec);
         EXPECT_TRUE(c.settings().video_send.codec_changed);
       }},
      {"inverted hardware flags",
       {R"({"engine_network":{"p2p_disable_hw_encode":true,"disable_hw_decode":false}})"},
       [](const VXGlobalContext& c) {
         EXPECT_FALSE(c.settings().video_send.hw_encode_allowed_on_p2p.value_or(true));
         EXPECT_TRUE(c.settings().video_receive.hw_decode_allowed.value_or(false));
       }},
      {"network fallbacks on every full apply",
       {R"({"VNM":{"tccbwe":{"enable":true,"passratio_audio_video_thresh":0.5}}})", R"({})"},
       [](const VXGlobalContext& c) {
         EXPECT_FALSE(c.settings().network.enable_delaybwe);
         EXPECT_EQ(0.92f, c.settings().network.audio_video_passratio_thresh);
         EXPECT_TRUE(c.settings().network.lossbwe_enable);
       }},
      {"audio loss protection prefers the audio section",
       {R"({"engine_ANM":{"fec":{"audio_matrix_max_num":3}},
           "VNM":{"rtx_fec":{"audio_matrix_num":9,"max_audio_fec_times":4}}})"},
       [](const VXGlobalContext& c) {
         EXPECT_EQ(3, c.settings().network.audio_matrix_max_num);
         EXPECT_EQ(4, c.settings().network.audio_fec_max_times);
       }},
      {"send priority slots overwrite one by one",
       {R"({"VNM":{"send_priority":{"video":5}}})"},
       [](const VXGlobalContext& c) {
         EXPECT_EQ(5, c.settings().network.send_priority.at(3));
         EXPECT_EQ(3, c.settings().network.send_priority.at(6));
       }},
      {"adaptive reference turns long-term reference on",
       {R"({"engine_videocodec":{"specl_cfg":{"enc_adaptiveref":{"enable":true,"ltrnum":2}}}})"},
       [](const VXGlobalContext& c) {
         EXPECT_TRUE(c.settings().network.enable_ltr);
         EXPECT_EQ(2, c.settings().video_send.ltrnum.value_or(0));
       }},
      {"adapt scale switches the target level unit on",
       {R"({"engine_ANM":{"jb_param":{"enable_adapt_scale":true}}})"},
       [](const VXGlobalContext& c) {
         EXPECT_TRUE(c.settings().audio_receive.enable_target_level_unit_ms);
       }},
      {"strategy blocks and redundancy ratios",
       {R"({"VNM":{"desired_bwa":{"video_strategy":{"strategy_mode":3,
                                  "experimental":{"max_redundant_ratio":0.5}}}},
           "engine_network":{"share_max_redundant_ratio":0.25}})"},
       [](const VXGlobalContext& c) {
         const VXControllerConfig& video = c.settings().network.video_controller;
         EXPECT_EQ(3, video.strategy_mode);
         EXPECT_EQ(0.5f, video.video_max_redundant_ratio);
         EXPECT_EQ(0.25f, video.share_max_redundant_ratio);
         EXPECT_EQ(0, c.settings().network.audio_controller.strategy_mode);
         EXPECT_EQ(0.25f, c.settings().network.audio_controller.share_max_redundant_ratio);
       }},
      {"quality thresholds",
       {R"({"VNM":{"net_quality_report":{"bw_low_thresh":250}}})"},
       [](const VXGlobalContext& c) {
         EXPECT_EQ(250, c.settings().network.bw_low_thresh);
         EXPECT_EQ(100, c.settings().network.bw_extreme_low_thresh);
       }},
      {"grade tables replace whole blocks and stay when absent",
       {R"({"engine_VPM":{"video_send_grade_config":{"screen_cast":{"clear_mode":{}}}}})",
        R"({})"},
       [](const VXGlobalContext& c) {
         ASSERT_TRUE(c.settings().video_send.grade_screen_cast);
         EXPECT_EQ(1u, c.settings().video_send.grade_screen_cast->count(0));
         EXPECT_FALSE(c.settings().video_send.grade_camera);
       }},
      {"enabled encoder profiles replace the rate values",
       {R"({"engine_videocodec":{"enc_cfg":{"enc_2":{"enable":true,"brRatio":0.5,"maxQp":40},
                                            "enc_1":{"enable":false,"brRatio":0.7}}}})"},
       [](const VXGlobalContext& c) {
         const VXVideoSendSettings& v = c.settings().video_send;
         EXPECT_EQ(0.5f, v.camera_rates.brRatio.value_or(0));
         EXPECT_EQ(40, v.camera_rates.maxQp.value_or(0));
         EXPECT_EQ(0.7f, v.encoder_profiles[1].brRatio.value_or(0));
         EXPECT_FALSE(v.screen_rates.brRatio);
       }},
      {"context tail",
       {R"({"engine_ICE":{"ice_timeout":15},"deviceScore":0.25,
           "engine_ResourceManager":{"enable_rtc_downloader":true}})"},
       [](const VXGlobalContext& c) {
         EXPECT_EQ(15, c.ice_inactive_timeout());
         EXPECT_EQ(0.25f, c.device_score().value_or(0));
         EXPECT_TRUE(c.enable_rtc_downloader());
       }},
      {"statistics switches",
       {R"({"engine_Performance":{"stats":{"on":false,"enable_android_app_memory_rss":true}}})"},
       [](const VXGlobalContext& c) {
         EXPECT_FALSE(c.settings().stats.on);
         EXPECT_TRUE(c.settings().stats.supplement_on);
         EXPECT_TRUE(c.settings().stats.enable_android_app_memory_rss);
       }},
      {"network update leaves the video settings alone",
       {R"({"engine_ANM":{"max_active_streams":7},"VNM":{"rtx_fec":{"pacer_delay":250}},
           "engine_videocodec":{"encode_thread_priority":2},"targetCodec":"QuillVC1"})"},
       [](const VXGlobalContext& c) {
         EXPECT_EQ(7, c.settings().audio_receive.max_active_streams);
         EXPECT_EQ(250, c.settings().network.pacer_delay);
         EXPECT_EQ(-100, c.settings().video_send.encode_thread_priority);
         EXPECT_EQ(0, c.settings().video_send.camera_codec);
         EXPECT_EQ(10001, c.settings().audio_send.audio_codec);
       },
       true},
      {"network update writes audio loss protection and marks the configuration present",
       {R"({"engine_ANM":{"fec":{"audio_matrix_max_num":3}},
           "VNM":{"rtx_fec":{"audio_matrix_num":9,"max_audio_fec_times":4}}})"},
       [](const VXGlobalContext& c) {
         EXPECT_EQ(3, c.settings().network.audio_matrix_max_num);
         EXPECT_EQ(4, c.settings().network.audio_fec_max_times);
         EXPECT_TRUE(c.config_present.load());
       },
       true},
      {"FEC keys reach the network settings",
       {R"({"engine_VNM":{"rtx_fec":{"default_key_fec_num":3,"max_video_fec_times":2,
                                     "default_video_fec_num":1,"max_matrix_num":16,
                                     "enable_fec_nack":true}}})"},
       [](const VXGlobalContext& c) {
         const VXNetworkSettings& n = c.settings().network;
         EXPECT_EQ(3, n.default_key_fec_num);
         EXPECT_EQ(2, n.video_fec_max_times);
         EXPECT_EQ(1, n.default_video_fec_num);
         EXPECT_EQ(16, n.video_matrix_max_num);
         EXPECT_TRUE(n.enable_fec_nack);
         EXPECT_TRUE(c.config_present.load());
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    VXGlobalContext context;
    ApplyAll(context, test.docs, test.update);
    test.check(context);
  }
}

TEST(EngineConfigureApplyTest, NotJsonStillAppliesTheUnchangedRecord) {
  VXGlobalContext context;
  EngineConfigure config;
  ASSERT_EQ(0, config.ParseFull(R"({"VNM":{"rtx_fec":{"pacer_delay":300}}})"));
  EngineConfigure::Apply(config, context);
  EXPECT_EQ(-1, config.ParseFull("not json"));
  EngineConfigure::Apply(config, context);
  EXPECT_EQ(300, context.settings().network.pacer_delay);
}

// Records the library's lines that reach a sink.
class LibraryLinesForApplyTest : public rtc::LogSink {
 public:
  void OnLogMessage(const std::string& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(message);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Every full apply sets the library's logging floor and its file-name prefix,
// process-wide; restored afterwards for the other tests of this process.
TEST(EngineConfigureApplyTest, AppliedDocumentsSetTheLibrarysLoggingFloorAndPrefix) {
  const rtc::LoggingSeverity floor_before = rtc::LogMessage::GetMinSeverity();
  const bool show_before = rtc::LogMessage::GetShowFileName();
  LibraryLinesForApplyTest sink;
  rtc::LogMessage::AddLogToStream(&sink, rtc::LS_VERBOSE);
  struct Case {
    const char* doc;
    rtc::LoggingSeverity floor;
    bool prefixed;
  } const cases[] = {
      {R"({})", rtc::LS_INFO, true},
      {R"({"engine_Log":{"default_level":"warning"}})", rtc::LS_WARNING, true},
      {R"({"engine_Log":{"default_level":"trace"}})", rtc::LS_VERBOSE, true},
      {R"({"engine_Log":{"default_level":"debug"}})", rtc::LS_VERBOSE, true},
      {R"({"engine_Log":{"default_level":"none"}})", rtc::LS_NONE, true},
      {R"({"engine_Log":{"default_level":"loud"}})", rtc::LS_INFO, true},
      {R"({"engine_Log":{"default_level":"error"},"quillLogLevel":{"show_filename":false}})",
       rtc::LS_ERROR, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    VXGlobalContext context;
    ApplyAll(context, {c.doc});
    EXPECT_EQ(c.floor, rtc::LogMessage::GetMinSeverity());
    sink.Take();
    RTC_LOG(LS_VERBOSE) << "verbose line";
    RTC_LOG(LS_ERROR) << "error line";
    const std::vector<std::string> lines = sink.Take();
    const size_t expected = (c.floor <= rtc::LS_VERBOSE ? 1 : 0) + (c.floor <= rtc::LS_ERROR ? 1 : 0);
    ASSERT_EQ(expected, lines.size());
    if (!lines.empty()) {
      EXPECT_EQ(c.prefixed, lines.back().rfind("(engine_configure_apply_test.cc:", 0) == 0)
          << lines.back();
    }
  }
  rtc::LogMessage::RemoveLogToStream(&sink);
  rtc::LogMessage::SetMinSeverity(floor_before);
  rtc::LogMessage::SetShowFileName(show_before);
}

TEST(EngineConfigureApplyTest, FrameStatisticsAndStableNtpOffsetReachTheNetworkBlock) {
  VXGlobalContext context;
  EXPECT_FALSE(context.settings().network.frame_statistic_enable);
  EXPECT_EQ(0, context.settings().network.use_stable_remote_ntp_offset);
  ApplyAll(context, {R"({"VNM":{"ntp_sync":{"use_stable_remote_ntp_offset":5}},
                         "engine_network":{"frame_statistic":{"enable":true}}})"},
           false);
  EXPECT_TRUE(context.settings().network.frame_statistic_enable);
  EXPECT_EQ(1, context.settings().network.use_stable_remote_ntp_offset);
}

}  // namespace
}  // namespace vexa
