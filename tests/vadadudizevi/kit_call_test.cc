#include "src/vadadudizevi/impl/core/kit_call.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <thread>
#include <vector>

#include "rtc/engine/vedodado_config.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "tests/fakes/session_report_recorder.h"

namespace vedodado {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 20s;

// A task that holds the worker until the test opens the gate.
class Gate {
 public:
  Gate() : future_(promise_.get_future().share()) {}
  void Open() { promise_.set_value(); }
  std::function<void()> Blocker(std::promise<void>* entered = nullptr) {
    auto future = future_;
    return [future, entered]() {
      if (entered) entered->set_value();
      future.wait();
    };
  }

 private:
  std::promise<void> promise_;
  std::shared_future<void> future_;
};

class Owner : public OwnerGuard {
 public:
  ~Owner() override { Invalidate(); }
};

std::shared_ptr<TaskQueue> StartedQueue() {
  auto queue = std::make_shared<TaskQueue>(-1, "rtc_worker_queue");
  queue->Start();
  return queue;
}

TEST(FormatApiParamsTest, WritesEachValueKind) {
  const char* null_text = nullptr;
  struct Case {
    std::string expected;
    std::string actual;
  } cases[] = {
      {"{soundId: 3, volume: 80}", FormatApiParams({{"soundId", 3}, {"volume", 80}})},
      {"", FormatApiParams({})},
      {"{enable: 1, mute: 0}", FormatApiParams({{"enable", true}, {"mute", false}})},
      {"{v: -7, big: 9223372036854775807, u: 4294967295}",
       FormatApiParams({{"v", -7},
                        {"big", std::numeric_limits<int64_t>::max()},
                        {"u", std::numeric_limits<uint32_t>::max()}})},
      {"{a: 0.5, b: 1e-07, c: 1.23457e+08, d: 100}",
       FormatApiParams({{"a", 0.5}, {"b", 1e-7}, {"c", 123456789.0}, {"d", 100.0f}})},
      {"{path: C:/a b, none: , s: x{y}}",
       FormatApiParams({{"path", "C:/a b"}, {"none", null_text}, {"s", std::string("x{y}")}})},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.actual);
}

class KitReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = std::make_shared<EngineContext>();
    VedodAdoConfig::Create(context_);
  }
  void TearDown() override {
    VedodAdoConfig::Destroy(context_);
    ContextRegistry::Instance().Remove(context_->handle());
  }
  std::shared_ptr<EngineContext> context_;
  testing::ScopedSessionReports reports_;
};

TEST_F(KitReportTest, ReportsUnderTheRoomUserKeyWithTheApiName) {
  ReportApiCall(context_, 199, "{soundId: 1}");
  GetEngineConfig(context_)->SetRoomUserKey("room_session");
  ReportApiCall(context_, 0, "");
  ReportApiCall(context_, -5, "{x: 1}");
  ReportApiCall(context_, "GetAudioRoute", "{route: unknonw audio route}", 9999);

  auto calls = reports_->ApiCalls();
  ASSERT_EQ(4u, calls.size());
  struct Expected {
    std::string key, name, text;
    int64_t value;
  } expected[] = {
      {"", "PlayEffect", "{soundId: 1}", 0},
      {"room_session", "JoinRoom", "", 0},
      {"room_session", "unknow_api", "{x: 1}", 0},
      {"room_session", "GetAudioRoute", "{route: unknonw audio route}", 9999},
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(context_->handle(), calls[i].context);
    EXPECT_EQ(expected[i].key, calls[i].key);
    EXPECT_EQ(expected[i].name, calls[i].name);
    EXPECT_EQ(expected[i].text, calls[i].text);
    EXPECT_EQ(expected[i].value, calls[i].value);
  }
}

TEST(SecretMarkerTest, HidesEveryNonEmptySecret) {
  EXPECT_EQ("", SecretMarker(""));
  for (const char* secret : {"t", "001abcdefTOKEN", "Basic YXBwOnVzZXI="}) {
    const std::string marker = SecretMarker(secret);
    EXPECT_FALSE(marker.empty()) << secret;
    EXPECT_EQ(std::string::npos, marker.find(secret)) << secret;
  }
}

TEST(WeakTaskPosterTest, RunsInPostingOrderOnTheWorkerWhileTheOwnerLives) {
  auto queue = StartedQueue();
  Owner owner;
  std::vector<int> order;
  std::atomic<int> off_worker{0};
  for (int i = 0; i < 50; ++i) {
    WeakTaskPoster(queue, &owner, VD_FROM_HERE).Post([&, i]() {
      if (!queue->IsCurrent()) ++off_worker;
      order.push_back(i);
    });
  }
  RunOnQueueAndWait(queue, VD_FROM_HERE, [] {});
  ASSERT_EQ(50u, order.size());
  for (int i = 0; i < 50; ++i) EXPECT_EQ(i, order[i]);
  EXPECT_EQ(0, off_worker.load());
  queue->Stop();
}

TEST(WeakTaskPosterTest, ClosureQueuedBeforeTheOwnerWentDoesNothing) {
  auto queue = StartedQueue();
  Gate gate;
  queue->PostTask(VD_FROM_HERE, gate.Blocker());
  std::atomic<bool> ran{false};
  auto owner = std::make_unique<Owner>();
  WeakTaskPoster(queue, owner.get(), VD_FROM_HERE).Post([&]() { ran = true; });
  owner.reset();
  gate.Open();
  RunOnQueueAndWait(queue, VD_FROM_HERE, [] {});
  EXPECT_FALSE(ran.load());
  queue->Stop();
}

TEST(WeakTaskPosterTest, DestroyingTheOwnerWaitsForItsRunningClosure) {
  auto queue = StartedQueue();
  auto owner = std::make_unique<Owner>();
  std::promise<void> entered;
  Gate gate;
  std::atomic<bool> finished{false};
  WeakTaskPoster(queue, owner.get(), VD_FROM_HERE).Post([&, block = gate.Blocker(&entered)]() {
    block();
    finished = true;
  });
  entered.get_future().wait();
  std::atomic<bool> destroyed{false};
  std::thread destroyer([&]() {
    owner.reset();
    destroyed = true;
  });
  std::this_thread::sleep_for(50ms);  // give the destroyer time to reach the guard
  EXPECT_FALSE(destroyed.load());
  gate.Open();
  destroyer.join();
  EXPECT_TRUE(finished.load());
  queue->Stop();
}

TEST(WeakTaskPosterTest, GoneOrStoppedQueueDropsTheTaskUnrun) {
  Owner owner;
  for (bool gone : {true, false}) {
    auto queue = StartedQueue();
    std::weak_ptr<TaskQueue> weak = queue;
    queue->Stop();
    if (gone) queue.reset();
    auto capture = std::make_shared<int>(1);
    bool ran = false;
    WeakTaskPoster(weak, &owner, VD_FROM_HERE).Post([&ran, capture]() { ran = true; });
    EXPECT_FALSE(ran) << gone;
    EXPECT_EQ(1, capture.use_count()) << "task destroyed at once, gone=" << gone;
  }
}

TEST(WaitedCallTest, AnswersTheClosuresValueFromAnyThreadAndInlineOnTheWorker) {
  auto queue = StartedQueue();
  std::weak_ptr<TaskQueue> weak = queue;
  int on_worker = 0;
  EXPECT_EQ(42, RunOnQueueAndWaitInt(weak, VD_FROM_HERE, [&]() {
              on_worker = queue->IsCurrent();
              return 42;
            }));
  EXPECT_EQ(1, on_worker);
  EXPECT_TRUE(RunOnQueueAndWaitBool(weak, VD_FROM_HERE, [] { return true; }));
  int target = 5;
  EXPECT_EQ(&target, RunOnQueueAndWaitPtr<int>(weak, VD_FROM_HERE, [&]() { return &target; }));

  // A waited call made from a closure on the worker runs inline.
  int nested = 0;
  RunOnQueueAndWait(weak, VD_FROM_HERE, [&]() {
    nested = RunOnQueueAndWaitInt(weak, VD_FROM_HERE, [] { return 7; }) +
             (RunOnQueueAndWaitBool(weak, VD_FROM_HERE, [] { return true; }) ? 100 : 0);
  });
  EXPECT_EQ(107, nested);
  queue->Stop();
}

TEST(WaitedCallTest, ClosureThatCannotRunGivesTheFailureResult) {
  struct Case {
    const char* name;
    bool drop_queue;
  } cases[] = {{"stopped queue", false}, {"queue gone", true}};
  for (const Case& c : cases) {
    auto queue = StartedQueue();
    std::weak_ptr<TaskQueue> weak = queue;
    queue->Stop();
    if (c.drop_queue) queue.reset();
    bool ran = false;
    EXPECT_EQ(kWaitedCallFailed, RunOnQueueAndWaitInt(weak, VD_FROM_HERE, [&] {
                ran = true;
                return 0;
              })) << c.name;
    EXPECT_EQ(-6, RunOnQueueAndWaitInt(weak, VD_FROM_HERE, [&] {
                ran = true;
                return 0;
              }, -6)) << c.name;
    EXPECT_FALSE(RunOnQueueAndWaitBool(weak, VD_FROM_HERE, [&] {
      ran = true;
      return true;
    })) << c.name;
    int target = 0;
    EXPECT_EQ(nullptr, RunOnQueueAndWaitPtr<int>(weak, VD_FROM_HERE, [&]() {
                ran = true;
                return &target;
              })) << c.name;
    EXPECT_FALSE(ran) << c.name;
  }
}

TEST(WaitedCallTest, ClosureDiscardedUnrunWakesItsWaiter) {
  auto queue = StartedQueue();
  Gate gate;
  std::promise<void> entered;
  queue->PostTask(VD_FROM_HERE, gate.Blocker(&entered));
  entered.get_future().wait();
  std::atomic<bool> ran{false};
  auto waiter = std::async(std::launch::async, [&]() {
    return RunOnQueueAndWaitInt(queue, VD_FROM_HERE, [&] {
      ran = true;
      return 1;
    });
  });
  while (queue->PendingCount() == 0) std::this_thread::sleep_for(1ms);
  queue->ClearTasks();
  ASSERT_EQ(std::future_status::ready, waiter.wait_for(kWait));
  EXPECT_EQ(kWaitedCallFailed, waiter.get());
  gate.Open();
  queue->Stop();
  EXPECT_FALSE(ran.load());
}

}  // namespace
}  // namespace vedodado
