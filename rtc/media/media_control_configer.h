// The per-engine store of what limits and shapes the engine's video (engine
// component 11): the encode profiles the application configured, the publish
// and subscribe limits the server grants, the screen profiles with their
// resolution-to-frame-rate tables, the simulcast layer groups derived from
// them, and a few flags of the audio and video APIs. It follows the video
// part of the remote scene configuration (OnVideoTivraConfigUpdated).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "rtc/util/tivra_config/video/video_tivra_config_records.h"
#include "src/vexa/base/slot_table.h"

namespace vexa {
class VXMessageValue;
}

namespace vedodado {

class EngineContext;

// One video profile; every list is ordered from the largest resolution down.
struct VideoProfile {
  int32_t width = 0;
  int32_t height = 0;
  int32_t fps = 0;
  // kbit/s; -2: derived from the neighbouring profiles, -1: no value, 0: none.
  int32_t maxSendKbps = 0;
  int32_t scaleMode = 0;
  int32_t codecName = 0;
  int32_t codecMode = 0;
  int32_t encodePreference = 1;

  bool operator==(const VideoProfile&) const = default;
};
using VideoProfileList = std::vector<VideoProfile>;
using VideoLayerGroups = std::vector<VideoProfileList>;
using ResolutionFpsTable = VideoProfileList;

// The standard resolution ladder: ten profiles from 1920x1080 down to 160x90.
const VideoProfileList& DefaultVideoProfiles();

// Key 36: mode, width, height and a fourth value.
struct VideoCaptureSettings {
  int32_t mode = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t fourth = 0;
};

// Key 44: one int32 and two further bytes.
struct AudioPropertiesReportSettings {
  int32_t interval = 0;
  uint8_t first = 0;
  uint8_t second = 0;
};

// Watermark placement: the flag, the landscape rectangle and the portrait
// rectangle (x, y, width, height each).
struct WatermarkConfig {
  bool visible_in_preview = false;
  float landscape[4] = {0, 0, 0, 0};
  float portrait[4] = {0, 0, 0, 0};
};

// Styled JSON (line breaks, tab indentation) of profiles and watermarks.
std::string VideoProfileToJson(const VideoProfile& profile);
std::string VideoProfilesToJson(const VideoProfileList& profiles);
std::string WatermarkConfigToJson(const WatermarkConfig& config);

// The video configuration as the dispatcher delivers it: integer key to
// tagged value (records and tables as kind-11 objects).
using VideoConfigMap = std::unordered_map<int32_t, vexa::VXMessageValue>;

using AutoSimConfig = AutoSimulcastConfig;
using AutoSimLayerConfig = VideoContentAutoSimulEncConfig::EncCfg;

class MediaControlConfiger {
 public:
  static constexpr int kKeyCount = 46;

  // Keys of the store.
  enum Key : int {
    kAudioStateFlag = 0,
    kFlag2 = 2,
    kCameraApplyExtraStep = 3,
    kFlag4 = 4,
    kFlag5 = 5,
    kRoomPublishFlags = 6,
    kSimulcastEnabled = 7,
    kFlag8 = 8,
    kScreenVideoProfile = 9,
    kScreenSubVideoProfile = 10,
    kEffectiveEncodeProfiles = 11,
    kVideoLayerGroups = 12,
    kEncodeProfilesNewApi = 13,
    kEncodeProfilesOldApi = 14,
    kMainVideoProfiles = 15,
    kBackgroundMode = 16,
    kBackgroundDivideModel = 17,
    kLocalMirrorType = 18,
    kKeepOrientation = 19,
    kCaptureSourceFeature = 20,
    kMaxPublishProfile = 21,
    kMaxPublishScreenProfile = 22,
    kMaxPublishScreenHighFpsProfile = 23,
    kMaxSubscribeProfile = 24,
    kMaxScreenSubscribeProfile = 25,
    kMaxPublishP2PScreenProfile = 26,
    kMaxPublishP2PScreenHighFpsProfile = 27,
    kInt28 = 28,
    kAudioDeviceFlag = 29,
    kFlag30 = 30,
    kMaxPublishScreenShareProfile = 31,
    kMaxPublishScreenShareHighFpsProfile = 32,
    kVideoManagerProfile = 33,
    kVolumeIndicationEnabled = 34,
    kAudioPropertiesReportEnabled = 35,
    kCaptureSettings = 36,
    kScreenShareTable = 37,
    kScreenShareHighFpsTable = 38,
    kScreenP2PTable = 39,
    kScreenP2PHighFpsTable = 40,
    kScreenCastTable = 41,
    kScreenCastHighFpsTable = 42,
    kAudioPropertiesReportSettings = 44,
    kVideoMode = 45,
  };

  // Component 11 of the context: created when absent, removed.
  static void Create(const std::shared_ptr<EngineContext>& context);
  static void Destroy(const std::shared_ptr<EngineContext>& context);

  explicit MediaControlConfiger(std::shared_ptr<EngineContext> context);
  virtual ~MediaControlConfiger();
  MediaControlConfiger(const MediaControlConfiger&) = delete;
  MediaControlConfiger& operator=(const MediaControlConfiger&) = delete;

  // Applies the video part of the remote scene configuration.
  virtual void OnVideoTivraConfigUpdated(const VideoConfigMap& config);

  // Screen sharing is always available.
  bool IsScreenShareEnabled() const { return true; }

  // ----- flags and numbers -----
  // Plain flags without a named role (keys 2, 4, 5, 8, 30) and the number of
  // key 28.
  bool GetFlag(Key key) const;
  void SetFlag(Key key, bool value);
  int32_t GetInt28() const;
  void SetInt28(int32_t value);

  bool GetAudioStateFlag() const;
  void SetAudioStateFlag(bool value);
  bool GetCameraApplyExtraStep() const;
  void SetCameraApplyExtraStep(bool value);
  std::map<std::string, bool> GetRoomPublishFlags() const;
  void SetRoomPublishFlags(const std::map<std::string, bool>& flags);
  bool GetSimulcastEnabled() const;
  void SetSimulcastEnabled(bool enabled);
  int32_t GetBackgroundMode() const;
  void SetBackgroundMode(int32_t mode);
  int32_t GetBackgroundDivideModel() const;
  void SetBackgroundDivideModel(int32_t model);
  int32_t GetLocalMirrorType() const;
  void SetLocalMirrorType(int32_t type);
  bool GetKeepOrientation() const;
  void SetKeepOrientation(bool keep);
  bool GetCaptureSourceFeature() const;
  void SetCaptureSourceFeature(bool enabled);
  bool GetAudioDeviceFlag() const;
  void SetAudioDeviceFlag(bool value);
  bool GetVolumeIndicationEnabled() const;
  void SetVolumeIndicationEnabled(bool enabled);
  bool GetAudioPropertiesReportEnabled() const;
  void SetAudioPropertiesReportEnabled(bool enabled);
  VideoCaptureSettings GetCaptureSettings() const;
  void SetCaptureSettings(const VideoCaptureSettings& settings);
  AudioPropertiesReportSettings GetAudioPropertiesReportSettings() const;
  void SetAudioPropertiesReportSettings(const AudioPropertiesReportSettings& settings);
  int32_t GetVideoMode() const;
  void SetVideoMode(int32_t mode);

  // ----- profiles -----
  VideoProfile GetScreenVideoProfile() const;
  void SetScreenVideoProfile(const VideoProfile& profile);
  VideoProfileList GetScreenSubVideoProfile() const;
  void SetScreenSubVideoProfile(const VideoProfileList& profiles);
  // Key 21, given in landscape form unless the orientation is kept.
  VideoProfile GetMaxPublishProfile() const;
  void SetMaxPublishProfile(const VideoProfile& profile);
  VideoProfile GetMaxPublishScreenProfile() const;
  void SetMaxPublishScreenProfile(const VideoProfile& profile);
  VideoProfile GetMaxPublishScreenHighFpsProfile() const;
  void SetMaxPublishScreenHighFpsProfile(const VideoProfile& profile);
  VideoProfile GetMaxSubscribeProfile() const;
  void SetMaxSubscribeProfile(const VideoProfile& profile);
  VideoProfile GetMaxScreenSubscribeProfile() const;
  void SetMaxScreenSubscribeProfile(const VideoProfile& profile);
  VideoProfile GetMaxPublishP2PScreenProfile() const;
  void SetMaxPublishP2PScreenProfile(const VideoProfile& profile);
  VideoProfile GetMaxPublishP2PScreenHighFpsProfile() const;
  void SetMaxPublishP2PScreenHighFpsProfile(const VideoProfile& profile);
  VideoProfile GetMaxPublishScreenShareProfile() const;
  void SetMaxPublishScreenShareProfile(const VideoProfile& profile);
  VideoProfile GetMaxPublishScreenShareHighFpsProfile() const;
  void SetMaxPublishScreenShareHighFpsProfile(const VideoProfile& profile);
  VideoProfile GetVideoManagerProfile() const;
  void SetVideoManagerProfile(const VideoProfile& profile);

  // ----- screen resolution-to-frame-rate tables -----
  ResolutionFpsTable GetScreenShareResolutionFpsTable() const;
  ResolutionFpsTable GetScreenShareHighFpsResolutionFpsTable() const;
  ResolutionFpsTable GetScreenCastResolutionFpsTable() const;
  ResolutionFpsTable GetScreenCastHighFpsResolutionFpsTable() const;
  ResolutionFpsTable GetScreenP2PResolutionFpsTable() const;
  ResolutionFpsTable GetScreenP2PHighFpsResolutionFpsTable() const;
  void ParseScreenResolutionFpsTable(const VideoConfigMap& config);

  // ----- encode profiles and layer groups -----
  // Stores the list of the newer API form (key 13) or of the older form
  // (key 14).
  void SetVideoEncodeProfiles(const VideoProfileList& profiles, bool newer_api);
  // The list stored in that form as it was given; empty when none.
  VideoProfileList GetStoredVideoEncodeProfiles(bool newer_api) const;
  void SetMainVideoProfiles(const VideoProfileList& profiles);
  bool HasProfileList(Key key) const;
  // The profiles in force (stored under key 11 and reported).
  VideoProfileList GetVideoEncodeProfiles();
  // The per-stream layer groups of the last resolution that built them.
  VideoLayerGroups GetVideoLayerGroups();

  // Steps of the resolution, exposed for their own tests.
  void AddVideoProfilesIfNeeded(VideoProfileList& profiles, bool* added);
  void ApplyMaxPublishLimit(VideoProfileList& profiles) const;
  void BuildLayerGroups(VideoProfileList& profiles);
  void NormalizeProfiles(VideoProfileList& profiles);
  VideoLayerGroups BuildLadder(VideoProfileList& profiles, const VideoProfileList& entry,
                               bool main_stream);
  static void FitPixelRateBudget(VideoProfileList& profiles, VideoLayerGroups& groups,
                                 uint32_t budget);

  // Snapshots of the members that the remote configuration sets.
  AutoSimConfig GetAutoSimConfig() const;
  struct LayerSetting {
    int32_t kind = 0;  // index of "autoSim_0".."autoSim_3"
    AutoSimLayerConfig config;
  };
  std::vector<LayerSetting> GetLayerSettings() const;  // the first `count`
  int32_t GetPixelRateBudget() const;
  int32_t GetMinPublishHeight() const;
  std::vector<double> GetAspectRatios() const;
  void SetAspectRatios(std::vector<double> ratios);

 private:
  using Value = std::shared_ptr<const void>;

  template <typename T>
  T Read(Key key, const T& empty_value) const;
  template <typename T>
  void Write(Key key, const T& value);
  VideoProfile ReadProfile(Key key) const;
  ResolutionFpsTable ReadTable(Key key, const char* name) const;
  void SetLimitAndReport(Key key, const VideoProfile& profile, const char* api_name);
  void ReportInvokeStatus(const std::string& message, const char* api_name);
  void parseScreenResolutionFpsTableInternal(const VideoConfigMap& config, int32_t config_key,
                                             int table_key, int limit_key);
  static void switchVector2ScreenSolutionDescription(const ResolutionFpsRows& rows,
                                                     ResolutionFpsTable* table);

  mutable SlotTable<const void> store_;
  std::shared_ptr<EngineContext> context_;

  // Members set by the remote configuration, read by the profile
  // resolution; guarded because the two run on different threads.
  mutable std::mutex members_mutex_;
  AutoSimConfig auto_sim_;
  std::vector<double> aspect_ratios_;
  int32_t pixel_rate_budget_ = 0;
  int32_t layer_count_ = 0;
  LayerSetting layers_[4];
  int32_t min_publish_height_ = 90;
};

// Component 11 of the context, or empty.
std::shared_ptr<MediaControlConfiger> GetMediaControlConfiger(
    const std::shared_ptr<EngineContext>& context);

}  // namespace vedodado
