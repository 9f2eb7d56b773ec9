// The configuration record's tables drive most of these checks: every row of
// every section is written into a document at its key for each layout, and
// the record must read it back; wrong types and out-of-range values must
// leave the default. Hand-written documents cover the rules the rows cannot
// express (layouts, clamps, shared fields, whole-document replacement).
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "src/vexa/engine/config/vx_config_reader.h"
#include "src/vexa/engine/config/vx_engine_configure.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "tests/fakes/log_capture.h"

namespace vexa {
namespace {

#define ANY ::vexa::kVXAnyValue
#define R(lo, hi) ::vexa::VXBetween(lo, hi)
#define INF std::numeric_limits<double>::infinity()
#define SAME nullptr

std::string CompactText(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

void SetPath(Json::Value& root, const std::string& path, const Json::Value& value) {
  Json::Value* node = &root;
  size_t start = 0;
  while (true) {
    const size_t dot = path.find('.', start);
    const std::string name = path.substr(start, dot - start);
    if (dot == std::string::npos) {
      (*node)[name] = value;
      return;
    }
    node = &(*node)[name];
    start = dot + 1;
  }
}

std::string Join(const std::string& section, const std::string& key) {
  return section.empty() ? key : section + "." + key;
}

template <typename T>
constexpr double TypeLow() {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>) return 0;
  else if constexpr (std::is_floating_point_v<T>) return -1e30;
  else return static_cast<double>(std::numeric_limits<T>::lowest());
}
template <typename T>
constexpr double TypeHigh() {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>) return 0;
  else if constexpr (std::is_floating_point_v<T>) return 1e30;
  else if constexpr (std::is_same_v<T, int64_t>) return 2147483647.0;
  else return static_cast<double>(std::numeric_limits<T>::max());
}

// One table row, erased over its group.
template <typename G>
struct Row {
  std::string name;
  const char* key;
  const char* old_key;
  std::function<Json::Value(int salt)> good;
  std::function<std::vector<Json::Value>()> bad;
  std::function<::testing::AssertionResult(const G&, const Json::Value&)> holds;
  std::function<bool(const G&)> is_default;

  const char* KeyOf(bool old_layout) const {
    return old_layout && old_key ? old_key : key;
  }
};

template <typename G, typename T>
Row<G> MakeRow(const char* name, const char* key, const char* old_key, VXRange range,
               std::optional<T> G::*member) {
  const double lo = std::max(range.lo, TypeLow<T>());
  const double hi = std::min(range.hi, TypeHigh<T>());
  Row<G> row;
  row.name = name;
  row.key = key;
  row.old_key = old_key;
  row.good = [lo, hi](int salt) -> Json::Value {
    (void)lo;
    (void)hi;
    if constexpr (std::is_same_v<T, bool>) {
      return Json::Value(true);
    } else if constexpr (std::is_same_v<T, std::string>) {
      return Json::Value("text" + std::to_string(salt));
    } else if constexpr (std::is_floating_point_v<T>) {
      if (lo > -1e29 && hi < 1e29) return Json::Value(lo + (hi - lo) / 4);
      return Json::Value(1.5 + salt);
    } else {
      if (lo > -1e18 && hi < 1e18 && hi - lo < 1000) {
        return Json::Value(static_cast<int>(lo + salt % static_cast<int>(hi - lo + 1)));
      }
      if (lo > -1e18) return Json::Value(static_cast<int>(lo) + 1 + salt % 200);
      return Json::Value(100 + salt);
    }
  };
  row.bad = [lo, hi, range]() {
    (void)lo;
    (void)hi;
    (void)range;
    std::vector<Json::Value> values;
    if constexpr (std::is_same_v<T, bool>) {
      values = {Json::Value("maybe"), Json::Value("True"), Json::Value(Json::objectValue)};
    } else if constexpr (std::is_same_v<T, std::string>) {
      values = {Json::Value(Json::arrayValue), Json::Value(Json::objectValue)};
    } else {
      values = {Json::Value("abc"), Json::Value(Json::objectValue)};
      if (range.lo > -1e29) values.push_back(Json::Value(range.lo - 1));
      if (range.hi < 1e29) values.push_back(Json::Value(range.hi + 1));
      if constexpr (std::is_integral_v<T> && !std::is_same_v<T, int32_t> &&
                    !std::is_same_v<T, int64_t>) {
        values.push_back(Json::Value(hi + 1));
        values.push_back(Json::Value(lo - 1));
      }
    }
    return values;
  };
  row.holds = [member, name](const G& g, const Json::Value& expected) {
    const std::optional<T>& field = g.*member;
    if (!field) return ::testing::AssertionFailure() << name << " absent";
    T want{};
    if constexpr (std::is_same_v<T, bool>) {
      want = expected.asBool();
    } else if constexpr (std::is_same_v<T, std::string>) {
      want = expected.asString();
    } else if constexpr (std::is_floating_point_v<T>) {
      want = static_cast<T>(static_cast<float>(expected.asDouble()));
    } else {
      want = static_cast<T>(expected.asInt());
    }
    if (*field == want) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << " read back wrong";
  };
  row.is_default = [member](const G& g) { return g.*member == G().*member; };
  return row;
}

#define VX_TEST_ROW(T, field, key, old_key, range, def) \
  rows.push_back(MakeRow<Group>(#field, key, old_key, range, &Group::field));

template <typename G>
struct Section {
  std::string label;
  std::vector<Row<G>> rows;
  std::string new_path;  // "" with new_read false: not read in the new layout
  std::string old_path;
  bool new_read = true;
  bool old_read = true;
  // Keys a section needs before the rows count (enable gates).
  std::function<void(Json::Value&, bool old_layout)> prepare;
  std::function<const G&(const EngineConfigure&)> group;
};

Json::Value LayoutDocument(bool old_layout) {
  Json::Value doc(Json::objectValue);
  SetPath(doc, "VNM.use_old_configure", old_layout);
  return doc;
}

template <typename G>
void ExpectReadsBack(const Section<G>& section) {
  for (bool old_layout : {false, true}) {
    if (old_layout ? !section.old_read : !section.new_read) continue;
    const std::string& base = old_layout ? section.old_path : section.new_path;
    Json::Value doc = LayoutDocument(old_layout);
    if (section.prepare) section.prepare(doc, old_layout);
    std::vector<std::pair<const Row<G>*, Json::Value>> written;
    int salt = 1;
    for (const Row<G>& row : section.rows) {
      const char* key = row.KeyOf(old_layout);
      if (!key || !*key) continue;
      Json::Value value = row.good(salt++);
      SetPath(doc, Join(base, key), value);
      written.emplace_back(&row, value);
    }
    EngineConfigure config;
    ASSERT_EQ(0, config.ParseFull(CompactText(doc))) << section.label;
    for (const auto& [row, value] : written) {
      EXPECT_TRUE(row->holds(section.group(config), value))
          << section.label << (old_layout ? " old" : " new") << " layout";
    }
  }
}

template <typename G>
void ExpectBadValuesKeepDefaults(const Section<G>& section) {
  for (bool old_layout : {false, true}) {
    if (old_layout ? !section.old_read : !section.new_read) continue;
    const std::string& base = old_layout ? section.old_path : section.new_path;
    for (const Row<G>& row : section.rows) {
      const char* key = row.KeyOf(old_layout);
      if (!key || !*key) continue;
      for (const Json::Value& bad : row.bad()) {
        Json::Value doc = LayoutDocument(old_layout);
        if (section.prepare) section.prepare(doc, old_layout);
        SetPath(doc, Join(base, key), bad);
        EngineConfigure config;
        ASSERT_EQ(0, config.ParseFull(CompactText(doc)));
        EXPECT_TRUE(row.is_default(section.group(config)))
            << section.label << "." << row.name << " took " << CompactText(bad)
            << (old_layout ? " (old layout)" : " (new layout)");
      }
    }
  }
}

template <typename G>
void CheckSection(const Section<G>& section) {
  ExpectReadsBack(section);
  ExpectBadValuesKeepDefaults(section);
}

#define VX_SECTION(G, list, label_text, new_p, old_p, accessor)         \
  [&] {                                                                 \
    using Group = G;                                                    \
    Section<G> s;                                                       \
    std::vector<Row<G>>& rows = s.rows;                                 \
    list(VX_TEST_ROW)                                                   \
    s.label = label_text;                                               \
    s.new_path = new_p;                                                 \
    s.old_path = old_p;                                                 \
    s.group = [](const EngineConfigure& c) -> const G& { return accessor; }; \
    return s;                                                           \
  }()

TEST(EngineConfigureTest, AudioSectionRowsReadBackAndRejectBadValues) {
  CheckSection(VX_SECTION(AnmConfigure, VX_CFG_ANM_CODEC, "anm codec", "engine_ANM.codec",
                          "engine_ANM.opus", c.audio));
  CheckSection(VX_SECTION(AnmConfigure, VX_CFG_ANM_ENC_PARAM, "anm enc_param",
                          "engine_ANM.codec.enc_param", "engine_ANM.enc_param", c.audio));
  CheckSection(VX_SECTION(AnmConfigure, VX_CFG_ANM_OWN, "anm", "engine_ANM", "engine_ANM",
                          c.audio));
  CheckSection(VX_SECTION(AnmConfigure, VX_CFG_ANM_RETRANS, "anm retrans", "ANM.retrans",
                          "ANM.retrans", c.audio));
  CheckSection(VX_SECTION(AnmConfigure, VX_CFG_ANM_FEC, "anm fec", "engine_ANM.fec",
                          "engine_ANM.fec", c.audio));
  CheckSection(VX_SECTION(AnmConfigure, VX_CFG_ANM_JB, "anm jitter buffer", "engine_ANM.jb_param",
                          "engine_ANM.jb_param", c.audio));
  CheckSection(VX_SECTION(AnmConfigure, VX_CFG_ANM_JB_PEAK, "anm peak",
                          "engine_ANM.jb_param.peak_detector", "engine_ANM.jitterbuffer", c.audio));
  CheckSection(VX_SECTION(AnmConfigure, VX_CFG_ANM_JB_HISTOGRAM, "anm histogram",
                          "engine_ANM.jitterbuffer.histogram", "engine_ANM.jb_param", c.audio));
  CheckSection(VX_SECTION(AnmConfigure, VX_CFG_ANM_JB_PLC, "anm plc", "engine_ANM.jb_param",
                          "engine_ANM.jb_param", c.audio));
  CheckSection(VX_SECTION(AnmConfigure, VX_CFG_ANM_FORWARD, "anm forward retransmit",
                          "engine_ANM.audio_forwardretransmit", "audio_forwardretransmit",
                          c.audio));
}

TEST(EngineConfigureTest, RtxFecRowsReadBackInBothLayouts) {
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_PACING, "pacing", "VNM.rtx_fec",
                          "VNM.rtx_fec", c.network));
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_PACER_THRES, "thresholds",
                          "VNM.rtx_fec.pacer_media_ctrl_thres",
                          "VNM.rtx_fec.pacer_media_ctrl_thres", c.network));
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_PADDING, "padding", "VNM.rtx_fec",
                          "VNM.rtx_fec", c.network));
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_RETRANSMIT, "retransmit", "VNM.jitterbuffer",
                          "VNM.rtx_fec", c.network));
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_FEC, "fec", "VNM.fec", "VNM.rtx_fec",
                          c.network));
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_FEC_STRATEGY, "fec strategy", "VNM.rtx_fec",
                          "VNM.rtx_fec", c.network));
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_JITTER, "jitter", "VNM.rtx_fec",
                          "VNM.rtx_fec", c.network));
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_JB_ADAPT, "jb adapt", "VNM.rtx_fec",
                          "VNM.rtx_fec", c.network));
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_ROLE, "role", "VNM.rtx_fec.role_adaptive",
                          "VNM.rtx_fec", c.network));
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_AVSYNC, "avsync", "VNM.fec.avsync",
                          "VNM.rtx_fec", c.network));
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_CONGESTION, "congestion",
                          "VNM.rtx_fec.congestion", "VNM.rtx_fec", c.network));
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_DELAY_RENDER, "delay render",
                          "VNM.jitterbuffer.delay_render", "VNM.rtx_fec", c.network));
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_SMOOTH, "smooth render",
                          "VNM.rtx_fec.smooth_render", "VNM.rtx_fec", c.network));
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_LOW_DELAY, "low delay",
                          "VNM.rtx_fec.low_delay", "VNM.rtx_fec", c.network));
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_JB_TAIL, "jb tail", "VNM.rtx_fec",
                          "VNM.rtx_fec", c.network));
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_PASS_LAST, "pass last", "VNM.rtx_fec",
                          "VNM.rtx_fec", c.network));
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_DELAY_ESTIMATOR, "delay estimator",
                          "VNM.jitterbuffer.delay_estimator", "VNM.jitterbuffer.delay_estimator",
                          c.network));
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_FLEXIBLE_RENDER, "flexible render",
                          "VNM.jitterbuffer.flexible_render", "VNM.jitterbuffer.flexible_render",
                          c.network));
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_REFERENCE_FINDER, "reference finder",
                          "VNM.jitterbuffer.reference_finder",
                          "VNM.jitterbuffer.reference_finder", c.network));
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_PLI, "pli", "VNM.rtx_fec", "VNM.rtx_fec",
                          c.network));
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_FEEDBACK, "feedback", "VNM.rtx_fec",
                          "VNM.rtx_fec", c.network));
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_AFTER_PASSES, "after passes", "VNM", "VNM",
                          c.network));
}

TEST(EngineConfigureTest, DispatcherAndEngineNetworkRowsReadBack) {
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_OWN_FIRST, "vnm own", "VNM", "VNM",
                          c.network));
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_OWN_LATE, "vnm late", "VNM", "VNM",
                          c.network));
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_GATEWAY, "gateway", "VNM", "VNM", c.network));
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_DESIRED_BWA, "desired bwa", "VNM.desired_bwa",
                          "VNM.desired_bwa", c.network));
  CheckSection(VX_SECTION(BandwidthStrategyConfigure, VX_CFG_BW_STRATEGY, "video strategy",
                          "VNM.desired_bwa.video_strategy", "VNM.desired_bwa.video_strategy",
                          c.network.video_strategy));
  CheckSection(VX_SECTION(BandwidthExperimentalConfigure, VX_CFG_BW_EXPERIMENTAL,
                          "screen experimental", "VNM.desired_bwa.screen_strategy.experimental",
                          "VNM.desired_bwa.screen_strategy.experimental",
                          c.network.screen_strategy.experimental.value()));
  CheckSection(VX_SECTION(NetQualityReportConfigure, VX_CFG_NET_QUALITY, "net quality",
                          "VNM.net_quality_report", "VNM.net_quality_report",
                          c.network.net_quality_report));
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_EXLOW, "exlow", "VNM.exlow_bandwidth",
                          "VNM.exlow_bandwidth", c.network));
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_NTP_SYNC, "ntp", "VNM.ntp_sync",
                          "VNM.ntp_sync", c.network));
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_RTP_RTCP, "rtp rtcp", "VNM.rtp_rtcp",
                          "VNM.rtp_rtcp", c.network));
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_LTR, "ltr", "VNM.rtx_ltr", "VNM.ltr",
                          c.network));
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_LTR_LOW_DELAY, "ltr low delay",
                          "VNM.ltr.low_delay_jb_param", "VNM.rtx_ltr.low_delay_jb_param",
                          c.network));
  CheckSection(VX_SECTION(VnmConfigure, VX_CFG_VNM_LTR_TAIL, "ltr tail", "VNM.ltr", "VNM.ltr",
                          c.network));
  CheckSection(VX_SECTION(P2pNetworkConfigure, VX_CFG_P2P, "p2p", "engine_network",
                          "engine_network", c.p2p));
  CheckSection(VX_SECTION(HistoryFrameControlConfigure, VX_CFG_HISTORY, "history", "VNM",
                          "engine_network", c.history_frame));
  CheckSection(VX_SECTION(RedundantRatioConfigure, VX_CFG_REDUNDANT, "redundant", "",
                          "engine_network", c.redundant_ratio));
}

TEST(EngineConfigureTest, BandwidthEstimationRowsReadBackBehindTheirEnableKeys) {
  auto loss = VX_SECTION(VnmConfigure, VX_CFG_VNM_LOSSBWE, "lossbwe", "VNM.bwest.gcc.lossbwe",
                         "VNM.lossbwe", c.network);
  loss.prepare = [](Json::Value& doc, bool old_layout) {
    SetPath(doc, old_layout ? "VNM.lossbwe.enable" : "VNM.bwest.gcc.lossbwe.enable_lossbwe", true);
  };
  CheckSection(loss);
  auto tcc = VX_SECTION(VnmConfigure, VX_CFG_VNM_TCCBWE, "tccbwe", "VNM.bwest.gcc.tccbwe",
                        "VNM.tccbwe", c.network);
  tcc.prepare = [](Json::Value& doc, bool old_layout) {
    SetPath(doc, old_layout ? "VNM.tccbwe.enable" : "VNM.bwest.gcc.tccbwe.enable_delaybwe", true);
  };
  CheckSection(tcc);
  auto competition = VX_SECTION(VnmConfigure, VX_CFG_VNM_COMPETITION, "competition",
                                "VNM.bwest.gcc.tccbwe.multi_stream_competition",
                                "VNM.tccbwe.multi_stream_competition", c.network);
  competition.prepare = tcc.prepare;
  CheckSection(competition);
  auto netest =
      VX_SECTION(VnmConfigure, VX_CFG_VNM_NETEST, "netest", "", "VNM.netest", c.network);
  netest.new_read = false;
  netest.prepare = [](Json::Value& doc, bool) { SetPath(doc, "VNM.netest.enable", false); };
  CheckSection(netest);
  auto prober = VX_SECTION(VnmConfigure, VX_CFG_VNM_PROBER, "prober", "VNM.bwest.active_prober",
                           "VNM.active_prober", c.network);
  prober.prepare = [](Json::Value& doc, bool old_layout) {
    SetPath(doc, old_layout ? "VNM.active_prober.enable" : "VNM.bwest.active_prober.enable",
            false);
  };
  CheckSection(prober);
}

TEST(EngineConfigureTest, VideoSectionRowsReadBackAndRejectBadValues) {
  CheckSection(VX_SECTION(VpmConfigure, VX_CFG_VPM, "vpm", "engine_VPM", "engine_VPM",
                          c.video_process));
  CheckSection(VX_SECTION(VpmRateControlConfigure, VX_CFG_RATE_CONTROL, "rate control",
                          "engine_VPM", "engine_VPM", c.rate_control));
  CheckSection(VX_SECTION(VideoCodecsConfigure, VX_CFG_VIDEO_CODECS, "codecs",
                          "engine_videocodec", "video_codecs", c.video_codecs));
  CheckSection(VX_SECTION(PsnrConfigure, VX_CFG_PSNR, "psnr", "engine_VPM.psnr",
                          "engine_VPM.psnr", c.psnr));
  CheckSection(VX_SECTION(PsnrConfigure, VX_CFG_PSNR, "screen psnr", "engine_VPM.screen_psnr",
                          "engine_VPM.screen_psnr", c.screen_psnr));
  CheckSection(VX_SECTION(SimFallbackConfigure, VX_CFG_SIM_FALLBACK, "simfallback",
                          "engine_VPM.simfallback", "engine_VPM.simfallback", c.sim_fallback));
  CheckSection(VX_SECTION(SimPerfConfigure, VX_CFG_SIM_PERF, "sim perf", "engine_VPM.simPerf",
                          "engine_VPM.simPerf", c.sim_perf));
  CheckSection(VX_SECTION(PerfManagerConfigure, VX_CFG_PERF_MANAGER, "perf manager",
                          "engine_VPM.perf_manager", "engine_VPM.perf_manager", c.perf_manager));
  CheckSection(VX_SECTION(VideoEncLimitConfigure, VX_CFG_VIDEO_ENC_LIMIT, "enc limit",
                          "engine_VPM.videoEncCfg", "engine_VPM.videoEncCfg",
                          c.video_enc_limit));
  CheckSection(VX_SECTION(EncoderSpecialConfigure, VX_CFG_ENCODER_SPECIAL, "encoder special",
                          "engine_videocodec.specl_cfg", "engine_videocodec.specl_cfg",
                          c.encoder_special));
  CheckSection(VX_SECTION(DecoderSpecialConfigure, VX_CFG_DECODER_SPECIAL, "decoder special",
                          "engine_videocodec.specl_cfg", "engine_videocodec.specl_cfg",
                          c.decoder_special));
  CheckSection(VX_SECTION(SubDynamicPerfConfigure, VX_CFG_SUB_DYNAMIC_PERF, "sub dynamic perf",
                          "engine_VPM.SubDynamicPerf", "engine_VPM.SubDynamicPerf",
                          c.video_process.SubDynamicPerf));
  CheckSection(VX_SECTION(EncoderConfigEntry, VX_CFG_ENCODER_ENTRY, "encoder entry",
                          "engine_videocodec.enc_cfg.enc_2", "engine_videocodec.enc_cfg.enc_2",
                          c.encoder_list.entries[0]));
}

TEST(EngineConfigureTest, EngineWideRowsReadBackAndRejectBadValues) {
  CheckSection(VX_SECTION(EngineLogConfigure, VX_CFG_LOG, "log", "", "", c.log));
  CheckSection(VX_SECTION(FirstFrameConfigure, VX_CFG_FIRST_FRAME, "first frame",
                          "engine_firstFrame", "engine_firstFrame", c.first_frame));
  CheckSection(VX_SECTION(PerfControllerConfigure, VX_CFG_PERF_CONTROLLER, "perf controller",
                          "engine_PerfController", "engine_PerfController", c.perf_controller));
  CheckSection(VX_SECTION(OnDemandConfigure, VX_CFG_ONDEMAND, "ondemand", "", "", c.ondemand));
  CheckSection(VX_SECTION(PerformanceStatsConfigure, VX_CFG_STATS, "stats",
                          "engine_Performance.stats", "engine_Performance.stats", c.stats));
  CheckSection(VX_SECTION(ThreadPoolConfigure, VX_CFG_THREAD_POOL, "thread pool",
                          "thread_manage.thread_pool", "thread_manage.thread_pool",
                          c.thread_pool));
}

// ---------------------------------------------------------------- goldens

std::string GoldenPath(const char* name) {
  return std::string(CORVANE_CONFIG_GOLDEN_DIR) + "/" + name;
}

// Compares line by line, so a changed default names its field. With
// CORVANE_UPDATE_GOLDEN set the file is rewritten from the tables instead.
void ExpectMatchesGolden(const std::string& dump, const char* name) {
  const std::string path = GoldenPath(name);
  if (std::getenv("CORVANE_UPDATE_GOLDEN")) {
    std::ofstream(path) << dump;
    GTEST_SKIP() << "rewrote " << path;
  }
  std::ifstream file(path);
  ASSERT_TRUE(file.good()) << path;
  std::vector<std::string> golden, actual;
  for (std::string line; std::getline(file, line);) golden.push_back(line);
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) actual.push_back(line);
  for (size_t i = 0; i < std::max(golden.size(), actual.size()); ++i) {
    const std::string want = i < golden.size() ? golden[i] : "<none>";
    const std::string got = i < actual.size() ? actual[i] : "<none>";
    EXPECT_EQ(want, got) << name << " line " << i + 1;
  }
}

TEST(EngineConfigureTest, DefaultRecordDumpsItsGolden) {
  ExpectMatchesGolden(EngineConfigure().Dump(), "engine_configure_defaults.txt");
}

TEST(EngineConfigureTest, DefaultSettingsDumpTheirGolden) {
  ExpectMatchesGolden(VXMediaSettings().Dump(), "media_settings_defaults.txt");
}

// ------------------------------------------------------ documents by hand

TEST(EngineConfigureTest, BothLayoutsOfNetworkAndBandwidthKeysReadTheSame) {
  struct Pair {
    const char* what;
    const char* old_doc;
    const char* new_doc;
  };
  const Pair pairs[] = {
      {"bandwidth estimation",
       R"({"VNM":{"lossbwe":{"enable":true,"lowloss":5,"highloss":20},
                 "tccbwe":{"enable":true,"threshlow":7,"window_size":99,"tcc_min_bwe":300,
                           "tcc_max_bwe":900,"passratio_audio_video_thresh":0.5,
                           "intergrate_tcc":true,"max_watch_num":9,"p2p_ignore_bwe":false},
                 "netest":{"enable":true,"losskeep_enable":true,"loss_std_small":10,
                           "target_video_maxbr":500,"bw_adjust_ratio":1.5,
                           "net_quality_enable":true,"first_probe_time_out_ms":77},
                 "active_prober":{"enable":true,"base_cycle_time_ms":50}}})",
       R"({"VNM":{"use_old_configure":false,
                 "bwest":{"target_video_maxbr":500,"bw_increase_adjust_ratio":1.5,
                          "enable_net_quality_report":true,"first_probe_time_out_ms":77,
                          "gcc":{"enable_lossbwe":true,"low_loss":5,"high_loss":20,
                                 "enable_delaybwe":true,"overuse_thresh_low":7,
                                 "gcc_window_size":99,"tcc_min_bwe":300,"tcc_max_bwe":900,
                                 "audio_video_passratio_thresh":0.5,
                                 "enable_intergrate_tcc":true,"overuse_watch_max_num":9,
                                 "enable_p2p_ignore_bwe":false},
                          "netest":{"enable_netest":true,"enable_losskeep":true,
                                    "loss_std_small":10},
                          "active_prober":{"enable":true,"base_cycle_time_ms":50}}}})"},
      {"pacing, retransmission and priorities",
       R"({"VNM":{"rtx_fec":{"pacer_enable":false,"pacer_delay":300,"resend_times":9,
                             "one_pli_enabled":true,"max_nack_request_times":20,
                             "max_matrix_num":16,"no_response_downlink_time":5000},
                 "send_priority":{"video":3,"audio_fec":0}}})",
       R"({"VNM":{"use_old_configure":false,
                 "pacer":{"enable_pacer":false,"pacer_delay":300,
                          "send_priority":{"video":3,"audio_fec":0}},
                 "retrans":{"response":{"resend_max_times":9},
                            "request":{"video_nack_request_max_times":20}},
                 "pli":{"request":{"enable_one_pli":true}},
                 "fec":{"video_matrix_max_num":16},
                 "bwest":{"bwe_ignore_downlink_time":5000}}})"},
  };
  for (const Pair& pair : pairs) {
    EngineConfigure old_config, new_config;
    ASSERT_EQ(0, old_config.ParseFull(pair.old_doc)) << pair.what;
    ASSERT_EQ(0, new_config.ParseFull(pair.new_doc)) << pair.what;
    EngineConfigure fresh;
    EXPECT_NE(fresh.Dump(), old_config.Dump()) << pair.what;
    EXPECT_EQ(old_config.Dump(), new_config.Dump()) << pair.what;
  }
}

TEST(EngineConfigureTest, DocumentRulesBeyondTheRows) {
  struct Case {
    const char* what;
    std::vector<const char*> docs;  // parsed in turn by ParseFull
    std::function<void(const EngineConfigure&)> check;
  };
  const Case cases[] = {
      {"pacer_delay range edges",
       {R"({"VNM":{"rtx_fec":{"pacer_delay":9}}})"},
       [](const EngineConfigure& c) { EXPECT_FALSE(c.network.pacer_delay); }},
      {"pacer_delay upper edge",
       {R"({"VNM":{"rtx_fec":{"pacer_delay":10000}}})"},
       [](const EngineConfigure& c) { EXPECT_EQ(10000, c.network.pacer_delay.value_or(0)); }},
      {"stall threshold clamps low",
       {R"({"VNM":{"video_stall_threshold":-5}})"},
       [](const EngineConfigure& c) { EXPECT_EQ(0, c.network.video_stall_threshold.value_or(-1)); }},
      {"stall threshold clamps high",
       {R"({"VNM":{"video_stall_threshold":9000}})"},
       [](const EngineConfigure& c) {
         EXPECT_EQ(4000, c.network.video_stall_threshold.value_or(-1));
       }},
      {"burst loss flag from an integer only",
       {R"({"VNM":{"rtx_fec":{"burst_loss_detect_enabled":true}}})"},
       [](const EngineConfigure& c) { EXPECT_FALSE(c.network.burst_loss_detect_enabled); }},
      {"burst loss flag set by 1000",
       {R"({"VNM":{"rtx_fec":{"burst_loss_detect_enabled":1000}}})"},
       [](const EngineConfigure& c) {
         EXPECT_TRUE(c.network.burst_loss_detect_enabled.value_or(false));
       }},
      {"pli bitrate scaled",
       {R"({"VNM":{"rtx_fec":{"min_pli_extend_handle_bitrate":1000}}})"},
       [](const EngineConfigure& c) {
         EXPECT_EQ(1000000, c.network.min_pli_extend_handle_bitrate.value_or(0));
       }},
      {"tcc maximum below the minimum read is dropped",
       {R"({"VNM":{"tccbwe":{"enable":true,"tcc_min_bwe":2000,"tcc_max_bwe":1500}}})"},
       [](const EngineConfigure& c) {
         EXPECT_FALSE(c.network.tcc_min_bwe);
         EXPECT_FALSE(c.network.tcc_max_bwe);
       }},
      {"tcc section without its enable key reads nothing",
       {R"({"VNM":{"tccbwe":{"tcc_min_bwe":300}}})"},
       [](const EngineConfigure& c) { EXPECT_FALSE(c.network.tcc_min_bwe); }},
      {"competition wins the padding threshold",
       {R"({"VNM":{"tccbwe":{"enable":true,"low_bw_padding_threshold_kbps":100,
                              "multi_stream_competition":{"low_bw_padding_threshold_kbps":200}}}})"},
       [](const EngineConfigure& c) {
         EXPECT_EQ(200, c.network.low_bw_padding_threshold_kbps.value_or(0));
       }},
      {"new layout FEC object wins over rtx_fec",
       {R"({"VNM":{"use_old_configure":false,"fec":{"split_len":300},
                   "rtx_fec":{"split_len":600},"jitterbuffer":{"split_len":700}}})"},
       [](const EngineConfigure& c) { EXPECT_EQ(300, c.network.split_len.value_or(0)); }},
      {"VNM hides engine_VNM's layout flag",
       {R"({"VNM":{},"engine_VNM":{"use_old_configure":false,"pacer":{"pacer_delay":300}}})"},
       [](const EngineConfigure& c) { EXPECT_FALSE(c.network.pacer_delay); }},
      {"send priorities outside 0..5 leave the map empty",
       {R"({"VNM":{"send_priority":{"video":6,"audio":-1}}})"},
       [](const EngineConfigure& c) { EXPECT_TRUE(c.network.send_priority.empty()); }},
      {"audio codec name defaults to opus inside the section",
       {R"({"engine_ANM":{}})"},
       [](const EngineConfigure& c) { EXPECT_EQ("opus", c.audio.default_audio_codec.value_or("")); }},
      {"screen media line from the old-layout root key",
       {R"({"engine_rtcAudioEngine":{"screenaudio":{"mline_enable":true}}})"},
       [](const EngineConfigure& c) { EXPECT_TRUE(c.audio.enable_screen_mline.value_or(false)); }},
      {"fec useInbandfec wins over codec",
       {R"({"VNM":{"use_old_configure":false},
           "engine_ANM":{"codec":{"useInbandfec":true},"fec":{"useInbandfec":false}}})"},
       [](const EngineConfigure& c) { EXPECT_FALSE(c.audio.useInbandfec.value_or(true)); }},
      {"new layout reads the peak keys from peak_detector only",
       {R"({"VNM":{"use_old_configure":false},"engine_ANM":{"jb_param":{
           "peak_detector":{"jb_optimized_peak":false},"jb_optimized_peak":true,
           "bufferlevel":3}}})"},
       [](const EngineConfigure& c) {
         EXPECT_FALSE(c.audio.jb_optimized_peak.value_or(true));
         EXPECT_FALSE(c.audio.buffer_level);
       }},
      {"retrans request wins over the jitter buffer's nack keys",
       {R"({"engine_ANM":{"jb_param":{"audio_nack_mode":1},
                          "retrans":{"request":{"audio_nack_mode":-1}}}})"},
       [](const EngineConfigure& c) { EXPECT_EQ(-1, c.audio.audio_nack_mode.value_or(9)); }},
      {"old layout forward retransmission only at the root",
       {R"({"engine_ANM":{"audio_forwardretransmit":{"low_rtt":10}},
           "audio_forwardretransmit":{"high_rtt":20}})"},
       [](const EngineConfigure& c) {
         EXPECT_FALSE(c.audio.low_rtt);
         EXPECT_EQ(20, c.audio.high_rtt.value_or(0));
       }},
      {"smooth rendering holds the low-delay switch",
       {R"({"VNM":{"use_old_configure":false,"rtx_fec":{
           "smooth_render":{"enable_smooth_render":true},
           "low_delay":{"enable_low_delay_jitter_mode":true}}}})"},
       [](const EngineConfigure& c) { EXPECT_FALSE(c.network.enable_low_delay_jitter_mode); }},
      {"low-delay switch stored without smooth rendering",
       {R"({"VNM":{"rtx_fec":{"enable_low_delay_jitter_mode":true}}})"},
       [](const EngineConfigure& c) {
         EXPECT_TRUE(c.network.enable_low_delay_jitter_mode.value_or(false));
       }},
      {"old layout reads avsync keys from the source itself",
       {R"({"VNM":{"rtx_fec":{"enable_smooth_sync":true,"avsync":{"min_sync_delta_ms":5}}}})"},
       [](const EngineConfigure& c) {
         EXPECT_TRUE(c.network.enable_smooth_sync.value_or(false));
         EXPECT_FALSE(c.network.min_sync_delta_ms);
       }},
      {"close A/V sync of the jitterbuffer sub-section wins",
       {R"({"VNM":{"use_old_configure":false,
                   "rtx_fec":{"avsync":{"video":{"enable_close_av_sync":false}}},
                   "jitterbuffer":{"avsync":{"video":{"enable_close_av_sync":true}}}}})"},
       [](const EngineConfigure& c) {
         EXPECT_TRUE(c.network.video_enable_close_av_sync.value_or(false));
       }},
      {"an experimental block is present even when nothing in it is kept",
       {R"({"VNM":{"desired_bwa":{"video_strategy":{"experimental":{"max_media_packet_nums":0}},
                                  "screen_strategy":{"strategy_mode":11}}}})"},
       [](const EngineConfigure& c) {
         ASSERT_TRUE(c.network.video_strategy.experimental);
         EXPECT_FALSE(c.network.video_strategy.experimental->max_media_packet_nums);
         EXPECT_FALSE(c.network.audio_strategy.experimental);
         EXPECT_FALSE(c.network.screen_strategy.strategy_mode);
       }},
      {"old-layout quality report enable fills both fields",
       {R"({"VNM":{"net_quality_report":{"enable":false}}})"},
       [](const EngineConfigure& c) {
         EXPECT_FALSE(c.network.net_quality_report.enable.value_or(true));
         EXPECT_FALSE(c.network.enable_net_quality_report.value_or(true));
       }},
      {"stable NTP offset read as an integer flag",
       {R"({"VNM":{"ntp_sync":{"use_stable_remote_ntp_offset":2}}})"},
       [](const EngineConfigure& c) {
         EXPECT_EQ(1, c.network.use_stable_remote_ntp_offset.value_or(0));
       }},
      {"old-layout share keys",
       {R"({"VNM":{"share":{"share_packet_duration_ms":300,"share_max_video_fec_times":3}}})"},
       [](const EngineConfigure& c) {
         EXPECT_EQ(300, c.network.share_packet_duration_ms.value_or(0));
         EXPECT_EQ(3, c.network.screen_fec_max_times.value_or(0));
       }},
      {"grade map with only smooth_mode keeps the default rates",
       {R"({"engine_VPM":{"video_send_grade_config":{"camera":{"smooth_mode":{
           "table":[[1,2,3],[4,5],["x",1,2]]}}}}})"},
       [](const EngineConfigure& c) {
         ASSERT_TRUE(c.video_process.camera);
         ASSERT_EQ(1u, c.video_process.camera->size());
         const SendGradeEntry& entry = c.video_process.camera->at(1);
         EXPECT_EQ(0.75f, entry.pixel_adaption_rate);
         EXPECT_EQ(0.8f, entry.fps_adaption_rate);
         EXPECT_EQ((VXIntTriples{{1, 2, 3}}), entry.table);
         EXPECT_FALSE(c.video_process.screen_share);
       }},
      {"dynamic codec entries need their exact shape",
       {R"({"engine_VPM":{"video_send_dynamic_codec_params":{"enable":true,
           "codec_priority_list":[
             {"codec":"h264","codec_preset":"fast","min_pixels":1,"max_pixels":2},
             {"codec":"h264","codec_preset":"fast","min_pixels":1,"max_pixels":2,"x":1},
             {"codec":"h264","codec_preset":"fast","min_pixels":"a","max_pixels":2}],
           "codec_resoluion_qp":{"quillvc1":[{"pixels":1,"min_qp":2,"max_qp":3}],
                                 "h264":[{"pixels":1,"min_qp":2}]},
           "codec_resolution_bitrate_compression_ratio":{"h264":[{"pixels":9,
                                                                  "compression_ratio":0.5}]}}}})"},
       [](const EngineConfigure& c) {
         ASSERT_TRUE(c.video_process.video_send_dynamic_codec_params);
         const DynamicCodecParams& p = *c.video_process.video_send_dynamic_codec_params;
         EXPECT_TRUE(p.enable);
         EXPECT_EQ(1u, p.codec_priority_list.size());
         ASSERT_EQ(1u, p.codec_resoluion_qp.size());
         EXPECT_EQ(3, p.codec_resoluion_qp.at(1)[0].max_qp);
         EXPECT_EQ(0.5f, p.codec_resolution_bitrate_compression_ratio.at(0)[0].compression_ratio);
       }},
      {"quality preset modes and tables",
       {R"({"engine_VPM":{"VideoQuality":{"mode":"Balance","clear":{"min_qp":20,
                                          "bitrate_table":[[921600,30,1500],[1,2]],
                                          "content_table":[]}},
                          "ScreenVideoQuality":{"mode":"smooth"}}})"},
       [](const EngineConfigure& c) {
         ASSERT_TRUE(c.video_process.VideoQuality);
         const VideoQualityConfigure& q = *c.video_process.VideoQuality;
         EXPECT_EQ(4, q.mode.value_or(-1));
         ASSERT_TRUE(q.clear);
         EXPECT_EQ(20, q.clear->min_qp.value_or(0));
         ASSERT_TRUE(q.clear->bitrate_table);
         ASSERT_EQ(1u, q.clear->bitrate_table->size());
         EXPECT_EQ(921600u, (*q.clear->bitrate_table)[0].pixels);
         ASSERT_TRUE(q.clear->content_table);
         EXPECT_TRUE(q.clear->content_table->empty());
         EXPECT_FALSE(q.balance);
         EXPECT_EQ(2, c.video_process.ScreenVideoQuality.mode.value_or(-1));
       }},
      {"sub-stream routes",
       {R"({"engine_VPM":{"SubDynamicPerf":{"main_stream_count":2,
           "camera":{"route":["kMainToS2","nope",3],"enable_mute":true},"screen":{"route":5}}}})"},
       [](const EngineConfigure& c) {
         const SubDynamicPerfConfigure& perf = c.video_process.SubDynamicPerf;
         EXPECT_EQ(2, perf.main_stream_count.value_or(0));
         EXPECT_EQ((std::vector<int32_t>{10, 15}), perf.camera_route);
         EXPECT_EQ(std::vector<int32_t>{}, perf.screen_route);
         EXPECT_TRUE(perf.camera_enable_mute.value_or(false));
       }},
      {"rtx_ltr hides ltr",
       {R"({"VNM":{"rtx_ltr":{"pli_multi_factor":3},"ltr":{"enable_ltr":true}}})"},
       [](const EngineConfigure& c) {
         EXPECT_EQ(3.0f, c.network.pli_multi_factor.value_or(0));
         EXPECT_FALSE(c.network.enable_ltr);
       }},
      {"roi without a positive delta",
       {R"({"engine_VPM":{"roi":{"qp_delta":0}}})"},
       [](const EngineConfigure& c) {
         EXPECT_FALSE(c.roi.enabled.value_or(true));
         EXPECT_FALSE(c.roi.qp_delta);
       }},
      {"roi with a delta",
       {R"({"engine_VPM":{"roi":{"qp_delta":3}}})"},
       [](const EngineConfigure& c) {
         EXPECT_TRUE(c.roi.enabled.value_or(false));
         EXPECT_EQ(3, c.roi.qp_delta.value_or(0));
       }},
      {"fix_config_test replaces the root",
       {R"({"targetCodec":"H264","fix_config_test":{"targetCodec":"QuillVC1"}})"},
       [](const EngineConfigure& c) { EXPECT_EQ("QuillVC1", c.targetCodec); }},
      {"device score survives, room size does not",
       {R"({"deviceScore":0.5,"roomClients":4})", R"({})"},
       [](const EngineConfigure& c) {
         EXPECT_EQ(0.5f, c.deviceScore.value_or(0));
         EXPECT_FALSE(c.roomClients);
       }},
      {"ondemand subscribe from the network section wins",
       {R"({"VNM":{"enable_ondemand_subscribe":false},
           "engine_VPM":{"ondemand":{"enable":true}}})"},
       [](const EngineConfigure& c) { EXPECT_FALSE(c.ondemand.enable.value_or(true)); }},
      {"empty document clears the camera codec, keeps the screen codec",
       {R"({"targetCodec":"H264","targetScreenCodec":"QuillVC1Scc"})", ""},
       [](const EngineConfigure& c) {
         EXPECT_EQ("", c.targetCodec);
         EXPECT_EQ("QuillVC1Scc", c.targetScreenCodec);
       }},
      {"auto bitrate table",
       {R"({"engine_VPM":{"auto_bitrate":{"720":[[15,1200],[30,0]],"abc":[[1,1]],"0":[[1,1]]}}})"},
       [](const EngineConfigure& c) {
         ASSERT_TRUE(c.rate_control.auto_bitrate);
         ASSERT_EQ(1u, c.rate_control.auto_bitrate->size());
         const auto& pairs = c.rate_control.auto_bitrate->at(921600);
         ASSERT_EQ(1u, pairs.size());
         EXPECT_EQ(15, pairs[0].first);
         EXPECT_EQ(1200000, pairs[0].second);
       }},
      {"temporal layer count: qsv is read last",
       {R"({"engine_videocodec":{"temporal_layer_num":2,"svc":{"temporal_layer_num":3},
                                 "qsv":{"temporal_layer_num":1}}})"},
       [](const EngineConfigure& c) {
         EXPECT_EQ(1, c.video_codecs.temporal_layer_num.value_or(0));
       }},
      {"temporal layer array needs eight entries",
       {R"({"engine_videocodec":{"qsv":{"temporal_layer_array":[1,2,3,4,5,6,7]}}})"},
       [](const EngineConfigure& c) { EXPECT_FALSE(c.video_codecs.temporal_layer_array); }},
      {"thread tables skip rows that are not three numbers",
       {R"({"engine_videocodec":{"h264":{"threads_table":[[1,2],[1,2,3],["a",2,3]]},
                                 "quillvc1":{"threads_table":[]}}})"},
       [](const EngineConfigure& c) {
         ASSERT_TRUE(c.video_codecs.h264_threads_table);
         EXPECT_EQ((VXIntTriples{{1, 2, 3}}), *c.video_codecs.h264_threads_table);
         ASSERT_TRUE(c.video_codecs.quillvc1_threads_table);
         EXPECT_TRUE(c.video_codecs.quillvc1_threads_table->empty());
       }},
      {"encoder entries packed in index order",
       {R"({"engine_videocodec":{"enc_cfg":{"enc_2":{"maxQp":30},"enc_0":{"maxQp":40}}}})"},
       [](const EngineConfigure& c) {
         EXPECT_EQ(2, c.encoder_list.count.value_or(0));
         EXPECT_EQ(0, c.encoder_list.entries[0].index);
         EXPECT_EQ(40, c.encoder_list.entries[0].maxQp.value_or(0));
         EXPECT_EQ(2, c.encoder_list.entries[1].index);
         EXPECT_EQ(0, c.auto_sim_list.count.value_or(-1));
       }},
      {"perf priority takes the first entry of each inner array",
       {R"({"engine_PerfController":{"perf_priority":[["video"],"plain",[2]]}})"},
       [](const EngineConfigure& c) {
         ASSERT_TRUE(c.perf_controller.perf_priority);
         EXPECT_EQ((std::vector<std::string>{"video", "2"}), *c.perf_controller.perf_priority);
       }},
      {"perf priority present and empty without its key",
       {R"({"engine_PerfController":{}})"},
       [](const EngineConfigure& c) {
         ASSERT_TRUE(c.perf_controller.perf_priority);
         EXPECT_TRUE(c.perf_controller.perf_priority->empty());
       }},
      {"quill log level wins, show_filename stays true",
       {R"({"engine_Log":{"default_level":"warning"},"quillLogLevel":{"quill_log_level":"info"}})"},
       [](const EngineConfigure& c) {
         EXPECT_EQ("info", c.log.default_level.value_or(""));
         EXPECT_TRUE(c.log.show_filename);
       }},
      {"SccMaxQp falls back to share_maxQP",
       {R"({"engine_VPM":{"rc":{"share_maxQP":44}}})"},
       [](const EngineConfigure& c) { EXPECT_EQ(44, c.rate_control.SccMaxQp.value_or(0)); }},
      {"engine_VNM overrides the perf manager switch",
       {R"({"engine_VPM":{"perf_manager":{"enable":true}},
           "engine_VNM":{"enable_comprehensive_decision":false}})"},
       [](const EngineConfigure& c) { EXPECT_FALSE(c.perf_manager.enable.value_or(true)); }},
      {"performance table kept as styled text",
       {R"({"performance_table":{"win":[1,2]}})"},
       [](const EngineConfigure& c) {
         Json::Value back;
         Json::CharReaderBuilder builder;
         std::string errors;
         std::istringstream stream(c.performance_table);
         ASSERT_TRUE(Json::parseFromStream(builder, stream, &back, &errors));
         EXPECT_EQ(2u, back["win"].size());
         EXPECT_NE(std::string::npos, c.performance_table.find('\n'));
       }},
      {"frame-pixel limits need exactly three numbers",
       {R"({"engine_VPM":{"no_scaling":{"share_frame_pixels":[1,2],
                                        "p2p_share_frame_pixels":[4,5,6]}}})"},
       [](const EngineConfigure& c) {
         EXPECT_FALSE(c.video_process.share_frame_pixels);
         EXPECT_EQ((std::vector<int32_t>{4, 5, 6}), c.video_process.p2p_share_frame_pixels);
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    EngineConfigure config;
    for (const char* doc : test.docs) ASSERT_EQ(0, config.ParseFull(doc));
    test.check(config);
  }
}

TEST(EngineConfigureTest, RejectedValuesAreLoggedOnceWithTheirKey) {
  vedodado::testing::LogCapture log;
  EngineConfigure config;
  ASSERT_EQ(0, config.ParseFull(R"({"VNM":{"rtx_fec":{"pacer_delay":"soon","resend_times":3}},
      "engine_ANM":{"opus":{"usedtx":true}}})"));
  const auto rejected = log.Matching("config key pacer_delay rejected");
  ASSERT_EQ(1u, rejected.size());
  EXPECT_EQ("Engine", rejected[0].tag);
  EXPECT_TRUE(log.Matching("config key resend_times").empty());
  EXPECT_EQ(1u, log.Matching("use_old_configure: 1").size());
  EXPECT_EQ(1u, log.Matching("ANM config:use dtx: true, use inband fec: none, enable mline: none")
                    .size());
  EXPECT_EQ(-1, config.ParseFull("{"));
  EXPECT_EQ(1u, log.Matching("Failed Parse VedodADO-Engine ").size());
}

TEST(EngineConfigureTest, SummaryLinesShowTheValuesAsRead) {
  vedodado::testing::LogCapture log;
  EngineConfigure config;
  ASSERT_EQ(0, config.ParseFull(R"({"VNM":{"use_old_configure":false,
      "rtx_fec":{"pacer_delay":9,"resend_times":5,"min_pli_extend_handle_bitrate":1000},
      "jitterbuffer":{"resend_times":7},
      "bwest":{"gcc":{"enable_delaybwe":true,"tcc_min_bwe":2000},
               "active_prober":{"enable":true,"base_cycle_time_ms":9}}}})"));
  const auto lines = log.Matching("Config RTX-FEC: use_rtx: 1 use_fec: 1 inbandwidth_enabled 0");
  ASSERT_EQ(2u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].text.find(" pacer_delay: 9 pacer_times: 4.5 resend_times: 5"));
  EXPECT_NE(std::string::npos, lines[1].text.find(" resend_times: 7"));
  EXPECT_NE(std::string::npos, lines[0].text.find(" min_pli_extend_handle_bitrate: 1000000"));
  EXPECT_NE(std::string::npos,
            lines[0].text.find(" enable_report_stall_after_seconds:0"));
  EXPECT_FALSE(config.network.pacer_delay);
  EXPECT_EQ(1u, log.Matching("Config delaybased enable: 1 threshlow: 0").size());
  EXPECT_EQ(1u, log.Matching(" tcc_min_bwe: 2000 tcc_max_bwe: 0").size());
  EXPECT_EQ(1u, log.Matching("Config active prober enable:1 use_uplink_tcc_lossrate:0").size());
  EXPECT_EQ(1u, log.Matching(" base_cycle_time_ms:9").size());
}

TEST(EngineConfigureTest, TextThatIsNotJsonOrTooDeepChangesNothing) {
  EngineConfigure config;
  ASSERT_EQ(0, config.ParseFull(R"({"targetCodec":"H264","engine_VPM":{"enc":{"GopSizeSec":4}}})"));
  const std::string before = config.Dump();
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "[";
  for (const std::string& text : {std::string("{not json"), std::string("{\"a\":"), deep}) {
    EXPECT_EQ(-1, config.ParseFull(text));
    EXPECT_EQ(-1, config.ParseUpdate(text));
    EXPECT_EQ(before, config.Dump());
  }
}

TEST(EngineConfigureTest, PartialUpdateReplacesOnlyTheNetworkGroups) {
  EngineConfigure config;
  ASSERT_EQ(0, config.ParseFull(R"({"engine_videocodec":{"h264":{"dec_threads":3}},
      "engine_Log":{"adm_level":"info"},
      "engine_network":{"max_encode_fps_for_p2p":12},
      "engine_ANM":{"max_active_streams":5}})"));
  ASSERT_EQ(0, config.ParseUpdate(R"({"engine_ANM":{"max_active_streams":7},
      "engine_network":{"max_encode_fps_for_p2p":20}})"));
  EXPECT_EQ(3, config.video_codecs.h264_dec_threads.value_or(0));
  EXPECT_EQ("info", config.log.adm_level.value_or(""));
  EXPECT_EQ(7, config.audio.max_active_streams.value_or(0));
  EXPECT_FALSE(config.p2p.max_encode_fps_for_p2p);
  const std::string before = config.Dump();
  EXPECT_EQ(0, config.ParseUpdate(""));
  EXPECT_EQ(before, config.Dump());
}

}  // namespace
}  // namespace vexa

#undef VX_SECTION
#undef VX_TEST_ROW
#undef SAME
#undef INF
#undef R
#undef ANY
