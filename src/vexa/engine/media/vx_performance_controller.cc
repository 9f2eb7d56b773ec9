#include "src/vexa/engine/media/vx_performance_controller.h"

#include <json/json.h>

#include <algorithm>
#include <tuple>

#include "src/vexa/base/vx_json.h"
#include "src/vexa/base/vx_system_info.h"
#include "src/vexa/engine/config/vx_engine_configure.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {

std::string Text(const std::optional<int32_t>& v) { return v ? std::to_string(*v) : "nil"; }

VideoLimitation Limit(int32_t width, int32_t height, int32_t fps) {
  VideoLimitation l;
  l.width = width;
  l.height = height;
  l.fps = fps;
  return l;
}

// Absent orders below any present value.
int Compare(const std::optional<int32_t>& a, const std::optional<int32_t>& b) {
  if (a.has_value() != b.has_value()) return a.has_value() ? 1 : -1;
  if (!a) return 0;
  return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

// True when `a` sorts before `b` (larger first).
bool LargerFirst(const VideoLimitation& a, const VideoLimitation& b) {
  if (a.width && a.height && b.width && b.height) {
    const int64_t area_a = int64_t{*a.width} * *a.height;
    const int64_t area_b = int64_t{*b.width} * *b.height;
    if (area_a != area_b) return area_a > area_b;
    int c = Compare(a.fps, b.fps);
    if (c == 0) c = Compare(a.bps, b.bps);
    return c > 0;
  }
  int c = Compare(a.width, b.width);
  if (c == 0) c = Compare(a.height, b.height);
  return c > 0;
}

VideoLimitation FromTriple(const std::vector<int32_t>& triple) {
  VideoLimitation l;
  if (triple.size() == 3) l = Limit(triple[0], triple[1], triple[2]);
  return l;
}

VideoLimitation PixelBudget(int32_t pixels) {
  VideoLimitation l;
  l.width = pixels;
  l.height = 1;
  return l;
}

const char kDefaultPerformanceTable[] = R"({
  "30": [{"mem_size": [">", 1000], "cpu_cores": [">=", 4]},
         {"mem_size": [">", 1000], "cpu_cores": [">=", 2], "hyper_times": [">=", 2], "cpu_freq": [">=", 2400]}],
  "720p-30fps": [{"mem_size": [">=", 7000], "cpu_cores": [">=", 4]},
                 {"mem_size": [">=", 7000], "cpu_cores": [">=", 2], "hyper_times": [">=", 2], "cpu_freq": [">=", 2600]}],
  "8-fps-share": [{"mem_size": [">=", 4000], "cpu_cores": [">=", 4]},
                  {"mem_size": [">=", 4000], "cpu_cores": [">=", 2], "hyper_times": [">=", 2], "cpu_freq": [">=", 2400]}],
  "15-fps-share": [{"mem_size": [">=", 7000], "cpu_cores": [">=", 4]},
                   {"mem_size": [">=", 7000], "cpu_cores": [">=", 2], "hyper_times": [">=", 2], "cpu_freq": [">=", 2600]}],
  "30-highfps-share": [{"mem_size": [">=", 3000], "cpu_cores": [">=", 4]},
                       {"mem_size": [">=", 3000], "cpu_cores": [">=", 2], "hyper_times": [">=", 2], "cpu_freq": [">=", 2200]}],
  "1080p-sub": [{"mem_size": [">=", 4000], "cpu_cores": [">=", 2], "hyper_times": [">=", 2], "cpu_freq": [">=", 1600]}],
  "1080p-pub": [{"mem_size": [">=", 8000], "cpu_cores": [">=", 6]},
                {"mem_size": [">=", 8000], "cpu_cores": [">=", 2], "hyper_times": [">=", 2], "cpu_freq": [">=", 2300]}],
  "4k-sub-share": [{"mem_size": [">=", 8000], "cpu_cores": [">=", 8]},
                   {"mem_size": [">=", 8000], "cpu_cores": [">=", 6], "hyper_times": [">=", 2], "cpu_freq": [">=", 2200]}]
})";

const char kDefaultVideoEnhanceTable[] = R"({
  "SuperResolution": [{"mem_size": [">=", 8000], "cpu_cores": [">=", 4]},
                      {"mem_size": [">=", 8000], "cpu_cores": [">=", 2], "hyper_times": [">=", 2], "cpu_freq": [">=", 2600]}],
  "HDR": [{"mem_size": [">=", 8000], "cpu_cores": [">=", 4]},
          {"mem_size": [">=", 8000], "cpu_cores": [">=", 2], "hyper_times": [">=", 2], "cpu_freq": [">=", 2400]}]
})";

}  // namespace

std::string VideoLimitation::ToString() const {
  return "width: " + Text(width) + ", height: " + Text(height) + ", fps: " + Text(fps) +
         ", bps: " + Text(bps);
}

const char* VXPerformanceController::DefaultPerformanceTable() { return kDefaultPerformanceTable; }
const char* VXPerformanceController::DefaultVideoEnhanceTable() {
  return kDefaultVideoEnhanceTable;
}

VXPerformanceController::VXPerformanceController() {
  device_.cpu_freq = GetCpuFrequencyMhz();
  device_.cpu_cores = GetCpuCoreCount(&device_.hyper_times);
  device_.mem_size = GetPhysicalMemoryMb();
  int32_t unused1 = 0;
  int32_t unused2 = 0;
  device_.device_model = GetDeviceModel(&unused1, &unused2);
  log_device();
}

VXPerformanceController::VXPerformanceController(const VXDeviceRecord& device) : device_(device) {
  log_device();
}

void VXPerformanceController::log_device() const {
  if (device_.cpu_freq == 0) RTC_LOG(LS_WARNING) << "get cpu frequency failed";
  if (device_.cpu_cores == 0) RTC_LOG(LS_WARNING) << "get cpu core failed";
  if (device_.mem_size == 0) RTC_LOG(LS_WARNING) << "get memory size failed";
  if (device_.device_model.empty()) RTC_LOG(LS_WARNING) << "get device model failed";
  RTC_LOG(LS_VERBOSE) << "cpu frequency: " << device_.cpu_freq;
  RTC_LOG(LS_VERBOSE) << "cpu core: " << device_.cpu_cores
                      << ", hyper_times: " << device_.hyper_times;
  RTC_LOG(LS_VERBOSE) << "memory size: " << device_.mem_size;
}

bool VXPerformanceController::check_constraint(const Json::Value& constraint,
                                               int32_t device_value) {
  if (!constraint.isArray() || constraint.size() != 2) {
    RTC_LOG(LS_ERROR) << "invalid input: " << constraint.toStyledString();
    return false;
  }
  const Json::Value& op = constraint[0u];
  std::string comparator;
  if (op.isObject() && op.isMember("comparator") && op["comparator"].isString()) {
    comparator = op["comparator"].asString();
  } else if (op.isString()) {
    comparator = op.asString();
  } else {
    RTC_LOG(LS_ERROR) << "invalid input: " << op.toStyledString();
    return false;
  }
  const Json::Value& arg = constraint[1u];
  int64_t param;
  if (arg.isObject() && arg.isMember("param") && arg["param"].isInt()) {
    param = arg["param"].asInt();
  } else if (arg.isInt()) {
    param = arg.asInt();
  } else {
    RTC_LOG(LS_ERROR) << "invalid input: " << arg.toStyledString();
    return false;
  }
  if (param <= 0) return false;
  const int64_t value = static_cast<uint32_t>(device_value);
  if (comparator == ">") return value > param;
  if (comparator == ">=") return value >= param;
  if (comparator == "==") return value == param;
  if (comparator == "<=") return value <= param;
  if (comparator == "<") return value < param;
  return false;
}

bool VXPerformanceController::satisfies(const Json::Value& table, const char* name) const {
  if (!table.isObject() || !table.isMember(name)) {
    RTC_LOG(LS_WARNING) << name << " doesn't exit";
    return false;
  }
  const Json::Value& sets = table[name];
  if (!sets.isArray()) {
    RTC_LOG(LS_ERROR) << "invalid input: " << sets.toStyledString();
    return false;
  }
  const std::pair<const char*, int32_t> keys[] = {{"mem_size", device_.mem_size},
                                                   {"cpu_cores", device_.cpu_cores},
                                                   {"hyper_times", device_.hyper_times},
                                                   {"cpu_freq", device_.cpu_freq}};
  for (const Json::Value& set : sets) {
    if (!set.isObject()) continue;
    bool all = true;
    for (const auto& [key, value] : keys) {
      if (set.isMember(key) && !check_constraint(set[key], value)) all = false;
    }
    if (all) return true;
  }
  RTC_LOG(LS_WARNING) << "cannot satisfy any constraint of " << name;
  return false;
}

void VXPerformanceController::apply_performance_table(const Json::Value& table) {
  RTC_LOG(LS_VERBOSE) << "dynamic performance table:" << table.toStyledString();
  if (satisfies(table, "1080p-pub")) max_video_profiles_.push_back(Limit(1920, 1080, 30));
  if (satisfies(table, "720p-30fps")) max_video_profiles_.push_back(Limit(1280, 720, 30));
  const int32_t fps = satisfies(table, "30") ? 30 : 15;
  max_video_profiles_.push_back(Limit(640, 360, fps));
  max_video_profiles_.push_back(Limit(320, 180, fps));
  std::stable_sort(max_video_profiles_.begin(), max_video_profiles_.end(), LargerFirst);
  publish_ = max_video_profiles_.front();

  subscribe_ = satisfies(table, "1080p-sub") ? Limit(1920, 1080, 30) : Limit(1280, 720, 30);
  screen_share_.fps = satisfies(table, "15-fps-share") ? 15
                      : satisfies(table, "8-fps-share") ? 8
                                                        : 5;
  screen_share_high_fps_.fps = satisfies(table, "30-highfps-share") ? 30 : 15;
  if (satisfies(table, "4k-sub-share")) {
    screen_subscribe_ = Limit(3840, 2160, 30);
  } else if (satisfies(table, "2k-sub-share")) {
    screen_subscribe_ = Limit(2560, 1440, 30);
  } else if (satisfies(table, "1080p-sub-share")) {
    screen_subscribe_ = Limit(1920, 1200, 30);
  } else {
    screen_subscribe_ = Limit(0, 0, 0);
  }
}

void VXPerformanceController::apply_video_enhance_table(const Json::Value& table) {
  RTC_LOG(LS_VERBOSE) << "video enhance performance table:" << table.toStyledString();
  supported_enhance_.reset();
  known_enhance_.reset();
  int32_t supported = 0;
  const std::pair<const char*, int32_t> features[] = {
      {"HDR", kVXEnhanceHdr},
      {"HDR_720P", kVXEnhanceHdr720p},
      {"SuperResolution", kVXEnhanceSuperResolution},
      {"SuperResolution4X", kVXEnhanceSuperResolution4X}};
  int32_t known = 0;
  for (const auto& [name, bit] : features) {
    if (satisfies(table, name)) supported |= bit;
    known |= bit;
  }
  supported_enhance_ = supported;
  known_enhance_ = known;
}

void VXPerformanceController::load_default_tables() {
  Json::Value table;
  if (JsonParse(kDefaultPerformanceTable, table)) apply_performance_table(table);
  Json::Value enhance;
  if (JsonParse(kDefaultVideoEnhanceTable, enhance)) apply_video_enhance_table(enhance);
}

void VXPerformanceController::apply_configuration(const EngineConfigure* configuration) {
  if (configuration == nullptr) {
    RTC_LOG(LS_ERROR) << "configuration is null";
    return;
  }
  max_video_profiles_.clear();
  publish_ = subscribe_ = screen_share_ = screen_share_high_fps_ = screen_cast_relay_ =
      screen_cast_relay_high_fps_ = screen_cast_p2p_ = screen_cast_p2p_high_fps_ =
          VideoLimitation();

  Json::Value performance;
  if (!configuration->performance_table.empty() &&
      JsonParse(configuration->performance_table, performance)) {
    if (performance.isObject() && performance.isMember("win") && !performance["win"].isNull()) {
      apply_performance_table(performance["win"]);
    }
  } else {
    RTC_LOG(LS_INFO) << "configuration do not have performance_table";
  }
  Json::Value enhance;
  if (!configuration->video_enhance_perf_table.empty() &&
      JsonParse(configuration->video_enhance_perf_table, enhance)) {
    if (enhance.isObject() && enhance.isMember("win") && !enhance["win"].isNull()) {
      apply_video_enhance_table(enhance["win"]);
    }
  } else {
    RTC_LOG(LS_INFO) << "configuration do not have video_enhance_perf_table";
  }

  const P2pNetworkConfigure& net = configuration->p2p;
  screen_cast_relay_.bps = net.max_encode_bits_for_relay;
  screen_cast_relay_high_fps_.bps = screen_cast_relay_.bps;
  if (net.max_encode_fps_for_relay && *net.max_encode_fps_for_relay > 0) {
    RTC_LOG(LS_INFO) << "using max_encode_fps_for_relay: " << *net.max_encode_fps_for_relay;
    screen_cast_relay_.fps = *net.max_encode_fps_for_relay;
  }
  screen_cast_p2p_.bps = net.max_encode_bits_for_p2p;
  screen_cast_p2p_high_fps_.bps = screen_cast_p2p_.bps;
  if (net.max_encode_fps_for_p2p && *net.max_encode_fps_for_p2p >= 1) {
    RTC_LOG(LS_INFO) << "using max_encode_fps_for_p2p: " << *net.max_encode_fps_for_p2p;
    screen_cast_p2p_.fps = *net.max_encode_fps_for_p2p;
  }

  const VpmConfigure& vpm = configuration->video_process;
  if (vpm.no_scaling_enable.value_or(false)) {
    RTC_LOG(LS_INFO) << "using no scaling config for screen sharing";
    if (vpm.share_frame_pixels) {
      screen_share_ = screen_cast_relay_ = FromTriple(*vpm.share_frame_pixels);
    }
    if (vpm.high_fps_share_frame_pixels) {
      screen_share_high_fps_ = screen_cast_relay_high_fps_ =
          FromTriple(*vpm.high_fps_share_frame_pixels);
    }
  }
  if (vpm.no_scaling_p2p_enable.value_or(false)) {
    if (vpm.p2p_share_frame_pixels) {
      RTC_LOG(LS_INFO) << "using no scaling config for screen casting";
      screen_cast_p2p_ = FromTriple(*vpm.p2p_share_frame_pixels);
    }
    if (vpm.p2p_high_fps_share_frame_pixels) {
      screen_cast_p2p_high_fps_ = FromTriple(*vpm.p2p_high_fps_share_frame_pixels);
    }
  }

  if (vpm.max_res_share) {
    RTC_LOG(LS_INFO) << "SCREEN-set_screen_max_resolution, max_resolution: " << *vpm.max_res_share;
    screen_share_ = PixelBudget(*vpm.max_res_share);
  }
  if (vpm.max_res_high_fps_share) screen_share_high_fps_ = PixelBudget(*vpm.max_res_high_fps_share);
  if (vpm.max_res_cast) screen_cast_relay_ = PixelBudget(*vpm.max_res_cast);
  if (vpm.max_res_high_fps_cast) {
    screen_cast_relay_high_fps_ = PixelBudget(*vpm.max_res_high_fps_cast);
  }
  if (vpm.max_res_p2p) screen_cast_p2p_ = PixelBudget(*vpm.max_res_p2p);
  if (vpm.max_res_high_fps_p2p) screen_cast_p2p_high_fps_ = PixelBudget(*vpm.max_res_high_fps_p2p);

  if (vpm.screen_bitrate_kbps && *vpm.screen_bitrate_kbps > 0) {
    // Widened so a huge figure cannot overflow; clamped to the field's range.
    screen_share_.bps = static_cast<int32_t>(
        std::min<int64_t>(int64_t{*vpm.screen_bitrate_kbps} * 1000, INT32_MAX));
  }
}

#define VX_LIMITATION_GETTER(name, member)                              \
  VideoLimitation VXPerformanceController::name() const {              \
    RTC_LOG(LS_INFO) << #name ": " << member.ToString();               \
    return member;                                                      \
  }
VX_LIMITATION_GETTER(publish_limitation, publish_)
VX_LIMITATION_GETTER(subscribe_limitation, subscribe_)
VX_LIMITATION_GETTER(screen_subscribe_limitation, screen_subscribe_)
VX_LIMITATION_GETTER(screen_share_limitation, screen_share_)
VX_LIMITATION_GETTER(screen_share_high_fps_limitation, screen_share_high_fps_)
VX_LIMITATION_GETTER(screen_cast_relay_limitation, screen_cast_relay_)
VX_LIMITATION_GETTER(screen_cast_relay_high_fps_limitation, screen_cast_relay_high_fps_)
VX_LIMITATION_GETTER(screen_cast_p2p_limitation, screen_cast_p2p_)
VX_LIMITATION_GETTER(screen_cast_p2p_high_fps_limitation, screen_cast_p2p_high_fps_)
#undef VX_LIMITATION_GETTER

std::vector<VideoLimitation> VXPerformanceController::max_video_profiles() const {
  RTC_LOG(LS_INFO) << "max_video_profiles: ";
  for (const VideoLimitation& l : max_video_profiles_) RTC_LOG(LS_INFO) << l.ToString();
  return max_video_profiles_;
}

bool VXPerformanceController::supports_video_enhance(int32_t mask) const {
  return supported_enhance_.has_value() && (mask & *supported_enhance_ & 0xF) != 0;
}

}  // namespace vexa
