// The network code's observer per engine: SOCKS5 steps reported through the
// process-wide sink become "OnSocks5ProxyStats" on the bus of the engine
// created last among those alive; two engines come and go without a report
// ever reaching a destroyed observer.
#include "rtc/media/event_bus_observer_impl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rtc/engine/log_report.h"
#include "rtc/util/logsdk/event_log.pb.h"
#include "rtc/util/logsdk/log_sdk_handoff.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/base/webrtc/rtc_base/transport_event_sink.h"
#include "tests/fakes/log_sdk_recorder.h"

namespace vedodado {
namespace {

// One engine context whose bus records the proxy callbacks.
class ObservedEngine {
 public:
  ObservedEngine() : context_(std::make_shared<EngineContext>()) {
    context_->Init();
    // The bus calls its copy of the callback outside its lock, so a report
    // on another thread may still run after this engine is gone: the
    // callback shares what it writes.
    SubscribeEvent(kBusEventRoomError, [seen = seen_](const BusEvent& event) {
      auto id = GetArg<int32_t>(event, "callback_name");
      auto code = GetArg<int32_t>(event, "code");
      auto cmd = GetArg<std::string>(event, "cmd");
      if (!id || *id != 81 || !code || !cmd) return;
      std::lock_guard<std::mutex> lock(seen->mutex);
      seen->steps.push_back(*cmd + " " + std::to_string(*code));
    }, "bus_observer_test", context_);
    CreateEventBusObserver(context_);
  }
  ~ObservedEngine() {
    DestroyEventBusObserver(context_);
    context_->Shutdown();
    ContextRegistry::Instance().Remove(context_->handle());
  }
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> lock(seen_->mutex);
    return seen_->steps;
  }
  const std::shared_ptr<EngineContext>& context() const { return context_; }

 private:
  struct SeenSteps {
    std::mutex mutex;
    std::vector<std::string> steps;
  };
  std::shared_ptr<SeenSteps> seen_ = std::make_shared<SeenSteps>();
  std::shared_ptr<EngineContext> context_;
};

void ReportProxyStep(const std::string& command, int32_t state) {
  auto sink = rtc::GetTransportEventSink()->Acquire();
  if (sink) sink->OnSocks5ProxyStats("10.0.0.1:1080", "127.0.0.1:5000", "10.0.0.9:443", command,
                                     state, 12);
}

TEST(EventBusObserverTest, ProxyStatesMapToReportStatesAndPublicCodes) {
  struct Case {
    int32_t state;
    int32_t report_state;
    int32_t public_code;
  };
  const Case cases[] = {{2, 2, 0},   {3, 3, 0},   {4, 4, 0},   {5, 5, 1},
                        {128, 6, 2}, {130, 7, 3}, {131, 8, 4}, {134, 9, 5},
                        {135, 10, 6}, {132, 11, 7}, {1, 1, 0},  {129, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    const Socks5StateCodes codes = MapSocks5State(c.state);
    EXPECT_EQ(c.report_state, codes.report_state);
    EXPECT_EQ(c.public_code, codes.public_code);
  }
}

TEST(EventBusObserverTest, ReportsGoToTheLatestLiveEngineAndSurviveEitherTeardown) {
  auto first = std::make_unique<ObservedEngine>();
  ReportProxyStep("CONNECT", 132);
  EXPECT_EQ(std::vector<std::string>{"CONNECT 7"}, first->Seen());

  auto second = std::make_unique<ObservedEngine>();
  EXPECT_EQ(GetEventBusObserver(second->context()), CurrentEventBusObserver());
  ReportProxyStep("BIND", 5);
  EXPECT_EQ(std::vector<std::string>{"BIND 1"}, second->Seen());
  EXPECT_EQ(1u, first->Seen().size());

  // Tearing down the older engine leaves the newer one observed.
  first.reset();
  ReportProxyStep("UDP_ASSOCIATE", 2);
  EXPECT_EQ((std::vector<std::string>{"BIND 1", "UDP_ASSOCIATE 0"}), second->Seen());

  // And the other way round: the older engine takes over again.
  auto third = std::make_unique<ObservedEngine>();
  second.reset();
  ReportProxyStep("UDP_PACKET", 1);
  EXPECT_EQ(std::vector<std::string>{"UDP_PACKET 0"}, third->Seen());
  third.reset();
  EXPECT_EQ(nullptr, CurrentEventBusObserver());
  ReportProxyStep("CONNECT", 2);  // no observer: nothing happens
}

TEST(EventBusObserverTest, ProxyStepsReachTheEventLogOfTheEnginesLogReport) {
  auto log = std::make_shared<testing::LogSdkRecorder>();
  SetLogSdkBackend(log);
  {
    ObservedEngine engine;
    CreateLogReport(engine.context());
    const size_t before = log->Records().size();
    ReportProxyStep("CONNECT", 132);
    // The step becomes the proxy record (and the engine callback's record).
    const auto records = log->Records();
    LogWrapper record;
    int proxy_records = 0;
    for (size_t i = before; i < records.size(); ++i) {
      LogWrapper candidate;
      ASSERT_TRUE(candidate.ParseFromString(records[i].bytes));
      if (candidate.has_rtc_udp_proxy()) {
        record = candidate;
        ++proxy_records;
      }
    }
    ASSERT_EQ(proxy_records, 1);
    EXPECT_EQ("10.0.0.1:1080", record.rtc_udp_proxy().proxy_server());
    EXPECT_EQ(static_cast<int>(MapSocks5State(132).report_state),
              static_cast<int>(record.rtc_udp_proxy().proxy_state()));
    ReleaseLogReport(engine.context());
  }
  SetLogSdkBackend(nullptr);
}

void BusObserverDrainWorker(const std::shared_ptr<EngineContext>& context) {
  if (std::shared_ptr<TaskQueue> queue = context->GetWorkerQueue().lock()) {
    queue->PostTaskAndWait(VD_FROM_HERE, [] {});
  }
}

TEST(EventBusObserverTest, CongestedUplinkSwitchesTheLogUploadOffUntilTheNextState) {
  struct Step {
    int32_t state;
    bool upload_after;
    bool stopped_after;
  };
  struct Case {
    const char* name;
    bool with_log_report;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"no congestion never touches the upload", true, {{0, true, false}, {1, true, false}, {2, true, false}}},
      {"congestion stops, the next state restarts", true, {{3, false, true}, {1, true, false}}},
      {"repeated congestion stops once in effect", true, {{3, false, true}, {3, false, true}, {0, true, false}}},
      {"restart only after a stop", true, {{2, true, false}, {3, false, true}, {2, true, false}, {1, true, false}}},
      {"no log report: nothing to switch", false, {{3, true, false}, {0, true, false}}},
  };
  auto log = std::make_shared<testing::LogSdkRecorder>();
  SetLogSdkBackend(log);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObservedEngine engine;
    if (c.with_log_report) CreateLogReport(engine.context());
    std::shared_ptr<EventBusObserverImpl> observer = GetEventBusObserver(engine.context());
    ASSERT_TRUE(observer);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.state);
      rtc::NotifyBandwidthState(rtc::GetTransportEventSink(), step.state);
      BusObserverDrainWorker(engine.context());
      EXPECT_EQ(step.stopped_after, observer->trace_stopped());
      if (std::shared_ptr<LogReport> report = GetLogReport(engine.context())) {
        EXPECT_EQ(step.upload_after, report->upload_enabled());
      }
    }
    observer.reset();
    if (c.with_log_report) ReleaseLogReport(engine.context());
  }
  SetLogSdkBackend(nullptr);
}

TEST(EventBusObserverTest, ASwitchPostedBeforeTheObserverGoesDoesNothing) {
  auto log = std::make_shared<testing::LogSdkRecorder>();
  SetLogSdkBackend(log);
  {
    ObservedEngine engine;
    CreateLogReport(engine.context());
    std::shared_ptr<TaskQueue> queue = engine.context()->GetWorkerQueue().lock();
    ASSERT_TRUE(queue);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    queue->PostTask(VD_FROM_HERE, [released] { released.wait(); });
    rtc::NotifyBandwidthState(rtc::GetTransportEventSink(), 3);
    DestroyEventBusObserver(engine.context());
    release.set_value();
    BusObserverDrainWorker(engine.context());
    EXPECT_TRUE(GetLogReport(engine.context())->upload_enabled());
    ReleaseLogReport(engine.context());
  }
  SetLogSdkBackend(nullptr);
}

TEST(EventBusObserverTest, EnginesComeAndGoWhileNetworkThreadsReport) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> reporters;
  for (int i = 0; i < 3; ++i) {
    reporters.emplace_back([&stop, i] {
      while (!stop.load()) {
        if (i == 0) {
          rtc::NotifyBandwidthState(rtc::GetTransportEventSink(), 3);
        } else {
          ReportProxyStep("CONNECT", 128);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
  }
  auto keeper = std::make_unique<ObservedEngine>();
  for (int round = 0; round < 30; ++round) {
    auto engine = std::make_unique<ObservedEngine>();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (round % 2 == 0) {
      engine.reset();
    } else {
      std::swap(engine, keeper);
      engine.reset();
    }
  }
  stop.store(true);
  for (std::thread& t : reporters) t.join();
  ASSERT_TRUE(keeper);
  EXPECT_EQ(GetEventBusObserver(keeper->context()), CurrentEventBusObserver());
}

}  // namespace
}  // namespace vedodado
