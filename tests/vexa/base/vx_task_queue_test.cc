#include "src/vexa/base/vx_task_queue.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "tests/vexa/base/threads_test_support.h"
#include "webrtc/rtc_base/event.h"
#include "webrtc/rtc_base/thread.h"

namespace vexa {
namespace {

using testing_support::kWaitMs;
using testing_support::NiceOfCurrentThread;
using testing_support::WaitUntil;

// Keeps what is posted instead of running it; tests run the tasks by hand.
class RecordingImpl : public VXTaskQueueImplBase {
 public:
  void post_task(std::unique_ptr<VXQueuedTask> task) override {
    tasks.push_back(std::move(task));
    delays.push_back(0);
  }
  void post_delayed_task(std::unique_ptr<VXQueuedTask> task, uint32_t ms) override {
    tasks.push_back(std::move(task));
    delays.push_back(ms);
  }
  bool set_priority(int32_t) override { return false; }
  bool is_current() override { return true; }
  // Runs the newest posted task as a queue would.
  bool RunLast() {
    std::unique_ptr<VXQueuedTask> task = std::move(tasks.back());
    tasks.pop_back();
    delays.pop_back();
    if (!task->Run()) {
      task.release();
      return false;
    }
    return true;
  }
  std::vector<std::unique_ptr<VXQueuedTask>> tasks;
  std::vector<uint32_t> delays;
};

TEST(VXTaskQueueTest, OnRtcThreadRunsTasksInOrderAsMessagesOfTheThread) {
  auto thread = rtc::Thread::Create();
  ASSERT_TRUE(thread->Start());
  auto queue = CreateVXTaskQueueOnRtcThread(thread.get());
  std::vector<int> order;
  rtc::Event done;
  std::unique_ptr<VXQueuedTask> delayed = MakeVXClosureTask([&] {
    order.push_back(99);
    done.Set();
  });
  queue->post_delayed_closure(delayed, 30);
  EXPECT_EQ(delayed, nullptr);
  for (int i = 0; i < 5; ++i) {
    std::unique_ptr<VXQueuedTask> t = MakeVXClosureTask([&, i] {
      EXPECT_TRUE(queue->is_current());
      EXPECT_EQ(rtc::Thread::Current(), thread.get());
      order.push_back(i);
    });
    queue->post_closure(t);
  }
  EXPECT_FALSE(queue->is_current());
  ASSERT_TRUE(done.Wait(kWaitMs));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 99}));

  EXPECT_TRUE(queue->set_priority(-1));
  EXPECT_EQ(thread->Invoke<int>(RTC_FROM_HERE, [] { return NiceOfCurrentThread(); }), 5);
}

TEST(VXTaskQueueTest, DestroyingTheRtcThreadQueueDropsTasksNotYetRunAndWaitsForTheRunningOne) {
  auto thread = rtc::Thread::Create();
  ASSERT_TRUE(thread->Start());
  auto queue = CreateVXTaskQueueOnRtcThread(thread.get());
  rtc::Event entered;
  rtc::Event release;
  std::atomic<bool> running_done{false};
  std::unique_ptr<VXQueuedTask> blocker = MakeVXClosureTask([&] {
    entered.Set();
    release.Wait(kWaitMs);
    running_done = true;
  });
  queue->post_closure(blocker);
  ASSERT_TRUE(entered.Wait(kWaitMs));
  auto owner = std::make_shared<int>(0);
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<VXQueuedTask> t =
        MakeVXClosureTask([owner] { ADD_FAILURE() << "dropped task ran"; });
    queue->post_closure(t);
  }
  EXPECT_EQ(owner.use_count(), 4);

  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    queue.reset();
    destroyed = true;
    EXPECT_TRUE(running_done.load()) << "the destructor waits for the running task";
  });
  ASSERT_TRUE(WaitUntil([&] { return owner.use_count() == 1; }));
  EXPECT_FALSE(destroyed.load());
  release.Set();
  destroyer.join();
  EXPECT_TRUE(destroyed.load());
  // The thread itself goes on serving other work.
  EXPECT_EQ(thread->Invoke<int>(RTC_FROM_HERE, [] { return 1; }), 1);
}

TEST(VXTaskQueueTest, DestroyingTheRtcThreadQueueWaitsOnAQuittingThreadAndNeverHangs) {
  // The thread is told to quit while a task of the queue runs: destroying
  // the queue still returns only after that task has finished.
  {
    auto thread = rtc::Thread::Create();
    ASSERT_TRUE(thread->Start());
    auto queue = CreateVXTaskQueueOnRtcThread(thread.get());
    rtc::Event entered;
    rtc::Event release;
    std::atomic<bool> finished{false};
    std::unique_ptr<VXQueuedTask> blocker = MakeVXClosureTask([&] {
      entered.Set();
      release.Wait(kWaitMs);
      finished = true;
    });
    queue->post_closure(blocker);
    ASSERT_TRUE(entered.Wait(kWaitMs));
    thread->Quit();
    std::thread releaser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      release.Set();
    });
    queue.reset();
    EXPECT_TRUE(finished.load()) << "the running task outlived the queue's destructor";
    releaser.join();
  }
  // A queue on a thread that was never started: destruction drops the
  // tasks and returns.
  {
    auto thread = rtc::Thread::Create();
    auto queue = CreateVXTaskQueueOnRtcThread(thread.get());
    auto owner = std::make_shared<int>(0);
    std::unique_ptr<VXQueuedTask> t = MakeVXClosureTask([owner] {});
    queue->post_closure(t);
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread destroyer([&queue, done] {
      queue.reset();
      *done = true;
    });
    const bool returned = WaitUntil([&] { return done->load(); });
    EXPECT_TRUE(returned) << "destroying the queue hangs";
    if (!returned) {
      destroyer.detach();
      queue.release();  // left to the hung destructor
      thread.release();
      return;
    }
    destroyer.join();
    EXPECT_EQ(owner.use_count(), 1);
  }
}

TEST(VXTaskQueueTest, QueueWithoutImplementationDeletesTasksAtOnce) {
  VXTaskQueue queue(nullptr);
  auto owner = std::make_shared<int>(0);
  std::unique_ptr<VXQueuedTask> a = MakeVXClosureTask([owner] {});
  std::unique_ptr<VXQueuedTask> b = MakeVXClosureTask([owner] {});
  queue.post_closure(a);
  queue.post_delayed_closure(b, 10);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(owner.use_count(), 1);
  EXPECT_FALSE(queue.set_priority(1));
  EXPECT_FALSE(queue.is_current());
}

TEST(VXTaskQueueTest, OwnThreadQueueIsNamedPrioritisedAndOrdered) {
  auto queue = CreateVXTaskQueue("VXPacedQueue", 2 /* low */);
  std::vector<int> order;
  std::string name;
  int nice = -1000;
  rtc::Event done;
  std::unique_ptr<VXQueuedTask> first = MakeVXClosureTask([&] {
    char buf[32] = {0};
    pthread_getname_np(pthread_self(), buf, sizeof(buf));
    name = buf;
    nice = NiceOfCurrentThread();
    order.push_back(0);
  });
  queue->post_closure(first);
  std::unique_ptr<VXQueuedTask> later = MakeVXClosureTask([&] {
    EXPECT_TRUE(queue->is_current());
    order.push_back(2);
    done.Set();
  });
  queue->post_delayed_closure(later, 20);
  std::unique_ptr<VXQueuedTask> second = MakeVXClosureTask([&] { order.push_back(1); });
  queue->post_closure(second);
  ASSERT_TRUE(done.Wait(kWaitMs));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(name, "VXPacedQueue");
  EXPECT_EQ(nice, 5);  // low: below normal
  EXPECT_FALSE(queue->is_current());
  EXPECT_FALSE(queue->set_priority(-100));
  EXPECT_TRUE(queue->set_priority(-2));
  rtc::Event checked;
  std::unique_ptr<VXQueuedTask> check = MakeVXClosureTask([&] {
    nice = NiceOfCurrentThread();
    checked.Set();
  });
  queue->post_closure(check);
  ASSERT_TRUE(checked.Wait(kWaitMs));
  EXPECT_EQ(nice, 10);
}

TEST(VXRepeatingTaskTest, LateRunIsShortenedAndTheGridIsKept) {
  auto* impl = new RecordingImpl();
  VXTaskQueue queue{std::unique_ptr<VXTaskQueueImplBase>(impl)};
  const int64_t before = SteadyTimeNanos();
  // Due 30 ms ago: the run is at least 30 ms late.
  auto* task = new VXRepeatingTaskImpl(&queue, -30, [] { return 100; });
  const int64_t after = SteadyTimeNanos();
  EXPECT_FALSE(task->Run());  // re-posted itself
  ASSERT_EQ(impl->delays.size(), 1u);
  EXPECT_LE(impl->delays[0], 70u);
  EXPECT_GE(task->next_run_time(), before + 70 * 1000000LL);
  EXPECT_LE(task->next_run_time(), after + 70 * 1000000LL);

  // A closure slower than the delay it returns is re-posted with no wait.
  auto* slow = new VXRepeatingTaskImpl(&queue, 0, [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    return 5;
  });
  EXPECT_FALSE(slow->Run());
  EXPECT_EQ(impl->delays.back(), 0u);

  // Stopped tasks run no more and are deleted by the queue.
  auto owner = std::make_shared<int>(0);
  int runs = 0;
  const int64_t started = SteadyTimeNanos();
  RepeatingTaskHandle handle =
      RepeatingTaskHandle::Start(&queue, [owner, &runs] { return ++runs, 10; });
  EXPECT_TRUE(handle.Running());
  const size_t posted = impl->tasks.size();
  EXPECT_TRUE(impl->RunLast());  // the adapter is done; the task re-posted itself
  const int64_t ran_late_ms = (SteadyTimeNanos() - started) / 1000000;
  EXPECT_EQ(impl->tasks.size(), posted);
  // The full delay, less however late this run was on a loaded machine.
  EXPECT_LE(impl->delays.back(), 10u);
  EXPECT_GE(static_cast<int64_t>(impl->delays.back()), std::max<int64_t>(10 - ran_late_ms, 0));
  EXPECT_EQ(runs, 1);
  handle.Stop();
  EXPECT_FALSE(handle.Running());
  EXPECT_TRUE(impl->RunLast());  // no further run: the task is deleted
  EXPECT_EQ(impl->tasks.size(), posted - 1);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(owner.use_count(), 1);
}

TEST(VXRepeatingTaskTest, RepeatsOnARealQueueUntilItStopsItself) {
  auto queue = CreateVXTaskQueue("vx_repeat", 0);
  auto owner = std::make_shared<int>(0);
  std::atomic<int> runs{0};
  RepeatingTaskHandle handle;
  rtc::Event started;
  std::unique_ptr<VXQueuedTask> start = MakeVXClosureTask([&] {
    handle = RepeatingTaskHandle::Start(queue.get(), [&, owner] {
      if (++runs == 3) handle.Stop();  // stopped by its own closure
      return 1;
    });
    started.Set();
  });
  queue->post_closure(start);
  ASSERT_TRUE(started.Wait(kWaitMs));
  ASSERT_TRUE(WaitUntil([&] { return owner.use_count() == 1; }));
  EXPECT_EQ(runs.load(), 3);
}

}  // namespace
}  // namespace vexa
