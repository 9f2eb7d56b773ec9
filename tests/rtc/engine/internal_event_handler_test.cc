// EngineInternalEventHandler: reports forwarded on their own queue to the
// object installed when they run, and the replay of signals 6 and 7.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/engine/engine_internal_event_handler.h"
#include "rtc/engine/quill_rtc_stats_report_controller.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"

namespace vedodado {
namespace {

using Calls = std::vector<std::string>;

class RecordingInternalHandler : public IEngineInternalEventHandler,
                                 public IEngineInternalStreamEventHandler {
 public:
  explicit RecordingInternalHandler(std::string name) : name_(std::move(name)) {}
  void OnIceMux(bool enabled) override { Add("OnIceMux(" + std::to_string(enabled) + ")"); }
  void OnSystemUsage(double app, double total, double memory) override {
    Add("OnSystemUsage(" + std::to_string(app) + ", " + std::to_string(total) + ", " +
        std::to_string(memory) + ")");
  }
  void OnMediaServerAddress(const char* address) override {
    Add(std::string("OnMediaServerAddress(") + address + ")");
  }
  void OnConfigReceived(const char* config) override {
    Add(std::string("OnConfigReceived(") + config + ")");
  }
  void OnInternalText(const char* text) override {
    Add(std::string("OnInternalText(") + text + ")");
  }
  void OnStreamEvent(const char* text, int32_t value) override {
    Add(std::string("OnStreamEvent(") + text + ", " + std::to_string(value) + ")");
  }

  Calls Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    Calls calls;
    calls.swap(calls_);
    return calls;
  }
  int64_t queue_of_last_call() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_;
  }

 private:
  void Add(std::string call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(name_ + ":" + call);
    queue_ = TaskQueue::CurrentQueueId();
  }
  std::string name_;
  std::mutex mutex_;
  Calls calls_;
  int64_t queue_ = -1;
};

class InternalEventHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = std::make_shared<EngineContext>();
    context_->Init();
  }
  void TearDown() override {
    handler_.reset();
    context_->Shutdown();
    ContextRegistry::Instance().Remove(context_->handle());
  }

  // The engine makes and changes the object in steps on its worker queue.
  void OnWorker(std::function<void()> step) {
    RunOnQueueAndWait(context_->GetWorkerQueue(), VD_FROM_HERE, std::move(step));
  }
  void Make(IEngineInternalEventHandler* app) {
    OnWorker([&] { handler_ = std::make_unique<EngineInternalEventHandler>(context_, app); });
  }
  void Signal(int32_t sig_name, const char* network) {
    BusEvent event(kBusEventConnectionState, VD_FROM_HERE);
    event.AddArg("sig_name", MakeBusArg(sig_name));
    if (network) event.AddArg("network", MakeBusArg(std::string(network)));
    event.Post(context_);
    OnWorker([] {});  // signal steps run on the worker queue
  }
  // Waits for everything queued on the internal callback queue.
  void Drain() {
    handler_->queue()->PostTaskAndWait(VD_FROM_HERE, [] {});
  }

  std::shared_ptr<EngineContext> context_;
  std::unique_ptr<EngineInternalEventHandler> handler_;
};

TEST_F(InternalEventHandlerTest, ReportsReachTheObjectInstalledWhenTheyRun) {
  RecordingInternalHandler app("a");
  Make(&app);
  EXPECT_EQ(handler_->queue()->Name(), "rtc_internal_callback_thread");
  handler_->OnIceMux(true);
  handler_->OnSystemUsage(0.5, 0.75, 0.25);
  std::string text = "temporary";
  handler_->OnInternalText(text.c_str());
  text.assign(text.size(), '#');         // the report keeps its own copy
  handler_->OnStreamEvent("stream", 3);  // no stream object yet: dropped
  Drain();
  EXPECT_EQ(app.Take(), (Calls{"a:OnIceMux(1)", "a:OnSystemUsage(0.500000, 0.750000, 0.250000)",
                               "a:OnInternalText(temporary)"}));
  EXPECT_EQ(app.queue_of_last_call(), handler_->queue()->Id());

  RecordingInternalHandler streams("s");
  OnWorker([&] { handler_->SetStreamHandler(&streams); });
  handler_->OnStreamEvent("stream", 4);
  OnWorker([&] { handler_->SetHandler(nullptr); });
  handler_->OnIceMux(false);  // nobody installed: dropped on the queue
  Drain();
  EXPECT_EQ(streams.Take(), Calls{"s:OnStreamEvent(stream, 4)"});
  EXPECT_TRUE(app.Take().empty());
}

TEST_F(InternalEventHandlerTest, LastSignalTextsAreReplayedToEachNewObject) {
  Make(nullptr);
  Signal(6, "config-1");
  Signal(7, "server-1");
  Signal(6, "config-2");
  Signal(8, "ignored");
  Signal(7, nullptr);  // without "network": ignored
  RecordingInternalHandler app("a");
  OnWorker([&] { handler_->SetHandler(&app); });
  Drain();
  EXPECT_EQ(app.Take(),
            (Calls{"a:OnConfigReceived(config-2)", "a:OnMediaServerAddress(server-1)"}));
  OnWorker([&] { handler_->SetHandler(&app); });  // installing again repeats both
  Signal(7, "server-2");
  Drain();
  EXPECT_EQ(app.Take(), (Calls{"a:OnConfigReceived(config-2)", "a:OnMediaServerAddress(server-1)",
                               "a:OnMediaServerAddress(server-2)"}));
}

TEST_F(InternalEventHandlerTest, NoReplayBeforeAnySignal) {
  Make(nullptr);
  RecordingInternalHandler app("a");
  OnWorker([&] { handler_->SetHandler(&app); });
  Drain();
  EXPECT_TRUE(app.Take().empty());
}

class UsageCache : public RTCStatsCache {
 public:
  void AddRoom(RTCRoom*) override {}
  void RemoveRoom(RTCRoom*) override {}
  void OnStatsReport(const StatsReportRef&) override {}
  void SetRoomSetting(uint32_t, uint32_t) override {}
  void UpdateStreamInfos(const StreamInfoMap&, uint32_t, bool, bool) override {}
  void SetStatsDataChannel(std::shared_ptr<StatsDataChannel>) override {}
  void ReportSysStats() override {
    if (handler) handler->OnSystemUsage(1, 2, 3);
  }
  void SetDeadlockAssert(bool, uint32_t) override {}
  void SetPersistentValue(const std::string&, const std::string&) override {}
  void SetInternalEventHandler(IEngineInternalEventHandler* h) override { handler = h; }
  IEngineInternalEventHandler* handler = nullptr;
};

TEST_F(InternalEventHandlerTest, RegistersWithTheStatisticsCache) {
  auto cache = std::make_shared<UsageCache>();
  SetStatsCacheMaker([cache](const std::shared_ptr<EngineContext>&) { return cache; });
  OnWorker([&] { CreateStatsReportController(context_); });
  RecordingInternalHandler app("a");
  Make(&app);
  EXPECT_EQ(cache->handler, handler_.get());
  cache->ReportSysStats();
  Drain();
  EXPECT_EQ(app.Take(), Calls{"a:OnSystemUsage(1.000000, 2.000000, 3.000000)"});
  // The engine's shutdown step.
  cache->SetInternalEventHandler(nullptr);
  OnWorker([&] {
    handler_.reset();
    RemoveStatsReportController(context_);
  });
  SetStatsCacheMaker({});
  // The bus listener outlives the object and does nothing.
  Signal(6, "late");
}

}  // namespace
}  // namespace vedodado
