#include "rtc/media/media_control_configer.h"

#include <json/json.h>

#include <algorithm>
#include <any>
#include <functional>
#include <utility>

#include "rtc/engine/vedodado_config.h"
#include "rtc/util/rtc_event_reports.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/vx_message.h"

namespace vedodado {
namespace {

constexpr char kMediaTag[] = "Media";
constexpr char kApiCallTag[] = "MeetingAPICall";

// Keys of the video configuration map.
constexpr int32_t kConfigAutoSim = 2;
constexpr int32_t kConfigFirstEncCfg = 3;
constexpr int32_t kConfigLastEncCfg = 6;
constexpr int32_t kConfigVideoMbps = 9;
constexpr int32_t kConfigMinPublishHeight = 15;

constexpr double kBuiltInAspectRatio = 1.7777777777777777;

// The remote scene configuration store; only its presence is tested here.
constexpr int32_t kComponentTivraConfig = 10;

VideoProfile MakeProfile(int32_t w, int32_t h, int32_t fps, int32_t kbps, int32_t scale,
                         int32_t pref) {
  VideoProfile p;
  p.width = w;
  p.height = h;
  p.fps = fps;
  p.maxSendKbps = kbps;
  p.scaleMode = scale;
  p.encodePreference = pref;
  return p;
}

VideoProfile BuiltInProfile() { return MakeProfile(640, 360, 15, 600, 0, 1); }

// Width x height as the 32-bit product the algorithms use.
int32_t Area(const VideoProfile& p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p.width) * static_cast<uint32_t>(p.height));
}

// Cost of a stream: fps x height x width of its first layer (unsigned 32-bit).
uint32_t StreamCost(const VideoProfileList& group) {
  if (group.empty()) return 0;
  const VideoProfile& p = group.front();
  return static_cast<uint32_t>(p.fps) * static_cast<uint32_t>(p.height) *
         static_cast<uint32_t>(p.width);
}

Json::Value ProfileJson(const VideoProfile& p) {
  Json::Value v(Json::objectValue);
  v["width"] = p.width;
  v["height"] = p.height;
  v["fps"] = p.fps;
  v["maxSendKbps"] = p.maxSendKbps;
  v["scaleMode"] = p.scaleMode;
  v["codecName"] = p.codecName;
  v["codecMode"] = p.codecMode;
  v["encodePreference"] = p.encodePreference;
  return v;
}

std::string StyledJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "\t";
  return Json::writeString(builder, value);
}

// Two decimals: (v + 0.0005) x 100, truncated, / 100.
float TwoDecimals(float v) {
  return static_cast<float>(static_cast<int32_t>((v + 0.0005f) * 100.0f)) / 100.0f;
}

template <typename T>
const T* ObjectOf(const VideoConfigMap& config, int32_t key) {
  const auto it = config.find(key);
  if (it == config.end() || it->second.kind() != vexa::VXMessageValue::kObject) return nullptr;
  return std::any_cast<T>(&it->second.object());
}

std::optional<int32_t> IntOf(const VideoConfigMap& config, int32_t key) {
  const auto it = config.find(key);
  if (it == config.end() || it->second.kind() != vexa::VXMessageValue::kInt) return std::nullopt;
  return it->second.as_int();
}

struct ScreenMode {
  int32_t config_key;
  int table_key;
  int limit_key;
};
// Processing order: share, high_fps_share, cast, high_fps_cast, p2p,
// high_fps_p2p.
constexpr ScreenMode kScreenModes[] = {
    {18, MediaControlConfiger::kScreenShareTable, MediaControlConfiger::kMaxPublishScreenShareProfile},
    {19, MediaControlConfiger::kScreenShareHighFpsTable,
     MediaControlConfiger::kMaxPublishScreenShareHighFpsProfile},
    {22, MediaControlConfiger::kScreenCastTable, MediaControlConfiger::kMaxPublishScreenProfile},
    {23, MediaControlConfiger::kScreenCastHighFpsTable,
     MediaControlConfiger::kMaxPublishScreenHighFpsProfile},
    {20, MediaControlConfiger::kScreenP2PTable, MediaControlConfiger::kMaxPublishP2PScreenProfile},
    {21, MediaControlConfiger::kScreenP2PHighFpsTable,
     MediaControlConfiger::kMaxPublishP2PScreenHighFpsProfile},
};

// Empty-slot value of a profile key.
VideoProfile EmptyProfile(int key) {
  switch (key) {
    case MediaControlConfiger::kScreenVideoProfile:
      return MakeProfile(1920, 1080, 15, -1, 3, 2);
    case MediaControlConfiger::kMaxScreenSubscribeProfile:
      return MakeProfile(0, 0, 0, 0, 3, 2);
    case MediaControlConfiger::kMaxPublishScreenProfile:
    case MediaControlConfiger::kMaxPublishScreenHighFpsProfile:
    case MediaControlConfiger::kMaxPublishP2PScreenProfile:
    case MediaControlConfiger::kMaxPublishP2PScreenHighFpsProfile:
    case MediaControlConfiger::kMaxPublishScreenShareProfile:
    case MediaControlConfiger::kMaxPublishScreenShareHighFpsProfile:
      return MakeProfile(0, 0, 0, 0, 0, 2);
    default:
      return MakeProfile(0, 0, 0, 0, 0, 1);  // keys 21, 24, 33
  }
}

bool IsPlainFlagKey(int key) {
  return key == MediaControlConfiger::kFlag2 || key == MediaControlConfiger::kFlag4 ||
         key == MediaControlConfiger::kFlag5 || key == MediaControlConfiger::kFlag8 ||
         key == MediaControlConfiger::kFlag30;
}

#define MC_LOG(tag, method) \
  VD_LOG_FN(::vedodado::kLogInfo, tag, "vedodado::MediaControlConfiger::" method)

}  // namespace

const VideoProfileList& DefaultVideoProfiles() {
  static const VideoProfileList* profiles = new VideoProfileList{
      MakeProfile(1920, 1080, 30, -2, 0, 1), MakeProfile(1280, 720, 30, -2, 0, 1),
      MakeProfile(1120, 630, 30, -2, 0, 1),  MakeProfile(960, 540, 30, -2, 0, 1),
      MakeProfile(800, 450, 30, -2, 0, 1),   MakeProfile(640, 360, 30, -2, 0, 1),
      MakeProfile(480, 270, 15, -2, 0, 1),   MakeProfile(320, 180, 15, -2, 0, 1),
      MakeProfile(256, 144, 15, -2, 0, 1),   MakeProfile(160, 90, 15, -2, 0, 1),
  };
  return *profiles;
}

std::string VideoProfileToJson(const VideoProfile& profile) { return StyledJson(ProfileJson(profile)); }

std::string VideoProfilesToJson(const VideoProfileList& profiles) {
  Json::Value array(Json::arrayValue);
  for (const auto& p : profiles) array.append(ProfileJson(p));
  return StyledJson(array);
}

std::string WatermarkConfigToJson(const WatermarkConfig& config) {
  Json::Value v(Json::objectValue);
  v["visibleInPreview"] = config.visible_in_preview;
  v["px"] = TwoDecimals(config.portrait[0]);
  v["py"] = TwoDecimals(config.portrait[1]);
  v["pwidth"] = TwoDecimals(config.portrait[2]);
  v["pheight"] = TwoDecimals(config.portrait[3]);
  v["lx"] = TwoDecimals(config.landscape[0]);
  v["ly"] = TwoDecimals(config.landscape[1]);
  v["lwidth"] = TwoDecimals(config.landscape[2]);
  v["lheight"] = TwoDecimals(config.landscape[3]);
  return StyledJson(v);
}

// ----- life -----

void MediaControlConfiger::Create(const std::shared_ptr<EngineContext>& context) {
  if (!context || context->HasComponent(kComponentMediaControlConfig)) return;
  context->SetComponent<MediaControlConfiger>(kComponentMediaControlConfig,
                                              std::make_shared<MediaControlConfiger>(context));
}

void MediaControlConfiger::Destroy(const std::shared_ptr<EngineContext>& context) {
  if (context && context->HasComponent(kComponentMediaControlConfig)) {
    context->RemoveComponent(kComponentMediaControlConfig);
  }
}

std::shared_ptr<MediaControlConfiger> GetMediaControlConfiger(
    const std::shared_ptr<EngineContext>& context) {
  if (!context) return nullptr;
  return context->GetComponentAs<MediaControlConfiger>(kComponentMediaControlConfig);
}

// The video configuration dispatcher (component 35) registers its observers
// itself when it exists; without it the construction values stay.
MediaControlConfiger::MediaControlConfiger(std::shared_ptr<EngineContext> context)
    : store_(static_cast<uint64_t>(kKeyCount)), context_(std::move(context)) {}

MediaControlConfiger::~MediaControlConfiger() = default;

template <typename T>
T MediaControlConfiger::Read(Key key, const T& empty_value) const {
  Value value = store_.Get(static_cast<uint64_t>(key), nullptr);
  if (!value) return empty_value;
  return *std::static_pointer_cast<const T>(value);
}

template <typename T>
void MediaControlConfiger::Write(Key key, const T& value) {
  store_.Set(static_cast<uint64_t>(key), std::make_shared<const T>(value));
}

VideoProfile MediaControlConfiger::ReadProfile(Key key) const {
  return Read<VideoProfile>(key, EmptyProfile(key));
}

void MediaControlConfiger::ReportInvokeStatus(const std::string& message, const char* api_name) {
  std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context_);
  ReportRtcInvokeStatus(context_, config ? config->GetRoomUserKey() : std::string(), message, 0,
                        api_name, std::string(), 0);
}

// ----- flags and numbers -----

bool MediaControlConfiger::GetFlag(Key key) const {
  if (!IsPlainFlagKey(key)) return false;
  return Read<bool>(key, key == kFlag4);
}
void MediaControlConfiger::SetFlag(Key key, bool value) {
  if (IsPlainFlagKey(key)) Write(key, value);
}
int32_t MediaControlConfiger::GetInt28() const { return Read<int32_t>(kInt28, 2); }
void MediaControlConfiger::SetInt28(int32_t value) { Write(kInt28, value); }

bool MediaControlConfiger::GetAudioStateFlag() const { return Read<bool>(kAudioStateFlag, false); }
void MediaControlConfiger::SetAudioStateFlag(bool value) { Write(kAudioStateFlag, value); }
bool MediaControlConfiger::GetCameraApplyExtraStep() const {
  return Read<bool>(kCameraApplyExtraStep, false);
}
void MediaControlConfiger::SetCameraApplyExtraStep(bool value) { Write(kCameraApplyExtraStep, value); }
std::map<std::string, bool> MediaControlConfiger::GetRoomPublishFlags() const {
  return Read<std::map<std::string, bool>>(kRoomPublishFlags, {});
}
void MediaControlConfiger::SetRoomPublishFlags(const std::map<std::string, bool>& flags) {
  Write(kRoomPublishFlags, flags);
}
bool MediaControlConfiger::GetSimulcastEnabled() const { return Read<bool>(kSimulcastEnabled, false); }
void MediaControlConfiger::SetSimulcastEnabled(bool enabled) { Write(kSimulcastEnabled, enabled); }
int32_t MediaControlConfiger::GetBackgroundMode() const { return Read<int32_t>(kBackgroundMode, 0); }
void MediaControlConfiger::SetBackgroundMode(int32_t mode) { Write(kBackgroundMode, mode); }
int32_t MediaControlConfiger::GetBackgroundDivideModel() const {
  return Read<int32_t>(kBackgroundDivideModel, 0);
}
void MediaControlConfiger::SetBackgroundDivideModel(int32_t model) {
  Write(kBackgroundDivideModel, model);
}
int32_t MediaControlConfiger::GetLocalMirrorType() const {
  return Read<int32_t>(kLocalMirrorType, VedodAdoConfig::GetGlobalMediaControlDefault());
}
void MediaControlConfiger::SetLocalMirrorType(int32_t type) { Write(kLocalMirrorType, type); }
bool MediaControlConfiger::GetKeepOrientation() const { return Read<bool>(kKeepOrientation, false); }
void MediaControlConfiger::SetKeepOrientation(bool keep) { Write(kKeepOrientation, keep); }
bool MediaControlConfiger::GetCaptureSourceFeature() const {
  return Read<bool>(kCaptureSourceFeature, false);
}
void MediaControlConfiger::SetCaptureSourceFeature(bool enabled) {
  Write(kCaptureSourceFeature, enabled);
}
bool MediaControlConfiger::GetAudioDeviceFlag() const { return Read<bool>(kAudioDeviceFlag, false); }
void MediaControlConfiger::SetAudioDeviceFlag(bool value) { Write(kAudioDeviceFlag, value); }
bool MediaControlConfiger::GetVolumeIndicationEnabled() const {
  return Read<bool>(kVolumeIndicationEnabled, false);
}
void MediaControlConfiger::SetVolumeIndicationEnabled(bool enabled) {
  Write(kVolumeIndicationEnabled, enabled);
}
bool MediaControlConfiger::GetAudioPropertiesReportEnabled() const {
  return Read<bool>(kAudioPropertiesReportEnabled, false);
}
void MediaControlConfiger::SetAudioPropertiesReportEnabled(bool enabled) {
  Write(kAudioPropertiesReportEnabled, enabled);
}
VideoCaptureSettings MediaControlConfiger::GetCaptureSettings() const {
  return Read<VideoCaptureSettings>(kCaptureSettings, {});
}
void MediaControlConfiger::SetCaptureSettings(const VideoCaptureSettings& settings) {
  Write(kCaptureSettings, settings);
}
AudioPropertiesReportSettings MediaControlConfiger::GetAudioPropertiesReportSettings() const {
  return Read<AudioPropertiesReportSettings>(kAudioPropertiesReportSettings, {});
}
void MediaControlConfiger::SetAudioPropertiesReportSettings(
    const AudioPropertiesReportSettings& settings) {
  Write(kAudioPropertiesReportSettings, settings);
}
int32_t MediaControlConfiger::GetVideoMode() const { return Read<int32_t>(kVideoMode, 0); }
void MediaControlConfiger::SetVideoMode(int32_t mode) { Write(kVideoMode, mode); }

// ----- profiles -----

VideoProfile MediaControlConfiger::GetScreenVideoProfile() const {
  const VideoProfile p = ReadProfile(kScreenVideoProfile);
  MC_LOG(kApiCallTag, "GetScreenVideoProfile")
      << "SCREEN-GetScreenVideoProfile, " << p.width << ", height: " << p.height
      << ", fps: " << p.fps << ", kbps: " << p.maxSendKbps;
  return p;
}

void MediaControlConfiger::SetScreenVideoProfile(const VideoProfile& p) {
  MC_LOG(kMediaTag, "SetScreenVideoProfile")
      << "SCREEN-SetScreenVideoProfile, width: " << p.width << ", height: " << p.height
      << ", fps: " << p.fps << ", kbps: " << p.maxSendKbps;
  Write(kScreenVideoProfile, p);
}

VideoProfileList MediaControlConfiger::GetScreenSubVideoProfile() const {
  const VideoProfileList list = Read<VideoProfileList>(kScreenSubVideoProfile, {});
  MC_LOG(kMediaTag, "GetScreenSubVideoProfile")
      << "SCREEN-GetScreenSubVideoProfile, size: " << list.size();
  return list;
}

void MediaControlConfiger::SetScreenSubVideoProfile(const VideoProfileList& profiles) {
  MC_LOG(kMediaTag, "SetScreenSubVideoProfile")
      << "SCREEN-SetScreenSubVideoProfile, size: " << profiles.size();
  Write(kScreenSubVideoProfile, profiles);
}

VideoProfile MediaControlConfiger::GetMaxPublishProfile() const {
  VideoProfile p = ReadProfile(kMaxPublishProfile);
  if (!GetKeepOrientation() && p.width < p.height) std::swap(p.width, p.height);
  return p;
}

void MediaControlConfiger::SetLimitAndReport(Key key, const VideoProfile& profile,
                                             const char* api_name) {
  Write(key, profile);
  ReportInvokeStatus(VideoProfilesToJson(VideoProfileList{profile}), api_name);
}

void MediaControlConfiger::SetMaxPublishProfile(const VideoProfile& profile) {
  SetLimitAndReport(kMaxPublishProfile, profile, "SetMaxPublishProfile");
}

VideoProfile MediaControlConfiger::GetMaxPublishScreenProfile() const {
  const VideoProfile p = ReadProfile(kMaxPublishScreenProfile);
  MC_LOG(kMediaTag, "GetMaxPublishScreenProfile")
      << "SCREEN-GetMaxPublishScreenProfile" << " width: " << p.width << " height: " << p.height
      << " fps: " << p.fps << " max_send_kbps " << p.maxSendKbps;
  return p;
}

void MediaControlConfiger::SetMaxPublishScreenProfile(const VideoProfile& p) {
  SetLimitAndReport(kMaxPublishScreenProfile, p, "SetMaxPublishScreenProfile");
  MC_LOG(kMediaTag, "SetMaxPublishScreenProfile")
      << "SCREEN-SetMaxPublishScreenProfile" << " width: " << p.width << " height: " << p.height
      << " fps: " << p.fps << " max_send_kbps " << p.maxSendKbps;
}

VideoProfile MediaControlConfiger::GetMaxPublishScreenHighFpsProfile() const {
  return ReadProfile(kMaxPublishScreenHighFpsProfile);
}

void MediaControlConfiger::SetMaxPublishScreenHighFpsProfile(const VideoProfile& p) {
  SetLimitAndReport(kMaxPublishScreenHighFpsProfile, p, "SetMaxPublishScreenHighFpsProfile");
  MC_LOG(kApiCallTag, "SetMaxPublishScreenHighFpsProfile")
      << "SetMaxPublishScreenHighFpsProfile" << " width: " << p.width << " height: " << p.height
      << " fps: " << p.fps << " max_send_kbps " << p.maxSendKbps;
}

VideoProfile MediaControlConfiger::GetMaxSubscribeProfile() const {
  return ReadProfile(kMaxSubscribeProfile);
}

void MediaControlConfiger::SetMaxSubscribeProfile(const VideoProfile& profile) {
  SetLimitAndReport(kMaxSubscribeProfile, profile, "SetMaxSubscribeProfile");
}

VideoProfile MediaControlConfiger::GetMaxScreenSubscribeProfile() const {
  const VideoProfile p = ReadProfile(kMaxScreenSubscribeProfile);
  MC_LOG(kMediaTag, "GetMaxScreenSubscribeProfile")
      << "SCREEN-GetMaxScreenSubscribeProfile, width: " << p.width << ", height: " << p.height
      << ", fps: " << p.fps << ", kbps: " << p.maxSendKbps;
  return p;
}

void MediaControlConfiger::SetMaxScreenSubscribeProfile(const VideoProfile& p) {
  MC_LOG(kMediaTag, "SetMaxScreenSubscribeProfile")
      << "SCREEN-SetMaxScreenSubscribeProfile, widht: " << p.width << ", height: " << p.height
      << ", fps: " << p.fps << ", kbps: " << p.maxSendKbps;
  Write(kMaxScreenSubscribeProfile, p);
}

VideoProfile MediaControlConfiger::GetMaxPublishP2PScreenProfile() const {
  return ReadProfile(kMaxPublishP2PScreenProfile);
}

void MediaControlConfiger::SetMaxPublishP2PScreenProfile(const VideoProfile& p) {
  SetLimitAndReport(kMaxPublishP2PScreenProfile, p, "SetMaxPublishP2PScreenProfile");
  MC_LOG(kApiCallTag, "SetMaxPublishP2PScreenProfile")
      << "SetMaxPublishP2PScreenProfile" << " width: " << p.width << " height: " << p.height
      << " fps: " << p.fps << " max_send_kbps " << p.maxSendKbps;
}

VideoProfile MediaControlConfiger::GetMaxPublishP2PScreenHighFpsProfile() const {
  return ReadProfile(kMaxPublishP2PScreenHighFpsProfile);
}

void MediaControlConfiger::SetMaxPublishP2PScreenHighFpsProfile(const VideoProfile& p) {
  SetLimitAndReport(kMaxPublishP2PScreenHighFpsProfile, p, "SetMaxPublishP2PScreenHighFpsProfile");
  MC_LOG(kApiCallTag, "SetMaxPublishP2PScreenHighFpsProfile")
      << "SetMaxPublishP2PScreenHighFpsProfile" << " width: " << p.width
      << " height: " << p.height << " fps: " << p.fps << " max_send_kbps " << p.maxSendKbps;
}

VideoProfile MediaControlConfiger::GetMaxPublishScreenShareProfile() const {
  const VideoProfile p = ReadProfile(kMaxPublishScreenShareProfile);
  MC_LOG(kMediaTag, "GetMaxPublishScreenShareProfile")
      << "SCREEN-GetMaxPublishScreenShareProfile" << " width: " << p.width
      << " height: " << p.height << " fps: " << p.fps << " max_send_kbps " << p.maxSendKbps;
  return p;
}

void MediaControlConfiger::SetMaxPublishScreenShareProfile(const VideoProfile& p) {
  SetLimitAndReport(kMaxPublishScreenShareProfile, p, "SetMaxPublishScreenShareProfile");
  MC_LOG(kMediaTag, "SetMaxPublishScreenShareProfile")
      << "SCREEN-SetMaxPublishScreenShareProfile" << " width: " << p.width
      << " height: " << p.height << " fps: " << p.fps << " max_send_kbps " << p.maxSendKbps;
}

VideoProfile MediaControlConfiger::GetMaxPublishScreenShareHighFpsProfile() const {
  return ReadProfile(kMaxPublishScreenShareHighFpsProfile);
}

void MediaControlConfiger::SetMaxPublishScreenShareHighFpsProfile(const VideoProfile& p) {
  SetLimitAndReport(kMaxPublishScreenShareHighFpsProfile, p,
                    "SetMaxPublishScreenShareHighFpsProfile");
  MC_LOG(kApiCallTag, "SetMaxPublishScreenShareHighFpsProfile")
      << "SetMaxPublishScreenShareHighFpsProfile" << " width: " << p.width
      << " height: " << p.height << " fps: " << p.fps << " max_send_kbps " << p.maxSendKbps;
}

VideoProfile MediaControlConfiger::GetVideoManagerProfile() const {
  return ReadProfile(kVideoManagerProfile);
}

void MediaControlConfiger::SetVideoManagerProfile(const VideoProfile& profile) {
  Write(kVideoManagerProfile, profile);
}

// ----- remote video configuration -----

void MediaControlConfiger::OnVideoTivraConfigUpdated(const VideoConfigMap& config) {
  {
    std::lock_guard<std::mutex> lock(members_mutex_);
    if (const auto* auto_sim = ObjectOf<AutoSimulcastConfig>(config, kConfigAutoSim)) {
      auto_sim_ = *auto_sim;
    }
    if (const auto budget = IntOf(config, kConfigVideoMbps)) pixel_rate_budget_ = *budget;
    layer_count_ = 0;
    for (int32_t key = kConfigFirstEncCfg; key <= kConfigLastEncCfg; ++key) {
      if (const auto* enc = ObjectOf<AutoSimLayerConfig>(config, key)) {
        layers_[layer_count_].kind = key - kConfigFirstEncCfg;
        layers_[layer_count_].config = *enc;
        ++layer_count_;
      }
    }
    if (const auto height = IntOf(config, kConfigMinPublishHeight)) min_publish_height_ = *height;
  }
  ParseScreenResolutionFpsTable(config);
}

AutoSimConfig MediaControlConfiger::GetAutoSimConfig() const {
  std::lock_guard<std::mutex> lock(members_mutex_);
  return auto_sim_;
}

std::vector<MediaControlConfiger::LayerSetting> MediaControlConfiger::GetLayerSettings() const {
  std::lock_guard<std::mutex> lock(members_mutex_);
  return std::vector<LayerSetting>(layers_, layers_ + layer_count_);
}

int32_t MediaControlConfiger::GetPixelRateBudget() const {
  std::lock_guard<std::mutex> lock(members_mutex_);
  return pixel_rate_budget_;
}

int32_t MediaControlConfiger::GetMinPublishHeight() const {
  std::lock_guard<std::mutex> lock(members_mutex_);
  return min_publish_height_;
}

std::vector<double> MediaControlConfiger::GetAspectRatios() const {
  std::lock_guard<std::mutex> lock(members_mutex_);
  return aspect_ratios_;
}

void MediaControlConfiger::SetAspectRatios(std::vector<double> ratios) {
  std::lock_guard<std::mutex> lock(members_mutex_);
  aspect_ratios_ = std::move(ratios);
}

// ----- screen tables -----

ResolutionFpsTable MediaControlConfiger::ReadTable(Key key, const char* name) const {
  const ResolutionFpsTable table = Read<ResolutionFpsTable>(key, {});
  VD_LOG_FN(kLogInfo, kMediaTag, std::string("vedodado::MediaControlConfiger::") + name)
      << "SCREEN-" << name << ", table_size: " << table.size();
  return table;
}

ResolutionFpsTable MediaControlConfiger::GetScreenShareResolutionFpsTable() const {
  return ReadTable(kScreenShareTable, "GetScreenShareResolutionFpsTable");
}
ResolutionFpsTable MediaControlConfiger::GetScreenShareHighFpsResolutionFpsTable() const {
  return ReadTable(kScreenShareHighFpsTable, "GetScreenShareHighFpsResolutionFpsTable");
}
ResolutionFpsTable MediaControlConfiger::GetScreenCastResolutionFpsTable() const {
  return ReadTable(kScreenCastTable, "GetScreenCastResolutionFpsTable");
}
ResolutionFpsTable MediaControlConfiger::GetScreenCastHighFpsResolutionFpsTable() const {
  return ReadTable(kScreenCastHighFpsTable, "GetScreenCastHighFpsResolutionFpsTable");
}
ResolutionFpsTable MediaControlConfiger::GetScreenP2PResolutionFpsTable() const {
  return ReadTable(kScreenP2PTable, "GetScreenP2PResolutionFpsTable");
}
ResolutionFpsTable MediaControlConfiger::GetScreenP2PHighFpsResolutionFpsTable() const {
  return ReadTable(kScreenP2PHighFpsTable, "GetScreenP2PHighFpsResolutionFpsTable");
}

void MediaControlConfiger::ParseScreenResolutionFpsTable(const VideoConfigMap& config) {
  MC_LOG(kMediaTag, "ParseScreenResolutionFpsTable") << "SCREEN-ParseScreenResolutionFpsTable";
  for (const ScreenMode& mode : kScreenModes) {
    parseScreenResolutionFpsTableInternal(config, mode.config_key, mode.table_key, mode.limit_key);
  }
}

void MediaControlConfiger::switchVector2ScreenSolutionDescription(const ResolutionFpsRows& rows,
                                                                  ResolutionFpsTable* table) {
  if (table == nullptr) return;
  for (const auto& row : rows) {
    if (row.size() != 4) continue;
    MC_LOG(kMediaTag, "switchVector2ScreenSolutionDescription")
        << "SCREEN-switchVector2ScreenSolutionDescription, " << "width: " << row[0]
        << ", height: " << row[1] << ", fps: " << row[2] << ", kbps: " << row[3];
    table->push_back(MakeProfile(row[0], row[1], row[2], row[3], 3, 2));
  }
}

void MediaControlConfiger::parseScreenResolutionFpsTableInternal(const VideoConfigMap& config,
                                                                 int32_t config_key,
                                                                 int table_key, int limit_key) {
  if (limit_key == kKeyCount) {
    VD_LOG_FN(kLogWarning, kMediaTag,
              "vedodado::MediaControlConfiger::parseScreenResolutionFpsTableInternal")
        << "SCREEN-parseScreenResolutionFpsTableInternal, error screen max publish key";
    return;
  }
  ResolutionFpsTable table;
  if (const auto* rows = ObjectOf<ResolutionFpsRows>(config, config_key)) {
    MC_LOG(kMediaTag, "parseScreenResolutionFpsTableInternal")
        << "SCREEN-parseScreenResolutionFpsTableInternal" << ", tivra_key: " << config_key
        << ", media_control_key: " << table_key;
    switchVector2ScreenSolutionDescription(*rows, &table);
    VideoProfile limit = ReadProfile(static_cast<Key>(limit_key));
    if (!table.empty()) {
      const int32_t limit_area = Area(limit);
      const VideoProfile* chosen = &table.back();
      for (const VideoProfile& row : table) {
        if (Area(row) <= limit_area) {
          chosen = &row;
          break;
        }
      }
      limit.fps = chosen->fps;
      limit.maxSendKbps = chosen->maxSendKbps;
      MC_LOG(kMediaTag, "parseScreenResolutionFpsTableInternal")
          << "SCREEN-update limitation with new resolution fps table";
      Write(static_cast<Key>(limit_key), limit);
    }
  }
  Write(static_cast<Key>(table_key), table);
}

// ----- encode profiles -----

void MediaControlConfiger::SetVideoEncodeProfiles(const VideoProfileList& profiles, bool newer_api) {
  Write(newer_api ? kEncodeProfilesNewApi : kEncodeProfilesOldApi, profiles);
}

VideoProfileList MediaControlConfiger::GetStoredVideoEncodeProfiles(bool newer_api) const {
  return Read<VideoProfileList>(newer_api ? kEncodeProfilesNewApi : kEncodeProfilesOldApi, {});
}

void MediaControlConfiger::SetMainVideoProfiles(const VideoProfileList& profiles) {
  Write(kMainVideoProfiles, profiles);
}

bool MediaControlConfiger::HasProfileList(Key key) const {
  Value value = store_.GetOr(static_cast<uint64_t>(key), [] { return Value(); });
  return value && !std::static_pointer_cast<const VideoProfileList>(value)->empty();
}

VideoProfileList MediaControlConfiger::GetVideoEncodeProfiles() {
  std::string version = "nocall";
  VideoProfileList list;
  if (HasProfileList(kEncodeProfilesNewApi)) {
    version = "v2";
    list = Read<VideoProfileList>(kEncodeProfilesNewApi, {});
    if (list.empty()) return list;
    std::vector<double> ratios;
    for (const auto& p : list) {
      ratios.push_back(static_cast<double>(p.width) / static_cast<double>(p.height));
    }
    SetAspectRatios(std::move(ratios));
    if (GetSimulcastEnabled()) {
      BuildLayerGroups(list);
    } else {
      bool added = false;
      AddVideoProfilesIfNeeded(list, &added);
      if (!added) {
        ApplyMaxPublishLimit(list);
        if (list.size() > 1) list.resize(1);
      }
    }
    ApplyMaxPublishLimit(list);
    Write(kEffectiveEncodeProfiles, list);
  } else if (HasProfileList(kEncodeProfilesOldApi)) {
    version = "v1";
    list = Read<VideoProfileList>(kEncodeProfilesOldApi, {});
    if (list.empty()) return list;
    bool added = false;
    AddVideoProfilesIfNeeded(list, &added);
    ApplyMaxPublishLimit(list);
    Write(kEffectiveEncodeProfiles, list);
  } else {
    list = {BuiltInProfile()};
    SetAspectRatios({kBuiltInAspectRatio});
    bool added = false;
    AddVideoProfilesIfNeeded(list, &added);
    ApplyMaxPublishLimit(list);
    if (!added && GetSimulcastEnabled()) BuildLayerGroups(list);
    Write(kEffectiveEncodeProfiles, list);
  }
  VideoProfileList result = Read<VideoProfileList>(kEffectiveEncodeProfiles, {});
  ReportInvokeStatus("apiVersion" + version + " profiles:" + VideoProfilesToJson(result),
                     "GetVideoEncodeProfiles");
  return result;
}

VideoLayerGroups MediaControlConfiger::GetVideoLayerGroups() {
  GetVideoEncodeProfiles();
  return Read<VideoLayerGroups>(kVideoLayerGroups, VideoLayerGroups{{BuiltInProfile()}});
}

void MediaControlConfiger::AddVideoProfilesIfNeeded(VideoProfileList& profiles, bool* added) {
  if (!context_ || !context_->GetComponent(kComponentTivraConfig)) return;
  const VideoProfileList old_list = profiles;
  *added = false;
  AutoSimConfig auto_sim;
  std::vector<LayerSetting> layers;
  {
    std::lock_guard<std::mutex> lock(members_mutex_);
    auto_sim = auto_sim_;
    layers.assign(layers_, layers_ + layer_count_);
  }
  if (profiles.size() == 1 && auto_sim.enable) {
    *added = true;
    double res_ratio = auto_sim.resRatio;
    double br_ratio = auto_sim.brRatio;
    double fps_ratio = 1.0;
    for (const LayerSetting& layer : layers) {
      if (layer.config.enable && (layer.kind == 0 || layer.kind == 2)) {
        res_ratio = layer.config.resRatio;
        br_ratio = layer.config.brRatio;
        fps_ratio = layer.config.fpsRatio;
      }
    }
    if (res_ratio > 0 && res_ratio <= 1 && br_ratio > 0 && br_ratio <= 1) {
      const VideoProfile p = profiles.front();
      VideoProfile q = p;
      q.width = (static_cast<int32_t>(p.width * res_ratio) + 1) & ~1;
      q.height = (static_cast<int32_t>(p.height * res_ratio) + 1) & ~1;
      q.fps = static_cast<int32_t>(p.fps * fps_ratio);
      const uint32_t raw = static_cast<uint32_t>(static_cast<int32_t>(p.maxSendKbps * br_ratio));
      int32_t kbps = static_cast<int32_t>((raw + 9u) / 10u * 10u);
      if (kbps < auto_sim.minBitrateKbps) kbps = 0;
      if (p.width < auto_sim.minDimension || p.height < auto_sim.minDimension) kbps = 0;
      q.maxSendKbps = kbps;
      profiles.push_back(q);
    }
  }
  ReportInvokeStatus(
      "Old:" + VideoProfilesToJson(old_list) + "-> New:" + VideoProfilesToJson(profiles),
      "AddVideoProfilesIfNeeded");
}

void MediaControlConfiger::ApplyMaxPublishLimit(VideoProfileList& profiles) const {
  const VideoProfile limit = GetMaxPublishProfile();
  const int32_t area = Area(limit);
  if (area <= 0) return;
  for (VideoProfile& p : profiles) {
    if (Area(p) > area) p.maxSendKbps = 0;
    p.fps = std::min(p.fps, limit.fps);
  }
  if (profiles.empty()) profiles.push_back(limit);
}

// ----- simulcast layer groups -----

void MediaControlConfiger::BuildLayerGroups(VideoProfileList& profiles) {
  const VideoProfileList entry = profiles;
  const bool main_stream = HasProfileList(kMainVideoProfiles);
  if (main_stream) profiles = Read<VideoProfileList>(kMainVideoProfiles, {});
  if (profiles.empty()) return;
  NormalizeProfiles(profiles);
  VideoLayerGroups groups = BuildLadder(profiles, entry, main_stream);
  const uint32_t budget = static_cast<uint32_t>(GetPixelRateBudget());
  if (budget != 0) FitPixelRateBudget(profiles, groups, budget);
  const size_t n = std::min(groups.size(), profiles.size());
  for (size_t i = 0; i < n; ++i) {
    for (VideoProfile& layer : groups[i]) {
      layer.fps = profiles[i].fps;
      layer.scaleMode = profiles[i].scaleMode;
      layer.codecName = profiles[i].codecName;
      layer.codecMode = profiles[i].codecMode;
      layer.encodePreference = profiles[i].encodePreference;
    }
  }
  Write(kVideoLayerGroups, groups);
}

void MediaControlConfiger::NormalizeProfiles(VideoProfileList& profiles) {
  const int32_t h = GetMinPublishHeight();
  std::vector<double> ratios = GetAspectRatios();

  // 1-2. Cut at the first profile below the minimum area.
  const int32_t min_area =
      ratios.empty() ? 0 : static_cast<int32_t>(static_cast<double>(h) * ratios.back() * h);
  for (size_t i = 0; i < profiles.size(); ++i) {
    if (Area(profiles[i]) < min_area) {
      profiles.resize(i);
      break;
    }
  }
  // One ratio per profile; a longer list (the main-stream list) takes each
  // extra profile's own ratio.
  while (ratios.size() < profiles.size()) {
    const VideoProfile& p = profiles[ratios.size()];
    ratios.push_back(p.height != 0 ? static_cast<double>(p.width) / p.height : 0.0);
  }
  ratios.resize(profiles.size());

  // 3. Bottom layer.
  bool bottom_added = false;
  if (!profiles.empty() && profiles.size() < 4 && h < profiles.back().height) {
    VideoProfile bottom;
    bottom.width = static_cast<int32_t>(static_cast<double>(h) * ratios.back());
    bottom.height = h;
    bottom.fps = h <= 360 ? 15 : 30;
    bottom.maxSendKbps = -2;
    bottom.encodePreference = 1;
    profiles.push_back(bottom);
    ratios.push_back(ratios.back());
    bottom_added = true;
  }

  // 4. Doubling upward from the bottom layer.
  if (bottom_added && profiles.size() < 4) {
    int n = 4 - static_cast<int>(profiles.size());
    VideoProfileList upward;  // smallest first
    upward.push_back(profiles.back());
    int next = static_cast<int>(profiles.size()) - 2;
    while (n > 0 && next >= 0) {
      const VideoProfile current = upward.back();
      const int32_t d = 2 * current.height;
      if (d < profiles[next].height) {
        VideoProfile layer = current;
        layer.width = 2 * current.width;
        layer.height = d;
        layer.fps = d < 360 ? 15 : 30;
        layer.maxSendKbps = -2;
        layer.scaleMode = 0;
        upward.push_back(layer);
        ratios.push_back(ratios.back());
        --n;
      } else {
        upward.push_back(profiles[next]);
        --next;
      }
    }
    for (; next >= 0; --next) upward.push_back(profiles[next]);
    profiles.assign(upward.rbegin(), upward.rend());
  }

  // 5. Strictly decreasing areas against the neighbour above.
  VideoProfileList kept;
  std::vector<double> kept_ratios;
  for (size_t i = 0; i < profiles.size(); ++i) {
    if (i == 0 || Area(profiles[i]) < Area(profiles[i - 1])) {
      kept.push_back(profiles[i]);
      kept_ratios.push_back(i < ratios.size() ? ratios[i] : ratios.back());
    }
  }
  profiles = std::move(kept);
  SetAspectRatios(std::move(kept_ratios));

  // 6. Frame rates: the publish limit caps the first, then never rising.
  if (!profiles.empty()) {
    const VideoProfile limit = GetMaxPublishProfile();
    if (limit.fps != 0 && limit.fps < profiles[0].fps) profiles[0].fps = limit.fps;
    for (size_t i = 1; i < profiles.size(); ++i) {
      if (profiles[i].fps > profiles[i - 1].fps) profiles[i].fps = profiles[i - 1].fps;
    }
  }
}

VideoLayerGroups MediaControlConfiger::BuildLadder(VideoProfileList& profiles,
                                                   const VideoProfileList& entry,
                                                   bool main_stream) {
  // 1. One profile per area, largest first; the first one of an area stays.
  std::map<int32_t, VideoProfile, std::greater<int32_t>> merged;
  auto add = [&merged](const VideoProfile& p) { merged.emplace(Area(p), p); };
  for (const auto& p : profiles) add(p);
  if (main_stream) {
    for (const auto& p : entry) add(p);
  }

  // 2. The reference list.
  VideoProfileList reference = profiles;
  if (main_stream) {
    reference = entry;
    for (size_t i = entry.size(); i < profiles.size(); ++i) reference.push_back(profiles[i]);
  }

  // 3-5. Ladder rows between the reference's first and last heights, with
  // widths of the reference profile they fall under.
  if (!reference.empty()) {
    VideoProfileList rows = DefaultVideoProfiles();
    size_t first = rows.size();
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].height <= reference.front().height) {
        first = i;
        break;
      }
    }
    size_t end = rows.size();
    for (size_t i = first; i < rows.size(); ++i) {
      if (rows[i].height <= reference.back().height) {
        end = i;
        break;
      }
    }
    size_t k = 1;
    for (size_t i = first; i < end; ++i) {
      VideoProfile& row = rows[i];
      if (k < reference.size() && reference[k].height >= row.height) ++k;
      const VideoProfile& under = reference[k - 1];
      row.width = under.height != 0
                      ? static_cast<int32_t>(static_cast<double>(under.width) / under.height *
                                             row.height)
                      : 0;
      add(row);
    }
  }

  // 6. The merged ladder.
  VideoProfileList ladder;
  for (const auto& [area, p] : merged) ladder.push_back(p);

  // 7. Frame rates never rise down the ladder.
  for (size_t i = 1; i < ladder.size(); ++i) {
    if (ladder[i].fps > ladder[i - 1].fps) ladder[i].fps = ladder[i - 1].fps;
  }

  // 8. Bitrates left open (-2) are interpolated by area.
  for (size_t i = 1; i < ladder.size(); ++i) {
    if (ladder[i].maxSendKbps != -2) continue;
    if (ladder[i - 1].maxSendKbps == -1) {
      ladder[i].maxSendKbps = -1;
      continue;
    }
    double a = 0;
    double b = 0;
    for (size_t j = i + 1; j < ladder.size(); ++j) {
      if (ladder[j].maxSendKbps > 0) {
        a = Area(ladder[j]);
        b = ladder[j].maxSendKbps;
        break;
      }
    }
    const double prev_area = Area(ladder[i - 1]);
    const double span = prev_area - a;
    const double slope = span != 0 ? (ladder[i - 1].maxSendKbps - b) / span : 0.0;
    ladder[i].maxSendKbps = static_cast<int32_t>((Area(ladder[i]) - a) * slope + b);
  }

  // 9. Where each stream starts in the ladder.
  std::vector<size_t> starts;
  for (size_t w = 0, v = 0; w < ladder.size() && v < reference.size(); ++w) {
    if (ladder[w].height == reference[v].height) {
      starts.push_back(w);
      ++v;
    }
  }
  // 10. The streams take their bitrates from the ladder.
  for (size_t w = 0, l = 0; w < ladder.size() && l < profiles.size(); ++w) {
    if (ladder[w].height == profiles[l].height) {
      profiles[l].maxSendKbps = ladder[w].maxSendKbps;
      ++l;
    }
  }
  if (starts.empty() && !ladder.empty()) starts.push_back(0);

  // Grouping: one group per stream; all but the last respect the limit.
  const int32_t limit_area = Area(GetMaxPublishProfile());
  VideoLayerGroups groups;
  for (size_t s = 0; s + 1 < starts.size(); ++s) {
    VideoProfileList group(ladder.begin() + starts[s], ladder.begin() + starts[s + 1]);
    if (limit_area > 0) {
      for (VideoProfile& p : group) {
        if (Area(p) > limit_area) p.maxSendKbps = 0;
      }
    }
    if (!group.empty()) groups.push_back(std::move(group));
  }
  if (!starts.empty()) groups.emplace_back(ladder.begin() + starts.back(), ladder.end());
  return groups;
}

void MediaControlConfiger::FitPixelRateBudget(VideoProfileList& profiles, VideoLayerGroups& groups,
                                              uint32_t budget) {
  for (;;) {
    if (groups.empty() || groups.size() < 2) return;
    uint64_t total = 0;
    for (const auto& g : groups) total += StreamCost(g);
    if (total <= budget) return;
    // Cost of the streams that remain when the second folds into the first.
    const uint64_t folded = total - StreamCost(groups[1]);
    if (folded <= budget) {
      groups[0].insert(groups[0].end(), groups[1].begin(), groups[1].end());
      groups.erase(groups.begin() + 1);
      if (profiles.size() > 1) profiles.erase(profiles.begin() + 1);
      return;
    }
    groups.erase(groups.begin());
    if (!profiles.empty()) profiles.erase(profiles.begin());
  }
}

}  // namespace vedodado
