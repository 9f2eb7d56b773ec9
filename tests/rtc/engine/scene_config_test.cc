#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/engine/quill_rtc_stats_report_controller.h"
#include "rtc/engine/quill_rtc_tivra_manager.h"
#include "rtc/engine/stats_report_sources.h"
#include "rtc/room/quill_rtc_room_config_manager.h"
#include "rtc/signaling/signaling_acks.h"
#include "rtc/signaling/signaling_pushes.h"
#include "rtc/signaling/signaling_requests.h"
#include "rtc/engine/room_publish_registry.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/util/rtc_event_reports.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "tests/rtc/engine/config_test_support.h"

namespace vedodado {
namespace {

using vexa::VXMessageValue;

// ----- room publish registry -----

class FakeRoom : public WeakSelfHolder, public PublishClaimHolder {
 public:
  ~FakeRoom() override { Invalidate(); }
  bool IsMainPublishActive() const override { return active; }
  void Unpublish() override { ++unpublished; }
  bool active = false;
  int unpublished = 0;
};

class RecordingObserver : public RoomPublishObserver {
 public:
  void OnLastRoomLeave() override { calls.push_back("last_leave"); }
  void OnLocalPublisherCreate(const char* room_id) override {
    calls.push_back(std::string("create:") + room_id);
  }
  void OnLocalPublisherDestroy() override { calls.push_back("destroy"); }
  std::vector<std::string> calls;
};

TEST(RoomPublishRegistryTest, MainClaimMovesOnlyFromAnIdleRoom) {
  RoomPublishRegistry registry;
  FakeRoom a;
  FakeRoom b;
  EXPECT_EQ(registry.ClaimPublisher("A", a.GetHandle()), 0);
  EXPECT_EQ(registry.ClaimPublisher("A", a.GetHandle()), -1);  // twice
  a.active = true;
  EXPECT_EQ(registry.ClaimPublisher("B", b.GetHandle()), -1);
  EXPECT_EQ(registry.publisher_id(), "A");
  EXPECT_EQ(a.unpublished, 0);
  a.active = false;
  EXPECT_EQ(registry.ClaimPublisher("B", b.GetHandle()), 0);
  EXPECT_EQ(a.unpublished, 1);
  EXPECT_EQ(registry.publisher_id(), "B");
  // Release only by the holder.
  EXPECT_EQ(registry.ReleasePublisher("A"), -1);
  EXPECT_EQ(registry.ReleasePublisher("B"), 0);
  EXPECT_EQ(registry.ReleasePublisher("B"), -1);
}

TEST(RoomPublishRegistryTest, HolderGoneBlocksOtherClaims) {
  RoomPublishRegistry registry;
  FakeRoom b;
  {
    FakeRoom a;
    EXPECT_EQ(registry.ClaimPublisher("A", a.GetHandle()), 0);
  }
  EXPECT_EQ(registry.ClaimPublisher("B", b.GetHandle()), -1);
  EXPECT_EQ(registry.ReleasePublisher("A"), 0);
  EXPECT_EQ(registry.ClaimPublisher("B", b.GetHandle()), 0);
}

TEST(RoomPublishRegistryTest, ScreenAndExclusiveClaims) {
  RoomPublishRegistry registry;
  FakeRoom a;
  EXPECT_EQ(registry.ReleaseScreenPublisher("A"), 0);  // no claim
  EXPECT_EQ(registry.ClaimScreenPublisher("A"), 0);
  EXPECT_EQ(registry.ClaimScreenPublisher("A"), 0);
  EXPECT_EQ(registry.ClaimScreenPublisher("B"), -1);
  EXPECT_EQ(registry.ReleaseScreenPublisher("B"), -1);
  EXPECT_EQ(registry.ReleaseScreenPublisher("A"), 0);

  EXPECT_TRUE(registry.ClaimExclusive("X"));
  EXPECT_FALSE(registry.ClaimExclusive("Y"));
  EXPECT_EQ(registry.ClaimPublisher("A", a.GetHandle()), -1);
  EXPECT_FALSE(registry.ReleaseExclusive("Y"));
  EXPECT_TRUE(registry.ReleaseExclusive("X"));
  EXPECT_FALSE(registry.ReleaseExclusive("X"));
  EXPECT_EQ(registry.ClaimPublisher("A", a.GetHandle()), 0);
  EXPECT_FALSE(registry.ClaimExclusive("X"));
}

TEST(RoomPublishRegistryTest, ObserversHearTheLastLeaveAndThePublisher) {
  RoomPublishRegistry registry;
  RecordingObserver o1;
  RecordingObserver o2;
  registry.AddObserver(&o1);
  registry.AddObserver(&o1);  // once
  registry.AddObserver(&o2);
  registry.AddJoinedRoom("A");
  registry.AddJoinedRoom("B");
  registry.AddJoinedRoom("B");
  EXPECT_EQ(registry.joined_room_count(), 2u);
  registry.RemoveJoinedRoom("A");
  EXPECT_TRUE(o1.calls.empty());
  registry.RemoveJoinedRoom("B");
  EXPECT_EQ(o1.calls, std::vector<std::string>{"last_leave"});
  registry.RemoveJoinedRoom("unknown");  // nobody joined: told again
  EXPECT_EQ(o1.calls.size(), 2u);
  registry.NotifyLocalPublisherCreate("A");
  registry.NotifyLocalPublisherDestroy();
  EXPECT_EQ(o2.calls,
            (std::vector<std::string>{"last_leave", "last_leave", "create:A", "destroy"}));
  registry.RemoveObserver(&o2);
  registry.NotifyLocalPublisherDestroy();
  EXPECT_EQ(o2.calls.size(), 4u);
  EXPECT_EQ(o1.calls.size(), 5u);
}

// ----- scene configuration manager -----

class FakeTivraConfig : public TivraConfigAccess {
 public:
  void SetConfig(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mu);
    config_text = text;
    ++set_config_calls;
  }
  void SetSceneConfig(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mu);
    scene_text = text;
    ++set_scene_calls;
  }
  std::string GetConfigText() override {
    std::lock_guard<std::mutex> lock(mu);
    return config_text;
  }
  vexa::VXMessage::FieldMap GetEngineValues() override {
    std::lock_guard<std::mutex> lock(mu);
    return engine_values;
  }
  std::mutex mu;
  std::string config_text;
  std::string scene_text;
  int set_config_calls = 0;
  int set_scene_calls = 0;
  vexa::VXMessage::FieldMap engine_values;
};

class FakeBridge : public TivraRoomObserver {
 public:
  void OnFirstRoomJoinSuccess(const FirstRoomJoinInfo& info, const std::string& room_id) override {
    calls.push_back("first_join:" + room_id + ":" + std::to_string(info.channel_profile) + ":" +
                    info.config_text + ":" + (info.srtp ? "srtp" : "plain") + ":" +
                    std::to_string(info.push_audio_timeout));
  }
  void OnLastRoomLeave() override { calls.push_back("last_leave"); }
  void OnLocalPublisherDestroy() override { calls.push_back("publisher_destroy"); }
  void OnLocalPublisherCreate(const char* room_id) override {
    calls.push_back(std::string("publisher_create:") + room_id);
  }
  void OnSceneConfigUpdated() override { calls.push_back("scene_updated"); }
  void OnClientConfigUpdated(int32_t profile, const std::string& text) override {
    calls.push_back("client_config:" + std::to_string(profile) + ":" + text);
  }
  std::vector<std::string> calls;
};

// The statistics cache's queued persistent writes, as the statistics queue
// would get them.
class RecordingStatsCache : public RTCStatsCache {
 public:
  explicit RecordingStatsCache(std::shared_ptr<std::map<std::string, std::string>> writes)
      : writes_(std::move(writes)) {}
  void AddRoom(RTCRoom*) override {}
  void RemoveRoom(RTCRoom*) override {}
  void OnStatsReport(const StatsReportRef&) override {}
  void SetRoomSetting(uint32_t, uint32_t) override {}
  void UpdateStreamInfos(const StreamInfoMap&, uint32_t, bool, bool) override {}
  void SetStatsDataChannel(std::shared_ptr<StatsDataChannel>) override {}
  void ReportSysStats() override {}
  void SetDeadlockAssert(bool, uint32_t) override {}
  void SetPersistentValue(const std::string& key, const std::string& value) override {
    (*writes_)[key] = value;
  }
  void SetInternalEventHandler(IEngineInternalEventHandler*) override {}

 private:
  std::shared_ptr<std::map<std::string, std::string>> writes_;
};

class SceneConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VedodAdoConfig::ClearGlobals();
    context_ = std::make_shared<EngineContext>();
    context_->SetAppId("app1");
    context_->Init();
    VedodAdoConfig::Create(context_);
    store_ = std::make_shared<FakeTivraConfig>();
    context_->SetComponent<TivraConfigAccess>(10, store_);
    // The component manager's order: the room configuration manager (which
    // owns the publish registry) exists before the scene manager starts.
    OnWorker([this] { CreateRoomConfigManager(context_); });
    CreateTivraManager(context_);
    manager_ = GetTivraManager(context_);
    ASSERT_NE(manager_, nullptr);
    registry_ = GetRoomConfigManager(context_)->GetPublishRegistry().lock();
    ASSERT_NE(registry_, nullptr);
    manager_->SetRoomObserver(&bridge_);
    StartTivraManager(context_);
    SetSignalingReportSink([this](const std::shared_ptr<EngineContext>&, const SignalingReport& r) {
      signaling_.push_back(r);
    });
  }
  void TearDown() override {
    SetSignalingReportSink(nullptr);
    StopTivraManager(context_);
    manager_.reset();
    DestroyTivraManager(context_);
    registry_.reset();
    OnWorker([this] {
      RemoveStatsReportController(context_);
      DestroyRoomConfigManager(context_);
    });
    SetStatsCacheMaker({});
    context_->Shutdown();
    ContextRegistry::Instance().Remove(context_->handle());
    VedodAdoConfig::ClearGlobals();
    SetMinLogLevel(kLogTrace);
    SetLogShowFileName(true);
  }
  void OnWorker(std::function<void()> step) {
    RunOnQueueAndWait(context_->GetWorkerQueue(), VD_FROM_HERE, std::move(step));
  }
  // Gives the engine a statistics cache (component 22) and starts the manager
  // again, which takes it: persistent writes then land in the returned map.
  std::shared_ptr<std::map<std::string, std::string>> WithStatsCache() {
    auto writes = std::make_shared<std::map<std::string, std::string>>();
    SetStatsCacheMaker([writes](const std::shared_ptr<EngineContext>&) {
      return std::make_shared<RecordingStatsCache>(writes);
    });
    OnWorker([this] { CreateStatsReportController(context_); });
    StartTivraManager(context_);
    return writes;
  }
  // Waits until the worker queue has run what was posted so far.
  void Flush() {
    auto queue = context_->GetWorkerQueue().lock();
    ASSERT_NE(queue, nullptr);
    queue->PostTaskAndWait(VD_FROM_HERE, [] {});
  }
  void PostConnectionState(int32_t state) {
    BusEvent event(kBusEventConnectionState, VD_FROM_HERE);
    event.AddArg("sig_name", MakeBusArg(state));
    event.Post(context_);
    Flush();
  }
  std::string Cached(const std::string& key) {
    basic::PersistentCache::ClearMemoryForTesting();
    return basic::PersistentCache::GetValue(key);
  }

  test::ScopedCacheSandbox cache_;
  std::shared_ptr<EngineContext> context_;
  std::shared_ptr<FakeTivraConfig> store_;
  std::shared_ptr<QuillTivraManager> manager_;
  std::shared_ptr<RoomPublishRegistry> registry_;
  FakeBridge bridge_;
  std::vector<SignalingReport> signaling_;
};

TEST_F(SceneConfigTest, OnlyTheFirstJoinOfAConnectionAppliesAndPersists) {
  ClientConfigValues client;
  client.srtp = false;
  client.push_audio_timeout = 3000;
  manager_->OnJoinRoomAck(200, "{\"cfg\":1}\n", client, "room1", "3");
  EXPECT_TRUE(manager_->applied());
  EXPECT_EQ(store_->set_config_calls, 1);
  manager_->OnJoinRoomAck(200, "{\"cfg\":2}\n", client, "room2", "4");
  EXPECT_EQ(store_->set_config_calls, 1);
  EXPECT_EQ(bridge_.calls, (std::vector<std::string>{
                               "first_join:room1:3:{\"cfg\":1}\n:plain:3000",
                               "first_join:room2:4:{\"cfg\":1}\n:plain:3000"}));
  EXPECT_EQ(Cached("app1VedodAdoEngine_QuillTivraConfig"), "{\"cfg\":1}\n");
  EXPECT_EQ(Cached("app1StatsFreq"), "2000\n");

  // A failed acknowledgement does nothing.
  bridge_.calls.clear();
  manager_->OnJoinRoomAck(500, "x", client, "room3", "1");
  EXPECT_TRUE(bridge_.calls.empty());
}

TEST_F(SceneConfigTest, LastLeaveAndReconnectionApplyAgain) {
  const ClientConfigValues client;
  manager_->OnJoinRoomAck(200, "first", client, "r", "1");
  registry_->AddJoinedRoom("r");
  registry_->RemoveJoinedRoom("r");  // the last room left
  EXPECT_FALSE(manager_->applied());
  EXPECT_EQ(bridge_.calls.back(), "last_leave");
  manager_->OnJoinRoomAck(200, "second", client, "r", "1");
  EXPECT_EQ(store_->set_config_calls, 2);
  EXPECT_EQ(store_->config_text, "second");

  // Connection states other than connected and reconnected change nothing.
  PostConnectionState(4);
  EXPECT_TRUE(manager_->applied());
  PostConnectionState(3);
  EXPECT_FALSE(manager_->applied());
  manager_->OnJoinRoomAck(200, "third", client, "r", "1");
  EXPECT_EQ(store_->set_config_calls, 3);
  PostConnectionState(2);
  EXPECT_FALSE(manager_->applied());

  // The registry relays the publisher notifications.
  registry_->NotifyLocalPublisherCreate("r");
  registry_->NotifyLocalPublisherDestroy();
  EXPECT_EQ(bridge_.calls[bridge_.calls.size() - 2], "publisher_create:r");
  EXPECT_EQ(bridge_.calls.back(), "publisher_destroy");
  // After Stop the registry no longer reaches the manager.
  StopTivraManager(context_);
  const size_t before = bridge_.calls.size();
  registry_->NotifyLocalPublisherDestroy();
  EXPECT_EQ(bridge_.calls.size(), before);
}

TEST_F(SceneConfigTest, StreamStartBeforeAnyJoin) {
  ClientConfigValues client;
  manager_->OnStreamStartAck(200, "stream-config", client);
  EXPECT_EQ(store_->config_text, "stream-config");
  EXPECT_FALSE(manager_->applied());
  EXPECT_EQ(bridge_.calls, std::vector<std::string>{"first_join::-1:stream-config:srtp:5000"});
  EXPECT_EQ(Cached("app1VedodAdoEngine_QuillTivraConfig"), "stream-config");
  EXPECT_EQ(Cached("rtc_log_level"), "");  // engine settings not persisted
  // Once a join applied the configuration, stream starts only notify.
  manager_->OnJoinRoomAck(200, "join-config", client, "r", "2");
  manager_->OnStreamStartAck(200, "later", client);
  EXPECT_EQ(store_->config_text, "join-config");
}

TEST_F(SceneConfigTest, ClientConfigAndScenePushes) {
  std::mutex mu;
  std::vector<std::string> lines;
  SetLogCallback([&](int32_t level, const std::string&, const SourceLocation&, const std::string&,
                     const std::string& text) {
    std::lock_guard<std::mutex> lock(mu);
    lines.push_back(std::to_string(level) + ":" + text);
  });
  manager_->OnGetClientConfigAck("room", "sess", "5", 500, "{\"code\":500}", "cfg", "scene");
  ASSERT_EQ(signaling_.size(), 1u);
  EXPECT_EQ(signaling_[0].key, "room_sess");
  EXPECT_EQ(signaling_[0].code, 500);
  EXPECT_EQ(signaling_[0].signaling_type, 76);
  EXPECT_EQ(store_->set_config_calls, 0);
  EXPECT_TRUE(bridge_.calls.empty());

  manager_->OnGetClientConfigAck("room", "", "5", 200, "{}", "cfg", "scene");
  EXPECT_EQ(signaling_[1].code, 0);
  EXPECT_EQ(signaling_[1].key, "room");
  EXPECT_EQ(store_->config_text, "cfg");
  EXPECT_EQ(store_->scene_text, "scene");
  EXPECT_EQ(bridge_.calls, std::vector<std::string>{"client_config:5:cfg"});
  EXPECT_EQ(Cached("app1VedodAdoEngine_QuillTivraConfig"), "");  // not cached on this path

  manager_->OnSceneConfigPush("room", "sess", "{push}", "multi");
  EXPECT_EQ(signaling_[2].signaling_type, 58);
  EXPECT_EQ(signaling_[2].numbers[0], 1);
  EXPECT_EQ(bridge_.calls.back(), "scene_updated");
  manager_->SetRoomObserver(nullptr);
  manager_->OnSceneConfigPush("room", "sess", "{push}", "multi-2");
  EXPECT_EQ(store_->scene_text, "multi-2");
  EXPECT_EQ(Cached("app1VedodAdoEngine_QuillTivraConfig_Scene"), "multi-2");
  // An unparsable channel profile falls back to -1 with a log line.
  manager_->SetRoomObserver(&bridge_);
  manager_->OnGetClientConfigAck("room", "sess", "12abc", 200, "{}", "cfg", "scene");
  SetLogCallback(nullptr);
  EXPECT_EQ(bridge_.calls.back(), "client_config:-1:cfg");
  bool saw_error = false;
  bool saw_profile = false;
  for (const auto& line : lines) {
    if (line == "4:ApplyGetSceneConfig with null room observer.") saw_error = true;
    if (line.find("12abc") != std::string::npos) saw_profile = true;
  }
  EXPECT_TRUE(saw_error);
  EXPECT_TRUE(saw_profile);
}

TEST_F(SceneConfigTest, QueuedCacheWritesFallBackWhenTheCacheIsGone) {
  auto queued = WithStatsCache();
  manager_->OnStreamStartAck(200, "A", ClientConfigValues());
  EXPECT_EQ(*queued, (std::map<std::string, std::string>{
                         {"app1VedodAdoEngine_QuillTivraConfig", "A"}}));
  EXPECT_EQ(Cached("app1VedodAdoEngine_QuillTivraConfig"), "");
  OnWorker([this] { RemoveStatsReportController(context_); });
  manager_->OnStreamStartAck(200, "B", ClientConfigValues());
  EXPECT_EQ(Cached("app1VedodAdoEngine_QuillTivraConfig"), "B");
  EXPECT_EQ(queued->size(), 1u);
}

// The manager hears the acknowledgements and pushes on the bus itself, as the
// signaling manager posts them.
TEST_F(SceneConfigTest, BusAcknowledgementsAndPushesReachTheManager) {
  auto post_ack = [&](int ack_type, const std::string& payload,
                      std::shared_ptr<signaling::SignalingRequestBase> request) {
    std::shared_ptr<signaling::SignalingAckBase> ack = signaling::CreateAck(ack_type);
    ASSERT_NE(ack, nullptr);
    Json::Value root;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    ASSERT_TRUE(reader->parse(payload.data(), payload.data() + payload.size(), &root, &errors));
    ack->FromJson(root);
    BusEvent event(kBusEventSignalingAck, VD_FROM_HERE);
    event.AddArg("ack_name", MakeBusArg(ack)).AddArg("request_obj", MakeBusArg(request));
    event.Post(context_);
    Flush();
  };
  auto join = std::make_shared<signaling::JoinRoomRequest>();
  join->roomId = "room-j";
  join->params.channelProfile = "3";
  post_ack(signaling::kAckJoinRoom,
           "{\"code\":200,\"config\":{\"srtp\":false,\"push_audio_timeout\":1500},"
           "\"clientsDetail\":[]}",
           join);
  ASSERT_EQ(bridge_.calls.size(), 1u);
  EXPECT_EQ(bridge_.calls[0].rfind("first_join:room-j:3:", 0), 0u) << bridge_.calls[0];
  EXPECT_TRUE(manager_->applied());
  EXPECT_EQ(store_->set_config_calls, 1);

  // Another acknowledgement type changes nothing.
  post_ack(signaling::kAckLeaveRoom, "{\"code\":200}", join);
  EXPECT_EQ(bridge_.calls.size(), 1u);

  PostConnectionState(3);
  post_ack(signaling::kAckStartPushStream, "{\"code\":200,\"config\":{\"k\":1}}",
           std::make_shared<signaling::JoinRoomRequest>());
  ASSERT_EQ(bridge_.calls.size(), 2u);
  EXPECT_EQ(bridge_.calls[1].rfind("first_join::-1:", 0), 0u) << bridge_.calls[1];
  EXPECT_EQ(store_->set_config_calls, 2);

  auto get_config = std::make_shared<signaling::GetClientConfigRequest>();
  get_config->roomId = "room-j";
  get_config->sessionId = "s1";
  get_config->channelProfile = "4";
  post_ack(signaling::kAckGetClientConfig,
           "{\"code\":200,\"config\":{\"a\":1},"
           "\"clientSceneConfig\":{\"multiSceneConfig\":{\"m\":2}}}",
           get_config);
  ASSERT_EQ(bridge_.calls.size(), 3u);
  EXPECT_EQ(bridge_.calls[2].rfind("client_config:4:", 0), 0u) << bridge_.calls[2];
  ASSERT_FALSE(signaling_.empty());
  EXPECT_EQ(signaling_.back().key, "room-j_s1");
  EXPECT_EQ(signaling_.back().signaling_type, 76);

  std::shared_ptr<signaling::SignalingEventBase> push = signaling::CreatePush("onSceneConfig");
  ASSERT_NE(push, nullptr);
  Json::Value scene;
  scene["roomId"] = "room-j";
  scene["sessionId"] = "s1";
  scene["multiSceneConfig"]["x"] = 1;
  push->FromJson(scene);
  BusEvent event(kBusEventSignalingPush, VD_FROM_HERE);
  event.AddArg("push_name", MakeBusArg(push)).AddArg("channel_type", MakeBusArg(int32_t{0}));
  event.Post(context_);
  Flush();
  EXPECT_EQ(bridge_.calls.back(), "scene_updated");
  EXPECT_NE(store_->scene_text.find("\"x\":1"), std::string::npos) << store_->scene_text;
  EXPECT_EQ(signaling_.back().signaling_type, 58);
}

TEST_F(SceneConfigTest, EventsAfterDestructionDoNothing) {
  std::weak_ptr<QuillTivraManager> weak = manager_;
  manager_.reset();
  DestroyTivraManager(context_);
  EXPECT_TRUE(weak.expired());
  PostConnectionState(3);  // no listener left, nothing runs
  EXPECT_EQ(GetTivraManager(context_), nullptr);
}

// ----- scene configuration keys -----

TEST_F(SceneConfigTest, DefaultsWhenTheConfigurationHasNoEngineValues) {
  auto queued = WithStatsCache();
  manager_->PersistEngineSettings();
  const std::map<std::string, std::string>& writes = *queued;
  const std::map<std::string, std::string> expected = {
      {"app1StatsFreq", "2000\n"},
      {"app1MirrenStatsFreq", "2000\n"},
      {"app1enable_websocket", "1"},
      {"app1enable_pyrrin", "1"},
      {"app1worker_queue_priority", "2"},
      {"rtc_log_show_filename", "1"},
      {"rtc_log_level", "1"},
      {"app1support_client_mix", "1"},
      {"app1hardware_ear_monitor_in_openlist", "0"},
  };
  EXPECT_EQ(writes, expected);
  EXPECT_EQ(context_->GetWorkerQueue().lock()->Priority(), 2);
  EXPECT_EQ(MinLogLevel(), kLogTrace);
}

TEST_F(SceneConfigTest, EngineValuesAndTheirRules) {
  using V = VXMessageValue;
  struct Case {
    const char* name;
    vexa::VXMessage::FieldMap values;
    std::map<std::string, std::string> expected;  // entries that must hold these values
    std::vector<std::string> absent;               // entries that must not be written
  };
  const Case cases[] = {
      {"priority 0", {{4, V::from_int(0)}}, {}, {"app1worker_queue_priority"}},
      {"priority 6", {{4, V::from_int(6)}}, {}, {"app1worker_queue_priority"}},
      {"priority 1", {{4, V::from_int(1)}}, {{"app1worker_queue_priority", "1"}}, {}},
      {"priority 5", {{4, V::from_int(5)}}, {{"app1worker_queue_priority", "5"}}, {}},
      {"level Info", {{5, V::from_string("Info")}}, {{"rtc_log_level", "5"}}, {}},
      {"level warning", {{5, V::from_string("warning")}}, {{"rtc_log_level", "3"}}, {}},
      {"format I420", {{10, V::from_string("I420")}}, {{"app1effect_format", "0"}}, {}},
      {"format i420 space", {{10, V::from_string("i420 ")}}, {{"app1effect_format", "0"}}, {}},
      {"format i420", {{10, V::from_string("i420")}}, {{"app1effect_format", "1"}}, {}},
      {"sdp profile -1", {{9, V::from_int(-1)}}, {}, {"app1join_room_request_sdp_profile"}},
      {"sdp profile 2", {{9, V::from_int(2)}}, {{"app1join_room_request_sdp_profile", "2"}}, {}},
      {"crash -1", {{20, V::from_int(-1)}}, {}, {"app1rtc_crash_for_test"}},
      {"stats period 0", {{0, V::from_u32(0)}}, {{"app1StatsFreq", "100\n"}}, {}},
      {"stats period huge", {{0, V::from_u32(3600000)}}, {{"app1StatsFreq", "60000\n"}}, {}},
      {"texts",
       {{16, V::from_string("wss://log")},
        {17, V::from_string("https://res")},
        {6, V::from_string("https://fb")},
        {11, V::from_string("gpu")}},
       {{"app1log_websocket_url", "wss://log"},
        {"app1resource_manager_url", "https://res"},
        {"app1engine_feedback_url", "https://fb"},
        {"app1effect_proc_mode", "gpu"}},
       {}},
      {"numbers and switches",
       {{0, V::from_u32(500)},
        {3, V::from_u32(1000)},
        {1, V::from_bool(false)},
        {15, V::from_bool(false)},
        {12, V::from_bool(false)},
        {7, V::from_int(0)},
        {8, V::from_bool(true)}},
       {{"app1StatsFreq", "500\n"},
        {"app1MirrenStatsFreq", "1000\n"},
        {"app1enable_websocket", "0"},
        {"app1enable_pyrrin", "0"},
        {"rtc_log_show_filename", "0"},
        {"app1support_client_mix", "0"},
        {"app1hardware_ear_monitor_in_openlist", "1"}},
       {"app1log_websocket_url", "app1effect_format"}},
  };
  auto queued = WithStatsCache();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    queued->clear();
    std::map<std::string, std::string>& writes = *queued;
    auto queue = context_->GetWorkerQueue().lock();
    queue->SetThreadPriority(3);
    store_->engine_values = c.values;
    manager_->PersistEngineSettings();
    for (const auto& [key, value] : c.expected) {
      ASSERT_TRUE(writes.count(key)) << key;
      EXPECT_EQ(writes[key], value) << key;
    }
    for (const auto& key : c.absent) EXPECT_EQ(writes.count(key), 0u) << key;
    // What acts at once.
    if (c.values.count(4)) {
      const int32_t p = c.values.at(4).as_int();
      EXPECT_EQ(queue->Priority(), (p >= 1 && p <= 5) ? p : 3);
    }
    if (c.values.count(5)) {
      EXPECT_EQ(std::to_string(MinLogLevel()), writes["rtc_log_level"]);
    }
    if (c.values.count(12)) {
      EXPECT_FALSE(LogShowFileName());
    }
    if (c.values.count(10)) {
      EXPECT_EQ(std::to_string(GetEngineConfig(context_)->GetEffectI420Mode()),
                writes["app1effect_format"]);
    }
    SetMinLogLevel(kLogTrace);
    SetLogShowFileName(true);
  }
}

TEST_F(SceneConfigTest, AbsentValuesKeepOlderEntriesAndAppsStaySeparate) {
  basic::PersistentCache::SetValue("app1join_room_request_sdp_profile", "7", 0, -1.0);
  store_->engine_values = {{9, VXMessageValue::from_int(-1)}};
  manager_->PersistEngineSettings();
  EXPECT_EQ(basic::PersistentCache::GetValue("app1join_room_request_sdp_profile"), "7");

  // A second engine of another application.
  auto other = std::make_shared<EngineContext>();
  other->SetAppId("app2");
  VedodAdoConfig::Create(other);
  auto other_store = std::make_shared<FakeTivraConfig>();
  other_store->engine_values = {{0, VXMessageValue::from_u32(750)},
                                {5, VXMessageValue::from_string("error")}};
  other->SetComponent<TivraConfigAccess>(10, other_store);
  {
    QuillTivraManager other_manager(other);
    other_manager.PersistEngineSettings();
  }
  ContextRegistry::Instance().Remove(other->handle());
  EXPECT_EQ(basic::PersistentCache::GetValue("app1StatsFreq"), "2000\n");
  EXPECT_EQ(basic::PersistentCache::GetValue("app2StatsFreq"), "750\n");
  EXPECT_EQ(basic::PersistentCache::GetValue("rtc_log_level"), "4");  // shared
}

TEST_F(SceneConfigTest, NextEngineReadsThePersistedSettingsBack) {
  // An earlier process persisted the scene configuration of "app1".
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    store_->engine_values = {{4, VXMessageValue::from_int(4)},
                             {5, VXMessageValue::from_string("warning")},
                             {12, VXMessageValue::from_bool(false)}};
    manager_->PersistEngineSettings();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  // This process creates its engine and reads them back.
  basic::PersistentCache::ClearMemoryForTesting();
  ASSERT_EQ(MinLogLevel(), kLogTrace);
  ASSERT_TRUE(LogShowFileName());
  ApplyCachedEngineSettings(context_, "app1");
  EXPECT_EQ(MinLogLevel(), kLogWarning);
  EXPECT_FALSE(LogShowFileName());
  EXPECT_EQ(context_->GetWorkerQueue().lock()->Priority(), 4);

  // Unusable entries change nothing.
  SetMinLogLevel(kLogTrace);
  basic::PersistentCache::SetValue("rtc_log_level", "loud", 0, -1.0);
  basic::PersistentCache::SetValue("rtc_log_show_filename", "yes", 0, -1.0);
  ApplyCachedEngineSettings(context_, "app1");
  EXPECT_EQ(MinLogLevel(), kLogTrace);
  EXPECT_FALSE(LogShowFileName());
}

}  // namespace
}  // namespace vedodado
