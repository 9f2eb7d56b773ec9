#include "src/vexa/engine/config/vx_engine_configure.h"

#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

// One label of a summary line: the value read for `key` (old layout:
// `old_key` when given) in the object of `group`, or `absent` when the key
// is not there. Values show as read, also when a range check then dropped
// them: booleans 0/1, integers in decimal, other numbers with "%g".
struct SummaryLabel {
  const char* label;
  const char* group;  // nullptr: the source object
  const char* key;
  const char* old_key;
  const char* absent;
};

std::string ReadText(const Json::Value* value, const char* absent) {
  if (!value) return absent;
  if (value->isBool()) return value->asBool() ? "1" : "0";
  int32_t integer = 0;
  if ((value->isIntegral() || value->isString()) && JsonAsInt(*value, integer)) {
    return std::to_string(integer);
  }
  float number = 0;
  if (JsonAsFloat(*value, number)) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%g", static_cast<double>(number));
    return buffer;
  }
  bool flag = false;
  if (JsonAsBool(*value, flag)) return flag ? "1" : "0";
  return absent;
}

// Builds the line; `object_of` answers the object of a label's group.
template <typename ObjectOf, size_t N>
std::string SummaryLine(const SummaryLabel (&labels)[N], bool old_layout, ObjectOf object_of) {
  std::string line;
  for (const SummaryLabel& l : labels) {
    line += l.label;
    const char* key = old_layout && l.old_key ? l.old_key : l.key;
    line += ReadText(ConfigMember(object_of(l.group), key), l.absent);
  }
  return line;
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
  static constexpr SummaryLabel kLine[] = {
      {"Config neteq: max_packet_num: ", nullptr, "maxpacket", nullptr, "100"},
      {" max_jb_delay: ", nullptr, "maxdelay", nullptr, "1280"},
      {" buffer_level: ", nullptr, "buffer_level", "bufferlevel", "12"},
      {" audio_stall_thld:", nullptr, "audio_stall_thresh", "stall_thld", "80"},
      {" min_time_scale_interval: ", nullptr, "min_time_scale_interval", nullptr, "6"},
      {" enable_multi_check_peak: ", "peak_detector", "enable_multi_check_peak", nullptr, "0"},
      {" peak_min_peak_hold_ms_level0: ", "peak_detector", "peak_min_peak_hold_ms_level0",
       nullptr, "4000"},
      {" peak_max_peak_hold_ms_level0: ", "peak_detector", "peak_max_peak_hold_ms_level0",
       nullptr, "10000"},
      {" peak_max_peak_height_ms_level0:", "peak_detector", "peak_max_peak_height_ms_level0",
       nullptr, "5000"},
      {" peak_min_peak_hold_ms_level1: ", "peak_detector", "peak_min_peak_hold_ms_level1",
       nullptr, "8000"},
      {" peak_max_peak_hold_ms_level1: ", "peak_detector", "peak_max_peak_hold_ms_level1",
       nullptr, "20000"},
      {" peak_max_peak_height_ms_level1: ", "peak_detector", "peak_max_peak_height_ms_level1",
       nullptr, "400"},
      {" peak_min_peak_hold_ms_level2: ", "peak_detector", "peak_min_peak_hold_ms_level2",
       nullptr, "30000"},
      {" peak_max_peak_hold_ms_level2: ", "peak_detector", "peak_max_peak_hold_ms_level2",
       nullptr, "50000"},
      {" peak_max_peak_height_ms_level2: ", "peak_detector", "peak_max_peak_height_ms_level2",
       nullptr, "200"},
      {" enable_quick_respond_histogram: ", "histogram", "enable_quick_respond_histogram",
       nullptr, "0"},
      {" quick_respond_histogram_version: ", "histogram", "quick_respond_histogram_version",
       nullptr, "0"},
      {" quick_respond_up_alpha: ", "histogram", "quick_respond_up_alpha", nullptr, "0.99"},
      {" quick_respond_up_alpha_default: ", "histogram", "quick_respond_up_alpha_default",
       nullptr, "0.995"},
      {" qr_adaptive_min_packets_current_delay: ", "histogram",
       "qr_adaptive_min_packets_current_delay", nullptr, "8"},
      {" qr_adaptive_max_packets_current_delay: ", "histogram",
       "qr_adaptive_max_packets_current_delay", nullptr, "24"},
      {" qr_adaptive_min_packets_current_iat: ", "histogram",
       "qr_adaptive_min_packets_current_iat", nullptr, "8"},
      {" qr_adaptive_max_packets_current_iat: ", "histogram",
       "qr_adaptive_max_packets_current_iat", nullptr, "32"},
      {" nack_threshold_packets: ", nullptr, "nack_threshold_packets", nullptr, "2"},
      {" audio_nack_mode: ", nullptr, "audio_nack_mode", nullptr, "0"},
      {" plc_hold_ms: ", "plc", "plc_hold_ms", nullptr, "10000"},
      {" plc_min_delay_ms: ", "plc", "plc_min_delay_ms", nullptr, "120"},
      {" max_plc_fb_consecutive_num: ", "plc", "max_plc_fb_consecutive_num", nullptr, "8"},
      {" disable_neteq_flush: ", nullptr, "disable_neteq_flush", nullptr, "0"},
      {" limit_probability: ", "histogram", "limit_probability", nullptr, "0.97"},
      {" max_history_ms: ", "histogram", "max_history_ms", nullptr, "2000"},
      {" max_nack_request_times: ", nullptr, "max_nack_request_times", nullptr, "15"},
      {" enable_jb_hold_in_dtx: ", nullptr, "enable_jb_hold_in_dtx", nullptr, "0"},
      {" force_play_threshold_ms: ", nullptr, "force_play_threshold_ms", nullptr, "0"},
      {"Config vc jb_min_delay_ms:", nullptr, "jb_min_delay_ms", nullptr, "80"},
      {" screen_audio_min_delay_ms:", nullptr, "jb_screen_audio_min_delay_ms", nullptr, "80"},
      {" jb_share_dtx_constraint_avsync:", nullptr, "jb_share_dtx_constraint_avsync", nullptr,
       "0"},
      {" jb_not_stretch_in_dtx_cng:", nullptr, "jb_not_stretch_in_dtx_cng", nullptr, "1"},
      {" jb_rm_duplicates:", nullptr, "jb_rm_duplicates", nullptr, "0"},
      {" jb_optimized_peak:", "peak_detector", "jb_optimized_peak", nullptr, "1"},
      {" jb_cover_high_jitter_ms:", "histogram", "jb_cover_high_jitter_ms", nullptr, "2560"},
      {" jb_disorder_hist:", "histogram", "jb_disorder_hist", nullptr, "1"},
      {" min_declined_interval_ms_:", nullptr, "min_declined_interval_ms", nullptr, "1000"},
      {" jb_peak_ignore_reordered:", "peak_detector", "jb_peak_ignore_reordered", nullptr, "0"},
      {" enable_target_level_unit_ms: ", nullptr, "enable_target_level_unit_ms", nullptr, "0"},
      {" jb_adapt_aging:", nullptr, "jb_adapt_aging", nullptr, "0"},
      {" local_audio_lt_mute_ms:", nullptr, "local_audio_lt_mute_ms", nullptr, "0"},
      {" rm_duplicates_gain_ms:", nullptr, "rm_duplicates_gain_ms", nullptr, "0"},
      {" max_span_delay_ms:", nullptr, "max_span_delay_ms", nullptr, "0"},
      {" outlier_index_threshold:", nullptr, "outlier_index_threshold", nullptr, "0"},
      {" adapt_reordered_hist_pct:", nullptr, "adapt_reordered_hist_pct", nullptr, "0"},
      {" new_iat_calculation:", nullptr, "new_iat_calculation", nullptr, "0"},
      {" level_shift_threshold:", nullptr, "level_shift_threshold", nullptr, "0"},
      {" delay_opt_when_no_mute:", nullptr, "delay_opt_when_no_mute", nullptr, "0"},
  };
  VD_LOG_TAG(::vedodado::kLogWarning, kEngineTag)
      << SummaryLine(kLine, old_layout, [&](const char* group) -> const Json::Value& {
           return group ? PassGroup(section, group, old_layout) : section;
         });
}

void EngineConfigure::ParseAudioForwardRetransmit(const Json::Value& parent, AnmConfigure& g,
                                                  bool old_layout) {
  const Json::Value* section = ConfigMember(parent, "audio_forwardretransmit");
  if (!section) return;
  const Json::Value& src = *section;
  VX_CFG_ANM_FORWARD(VX_CFG_READ)
  static constexpr SummaryLabel kLine[] = {
      {"Config audio_forward_retransmit enable:", nullptr, "support_audio_forward_retransmit",
       nullptr, "0"},
      {" threshold_once:", nullptr, "threshold_once", nullptr, "0.1"},
      {" threshold_twice:", nullptr, "threshold_twice", nullptr, "0.25"},
      {" threshold_thice:", nullptr, "threshold_thrice", "threshold_thice", "0.55"},
      {" threshold_fourth:", nullptr, "threshold_fourth", nullptr, "1"},
      {" allow_maxdelay:", nullptr, "allow_delay_max", "allow_maxdelay", "400"},
      {" low_rtt:", nullptr, "low_rtt", nullptr, "100"},
      {" high_rtt:", nullptr, "high_rtt", nullptr, "400"},
      {" max_audio_retransmit_kbps:", nullptr, "audio_retrans_max_kbps",
       "max_audio_retransmit_kbps", "280"},
  };
  VD_LOG_TAG(::vedodado::kLogWarning, kEngineTag)
      << SummaryLine(kLine, old_layout, [&](const char*) -> const Json::Value& { return src; });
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
    static constexpr SummaryLabel kLowDelay[] = {
        {" low_delay_adaptive_min_ms:", nullptr, "low_delay_adaptive_min_ms", nullptr, "150"},
        {" low_delay_adaptive_max_ms:", nullptr, "low_delay_adaptive_max_ms", nullptr, "400"},
        {" low_jitter_update_interval_ms:", nullptr, "low_jitter_update_interval_ms", nullptr,
         "50"},
        {" limit_extrapolate_localtime_ms:", nullptr, "limit_extrapolate_localtime_ms", nullptr,
         "-1"},
        {" max_jitter_by_frame_bps_var_ms:", nullptr, "max_jitter_by_frame_bps_var_ms", nullptr,
         "-1"},
        {" stall_count_timeout_ms:", nullptr, "stall_count_timeout_ms", nullptr, "30000"},
    };
    VD_LOG_TAG(::vedodado::kLogError, kEngineTag)
        << "Config ltr low_delay_jb_param: low_delay_noise_std_devs:"
        << SummaryLine(kLowDelay, false, [&](const char*) -> const Json::Value& { return src; });
  }
  const Json::Value& src = section;
  VX_CFG_VNM_LTR_TAIL(VX_CFG_READ)
  static constexpr SummaryLabel kLine[] = {
      {"Config ltr of net: enable_ltr:", nullptr, "enable_ltr", nullptr, "0"},
      {" pli_multi_factor:", nullptr, "pli_multi_factor", nullptr, "2"},
      {" jb_request_ltr_multi_factor:", nullptr, "jb_request_ltr_multi_factor", nullptr, "2"},
      {" jb_request_min_ltr_multi_factor:", nullptr, "jb_request_min_ltr_multi_factor", nullptr,
       "1.5"},
      {" active_ltr_mode:", nullptr, "active_ltr_mode", nullptr, "0"},
      {" ltr_need_more_fec:", nullptr, "ltr_need_more_fec", nullptr, "0"},
      {" remove_hist_before_ack_frame_n:", nullptr, "remove_hist_before_ack_frame_n", nullptr,
       "0"},
  };
  VD_LOG_TAG(::vedodado::kLogError, kEngineTag)
      << SummaryLine(kLine, false, [&](const char*) -> const Json::Value& { return src; });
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
  static constexpr SummaryLabel kLine[] = {
      {"Config net quality report enable:", nullptr, "enable_net_quality_report", "enable", "1"},
      {" bw_ratio_factor_enable:", nullptr, "enable_bw_ratio_factor", "bw_ratio_factor", "1"},
      {" qoe_related_enable:", nullptr, "enable_qoe_related", "qoe_related_enable", "1"},
      {" cpu_usage_enable:", nullptr, "enable_cpu_usage", "cpu_usage_enable", "1"},
      {" audio_dtx_enable:", nullptr, "enable_audio_dtx", "audio_dtx_enable", "1"},
      {" qos_rtt:", nullptr, "qos_rtt", nullptr, "1000"},
      {" qos_rtt_sharevideo:", nullptr, "qos_screen_rtt", "qos_rtt_sharevideo", "1600"},
      {" qos_loss:", nullptr, "qos_loss", nullptr, "0.6"},
      {" qos_loss_sharevideo:", nullptr, "qos_screen_loss", "qos_loss_sharevideo", "0.4"},
      {" qos_bw_ratio:", nullptr, "qos_bw_ratio", nullptr, "0.25"},
      {" qoe_rloss:", nullptr, "qoe_rloss", nullptr, "0.1"},
      {" qoe_rloss_sharevideo:", nullptr, "qoe_screen_rloss", "qoe_rloss_sharevideo", "0.1"},
      {" qoe_stuck_ratio_video:", nullptr, "qoe_video_stuck_ratio", "qoe_stuck_ratio_video",
       "0.6"},
      {" qoe_stuck_ratio_audio:", nullptr, "qoe_audio_stuck_ratio", "qoe_stuck_ratio_audio",
       "0.3"},
      {" qoe_stuck_ratio_sharevideo:", nullptr, "qoe_screen_stuck_ratio",
       "qoe_stuck_ratio_sharevideo", "0.8"},
      {" qoe_e2edly:", nullptr, "qoe_e2edly", nullptr, "1200"},
      {" cpu_usage_threshold:", nullptr, "cpu_usage_threshold", nullptr, "0.8"},
      {" bw_extreme_low_thresh:", nullptr, "bw_extreme_low_thresh", nullptr, "100"},
      {" bw_low_thresh:", nullptr, "bw_low_thresh", nullptr, "300"},
      {" bw_low_addtion:", nullptr, "bw_low_addtion", nullptr, "200"},
      {" bw_share_region:", nullptr, "bw_share_region", nullptr, "50"},
      {" bw_continuous_thresh:", nullptr, "bw_continuous_thresh", nullptr, "4"},
  };
  VD_LOG_TAG(::vedodado::kLogInfo, kEngineTag)
      << SummaryLine(kLine, old_layout, [&](const char*) -> const Json::Value& { return src; });
}

void EngineConfigure::ParseExlowBandwidth(const Json::Value& vnm_object, VnmConfigure& g) {
  const Json::Value* section = ConfigMember(vnm_object, "exlow_bandwidth");
  if (!section) return;
  const Json::Value& src = *section;
  const bool old_layout = false;
  VX_CFG_VNM_EXLOW(VX_CFG_READ)
  static constexpr SummaryLabel kLine[] = {
      {"Config extreme bandwidth support, enable:", nullptr,
       "enable_extreme_low_bandwidth_support", nullptr, "0"},
      {", report_control_video_low_threshold", nullptr, "report_control_video_low_threshold",
       nullptr, "50"},
      {", report_control_exlow_threshold_video:", nullptr,
       "report_control_video_exlow_threshold", nullptr, "30"},
      {", report_control_exlow_threshold_audio:", nullptr,
       "report_control_audio_exlow_threshold", nullptr, "20"},
      {", report_control_exlow_stop_trace:", nullptr, "report_control_exlow_stop_report", nullptr,
       "1"},
      {", report_control_exlow_recover_threshold_audio:", nullptr,
       "report_control_audio_exlow_recover_threshold", nullptr, "50"},
      {", report_control_exlow_recover_threshold_video:", nullptr,
       "report_control_video_exlow_recover_threshold", nullptr, "100"},
      {", tccfb_control_limit_bandwidth_bps:", nullptr, "tccfb_control_bandwidth_threshold",
       nullptr, "50000"},
      {", tccfb_interval_ms:", nullptr, "tccfb_control_interval_ms", nullptr, "100"},
      {", tccfb_control_interval_factor", nullptr, "tccfb_control_interval_factor", nullptr, "1"},
  };
  VD_LOG_TAG(::vedodado::kLogWarning, kEngineTag)
      << SummaryLine(kLine, false, [&](const char*) -> const Json::Value& { return src; });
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
    static constexpr SummaryLabel kLine[] = {
        {"Config RTX-FEC: use_rtx: ", nullptr, "use_rtx", nullptr, "1"},
        {" use_fec: ", nullptr, "use_fec", nullptr, "1"},
        {" inbandwidth_enabled ", nullptr, "inbandwidth_enabled", nullptr, "0"},
        {" pacer_enable:", nullptr, "pacer_enable", nullptr, "1"},
        {" pacer_delay: ", nullptr, "pacer_delay", nullptr, "500"},
        {" pacer_times: ", nullptr, "pacer_times", nullptr, "4.5"},
        {" resend_times: ", nullptr, "resend_times", nullptr, "12"},
        {" pacer_enable_stream_pacing: ", nullptr, "pacer_enable_stream_pacing", nullptr, "0"},
        {" pacer_buildup_underuse_ms:", nullptr, "pacer_buildup_underuse_ms", nullptr, "100"},
        {" pacer_clear_buildup_overuse_cnt:", nullptr, "pacer_clear_buildup_overuse_cnt", nullptr,
         "0"},
        {" video_resend_opt_retries: ", nullptr, "video_resend_opt_retries", nullptr, "2"},
        {" audio_resend_opt_retries: ", nullptr, "audio_resend_opt_retries", nullptr, "2"},
        {" split_len: ", "fec", "split_len", nullptr, "500"},
        {" split_loss: ", "fec", "split_loss", nullptr, "100"},
        {" split_rtt: ", "fec", "split_rtt", nullptr, "500"},
        {" more_fec_rtt: ", "fec", "more_fec_rtt", nullptr, "300"},
        {" more_fec_burst: ", "fec", "more_fec_burst", nullptr, "5"},
        {" more_fec_loss: ", "fec", "more_fec_loss", nullptr, "50"},
        {" max_fec_rtt: ", "fec", "max_fec_rtt", nullptr, "500"},
        {" max_fec_num: ", "fec", "max_fec_num", nullptr, "4"},
        {" max_matrix_num: ", "fec", "video_matrix_max_num", "max_matrix_num", "8"},
        {" max_video_fec_times: ", "fec", "video_fec_max_times", "max_video_fec_times", "0"},
        {" default_video_fec_num: ", "fec", "default_video_fec_num", nullptr, "0"},
        {" default_audio_fec_num: ", "fec", "default_audio_fec_num", nullptr, "0"},
        {" enable_sync_monitor: ", "avsync", "enable_sync_monitor", nullptr, "0"},
        {" enable_sr_sync_monitor: ", "avsync", "enable_sr_sync_monitor", nullptr, "0"},
        {" default_key_fec_num: ", "fec", "default_key_fec_num", nullptr, "1"},
        {" flv_sync_ratio: ", "avsync", "flv_sync_ratio", nullptr, "0"},
        {" min_fec_rate_enabled: ", "fec", "enable_fec_rate_min", nullptr, "0"},
        {" disable_rtx_rtt: ", nullptr, "disable_rtx_rtt", nullptr, "1000"},
        {" rtx_rtt_factor: ", nullptr, "rtx_rtt_factor", nullptr, "0.8"},
        {" rtx_first_rtt: ", nullptr, "rtx_first_rtt", nullptr, "50"},
        {" rtx_first_prot_times: ", nullptr, "rtx_first_prot_times", nullptr, "2"},
        {"min_smooth_rloss_delay_ms: ", nullptr, "min_smooth_rloss_delay_ms", nullptr, "0"},
        {" min_target_delay: ", nullptr, "min_target_delay", nullptr, "40"},
        {" max_audio_fec_times: ", "fec", "max_audio_fec_times", nullptr, "0"},
        {" audio_matrix_num: ", "fec", "audio_matrix_num", nullptr, "5"},
        {" enable_smooth_sync: ", "avsync", "enable_smooth_sync", nullptr, "0"},
        {" enable_smooth_render: ", "smooth_render", "enable_smooth_render", nullptr, "0"},
        {" stall_threshold: ", "smooth_render", "stall_threshold", nullptr, "500"},
        {" max_smooth_delay: ", "smooth_render", "max_smooth_delay", nullptr, "1000"},
        {" smooth_ratio: ", "smooth_render", "smooth_ratio", nullptr, "0.5"},
        {" smooth_threshold: ", "smooth_render", "smooth_threshold", nullptr, "0"},
        {" smooth_win_size: ", "smooth_render", "smooth_win_size", nullptr, "10000"},
        {" enable_delayed_frames_render: ", "delay_render", "enable_delayed_frames_render",
         nullptr, "0"},
        {" delayed_frame_render_interval: ", "delay_render", "delayed_frame_render_interval",
         nullptr, "0"},
        {" max_allowed_frame_delay: ", "delay_render", "max_allowed_frame_delay", nullptr, "5"},
        {" bypass_decode_wait_ms: ", nullptr, "bypass_decode_wait_ms", nullptr, "10"},
        {" max_wait_for_pframe_ms: ", nullptr, "max_wait_for_pframe_ms", nullptr, "1000"},
        {" max_wait_for_iframe_ms: ", nullptr, "max_wait_for_iframe_ms", nullptr, "200"},
        {" enable_air_play_up_policy: ", nullptr, "enable_air_play_up_policy", nullptr, "0"},
        {" pacer_unique_queue: ", nullptr, "pacer_unique_queue", nullptr, "1"},
        {" fec_by_theory_enabled: ", nullptr, "fec_by_theory_enabled", nullptr, "0"},
        {" network_addtional_time_ms: ", nullptr, "network_addtional_time_ms", nullptr, "400"},
        {" burst_loss_detect_enabled: ", nullptr, "burst_loss_detect_enabled", nullptr, "1000"},
        {" enable_fec_nack: ", nullptr, "enable_fec_nack", nullptr, "0"},
        {" min_pli_handle_time_ms: ", nullptr, "min_pli_handle_time_ms", nullptr, "300"},
        {" min_pli_send_time_ms: ", nullptr, "min_pli_send_time_ms", nullptr, "200"},
        {" min_pli_extend_handle_bitrate: ", "stored_bitrate", "min_pli_extend_handle_bitrate",
         nullptr, "125"},
        {" one_pli_enabled: ", nullptr, "one_pli_enabled", nullptr, "0"},
        {" sp_pli_enabled: ", nullptr, "sp_pli_enabled", nullptr, "0"},
        {" min_sync_delta_ms: ", "avsync", "min_sync_delta_ms", nullptr, "30"},
        {" max_sync_delta_delay_ms: ", "avsync", "max_sync_delta_delay_ms", nullptr, "10000"},
        {" min_screen_sync_delta_ms: ", "avsync", "min_screen_sync_delta_ms", nullptr, "30"},
        {" max_screen_sync_delta_delay_ms: ", "avsync", "max_screen_sync_delta_delay_ms", nullptr,
         "10000"},
        {" delay_audio_base_on_video: ", "avsync", "delay_audio_base_on_video", nullptr, "1"},
        {" low_delay_noise_std_devs:", "low_delay", "low_delay_noise_std_devs", nullptr, "2.03"},
        {" enable_low_delay_jitter_mode:", "low_delay", "enable_low_delay_jitter_mode", nullptr,
         "0"},
        {" low_delay_adaptive_min_ms:", "low_delay", "low_delay_adaptive_min_ms", nullptr, "150"},
        {" low_delay_adaptive_max_ms:", "low_delay", "low_delay_adaptive_max_ms", nullptr, "400"},
        {" low_jitter_update_interval_ms:", "low_delay", "low_jitter_update_interval_ms", nullptr,
         "50"},
        {" no_response_downlink_time:", nullptr, "no_response_downlink_time", nullptr, "10000"},
        {" limit_extrapolate_localtime_ms:", "low_delay", "limit_extrapolate_localtime_ms",
         nullptr, "-1"},
        {" max_jitter_by_frame_bps_var_ms:", "low_delay", "max_jitter_by_frame_bps_var_ms",
         nullptr, "-1"},
        {" stall_count_timeout_ms:", "low_delay", "stall_count_timeout_ms", nullptr, "30000"},
        {" enable_video_del_nack_list_on_dec:", nullptr, "enable_video_del_nack_list_on_dec",
         nullptr, "0"},
        {" enable_update_jitter_no_dec_frame:", nullptr, "enable_update_jitter_no_dec_frame",
         nullptr, "0"},
        {" jb_history_max_ms:", nullptr, "jb_history_max_ms", nullptr, "0"},
        {" quick_av_sync_mode:", "avsync", "quick_av_sync_mode", nullptr, "0"},
        {" filter_repeat_resend:", nullptr, "filter_repeat_resend", nullptr, "0"},
        {" adaptive_buffer_audience_min_delay:", "role_adaptive",
         "adaptive_buffer_audience_min_delay", nullptr, "0"},
        {" enable_skip_frames: ", "congestion", "enable_skip_frames", nullptr, "0"},
        {" enable_drop_frames: ", "congestion", "enable_drop_frames", nullptr, "0"},
        {" skip_frame_min_delay: ", "congestion", "skip_frame_min_delay", nullptr, "300"},
        {" min_frame_interval_factor: ", "congestion", "min_frame_interval_factor", nullptr, "0"},
        {" enable_change_frames_interval:", "congestion", "enable_change_frames_interval",
         nullptr, "0"},
        {" reinit_min_delay_when_error:", "avsync", "reinit_min_delay_when_error", nullptr, "0"},
        {" adaptive_buffer_when_muted_ms:", "role_adaptive", "adaptive_buffer_when_muted_ms",
         nullptr, "-1"},
        {" enable_report_stall_after_seconds:", nullptr, "enable_report_stall_after_seconds",
         nullptr, "0"},
    };
    // The PLI bitrate shows its stored form when it was kept.
    Json::Value stored_bitrate(Json::objectValue);
    if (const Json::Value* raw = ConfigMember(*source, "min_pli_extend_handle_bitrate")) {
      int32_t value = 0;
      stored_bitrate["min_pli_extend_handle_bitrate"] =
          ConfigReadRawInt(*source, "min_pli_extend_handle_bitrate", value) && value >= 0 &&
                  value <= 1000
              ? Json::Value(value * 1000)
              : *raw;
    }
    const Json::Value* fec_object = source;
    if (!old_layout && ConfigHas(vnm_object, "fec")) fec_object = ConfigMember(vnm_object, "fec");
    VD_LOG_TAG(::vedodado::kLogWarning, kEngineTag)
        << SummaryLine(kLine, old_layout, [&](const char* group) -> const Json::Value& {
             if (!group) return *source;
             if (std::string_view(group) == "fec") return *fec_object;
             if (std::string_view(group) == "stored_bitrate") return stored_bitrate;
             return PassGroup(*source, group, old_layout);
           });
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
  static constexpr SummaryLabel kLine[] = {
      {"Config netest enable:", nullptr, "enable", nullptr, "0"},
      {" loss_keep:", nullptr, "losskeep_enable", nullptr, "0"},
      {" loss_std_small:", nullptr, "loss_std_small", nullptr, "0"},
      {" loss_std_big:", nullptr, "loss_std_big", nullptr, "0"},
      {" loss_video_maxbr:", nullptr, "loss_video_maxbr", nullptr, "0"},
      {" target_video_maxbr:", nullptr, "target_video_maxbr", nullptr, "0"},
      {" net_quality_enable:", nullptr, "net_quality_enable", nullptr, "1"},
      {" target_video_minbr:", nullptr, "target_video_minbr", nullptr, "0"},
      {" sendside_bwe_min:", nullptr, "sendside_bwe_min", nullptr, "0"},
      {" use_video_probe:", nullptr, "use_video_probe", nullptr, "1"},
      {" first_probe_time_out_ms:", nullptr, "first_probe_time_out_ms", nullptr, "0"},
      {" bw_adjust_ratio:", nullptr, "bw_adjust_ratio", nullptr, "1.08"},
      {" enable_sendside_reset:", nullptr, "enable_sendside_reset", nullptr, "1"},
  };
  VD_LOG_TAG(::vedodado::kLogWarning, kEngineTag)
      << SummaryLine(kLine, false, [&](const char*) -> const Json::Value& { return src; });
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
  static constexpr SummaryLabel kLine[] = {
      {"Config lossbased enable:", nullptr, "enable_lossbwe", "enable", "0"},
      {" lowloss:", nullptr, "low_loss", "lowloss", "0"},
      {" highloss:", nullptr, "high_loss", "highloss", "0"},
  };
  VD_LOG_TAG(::vedodado::kLogWarning, kEngineTag)
      << SummaryLine(kLine, old_layout, [&](const char*) -> const Json::Value& { return src; });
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
    static constexpr SummaryLabel kCompetition[] = {
        {"Config low_bw_padding_threshold_kbps: ", nullptr, "low_bw_padding_threshold_kbps",
         nullptr, "0"},
        {" enable_multistream_competition: ", nullptr, "enable_bandwidth_compete_optimize",
         nullptr, "0"},
        {" enable_inherent_loss_check: ", nullptr, "enable_inherent_loss_check", nullptr, "0"},
    };
    VD_LOG_TAG(::vedodado::kLogInfo, kEngineTag)
        << SummaryLine(kCompetition, false,
                       [&](const char*) -> const Json::Value& { return *competition; });
  }
  VX_CFG_VNM_TCC_TAIL(VX_CFG_READ)
  static constexpr SummaryLabel kLine[] = {
      {"Config delaybased enable: ", nullptr, "enable_delaybwe", "enable", "0"},
      {" threshlow: ", nullptr, "overuse_thresh_low", "threshlow", "0"},
      {" threshhigh: ", nullptr, "overuse_thresh_high", "threshhigh", "0"},
      {" time_thread: ", nullptr, "overuse_thresh_time", "theshtime", "0"},
      {" tcc_min_bwe: ", nullptr, "tcc_min_bwe", nullptr, "0"},
      {" tcc_max_bwe: ", nullptr, "tcc_max_bwe", nullptr, "0"},
      {" p2p_tcc_min_bwe: ", nullptr, "p2p_tcc_min_bwe", nullptr, "0"},
      {" p2p_ignore_bwe: ", nullptr, "enable_p2p_ignore_bwe", "p2p_ignore_bwe", "1"},
      {" enable_support_low_bandwidth: ", nullptr, "enable_support_low_bandwidth", nullptr, "0"},
      {" max_probing_interval_second: ", nullptr, "max_probing_interval_second", nullptr, "0"},
      {" max_low_passratio_threshold: ", nullptr, "max_low_passratio_threshold", nullptr, "0"},
      {" max_watch_num: ", nullptr, "overuse_watch_max_num", "max_watch_num", "0"},
      {" enable_congestion_report: ", nullptr, "enable_congestion_report", nullptr, "1"},
      {" passratio_audio_video_thresh: ", nullptr, "audio_video_passratio_thresh",
       "passratio_audio_video_thresh", "0.92"},
      {" passratio_audio_only_thresh: ", nullptr, "audio_only_passratio_thresh",
       "passratio_audio_only_thresh", "0.85"},
      {" enable_gcc_prob_opt:", nullptr, "enable_gcc_prob_opt", nullptr, "0"},
      {" enable_gcc_adaptive_padding: ", nullptr, "enable_gcc_adaptive_padding", nullptr, "0"},
      {" enable_gcc_overuse_opt: ", nullptr, "enable_gcc_overuse_opt", nullptr, "0"},
      {" window_size: ", nullptr, "gcc_window_size", "window_size", "120"},
      {" max_adapt_offset_ms: ", nullptr, "max_adapt_offset_ms", nullptr, "0"},
      {" enable_gcc_adaptive_fast_detection: ", nullptr, "enable_gcc_adaptive_fast_detection",
       nullptr, "0"},
      {" enable_gcc_adaptive_drain: ", nullptr, "enable_gcc_adaptive_drain", nullptr, "0"},
      {" gcc_overuse_threshold: ", nullptr, "gcc_overuse_threshold", nullptr, "40"},
      {" disable_ceiling_bandwidth: ", nullptr, "disable_ceiling_bandwidth", nullptr, "0"},
      {" enable_bandwidth_up_speed_improvement: ", nullptr,
       "enable_bandwidth_up_speed_improvement", nullptr, "0"},
      {" rollback_low_relative_delay_threshold: ", nullptr,
       "rollback_low_relative_delay_threshold", nullptr, "50"},
      {" rollback_medium_relative_delay_threshold: ", nullptr,
       "rollback_medium_relative_delay_threshold", nullptr, "150"},
      {" rollback_pass_ratio_threshold: ", nullptr, "rollback_pass_ratio_threshold", nullptr,
       "0.95"},
      {" disable_loss_rollback: ", nullptr, "disable_loss_rollback", nullptr, "0"},
      {" enable_shallow_buffer: ", nullptr, "enable_shallow_buffer", nullptr, "0"},
      {" shallow_buffer_detect_interval: ", nullptr, "shallow_buffer_detect_interval", nullptr,
       "1000"},
      {" random_loss_detect_interval: ", nullptr, "random_loss_detect_interval", nullptr,
       "2000"},
      {" aimd_max_bitrate: ", nullptr, "aimd_max_bitrate", nullptr, "30000"},
      {" enable_filter_big_gap: ", nullptr, "enable_filter_big_gap", nullptr, "0"},
  };
  VD_LOG_TAG(::vedodado::kLogWarning, kEngineTag)
      << SummaryLine(kLine, old_layout, [&](const char*) -> const Json::Value& { return src; });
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
  static constexpr SummaryLabel kLine[] = {
      {" use_uplink_tcc_lossrate:", nullptr, "use_uplink_tcc_lossrate", nullptr, "0"},
      {" up_down_stats_ratio:", nullptr, "up_down_stats_ratio", nullptr, "0.05"},
      {" enable_soft_congested:", nullptr, "enable_soft_congested", nullptr, "1"},
      {" enable_jitter_adjust:", nullptr, "enable_jitter_adjust", nullptr, "0"},
      {" use_gcc_if_higher:", nullptr, "use_gcc_if_higher", nullptr, "1"},
      {" enable_loss_gain:", nullptr, "enable_loss_gain", nullptr, "0"},
      {" use_active_rtt:", nullptr, "use_active_rtt", nullptr, "0"},
      {" base_cycle_time_ms:", nullptr, "base_cycle_time_ms", nullptr, "90"},
      {" pacing_gain_offset:", nullptr, "pacing_gain_offset", nullptr, "0.25"},
      {" gain_normal_length:", nullptr, "gain_normal_length", nullptr, "6"},
      {" low_sendrate_filter_ratio:", nullptr, "low_sendrate_filter_ratio", nullptr, "0.9"},
      {" high_sendrate_filter_ratio:", nullptr, "high_sendrate_filter_ratio", nullptr, "1.3"},
      {" send_receive_sharp_down_ratio:", nullptr, "send_receive_sharp_down_ratio", nullptr,
       "1.4"},
      {" sharp_down_count_ratio:", nullptr, "sharp_down_count_ratio", nullptr, "0.5"},
      {" num_to_enter_sharp_down:", nullptr, "num_to_enter_sharp_down", nullptr, "2"},
      {" sharp_down_probertt_length:", nullptr, "sharp_down_probertt_length", nullptr, "15"},
      {" min_rtt_expire_time_ms", nullptr, "min_rtt_expire_time_ms", nullptr, "3000"},
      {" sharp_down_probertt_mode:", nullptr, "sharp_down_probertt_mode", nullptr, "3"},
      {" enable_new_active_probe:", nullptr, "enable_new_active_probe", nullptr, "0"},
      {" enable_check_max_limit:", nullptr, "enable_check_max_limit", nullptr, "0"},
      {" ploss_for_loss_gain_thresh:", nullptr, "ploss_for_loss_gain_thresh", nullptr, "15"},
      {" rtt_history_thresh_ms:", nullptr, "rtt_history_thresh_ms", nullptr, "15000"},
      {" disorder_jitter_weight:", nullptr, "disorder_jitter_weight", nullptr, "1"},
      {" check_max_decline_factor:", nullptr, "check_max_decline_factor", nullptr, "0.5"},
  };
  VD_LOG_TAG(::vedodado::kLogWarning, kEngineTag)
      << "Config active prober enable:" << (*g.enable_active_prober ? 1 : 0)
      << SummaryLine(kLine, old_layout, [&](const char*) -> const Json::Value& { return src; });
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
