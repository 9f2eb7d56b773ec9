#include "src/vexa/engine/config/vx_engine_configure.h"

#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/vx_json.h"
#include "src/vexa/engine/config/vx_config_reader.h"

namespace vexa {
namespace {

constexpr char kEngineTag[] = "Engine";
const Json::Value kNullSection;

// Reads one table row: the key of the layout, none when it is empty.
template <typename T>
void ReadRow(const Json::Value& src, bool old_layout, const char* key, const char* old_key,
             std::optional<T>& out, VXRange range) {
  const char* path = old_layout && old_key ? old_key : key;
  if (!path || !*path) return;
  ConfigRead(src, path, out, range);
}

// The section member, or the null value when absent.
const Json::Value& Section(const Json::Value& object, std::string_view path) {
  const Json::Value* member = ConfigMember(object, path);
  return member ? *member : kNullSection;
}

// First of two section names that is present.
const Json::Value& EitherSection(const Json::Value& root, const char* first, const char* second) {
  const Json::Value* member = ConfigMember(root, first);
  if (!member) member = ConfigMember(root, second);
  return member ? *member : kNullSection;
}

const char* OptionalBoolText(const std::optional<bool>& v) {
  return v ? (*v ? "true" : "false") : "none";
}

void DumpLine(std::string& out, const char* prefix, const char* name, const std::string& text) {
  out += prefix;
  out += name;
  out += '=';
  out += text;
  out += '\n';
}

std::string TriplesText(const VXIntTriples& rows) {
  std::string text = "[";
  for (const auto& row : rows) {
    text += "[";
    for (size_t i = 0; i < row.size(); ++i) {
      if (i) text += ",";
      text += std::to_string(row[i]);
    }
    text += "]";
  }
  return text + "]";
}

std::string IntListText(const std::optional<std::vector<int32_t>>& list) {
  if (!list) return "-";
  return TriplesText(VXIntTriples{*list});
}

std::string GradeTableText(const std::optional<VideoSendGradeTable>& table) {
  if (!table) return "-";
  std::string text = "{";
  for (const auto& [mode, entry] : *table) {
    text += std::to_string(mode) + ":" +
            ConfigDumpText(std::optional<float>(entry.pixel_adaption_rate)) + "," +
            ConfigDumpText(std::optional<float>(entry.fps_adaption_rate)) + "," +
            TriplesText(entry.table) + ";";
  }
  return text + "}";
}

std::string DynamicCodecText(const std::optional<DynamicCodecParams>& params) {
  if (!params) return "-";
  std::string text = std::string("{enable:") + (params->enable ? "1" : "0") + ";priority:";
  for (const CodecPriorityEntry& e : params->codec_priority_list) {
    text += "(" + e.codec + "," + e.codec_preset + "," + std::to_string(e.min_pixels) + "," +
            std::to_string(e.max_pixels) + ")";
  }
  text += ";qp:";
  for (const auto& [kind, list] : params->codec_resoluion_qp) {
    text += std::to_string(kind) + "=";
    for (const CodecQpEntry& e : list) {
      text += "(" + std::to_string(e.pixels) + "," + std::to_string(e.min_qp) + "," +
              std::to_string(e.max_qp) + ")";
    }
  }
  text += ";ratio:";
  for (const auto& [kind, list] : params->codec_resolution_bitrate_compression_ratio) {
    text += std::to_string(kind) + "=";
    for (const CodecCompressionEntry& e : list) {
      text += "(" + std::to_string(e.pixels) + "," +
              ConfigDumpText(std::optional<float>(e.compression_ratio)) + ")";
    }
  }
  return text + "}";
}

std::string QualityRowsText(const std::optional<std::vector<QualityTableRow>>& rows) {
  if (!rows) return "-";
  std::string text = "[";
  for (const QualityTableRow& row : *rows) {
    text += "[" + std::to_string(row.pixels) + "," + std::to_string(row.second) + "," +
            std::to_string(row.third) + "]";
  }
  return text + "]";
}

// Pixel count of a 16:9 frame `name` lines high; false when the name does not
// start with a usable number or the count is not positive.
bool AutoBitratePixels(const std::string& name, int32_t& pixels) {
  const char* begin = name.c_str();
  char* end = nullptr;
  const double height = std::strtod(begin, &end);
  if (end == begin || std::isnan(height) || std::isinf(height)) return false;
  const double count = height * height / 9.0 * 16.0;
  if (std::isnan(count)) return false;
  if (count > 2147483647.0) {
    pixels = std::numeric_limits<int32_t>::max();
    return true;
  }
  if (count < -2147483648.0) return false;
  const auto truncated = static_cast<int64_t>(count);
  if (truncated <= 0) return false;
  pixels = static_cast<int32_t>(truncated);
  return true;
}

}  // namespace

// Table helpers, local to this file.
#define ANY ::vexa::kVXAnyValue
#define R(lo, hi) ::vexa::VXBetween(lo, hi)
#define INF std::numeric_limits<double>::infinity()
#define SAME nullptr
#define VX_CFG_READ(T, field, key, old_key, range, def) \
  ReadRow(src, old_layout, key, old_key, g.field, range);
#define VX_CFG_ALIAS(group, field, key, old_key, range) \
  ReadRow(src, old_layout, key, old_key, group.field, range);
#define VX_CFG_DUMP(T, field, key, old_key, range, def) \
  DumpLine(out, prefix, #field, ConfigDumpText(g.field));
// One group's rows under its prefix.
#define VX_CFG_DUMP_GROUP(prefix_text, Type, member, list) \
  {                                                         \
    const char* prefix = prefix_text;                       \
    const Type& g = member;                                 \
    list(VX_CFG_DUMP)                                       \
  }

namespace {

void ReadStats(const Json::Value& src, PerformanceStatsConfigure& g) {
  const bool old_layout = false;
  VX_CFG_STATS(VX_CFG_READ)
}

void ReadOnDemand(const Json::Value& src, OnDemandConfigure& g) {
  const bool old_layout = false;
  VX_CFG_ONDEMAND(VX_CFG_READ)
}

void ReadEncLimit(const Json::Value& src, VideoEncLimitConfigure& g) {
  const bool old_layout = false;
  VX_CFG_VIDEO_ENC_LIMIT(VX_CFG_READ)
}

void ReadThreadPool(const Json::Value& src, ThreadPoolConfigure& g) {
  const bool old_layout = false;
  VX_CFG_THREAD_POOL(VX_CFG_READ)
}

// New layout: under VNM; old layout: under engine_network.
void ReadHistory(const Json::Value& src, bool old_layout, HistoryFrameControlConfigure& g) {
  VX_CFG_HISTORY(VX_CFG_READ)
}

// A group's object: the source in the old layout; in the new layout the
// member of that name when present, else the source.
const Json::Value& PassGroup(const Json::Value& source, const char* name, bool old_layout) {
  if (old_layout) return source;
  const Json::Value* member = ConfigMember(source, name);
  return member ? *member : source;
}

// Route-state numbers: "kInitState" 0, "kOtherToT1" 1, "kMainToT1" 2,
// "kOtherToS1".."kOtherToS4" 3..6, "kOtherToT0" 7, "kOtherToMute" 8,
// "kMainToS1".."kMainToS4" 9..12, "kMainToT0" 13, "kMainToMute" 14, else 15.
int32_t RouteStateFromName(const std::string& name) {
  static const char* const kNames[] = {
      "kInitState", "kOtherToT1", "kMainToT1",  "kOtherToS1", "kOtherToS2",
      "kOtherToS3", "kOtherToS4", "kOtherToT0", "kOtherToMute", "kMainToS1",
      "kMainToS2",  "kMainToS3",  "kMainToS4",  "kMainToT0",  "kMainToMute"};
  for (int32_t i = 0; i < 15; ++i) {
    if (name == kNames[i]) return i;
  }
  return 15;
}

std::optional<VideoSendGradeTable> ReadGradeTable(const Json::Value& object) {
  VideoSendGradeTable table;
  const std::pair<const char*, int32_t> kModes[] = {{"clear_mode", 0}, {"smooth_mode", 1}};
  for (const auto& [name, mode] : kModes) {
    const Json::Value* entry_object = ConfigMember(object, name);
    if (!entry_object) continue;
    SendGradeEntry entry;
    JsonGetFloat(*entry_object, "pixel_adaption_rate", entry.pixel_adaption_rate);
    JsonGetFloat(*entry_object, "fps_adaption_rate", entry.fps_adaption_rate);
    if (const Json::Value* rows = ConfigMember(*entry_object, "table")) {
      ConfigReadTriples(*rows, entry.table);
    }
    table[mode] = std::move(entry);
  }
  return table;
}

// Objects with exactly `members` members whose keys all read.
bool EntryShape(const Json::Value& element, Json::ArrayIndex members) {
  return element.isObject() && element.size() == members;
}

DynamicCodecParams ReadDynamicCodecParams(const Json::Value& object) {
  DynamicCodecParams params;
  JsonGetBool(object, "enable", params.enable);
  const Json::Value* priorities = ConfigMember(object, "codec_priority_list");
  if (priorities && priorities->isArray()) {
    for (const Json::Value& element : *priorities) {
      CodecPriorityEntry entry;
      if (EntryShape(element, 4) && JsonGetString(element, "codec", entry.codec) &&
          JsonGetString(element, "codec_preset", entry.codec_preset) &&
          JsonGetInt(element, "min_pixels", entry.min_pixels) &&
          JsonGetInt(element, "max_pixels", entry.max_pixels)) {
        params.codec_priority_list.push_back(std::move(entry));
      }
    }
  }
  const std::pair<const char*, int32_t> kCodecs[] = {{"quillvc1", 1}, {"h264", 0}};
  if (const Json::Value* qp = ConfigMember(object, "codec_resoluion_qp"); qp && qp->isObject()) {
    for (const auto& [name, kind] : kCodecs) {
      const Json::Value* list = ConfigMember(*qp, name);
      if (!list || !list->isArray()) continue;
      for (const Json::Value& element : *list) {
        CodecQpEntry entry;
        if (EntryShape(element, 3) && JsonGetInt(element, "pixels", entry.pixels) &&
            JsonGetInt(element, "min_qp", entry.min_qp) &&
            JsonGetInt(element, "max_qp", entry.max_qp)) {
          params.codec_resoluion_qp[kind].push_back(entry);
        }
      }
    }
  }
  if (const Json::Value* ratio = ConfigMember(object, "codec_resolution_bitrate_compression_ratio");
      ratio && ratio->isObject()) {
    for (const auto& [name, kind] : kCodecs) {
      const Json::Value* list = ConfigMember(*ratio, name);
      if (!list || !list->isArray()) continue;
      for (const Json::Value& element : *list) {
        CodecCompressionEntry entry;
        if (EntryShape(element, 2) && JsonGetInt(element, "pixels", entry.pixels) &&
            JsonGetFloat(element, "compression_ratio", entry.compression_ratio)) {
          params.codec_resolution_bitrate_compression_ratio[kind].push_back(entry);
        }
      }
    }
  }
  return params;
}

std::optional<std::vector<QualityTableRow>> ReadQualityRows(const Json::Value& mode,
                                                            const char* name) {
  const Json::Value* rows = ConfigMember(mode, name);
  if (!rows || !rows->isArray()) return std::nullopt;
  std::vector<QualityTableRow> out;
  for (const Json::Value& row : *rows) {
    QualityTableRow entry;
    if (row.isArray() && row.size() == 3 && row[0u].isNumeric() && row[1u].isNumeric() &&
        row[2u].isNumeric() && JsonAsUInt(row[0u], entry.pixels) &&
        JsonAsInt(row[1u], entry.second) && JsonAsInt(row[2u], entry.third)) {
      out.push_back(entry);
    }
  }
  return out;
}

VideoQualityConfigure ReadQualityPreset(const Json::Value& object) {
  VideoQualityConfigure preset;
  std::string mode;
  if (JsonGetString(object, "mode", mode)) {
    preset.mode = mode == "balance" ? 0 : mode == "clear" ? 1 : mode == "smooth" ? 2 : 4;
  }
  ConfigRead(object, "vc1_birate_ratio", preset.vc1_birate_ratio);
  const std::pair<const char*, std::optional<VideoQualityModeConfigure>*> kSets[] = {
      {"balance", &preset.balance}, {"clear", &preset.clear}, {"smooth", &preset.smooth}};
  for (const auto& [name, slot] : kSets) {
    const Json::Value* set = ConfigMember(object, name);
    if (!set) continue;
    VideoQualityModeConfigure g;
    g.bitrate_table = ReadQualityRows(*set, "bitrate_table");
    g.content_table = ReadQualityRows(*set, "content_table");
    const Json::Value& src = *set;
    const bool old_layout = false;
    VX_CFG_QUALITY_MODE(VX_CFG_READ)
    *slot = std::move(g);
  }
  return preset;
}

SubDynamicPerfConfigure ReadSubDynamicPerf(const Json::Value& src) {
  SubDynamicPerfConfigure g;
  const bool old_layout = false;
  VX_CFG_SUB_DYNAMIC_PERF(VX_CFG_READ)
  const std::pair<const char*, std::optional<std::vector<int32_t>>*> kRoutes[] = {
      {"screen.route", &g.screen_route}, {"camera.route", &g.camera_route}};
  for (const auto& [path, route] : kRoutes) {
    const Json::Value* list = ConfigMember(src, path);
    if (!list) continue;
    std::vector<int32_t> states;
    if (list->isArray()) {
      for (const Json::Value& element : *list) {
        if (element.isString()) states.push_back(RouteStateFromName(element.asString()));
      }
    }
    *route = std::move(states);
  }
  return g;
}

void ReadCompetition(const Json::Value& src, VnmConfigure& g) {
  VnmConfigure& vnm = g;
  const bool old_layout = false;
  VX_CFG_VNM_COMPETITION_ALIAS(VX_CFG_ALIAS)
  VX_CFG_VNM_COMPETITION(VX_CFG_READ)
}

}  // namespace

// ---------------------------------------------------------------- document

bool EngineConfigure::ReadUseOldConfigure(const Json::Value& root) {
  std::optional<bool> flag;
  const Json::Value& vnm = EitherSection(root, "VNM", "engine_VNM");
  ConfigRead(vnm, "use_old_configure", flag);
  return flag.value_or(true);
}

// Parses the text into `parsed` and answers the root to read (the non-empty
// fix_config_test member when there is one) with its layout flag; null,
// logged, when the text is not JSON.
const Json::Value* EngineConfigure::OpenDocument(const std::string& text, Json::Value& parsed,
                                                 bool& old_layout) {
  if (!JsonParse(text, parsed)) {
    VD_LOG_TAG(::vedodado::kLogError, kEngineTag) << "Failed Parse VedodADO-Engine ";
    return nullptr;
  }
  const Json::Value* root = &parsed;
  const Json::Value* fix = ConfigMember(parsed, "fix_config_test");
  if (fix && (fix->isObject() || fix->isArray()) && fix->size() > 0) {
    VD_LOG_TAG(::vedodado::kLogWarning, kEngineTag) << "fix_config_test config set!";
    root = fix;
  }
  old_layout = ReadUseOldConfigure(*root);
  VD_LOG_TAG(::vedodado::kLogWarning, kEngineTag)
      << "use_old_configure: " << (old_layout ? 1 : 0);
  return root;
}

// The groups both documents rebuild from their defaults.
void EngineConfigure::ParseNetworkGroups(const Json::Value& root, bool old_layout,
                                         NetworkGroups& out) {
  ParseAnmSection(root, out.audio, old_layout);
  if (old_layout) {
    ParseVnmSectionsOld(root, out.network);
    ParseNetworkHistoryFrameCtl(root, out.history);
    ParseNetworkRedundantRatio(root, out.redundant);
  } else {
    ParseVnmSectionsNew(root, out.network, out.p2p, out.history, out.redundant);
  }
}

int EngineConfigure::ParseFull(const std::string& text) {
  if (text.empty()) {
    VD_LOG_TAG(::vedodado::kLogWarning, kEngineTag) << "configure string is empty";
    audio = AnmConfigure();
    network = VnmConfigure();
    video_process = VpmConfigure();
    video_codecs = VideoCodecsConfigure();
    log = EngineLogConfigure();
    targetCodec.clear();
    targetAudioCodec.clear();
    bg_stop_dec.reset();
    sim_fallback = SimFallbackConfigure();
    p2p = P2pNetworkConfigure();
    ice_timeout.reset();
    return 0;
  }
  Json::Value parsed;
  bool old_layout = true;
  const Json::Value* root = OpenDocument(text, parsed, old_layout);
  if (!root) return -1;

  NetworkGroups fresh;
  ParseNetworkGroups(*root, old_layout, fresh);
  AnmConfigure& new_audio = fresh.audio;
  VnmConfigure& new_network = fresh.network;
  P2pNetworkConfigure& new_p2p = fresh.p2p;
  HistoryFrameControlConfigure& new_history = fresh.history;
  RedundantRatioConfigure& new_redundant = fresh.redundant;
  ParseNetworkP2p(*root, new_p2p, old_layout);

  VideoCodecsConfigure new_codecs;
  const Json::Value& codecs = EitherSection(*root, "video_codecs", "engine_videocodec");
  if (!codecs.isNull()) ParseVideoCodecs(codecs, new_codecs);

  std::optional<std::string> target_codec, target_screen_codec, target_audio_codec;
  ConfigRead(*root, "targetCodec", target_codec);
  ConfigRead(*root, "targetScreenCodec", target_screen_codec);

  VpmRateControlConfigure new_rate;
  ParseVpmRateControl(*root, new_rate);
  std::optional<bool> new_bg_stop_dec;
  ConfigRead(*root, "engine_VPM.bg_stop_dec", new_bg_stop_dec);
  SimFallbackConfigure new_fallback;
  ParseVpmSimFallback(*root, new_fallback);
  VpmConfigure new_vpm;
  ParseVpmEncoder(*root, new_vpm);
  PsnrConfigure new_psnr, new_screen_psnr;
  const Json::Value& psnr_section = Section(*root, "engine_VPM.psnr");
  if (!psnr_section.isNull()) ParsePsnrSettings(psnr_section, new_psnr);
  const Json::Value& screen_psnr_section = Section(*root, "engine_VPM.screen_psnr");
  if (!screen_psnr_section.isNull()) ParsePsnrSettings(screen_psnr_section, new_screen_psnr);

  RoiConfigure new_roi;
  int32_t qp_delta = 0;
  new_roi.enabled = false;
  if (ConfigReadRawInt(*root, "engine_VPM.roi.qp_delta", qp_delta) && qp_delta > 0) {
    new_roi.enabled = true;
    new_roi.qp_delta = qp_delta;
  }

  EngineLogConfigure new_log;
  ParseEngineLog(*root, new_log);
  PerformanceStatsConfigure new_stats;
  ReadStats(Section(*root, "engine_Performance.stats"), new_stats);
  PerfControllerConfigure new_perf_controller;
  ParsePerfController(*root, new_perf_controller);
  std::optional<bool> new_downloader;
  ConfigRead(*root, "engine_ResourceManager.enable_rtc_downloader", new_downloader);
  OnDemandConfigure new_ondemand;
  ReadOnDemand(*root, new_ondemand);
  std::optional<int32_t> new_ice_timeout;
  ConfigRead(*root, "engine_ICE.ice_timeout", new_ice_timeout);
  if (new_network.enable_ondemand_subscribe) {
    new_ondemand.enable = new_network.enable_ondemand_subscribe;
  }
  FirstFrameConfigure new_first_frame;
  ParseFirstFrame(*root, new_first_frame);
  std::optional<int32_t> new_room_clients;
  ConfigRead(*root, "roomClients", new_room_clients);
  ConfigRead(*root, "deviceScore", deviceScore);
  ConfigRead(*root, "encodeH264V1", encodeH264V1);
  SimPerfConfigure new_sim_perf;
  ParseSimPerf(*root, new_sim_perf);
  VideoEncLimitConfigure new_enc_limit;
  ReadEncLimit(Section(*root, "engine_VPM.videoEncCfg"), new_enc_limit);
  std::optional<bool> new_roi_hw;
  ConfigRead(*root, "engine_VPM.featMng.RoiPriorityUseHwEnc", new_roi_hw);
  PerfManagerConfigure new_perf_manager;
  ParsePerfManager(*root, new_perf_manager);
  ConfigRead(*root, "targetAudioCodec", target_audio_codec);
  std::optional<bool> new_mf_capture;
  ConfigRead(*root, "mf_capture_enable", new_mf_capture);
  std::string new_performance_table, new_enhance_table;
  if (const Json::Value* table = ConfigMember(*root, "performance_table")) {
    new_performance_table = table->toStyledString();
  }
  if (const Json::Value* table = ConfigMember(*root, "video_enhance_perf_table")) {
    new_enhance_table = table->toStyledString();
  }
  EncoderConfigList new_encoder_list, new_auto_sim_list;
  new_encoder_list.count = 0;
  ParseEncoderConfigList(*root, new_encoder_list);
  new_auto_sim_list.count = 0;
  ParseAutoSimConfigList(*root, new_auto_sim_list);
  EncoderSpecialConfigure new_encoder_special;
  ParseEncoderSpecialConfig(*root, new_encoder_special);
  DecoderSpecialConfigure new_decoder_special;
  ParseDecoderSpecialConfig(*root, new_decoder_special);
  ThreadPoolConfigure new_thread_pool;
  ReadThreadPool(Section(*root, "thread_manage.thread_pool"), new_thread_pool);

  audio = std::move(new_audio);
  network = std::move(new_network);
  video_process = std::move(new_vpm);
  rate_control = std::move(new_rate);
  video_codecs = std::move(new_codecs);
  psnr = new_psnr;
  screen_psnr = new_screen_psnr;
  roi = new_roi;
  log = std::move(new_log);
  targetCodec = target_codec.value_or(std::string());
  targetScreenCodec = target_screen_codec.value_or(std::string());
  targetAudioCodec = target_audio_codec.value_or(std::string());
  bg_stop_dec = new_bg_stop_dec;
  sim_fallback = new_fallback;
  ondemand = new_ondemand;
  first_frame = new_first_frame;
  sim_perf = new_sim_perf;
  perf_manager = new_perf_manager;
  roomClients = new_room_clients;
  video_enc_limit = new_enc_limit;
  RoiPriorityUseHwEnc = new_roi_hw;
  p2p = new_p2p;
  history_frame = new_history;
  ice_timeout = new_ice_timeout;
  encoder_list = new_encoder_list;
  auto_sim_list = new_auto_sim_list;
  stats = new_stats;
  perf_controller = std::move(new_perf_controller);
  enable_rtc_downloader = new_downloader;
  mf_capture_enable = new_mf_capture;
  encoder_special = new_encoder_special;
  decoder_special = new_decoder_special;
  redundant_ratio = new_redundant;
  thread_pool = new_thread_pool;
  performance_table = std::move(new_performance_table);
  video_enhance_perf_table = std::move(new_enhance_table);
  return 0;
}

int EngineConfigure::ParseUpdate(const std::string& text) {
  if (text.empty()) {
    VD_LOG_TAG(::vedodado::kLogWarning, kEngineTag) << "configure string is empty";
    return 0;
  }
  Json::Value parsed;
  bool old_layout = true;
  const Json::Value* root = OpenDocument(text, parsed, old_layout);
  if (!root) return -1;
  NetworkGroups fresh;
  ParseNetworkGroups(*root, old_layout, fresh);
  audio = std::move(fresh.audio);
  network = std::move(fresh.network);
  p2p = fresh.p2p;
  history_frame = fresh.history;
  redundant_ratio = fresh.redundant;
  return 0;
}

// ------------------------------------------------------------------- audio

void EngineConfigure::ParseAnmSection(const Json::Value& root, AnmConfigure& g, bool old_layout) {
  AnmConfigure& audio = g;
  const Json::Value& section = EitherSection(root, "ANM", "engine_ANM");
  if (!section.isNull()) {
    {
      const Json::Value& src = Section(section, old_layout ? "opus" : "codec");
      VX_CFG_ANM_CODEC(VX_CFG_READ)
    }
    const Json::Value* enc_owner = &section;
    if (!old_layout && ConfigHas(section, "codec")) enc_owner = ConfigMember(section, "codec");
    const Json::Value& enc_param = Section(*enc_owner, "enc_param");
    {
      const Json::Value& src = enc_param;
      VX_CFG_ANM_ENC_PARAM(VX_CFG_READ)
    }
    ParseAudioJitterBuffer(section, g, old_layout);
    g.default_audio_codec = std::string("opus");
    if (old_layout) {
      ConfigRead(section, "default_audio_codec", g.default_audio_codec);
    } else if (!enc_param.isNull()) {
      ConfigRead(enc_param, "default_audio_codec", g.default_audio_codec);
    }
    {
      const Json::Value& src = section;
      VX_CFG_ANM_OWN(VX_CFG_READ)
    }
    if (!old_layout) ConfigRead(section, "enable_screen_mline", g.enable_screen_mline);
  }
  if (old_layout) {
    ConfigRead(root, "engine_rtcAudioEngine.screenaudio.mline_enable", g.enable_screen_mline);
  }
  if (!section.isNull()) {
    {
      const Json::Value& src = Section(section, "retrans");
      VX_CFG_ANM_RETRANS(VX_CFG_READ)
    }
    {
      const Json::Value& src = Section(section, "fec");
      VX_CFG_ANM_FEC_ALIAS(VX_CFG_ALIAS)
      VX_CFG_ANM_FEC(VX_CFG_READ)
    }
  }
  if (!section.isNull() || old_layout) {
    ParseAudioForwardRetransmit(old_layout ? root : section, g, old_layout);
  }
  VD_LOG_TAG(::vedodado::kLogWarning, kEngineTag)
      << "ANM config:" << "use dtx: " << OptionalBoolText(g.use_dtx)
      << ", use inband fec: " << OptionalBoolText(g.useInbandfec)
      << ", enable mline: " << OptionalBoolText(g.enable_screen_mline);
}

void EngineConfigure::ParseAudioJitterBuffer(const Json::Value& anm, AnmConfigure& g,
                                             bool old_layout) {
  AnmConfigure& audio = g;
  const Json::Value& section = EitherSection(anm, "jb_param", "jitterbuffer");
  if (section.isNull()) return;
  {
    const Json::Value& src = section;
    VX_CFG_ANM_JB(VX_CFG_READ)
    VX_CFG_ANM_JB_ALIAS(VX_CFG_ALIAS)
  }
  {
    const Json::Value& src = PassGroup(section, "peak_detector", old_layout);
    VX_CFG_ANM_JB_PEAK(VX_CFG_READ)
  }
  {
    const Json::Value& src = PassGroup(section, "histogram", old_layout);
    VX_CFG_ANM_JB_HISTOGRAM(VX_CFG_READ)
  }
  {
    const Json::Value& src = PassGroup(section, "plc", old_layout);
    VX_CFG_ANM_JB_PLC(VX_CFG_READ)
  }
  VD_LOG_TAG(::vedodado::kLogWarning, kEngineTag)
      << "Config neteq: max_packet_num: " << g.maxpacket.value_or(100)
      << " max_jb_delay: " << g.maxdelay.value_or(1280)
      << " buffer_level: " << g.buffer_level.value_or(12)
      << " audio_stall_thld:" << g.audio_stall_thresh.value_or(80);
}

void EngineConfigure::ParseAudioForwardRetransmit(const Json::Value& parent, AnmConfigure& g,
                                                  bool old_layout) {
  const Json::Value* section = ConfigMember(parent, "audio_forwardretransmit");
  if (!section) return;
  const Json::Value& src = *section;
  VX_CFG_ANM_FORWARD(VX_CFG_READ)
  VD_LOG_TAG(::vedodado::kLogWarning, kEngineTag)
      << "Config audio_forward_retransmit enable:"
      << g.support_audio_forward_retransmit.value_or(false)
      << " threshold_once:" << g.threshold_once.value_or(0.1f)
      << " threshold_twice:" << g.threshold_twice.value_or(0.25f)
      << " threshold_thice:" << g.threshold_thrice.value_or(0.55f)
      << " threshold_fourth:" << g.threshold_fourth.value_or(1.0f)
      << " allow_maxdelay:" << g.allow_delay_max.value_or(400)
      << " low_rtt:" << g.low_rtt.value_or(100) << " high_rtt:" << g.high_rtt.value_or(400)
      << " max_audio_retransmit_kbps:" << g.audio_retrans_max_kbps.value_or(280);
}

void EngineConfigure::ParseLtr(const Json::Value& vnm_object, VnmConfigure& g) {
  const Json::Value& section = EitherSection(vnm_object, "rtx_ltr", "ltr");
  if (section.isNull()) return;
  const bool old_layout = false;
  {
    const Json::Value& src = section;
    VX_CFG_VNM_LTR(VX_CFG_READ)
  }
  if (const Json::Value* low_delay = ConfigMember(section, "low_delay_jb_param")) {
    const Json::Value& src = *low_delay;
    VX_CFG_VNM_LTR_LOW_DELAY(VX_CFG_READ)
    VD_LOG_TAG(::vedodado::kLogError, kEngineTag)
        << "Config ltr low_delay_jb_param:" << " low_delay_noise_std_devs:"
        << " low_delay_adaptive_min_ms:" << g.ltr_low_delay_adaptive_min_ms.value_or(150)
        << " low_delay_adaptive_max_ms:" << g.ltr_low_delay_adaptive_max_ms.value_or(400)
        << " low_jitter_update_interval_ms:" << g.ltr_low_jitter_update_interval_ms.value_or(50)
        << " limit_extrapolate_localtime_ms:"
        << g.ltr_limit_extrapolate_localtime_ms.value_or(-1)
        << " max_jitter_by_frame_bps_var_ms:"
        << g.ltr_max_jitter_by_frame_bps_var_ms.value_or(-1)
        << " stall_count_timeout_ms:" << g.ltr_stall_count_timeout_ms.value_or(30000);
  }
  const Json::Value& src = section;
  VX_CFG_VNM_LTR_TAIL(VX_CFG_READ)
  VD_LOG_TAG(::vedodado::kLogError, kEngineTag)
      << "Config ltr of net:" << " enable_ltr:" << g.enable_ltr.value_or(false)
      << " pli_multi_factor:" << g.pli_multi_factor.value_or(2.0f)
      << " jb_request_ltr_multi_factor:" << g.jb_request_ltr_multi_factor.value_or(2.0f)
      << " jb_request_min_ltr_multi_factor:" << g.jb_request_min_ltr_multi_factor.value_or(1.5f)
      << " active_ltr_mode:" << g.active_ltr_mode.value_or(0)
      << " ltr_need_more_fec:" << g.ltr_need_more_fec.value_or(false)
      << " remove_hist_before_ack_frame_n:" << g.remove_hist_before_ack_frame_n.value_or(0);
}

void EngineConfigure::ParseShare(const Json::Value& vnm_object, VnmConfigure& vnm) {
  const Json::Value* share = ConfigMember(vnm_object, "share");
  if (!share) return;
  const Json::Value& src = *share;
  const bool old_layout = true;
  VX_CFG_VNM_SHARE_OLD_ALIAS(VX_CFG_ALIAS)
}

void EngineConfigure::ParseBandwidthStrategy(const Json::Value& strategy,
                                             BandwidthStrategyConfigure& g) {
  const bool old_layout = false;
  {
    const Json::Value& src = strategy;
    VX_CFG_BW_STRATEGY(VX_CFG_READ)
  }
  const Json::Value* experimental = ConfigMember(strategy, "experimental");
  if (!experimental) return;
  BandwidthExperimentalConfigure block;
  {
    BandwidthExperimentalConfigure& g = block;
    const Json::Value& src = *experimental;
    VX_CFG_BW_EXPERIMENTAL(VX_CFG_READ)
  }
  g.experimental = block;
}

void EngineConfigure::ParseDesiredBwa(const Json::Value& vnm_object, VnmConfigure& g) {
  const Json::Value* section = ConfigMember(vnm_object, "desired_bwa");
  if (!section) return;
  const Json::Value& src = *section;
  const bool old_layout = false;
  VX_CFG_VNM_DESIRED_BWA(VX_CFG_READ)
  const std::pair<const char*, BandwidthStrategyConfigure*> strategies[] = {
      {"audio_strategy", &g.audio_strategy},
      {"video_strategy", &g.video_strategy},
      {"screen_strategy", &g.screen_strategy}};
  for (const auto& [name, record] : strategies) {
    if (const Json::Value* strategy = ConfigMember(src, name)) {
      ParseBandwidthStrategy(*strategy, *record);
    }
  }
}

void EngineConfigure::ParseNetQualityReport(const Json::Value& vnm_object, VnmConfigure& vnm,
                                            bool old_layout) {
  const Json::Value* section = ConfigMember(vnm_object, "net_quality_report");
  if (!section) return;
  const Json::Value& src = *section;
  NetQualityReportConfigure& g = vnm.net_quality_report;
  VX_CFG_NET_QUALITY(VX_CFG_READ)
  VX_CFG_NET_QUALITY_ALIAS(VX_CFG_ALIAS)
  VD_LOG_TAG(::vedodado::kLogInfo, kEngineTag)
      << "Config net quality report enable:" << g.enable.value_or(true)
      << " bw_ratio_factor_enable:" << g.enable_bw_ratio_factor.value_or(true)
      << " qoe_related_enable:" << g.enable_qoe_related.value_or(true)
      << " cpu_usage_enable:" << g.enable_cpu_usage.value_or(true)
      << " audio_dtx_enable:" << g.enable_audio_dtx.value_or(true)
      << " qos_rtt:" << g.qos_rtt.value_or(1000)
      << " bw_extreme_low_thresh:" << g.bw_extreme_low_thresh.value_or(100)
      << " bw_low_thresh:" << g.bw_low_thresh.value_or(300)
      << " bw_low_addtion:" << g.bw_low_addtion.value_or(200);
}

void EngineConfigure::ParseExlowBandwidth(const Json::Value& vnm_object, VnmConfigure& g) {
  const Json::Value* section = ConfigMember(vnm_object, "exlow_bandwidth");
  if (!section) return;
  const Json::Value& src = *section;
  const bool old_layout = false;
  VX_CFG_VNM_EXLOW(VX_CFG_READ)
  VD_LOG_TAG(::vedodado::kLogWarning, kEngineTag)
      << "Config extreme bandwidth support, enable:"
      << g.enable_extreme_low_bandwidth_support.value_or(false)
      << ", report_control_video_low_threshold"
      << g.report_control_video_low_threshold.value_or(50)
      << ", tccfb_control_limit_bandwidth_bps:"
      << g.tccfb_control_bandwidth_threshold.value_or(50000);
}

void EngineConfigure::ParseNtpSync(const Json::Value& vnm_object, VnmConfigure& g) {
  const Json::Value* section = ConfigMember(vnm_object, "ntp_sync");
  if (!section) return;
  const Json::Value& src = *section;
  const bool old_layout = false;
  VX_CFG_VNM_NTP_SYNC(VX_CFG_READ)
  int32_t stable = 0;
  if (ConfigReadRawInt(src, "use_stable_remote_ntp_offset", stable)) {
    g.use_stable_remote_ntp_offset = stable != 0 ? 1 : 0;
  }
}

void EngineConfigure::ParseRtpRtcp(const Json::Value& vnm_object, VnmConfigure& g) {
  const Json::Value* section = ConfigMember(vnm_object, "rtp_rtcp");
  if (!section) return;
  const Json::Value& src = *section;
  const bool old_layout = false;
  VX_CFG_VNM_RTP_RTCP(VX_CFG_READ)
  VD_LOG_TAG(::vedodado::kLogWarning, kEngineTag)
      << "Config rtp_rtcp, enable_xr_stream_bitrate_send:"
      << g.enable_xr_stream_bitrate_send.value_or(false);
}

// ----------------------------------------------------------- video network

namespace {

void ReadStallThreshold(const Json::Value& vnm, VnmConfigure& g) {
  int32_t value = 500;
  if (ConfigReadRawInt(vnm, "video_stall_threshold", value)) {
    value = std::min(std::max(value, 0), 4000);
    g.video_stall_threshold = value;
  }
  VD_LOG_TAG(::vedodado::kLogWarning, kEngineTag)
      << "VNM config: video_stall_threshold: " << value;
}

}  // namespace

void EngineConfigure::ParseVnmSectionsOld(const Json::Value& root, VnmConfigure& g) {
  const Json::Value& src = EitherSection(root, "VNM", "engine_VNM");
  if (src.isNull()) return;
  const bool old_layout = true;
  ReadStallThreshold(src, g);
  ConfigRead(src, "enable_network_configure_update", g.enable_network_configure_update);
  ParseLossBwe(src, g, true);
  ParseTccBwe(src, g, true);
  ParseNetest(src, g);
  ParseLtr(src, g);
  ParseMain(src, g, true);
  ParseActiveProber(src, g, true);
  ParseShare(src, g);
  ParseSendPriority(src, g);
  ConfigRead(src, "enable_ondemand_subscribe", g.enable_ondemand_subscribe);
  ReadRow(src, old_layout, "", "jitter_buffer.frame_buffer_accumulation_time_limit",
          g.frame_buffer_accumulation_time_limit, R(0, 50000));
  ReadRow(src, old_layout, "", "jitter_buffer.packet_buffer_max_size", g.packet_buffer_max_size,
          R(0, 51200));
  ReadRow(src, old_layout, "", "jitter_buffer.jb_ts_check_enabled", g.jb_ts_check_enabled, ANY);
  ParseDesiredBwa(src, g);
  if (ConfigHas(src, "rtcmediagateway")) {
    int32_t value = -1;
    ConfigReadRawInt(src, "rtcmediagateway.pli_schedule_time_ms", value);
    VX_CFG_VNM_GATEWAY(VX_CFG_READ)
    VD_LOG_TAG(::vedodado::kLogWarning, kEngineTag)
        << "Config mediagateway pli_schedule_time_ms:" << value;
  }
  ParseNetQualityReport(src, g, true);
  ParseNtpSync(src, g);
  ParseRtpRtcp(src, g);
  ParseExlowBandwidth(src, g);
}

void EngineConfigure::ParseVnmSectionsNew(const Json::Value& root, VnmConfigure& g,
                                          P2pNetworkConfigure& p2p,
                                          HistoryFrameControlConfigure& history,
                                          RedundantRatioConfigure& redundant) {
  const Json::Value& src = EitherSection(root, "VNM", "engine_VNM");
  if (src.isNull()) return;
  const bool old_layout = false;
  ConfigRead(src, "enable_network_configure_update", g.enable_network_configure_update);
  ParseBwest(src, g);
  ParseRetrans(src, g, redundant);
  ParsePacer(src, g, p2p);
  ParsePli(src, g, p2p);
  ParseRtcp(src, g);
  ParseMain(src, g, false);
  VX_CFG_VNM_OWN_LATE(VX_CFG_READ)
  ParseLtr(src, g);
  ParseDesiredBwa(src, g);
  ParseNetQualityReport(src, g, false);
  ParseRtpRtcp(src, g);
  ParseExlowBandwidth(src, g);
  ReadHistory(src, false, history);
  ParseNtpSync(src, g);
}

void EngineConfigure::ParseNetworkHistoryFrameCtl(const Json::Value& root,
                                                  HistoryFrameControlConfigure& g) {
  const Json::Value& src = Section(root, "engine_network");
  ReadHistory(src, true, g);
  if (ConfigHas(src, "history_frame_ctl")) {
    VD_LOG_TAG(::vedodado::kLogWarning, kEngineTag)
        << "Config engine_network history_frame_ctl allow_history_frame_control:"
        << g.allow_history_frame_control.value_or(true)
        << " allow_history_forward_send:" << g.allow_history_forward_send.value_or(true)
        << " pacerfree_forwardrtx:" << g.pacerfree_forwardrtx.value_or(true)
        << " forwardrtx_limit_period_ms:" << g.forwardrtx_limit_period_ms.value_or(0)
        << " notallowsend_min_unacked_packets:"
        << g.notallowsend_min_unacked_packets.value_or(10)
        << " frame_unactive_ms:" << g.frame_unactive_ms.value_or(5000);
  }
}

void EngineConfigure::ParseNetworkRedundantRatio(const Json::Value& root,
                                                 RedundantRatioConfigure& g) {
  const Json::Value& src = Section(root, "engine_network");
  if (src.isNull()) return;
  const bool old_layout = true;
  VX_CFG_REDUNDANT(VX_CFG_READ)
  float video = 0, share = 0;
  if (const Json::Value* v = ConfigMember(src, "video_max_redundant_ratio")) JsonAsFloat(*v, video);
  if (const Json::Value* v = ConfigMember(src, "share_max_redundant_ratio")) JsonAsFloat(*v, share);
  VD_LOG_TAG(::vedodado::kLogWarning, kEngineTag)
      << "Config engine_network max_redundant_ratio:" << " video_max_redundant_ratio = "
      << video << " share_max_redundant_ratio = " << share;
}

void EngineConfigure::ParseNetworkP2p(const Json::Value& root, P2pNetworkConfigure& g,
                                      bool old_layout) {
  const Json::Value& src = Section(root, "engine_network");
  VX_CFG_P2P(VX_CFG_READ)
}

void EngineConfigure::ParsePacerMediaCtrlThres(const Json::Value& source, VnmConfigure& g) {
  const Json::Value& src = Section(source, "pacer_media_ctrl_thres");
  const bool old_layout = false;
  VX_CFG_VNM_PACER_THRES(VX_CFG_READ)
}

void EngineConfigure::ParseMain(const Json::Value& vnm_object, VnmConfigure& g, bool old_layout) {
  VnmConfigure& vnm = g;
  static constexpr const char* kPasses[] = {"rtx_fec", "fec", "jitterbuffer"};
  const int passes = old_layout ? 1 : 3;
  for (int pass = 0; pass < passes; ++pass) {
    const Json::Value* source = ConfigMember(vnm_object, kPasses[pass]);
    if (!source) continue;
    {
      const Json::Value& src = *source;
      VX_CFG_VNM_PACING(VX_CFG_READ)
      ParsePacerMediaCtrlThres(src, g);
      VX_CFG_VNM_PADDING(VX_CFG_READ)
      VX_CFG_VNM_RETRANSMIT(VX_CFG_READ)
    }
    {
      const Json::Value* fec = source;
      if (!old_layout && ConfigHas(vnm_object, "fec")) fec = ConfigMember(vnm_object, "fec");
      const Json::Value& src = *fec;
      VX_CFG_VNM_FEC(VX_CFG_READ)
    }
    {
      const Json::Value& src = *source;
      VX_CFG_VNM_FEC_STRATEGY(VX_CFG_READ)
      VX_CFG_VNM_JB_ADAPT(VX_CFG_READ)
      {
        const Json::Value& src = PassGroup(*source, "role_adaptive", old_layout);
        VX_CFG_VNM_ROLE(VX_CFG_READ)
      }
      {
        const Json::Value& src = PassGroup(*source, "avsync", old_layout);
        VX_CFG_VNM_AVSYNC(VX_CFG_READ)
      }
      {
        const Json::Value& src = PassGroup(*source, "congestion", old_layout);
        VX_CFG_VNM_CONGESTION(VX_CFG_READ)
      }
      {
        const Json::Value& src = PassGroup(*source, "delay_render", old_layout);
        VX_CFG_VNM_DELAY_RENDER(VX_CFG_READ)
      }
      VX_CFG_VNM_JITTER(VX_CFG_READ)
      VX_CFG_VNM_JITTER_ALIAS(VX_CFG_ALIAS)
      bool smooth_render = false;
      {
        const Json::Value& src = PassGroup(*source, "smooth_render", old_layout);
        VX_CFG_VNM_SMOOTH(VX_CFG_READ)
        std::optional<bool> smooth;
        ConfigRead(src, "enable_smooth_render", smooth);
        smooth_render = smooth.value_or(false);
      }
      if (!old_layout) {
        int32_t stall = 0;
        if (ConfigReadRawInt(src, "video_stall_threshold", stall)) {
          g.video_stall_threshold = std::min(std::max(stall, 0), 4000);
        }
      }
      int32_t burst = 0;
      if (ConfigReadRawInt(src, "burst_loss_detect_enabled", burst) && burst >= 100 &&
          burst <= 10000) {
        g.burst_loss_detect_enabled = true;
      }
      VX_CFG_VNM_PLI(VX_CFG_READ)
      VX_CFG_VNM_PLI_ALIAS(VX_CFG_ALIAS)
      if (ConfigHas(src, "disable_nack_in_white_box_test")) {
        ConfigRead(src, "disable_nack_in_white_box_test", g.disable_nack_in_white_box_test);
        VD_LOG_TAG(::vedodado::kLogError, kEngineTag)
            << "Warning !!!!!!!! disable nack ,check if is white box test!!!!!!!";
      }
      int32_t bitrate = 0;
      if (ConfigReadRawInt(src, "min_pli_extend_handle_bitrate", bitrate) && bitrate >= 0 &&
          bitrate <= 1000) {
        g.min_pli_extend_handle_bitrate = bitrate * 1000;
      }
      {
        const Json::Value& src = PassGroup(*source, "low_delay", old_layout);
        std::optional<bool> low_delay;
        ConfigRead(src, "enable_low_delay_jitter_mode", low_delay);
        if (low_delay && !smooth_render) g.enable_low_delay_jitter_mode = low_delay;
        VX_CFG_VNM_LOW_DELAY(VX_CFG_READ)
      }
      VX_CFG_VNM_JB_TAIL(VX_CFG_READ)
      VX_CFG_VNM_FEEDBACK(VX_CFG_READ)
      VX_CFG_VNM_FEEDBACK_ALIAS(VX_CFG_ALIAS)
      VX_CFG_VNM_PASS_LAST(VX_CFG_READ)
    }
    VD_LOG_TAG(::vedodado::kLogWarning, kEngineTag)
        << "Config RTX-FEC: use_rtx: " << g.use_rtx.value_or(true)
        << " use_fec: " << g.use_fec.value_or(true)
        << " pacer_delay: " << g.pacer_delay.value_or(500)
        << " resend_times: " << g.resend_times.value_or(12);
  }
  if (const Json::Value* jitter = ConfigMember(vnm_object, "jitterbuffer")) {
    {
      const Json::Value& src = Section(*jitter, "delay_estimator");
      VX_CFG_VNM_DELAY_ESTIMATOR(VX_CFG_READ)
    }
    {
      const Json::Value& src = Section(*jitter, "avsync");
      VX_CFG_VNM_CLOSE_AV_SYNC_ALIAS(VX_CFG_ALIAS)
    }
    {
      const Json::Value& src = Section(*jitter, "flexible_render");
      VX_CFG_VNM_FLEXIBLE_RENDER(VX_CFG_READ)
    }
    {
      const Json::Value& src = Section(*jitter, "reference_finder");
      VX_CFG_VNM_REFERENCE_FINDER(VX_CFG_READ)
    }
  }
  const Json::Value& src = vnm_object;
  VX_CFG_VNM_AFTER_PASSES(VX_CFG_READ)
}

void EngineConfigure::ParseSendPriority(const Json::Value& holder, VnmConfigure& g) {
  const Json::Value* priorities = ConfigMember(holder, "send_priority");
  if (!priorities) return;
  static constexpr const char* kClasses[] = {"audio", "audio_retrans", "audio_fec",
                                             "video", "video_retrans", "video_fec",
                                             "share", "share_retrans", "share_fec"};
  std::map<int32_t, int32_t> map;
  for (int32_t cls = 0; cls < 9; ++cls) {
    std::optional<int32_t> value;
    if (ConfigRead(*priorities, kClasses[cls], value, R(0, 5))) map[cls] = *value;
  }
  if (!map.empty()) g.send_priority = std::move(map);
}

void EngineConfigure::ParsePacer(const Json::Value& vnm_object, VnmConfigure& vnm,
                                 P2pNetworkConfigure& p2p) {
  const Json::Value* pacer = ConfigMember(vnm_object, "pacer");
  if (!pacer) return;
  const Json::Value& src = *pacer;
  const bool old_layout = false;
  VX_CFG_PACER_ALIAS(VX_CFG_ALIAS)
  ParsePacerMediaCtrlThres(src, vnm);
  ParseSendPriority(src, vnm);
}

void EngineConfigure::ParseRetrans(const Json::Value& vnm_object, VnmConfigure& vnm,
                                   RedundantRatioConfigure& redundant) {
  if (!ConfigHas(vnm_object, "retrans")) return;
  const bool old_layout = false;
  if (const Json::Value* request = ConfigMember(vnm_object, "retrans.request")) {
    const Json::Value& src = *request;
    VX_CFG_RETRANS_REQUEST_ALIAS(VX_CFG_ALIAS)
    if (ConfigHas(src, "disable_nack_in_white_box_test")) {
      VD_LOG_TAG(::vedodado::kLogError, kEngineTag)
          << "Warning !!!!!!!! disable nack ,check if is white box test!!!!!!!";
    }
  }
  if (const Json::Value* response = ConfigMember(vnm_object, "retrans.response")) {
    const Json::Value& src = *response;
    VX_CFG_RETRANS_RESPONSE_ALIAS(VX_CFG_ALIAS)
  }
}

void EngineConfigure::ParsePli(const Json::Value& vnm_object, VnmConfigure& vnm,
                               P2pNetworkConfigure& p2p) {
  if (!ConfigHas(vnm_object, "pli")) return;
  const bool old_layout = false;
  if (const Json::Value* request = ConfigMember(vnm_object, "pli.request")) {
    const Json::Value& src = *request;
    VX_CFG_PLI_REQUEST_ALIAS(VX_CFG_ALIAS)
  }
  if (const Json::Value* response = ConfigMember(vnm_object, "pli.response")) {
    const Json::Value& src = *response;
    VX_CFG_PLI_RESPONSE_ALIAS(VX_CFG_ALIAS)
    int32_t bitrate = 0;
    if (ConfigReadRawInt(src, "min_pli_extend_handle_bitrate", bitrate) && bitrate >= 0 &&
        bitrate <= 1000) {
      vnm.min_pli_extend_handle_bitrate = bitrate * 1000;
    }
  }
}

void EngineConfigure::ParseRtcp(const Json::Value& vnm_object, VnmConfigure& vnm) {
  const Json::Value& src = EitherSection(vnm_object, "rtcp", "rtp_rtcp");
  if (src.isNull()) return;
  const bool old_layout = false;
  VX_CFG_RTCP_ALIAS(VX_CFG_ALIAS)
}

void EngineConfigure::ParseBwest(const Json::Value& vnm_object, VnmConfigure& vnm) {
  const Json::Value* bwest = ConfigMember(vnm_object, "bwest");
  if (!bwest) return;
  const bool old_layout = false;
  {
    const Json::Value& src = *bwest;
    VX_CFG_BWEST_ALIAS(VX_CFG_ALIAS)
  }
  if (const Json::Value* gcc = ConfigMember(*bwest, "gcc")) {
    ParseLossBwe(*gcc, vnm, false);
    ParseTccBwe(*gcc, vnm, false);
  }
  if (const Json::Value* netest = ConfigMember(*bwest, "netest")) {
    ConfigRead(*netest, "enable_netest", vnm.enable_netest);
    if (vnm.enable_netest.value_or(false)) {
      const Json::Value& src = *netest;
      VX_CFG_BWEST_NETEST_ALIAS(VX_CFG_ALIAS)
    }
  }
  ParseActiveProber(*bwest, vnm, false);
}

void EngineConfigure::ParseNetest(const Json::Value& vnm_object, VnmConfigure& g) {
  const Json::Value* netest = ConfigMember(vnm_object, "netest");
  if (!netest) return;
  const Json::Value& src = *netest;
  const bool old_layout = true;
  VX_CFG_VNM_NETEST_HEAD(VX_CFG_READ)
  if (!ConfigRead(src, "enable", g.enable_netest)) return;
  VX_CFG_VNM_NETEST(VX_CFG_READ)
  VD_LOG_TAG(::vedodado::kLogWarning, kEngineTag)
      << "Config netest enable:" << g.enable_netest.value_or(false)
      << " loss_keep:" << g.enable_losskeep.value_or(false);
}

void EngineConfigure::ParseLossBwe(const Json::Value& parent, VnmConfigure& g, bool old_layout) {
  const Json::Value* object = nullptr;
  if (old_layout) {
    object = ConfigMember(parent, "lossbwe");
    if (!object) return;
  } else {
    object = ConfigMember(parent, "lossbwe");
    if (!object) object = &parent;
  }
  const Json::Value& src = *object;
  std::optional<bool> enabled;
  if (!ConfigRead(src, old_layout ? "enable" : "enable_lossbwe", enabled)) return;
  VX_CFG_VNM_LOSSBWE(VX_CFG_READ)
  VD_LOG_TAG(::vedodado::kLogWarning, kEngineTag)
      << "Config lossbased enable:" << g.enable_lossbwe.value_or(false)
      << " lowloss:" << static_cast<int>(g.low_loss.value_or(0))
      << " highloss:" << static_cast<int>(g.high_loss.value_or(0));
}

void EngineConfigure::ParseTccBwe(const Json::Value& parent, VnmConfigure& g, bool old_layout) {
  const Json::Value* object = ConfigMember(parent, "tccbwe");
  if (old_layout && !object) return;
  if (!object) object = &parent;
  const Json::Value& src = *object;
  const char* enable_key = old_layout ? "enable" : "enable_delaybwe";
  if (!ConfigRead(src, enable_key, g.enable_delaybwe)) return;
  VX_CFG_VNM_TCCBWE(VX_CFG_READ)
  // The maximum must not be below the minimum read in this call, kept or not.
  int32_t min_read = 0;
  ConfigReadRawInt(src, "tcc_min_bwe", min_read);
  ConfigRead(src, "tcc_max_bwe", g.tcc_max_bwe, R(min_read, 65535));
  if (const Json::Value* competition = ConfigMember(src, "multi_stream_competition")) {
    ReadCompetition(*competition, g);
    VD_LOG_TAG(::vedodado::kLogInfo, kEngineTag)
        << "Config low_bw_padding_threshold_kbps:"
        << g.low_bw_padding_threshold_kbps.value_or(0);
  }
  VX_CFG_VNM_TCC_TAIL(VX_CFG_READ)
  VD_LOG_TAG(::vedodado::kLogWarning, kEngineTag)
      << "Config delaybased enable: " << g.enable_delaybwe.value_or(false)
      << " tcc_min_bwe: " << g.tcc_min_bwe.value_or(0)
      << " tcc_max_bwe: " << g.tcc_max_bwe.value_or(0);
}

void EngineConfigure::ParseActiveProber(const Json::Value& parent, VnmConfigure& g,
                                        bool old_layout) {
  const Json::Value* prober = ConfigMember(parent, "active_prober");
  if (!prober) return;
  const Json::Value& src = *prober;
  ConfigRead(src, "use_uplink_tcc_lossrate", g.use_uplink_tcc_lossrate);
  if (!ConfigRead(src, "enable", g.enable_active_prober) &&
      (old_layout || !ConfigRead(src, "enable_active_prober", g.enable_active_prober))) {
    return;
  }
  VX_CFG_VNM_PROBER(VX_CFG_READ)
  VD_LOG_TAG(::vedodado::kLogWarning, kEngineTag)
      << "Config active prober enable:" << g.enable_active_prober.value_or(false)
      << " use_uplink_tcc_lossrate:" << g.use_uplink_tcc_lossrate.value_or(false);
}

// ------------------------------------------------------------------- video

void EngineConfigure::ParseVideoCodecs(const Json::Value& section, VideoCodecsConfigure& g) {
  VideoCodecsConfigure& codecs = g;
  const Json::Value& src = section;
  const bool old_layout = false;
  VX_CFG_VIDEO_CODECS(VX_CFG_READ)
  VX_CFG_VIDEO_CODECS_LATE_ALIAS(VX_CFG_ALIAS)
  struct TableSlot {
    const char* path;
    std::optional<VXIntTriples>* table;
  };
  const TableSlot tables[] = {{"h264.threads_table", &g.h264_threads_table},
                              {"quillvc1.threads_table", &g.quillvc1_threads_table},
                              {"quillvc1scc.threads_table", &g.quillvc1scc_threads_table}};
  for (const TableSlot& slot : tables) {
    const Json::Value* table = ConfigMember(section, slot.path);
    if (!table || !table->isArray()) continue;
    VXIntTriples rows;
    ConfigReadTriples(*table, rows);
    *slot.table = std::move(rows);
  }
  if (const Json::Value* array = ConfigMember(section, "qsv.temporal_layer_array")) {
    if (array->isArray() && array->size() == 8) {
      std::vector<int32_t> layers(8);
      bool ok = true;
      for (Json::ArrayIndex i = 0; i < 8 && ok; ++i) ok = JsonAsInt((*array)[i], layers[i]);
      if (ok) g.temporal_layer_array = std::move(layers);
    }
  }
}

void EngineConfigure::ParseVpmRateControl(const Json::Value& root, VpmRateControlConfigure& g) {
  const Json::Value* vpm = ConfigMember(root, "engine_VPM");
  if (!vpm) return;
  const Json::Value& src = *vpm;
  const bool old_layout = false;
  VX_CFG_RATE_CONTROL(VX_CFG_READ)
  if (!ConfigRead(src, "rc.SccMaxQp", g.SccMaxQp)) ConfigRead(src, "rc.share_maxQP", g.SccMaxQp);
  if (!ConfigRead(src, "rc.SccMinQp", g.SccMinQp)) ConfigRead(src, "rc.share_minQP", g.SccMinQp);
  const Json::Value* table = ConfigMember(src, "auto_bitrate");
  if (!table) return;
  VXAutoBitrateTable out;
  if (table->isObject()) {
    for (const std::string& name : table->getMemberNames()) {
      const Json::Value& pairs = (*table)[name];
      int32_t pixels = 0;
      if (!pairs.isArray() || !AutoBitratePixels(name, pixels)) continue;
      std::vector<std::pair<int64_t, int64_t>> list;
      for (const Json::Value& pair : pairs) {
        int32_t fps = 0, kbps = 0;
        if (!pair.isArray() || pair.size() != 2 || !pair[0].isNumeric() || !pair[1].isNumeric() ||
            !JsonAsInt(pair[0], fps) || !JsonAsInt(pair[1], kbps) || fps <= 0 || kbps <= 0) {
          continue;
        }
        list.emplace_back(fps, static_cast<int64_t>(kbps) * 1000);
      }
      out[pixels] = std::move(list);
    }
  }
  g.auto_bitrate = std::move(out);
}

void EngineConfigure::ParseVpmSimFallback(const Json::Value& root, SimFallbackConfigure& g) {
  const Json::Value& src = Section(root, "engine_VPM.simfallback");
  const bool old_layout = false;
  VX_CFG_SIM_FALLBACK(VX_CFG_READ)
  int32_t value = 0;
  if (ConfigReadRawInt(src, "threshold", value)) g.threshold = static_cast<float>(value);
  if (ConfigReadRawInt(src, "resume_buffer", value)) g.resume_buffer = static_cast<float>(value);
}

void EngineConfigure::ParseVpmEncoder(const Json::Value& root, VpmConfigure& g) {
  const Json::Value* vpm = ConfigMember(root, "engine_VPM");
  if (!vpm) return;
  const Json::Value& src = *vpm;
  const bool old_layout = false;
  VX_CFG_VPM(VX_CFG_READ)
  int32_t gear = 0;
  if (ConfigReadRawInt(src, "pre_a.AllowHwEncUseGear", gear)) g.AllowHwEncUseGear = gear != 0;
  struct PixelSlot {
    const char* path;
    std::optional<std::vector<int32_t>>* field;
  };
  const PixelSlot pixels[] = {
      {"no_scaling.high_fps_share_frame_pixels", &g.high_fps_share_frame_pixels},
      {"no_scaling.share_frame_pixels", &g.share_frame_pixels},
      {"no_scaling.p2p_high_fps_share_frame_pixels", &g.p2p_high_fps_share_frame_pixels},
      {"no_scaling.p2p_share_frame_pixels", &g.p2p_share_frame_pixels}};
  for (const PixelSlot& slot : pixels) {
    const Json::Value* value = ConfigMember(src, slot.path);
    if (!value) continue;
    Json::Value wrapped(Json::arrayValue);
    wrapped.append(*value);
    VXIntTriples rows;
    ConfigReadTriples(wrapped, rows);
    if (rows.size() == 1) *slot.field = rows[0];
  }
  const std::pair<const char*, std::optional<VideoSendGradeTable>*> grades[] = {
      {"camera", &g.camera},
      {"simulast", &g.simulast},
      {"screen_share", &g.screen_share},
      {"screen_cast", &g.screen_cast},
      {"screen_cast_p2p", &g.screen_cast_p2p}};
  for (const auto& [name, table] : grades) {
    const std::string path = std::string("video_send_grade_config.") + name;
    if (const Json::Value* object = ConfigMember(src, path)) *table = ReadGradeTable(*object);
  }
  if (const Json::Value* params = ConfigMember(src, "video_send_dynamic_codec_params")) {
    g.video_send_dynamic_codec_params = ReadDynamicCodecParams(*params);
  }
  if (const Json::Value* quality = ConfigMember(src, "VideoQuality")) {
    g.VideoQuality = ReadQualityPreset(*quality);
  }
  if (const Json::Value* quality = ConfigMember(src, "ScreenVideoQuality")) {
    g.ScreenVideoQuality = ReadQualityPreset(*quality);
  }
  if (const Json::Value* perf = ConfigMember(src, "SubDynamicPerf")) {
    g.SubDynamicPerf = ReadSubDynamicPerf(*perf);
  }
  if (const Json::Value* entry = ConfigMember(src, "video_rcqualitymode_config.quillvc1")) {
    if (entry->isObject()) {
      RcQualityModeEntry mode;
      JsonGetBool(*entry, "enable", mode.enable);
      JsonGetInt(*entry, "min_duration_ms", mode.min_duration_ms);
      JsonGetInt(*entry, "min_switch_interval_ms", mode.min_switch_interval_ms);
      JsonGetFloat(*entry, "threshold", mode.threshold);
      g.video_rcqualitymode_config["quillvc1"] = mode;
    }
  }
}

void EngineConfigure::ParsePsnrSettings(const Json::Value& section, PsnrConfigure& g) {
  const Json::Value& src = section;
  const bool old_layout = false;
  VX_CFG_PSNR(VX_CFG_READ)
}

void EngineConfigure::ParseEngineLog(const Json::Value& root, EngineLogConfigure& g) {
  const Json::Value& src = root;
  const bool old_layout = false;
  VX_CFG_LOG(VX_CFG_READ)
  if (!ConfigRead(root, "quillLogLevel.quill_log_level", g.default_level)) {
    ConfigRead(root, "quillLogLevel.sdk_level", g.default_level);
  }
  std::optional<bool> show;
  if (ConfigRead(root, "quillLogLevel.show_filename", show)) g.show_filename = *show;
}

void EngineConfigure::ParsePerfController(const Json::Value& root, PerfControllerConfigure& g) {
  const Json::Value* section = ConfigMember(root, "engine_PerfController");
  if (!section) return;
  const Json::Value& src = *section;
  const bool old_layout = false;
  VX_CFG_PERF_CONTROLLER(VX_CFG_READ)
  std::vector<std::string> names;
  const Json::Value* list = ConfigMember(src, "perf_priority");
  if (list && list->isArray()) {
    for (const Json::Value& element : *list) {
      if (!element.isArray() || element.empty()) continue;
      const Json::Value& first = element[0u];
      std::string text;
      if (first.isNull()) {
        names.emplace_back();
      } else if (JsonAsString(first, text)) {
        names.push_back(std::move(text));
      }
    }
  }
  g.perf_priority = std::move(names);
}

void EngineConfigure::ParseFirstFrame(const Json::Value& root, FirstFrameConfigure& g) {
  const Json::Value& src = Section(root, "engine_firstFrame");
  const bool old_layout = false;
  VX_CFG_FIRST_FRAME(VX_CFG_READ)
}

void EngineConfigure::ParseSimPerf(const Json::Value& root, SimPerfConfigure& g) {
  SimPerfConfigure& sim_perf = g;
  const bool old_layout = false;
  {
    const Json::Value& src = Section(root, "engine_VPM.simPerf");
    VX_CFG_SIM_PERF(VX_CFG_READ)
  }
  const Json::Value& src = Section(root, "engine_VNM");
  VX_CFG_SIM_PERF_VNM_ALIAS(VX_CFG_ALIAS)
}

void EngineConfigure::ParsePerfManager(const Json::Value& root, PerfManagerConfigure& g) {
  PerfManagerConfigure& perf_manager = g;
  const bool old_layout = false;
  {
    const Json::Value& src = Section(root, "engine_VPM.perf_manager");
    VX_CFG_PERF_MANAGER(VX_CFG_READ)
  }
  const Json::Value& src = Section(root, "engine_VNM");
  VX_CFG_PERF_MANAGER_VNM_ALIAS(VX_CFG_ALIAS)
}

namespace {

void ParseEncoderEntries(const Json::Value& root, const char* prefix, EncoderConfigList& list) {
  const Json::Value* enc_cfg = ConfigMember(root, "engine_videocodec.enc_cfg");
  if (!enc_cfg) return;
  list.count = 0;
  for (int32_t index = 0; index < 4; ++index) {
    const std::string name = prefix + std::to_string(index);
    const Json::Value* object = ConfigMember(*enc_cfg, name);
    if (!object) continue;
    EncoderConfigEntry& g = list.entries[*list.count];
    g = EncoderConfigEntry();
    g.index = index;
    const Json::Value& src = *object;
    const bool old_layout = false;
    VX_CFG_ENCODER_ENTRY(VX_CFG_READ)
    list.count = *list.count + 1;
  }
}

}  // namespace

void EngineConfigure::ParseEncoderConfigList(const Json::Value& root, EncoderConfigList& list) {
  ParseEncoderEntries(root, "enc_", list);
}

void EngineConfigure::ParseAutoSimConfigList(const Json::Value& root, EncoderConfigList& list) {
  ParseEncoderEntries(root, "autoSim_", list);
}

void EngineConfigure::ParseEncoderSpecialConfig(const Json::Value& root,
                                                EncoderSpecialConfigure& g) {
  const Json::Value& src = Section(root, "engine_videocodec.specl_cfg");
  const bool old_layout = false;
  VX_CFG_ENCODER_SPECIAL(VX_CFG_READ)
}

void EngineConfigure::ParseDecoderSpecialConfig(const Json::Value& root,
                                                DecoderSpecialConfigure& g) {
  const Json::Value& src = Section(root, "engine_videocodec.specl_cfg");
  const bool old_layout = false;
  VX_CFG_DECODER_SPECIAL(VX_CFG_READ)
}

// -------------------------------------------------------------------- dump

std::string EngineConfigure::Dump() const {
  std::string out;
  VX_CFG_DUMP_GROUP("audio.", AnmConfigure, audio, VX_CFG_ANM_ALL)
  {
    const char* prefix = "network.";
    const VnmConfigure& g = network;
    VX_CFG_VNM_ALL(VX_CFG_DUMP)
    DumpLine(out, prefix, "send_priority", ConfigDumpText(g.send_priority));
  }
  const std::pair<const char*, const BandwidthStrategyConfigure*> strategies[] = {
      {"network.audio_strategy.", &network.audio_strategy},
      {"network.video_strategy.", &network.video_strategy},
      {"network.screen_strategy.", &network.screen_strategy}};
  for (const auto& [prefix, record] : strategies) {
    {
      const BandwidthStrategyConfigure& g = *record;
      VX_CFG_BW_STRATEGY(VX_CFG_DUMP)
      DumpLine(out, prefix, "experimental", g.experimental ? "present" : "-");
    }
    if (record->experimental) {
      const std::string block_prefix = std::string(prefix) + "experimental.";
      const char* prefix = block_prefix.c_str();
      const BandwidthExperimentalConfigure& g = *record->experimental;
      VX_CFG_BW_EXPERIMENTAL(VX_CFG_DUMP)
    }
  }
  VX_CFG_DUMP_GROUP("network.net_quality_report.", NetQualityReportConfigure, network.net_quality_report, VX_CFG_NET_QUALITY)
  {
    const char* prefix = "video_process.";
    const VpmConfigure& g = video_process;
    VX_CFG_VPM(VX_CFG_DUMP)
    DumpLine(out, prefix, "share_frame_pixels", IntListText(g.share_frame_pixels));
    DumpLine(out, prefix, "high_fps_share_frame_pixels",
             IntListText(g.high_fps_share_frame_pixels));
    DumpLine(out, prefix, "p2p_share_frame_pixels", IntListText(g.p2p_share_frame_pixels));
    DumpLine(out, prefix, "p2p_high_fps_share_frame_pixels",
             IntListText(g.p2p_high_fps_share_frame_pixels));
    std::string modes;
    for (const auto& [name, e] : g.video_rcqualitymode_config) {
      modes += name + ":" + std::to_string(e.enable) + "," + std::to_string(e.min_duration_ms) +
               "," + std::to_string(e.min_switch_interval_ms) + "," +
               ConfigDumpText(std::optional<float>(e.threshold)) + ";";
    }
    DumpLine(out, prefix, "video_rcqualitymode_config", "{" + modes + "}");
  }
  {
    const char* prefix = "video_process.";
    const VpmConfigure& vpm = video_process;
    DumpLine(out, prefix, "camera", GradeTableText(vpm.camera));
    DumpLine(out, prefix, "simulast", GradeTableText(vpm.simulast));
    DumpLine(out, prefix, "screen_share", GradeTableText(vpm.screen_share));
    DumpLine(out, prefix, "screen_cast", GradeTableText(vpm.screen_cast));
    DumpLine(out, prefix, "screen_cast_p2p", GradeTableText(vpm.screen_cast_p2p));
    DumpLine(out, prefix, "video_send_dynamic_codec_params",
             DynamicCodecText(vpm.video_send_dynamic_codec_params));
    const std::pair<const char*, const VideoQualityConfigure*> presets[] = {
        {"video_process.VideoQuality.", vpm.VideoQuality ? &*vpm.VideoQuality : nullptr},
        {"video_process.ScreenVideoQuality.", &vpm.ScreenVideoQuality}};
    for (const auto& [preset_prefix, preset] : presets) {
      if (!preset) {
        DumpLine(out, preset_prefix, "present", "-");
        continue;
      }
      DumpLine(out, preset_prefix, "mode", ConfigDumpText(preset->mode));
      DumpLine(out, preset_prefix, "vc1_birate_ratio", ConfigDumpText(preset->vc1_birate_ratio));
      const std::pair<const char*, const std::optional<VideoQualityModeConfigure>*> sets[] = {
          {"balance.", &preset->balance}, {"clear.", &preset->clear}, {"smooth.", &preset->smooth}};
      for (const auto& [set_name, set] : sets) {
        const std::string set_prefix = std::string(preset_prefix) + set_name;
        if (!*set) {
          DumpLine(out, set_prefix.c_str(), "present", "-");
          continue;
        }
        const char* prefix = set_prefix.c_str();
        const VideoQualityModeConfigure& g = **set;
        DumpLine(out, prefix, "bitrate_table", QualityRowsText(g.bitrate_table));
        DumpLine(out, prefix, "content_table", QualityRowsText(g.content_table));
        VX_CFG_QUALITY_MODE(VX_CFG_DUMP)
      }
    }
    const char* sub_prefix = "video_process.SubDynamicPerf.";
    {
      const char* prefix = sub_prefix;
      const SubDynamicPerfConfigure& g = vpm.SubDynamicPerf;
      VX_CFG_SUB_DYNAMIC_PERF(VX_CFG_DUMP)
      DumpLine(out, prefix, "camera_route", IntListText(g.camera_route));
      DumpLine(out, prefix, "screen_route", IntListText(g.screen_route));
    }
  }
  {
    const char* prefix = "rate_control.";
    const VpmRateControlConfigure& g = rate_control;
    VX_CFG_RATE_CONTROL(VX_CFG_DUMP)
    std::string table = "-";
    if (g.auto_bitrate) {
      table = "{";
      for (const auto& [pixels, pairs] : *g.auto_bitrate) {
        table += std::to_string(pixels) + ":";
        for (const auto& [fps, bps] : pairs) {
          table += "(" + std::to_string(fps) + "," + std::to_string(bps) + ")";
        }
        table += ";";
      }
      table += "}";
    }
    DumpLine(out, prefix, "auto_bitrate", table);
  }
  {
    const char* prefix = "video_codecs.";
    const VideoCodecsConfigure& g = video_codecs;
    VX_CFG_VIDEO_CODECS(VX_CFG_DUMP)
    const auto triples = [](const std::optional<VXIntTriples>& t) {
      return t ? TriplesText(*t) : std::string("-");
    };
    DumpLine(out, prefix, "h264_threads_table", triples(g.h264_threads_table));
    DumpLine(out, prefix, "quillvc1_threads_table", triples(g.quillvc1_threads_table));
    DumpLine(out, prefix, "quillvc1scc_threads_table", triples(g.quillvc1scc_threads_table));
    DumpLine(out, prefix, "temporal_layer_array", IntListText(g.temporal_layer_array));
  }
  VX_CFG_DUMP_GROUP("psnr.", PsnrConfigure, psnr, VX_CFG_PSNR)
  VX_CFG_DUMP_GROUP("screen_psnr.", PsnrConfigure, screen_psnr, VX_CFG_PSNR)
  DumpLine(out, "roi.", "enabled", ConfigDumpText(roi.enabled));
  DumpLine(out, "roi.", "qp_delta", ConfigDumpText(roi.qp_delta));
  {
    const char* prefix = "log.";
    const EngineLogConfigure& g = log;
    VX_CFG_LOG(VX_CFG_DUMP)
    DumpLine(out, prefix, "show_filename", ConfigDumpText(g.show_filename));
  }
  DumpLine(out, "", "targetCodec", ConfigDumpText(targetCodec));
  DumpLine(out, "", "targetScreenCodec", ConfigDumpText(targetScreenCodec));
  DumpLine(out, "", "targetAudioCodec", ConfigDumpText(targetAudioCodec));
  DumpLine(out, "", "bg_stop_dec", ConfigDumpText(bg_stop_dec));
  VX_CFG_DUMP_GROUP("sim_fallback.", SimFallbackConfigure, sim_fallback, VX_CFG_SIM_FALLBACK)
  VX_CFG_DUMP_GROUP("ondemand.", OnDemandConfigure, ondemand, VX_CFG_ONDEMAND)
  VX_CFG_DUMP_GROUP("first_frame.", FirstFrameConfigure, first_frame, VX_CFG_FIRST_FRAME)
  DumpLine(out, "", "deviceScore", ConfigDumpText(deviceScore));
  DumpLine(out, "", "encodeH264V1", ConfigDumpText(encodeH264V1));
  VX_CFG_DUMP_GROUP("sim_perf.", SimPerfConfigure, sim_perf, VX_CFG_SIM_PERF)
  VX_CFG_DUMP_GROUP("perf_manager.", PerfManagerConfigure, perf_manager, VX_CFG_PERF_MANAGER)
  DumpLine(out, "", "roomClients", ConfigDumpText(roomClients));
  VX_CFG_DUMP_GROUP("video_enc_limit.", VideoEncLimitConfigure, video_enc_limit, VX_CFG_VIDEO_ENC_LIMIT)
  DumpLine(out, "", "RoiPriorityUseHwEnc", ConfigDumpText(RoiPriorityUseHwEnc));
  VX_CFG_DUMP_GROUP("p2p.", P2pNetworkConfigure, p2p, VX_CFG_P2P)
  VX_CFG_DUMP_GROUP("history_frame.", HistoryFrameControlConfigure, history_frame, VX_CFG_HISTORY)
  DumpLine(out, "", "ice_timeout", ConfigDumpText(ice_timeout));
  const std::pair<const char*, const EncoderConfigList*> lists[] = {
      {"encoder_list.", &encoder_list}, {"auto_sim_list.", &auto_sim_list}};
  for (const auto& [list_prefix, list] : lists) {
    DumpLine(out, list_prefix, "count", ConfigDumpText(list->count));
    const int filled = std::min(list->count.value_or(0), EncoderConfigList::kSlots);
    for (int slot = 0; slot < filled; ++slot) {
      const EncoderConfigEntry& g = list->entries[slot];
      const std::string entry_prefix = std::string(list_prefix) + std::to_string(slot) + ".";
      const char* prefix = entry_prefix.c_str();
      DumpLine(out, prefix, "index", std::to_string(g.index));
      VX_CFG_ENCODER_ENTRY(VX_CFG_DUMP)
    }
  }
  VX_CFG_DUMP_GROUP("stats.", PerformanceStatsConfigure, stats, VX_CFG_STATS)
  {
    const char* prefix = "perf_controller.";
    const PerfControllerConfigure& g = perf_controller;
    VX_CFG_PERF_CONTROLLER(VX_CFG_DUMP)
    std::string names = "-";
    if (g.perf_priority) {
      names = "[";
      for (const std::string& name : *g.perf_priority) names += ConfigDumpText(name) + ",";
      names += "]";
    }
    DumpLine(out, prefix, "perf_priority", names);
  }
  DumpLine(out, "", "enable_rtc_downloader", ConfigDumpText(enable_rtc_downloader));
  DumpLine(out, "", "mf_capture_enable", ConfigDumpText(mf_capture_enable));
  VX_CFG_DUMP_GROUP("encoder_special.", EncoderSpecialConfigure, encoder_special, VX_CFG_ENCODER_SPECIAL)
  VX_CFG_DUMP_GROUP("decoder_special.", DecoderSpecialConfigure, decoder_special, VX_CFG_DECODER_SPECIAL)
  VX_CFG_DUMP_GROUP("redundant_ratio.", RedundantRatioConfigure, redundant_ratio, VX_CFG_REDUNDANT)
  VX_CFG_DUMP_GROUP("thread_pool.", ThreadPoolConfigure, thread_pool, VX_CFG_THREAD_POOL)
  DumpLine(out, "", "performance_table", ConfigDumpText(performance_table));
  DumpLine(out, "", "video_enhance_perf_table", ConfigDumpText(video_enhance_perf_table));
  return out;
}

#undef ANY
#undef R
#undef INF
#undef SAME
#undef VX_CFG_READ
#undef VX_CFG_ALIAS
#undef VX_CFG_DUMP_GROUP
#undef VX_CFG_DUMP

}  // namespace vexa
