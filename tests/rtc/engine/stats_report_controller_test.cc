// StreamStatsReportController: the persisted report period (clamped), the
// gather cycle through its neighbours, the signaling state it follows and
// the scene configuration it observes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/engine/quill_rtc_stats_report_controller.h"
#include "rtc/util/cache/quill_basic_persistent_cache.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/base/vx_message.h"
#include "tests/rtc/engine/callback_test_fixture.h"

namespace vedodado {
namespace {

using testing_support::LogCapture;
using testing_support::WaitUntil;

TEST(StatsReportPeriodTest, PersistedTextsAreReadAndClamped) {
  const struct {
    const char* text;
    uint32_t period;
  } cases[] = {
      {"", 2000},       {"500", 500},          {"2000\n", 2000},
      {" 750abc", 750}, {"+300", 300},         {"abc", 2000},
      {"0", 100},       {"50", 100},           {"-1", 60000},
      {"60001", 60000}, {"4294967295", 60000}, {"99999999999999999999", 60000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StatsReportPeriodFromText(c.text), c.period) << "\"" << c.text << "\"";
  }
  EXPECT_EQ(ClampStatsReportPeriodMs(100), 100u);
  EXPECT_EQ(ClampStatsReportPeriodMs(60000), 60000u);
}

// A persistent cache that lives in memory.
class MemoryCache : public basic::PersistentCache {
 public:
  void Write(const std::string& name, const std::string& value) override {
    std::lock_guard<std::mutex> lock(mutex_);
    values_[name] = value;
  }
  std::string Read(const std::string& name) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(name);
    return it == values_.end() ? std::string() : it->second;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> values_;
};

using SteadyTime = std::chrono::steady_clock::time_point;

struct CacheCall {
  uint32_t interval_ms;
  bool connected;
  bool has_network;
  size_t streams;
  SteadyTime at;
};

class FakeStatsCache : public RTCStatsCache {
 public:
  void AddRoom(RTCRoom*) override {}
  void RemoveRoom(RTCRoom*) override {}
  void OnStatsReport(const StatsReportRef&) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++reports;
  }
  void SetRoomSetting(uint32_t first, uint32_t) override {
    std::lock_guard<std::mutex> lock(mutex);
    room_setting = first;
  }
  void UpdateStreamInfos(const StreamInfoMap& infos, uint32_t interval_ms, bool connected,
                         bool has_network) override {
    std::lock_guard<std::mutex> lock(mutex);
    updates.push_back(
        {interval_ms, connected, has_network, infos.size(), std::chrono::steady_clock::now()});
  }
  void SetStatsDataChannel(std::shared_ptr<StatsDataChannel> channel) override {
    data_channel = std::move(channel);
  }
  void ReportSysStats() override {
    std::lock_guard<std::mutex> lock(mutex);
    ++sys_stats;
  }
  void SetDeadlockAssert(bool enabled, uint32_t count) override {
    std::lock_guard<std::mutex> lock(mutex);
    deadlock.push_back({enabled, count});
  }
  void SetPersistentValue(const std::string&, const std::string&) override {}
  void SetInternalEventHandler(IEngineInternalEventHandler* handler) override {
    internal_handler = handler;
  }

  std::mutex mutex;
  std::vector<CacheCall> updates;
  int reports = 0;
  int sys_stats = 0;
  uint32_t room_setting = 0;
  std::vector<std::pair<bool, uint32_t>> deadlock;
  std::shared_ptr<StatsDataChannel> data_channel;
  IEngineInternalEventHandler* internal_handler = nullptr;
};

class FakeMux : public StatsReportSource {
 public:
  int GetStats(Callback callback) override {
    ++requests;
    if (!has_peer_connection) return -1;
    callback(nullptr, "report");
    return 0;
  }
  std::atomic<int> requests{0};
  std::atomic<bool> has_peer_connection{true};
};

class FakeStreams : public StreamInfoSource {
 public:
  void CollectStreamInfos(StreamInfoMap& infos) override {
    infos["s1"].user_id = "u1";
    infos["s2"].user_id = "u2";
    std::lock_guard<std::mutex> lock(mutex);
    collected.push_back(std::chrono::steady_clock::now());
  }
  std::mutex mutex;
  std::vector<SteadyTime> collected;
};

class StatsReportControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMinLogLevel(kLogInfo);
    basic::PersistentCache::ClearMemoryForTesting();
    basic::PersistentCache::SetStorage(store_);
    context_ = std::make_shared<EngineContext>();
    context_->Init();
    context_->SetAppId("app1");
    cache_ = std::make_shared<FakeStatsCache>();
    SetStatsCacheMaker([cache = cache_](const std::shared_ptr<EngineContext>&) { return cache; });
  }
  void TearDown() override {
    OnWorker([&] {
      StopStatsReportController(context_);
      RemoveStatsReportController(context_);
    });
    SetStatsCacheMaker({});
    context_->Shutdown();
    ContextRegistry::Instance().Remove(context_->handle());
    basic::PersistentCache::SetStorage(nullptr);
    basic::PersistentCache::ClearMemoryForTesting();
  }

  void OnWorker(std::function<void()> step) {
    RunOnQueueAndWait(context_->GetWorkerQueue(), VD_FROM_HERE, std::move(step));
  }
  std::shared_ptr<StreamStatsReportController> Controller() {
    return GetStreamStatsReportController(context_);
  }
  void Signal(int32_t sig_name, std::shared_ptr<BusArg> network = nullptr) {
    BusEvent event(kBusEventConnectionState, VD_FROM_HERE);
    event.AddArg("sig_name", MakeBusArg(sig_name));
    if (network) event.AddArg("network", network);
    event.Post(context_);
  }
  size_t Updates() {
    std::lock_guard<std::mutex> lock(cache_->mutex);
    return cache_->updates.size();
  }

  std::shared_ptr<MemoryCache> store_ = std::make_shared<MemoryCache>();
  std::shared_ptr<EngineContext> context_;
  std::shared_ptr<FakeStatsCache> cache_;
};

TEST_F(StatsReportControllerTest, GathersWithThePersistedPeriod) {
  auto mux = std::make_shared<FakeMux>();
  auto streams = std::make_shared<FakeStreams>();
  context_->SetComponent<StatsReportSource>(kComponentSessionMux, mux);
  context_->SetComponent<StreamInfoSource>(kComponentManager20, streams);
  basic::PersistentCache::SetValue("app1StatsFreq", "150\n", 0, -1.0);
  LogCapture log;
  const SteadyTime before_start = std::chrono::steady_clock::now();
  OnWorker([&] {
    CreateStatsReportController(context_);
    StartStatsReportController(context_);
  });
  EXPECT_TRUE(log.Contains("stats gather timer: 150ms"));
  ASSERT_TRUE(WaitUntil([&] { return Updates() >= 3; }));
  OnWorker([&] { StopStatsReportController(context_); });
  std::lock_guard<std::mutex> lock(cache_->mutex);
  std::lock_guard<std::mutex> streams_lock(streams->mutex);
  ASSERT_EQ(streams->collected.size(), cache_->updates.size());
  const auto whole_ms = [](SteadyTime::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  };
  // Gather k comes no sooner than k periods after the start.
  for (size_t k = 0; k < cache_->updates.size(); ++k) {
    EXPECT_GE(whole_ms(cache_->updates[k].at - before_start), static_cast<int64_t>(150 * (k + 1)))
        << "gather " << k;
  }
  // The first gather hands over the period, later ones the time since the
  // previous gather, read between the stream collection and the update.
  EXPECT_EQ(cache_->updates[0].interval_ms, 150u);
  for (size_t k = 1; k < cache_->updates.size(); ++k) {
    const int64_t interval = cache_->updates[k].interval_ms;
    EXPECT_GE(interval, whole_ms(streams->collected[k] - cache_->updates[k - 1].at)) << k;
    EXPECT_LE(interval, whole_ms(cache_->updates[k].at - streams->collected[k - 1])) << k;
  }
  EXPECT_EQ(cache_->updates[0].streams, 2u);
  EXPECT_FALSE(cache_->updates[0].connected);
  EXPECT_FALSE(cache_->updates[0].has_network);
  EXPECT_EQ(cache_->reports, static_cast<int>(cache_->updates.size()));
  EXPECT_EQ(cache_->sys_stats, static_cast<int>(cache_->updates.size()));
  EXPECT_EQ(cache_->data_channel, Controller()->GetStatsDataChannel().lock());
}

TEST_F(StatsReportControllerTest, PeriodOutsideTheBoundsIsClampedBeforeUse) {
  basic::PersistentCache::SetValue("app1StatsFreq", "-1", 0, -1.0);
  LogCapture log;
  OnWorker([&] {
    CreateStatsReportController(context_);
    StartStatsReportController(context_);
  });
  EXPECT_TRUE(log.Contains("stats gather timer: 60000ms"));
  uint32_t period = 0;
  OnWorker([&] { period = Controller()->gather_period_ms(); });
  EXPECT_EQ(period, 60000u);
}

TEST_F(StatsReportControllerTest, NoGatherWithoutAPeerConnectionOrStreamSource) {
  auto mux = std::make_shared<FakeMux>();
  mux->has_peer_connection = false;
  context_->SetComponent<StatsReportSource>(kComponentSessionMux, mux);
  context_->SetComponent<StreamInfoSource>(kComponentManager20, std::make_shared<FakeStreams>());
  basic::PersistentCache::SetValue("app1StatsFreq", "100", 0, -1.0);
  OnWorker([&] {
    CreateStatsReportController(context_);
    StartStatsReportController(context_);
  });
  ASSERT_TRUE(WaitUntil([&] { return mux->requests.load() >= 2; }));
  mux->has_peer_connection = true;
  context_->RemoveComponent(kComponentManager20);  // the stream source goes
  const int requests = mux->requests.load();
  ASSERT_TRUE(WaitUntil([&] { return mux->requests.load() >= requests + 2; }));
  OnWorker([&] { StopStatsReportController(context_); });
  EXPECT_EQ(Updates(), 0u);
}

TEST_F(StatsReportControllerTest, FollowsTheSignalingConnection) {
  OnWorker([&] { CreateStatsReportController(context_); });
  const struct {
    int32_t sig_name;
    std::shared_ptr<BusArg> network;
    uint32_t state;
    int32_t network_type;
  } steps[] = {
      {0, nullptr, 1, 0},
      {2, nullptr, 3, 0},
      {8, MakeBusArg(int32_t{-1}), 3, -1},
      {6, MakeBusArg(std::string("text")), 3, -1},  // other signals change nothing
      {9, nullptr, 3, -1},
      {3, nullptr, 4, -1},
      {8, MakeBusArg(int32_t{2}), 4, 2},
      {5, nullptr, 5, 2},
      {4, nullptr, 0, 2},
  };
  for (const auto& step : steps) {
    Signal(step.sig_name, step.network);
    uint32_t state = 99;
    int32_t network = 99;
    OnWorker([&] {
      state = Controller()->signaling_state();
      network = Controller()->network_type();
    });
    EXPECT_EQ(state, step.state) << "sig_name " << step.sig_name;
    EXPECT_EQ(network, step.network_type) << "sig_name " << step.sig_name;
  }
}

TEST_F(StatsReportControllerTest, ObservesTheSceneConfiguration) {
  OnWorker([&] { CreateStatsReportController(context_); });
  using vexa::VXMessage;
  using vexa::VXMessageValue;
  const struct {
    std::vector<std::pair<int32_t, VXMessageValue>> fields;
    bool enabled;
    uint32_t times;
    uint32_t interval;
    size_t deadlock_reports;
  } steps[] = {
      {{{13, VXMessageValue::from_bool(false)}, {14, VXMessageValue::from_int(3)}},
       false,
       3,
       2000,
       0},
      {{{13, VXMessageValue::from_bool(true)}}, true, 10, 2000, 1},
      {{{13, VXMessageValue::from_bool(true)},
        {14, VXMessageValue::from_int(4)},
        {0, VXMessageValue::from_u32(500)}},
       true,
       4,
       500,
       2},
      {{{0, VXMessageValue::from_u32(10)}}, false, 10, 100, 2},
      {{{0, VXMessageValue::from_u32(600000)}}, false, 10, 60000, 2},
  };
  for (const auto& step : steps) {
    VXMessage message;
    for (const auto& field : step.fields)
      VXMessage::set_value(message.fields(), field.first, field.second);
    bool enabled = false;
    uint32_t times = 0;
    uint32_t interval = 0;
    OnWorker([&] {
      Controller()->OnEngineConfig(message);
      enabled = Controller()->deadlock_assert_enabled();
      times = Controller()->deadlock_times();
      interval = Controller()->interval_ms();
    });
    EXPECT_EQ(enabled, step.enabled);
    EXPECT_EQ(times, step.times);
    EXPECT_EQ(interval, step.interval);
    std::lock_guard<std::mutex> lock(cache_->mutex);
    EXPECT_EQ(cache_->deadlock.size(), step.deadlock_reports);
  }
  std::lock_guard<std::mutex> lock(cache_->mutex);
  EXPECT_EQ(cache_->deadlock.back(), std::make_pair(true, 4u));
}

TEST_F(StatsReportControllerTest, ComponentFunctionsAndForwarding) {
  EXPECT_FALSE(GetStreamStatsReportController(context_));
  OnWorker([&] { CreateStatsReportController(context_); });
  std::shared_ptr<StreamStatsReportController> first = Controller();
  ASSERT_TRUE(first);
  OnWorker([&] { CreateStatsReportController(context_); });  // a second one is not made
  EXPECT_EQ(Controller(), first);
  first->SetRoomSetting(7, 8);
  EXPECT_EQ(cache_->room_setting, 7u);
  EXPECT_EQ(first->GetStatsCache().lock(), cache_);
  std::weak_ptr<StreamStatsReportController> weak = first;
  first.reset();
  OnWorker([&] { RemoveStatsReportController(context_); });
  EXPECT_TRUE(weak.expired());
  Signal(2);  // the listener is gone with the controller
  OnWorker([] {});
}

}  // namespace
}  // namespace vedodado
