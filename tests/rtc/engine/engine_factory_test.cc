#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rtc/engine/quill_rtc_component_manager.h"
#include "rtc/engine/quill_rtc_engine_factory.h"
#include "rtc/engine/quill_rtc_stats_report_controller.h"
#include "rtc/engine/quill_rtc_tivra_manager.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/media/media_control_configer.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "tests/fakes/log_capture.h"
#include "tests/rtc/engine/engine_factory_test_support.h"
#include "webrtc/rtc_base/thread.h"

namespace vedodado {
namespace {

using test::RecordingReports;
using test::WaitUntil;

// Every test of this executable runs against a private persistent cache.
class CacheSandboxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { sandbox_ = std::make_unique<test::ScopedCacheSandbox>(); }
  void TearDown() override { sandbox_.reset(); }

 private:
  std::unique_ptr<test::ScopedCacheSandbox> sandbox_;
};
const auto* const kSandbox = ::testing::AddGlobalTestEnvironment(new CacheSandboxEnvironment);

// Records the order in which component doubles are released.
class ReleaseLog {
 public:
  void Add(int32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    ids_.push_back(id);
  }
  std::vector<int32_t> Ids() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ids_;
  }

 private:
  std::mutex mutex_;
  std::vector<int32_t> ids_;
};

struct ComponentDouble {
  ComponentDouble(int32_t id, std::shared_ptr<ReleaseLog> log) : id(id), log(std::move(log)) {}
  ~ComponentDouble() { log->Add(id); }
  int32_t id;
  std::shared_ptr<ReleaseLog> log;
};

size_t ContextCount() { return ContextRegistry::Instance().Count(); }

// Creates an engine through the factory whose "engine" is a double; the
// pre-creator registers doubles under `double_ids` first.
void* CreateWithDoubles(const std::vector<int32_t>& double_ids,
                        const std::shared_ptr<ReleaseLog>& log,
                        std::shared_ptr<EngineContext>* seen = nullptr,
                        const char* parameters = nullptr, const char* app_id = "app") {
  return RTCEngineFactory::CreateEngine(
      app_id, "CreateTestEngine", parameters,
      [&](const std::shared_ptr<EngineContext>& context) {
        for (int32_t id : double_ids) {
          context->SetComponent<ComponentDouble>(id, std::make_shared<ComponentDouble>(id, log));
        }
        if (seen) *seen = context;
      },
      [&](const std::shared_ptr<EngineContext>& context) -> void* {
        auto engine = std::make_shared<ComponentDouble>(kComponentEngine, log);
        void* raw = engine.get();
        context->SetComponent<ComponentDouble>(kComponentEngine, std::move(engine));
        return raw;
      });
}

class EngineFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    baseline_contexts_ = ContextCount();
  }
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([&] { return ContextCount() == baseline_contexts_; }));
  }
  size_t baseline_contexts_ = 0;
};

// The components of this build exist between creation and destruction; ids
// registered before the recipe runs stay, and every id is released in the
// fixed order: 0 first, 12 and 38 with the stop, the recipe's release order,
// and what is left in ascending order by the teardown thread.
TEST_F(EngineFactoryTest, CreatesStartsAndReleasesEveryComponentInOrder) {
  auto log = std::make_shared<ReleaseLog>();
  const std::vector<int32_t> doubles = {5,  6,  8,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 27, 28,
                                        29, 30, 31, 32, 33, 34, 35, 36, 38, 39, 40, 41, 50};
  std::shared_ptr<EngineContext> context;
  void* engine = CreateWithDoubles(doubles, log, &context);
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(context, nullptr);

  // Made by the context, the factory and the recipe.
  EXPECT_NE(context->GetWorkerQueue().lock(), nullptr);
  EXPECT_TRUE(context->HasComponent(kComponentEventBus));
  EXPECT_EQ(*context->GetComponentAs<std::string>(kComponentAppId), "app");
  ASSERT_NE(GetEngineConfig(context), nullptr);
  EXPECT_EQ(GetEngineConfig(context)->GetAppId(), "app");
  EXPECT_GT(GetEngineConfig(context)->GetCreateTime(), 0);
  EXPECT_NE(GetRoomStreamRegistry(context), nullptr);
  EXPECT_NE(GetTivraManager(context), nullptr);
  EXPECT_NE(GetStreamStatsReportController(context), nullptr);
  // A double registered under 11 was kept: the recipe made no configurer.
  EXPECT_EQ(GetMediaControlConfiger(context), nullptr);
  EXPECT_NE(context->GetComponentAs<ComponentDouble>(kComponentMediaControlConfig), nullptr);

  auto worker = GetEngineThread(context, kComponentWorkerThread);
  auto network = GetEngineThread(context, kComponentNetworkThread);
  auto signal = GetEngineThread(context, kComponentPcSignalThread);
  ASSERT_TRUE(worker && network && signal);
  EXPECT_TRUE(worker->IsRunning());
  EXPECT_EQ(worker->name(), "rtc_worker_thread");
  EXPECT_TRUE(network->IsRunning());
  EXPECT_EQ(network->name(), "webrtc_network_thread");
  EXPECT_FALSE(signal->IsRunning());
  EXPECT_EQ(signal->name().rfind("pc_signal_thread 0x", 0), 0u) << signal->name();
  worker.reset();
  network.reset();
  signal.reset();

  std::weak_ptr<TaskQueue> queue = context->GetWorkerQueue();
  const uint64_t handle = context->handle();
  context.reset();

  RTCEngineFactory::DestroyEngine(engine, "DestroyTestEngine", nullptr, nullptr);
  EXPECT_TRUE(queue.expired());
  ASSERT_TRUE(WaitUntil([&] { return log->Ids().size() == doubles.size() + 1; }));
  EXPECT_EQ(ContextRegistry::Instance().Find(handle), nullptr);

  const std::vector<int32_t> expected = {
      0,                                                                   // the engine
      12, 38,                                                              // stop
      30, 28, 27, 19, 29, 13, 34, 17, 14, 11, 8, 36, 35, 10, 33, 31, 32,  // release order
      39, 40,
      5,  6,  15, 16, 18, 41,                                              // teardown thread
      50};  // above the released range: goes with the table
  EXPECT_EQ(log->Ids(), expected);
}

TEST_F(EngineFactoryTest, MissingAppIdOrCallerNameMakesNothing) {
  struct Case {
    const char* app_id;
    const char* caller;
  };
  for (const Case& c : {Case{nullptr, "CreateTestEngine"}, Case{"app", nullptr}}) {
    bool pre_created = false;
    bool created = false;
    void* engine = RTCEngineFactory::CreateEngine(
        c.app_id, c.caller, nullptr,
        [&](const std::shared_ptr<EngineContext>&) { pre_created = true; },
        [&](const std::shared_ptr<EngineContext>&) -> void* {
          created = true;
          return nullptr;
        });
    EXPECT_EQ(engine, nullptr);
    EXPECT_FALSE(pre_created);
    EXPECT_FALSE(created);
    EXPECT_EQ(ContextCount(), baseline_contexts_);
  }
}

// A creator that gives no engine: nothing is reported, and everything made
// for the engine is taken down again.
TEST_F(EngineFactoryTest, CreatorWithoutEngineLeavesNothingBehind) {
  RecordingReports reports;
  auto log = std::make_shared<ReleaseLog>();
  std::weak_ptr<TaskQueue> queue;
  void* engine = RTCEngineFactory::CreateEngine(
      "app", "CreateTestEngine", nullptr,
      [&](const std::shared_ptr<EngineContext>& context) {
        context->SetComponent<ComponentDouble>(3, std::make_shared<ComponentDouble>(3, log));
        queue = context->GetWorkerQueue();
      },
      [](const std::shared_ptr<EngineContext>&) -> void* { return nullptr; });
  EXPECT_EQ(engine, nullptr);
  EXPECT_TRUE(reports.CallsNamed("CreateTestEngine").empty());
  EXPECT_TRUE(queue.expired());
  EXPECT_TRUE(WaitUntil([&] { return log->Ids() == std::vector<int32_t>{3}; }));
}

TEST_F(EngineFactoryTest, ReportsCreationStartupAndDestruction) {
  RecordingReports reports;
  testing::LogCapture logs(kLogInfo);
  auto log = std::make_shared<ReleaseLog>();
  std::shared_ptr<EngineContext> context;
  void* engine = CreateWithDoubles({}, log, &context);
  ASSERT_NE(engine, nullptr);
  // The start-up task runs on the worker queue after creation; it reports
  // before it logs.
  ASSERT_TRUE(WaitUntil([&] {
    return reports.Inits().size() == 2 && !logs.Matching("EngineStartup, timestamp: ").empty();
  }));
  const auto inits = reports.Inits();
  const uint64_t created = static_cast<uint64_t>(GetEngineConfig(context)->GetCreateTime());
  EXPECT_EQ(inits[0].phase, 0);
  EXPECT_EQ(inits[1].phase, 1);
  EXPECT_EQ(inits[0].create_time_ms, created);
  EXPECT_EQ(inits[1].create_time_ms, created);
  EXPECT_EQ(inits[1].engine_count, static_cast<int32_t>(baseline_contexts_ + 1));
  const auto startup = logs.Matching("EngineStartup, timestamp: ");
  ASSERT_EQ(startup.size(), 1u);
  EXPECT_EQ(startup[0].text, "EngineStartup, timestamp: " + std::to_string(created) +
                                 ", engine_count: " + std::to_string(baseline_contexts_ + 1));
  EXPECT_EQ(startup[0].tag, kLogTagApiCall);

  // The creation report: the caller's name, empty key, value 0, no text.
  const auto create_calls = reports.CallsNamed("CreateTestEngine");
  ASSERT_EQ(create_calls.size(), 1u);
  EXPECT_EQ(create_calls[0].session_key, "");
  EXPECT_EQ(create_calls[0].value, 0);
  EXPECT_EQ(create_calls[0].params, "");

  // The phases of creation and start, in order.
  std::vector<std::string> phases;
  for (const auto& line : logs.Matching("StopWatch, ")) {
    phases.push_back(line.text.substr(0, line.text.find(", elapse: ")));
    EXPECT_NE(line.text.find(" ms"), std::string::npos);
  }
  const std::vector<std::string> expected_phases = {
      "StopWatch, init mirren log", "StopWatch, create quill audio engine",
      "StopWatch, signaling manager startup", "StopWatch, create peerconnection factory",
      "StopWatch, peerconnection factory initialize", "StopWatch, media manager startup"};
  EXPECT_EQ(phases, expected_phases);

  context.reset();
  RTCEngineFactory::DestroyEngine(engine, "DestroyTestEngine", nullptr, nullptr);
  EXPECT_EQ(reports.CallsNamed("DestroyTestEngine").size(), 1u);
  // The same pointer again, and a pointer that is no engine: nothing at all.
  int not_an_engine = 0;
  RTCEngineFactory::DestroyEngine(engine, "DestroyTestEngine", nullptr, nullptr);
  RTCEngineFactory::DestroyEngine(&not_an_engine, "DestroyTestEngine", nullptr, nullptr);
  RTCEngineFactory::DestroyEngine(nullptr, "DestroyTestEngine", nullptr, nullptr);
  EXPECT_EQ(reports.CallsNamed("DestroyTestEngine").size(), 1u);
}

// The destroy steps run in order around the engine's removal, on the
// destroying thread, with the components still there for the first.
TEST_F(EngineFactoryTest, DestroyStepsRunAroundTheEngine) {
  auto log = std::make_shared<ReleaseLog>();
  void* engine = CreateWithDoubles({}, log);
  ASSERT_NE(engine, nullptr);
  std::vector<std::string> steps;
  RTCEngineFactory::DestroyEngine(
      engine, "DestroyTestEngine",
      [&](const std::shared_ptr<EngineContext>& context) {
        steps.push_back(context->HasComponent(kComponentEngine) &&
                                context->HasComponent(kComponentManager20)
                            ? "pre: engine and components"
                            : "pre: missing");
      },
      [&](const std::shared_ptr<EngineContext>& context) {
        steps.push_back(!context->HasComponent(kComponentEngine) &&
                                !context->HasComponent(kComponentManager20) &&
                                !context->HasComponent(kComponentEngineConfig) &&
                                context->GetWorkerQueue().lock() != nullptr
                            ? "post: released, queue still running"
                            : "post: unexpected");
      });
  EXPECT_EQ(steps, (std::vector<std::string>{"pre: engine and components",
                                             "post: released, queue still running"}));
  EXPECT_EQ(log->Ids(), std::vector<int32_t>{0});
}

// Settings that the scene configuration persisted for the next creation.
TEST_F(EngineFactoryTest, PersistedLogAndPrioritySettingsApplyAtCreation) {
  struct Case {
    const char* show_filename;  // null: no entry
    const char* level;
    const char* priority;
    bool expect_show;
    LogLevel expect_level;
    int32_t expect_priority;
  };
  const Case cases[] = {
      {"0", "3", "2", false, kLogWarning, 2},
      {"1", "4", nullptr, true, kLogError, 0},
      {"true", nullptr, nullptr, false, kLogDebug, 0},  // "true" and no level: unchanged
  };
  const bool saved_show = LogShowFileName();
  const LogLevel saved_level = MinLogLevel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.show_filename);
    basic::PersistentCache::ClearMemoryForTesting();
    SetLogShowFileName(false);
    SetMinLogLevel(kLogDebug);
    // An empty value clears the entry.
    basic::PersistentCache::SetValue("rtc_log_show_filename", c.show_filename ? c.show_filename : "", 0, -1.0);
    basic::PersistentCache::SetValue("rtc_log_level", c.level ? c.level : "", 0, -1.0);
    basic::PersistentCache::SetValue("prioappworker_queue_priority", c.priority ? c.priority : "", 0, -1.0);
    auto log = std::make_shared<ReleaseLog>();
    std::shared_ptr<EngineContext> context;
    void* engine = CreateWithDoubles({}, log, &context, nullptr, "prioapp");
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(LogShowFileName(), c.expect_show);
    EXPECT_EQ(MinLogLevel(), c.expect_level);
    EXPECT_EQ(context->GetWorkerQueue().lock()->Priority(), c.expect_priority);
    context.reset();
    RTCEngineFactory::DestroyEngine(engine, "DestroyTestEngine", nullptr, nullptr);
  }
  SetLogShowFileName(saved_show);
  SetMinLogLevel(saved_level);
  basic::PersistentCache::ClearMemoryForTesting();
}

// The parameters are applied to the new engine's registry before the
// components exist; a text that is no JSON object changes nothing.
TEST_F(EngineFactoryTest, ParametersReachTheEngineConfiguration) {
  auto log = std::make_shared<ReleaseLog>();
  std::shared_ptr<EngineContext> context;
  void* engine = CreateWithDoubles({}, log, &context, R"({"rtc.autoaudiocapture": false})");
  ASSERT_NE(engine, nullptr);
  EXPECT_FALSE(GetEngineConfig(context)->GetAutoAudioCapture());
  context.reset();
  RTCEngineFactory::DestroyEngine(engine, "DestroyTestEngine", nullptr, nullptr);

  engine = CreateWithDoubles({}, log, &context, "[not an object");
  ASSERT_NE(engine, nullptr);
  EXPECT_TRUE(GetEngineConfig(context)->GetAutoAudioCapture());
  EXPECT_EQ(GetEngineConfig(context)->GetAppId(), "app");
  context.reset();
  RTCEngineFactory::DestroyEngine(engine, "DestroyTestEngine", nullptr, nullptr);
}

// The process-wide setting values go with the last engine of the process.
TEST_F(EngineFactoryTest, LastEngineTeardownClearsProcessValues) {
  ASSERT_EQ(baseline_contexts_, 0u);
  VedodAdoConfig::SetGlobalLogLocation("/tmp/logs");
  auto log = std::make_shared<ReleaseLog>();
  void* engine = CreateWithDoubles({}, log);
  ASSERT_NE(engine, nullptr);
  RTCEngineFactory::DestroyEngine(engine, "DestroyTestEngine", nullptr, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return ContextCount() == 0; }));

  // The teardown thread clears the values right after it unregisters the
  // last context; read them once it has ended.
  auto teardown_running = [] {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      if (std::getline(comm, name) && name == "ctx_teardown") return true;
    }
    return false;
  };
  ASSERT_TRUE(WaitUntil([&] { return !teardown_running(); }));

  auto probe = std::make_shared<EngineContext>();
  VedodAdoConfig::Create(probe);
  EXPECT_EQ(GetEngineConfig(probe)->GetLogLocation(), "");
  VedodAdoConfig::Destroy(probe);
  ContextRegistry::Instance().Remove(probe->handle());

  // A setting made as soon as the destroy returns is kept: the teardown
  // thread no longer clears behind the application's back.
  engine = CreateWithDoubles({}, log);
  ASSERT_NE(engine, nullptr);
  RTCEngineFactory::DestroyEngine(engine, "DestroyTestEngine", nullptr, nullptr);
  VedodAdoConfig::SetGlobalLogLocation("/tmp/after-destroy");
  ASSERT_TRUE(WaitUntil([&] { return ContextCount() == 0; }));
  ASSERT_TRUE(WaitUntil([&] { return !teardown_running(); }));
  auto second_probe = std::make_shared<EngineContext>();
  VedodAdoConfig::Create(second_probe);
  EXPECT_EQ(GetEngineConfig(second_probe)->GetLogLocation(), "/tmp/after-destroy");
  VedodAdoConfig::Destroy(second_probe);
  ContextRegistry::Instance().Remove(second_probe->handle());
  VedodAdoConfig::ClearGlobals();
}

#if defined(CORVANE_TEST_HOOKS)
// With test hooks the persisted crash switch ends the process at start-up.
TEST(EngineFactoryDeathTest, CrashSwitchEndsTheProcessInTestHookBuilds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        basic::PersistentCache::ClearMemoryForTesting();
        basic::PersistentCache::SetValue("crashapprtc_crash_for_test", "1", 0, -1.0);
        auto log = std::make_shared<ReleaseLog>();
        CreateWithDoubles({}, log, nullptr, nullptr, "crashapp");
        std::this_thread::sleep_for(std::chrono::seconds(30));
      },
      "");
}
#endif

// ----- component 20 and the configuration holder -----

class FakeRoom : public RoomStreamSource {
 public:
  explicit FakeRoom(std::string stream_id) : stream_id_(std::move(stream_id)) {}
  void CollectStats(RoomStreamStatsMap& stats) override { stats[stream_id_] = "{\"room\":1}"; }
  std::shared_ptr<const StreamInfoRecord> FindStream(const std::string& stream_id,
                                                     int32_t) override {
    if (stream_id != stream_id_) return nullptr;
    auto record = std::make_shared<StreamInfoRecord>();
    record->stream_id = stream_id_;
    return record;
  }
  void CollectStreams(StreamInfoMap& streams) override { streams[stream_id_].stream_id = stream_id_; }

 private:
  std::string stream_id_;
};

TEST(RoomStreamRegistryTest, GathersFromTheRegisteredRoomsAndTheStreamManager) {
  auto context = std::make_shared<EngineContext>();
  auto stream_manager = std::make_shared<FakeRoom>("managed");
  context->SetComponent<RoomStreamSource>(kComponentStreamManager, stream_manager);
  RoomStreamRegistry registry(context);
  FakeRoom a("a"), b("b");
  registry.AddRoom(&a);
  registry.AddRoom(&b);

  RoomStreamStatsMap stats;
  registry.CollectStats(stats);
  EXPECT_EQ(stats.size(), 2u) << "the stream manager joins only once started";
  registry.Start();
  stats.clear();
  registry.CollectStats(stats);
  EXPECT_EQ(stats.size(), 3u);
  EXPECT_EQ(stats.count("managed"), 1u);

  StreamInfoMap streams;
  registry.CollectStreamInfos(streams);
  EXPECT_EQ(streams.size(), 2u);
  ASSERT_NE(registry.FindStream("b", 0), nullptr);
  EXPECT_EQ(registry.FindStream("b", 0)->stream_id, "b");
  EXPECT_EQ(registry.FindStream("nobody", 0), nullptr);

  // A removed room is no longer part of what is gathered.
  registry.RemoveRoom(&a);
  registry.Stop();
  stats.clear();
  registry.CollectStats(stats);
  EXPECT_EQ(stats, (RoomStreamStatsMap{{"b", "{\"room\":1}"}}));
  EXPECT_EQ(registry.FindStream("a", 0), nullptr);
  ContextRegistry::Instance().Remove(context->handle());
}

TEST(MediaEngineConfigHolderTest, KeepsOnlyJsonObjects) {
  auto context = std::make_shared<EngineContext>();
  MediaEngineConfigHolder holder(context);
  EXPECT_EQ(holder.Get(), "");
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {{R"({"a":1})", true}, {"[1,2]", false}, {"", false},
                        {"{broken", false},  {"42", false},      {R"({"b":{"c":2}})", true}};
  std::string expected;
  for (const Case& c : cases) {
    EXPECT_EQ(holder.Set(c.text), c.accepted) << c.text;
    if (c.accepted) expected = c.text;
    EXPECT_EQ(holder.Get(), expected);
  }
  ContextRegistry::Instance().Remove(context->handle());
}

}  // namespace
}  // namespace vedodado
