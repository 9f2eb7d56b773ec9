#include "rtc/util/task_thread.h"

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "webrtc/rtc_base/async_socket.h"
#include "webrtc/rtc_base/event.h"
#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/socket_server.h"
#include "webrtc/rtc_base/time_utils.h"

#include <sys/socket.h>

namespace vedodado {
namespace {

class TaskThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue_ = std::make_shared<TaskQueue>(-1, "task_thread_test_queue");
    queue_->Start();
  }
  void TearDown() override {
    if (queue_) queue_->Stop(true);
  }

  // Runs fn on the queue and waits for it.
  template <typename Fn>
  void OnQueue(Fn fn) {
    queue_->PostTaskAndWait(VD_FROM_HERE, fn);
  }

  std::shared_ptr<TaskQueue> queue_;
};

// Closures posted to a bound thread run on the queue's thread, one at a time,
// in posting order; the queue's thread counts as the task thread.
TEST_F(TaskThreadTest, BoundClosuresRunInOrderOnTheQueue) {
  TaskThread thread(queue_);
  ASSERT_TRUE(thread.Start("bound_thread", nullptr));
  EXPECT_FALSE(thread.Start("again", nullptr));

  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> off_queue{0};
  rtc::Event done;
  for (int i = 0; i < 20; ++i) {
    auto body = [&, i]() {
      if (!queue_->IsCurrent()) ++off_queue;
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(i);
    };
    if (i % 2) {
      thread.PostTask(RTC_FROM_HERE, body, 0);
    } else {
      thread.PostTask(body, 0);
    }
  }
  thread.PostTask([&]() { done.Set(); }, 0);
  ASSERT_TRUE(done.Wait(10000));
  EXPECT_EQ(off_queue.load(), 0);
  std::vector<int> expected;
  for (int i = 0; i < 20; ++i) expected.push_back(i);
  EXPECT_EQ(order, expected);

  // The set-up closure ran before the closures above: on the queue the task
  // thread is current, and a synchronous call runs inline instead of waiting
  // for itself.
  bool current_on_queue = false;
  bool inline_on_queue = false;
  OnQueue([&]() {
    current_on_queue = thread.IsCurrent() && rtc::Thread::Current() == &thread;
    inline_on_queue = thread.Invoke<bool>(RTC_FROM_HERE, [&]() { return queue_->IsCurrent(); });
  });
  EXPECT_TRUE(current_on_queue);
  EXPECT_TRUE(inline_on_queue);
  EXPECT_FALSE(thread.IsCurrent());
  EXPECT_EQ(thread.task_name(), "bound_thread");
  EXPECT_EQ(thread.name(), "bound_thread");
}

// The queue's thread counts as the bound task thread, whose own OS thread
// waits on the same socket server: synchronous calls from the queue to
// another thread still return, however often the wake-ups race.
TEST_F(TaskThreadTest, SynchronousCallsFromTheBoundQueueReturn) {
  TaskThread thread(queue_);
  ASSERT_TRUE(thread.Start("bound_thread", nullptr));
  std::unique_ptr<rtc::Thread> other = rtc::Thread::Create();
  ASSERT_TRUE(other->Start());
  int answered = 0;
  rtc::Event done;
  queue_->PostTask(VD_FROM_HERE, [&]() {
    for (int i = 0; i < 300; ++i) {
      // Keeps the bound thread's own loop busy with wake-ups of its own.
      thread.PostTask([]() {}, 0);
      answered += other->Invoke<int>(RTC_FROM_HERE, [] { return 1; });
    }
    done.Set();
  });
  ASSERT_TRUE(done.Wait(60000));
  EXPECT_EQ(answered, 300);
  other->Stop();
}

// Clear drops pending closures, delayed ones included, and destroys them
// unrun; other ids stay.
TEST_F(TaskThreadTest, ClearDropsPendingClosuresById) {
  TaskThread thread(queue_);
  ASSERT_TRUE(thread.Start("clear_thread", nullptr));
  auto token = std::make_shared<int>(0);
  std::atomic<int> ran{0};
  for (int i = 0; i < 3; ++i) {
    thread.PostDelayedTask([token, &ran]() { ++ran; }, 60000, 7);
    thread.PostDelayedTask([token, &ran]() { ++ran; }, 60000, 8);
  }
  EXPECT_EQ(token.use_count(), 7);
  thread.Clear(7);
  EXPECT_EQ(token.use_count(), 4);
  thread.Clear(rtc::MQID_ANY);
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_EQ(thread.size(), 0u);
  EXPECT_EQ(ran.load(), 0);
}

// After the bound queue is gone, closures run on the thread's own OS thread.
TEST_F(TaskThreadTest, RunsOnItsOwnThreadOnceTheQueueIsGone) {
  TaskThread thread(queue_);
  ASSERT_TRUE(thread.Start("orphan_thread", nullptr));
  queue_->Stop(true);
  queue_.reset();
  std::promise<bool> on_self;
  thread.PostTask([&]() { on_self.set_value(rtc::Thread::Current() == &thread); }, 0);
  auto future = on_self.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(future.get());
  EXPECT_TRUE(thread.IsCurrent() == false);
}

// An unbound thread runs its closures itself; delayed ones come no earlier
// than asked.
TEST_F(TaskThreadTest, UnboundThreadRunsClosuresItself) {
  TaskThread thread;
  ASSERT_TRUE(thread.Start("free_thread", nullptr));
  std::promise<std::pair<bool, int64_t>> result;
  const int64_t posted = rtc::TimeMillis();
  thread.PostDelayedTask([&]() {
    result.set_value({thread.IsCurrent(), rtc::TimeMillis() - posted});
  }, 30, 0);
  auto future = result.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto [current, waited] = future.get();
  EXPECT_TRUE(current);
  EXPECT_GE(waited, 30);
}

// Stopping the thread while it waits for a busy queue returns; the closure
// already handed to the queue still runs there.
TEST_F(TaskThreadTest, StopDoesNotWaitForABusyQueue) {
  auto thread = std::make_unique<TaskThread>(queue_);
  ASSERT_TRUE(thread->Start("stop_thread", nullptr));
  OnQueue([]() {});  // set-up closure done
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  rtc::Event blocking;
  queue_->PostTask(VD_FROM_HERE, [released, &blocking]() {
    blocking.Set();
    released.wait();
  });
  ASSERT_TRUE(blocking.Wait(10000));
  std::atomic<bool> ran{false};
  thread->PostTask([&ran]() { ran = true; }, 0);
  // The closure is handed over once the queue holds it behind the blocker.
  for (int i = 0; i < 10000 && queue_->PendingCount() < 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(queue_->PendingCount(), 1);
  thread->Stop();
  thread.reset();
  EXPECT_FALSE(ran.load());
  release.set_value();
  OnQueue([]() {});
  EXPECT_TRUE(ran.load());
}

class EngineThreadComponentTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (auto& context : contexts_) {
      DestroyWorkerThreadComponent(context);
      DestroyNetworkThreadComponent(context);
      context->Shutdown();
      ContextRegistry::Instance().Remove(context->handle());
    }
  }
  std::shared_ptr<EngineContext> NewContext(bool with_queue) {
    auto context = std::make_shared<EngineContext>();
    if (with_queue) context->Init();
    contexts_.push_back(context);
    return context;
  }
  std::vector<std::shared_ptr<EngineContext>> contexts_;
};

TEST_F(EngineThreadComponentTest, WorkerAndNetworkThreadsAreMadeOnceAndRemoved) {
  auto context = NewContext(true);
  CreateWorkerThreadComponent(context);
  CreateNetworkThreadComponent(context);
  std::shared_ptr<TaskThread> worker = GetWorkerThread(context);
  std::shared_ptr<rtc::Thread> network = GetNetworkThread(context);
  ASSERT_TRUE(worker && network);
  EXPECT_TRUE(worker->IsRunning());
  EXPECT_EQ(worker->name(), "rtc_worker_thread");
  EXPECT_TRUE(network->IsRunning());
  EXPECT_EQ(network->name(), "webrtc_network_thread");
  // The network thread has sockets, used on the thread itself.
  EXPECT_TRUE(network->Invoke<bool>(RTC_FROM_HERE, []() {
    std::unique_ptr<rtc::AsyncSocket> socket(
        rtc::Thread::Current()->socketserver()->CreateAsyncSocket(AF_INET, SOCK_DGRAM));
    return socket != nullptr;
  }));

  // A second creation leaves the first threads in place.
  CreateWorkerThreadComponent(context);
  CreateNetworkThreadComponent(context);
  EXPECT_EQ(GetWorkerThread(context), worker);
  EXPECT_EQ(GetNetworkThread(context), network);

  // Closures of the worker thread run on the engine's worker queue.
  std::shared_ptr<TaskQueue> queue = context->GetWorkerQueue().lock();
  std::promise<bool> on_queue;
  worker->PostTask([&]() { on_queue.set_value(queue->IsCurrent()); }, 0);
  EXPECT_TRUE(on_queue.get_future().get());

  DestroyWorkerThreadComponent(context);
  DestroyNetworkThreadComponent(context);
  EXPECT_FALSE(context->HasComponent(kComponentWorkerThread));
  EXPECT_FALSE(context->HasComponent(kComponentNetworkThread));
  EXPECT_FALSE(worker->IsRunning());
  EXPECT_FALSE(network->IsRunning());
}

TEST_F(EngineThreadComponentTest, NoWorkerThreadWithoutAWorkerQueue) {
  auto context = NewContext(false);
  CreateWorkerThreadComponent(context);
  EXPECT_FALSE(context->HasComponent(kComponentWorkerThread));
  EXPECT_EQ(GetWorkerThread(context), nullptr);
  EXPECT_EQ(GetNetworkThread(context), nullptr);
}

}  // namespace
}  // namespace vedodado
