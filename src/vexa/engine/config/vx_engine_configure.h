// The media engine's configuration record, filled from the server's engine
// configuration document. The media engine owns one; ParseFull / ParseUpdate
// fill it on the thread that delivers the configuration, and the apply step
// (EngineConfigure::Apply, vx_engine_configure_apply.cc) copies it into the
// global context on the same thread. No lock: callers never run two of these
// at once on one record.
//
// Every setting is an optional value: absent unless the document gave it (or
// its table gives a default). The groups' fields come from the section tables
// in vx_engine_configure_tables.h; only the tables and the configuration's own
// files include this header.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/vexa/engine/config/vx_engine_configure_tables.h"
#include "src/vexa/engine/config/vx_video_config_types.h"

namespace Json {
class Value;
}

namespace vexa {

class VXGlobalContext;

using VXCfg_bool = std::optional<bool>;
using VXCfg_u8 = std::optional<uint8_t>;
using VXCfg_u16 = std::optional<uint16_t>;
using VXCfg_i32 = std::optional<int32_t>;
using VXCfg_i64 = std::optional<int64_t>;
using VXCfg_f32 = std::optional<float>;
using VXCfg_f64 = std::optional<double>;
using VXCfg_str = std::optional<std::string>;

#define NONE std::nullopt
#define VX_CFG_DECLARE(T, field, key, old_key, range, def) VXCfg_##T field = def;

struct AnmConfigure {
  VX_CFG_ANM_ALL(VX_CFG_DECLARE)
};

struct BandwidthExperimentalConfigure {
  VX_CFG_BW_EXPERIMENTAL(VX_CFG_DECLARE)
};

struct BandwidthStrategyConfigure {
  VX_CFG_BW_STRATEGY(VX_CFG_DECLARE)
  std::optional<BandwidthExperimentalConfigure> experimental;
};

struct NetQualityReportConfigure {
  VX_CFG_NET_QUALITY(VX_CFG_DECLARE)
};

struct VnmConfigure {
  VX_CFG_VNM_ALL(VX_CFG_DECLARE)
  BandwidthStrategyConfigure audio_strategy;
  BandwidthStrategyConfigure video_strategy;
  BandwidthStrategyConfigure screen_strategy;
  NetQualityReportConfigure net_quality_report;
  // Packet class (0 audio … 8 share_fec) to send priority.
  std::map<int32_t, int32_t> send_priority;
};

struct P2pNetworkConfigure {
  VX_CFG_P2P(VX_CFG_DECLARE)
};

struct HistoryFrameControlConfigure {
  VX_CFG_HISTORY(VX_CFG_DECLARE)
};

struct RedundantRatioConfigure {
  VX_CFG_REDUNDANT(VX_CFG_DECLARE)
};

struct RcQualityModeEntry {
  bool enable = false;
  int32_t min_duration_ms = 0;
  int32_t min_switch_interval_ms = 0;
  float threshold = 0;
};

struct SubDynamicPerfConfigure {
  VX_CFG_SUB_DYNAMIC_PERF(VX_CFG_DECLARE)
  // Route-state numbers of the route names.
  std::optional<std::vector<int32_t>> camera_route;
  std::optional<std::vector<int32_t>> screen_route;
};

struct VpmConfigure {
  VX_CFG_VPM(VX_CFG_DECLARE)
  std::optional<VideoSendGradeTable> camera;
  std::optional<VideoSendGradeTable> simulast;
  std::optional<VideoSendGradeTable> screen_share;
  std::optional<VideoSendGradeTable> screen_cast;
  std::optional<VideoSendGradeTable> screen_cast_p2p;
  std::optional<DynamicCodecParams> video_send_dynamic_codec_params;
  std::optional<VideoQualityConfigure> VideoQuality;
  VideoQualityConfigure ScreenVideoQuality;
  SubDynamicPerfConfigure SubDynamicPerf;
  // no_scaling frame-pixel limits, each from an array of exactly three numbers.
  std::optional<std::vector<int32_t>> share_frame_pixels;
  std::optional<std::vector<int32_t>> high_fps_share_frame_pixels;
  std::optional<std::vector<int32_t>> p2p_share_frame_pixels;
  std::optional<std::vector<int32_t>> p2p_high_fps_share_frame_pixels;
  // Quality-mode switch per codec name (only "quillvc1" is filled).
  std::map<std::string, RcQualityModeEntry> video_rcqualitymode_config;
};

struct VpmRateControlConfigure {
  VX_CFG_RATE_CONTROL(VX_CFG_DECLARE)
  std::optional<VXAutoBitrateTable> auto_bitrate;
};

struct VideoCodecsConfigure {
  VX_CFG_VIDEO_CODECS(VX_CFG_DECLARE)
  std::optional<VXIntTriples> h264_threads_table;
  std::optional<VXIntTriples> quillvc1_threads_table;
  std::optional<VXIntTriples> quillvc1scc_threads_table;
  std::optional<std::vector<int32_t>> temporal_layer_array;
};

struct PsnrConfigure {
  VX_CFG_PSNR(VX_CFG_DECLARE)
};

struct RoiConfigure {
  VXCfg_bool enabled;
  VXCfg_i32 qp_delta;
};

struct EngineLogConfigure {
  VX_CFG_LOG(VX_CFG_DECLARE)
  bool show_filename = true;
};

struct SimFallbackConfigure {
  VX_CFG_SIM_FALLBACK(VX_CFG_DECLARE)
};

struct OnDemandConfigure {
  VX_CFG_ONDEMAND(VX_CFG_DECLARE)
};

struct FirstFrameConfigure {
  VX_CFG_FIRST_FRAME(VX_CFG_DECLARE)
};

struct SimPerfConfigure {
  VX_CFG_SIM_PERF(VX_CFG_DECLARE)
};

struct PerfManagerConfigure {
  VX_CFG_PERF_MANAGER(VX_CFG_DECLARE)
};

struct VideoEncLimitConfigure {
  VX_CFG_VIDEO_ENC_LIMIT(VX_CFG_DECLARE)
};

struct PerformanceStatsConfigure {
  VX_CFG_STATS(VX_CFG_DECLARE)
};

struct PerfControllerConfigure {
  VX_CFG_PERF_CONTROLLER(VX_CFG_DECLARE)
  std::optional<std::vector<std::string>> perf_priority;
};

struct EncoderConfigEntry {
  int32_t index = 0;
  VX_CFG_ENCODER_ENTRY(VX_CFG_DECLARE)
};

struct EncoderConfigList {
  static constexpr int kSlots = 5;
  VXCfg_i32 count;
  EncoderConfigEntry entries[kSlots];
};

struct EncoderSpecialConfigure {
  VX_CFG_ENCODER_SPECIAL(VX_CFG_DECLARE)
};

struct DecoderSpecialConfigure {
  VX_CFG_DECODER_SPECIAL(VX_CFG_DECLARE)
};

struct ThreadPoolConfigure {
  VX_CFG_THREAD_POOL(VX_CFG_DECLARE)
};

#undef VX_CFG_DECLARE
#undef NONE

struct EngineConfigure {
  AnmConfigure audio;
  VnmConfigure network;
  VpmConfigure video_process;
  VpmRateControlConfigure rate_control;
  VideoCodecsConfigure video_codecs;
  PsnrConfigure psnr;
  PsnrConfigure screen_psnr;
  RoiConfigure roi;
  EngineLogConfigure log;
  std::string targetCodec;
  std::string targetScreenCodec;
  std::string targetAudioCodec;
  VXCfg_bool bg_stop_dec;
  SimFallbackConfigure sim_fallback;
  OnDemandConfigure ondemand;
  FirstFrameConfigure first_frame;
  VXCfg_f32 deviceScore;
  VXCfg_f32 encodeH264V1;
  SimPerfConfigure sim_perf;
  PerfManagerConfigure perf_manager;
  VXCfg_i32 roomClients;
  VideoEncLimitConfigure video_enc_limit;
  VXCfg_bool RoiPriorityUseHwEnc;
  P2pNetworkConfigure p2p;
  HistoryFrameControlConfigure history_frame;
  VXCfg_i32 ice_timeout;
  EncoderConfigList encoder_list;
  EncoderConfigList auto_sim_list;
  PerformanceStatsConfigure stats;
  PerfControllerConfigure perf_controller;
  VXCfg_bool enable_rtc_downloader;
  VXCfg_bool mf_capture_enable;
  EncoderSpecialConfigure encoder_special;
  DecoderSpecialConfigure decoder_special;
  RedundantRatioConfigure redundant_ratio;
  ThreadPoolConfigure thread_pool;
  std::string performance_table;
  std::string video_enhance_perf_table;

  // The full document ("joinRoom"): 0, also for an empty text; -1 when the
  // text is not JSON or nests too deep (the record is then unchanged).
  int ParseFull(const std::string& text);
  // The partial update ("updateAudioConfig"): audio and network groups only.
  int ParseUpdate(const std::string& text);

  // One line per field, "group.field=value", in declaration order (values as
  // ConfigDumpText writes them).
  std::string Dump() const;

  struct NetworkGroups {
    AnmConfigure audio;
    VnmConfigure network;
    P2pNetworkConfigure p2p;
    HistoryFrameControlConfigure history;
    RedundantRatioConfigure redundant;
  };
  static const Json::Value* OpenDocument(const std::string& text, Json::Value& parsed,
                                         bool& old_layout);
  static void ParseNetworkGroups(const Json::Value& root, bool old_layout, NetworkGroups& out);

  // Section parsers; `old_layout` is the layout flag of the parse.
  static bool ReadUseOldConfigure(const Json::Value& root);
  static void ParseAnmSection(const Json::Value& root, AnmConfigure& audio, bool old_layout);
  static void ParseAudioJitterBuffer(const Json::Value& anm, AnmConfigure& audio,
                                     bool old_layout);
  static void ParseAudioForwardRetransmit(const Json::Value& parent, AnmConfigure& audio,
                                          bool old_layout);
  static void ParseLtr(const Json::Value& vnm, VnmConfigure& network);
  static void ParseShare(const Json::Value& vnm, VnmConfigure& network);
  static void ParseDesiredBwa(const Json::Value& vnm, VnmConfigure& network);
  static void ParseBandwidthStrategy(const Json::Value& strategy,
                                     BandwidthStrategyConfigure& record);
  static void ParseNetQualityReport(const Json::Value& vnm, VnmConfigure& network,
                                    bool old_layout);
  static void ParseExlowBandwidth(const Json::Value& vnm, VnmConfigure& network);
  static void ParseNtpSync(const Json::Value& vnm, VnmConfigure& network);
  static void ParseRtpRtcp(const Json::Value& vnm, VnmConfigure& network);
  static void ParseVnmSectionsOld(const Json::Value& root, VnmConfigure& network);
  static void ParseVnmSectionsNew(const Json::Value& root, VnmConfigure& network,
                                  P2pNetworkConfigure& p2p, HistoryFrameControlConfigure& history,
                                  RedundantRatioConfigure& redundant);
  static void ParseNetworkHistoryFrameCtl(const Json::Value& root,
                                          HistoryFrameControlConfigure& history);
  static void ParseNetworkRedundantRatio(const Json::Value& root,
                                         RedundantRatioConfigure& redundant);
  static void ParseNetworkP2p(const Json::Value& root, P2pNetworkConfigure& p2p, bool old_layout);
  static void ParseMain(const Json::Value& vnm, VnmConfigure& network, bool old_layout);
  static void ParsePacerMediaCtrlThres(const Json::Value& source, VnmConfigure& network);
  static void ParsePacer(const Json::Value& vnm, VnmConfigure& network, P2pNetworkConfigure& p2p);
  static void ParseSendPriority(const Json::Value& holder, VnmConfigure& network);
  static void ParseBwest(const Json::Value& vnm, VnmConfigure& network);
  static void ParseNetest(const Json::Value& vnm, VnmConfigure& network);
  static void ParseLossBwe(const Json::Value& parent, VnmConfigure& network, bool old_layout);
  static void ParseTccBwe(const Json::Value& parent, VnmConfigure& network, bool old_layout);
  static void ParseActiveProber(const Json::Value& parent, VnmConfigure& network,
                                bool old_layout);
  static void ParseRetrans(const Json::Value& vnm, VnmConfigure& network,
                           RedundantRatioConfigure& redundant);
  static void ParsePli(const Json::Value& vnm, VnmConfigure& network, P2pNetworkConfigure& p2p);
  static void ParseRtcp(const Json::Value& vnm, VnmConfigure& network);
  static void ParseVideoCodecs(const Json::Value& section, VideoCodecsConfigure& codecs);
  static void ParseVpmRateControl(const Json::Value& root, VpmRateControlConfigure& rate);
  static void ParseVpmSimFallback(const Json::Value& root, SimFallbackConfigure& fallback);
  static void ParseVpmEncoder(const Json::Value& root, VpmConfigure& vpm);
  static void ParsePsnrSettings(const Json::Value& section, PsnrConfigure& psnr);
  static void ParseEngineLog(const Json::Value& root, EngineLogConfigure& log);
  static void ParsePerfController(const Json::Value& root, PerfControllerConfigure& perf);
  static void ParseFirstFrame(const Json::Value& root, FirstFrameConfigure& first_frame);
  static void ParseSimPerf(const Json::Value& root, SimPerfConfigure& sim_perf);
  static void ParsePerfManager(const Json::Value& root, PerfManagerConfigure& perf_manager);
  static void ParseEncoderConfigList(const Json::Value& root, EncoderConfigList& list);
  static void ParseAutoSimConfigList(const Json::Value& root, EncoderConfigList& list);
  static void ParseEncoderSpecialConfig(const Json::Value& root, EncoderSpecialConfigure& special);
  static void ParseDecoderSpecialConfig(const Json::Value& root, DecoderSpecialConfigure& special);

  // Apply steps (vx_engine_configure_apply.cc), run on the thread that parsed,
  // whatever the parse returned. Full apply after ParseFull; the network
  // update after ParseUpdate touches only the audio and network settings.
  static void Apply(const EngineConfigure& config, VXGlobalContext& context);
  static void ApplyNetworkUpdate(const EngineConfigure& config, VXGlobalContext& context);
  static void ApplyAudio(const EngineConfigure& config, VXGlobalContext& context);
  static void ApplyEncoderProfiles(const EngineConfigure& config, VXGlobalContext& context);
};

}  // namespace vexa
