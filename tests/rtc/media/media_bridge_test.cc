// The media bridge: what each room-level moment asks of the audio and video
// managers (played by recording doubles), how the factory's video profile
// limitations cap the media control configuration's maximum profiles, and
// the two bus events; reached as the scene configuration manager's room
// observer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "rtc/engine/event_report_entries.h"
#include "rtc/engine/log_report.h"
#include "rtc/engine/quill_rtc_tivra_manager.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/media/media_control_configer.h"
#include "rtc/media/pc_factory_wrapper.h"
#include "rtc/media/rtc_media_bridge.h"
#include "rtc/room/quill_rtc_room_config_manager.h"
#include "rtc/util/logsdk/event_log.pb.h"
#include "rtc/util/logsdk/log_sdk_handoff.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "tests/fakes/log_sdk_recorder.h"
#include "tests/rtc/media/session_mux_doubles.h"

namespace vedodado {
namespace {

// Both managers in one recorder: each call is one line.
class BridgeCallLog {
 public:
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.swap(lines_);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class RecordingAudioSide : public MediaBridgeAudioSide {
 public:
  explicit RecordingAudioSide(BridgeCallLog* log) : log_(log) {}
  void SetRoomPlaybackVolumeActive(bool active) override {
    log_->Add("audio volume " + std::to_string(active));
  }
  void SetMediaCheckEnabled(bool enabled) override {
    log_->Add("audio check " + std::to_string(enabled));
  }
  void SetMediaCheckPeriod(int32_t period) override {
    log_->Add("audio period " + std::to_string(period));
  }
  void ApplySceneConfig() override { log_->Add("audio scene"); }
  void ApplyJoinRoomConfig(int32_t number, const std::string& text) override {
    log_->Add("audio join " + std::to_string(number) + " " + text);
  }
  void SetServerConfig(const std::string& text) override { log_->Add("audio server " + text); }

 private:
  BridgeCallLog* log_;
};

class RecordingVideoSide : public MediaBridgeVideoSide {
 public:
  explicit RecordingVideoSide(BridgeCallLog* log) : log_(log) {}
  void SetMediaCheckEnabled(bool enabled) override {
    log_->Add("video check " + std::to_string(enabled));
  }
  void SetMediaCheckPeriod(int32_t period) override {
    log_->Add("video period " + std::to_string(period));
  }
  void SetLocalPublishFlag(bool flag) override { log_->Add("video publish " + std::to_string(flag)); }
  void SetMainVideoSetting(int32_t index, int32_t a, int32_t b, int32_t c, bool final_setting) override {
    log_->Add("video main " + std::to_string(index) + " " + std::to_string(a) + " " +
              std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(final_setting));
  }

 private:
  BridgeCallLog* log_;
};

class RecordingMediaManager : public MediaBridgeOwner {
 public:
  std::weak_ptr<MediaBridgeAudioSide> audio_manager() const override { return audio; }
  std::weak_ptr<MediaBridgeVideoSide> video_manager() const override { return video; }
  BridgeCallLog log;
  std::shared_ptr<RecordingAudioSide> audio = std::make_shared<RecordingAudioSide>(&log);
  std::shared_ptr<RecordingVideoSide> video = std::make_shared<RecordingVideoSide>(&log);
};

// The remote scene configuration store (component 10): keeps the text set.
class KeptSceneConfig : public TivraConfigAccess {
 public:
  void SetConfig(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = text;
  }
  void SetSceneConfig(const std::string&) override {}
  std::string GetConfigText() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }
  vexa::VXMessage::FieldMap GetEngineValues() override { return {}; }

 private:
  std::mutex mutex_;
  std::string text_;
};

class MediaBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogSdkBackend(log_sdk_);
    context_->Init();
    VedodAdoConfig::Create(context_);
    CreateLogReport(context_);
    RunOnQueueAndWait(context_->GetWorkerQueue(), VD_FROM_HERE,
                      [this] { MediaControlConfiger::Create(context_); });
    SubscribeEvent(
        kBusEventRoomCallbackDirect,
        [this](const BusEvent& event) { Record(event); }, "media_bridge_test", context_);
    SubscribeEvent(
        kBusEventFirstJoinMedia, [this](const BusEvent& event) { Record(event); },
        "media_bridge_test", context_);
  }
  void TearDown() override {
    UnsubscribeEvent(kBusEventRoomCallbackDirect, "media_bridge_test", context_);
    UnsubscribeEvent(kBusEventFirstJoinMedia, "media_bridge_test", context_);
    ReleaseLogReport(context_);
    context_->Shutdown();
    VedodAdoConfig::Destroy(context_);
    ContextRegistry::Instance().Remove(context_->handle());
    SetLogSdkBackend(nullptr);
  }

  // Gives the engine its factory wrapper over a scripted factory.
  mux_test::ScriptedPcFactory* WithFactory() {
    auto wrapper = std::make_shared<PeerConnectionFactoryWrapper>(context_);
    factory_ = rtc::scoped_refptr<mux_test::ScriptedPcFactory>(
        new rtc::RefCountedObject<mux_test::ScriptedPcFactory>());
    wrapper->SetFactory(factory_.get());
    context_->SetComponent<PeerConnectionFactoryWrapper>(kComponentPeerConnectionFactory, wrapper);
    return factory_.get();
  }
  std::shared_ptr<MediaControlConfiger> Config() { return GetMediaControlConfiger(context_); }

  void Record(const BusEvent& event) {
    std::string line = std::to_string(event.type());
    for (const auto& [name, arg] : event.args()) line += " " + name + "=" + arg->Text();
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(line);
  }
  std::vector<std::string> TakeEvents() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.swap(events_);
    return out;
  }
  // The API names of the invoke-status reports so far.
  std::vector<std::string> InvokeReports() {
    std::vector<std::string> names;
    for (const testing::LogSdkRecorder::Record& record : log_sdk_->Records()) {
      LogWrapper wrapper;
      if (!wrapper.ParseFromString(record.bytes) || !wrapper.has_rtc_invoke_status()) continue;
      names.push_back(wrapper.rtc_invoke_status().sdk_api_name());
    }
    return names;
  }

  static FirstRoomJoinInfo Info(bool room_flag) {
    FirstRoomJoinInfo info;
    info.fake_video = room_flag;
    info.config_text = "{\"scene\":1}";
    info.push_audio_timeout = 3000;
    info.push_video_timeout = 4000;
    info.channel_profile = 7;
    return info;
  }

  std::shared_ptr<testing::LogSdkRecorder> log_sdk_ = std::make_shared<testing::LogSdkRecorder>();
  std::shared_ptr<EngineContext> context_ = std::make_shared<EngineContext>();
  rtc::scoped_refptr<mux_test::ScriptedPcFactory> factory_;
  std::mutex mutex_;
  std::vector<std::string> events_;
};

const std::string kLayoutEvent = std::to_string(kBusEventRoomCallbackDirect) +
                                 " callback_name=OnVideoLayoutPerfEnable enable=";
const std::string kJoinEvent =
    std::to_string(kBusEventFirstJoinMedia) + " callback_name=unknow_conversion";

TEST_F(MediaBridgeTest, EachRoomMomentAsksTheManagersForItsSteps) {
  RecordingMediaManager manager;
  RtcMediaBridge bridge(&manager, context_);
  struct Case {
    const char* name;
    std::function<void()> call;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"first join", [&] { bridge.OnFirstRoomJoin(); }, {"audio volume 1"}},
      {"last leave",
       [&] { bridge.OnLastRoomLeave(); },
       {"audio volume 0", "audio check 0", "video check 0"}},
      {"publisher destroy", [&] { bridge.OnLocalPublisherDestroy(); }, {"video publish 0"}},
      {"main video", [&] { bridge.OnMainVideoSettingChanged(1, 2, 3); }, {"video main 0 1 2 3 0"}},
      {"scene", [&] { bridge.OnSceneConfigUpdated(); }, {"audio scene"}},
      {"join config", [&] { bridge.OnJoinRoomConfig(4, "cfg"); }, {"audio join 4 cfg"}},
      {"client config", [&] { bridge.OnClientConfigUpdated(5, "c2"); }, {"audio join 5 c2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.call();
    EXPECT_EQ(manager.log.Take(), c.calls);
  }
  // The five room-level moments report themselves; the others do not.
  const std::vector<std::string> reported = {"OnFirstRoomJoin", "OnLastRoomLeave",
                                             "OnLocalPublisherDestroy"};
  EXPECT_EQ(InvokeReports(), reported);

  // Managers that are gone are skipped.
  manager.audio.reset();
  manager.video.reset();
  bridge.OnLastRoomLeave();
  bridge.OnFirstRoomJoinSuccess(Info(true), "room-1");
  EXPECT_TRUE(manager.log.Take().empty());
}

TEST_F(MediaBridgeTest, WithoutTheFactoryTheFirstJoinStillSetsUpTheMediaChecks) {
  RecordingMediaManager manager;
  RtcMediaBridge bridge(&manager, context_);
  const VideoProfile before = Config()->GetMaxPublishProfile();
  bridge.OnFirstRoomJoinSuccess(Info(true), "room-1");
  const std::vector<std::string> expected = {
      "audio join 7 {\"scene\":1}", "audio check 1", "audio period 3000", "video check 1",
      "video period 4000"};
  EXPECT_EQ(manager.log.Take(), expected);
  EXPECT_EQ(TakeEvents(), std::vector<std::string>{kJoinEvent});
  EXPECT_EQ(Config()->GetMaxPublishProfile(), before);
  EXPECT_TRUE(Config()->GetRoomPublishFlags().empty());
  EXPECT_EQ(InvokeReports(), std::vector<std::string>{"OnFirstRoomJoinSuccess"});

  // A wrapper without its factory changes no profile either, but hands the
  // server configuration to the audio manager.
  auto wrapper = std::make_shared<PeerConnectionFactoryWrapper>(context_);
  context_->SetComponent<PeerConnectionFactoryWrapper>(kComponentPeerConnectionFactory, wrapper);
  bridge.OnFirstRoomJoinSuccess(Info(true), "room-1");
  const std::vector<std::string> with_wrapper = {
      "audio join 7 {\"scene\":1}", "audio server {\"scene\":1}", "audio check 1",
      "audio period 3000", "video check 1", "video period 4000"};
  EXPECT_EQ(manager.log.Take(), with_wrapper);
  EXPECT_EQ(TakeEvents(), std::vector<std::string>{kJoinEvent});
  EXPECT_EQ(Config()->GetMaxPublishProfile(), before);
}

TEST_F(MediaBridgeTest, TheFactorysLimitationsCapEachMaximumProfile) {
  mux_test::ScriptedPcFactory* factory = WithFactory();
  auto set_profile = [&](auto setter) {
    VideoProfile p;
    p.width = 1920;
    p.height = 1080;
    p.fps = 30;
    p.maxSendKbps = 3000;
    p.codecName = 9;  // not touched
    ((*Config()).*setter)(p);
  };
  using Setter = void (MediaControlConfiger::*)(const VideoProfile&);
  using Getter = VideoProfile (MediaControlConfiger::*)() const;
  using Limit = webrtc::VideoProfileLimitations::Limitation webrtc::VideoProfileLimitations::*;
  struct Pair {
    const char* name;
    Setter set;
    Getter get;
    Limit limit;
  };
  const std::vector<Pair> pairs = {
      {"publish", &MediaControlConfiger::SetMaxPublishProfile,
       &MediaControlConfiger::GetMaxPublishProfile, &webrtc::VideoProfileLimitations::publish},
      {"share", &MediaControlConfiger::SetMaxPublishScreenShareProfile,
       &MediaControlConfiger::GetMaxPublishScreenShareProfile,
       &webrtc::VideoProfileLimitations::screen_share},
      {"share fps", &MediaControlConfiger::SetMaxPublishScreenShareHighFpsProfile,
       &MediaControlConfiger::GetMaxPublishScreenShareHighFpsProfile,
       &webrtc::VideoProfileLimitations::screen_share_high_fps},
      {"relay", &MediaControlConfiger::SetMaxPublishScreenProfile,
       &MediaControlConfiger::GetMaxPublishScreenProfile,
       &webrtc::VideoProfileLimitations::screen_cast_relay},
      {"relay fps", &MediaControlConfiger::SetMaxPublishScreenHighFpsProfile,
       &MediaControlConfiger::GetMaxPublishScreenHighFpsProfile,
       &webrtc::VideoProfileLimitations::screen_cast_relay_high_fps},
      {"p2p", &MediaControlConfiger::SetMaxPublishP2PScreenProfile,
       &MediaControlConfiger::GetMaxPublishP2PScreenProfile,
       &webrtc::VideoProfileLimitations::screen_cast_p2p},
      {"p2p fps", &MediaControlConfiger::SetMaxPublishP2PScreenHighFpsProfile,
       &MediaControlConfiger::GetMaxPublishP2PScreenHighFpsProfile,
       &webrtc::VideoProfileLimitations::screen_cast_p2p_high_fps},
      {"subscribe", &MediaControlConfiger::SetMaxSubscribeProfile,
       &MediaControlConfiger::GetMaxSubscribeProfile, &webrtc::VideoProfileLimitations::subscribe},
      {"screen subscribe", &MediaControlConfiger::SetMaxScreenSubscribeProfile,
       &MediaControlConfiger::GetMaxScreenSubscribeProfile,
       &webrtc::VideoProfileLimitations::screen_subscribe},
  };
  // Each limitation has its own numbers, so a limitation applied to the
  // wrong profile shows.
  for (size_t i = 0; i < pairs.size(); ++i) {
    set_profile(pairs[i].set);
    webrtc::VideoProfileLimitations::Limitation& l = factory->limitations.*(pairs[i].limit);
    l.width = 1280 - static_cast<uint32_t>(i);
    l.height = 720;
    l.fps = 15 + static_cast<uint32_t>(i);
    l.bps = 1500000 + 1000 * static_cast<uint32_t>(i) + 999;
  }
  RtcMediaBridge bridge(nullptr, context_);
  bridge.OnFirstRoomJoinSuccess(Info(true), "room-1");
  for (size_t i = 0; i < pairs.size(); ++i) {
    SCOPED_TRACE(pairs[i].name);
    const VideoProfile p = ((*Config()).*(pairs[i].get))();
    EXPECT_EQ(p.width, 1280 - static_cast<int32_t>(i));
    EXPECT_EQ(p.height, 720);
    EXPECT_EQ(p.fps, 15 + static_cast<int32_t>(i));
    EXPECT_EQ(p.maxSendKbps, 1500 + static_cast<int32_t>(i));
    EXPECT_EQ(p.codecName, 9);
  }
  // Publish ends at 1280 x 720: the layout callback says enable; the join
  // event follows.
  const std::vector<std::string> events = {kLayoutEvent + "1", kJoinEvent};
  EXPECT_EQ(TakeEvents(), events);
  EXPECT_EQ(Config()->GetRoomPublishFlags(), (std::map<std::string, bool>{{"room-1", true}}));
}

TEST_F(MediaBridgeTest, LimitsCapOnlyWhatTheyName) {
  struct Case {
    const char* name;
    VideoProfile start;
    std::optional<uint32_t> width, height, fps, bps;
    VideoProfile expected;
  };
  auto profile = [](int32_t w, int32_t h, int32_t fps, int32_t kbps) {
    VideoProfile p;
    p.width = w;
    p.height = h;
    p.fps = fps;
    p.maxSendKbps = kbps;
    return p;
  };
  const std::vector<Case> cases = {
      {"none absent keeps all", profile(640, 360, 15, 500), {}, {}, {}, {},
       profile(640, 360, 15, 500)},
      {"a larger limit keeps the value", profile(640, 360, 15, 500), 1920, 1080, 60, 4000000,
       profile(640, 360, 15, 500)},
      {"a smaller limit caps", profile(1920, 1080, 30, 3000), 1280, {}, 24, 999,
       profile(1280, 1080, 24, 0)},
      {"no value takes the limit", profile(0, 0, 0, -1), 320, 180, 10, 250000,
       profile(320, 180, 10, 250)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VideoProfile p = c.start;
    ApplyVideoProfileLimitation(p, c.width, c.height, c.fps, c.bps);
    EXPECT_EQ(p, c.expected);
  }
}

TEST_F(MediaBridgeTest, TheLayoutCallbackNeedsAtLeast1280By720) {
  mux_test::ScriptedPcFactory* factory = WithFactory();
  RtcMediaBridge bridge(nullptr, context_);
  for (const auto& [height, enable] : std::vector<std::pair<uint32_t, const char*>>{
           {720, "1"}, {719, "0"}}) {
    SCOPED_TRACE(height);
    VideoProfile big;
    big.width = 1920;
    big.height = 1080;
    big.fps = 30;
    big.maxSendKbps = 3000;
    Config()->SetMaxPublishProfile(big);
    factory->limitations.publish.width = 1280;
    factory->limitations.publish.height = height;
    bridge.OnFirstRoomJoinSuccess(Info(false), "room-1");
    const std::vector<std::string> events = TakeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], kLayoutEvent + enable);
  }
}

TEST_F(MediaBridgeTest, APublisherTakesTheFlagItsRoomWasJoinedWith) {
  WithFactory();
  RecordingMediaManager manager;
  RtcMediaBridge bridge(&manager, context_);
  bridge.OnFirstRoomJoinSuccess(Info(true), "room-a");
  bridge.OnFirstRoomJoinSuccess(Info(false), "room-b");
  manager.log.Take();
  EXPECT_EQ(Config()->GetRoomPublishFlags(),
            (std::map<std::string, bool>{{"room-a", true}, {"room-b", false}}));
  struct Case {
    const char* room;
    const char* call;
  };
  for (const Case& c : std::vector<Case>{{"room-a", "video publish 1"},
                                         {"room-b", "video publish 0"},
                                         {"room-never-seen", "video publish 0"}}) {
    SCOPED_TRACE(c.room);
    bridge.OnLocalPublisherCreate(c.room);
    EXPECT_EQ(manager.log.Take(), std::vector<std::string>{c.call});
  }
}

TEST_F(MediaBridgeTest, TheSceneConfigurationManagerReachesTheBridgeAsItsRoomObserver) {
  RecordingMediaManager manager;
  RtcMediaBridge bridge(&manager, context_);
  context_->SetComponent<TivraConfigAccess>(10, std::make_shared<KeptSceneConfig>());
  RunOnQueueAndWait(context_->GetWorkerQueue(), VD_FROM_HERE, [this] {
    CreateRoomConfigManager(context_);
  });
  CreateTivraManager(context_);
  std::shared_ptr<QuillTivraManager> tivra = GetTivraManager(context_);
  ASSERT_NE(tivra, nullptr);
  tivra->SetRoomObserver(&bridge);
  StartTivraManager(context_);
  RunOnQueueAndWait(context_->GetWorkerQueue(), VD_FROM_HERE, [&] {
    ClientConfigValues client;
    client.push_audio_timeout = 2500;
    tivra->OnJoinRoomAck(200, "{\"a\":1}", client, "room-1", "3");
  });
  const std::vector<std::string> calls = manager.log.Take();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "audio join 3 {\"a\":1}"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "audio period 2500"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "audio check 1"), calls.end());
  const std::vector<std::string> events = TakeEvents();
  EXPECT_NE(std::find(events.begin(), events.end(), kJoinEvent), events.end());
  tivra->SetRoomObserver(nullptr);
  StopTivraManager(context_);
  tivra.reset();
  DestroyTivraManager(context_);
  RunOnQueueAndWait(context_->GetWorkerQueue(), VD_FROM_HERE, [this] {
    DestroyRoomConfigManager(context_);
  });
}

}  // namespace
}  // namespace vedodado
