// The process-wide side of the log report: engine hooks and the 50 ms text
// log flush, record batches from the log SDK, typed values, log lines,
// auto-test settings and the upload of record batches to a log server.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "rtc/engine/log_report.h"
#include "rtc/engine/log_report_impl.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/util/base64.h"
#include "rtc/util/logsdk/src/log_transfer.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "tests/fakes/http_test_server.h"
#include "tests/fakes/log_capture.h"
#include "tests/fakes/log_sdk_recorder.h"

namespace vedodado {
namespace {

using testing::LogCapture;
using testing::LogSdkRecorder;

// Lets every task queued so far on the queue run.
void DrainQueue(const std::shared_ptr<TaskQueue>& queue) {
  for (int i = 0; i < 2; ++i) queue->PostTaskAndWait(VD_FROM_HERE, [] {});
}

std::string InflateZlib(const std::string& in) {
  std::string out(in.size() * 4 + 1024, '\0');
  uLongf size = out.size();
  for (;;) {
    int rc = uncompress(reinterpret_cast<Bytef*>(&out[0]), &size,
                        reinterpret_cast<const Bytef*>(in.data()), in.size());
    if (rc == Z_BUF_ERROR) {
      out.resize(out.size() * 2);
      size = out.size();
      continue;
    }
    EXPECT_EQ(Z_OK, rc);
    break;
  }
  out.resize(size);
  return out;
}

class LogReportImplTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLogSdkBackend(log_); }
  void TearDown() override { SetLogSdkBackend(nullptr); }

  std::shared_ptr<EngineContext> NewEngine() {
    auto context = std::make_shared<EngineContext>();
    auto bus = std::make_shared<EventBus>();
    context->SetComponent(kComponentEventBus, bus);
    bus->SetEnabled(true);
    return context;
  }

  std::shared_ptr<LogSdkRecorder> log_ = std::make_shared<LogSdkRecorder>();
};

TEST_F(LogReportImplTest, EachLogReportRegistersItsHookWhileItLives) {
  LogReportImpl& impl = LogReportImpl::Instance();
  auto first = NewEngine();
  auto second = NewEngine();
  CreateLogReport(first);
  CreateLogReport(second);
  const auto h1 = static_cast<int64_t>(first->handle());
  const auto h2 = static_cast<int64_t>(second->handle());
  EXPECT_TRUE(impl.HasHook(h1));
  EXPECT_TRUE(impl.HasHook(h2));
  EXPECT_TRUE(impl.HookTimerRunning());
  ReleaseLogReport(first);
  EXPECT_FALSE(impl.HasHook(h1));
  EXPECT_TRUE(impl.HasHook(h2));
  EXPECT_TRUE(impl.HookTimerRunning());
  ReleaseLogReport(second);
  EXPECT_FALSE(impl.HasHook(h2));
  EXPECT_FALSE(impl.HookTimerRunning());
  // Outside auto-test mode there is no log-server queue and no settings.
  EXPECT_FALSE(impl.auto_test());
  EXPECT_EQ(nullptr, impl.log_server_queue());
  EXPECT_TRUE(impl.ServerConfigs().empty());
  EXPECT_FALSE(IsAbortDeadlockEnabled());
  EXPECT_EQ(5, GetAbortAfterDeadlockTimes());
}

// Records the log SDK keeps reach the hooks grouped by engine, in ascending
// handle order and in arrival order within an engine; an engine without a
// hook is logged.
TEST_F(LogReportImplTest, RecordBatchesReachTheHooksGroupedByEngine) {
  LogReportImpl& impl = LogReportImpl::Instance();
  std::mutex mutex;
  std::vector<std::pair<int64_t, std::vector<std::string>>> seen;
  auto hook_of = [&](int64_t handle) {
    return [&, handle](std::vector<std::string> texts) {
      std::lock_guard<std::mutex> lock(mutex);
      seen.emplace_back(handle, std::move(texts));
    };
  };
  impl.RegisterHook(1000007, hook_of(1000007));
  impl.RegisterHook(1000003, hook_of(1000003));
  LogCapture capture;
  LogTransferRecordEvent(1000007, "no-upload-app", 5, std::string("a\0b", 3));
  LogTransferRecordEvent(1000003, "no-upload-app", 5, "c");
  LogTransferRecordEvent(1000007, "no-upload-app", 5, "d");
  LogTransferRecordEvent(1000009, "no-upload-app", 5, "e");
  DrainQueue(impl.logger_queue());
  LogTransferTick();
  DrainQueue(impl.logger_queue());
  impl.UnregisterHook(1000007);
  impl.UnregisterHook(1000003);
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(1000003, seen[0].first);
  EXPECT_EQ(std::vector<std::string>{Base64Encode("c")}, seen[0].second);
  EXPECT_EQ(1000007, seen[1].first);
  EXPECT_EQ((std::vector<std::string>{Base64Encode(std::string("a\0b", 3)), Base64Encode("d")}),
            seen[1].second);
  EXPECT_EQ(1u, capture.Matching(" post failed with invalid ins id: 1000009").size());
}

TEST_F(LogReportImplTest, TypedValuesGoToTheLowestEngineWithAHandler) {
  auto first = NewEngine();
  auto second = NewEngine();
  CreateLogReport(first);
  CreateLogReport(second);
  std::vector<std::string> got;
  GetLogReport(second)->RegisterMessageHandler(
      9, [&](int32_t v, const std::string& t) { got.push_back("2:" + std::to_string(v) + t); });
  GetLogReport(first)->RegisterMessageHandler(
      9, [&](int32_t v, const std::string& t) { got.push_back("1:" + std::to_string(v) + t); });
  LogReportImpl& impl = LogReportImpl::Instance();
  impl.DispatchTypedValue(4, 9, "x");
  impl.DispatchTypedValue(4, 8, "unhandled");
  GetLogReport(first)->UnregisterMessageHandler(9);
  impl.DispatchTypedValue(5, 9, "y");
  ReleaseLogReport(second);
  impl.DispatchTypedValue(6, 9, "z");
  ReleaseLogReport(first);
  EXPECT_EQ((std::vector<std::string>{"1:4x", "2:5y"}), got);
}

TEST_F(LogReportImplTest, LogLinesGoToTheTextLogOrToTheNewestEngine) {
  auto older = NewEngine();
  auto newest = NewEngine();
  std::vector<std::vector<std::string>> events;
  auto listen = [&](const std::shared_ptr<EngineContext>& context, const std::string& who) {
    SubscribeEvent(kBusEventLogLine, [&events, who](const BusEvent& event) {
      std::vector<std::string> row{who};
      for (const auto& [name, arg] : event.args()) row.push_back(name + "=" + arg->Text());
      events.push_back(row);
    }, "log_line_probe", context);
  };
  listen(older, "older");
  listen(newest, "newest");
  const SourceLocation here("C:\\src\\file_a.cc", 42);
  LogReportImpl::OnLogLine(3, "Http", here, "f", "hello");
  ASSERT_EQ(1u, events.size());
  ASSERT_EQ(4u, events[0].size());
  EXPECT_EQ("newest", events[0][0]);
  EXPECT_EQ("log_type=Http", events[0][1]);
  EXPECT_EQ("log_level=W", events[0][2]);
  const std::string content = events[0][3];
  EXPECT_EQ("log_content=[", content.substr(0, 13));
  EXPECT_NE(std::string::npos, content.find("] (file_a.cc:42): hello"));

  log_->SetHasLogPath(true);
  LogReportImpl::OnLogLine(2, "Conn", here, "f", "to file");
  EXPECT_EQ(1u, events.size());
  ASSERT_FALSE(log_->LogLines().empty());
  EXPECT_EQ("2 Conn to file", log_->LogLines().back());
}

// Construction makes the log report the log hub's callback: a line of any
// layer reaches the newest engine's bus. What a listener of that event logs
// runs inside the callback and is not fed back as another event.
TEST_F(LogReportImplTest, ConstructionInstallsTheLogCallbackWithoutFeedback) {
  auto engine = NewEngine();
  std::vector<std::string> contents;
  SubscribeEvent(kBusEventLogLine, [&contents](const BusEvent& event) {
    for (const auto& [name, arg] : event.args()) {
      if (name == "log_content") contents.push_back(arg->Text());
    }
    VD_LOG(kLogWarning) << "listener saw a line";
  }, "log_line_probe", engine);
  SetLogCallback(nullptr);
  {
    LogReportImpl impl(false);
    VD_LOG(kLogError) << "first line";
    VD_LOG_TAG(kLogInfo, "Http") << "second line";
  }
  LogReportImpl::Instance().InstallLogSdkCallbacks();
  // The callback is a plain function: it stays valid after the instance.
  VD_LOG(kLogError) << "still installed";
  SetLogCallback(nullptr);
  VD_LOG(kLogError) << "uninstalled";
  ASSERT_EQ(3u, contents.size());
  EXPECT_NE(std::string::npos, contents[0].find("): first line"));
  EXPECT_NE(std::string::npos, contents[1].find("): second line"));
  EXPECT_NE(std::string::npos, contents[2].find("): still installed"));
}

// A line logged inside a guarded bus handler of a log report while another
// thread destroys that report reaches the report's own log-line listener,
// which must not wait for the guard: the destruction waits for the handler.
TEST_F(LogReportImplTest, LineLoggedInAGuardedHandlerDuringDestructionDoesNotWait) {
  class HookedRecorder : public LogSdkRecorder {
   public:
    void RecordEvent(int32_t handle, const std::string& key, int32_t event_id,
                     const std::string& bytes) override {
      LogSdkRecorder::RecordEvent(handle, key, event_id, bytes);
      std::function<void()> hook;
      {
        std::lock_guard<std::mutex> lock(hook_mutex);
        hook.swap(on_record);
      }
      if (hook) hook();
    }
    std::mutex hook_mutex;
    std::function<void()> on_record;
  };
  auto recorder = std::make_shared<HookedRecorder>();
  SetLogSdkBackend(recorder);
  auto engine = NewEngine();
  CreateLogReport(engine);
  ASSERT_NE(nullptr, GetLogReport(engine));
  SetLogCallback(&LogReportImpl::OnLogLine);
  std::thread releaser;
  std::atomic<bool> logged{false};
  {
    std::lock_guard<std::mutex> lock(recorder->hook_mutex);
    recorder->on_record = [&] {
      releaser = std::thread([&] { ReleaseLogReport(engine); });
      // Long enough for the destruction to wait on the report's guard.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      VD_LOG(kLogWarning) << "inside a guarded handler";
      logged = true;
    };
  }
  BusEvent event(kBusEventCacheRead, VD_FROM_HERE);
  event.AddArg("key", MakeBusArg(std::string("k"))).AddArg("value", MakeBusArg(std::string("v")));
  event.Post(engine);
  releaser.join();
  SetLogCallback(nullptr);
  EXPECT_TRUE(logged.load());
  EXPECT_EQ(nullptr, GetLogReport(engine));
}

TEST_F(LogReportImplTest, CompressorOutputInflatesBackToTheInput) {
  std::mt19937 random(7);
  std::string noise(40000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  for (const std::string& input : {std::string(), std::string("abcabcabc"), noise}) {
    const std::string packed = CompressZlib(input);
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(0x78, static_cast<unsigned char>(packed[0]));
    EXPECT_EQ(input, InflateZlib(packed)) << input.size();
  }
  EXPECT_GT(CompressZlib(noise).size(), 8192u);
}

class SceneDispatcherProbe : public EngineConfigDispatcher {
 public:
  void AddObserver(EngineConfigObserver* observer) override { calls.push_back({true, observer}); }
  void RemoveObserver(EngineConfigObserver* observer) override {
    calls.push_back({false, observer});
  }
  std::vector<std::pair<bool, EngineConfigObserver*>> calls;
};

TEST_F(LogReportImplTest, LogReportObservesTheSceneConfigurationWhileItLives) {
  auto context = NewEngine();
  auto dispatcher = std::make_shared<SceneDispatcherProbe>();
  context->SetComponent<EngineConfigDispatcher>(kComponentEngineSceneDispatcher2, dispatcher);
  CreateLogReport(context);
  EngineConfigObserver* observer = GetLogReport(context).get();
  ReleaseLogReport(context);
  EXPECT_EQ((std::vector<std::pair<bool, EngineConfigObserver*>>{{true, observer},
                                                                   {false, observer}}),
            dispatcher->calls);
  // Without a dispatcher the log report is made all the same.
  auto bare = NewEngine();
  CreateLogReport(bare);
  EXPECT_NE(nullptr, GetLogReport(bare));
  ReleaseLogReport(bare);
}

TEST_F(LogReportImplTest, ElapsedMillisecondsAreTruncated) {
  EXPECT_EQ(1, ElapsedMsBetween(10000000, 10000000 - 1999999));
  EXPECT_EQ(0, ElapsedMsBetween(5, 5));
  EXPECT_EQ(2, ElapsedMsBetween(3000000, 1000000));
  const int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
  const int64_t elapsed = ElapsedMsSince(now_ns - 5000000000LL);
  EXPECT_GE(elapsed, 5000);
  EXPECT_LT(elapsed, 60000);
}

// Auto-test mode on a private instance; the process-wide one gets the log
// SDK's callbacks back afterwards.
class AutoTestLogReportTest : public LogReportImplTest {
 protected:
  void SetUp() override {
    LogReportImplTest::SetUp();
    impl_ = std::make_unique<LogReportImpl>(true);
  }
  void TearDown() override {
    impl_.reset();
    LogTransferSetHookRecordedEvents(false);
    LogTransferSetKeepConnected(false);
    LogTransferSetEventBatchCount(20);
    LogReportImpl::Instance().InstallLogSdkCallbacks();
    LogReportImplTest::TearDown();
  }

  std::shared_ptr<EngineContext> EngineWithParams(const std::string& params) {
    auto context = NewEngine();
    VedodAdoConfig::Create(context);
    GetEngineConfig(context)->SetAutoTestParams(params);
    return context;
  }

  std::unique_ptr<LogReportImpl> impl_;
};

TEST_F(AutoTestLogReportTest, ParametersFillTheLogServerSettings) {
  struct Case {
    const char* params;
    bool error;
    bool has_record;
    LogServerConfig expected;
  };
  const std::string strings = R"("log_key_name":"k","log_key_value":"v","log_server_url":"http://u")";
  LogServerConfig full;
  full.log_key_name = "k";
  full.log_key_value = "v";
  full.log_server_url = "http://u";
  full.upload_max_retry = 3;
  LogServerConfig partial = full;
  partial.upload_max_retry = 10;
  LogServerConfig tuned = full;
  tuned.log_upload_interval = 700;
  tuned.log_upload_batch = 4;
  tuned.enable_abort_deadlock = true;
  tuned.abort_after_deadlock_times = 0;
  tuned.max_log_size = 9;
  const std::string full_text = "{" + strings + R"(,"upload_max_retry":3})";
  const std::string missing_text = "{" + strings + "}";
  const std::string typed_text =
      "{" + strings + R"(,"upload_max_retry":"3","enable_abort_deadlock":1})";
  const std::string tuned_text =
      "{" + strings + R"(,"upload_max_retry":3.0,"log_upload_interval":700,)"
      R"("log_upload_batch":4,"enable_abort_deadlock":true,"abort_after_deadlock_times":0,)"
      R"("max_log_size":9})";
  const std::vector<Case> cases = {
      {full_text.c_str(), false, true, full},
      {missing_text.c_str(), true, true, partial},
      {typed_text.c_str(), true, true, partial},
      {tuned_text.c_str(), false, true, tuned},
      {"[1,2]", false, true, LogServerConfig()},
      {"not json", false, true, LogServerConfig()},
      {"", true, false, LogServerConfig()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    auto context = EngineWithParams(c.params);
    const auto handle = static_cast<int64_t>(context->handle());
    LogCapture capture;
    impl_->RegisterHook(handle, [](std::vector<std::string>) {});
    EXPECT_EQ(c.error ? 1u : 0u, capture.Matching("parse auto test params error").size());
    const LogServerConfigs configs = impl_->ServerConfigs();
    ASSERT_EQ(c.has_record ? 1u : 0u, configs.size());
    if (c.has_record) {
      const LogServerConfig& got = configs.at(handle);
      EXPECT_EQ(c.expected.log_key_name, got.log_key_name);
      EXPECT_EQ(c.expected.log_key_value, got.log_key_value);
      EXPECT_EQ(c.expected.log_server_url, got.log_server_url);
      EXPECT_EQ(c.expected.upload_max_retry, got.upload_max_retry);
      EXPECT_EQ(c.expected.log_upload_interval, got.log_upload_interval);
      EXPECT_EQ(c.expected.log_upload_batch, got.log_upload_batch);
      EXPECT_EQ(c.expected.enable_abort_deadlock, got.enable_abort_deadlock);
      EXPECT_EQ(c.expected.abort_after_deadlock_times, got.abort_after_deadlock_times);
      EXPECT_EQ(c.expected.max_log_size, got.max_log_size);
      EXPECT_EQ(c.expected.enable_abort_deadlock, impl_->IsAbortDeadlockEnabled());
      EXPECT_EQ(c.expected.abort_after_deadlock_times, impl_->GetAbortAfterDeadlockTimes());
      EXPECT_EQ(c.expected.log_upload_batch, LogTransferEventBatchCountForTest());
    } else {
      EXPECT_FALSE(impl_->IsAbortDeadlockEnabled());
      EXPECT_EQ(5, impl_->GetAbortAfterDeadlockTimes());
    }
    impl_->UnregisterHook(handle);
    DrainQueue(impl_->logger_queue());
    EXPECT_TRUE(impl_->ServerConfigs().empty());
  }
}

TEST_F(AutoTestLogReportTest, SecondEngineLeavesTheFirstEnginesBatchSize) {
  auto a = EngineWithParams(
      R"({"log_key_name":"k","log_key_value":"a","log_server_url":"http://a","upload_max_retry":1,"log_upload_batch":7})");
  auto b = EngineWithParams(
      R"({"log_key_name":"k","log_key_value":"b","log_server_url":"http://b","upload_max_retry":1,"log_upload_batch":9})");
  impl_->RegisterHook(static_cast<int64_t>(a->handle()), [](std::vector<std::string>) {});
  impl_->RegisterHook(static_cast<int64_t>(b->handle()), [](std::vector<std::string>) {});
  EXPECT_EQ(7, LogTransferEventBatchCountForTest());
  EXPECT_EQ(2u, impl_->ServerConfigs().size());
  impl_->UnregisterHook(static_cast<int64_t>(a->handle()));
  impl_->UnregisterHook(static_cast<int64_t>(b->handle()));
  DrainQueue(impl_->logger_queue());
  EXPECT_TRUE(impl_->ServerConfigs().empty());
}

// A batch goes to the first engine's log server as one JSON document; a
// refused answer is retried up to the retry limit.
TEST_F(AutoTestLogReportTest, BatchesAreUploadedToTheLogServerWithRetries) {
  std::atomic<int> answers{0};
  fakes::HttpTestServer server({}, [&](const std::string&) {
    const int n = answers++;
    if (n == 0) return fakes::HttpTestServer::Ok(R"({"status":"0"})");
    if (n == 1) return fakes::HttpTestServer::Ok(R"({"status":0})", 500);
    return fakes::HttpTestServer::Ok(R"({"status":0})");
  });
  ASSERT_TRUE(server.Start());
  auto a = EngineWithParams(R"({"log_key_name":"case","log_key_value":"one","log_server_url":")" +
                            server.BaseUrl() + R"(/log","upload_max_retry":2})");
  const auto handle = static_cast<int64_t>(a->handle());
  impl_->RegisterHook(handle, [](std::vector<std::string>) {});
  LogCapture capture;
  std::list<PendingEvent> batch{{static_cast<int32_t>(handle), "r1"},
                                {static_cast<int32_t>(handle), "r2"}};
  impl_->OnRecordBatch(batch);
  ASSERT_TRUE(server.WaitForRequests(3, 20000));
  DrainQueue(impl_->log_server_queue());
  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(3u, requests.size());
  const std::string& request = requests[0];
  EXPECT_EQ("POST /log ", request.substr(0, 10));
  const std::string body = request.substr(request.find("\r\n\r\n") + 4);
  const std::string tail = R"(,"data":[{"case":"one","data":{"pb_data":[")" + Base64Encode("r1") +
                           R"(",")" + Base64Encode("r2") + R"("]}}]})";
  EXPECT_EQ("{\"timestamp\":", body.substr(0, 13));
  EXPECT_EQ(tail, body.substr(body.size() - tail.size()));
  EXPECT_EQ(1u, capture.Matching("post failed, status parse failed. retry times is 0 logKey=one"
                                 "code=200").size());
  EXPECT_EQ(1u, capture.Matching("post failed status=0 retry times=1 code=500 logKey=one").size());
  EXPECT_EQ(1u, capture.Matching("post success status=0 retry times=2 code=200 logKey=one").size());
  impl_->UnregisterHook(handle);
}

TEST_F(AutoTestLogReportTest, UploadWithoutServerUrlIsRefused) {
  auto without = NewEngine();
  auto with = EngineWithParams(
      R"({"log_key_name":"k","log_key_value":"v","log_server_url":"http://127.0.0.1:9/x","upload_max_retry":0})");
  // The lower handle has no settings: it gets defaults with an empty URL.
  const auto low = static_cast<int64_t>(without->handle());
  const auto high = static_cast<int64_t>(with->handle());
  ASSERT_LT(low, high);
  impl_->RegisterHook(high, [](std::vector<std::string>) {});
  LogCapture capture;
  impl_->OnRecordBatch({{static_cast<int32_t>(low), "x"}, {static_cast<int32_t>(high), "y"}});
  EXPECT_EQ(1u, capture.Matching("post failed, url is empty, retry times is 0").size());
  EXPECT_EQ(1u, capture.Matching(" post failed with invalid ins id: " + std::to_string(low)).size());
  impl_->PostToLogServer("{}", {}, 4);
  EXPECT_EQ(1u, capture.Matching("post failed, params size is 0, retry times is 4").size());
  impl_->UnregisterHook(high);
}

}  // namespace
}  // namespace vedodado
