// The engine kit's calls that reach components of this build: runtime
// parameters, the cloud proxy switch and the network type reach a started
// signaling manager whose connection layer is the recording double; room
// preferences reach the room configuration manager; the business id and the
// network type name reach the feedback client's upload.
#include "src/vadadudizevi/impl/core/engine/engine_kit_impl_base.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "rtc/engine/feedback_client.h"
#include "rtc/room/quill_rtc_room_config_manager.h"
#include "rtc/util/cache/quill_basic_persistent_cache.h"
#include "tests/rtc/engine/config_test_support.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/component_ids.h"
#include "tests/fakes/http_test_server.h"
#include "tests/fakes/session_report_recorder.h"
#include "tests/rtc/signaling/signaling_test_support.h"

namespace vedodado {
namespace {

using fakes::HttpTestServer;
using testing::BusRecorder;
using testing::ScopedSessionReports;
using testing::SignalingEngine;

// A room as the room configuration manager sees it: records what reaches it.
class RecordingRoom : public RoomSettingsObserver {
 public:
  void SetPublishFallbackOption(int32_t option) override {
    Add("publish_fallback " + std::to_string(option));
  }
  void SetSubscribeFallbackOption(int32_t option) override {
    Add("subscribe_fallback " + std::to_string(option));
  }
  void SetBusinessId(const std::string& id) override { Add("business_id " + id); }
  void SetRemoteUserPriority(const std::string& room, const std::string& user,
                             int32_t priority) override {
    Add("priority " + room + "/" + user + " " + std::to_string(priority));
  }
  void SetRemoteAudioPlaybackVolume(const std::string& room, const std::string& user,
                                    int32_t volume) override {
    Add("volume " + room + "/" + user + " " + std::to_string(volume));
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mu_);
    return std::exchange(calls_, {});
  }

 private:
  void Add(std::string call) {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back(std::move(call));
  }
  std::mutex mu_;
  std::vector<std::string> calls_;
};

class EngineKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = engine_.context_;
    CreateRoomConfigManager(context_);
    engine_.Make(true);
    engine_.Start();
    context_->SetComponent<SignalingManager>(kComponentSignalingManager, engine_.manager_);
    CreateFeedbackClient(context_);
    bus_ = std::make_unique<BusRecorder>(context_, std::vector<uint32_t>{kBusEventEngineCallback});
    kit_ = std::make_unique<EngineKitImplBase>(context_, "app");
    Flush();
  }
  void TearDown() override {
    kit_.reset();
    bus_.reset();
    RemoveFeedbackClient(context_);
    context_->RemoveComponent(kComponentSignalingManager);
    DestroyRoomConfigManager(context_);
  }
  // Waits for the kit's posted work, then for what it handed the signaling
  // manager's queue.
  void Flush() {
    auto queue = context_->GetWorkerQueue().lock();
    ASSERT_TRUE(queue);
    queue->PostTaskAndWait(VD_FROM_HERE, [] {});
    engine_.OnQueue([] {});
  }
  RoomSettingsRecord Settings() { return GetRoomConfigManager(context_)->GetSettings(); }
  std::vector<std::string> ApiNames() {
    std::vector<std::string> names;
    for (const auto& report : reports_->ApiCalls()) {
      if (report.context == context_->handle()) names.push_back(report.name);
    }
    return names;
  }
  std::string ApiText(const std::string& name) {
    for (const auto& report : reports_->ApiCalls(name)) {
      if (report.context == context_->handle()) return report.text;
    }
    return "<none>";
  }
  // The "type" of every network-type callback event, in order.
  std::vector<int64_t> NetworkTypeEvents() {
    std::vector<int64_t> types;
    for (const BusEvent& event : bus_->Events(kBusEventEngineCallback)) {
      if (auto s = GetArg<int32_t>(event, "type")) types.push_back(*s);
      if (auto u = GetArg<uint32_t>(event, "type")) types.push_back(static_cast<int32_t>(*u));
    }
    return types;
  }
  template <typename T>
  std::vector<T> Recorded(std::vector<T> fakes::FakeConnectionState::*field) {
    std::lock_guard<std::mutex> lock(engine_.state_->mu);
    return (*engine_.state_).*field;
  }

  test::ScopedCacheSandbox sandbox_;
  ScopedSessionReports reports_;
  SignalingEngine engine_;
  std::shared_ptr<EngineContext> context_;
  std::unique_ptr<BusRecorder> bus_;
  std::unique_ptr<EngineKitImplBase> kit_;
};

TEST_F(EngineKitTest, RuntimeParametersActOnTheFirstKeyOnly) {
  SignalingManager& signaling = *engine_.manager_;
  const uint64_t lost_before = signaling.LostDelayMs();
  struct Case {
    const char* json;
    const char* second_report;  // null: only the call itself is reported
    std::function<void()> check;
  };
  const Case cases[] = {
      {R"({"rtc.common_extra_info": "extra-1"})", nullptr,
       [&] { EXPECT_EQ(engine_.Config()->GetCommonExtraInfo(), "extra-1"); }},
      {R"({"rtc.fg_config": "fg-ignored", "rtc.common_extra_info": "extra-2"})", nullptr,
       [&] {
         EXPECT_EQ(engine_.Config()->GetCommonExtraInfo(), "extra-2");
         EXPECT_NE(Settings().labels, "fg-ignored");
       }},
      {R"({"rtc.fg_config": "labels-1"})", nullptr,
       [&] { EXPECT_EQ(Settings().labels, "labels-1"); }},
      // A wrong type on the first key present ends the search.
      {R"({"rtc.common_extra_info": 5, "rtc.fg_config": "labels-2"})", nullptr,
       [&] {
         EXPECT_EQ(engine_.Config()->GetCommonExtraInfo(), "extra-2");
         EXPECT_EQ(Settings().labels, "labels-1");
       }},
      {R"({"rtc.signaling_timeout": {"interrupt": 8000}})", nullptr,
       [&] {
         EXPECT_EQ(signaling.InterruptDelayMs(), 8000u);
         EXPECT_EQ(signaling.LostDelayMs(), lost_before);
       }},
      {R"({"rtc.signaling_timeout": {"interrupt": -1, "lost": "5"}})", nullptr,
       [&] {
         EXPECT_EQ(signaling.InterruptDelayMs(), 8000u);
         EXPECT_EQ(signaling.LostDelayMs(), lost_before);
       }},
      {R"({"rtc.shared_source_uid": "sharer"})", nullptr,
       [&] { EXPECT_EQ(Settings().shared_source_user_id, "sharer"); }},
      {R"({"rtc.shared_stream_id": "s1_screen_"})", nullptr,
       [&] {
         EXPECT_EQ(Settings().shared_stream_id, "s1");
         EXPECT_EQ(Settings().shared_stream_flag, 1);
       }},
      {R"({"rtc.shared_stream_id": "s2_video_"})", nullptr,
       [&] {
         EXPECT_EQ(Settings().shared_stream_id, "s2");
         EXPECT_EQ(Settings().shared_stream_flag, 0);
       }},
      {R"({"rtc.shared_stream_id": "a_screen_b"})", nullptr,
       [&] {
         EXPECT_EQ(Settings().shared_stream_id, "");
         EXPECT_EQ(Settings().shared_stream_flag, 0);
       }},
      {R"({"rtc.user_worker_type": 7})", nullptr,
       [&] { EXPECT_EQ(Settings().user_worker_type, 7); }},
      {R"({"rtc.user_worker_type": 7.5})", nullptr,
       [&] { EXPECT_EQ(Settings().user_worker_type, 7); }},
      {R"({"rtc.cellular_enhancement": {"audio": false, "video": 1}})",
       "SetRuntimeParameters:rtc.cellular_enhancement",
       [&] {
         auto configs = Recorded(&fakes::FakeConnectionState::multi_link);
         ASSERT_EQ(configs.size(), 1u);
         EXPECT_TRUE(configs[0].audio.has_value);
         EXPECT_FALSE(configs[0].audio.value);
         EXPECT_FALSE(configs[0].video.has_value);
         EXPECT_EQ(configs[0].origin, 1);
       }},
      {R"({"rtc.cellular_enhancement": {"audio": 1}})",
       "SetRuntimeParameters:rtc.cellular_enhancement",
       [&] { EXPECT_EQ(Recorded(&fakes::FakeConnectionState::multi_link).size(), 1u); }},
      {R"({"engine_whitelist_config": {"a": 1}})", nullptr,
       [&] {
         EXPECT_EQ(engine_.Config()->GetEngineWhitelistConfig(),
                   "{\"engine_whitelist_config\":{\"a\":1}}\n");
       }},
      // The audio manager is absent: only the second report.
      {R"({"rtc.audio_scene_id": "scene"})", "SetRuntimeParameters:rtc.audio_scene_id",
       [&] { EXPECT_EQ(Settings().user_worker_type, 7); }},
      {"not json", nullptr, [&] { EXPECT_EQ(Settings().labels, "labels-1"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    reports_->Clear();
    kit_->SetRuntimeParameters(c.json);
    Flush();
    std::vector<std::string> expected = {"SetRuntimeParameters"};
    if (c.second_report) expected.push_back(c.second_report);
    EXPECT_EQ(ApiNames(), expected);
    EXPECT_EQ(ApiText("SetRuntimeParameters"), std::string("{parameters: ") + c.json + "}");
    c.check();
  }
  // A password inside the document never reaches the report.
  reports_->Clear();
  kit_->SetRuntimeParameters(R"({"rtc.common_extra_info": "e3", "password": "hunter2"})");
  EXPECT_EQ(engine_.Config()->GetCommonExtraInfo(), "e3");
  const std::string reported = ApiText("SetRuntimeParameters");
  EXPECT_EQ(reported.find("hunter2"), std::string::npos) << reported;
  EXPECT_NE(reported.find("***"), std::string::npos) << reported;
}

TEST_F(EngineKitTest, RoomPreferencesReachEveryRoom) {
  RecordingRoom room;
  GetRoomConfigManager(context_)->AddObserver(&room);
  struct Case {
    std::function<int()> call;
    const char* api;
    const char* text;
    std::vector<std::string> reached;
  };
  const Case cases[] = {
      {[&] { return kit_->SetPublishFallbackOption(1); }, "SetPublishFallbackOption",
       "{option: 1}", {"publish_fallback 1"}},
      // The value in force is not passed on again.
      {[&] { return kit_->SetPublishFallbackOption(1); }, "SetPublishFallbackOption",
       "{option: 1}", {}},
      {[&] { return kit_->SetSubscribeFallbackOption(-2); }, "SetSubscribeFallbackOption",
       "{option: -2}", {"subscribe_fallback -2"}},
      {[&] { return kit_->SetRemoteUserPriority("r1", nullptr, 3); }, "SetRemoteUserPriority",
       "{room_id: r1, user_id: , priority: 3}", {"priority r1/ 3"}},
      {[&] {
         kit_->SetRemoteAudioPlaybackVolume("r1", "u1", 40);
         return 0;
       },
       "SetRemoteAudioPlaybackVolume", "{room_id: r1, user_id: u1, volume: 40}",
       {"volume r1/u1 40"}},
      // Not reported; the rooms and the configuration keep it.
      {[&] { return kit_->SetBusinessId("biz.1"); }, nullptr, nullptr, {"business_id biz.1"}},
      {[&] { return kit_->SetBusinessId("biz.1"); }, nullptr, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.api ? c.api : "SetBusinessId");
    reports_->Clear();
    EXPECT_EQ(c.call(), 0);
    Flush();
    if (c.api) {
      EXPECT_EQ(ApiNames(), std::vector<std::string>{c.api});
      EXPECT_EQ(ApiText(c.api), c.text);
    } else {
      EXPECT_TRUE(ApiNames().empty());
    }
    EXPECT_EQ(room.Take(), c.reached);
  }
  EXPECT_EQ(engine_.Config()->GetBusinessId(), "biz.1");
  // Auto publish is the engine configuration's default for rooms joined later.
  for (bool flag : {false, true}) {
    reports_->Clear();
    kit_->EnableAutoPublish(flag);
    Flush();
    EXPECT_EQ(ApiText("EnableAutoPublish"), flag ? "{auto_publish: 1}" : "{auto_publish: 0}");
    EXPECT_EQ(engine_.Config()->GetAutoPublish(), flag);
  }
  EXPECT_EQ(kit_->SetBusinessId("bad id"), -6002);
  GetRoomConfigManager(context_)->RemoveObserver(&room);
}

TEST_F(EngineKitTest, CloudProxyIsStoredAndSwitchesTheSignalingConnection) {
  kit_->StartCloudProxy({{"10.0.0.1", 8080}, {"10.0.0.2", 443}}, true);
  // The switch ran before the call returned; the double sees it on the
  // signaling queue.
  engine_.OnQueue([] {});
  EXPECT_EQ(ApiText("StartCloudProxy"),
            "{cloud_proxies_info: [{cloud_proxy_ip: 10.0.0.1, cloud_proxy_port: 8080\n}, "
            "{cloud_proxy_ip: 10.0.0.2, cloud_proxy_port: 443\n}]}");
  EXPECT_EQ(engine_.Config()->GetCloudProxies(), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  EXPECT_EQ(engine_.Config()->GetCloudProxyPorts(), (std::vector<int32_t>{8080, 443}));
  EXPECT_EQ(Recorded(&fakes::FakeConnectionState::cloud_proxy_changes), std::vector<bool>{true});

  kit_->StartCloudProxy({}, false);
  engine_.OnQueue([] {});
  EXPECT_EQ(ApiText("StopCloudProxy"), "");
  EXPECT_TRUE(engine_.Config()->GetCloudProxies().empty());
  EXPECT_TRUE(engine_.Config()->GetCloudProxyPorts().empty());
  EXPECT_EQ(Recorded(&fakes::FakeConnectionState::cloud_proxy_changes),
            (std::vector<bool>{true, false}));
}

TEST_F(EngineKitTest, ReloadRestartsTheSignalingConnection) {
  int stops = 0;
  int starts = 0;
  {
    std::lock_guard<std::mutex> lock(engine_.state_->mu);
    stops = engine_.state_->stops;
    starts = engine_.state_->starts;
  }
  reports_->Clear();
  kit_->ReloadConnectionParameters("{}");
  // The teardown runs before the call returns, the new start after it.
  Flush();
  EXPECT_TRUE(engine_.manager_->IsStarted());
  engine_.OnQueue([] {});
  EXPECT_TRUE(engine_.state_->WaitFor([&] { return engine_.state_->starts > starts; }));
  {
    std::lock_guard<std::mutex> lock(engine_.state_->mu);
    EXPECT_GT(engine_.state_->stops, stops);
  }
  EXPECT_EQ(ApiNames(), std::vector<std::string>{"ReloadConnectionParameters"});
}

TEST_F(EngineKitTest, NetworkTypeIsRevisedByTheIceState) {
  // The signaling manager starts with its ICE interrupted: the kit believes
  // the initial disconnected type.
  ASSERT_TRUE(engine_.manager_->IsIceInterrupted());
  EXPECT_EQ(NetworkTypeEvents(), std::vector<int64_t>{0});
  auto connection_event = [&](int32_t signal, bool interrupted) {
    BusEvent event(kBusEventConnectionState, VD_FROM_HERE);
    event.AddArg("sig_name", MakeBusArg(signal)).AddArg("interrupted", MakeBusArg(interrupted));
    event.Post(context_);
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    int32_t type_after;
    std::vector<int64_t> events;         // callback events this step adds
    std::vector<int32_t> told_signaling;  // types this step hands the signaling manager
  };
  const Step steps[] = {
      {"wifi", [&] { kit_->SetNetworkType(2, "office"); }, 2, {2}, {2}},
      {"ice interrupted while typed", [&] { kit_->SetIceInterruptState(true); }, 2, {}, {}},
      {"disconnected while interrupted", [&] { kit_->SetNetworkType(0, nullptr); }, 0, {0}, {0}},
      {"other signal ignored", [&] { connection_event(3, false); }, 0, {}, {}},
      {"ice back", [&] { connection_event(9, false); }, -1, {-1}, {-1}},
      {"disconnected while ice up", [&] { kit_->SetNetworkType(0, nullptr); }, -1, {-1, -1},
       {0, -1}},
      {"odd type", [&] { kit_->SetNetworkType(-5, "x"); }, -5, {-5}, {-5}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const size_t events_before = NetworkTypeEvents().size();
    const size_t told_before = Recorded(&fakes::FakeConnectionState::network_types).size();
    step.act();
    Flush();
    Flush();
    std::vector<int64_t> events = NetworkTypeEvents();
    EXPECT_EQ(std::vector<int64_t>(events.begin() + events_before, events.end()), step.events);
    std::vector<int32_t> told = Recorded(&fakes::FakeConnectionState::network_types);
    EXPECT_EQ(std::vector<int32_t>(told.begin() + told_before, told.end()), step.told_signaling);
    int32_t type = 0;
    context_->GetWorkerQueue().lock()->PostTaskAndWait(VD_FROM_HERE,
                                                       [&] { type = kit_->network_type(); });
    EXPECT_EQ(type, step.type_after);
  }
  EXPECT_STREQ(EngineKitImplBase::NetworkTypeParamName(-5), "UNKNOWN");
}

TEST_F(EngineKitTest, FeedbackCarriesTheBusinessIdAndTheNetworkName) {
  std::vector<std::string> bodies;
  std::mutex mu;
  std::condition_variable arrived;
  HttpTestServer server(HttpTestServer::Options{}, [&](const std::string& request) {
    {
      std::lock_guard<std::mutex> lock(mu);
      bodies.push_back(request.substr(request.find("\r\n\r\n") + 4));
    }
    arrived.notify_all();
    return HttpTestServer::Ok("{}");
  });
  ASSERT_TRUE(server.Start());
  basic::PersistentCache::SetValue("appengine_feedback_url", server.BaseUrl() + "/fb", 0, -1.0);
  ASSERT_EQ(kit_->SetBusinessId("biz-7"), 0);
  kit_->SetNetworkType(5, "");
  Flush();
  const int32_t problems[] = {1, 4};
  reports_->Clear();
  ASSERT_EQ(kit_->FeedBack(problems, 2, "lag"), 0);
  EXPECT_EQ(ApiText("FeedBack"), "{type: 5, problem_desc: lag}");
  Json::Value root;
  {
    std::unique_lock<std::mutex> lock(mu);
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(20), [&] { return !bodies.empty(); }));
    ASSERT_EQ(bodies.size(), 1u);
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    const std::string& body = bodies[0];
    ASSERT_TRUE(reader->parse(body.data(), body.data() + body.size(), &root, nullptr));
  }
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  const std::string text = Json::writeString(writer, root);
  EXPECT_NE(text.find("\"network_type\":\"NetworkTypeMobile4G\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"business_id\":\"biz-7\""), std::string::npos) << text;
  // Without the component: the documented -1, never a fake success.
  RemoveFeedbackClient(context_);
  EXPECT_EQ(kit_->FeedBack(problems, 2, "lag"), -1);
}

}  // namespace
}  // namespace vedodado
