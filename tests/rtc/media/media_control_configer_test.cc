#include "rtc/media/media_control_configer.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <any>
#include <atomic>
#include <sstream>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/engine/vedodado_config.h"
#include "rtc/util/rtc_event_reports.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/vx_message.h"

namespace vedodado {
namespace {

using vexa::VXMessageValue;

VideoProfile P(int32_t w, int32_t h, int32_t fps, int32_t kbps, int32_t scale = 0,
               int32_t pref = 1) {
  VideoProfile p;
  p.width = w;
  p.height = h;
  p.fps = fps;
  p.maxSendKbps = kbps;
  p.scaleMode = scale;
  p.encodePreference = pref;
  return p;
}

std::string Str(const VideoProfile& p) {
  return std::to_string(p.width) + "x" + std::to_string(p.height) + "/" + std::to_string(p.fps) +
         "/" + std::to_string(p.maxSendKbps) + "/s" + std::to_string(p.scaleMode) + "/c" +
         std::to_string(p.codecName) + "/m" + std::to_string(p.codecMode) + "/e" +
         std::to_string(p.encodePreference);
}
std::string Str(const VideoProfileList& list) {
  std::string out = "[";
  for (const auto& p : list) out += Str(p) + " ";
  return out + "]";
}
// Width x height / fps / kbps only.
std::string Brief(const VideoProfileList& list) {
  std::string out;
  for (const auto& p : list) {
    if (!out.empty()) out += ", ";
    out += std::to_string(p.width) + "x" + std::to_string(p.height) + "/" +
           std::to_string(p.fps) + "/" + std::to_string(p.maxSendKbps);
  }
  return out;
}
std::vector<std::string> Brief(const VideoLayerGroups& groups) {
  std::vector<std::string> out;
  for (const auto& g : groups) out.push_back(Brief(g));
  return out;
}

// Records invoke-status reports and log lines in one ordered stream.
class Recorder {
 public:
  Recorder() {
    SetInvokeStatusSink([this](const std::shared_ptr<EngineContext>&, const InvokeStatusReport& r) {
      std::lock_guard<std::mutex> lock(mu_);
      reports_.push_back(r);
      events_.push_back("report:" + r.api_name);
      if (on_report_) on_report_();
    });
    SetLogCallback([this](int32_t level, const std::string& tag, const SourceLocation&,
                          const std::string& function, const std::string& text) {
      std::lock_guard<std::mutex> lock(mu_);
      lines_.push_back(std::to_string(level) + "|" + tag + "|" + function + "|" + text);
      events_.push_back("log:" + text);
    });
  }
  ~Recorder() {
    SetInvokeStatusSink(nullptr);
    SetLogCallback(nullptr);
  }
  std::vector<InvokeStatusReport> reports() {
    std::lock_guard<std::mutex> lock(mu_);
    return reports_;
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mu_);
    return events_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    reports_.clear();
    lines_.clear();
    events_.clear();
  }
  std::function<void()> on_report_;

 private:
  std::mutex mu_;
  std::vector<InvokeStatusReport> reports_;
  std::vector<std::string> lines_;
  std::vector<std::string> events_;
};

class ConfigerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VedodAdoConfig::ClearGlobals();
    context_ = std::make_shared<EngineContext>();
    context_->SetAppId("app");
    VedodAdoConfig::Create(context_);
    MediaControlConfiger::Create(context_);
    configer_ = GetMediaControlConfiger(context_);
    ASSERT_NE(configer_, nullptr);
  }
  void TearDown() override {
    configer_.reset();
    MediaControlConfiger::Destroy(context_);
    ContextRegistry::Instance().Remove(context_->handle());
    VedodAdoConfig::ClearGlobals();
  }
  // The remote scene configuration exists (only its presence matters here).
  void WithSceneConfig() { context_->SetComponent<int>(10, std::make_shared<int>(0)); }

  static VXMessageValue Obj(std::any object) { return VXMessageValue::from_object(std::move(object)); }
  static VideoConfigMap AutoSim(bool enable) {
    AutoSimulcastConfig a;
    a.enable = enable;
    return {{2, Obj(a)}};
  }

  std::shared_ptr<EngineContext> context_;
  std::shared_ptr<MediaControlConfiger> configer_;
};

TEST_F(ConfigerTest, ComponentLifecycle) {
  // A second Create keeps the existing object.
  MediaControlConfiger::Create(context_);
  EXPECT_EQ(GetMediaControlConfiger(context_), configer_);
  EXPECT_TRUE(configer_->IsScreenShareEnabled());
  MediaControlConfiger::Destroy(context_);
  EXPECT_EQ(GetMediaControlConfiger(context_), nullptr);
}

TEST_F(ConfigerTest, EmptySlotValues) {
  auto& c = *configer_;
  const struct {
    const char* name;
    VideoProfile value;
    VideoProfile expected;
  } profiles[] = {
      {"screen", c.GetScreenVideoProfile(), P(1920, 1080, 15, -1, 3, 2)},
      {"max publish", c.GetMaxPublishProfile(), P(0, 0, 0, 0, 0, 1)},
      {"max subscribe", c.GetMaxSubscribeProfile(), P(0, 0, 0, 0, 0, 1)},
      {"video manager", c.GetVideoManagerProfile(), P(0, 0, 0, 0, 0, 1)},
      {"max screen subscribe", c.GetMaxScreenSubscribeProfile(), P(0, 0, 0, 0, 3, 2)},
      {"screen cast", c.GetMaxPublishScreenProfile(), P(0, 0, 0, 0, 0, 2)},
      {"screen cast high", c.GetMaxPublishScreenHighFpsProfile(), P(0, 0, 0, 0, 0, 2)},
      {"p2p", c.GetMaxPublishP2PScreenProfile(), P(0, 0, 0, 0, 0, 2)},
      {"p2p high", c.GetMaxPublishP2PScreenHighFpsProfile(), P(0, 0, 0, 0, 0, 2)},
      {"share", c.GetMaxPublishScreenShareProfile(), P(0, 0, 0, 0, 0, 2)},
      {"share high", c.GetMaxPublishScreenShareHighFpsProfile(), P(0, 0, 0, 0, 0, 2)},
  };
  for (const auto& p : profiles) EXPECT_EQ(Str(p.value), Str(p.expected)) << p.name;

  const struct {
    const char* name;
    int64_t value;
    int64_t expected;
  } scalars[] = {
      {"audio state", c.GetAudioStateFlag(), 0},   {"flag 2", c.GetFlag(MediaControlConfiger::kFlag2), 0},
      {"camera step", c.GetCameraApplyExtraStep(), 0}, {"flag 4", c.GetFlag(MediaControlConfiger::kFlag4), 1},
      {"flag 5", c.GetFlag(MediaControlConfiger::kFlag5), 0}, {"simulcast", c.GetSimulcastEnabled(), 0},
      {"flag 8", c.GetFlag(MediaControlConfiger::kFlag8), 0}, {"background", c.GetBackgroundMode(), 0},
      {"divide", c.GetBackgroundDivideModel(), 0},   {"mirror", c.GetLocalMirrorType(), -1},
      {"orientation", c.GetKeepOrientation(), 0},    {"capture feature", c.GetCaptureSourceFeature(), 0},
      {"int 28", c.GetInt28(), 2},                   {"audio device", c.GetAudioDeviceFlag(), 0},
      {"flag 30", c.GetFlag(MediaControlConfiger::kFlag30), 0},
      {"volume", c.GetVolumeIndicationEnabled(), 0}, {"properties", c.GetAudioPropertiesReportEnabled(), 0},
      {"video mode", c.GetVideoMode(), 0},           {"screen sub", static_cast<int64_t>(c.GetScreenSubVideoProfile().size()), 0},
      {"capture mode", c.GetCaptureSettings().mode, 0},
      {"report interval", c.GetAudioPropertiesReportSettings().interval, 0},
      {"min height", c.GetMinPublishHeight(), 90},   {"budget", c.GetPixelRateBudget(), 0},
      {"layers", static_cast<int64_t>(c.GetLayerSettings().size()), 0},
  };
  for (const auto& s : scalars) EXPECT_EQ(s.value, s.expected) << s.name;
  // A flag accessor given a key of another type touches nothing.
  c.SetFlag(MediaControlConfiger::kSimulcastEnabled, true);
  EXPECT_FALSE(c.GetSimulcastEnabled());
  EXPECT_FALSE(c.GetFlag(MediaControlConfiger::kSimulcastEnabled));

  const AutoSimConfig a = c.GetAutoSimConfig();
  EXPECT_FALSE(a.enable);
  EXPECT_DOUBLE_EQ(a.brRatio, 0.33);
  EXPECT_DOUBLE_EQ(a.resRatio, 0.5);
  EXPECT_EQ(a.minBitrateKbps, 100);
  EXPECT_EQ(a.minDimension, 144);

  // Key 18 falls back on the process-wide value of registry key 20.
  VedodAdoConfig::SetGlobalMediaControlDefault(4);
  EXPECT_EQ(c.GetLocalMirrorType(), 4);
  c.SetLocalMirrorType(1);
  EXPECT_EQ(c.GetLocalMirrorType(), 1);
}

TEST_F(ConfigerTest, PublishLimitIsLandscapeUnlessOrientationIsKept) {
  const struct {
    VideoProfile stored;
    bool keep;
    int32_t w, h;
  } cases[] = {
      {P(720, 1280, 15, 900), false, 1280, 720},
      {P(720, 1280, 15, 900), true, 720, 1280},
      {P(1280, 720, 15, 900), true, 1280, 720},
      {P(600, 600, 15, 900), false, 600, 600},
  };
  for (const auto& c : cases) {
    configer_->SetKeepOrientation(c.keep);
    configer_->SetMaxPublishProfile(c.stored);
    const VideoProfile got = configer_->GetMaxPublishProfile();
    EXPECT_EQ(got.width, c.w);
    EXPECT_EQ(got.height, c.h);
    EXPECT_EQ(got.fps, 15);
    EXPECT_EQ(got.maxSendKbps, 900);
  }
}

TEST_F(ConfigerTest, RoomPublishFlagsAreCopiedInAndOut) {
  auto flags = configer_->GetRoomPublishFlags();
  EXPECT_FALSE(flags["room-a"]);  // no entry reads false
  flags["room-a"] = true;
  EXPECT_TRUE(configer_->GetRoomPublishFlags().empty());  // the caller's copy only
  configer_->SetRoomPublishFlags(flags);
  EXPECT_TRUE(configer_->GetRoomPublishFlags().at("room-a"));
  EXPECT_EQ(configer_->GetRoomPublishFlags().count("room-b"), 0u);
}

TEST_F(ConfigerTest, LimitSettersStoreThenReportThenLog) {
  Recorder recorder;
  VideoProfile seen_at_report;
  recorder.on_report_ = [&] { seen_at_report = configer_->GetMaxPublishScreenShareHighFpsProfile(); };
  GetEngineConfig(context_)->SetRoomUserKey("room_user");
  configer_->SetMaxPublishScreenShareHighFpsProfile(P(1920, 1080, 30, 2500, 0, 2));
  EXPECT_EQ(Str(seen_at_report), Str(P(1920, 1080, 30, 2500, 0, 2)));
  const auto events = recorder.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "report:SetMaxPublishScreenShareHighFpsProfile");
  EXPECT_EQ(events[1],
            "log:SetMaxPublishScreenShareHighFpsProfile width: 1920 height: 1080 fps: 30 "
            "max_send_kbps 2500");
  const auto reports = recorder.reports();
  EXPECT_EQ(reports[0].session, "room_user");
  EXPECT_EQ(reports[0].code, 0);
  EXPECT_EQ(reports[0].stream_id, "");
  Json::Value parsed;
  std::istringstream(reports[0].message) >> parsed;
  ASSERT_TRUE(parsed.isArray());
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0]["width"].asInt(), 1920);
  EXPECT_EQ(parsed[0]["encodePreference"].asInt(), 2);
  EXPECT_NE(reports[0].message.find("\n\t"), std::string::npos);  // styled form

  // Setters that report and log, setters that only report, only log, or
  // neither.
  recorder.Clear();
  configer_->SetMaxPublishProfile(P(1, 1, 1, 1));
  configer_->SetMaxSubscribeProfile(P(1, 1, 1, 1));
  configer_->SetMaxScreenSubscribeProfile(P(2, 3, 4, 5));
  configer_->SetVideoManagerProfile(P(1, 1, 1, 1));
  EXPECT_EQ(recorder.events(), (std::vector<std::string>{
                                   "report:SetMaxPublishProfile",
                                   "report:SetMaxSubscribeProfile",
                                   "log:SCREEN-SetMaxScreenSubscribeProfile, widht: 2, height: 3, "
                                   "fps: 4, kbps: 5",
                               }));
  recorder.Clear();
  configer_->SetScreenVideoProfile(P(1280, 720, 10, 800));
  configer_->GetScreenVideoProfile();
  configer_->SetScreenSubVideoProfile({P(1, 1, 1, 1), P(2, 2, 2, 2)});
  configer_->GetScreenSubVideoProfile();
  const auto lines = recorder.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "2|Media|vedodado::MediaControlConfiger::SetScreenVideoProfile|SCREEN-"
            "SetScreenVideoProfile, width: 1280, height: 720, fps: 10, kbps: 800");
  EXPECT_EQ(lines[1],
            "2|MeetingAPICall|vedodado::MediaControlConfiger::GetScreenVideoProfile|SCREEN-"
            "GetScreenVideoProfile, 1280, height: 720, fps: 10, kbps: 800");
  EXPECT_EQ(lines[2],
            "2|Media|vedodado::MediaControlConfiger::SetScreenSubVideoProfile|SCREEN-"
            "SetScreenSubVideoProfile, size: 2");
  EXPECT_EQ(lines[3],
            "2|Media|vedodado::MediaControlConfiger::GetScreenSubVideoProfile|SCREEN-"
            "GetScreenSubVideoProfile, size: 2");
}

TEST_F(ConfigerTest, RemoteConfigurationKeepsWhatItDoesNotCarry) {
  VideoContentAutoSimulEncConfig::EncCfg enc2;
  enc2.enable = true;
  enc2.resRatio = 0.75;
  AutoSimulcastConfig auto_sim;
  auto_sim.enable = true;
  auto_sim.minDimension = 200;
  configer_->OnVideoTivraConfigUpdated({{2, Obj(auto_sim)},
                                        {5, Obj(enc2)},
                                        {9, VXMessageValue::from_int(20000000)},
                                        {15, VXMessageValue::from_int(180)}});
  auto layers = configer_->GetLayerSettings();
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_EQ(layers[0].kind, 2);
  EXPECT_DOUBLE_EQ(layers[0].config.resRatio, 0.75);
  EXPECT_TRUE(configer_->GetAutoSimConfig().enable);
  EXPECT_EQ(configer_->GetAutoSimConfig().minDimension, 200);
  EXPECT_EQ(configer_->GetPixelRateBudget(), 20000000);
  EXPECT_EQ(configer_->GetMinPublishHeight(), 180);

  // A configuration without those items: the layer settings are rebuilt
  // (none), everything else stays.
  configer_->OnVideoTivraConfigUpdated({{7, VXMessageValue::from_float(8.0f)}});
  EXPECT_TRUE(configer_->GetLayerSettings().empty());
  EXPECT_TRUE(configer_->GetAutoSimConfig().enable);
  EXPECT_EQ(configer_->GetPixelRateBudget(), 20000000);
  EXPECT_EQ(configer_->GetMinPublishHeight(), 180);

  // Every present encoder section, in key order, takes the next slot.
  VideoContentAutoSimulEncConfig::EncCfg enc0;
  VideoContentAutoSimulEncConfig::EncCfg enc3;
  enc3.maxQp = 40;
  configer_->OnVideoTivraConfigUpdated({{6, Obj(enc3)}, {3, Obj(enc0)}});
  layers = configer_->GetLayerSettings();
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0].kind, 0);
  EXPECT_EQ(layers[1].kind, 3);
  EXPECT_EQ(layers[1].config.maxQp, 40);
}

// ----- screen resolution-to-frame-rate tables -----

ResolutionFpsRows ThreeRows() { return {{1920, 1080, 15, 2000}, {1280, 720, 30, 1500}, {640, 360, 30, 800}}; }

TEST_F(ConfigerTest, ScreenTablesSkipRowsOfOtherLengths) {
  Recorder recorder;
  configer_->OnVideoTivraConfigUpdated(
      {{18, Obj(ResolutionFpsRows{{1280, 720, 15}, {1920, 1080, 30, 3000, 1}, {1280, 720, 15, 1200}})}});
  const auto table = configer_->GetScreenShareResolutionFpsTable();
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(Str(table[0]), Str(P(1280, 720, 15, 1200, 3, 2)));
  int row_lines = 0;
  for (const auto& line : recorder.lines()) {
    if (line.find("SCREEN-switchVector2ScreenSolutionDescription, ") != std::string::npos) {
      ++row_lines;
      EXPECT_NE(line.find("width: 1280, height: 720, fps: 15, kbps: 1200"), std::string::npos);
    }
  }
  EXPECT_EQ(row_lines, 1);
}

TEST_F(ConfigerTest, ScreenTablesCorrectTheLimitOfTheirMode) {
  const struct {
    VideoProfile limit;  // stored before the configuration arrives
    bool set;
    VideoProfile expected;
  } cases[] = {
      {P(1280, 720, 5, 100, 0, 2), true, P(1280, 720, 30, 1500, 0, 2)},
      {P(1000, 600, 5, 100, 0, 2), true, P(1000, 600, 30, 800, 0, 2)},
      {P(0, 0, 0, 0, 0, 2), false, P(0, 0, 30, 800, 0, 2)},  // never set: the last row
      {P(3840, 2160, 60, 9000, 0, 2), true, P(3840, 2160, 15, 2000, 0, 2)},
  };
  for (const auto& c : cases) {
    MediaControlConfiger configer(context_);
    if (c.set) configer.SetMaxPublishScreenShareProfile(c.limit);
    configer.OnVideoTivraConfigUpdated({{18, Obj(ThreeRows())}});
    EXPECT_EQ(Str(configer.GetMaxPublishScreenShareProfile()), Str(c.expected));
    EXPECT_EQ(configer.GetScreenShareResolutionFpsTable().size(), 3u);
  }
}

TEST_F(ConfigerTest, EachScreenModeUsesItsOwnTableAndLimit) {
  using Getter = VideoProfile (MediaControlConfiger::*)() const;
  using TableGetter = ResolutionFpsTable (MediaControlConfiger::*)() const;
  const struct {
    int32_t config_key;
    TableGetter table;
    Getter limit;
  } modes[] = {
      {18, &MediaControlConfiger::GetScreenShareResolutionFpsTable,
       &MediaControlConfiger::GetMaxPublishScreenShareProfile},
      {19, &MediaControlConfiger::GetScreenShareHighFpsResolutionFpsTable,
       &MediaControlConfiger::GetMaxPublishScreenShareHighFpsProfile},
      {22, &MediaControlConfiger::GetScreenCastResolutionFpsTable,
       &MediaControlConfiger::GetMaxPublishScreenProfile},
      {23, &MediaControlConfiger::GetScreenCastHighFpsResolutionFpsTable,
       &MediaControlConfiger::GetMaxPublishScreenHighFpsProfile},
      {20, &MediaControlConfiger::GetScreenP2PResolutionFpsTable,
       &MediaControlConfiger::GetMaxPublishP2PScreenProfile},
      {21, &MediaControlConfiger::GetScreenP2PHighFpsResolutionFpsTable,
       &MediaControlConfiger::GetMaxPublishP2PScreenHighFpsProfile},
  };
  for (const auto& m : modes) {
    SCOPED_TRACE(m.config_key);
    MediaControlConfiger configer(context_);
    configer.OnVideoTivraConfigUpdated({{m.config_key, Obj(ThreeRows())}});
    for (const auto& other : modes) {
      const bool mine = other.config_key == m.config_key;
      EXPECT_EQ((configer.*other.table)().size(), mine ? 3u : 0u);
      EXPECT_EQ((configer.*other.limit)().fps, mine ? 30 : 0);
    }
    // A later configuration without tables empties them and keeps the limit.
    configer.OnVideoTivraConfigUpdated({});
    EXPECT_EQ((configer.*m.table)().size(), 0u);
    EXPECT_EQ((configer.*m.limit)().maxSendKbps, 800);
  }
}

TEST_F(ConfigerTest, ScreenModesAreProcessedInTheirOrder) {
  Recorder recorder;
  VideoConfigMap config;
  for (int32_t key = 18; key <= 23; ++key) config[key] = Obj(ResolutionFpsRows{{2, 2, 2, 2}});
  configer_->OnVideoTivraConfigUpdated(config);
  std::vector<std::string> keys;
  for (const auto& line : recorder.lines()) {
    const auto pos = line.find(", tivra_key: ");
    if (pos != std::string::npos) keys.push_back(line.substr(pos + 13));
  }
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "18, media_control_key: 37", "19, media_control_key: 38",
                      "22, media_control_key: 41", "23, media_control_key: 42",
                      "20, media_control_key: 39", "21, media_control_key: 40"}));
  ASSERT_FALSE(recorder.lines().empty());
  EXPECT_NE(recorder.lines()[0].find("SCREEN-ParseScreenResolutionFpsTable"), std::string::npos);
  // Table getters log their size.
  recorder.Clear();
  configer_->GetScreenCastHighFpsResolutionFpsTable();
  ASSERT_EQ(recorder.lines().size(), 1u);
  EXPECT_EQ(recorder.lines()[0],
            "2|Media|vedodado::MediaControlConfiger::GetScreenCastHighFpsResolutionFpsTable|"
            "SCREEN-GetScreenCastHighFpsResolutionFpsTable, table_size: 1");
}

// ----- encode profile resolution -----

TEST_F(ConfigerTest, NothingConfiguredGivesTheBuiltInProfile) {
  Recorder recorder;
  const VideoProfileList result = configer_->GetVideoEncodeProfiles();
  EXPECT_EQ(Str(result), Str(VideoProfileList{P(640, 360, 15, 600)}));
  const auto reports = recorder.reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].api_name, "GetVideoEncodeProfiles");
  EXPECT_EQ(reports[0].message, "apiVersionnocall profiles:" + VideoProfilesToJson(result));
  EXPECT_EQ(configer_->GetAspectRatios(), std::vector<double>{1.7777777777777777});
  // Nothing built layer groups: the one-group value.
  EXPECT_EQ(Brief(configer_->GetVideoLayerGroups()), std::vector<std::string>{"640x360/15/600"});
}

TEST_F(ConfigerTest, ApiVersionsAndTheirPrecedence) {
  const VideoProfileList three = {P(1280, 720, 30, 1500), P(640, 360, 30, 500), P(320, 180, 15, 150)};
  configer_->SetVideoEncodeProfiles(three, /*newer_api=*/false);
  EXPECT_EQ(Brief(configer_->GetVideoEncodeProfiles()), Brief(three));  // v1 keeps all
  configer_->SetVideoEncodeProfiles(three, /*newer_api=*/true);
  EXPECT_EQ(Brief(configer_->GetVideoEncodeProfiles()), "1280x720/30/1500");  // v2: the first
  // While key 13 holds a list, the older form changes nothing.
  configer_->SetVideoEncodeProfiles({P(160, 90, 15, 50)}, /*newer_api=*/false);
  EXPECT_EQ(Brief(configer_->GetVideoEncodeProfiles()), "1280x720/30/1500");
  // Same inputs, same result.
  EXPECT_EQ(Brief(configer_->GetVideoEncodeProfiles()), "1280x720/30/1500");
  EXPECT_EQ(configer_->GetAspectRatios().size(), 3u);
  // An empty newer list reads as absent.
  configer_->SetVideoEncodeProfiles({}, /*newer_api=*/true);
  EXPECT_FALSE(configer_->HasProfileList(MediaControlConfiger::kEncodeProfilesNewApi));
  EXPECT_EQ(Brief(configer_->GetVideoEncodeProfiles()), "160x90/15/50");
}

TEST_F(ConfigerTest, AutomaticSimulcastAddsASmallerProfile) {
  const struct {
    const char* name;
    bool scene_config;
    VideoProfile single;
    std::string expected;
  } cases[] = {
      {"defaults", true, P(1280, 720, 30, 1500), "1280x720/30/1500, 640x360/30/500"},
      {"odd sizes round up", true, P(1279, 719, 30, 1500), "1279x719/30/1500, 640x360/30/500"},
      {"derived bitrate", true, P(1280, 720, 30, -2), "1280x720/30/-2, 640x360/30/0"},
      {"no bitrate", true, P(1280, 720, 30, -1), "1280x720/30/-1, 640x360/30/0"},
      {"below min dimension", true, P(160, 90, 15, 200), "160x90/15/200, 80x46/15/0"},
      {"below min bitrate", true, P(1280, 720, 30, 250), "1280x720/30/250, 640x360/30/0"},
      {"no scene configuration", false, P(1280, 720, 30, 1500), "1280x720/30/1500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto context = std::make_shared<EngineContext>();
    if (c.scene_config) context->SetComponent<int>(10, std::make_shared<int>(0));
    MediaControlConfiger configer(context);
    configer.OnVideoTivraConfigUpdated(AutoSim(true));
    configer.SetVideoEncodeProfiles({c.single}, /*newer_api=*/false);
    EXPECT_EQ(Brief(configer.GetVideoEncodeProfiles()), c.expected);
    ContextRegistry::Instance().Remove(context->handle());
  }
}

TEST_F(ConfigerTest, AutomaticSimulcastLayerSettings) {
  WithSceneConfig();
  auto enc = [](bool enable, double res, double br, double fps) {
    VideoContentAutoSimulEncConfig::EncCfg e;
    e.enable = enable;
    e.resRatio = res;
    e.brRatio = br;
    e.fpsRatio = fps;
    return e;
  };
  AutoSimulcastConfig a;
  a.enable = true;
  const struct {
    const char* name;
    VideoConfigMap config;
    std::string second;
  } cases[] = {
      {"kinds 1 and 3 ignored",
       {{2, Obj(a)}, {4, Obj(enc(true, 0.25, 0.9, 0.5))}, {6, Obj(enc(true, 0.25, 0.9, 0.5))}},
       "640x360/30/500"},
      {"the later of kinds 0 and 2",
       {{2, Obj(a)}, {3, Obj(enc(true, 0.25, 0.5, 1.0))}, {5, Obj(enc(true, 0.75, 0.2, 0.5))}},
       "960x540/15/300"},
      {"disabled slot ignored",
       {{2, Obj(a)}, {3, Obj(enc(true, 0.25, 0.5, 1.0))}, {5, Obj(enc(false, 0.75, 0.2, 0.5))}},
       "320x180/30/750"},
      {"ratio out of range adds nothing", {{2, Obj(a)}, {3, Obj(enc(true, 1.5, 0.5, 1.0))}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    configer_->OnVideoTivraConfigUpdated(c.config);
    configer_->SetVideoEncodeProfiles({P(1280, 720, 30, 1500)}, /*newer_api=*/false);
    const VideoProfileList list = configer_->GetVideoEncodeProfiles();
    EXPECT_EQ(Brief(list), c.second.empty() ? "1280x720/30/1500" : "1280x720/30/1500, " + c.second);
    // The automatic-simulcast step reports old and new lists.
    const auto reports = recorder.reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].api_name, "AddVideoProfilesIfNeeded");
    EXPECT_EQ(reports[0].message, "Old:" + VideoProfilesToJson({P(1280, 720, 30, 1500)}) +
                                      "-> New:" + VideoProfilesToJson(list));
  }
  // With the ratio test failing the flag still says "added": a v2 list is not
  // cut back to one profile by the limit step, and nothing was appended.
  configer_->SetVideoEncodeProfiles({P(1280, 720, 30, 1500)}, /*newer_api=*/true);
  EXPECT_EQ(Brief(configer_->GetVideoEncodeProfiles()), "1280x720/30/1500");
}

TEST_F(ConfigerTest, PublishLimitCapsProfiles) {
  configer_->SetMaxPublishProfile(P(640, 360, 15, 0));
  configer_->SetVideoEncodeProfiles({P(1280, 720, 30, 1500), P(640, 360, 30, 500)}, false);
  EXPECT_EQ(Brief(configer_->GetVideoEncodeProfiles()), "1280x720/15/0, 640x360/15/500");
  // Portrait limit read as landscape.
  configer_->SetMaxPublishProfile(P(720, 1280, 30, 0));
  EXPECT_EQ(Brief(configer_->GetVideoEncodeProfiles()), "1280x720/30/1500, 640x360/30/500");
  configer_->SetKeepOrientation(true);
  EXPECT_EQ(Brief(configer_->GetVideoEncodeProfiles()), "1280x720/30/1500, 640x360/30/500");
  configer_->SetMaxPublishProfile(P(360, 640, 30, 0));
  EXPECT_EQ(Brief(configer_->GetVideoEncodeProfiles()), "1280x720/30/0, 640x360/30/500");
}

// ----- simulcast layer groups -----

struct GroupCase {
  const char* name;
  VideoProfileList list;
  int32_t min_height;   // 0: leave at 90
  int32_t budget;       // 0: none
  VideoProfile limit;   // area 0: none
  std::string streams;
  std::vector<std::string> groups;
};

TEST_F(ConfigerTest, LayerGroupsFromTheExamples) {
  const GroupCase cases[] = {
      {"worked example", {P(1280, 720, 30, 1500)}, 0, 0, P(0, 0, 0, 0),
       "1280x720/30/1500, 640x360/30/374, 320x180/15/93, 160x90/15/23",
       {"1280x720/30/1500, 1120x630/30/1148, 960x540/30/843, 800x450/30/585",
        "640x360/30/374, 480x270/30/210", "320x180/15/93, 256x144/15/59", "160x90/15/23"}},
      {"two profiles", {P(1280, 720, 30, 1500), P(640, 360, 15, 500)}, 0, 0, P(0, 0, 0, 0),
       "1280x720/30/1500, 640x360/15/500, 320x180/15/124, 160x90/15/30",
       {"1280x720/30/1500, 1120x630/30/1187, 960x540/30/916, 800x450/30/687",
        "640x360/15/500, 480x270/15/281", "320x180/15/124, 256x144/15/79", "160x90/15/30"}},
      {"four by three", {P(1280, 960, 30, 2000)}, 0, 0, P(0, 0, 0, 0),
       "1280x960/30/2000, 480x360/30/280, 240x180/15/69, 120x90/15/17",
       {"1280x960/30/2000, 960x720/30/1125, 840x630/30/861, 720x540/30/632, 600x450/30/438",
        "480x360/30/280, 360x270/30/157", "240x180/15/69, 192x144/15/44", "120x90/15/17"}},
      {"minimum height 360", {P(1280, 720, 30, 1500)}, 360, 0, P(0, 0, 0, 0),
       "1280x720/30/1500, 640x360/15/374",
       {"1280x720/30/1500, 1120x630/30/1148, 960x540/30/843, 800x450/30/585", "640x360/15/374"}},
      {"first bitrate derived", {P(1280, 720, 30, -2)}, 0, 0, P(0, 0, 0, 0),
       "1280x720/30/-2, 640x360/30/-1, 320x180/15/-1, 160x90/15/-1", {}},
      {"publish limit", {P(1280, 720, 30, 1500), P(640, 360, 15, 500)}, 0, 0, P(640, 360, 15, 0),
       "1280x720/15/0, 640x360/15/500, 320x180/15/124, 160x90/15/30",
       {"1280x720/15/0, 1120x630/15/0, 960x540/15/0, 800x450/15/0",
        "640x360/15/500, 480x270/15/281", "320x180/15/124, 256x144/15/79", "160x90/15/30"}},
      {"pixel-rate budget", {P(1280, 720, 30, 1500)}, 0, 20000000, P(0, 0, 0, 0),
       "640x360/30/374, 320x180/15/93, 160x90/15/23",
       {"640x360/30/374, 480x270/30/210", "320x180/15/93, 256x144/15/59", "160x90/15/23"}},
      {"budget folds the second stream", {P(1280, 720, 30, 1500)}, 0, 29000000, P(0, 0, 0, 0),
       "1280x720/30/1500, 320x180/15/93, 160x90/15/23",
       {"1280x720/30/1500, 1120x630/30/1148, 960x540/30/843, 800x450/30/585, 640x360/30/374, "
        "480x270/30/210",
        "320x180/15/93, 256x144/15/59", "160x90/15/23"}},
      {"equal areas", {P(1280, 720, 30, 1500), P(1280, 720, 30, 1200)}, 0, 0, P(0, 0, 0, 0),
       "1280x720/30/1500, 320x180/15/93, 160x90/15/23", {}},
      {"below the minimum area", {P(1280, 720, 30, 1500), P(100, 50, 15, 50), P(640, 360, 15, 500)},
       0, 0, P(0, 0, 0, 0), "1280x720/30/1500, 640x360/30/374, 320x180/15/93, 160x90/15/23", {}},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.name);
    MediaControlConfiger configer(context_);
    VideoConfigMap config;
    if (c.min_height) config[15] = VXMessageValue::from_int(c.min_height);
    if (c.budget) config[9] = VXMessageValue::from_int(c.budget);
    configer.OnVideoTivraConfigUpdated(config);
    if (c.limit.width) configer.SetMaxPublishProfile(c.limit);
    configer.SetSimulcastEnabled(true);
    configer.SetVideoEncodeProfiles(c.list, /*newer_api=*/true);
    const VideoProfileList streams = configer.GetVideoEncodeProfiles();
    EXPECT_EQ(Brief(streams), c.streams);
    if (!c.groups.empty()) {
      EXPECT_EQ(Brief(configer.GetVideoLayerGroups()), c.groups);
    }
  }
}

TEST_F(ConfigerTest, LayersTakeTheCodecFieldsOfTheirStream) {
  VideoProfile p = P(1280, 720, 30, 1500, 2, 3);
  p.codecName = 1;
  p.codecMode = 2;
  configer_->SetSimulcastEnabled(true);
  configer_->SetVideoEncodeProfiles({p}, true);
  const VideoLayerGroups groups = configer_->GetVideoLayerGroups();
  ASSERT_EQ(groups.size(), 4u);
  for (const VideoProfile& layer : groups[0]) {
    EXPECT_EQ(layer.scaleMode, 2);
    EXPECT_EQ(layer.codecName, 1);
    EXPECT_EQ(layer.codecMode, 2);
    EXPECT_EQ(layer.encodePreference, 3);
  }
  // The doubled and bottom layers take the fields of the layer below them.
  for (size_t g = 1; g < groups.size(); ++g) EXPECT_EQ(groups[g][0].scaleMode, 0);
}

TEST_F(ConfigerTest, MainStreamListReplacesTheStreams) {
  configer_->SetSimulcastEnabled(true);
  configer_->SetMainVideoProfiles({P(960, 540, 30, 1000)});
  configer_->SetVideoEncodeProfiles({P(1280, 720, 30, 1500)}, true);
  const VideoProfileList streams = configer_->GetVideoEncodeProfiles();
  ASSERT_FALSE(streams.empty());
  EXPECT_EQ(streams[0].width, 960);
  // The groups start at the entry list's first profile.
  const VideoLayerGroups groups = configer_->GetVideoLayerGroups();
  ASSERT_FALSE(groups.empty());
  EXPECT_EQ(groups[0][0].width, 1280);
}

// The remote configuration arrives on the worker queue while the video side
// resolves profiles on its own threads.
TEST_F(ConfigerTest, ConfigurationUpdatesDuringResolution) {
  WithSceneConfig();
  configer_->SetSimulcastEnabled(true);
  configer_->SetVideoEncodeProfiles({P(1280, 720, 30, 1500)}, true);
  std::atomic<bool> stop{false};
  std::thread updater([&] {
    for (int i = 0; !stop.load(); ++i) {
      AutoSimulcastConfig a;
      a.enable = i % 2 == 0;
      configer_->OnVideoTivraConfigUpdated({{2, Obj(a)},
                                            {9, VXMessageValue::from_int(i % 2 ? 0 : 20000000)},
                                            {15, VXMessageValue::from_int(i % 2 ? 90 : 180)}});
    }
  });
  for (int i = 0; i < 200; ++i) {
    const VideoProfileList streams = configer_->GetVideoEncodeProfiles();
    ASSERT_FALSE(streams.empty());
    ASSERT_LE(streams.size(), 4u);
    const VideoLayerGroups groups = configer_->GetVideoLayerGroups();
    ASSERT_FALSE(groups.empty());
  }
  stop = true;
  updater.join();
}

TEST(ProfileJsonTest, StyledTextAndWatermarks) {
  const std::string one = VideoProfileToJson(P(640, 360, 15, 600));
  Json::Value parsed;
  std::istringstream(one) >> parsed;
  EXPECT_EQ(parsed["width"].asInt(), 640);
  EXPECT_EQ(parsed["maxSendKbps"].asInt(), 600);
  EXPECT_EQ(parsed.size(), 8u);
  EXPECT_EQ(one.rfind("{\n\t\"", 0), 0u);

  WatermarkConfig w;
  w.visible_in_preview = true;
  w.landscape[0] = 0.1234f;
  w.landscape[3] = 0.9999f;
  w.portrait[2] = 0.5f;
  Json::Value wm;
  std::istringstream(WatermarkConfigToJson(w)) >> wm;
  EXPECT_TRUE(wm["visibleInPreview"].asBool());
  EXPECT_EQ(wm["lx"].asFloat(), 0.12f);
  EXPECT_EQ(wm["lheight"].asFloat(), 1.0f);
  EXPECT_EQ(wm["pwidth"].asFloat(), 0.5f);
  EXPECT_EQ(wm["px"].asFloat(), 0.0f);
}

TEST(DefaultProfilesTest, StandardLadder) {
  const VideoProfileList& ladder = DefaultVideoProfiles();
  ASSERT_EQ(ladder.size(), 10u);
  EXPECT_EQ(Brief(ladder),
            "1920x1080/30/-2, 1280x720/30/-2, 1120x630/30/-2, 960x540/30/-2, 800x450/30/-2, "
            "640x360/30/-2, 480x270/15/-2, 320x180/15/-2, 256x144/15/-2, 160x90/15/-2");
  for (const auto& p : ladder) EXPECT_EQ(p.encodePreference, 1);
}

}  // namespace
}  // namespace vedodado
