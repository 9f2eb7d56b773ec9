#include "src/vexa/base/vx_thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "tests/vexa/base/threads_test_support.h"
#include "webrtc/rtc_base/event.h"

namespace vexa {
namespace {

using testing_support::kWaitMs;
using testing_support::LogCapture;
using testing_support::WaitUntil;

// Thread-safe record of what ran, in order.
class Trace {
 public:
  void Add(const std::string& s) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(s);
  }
  std::vector<std::string> items() {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
  }
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> items_;
};

// Occupies one pool thread until released.
struct Blocker {
  rtc::Event entered;
  rtc::Event release;
  std::unique_ptr<VXQueuedTask> Task() {
    return MakeVXClosureTask([this] {
      entered.Set();
      release.Wait(kWaitMs);
    });
  }
};

std::unique_ptr<VXQueuedTask> Record(Trace* trace, std::string name) {
  return MakeVXClosureTask([trace, name] { trace->Add(name); });
}

// ---------------------------------------------------------------------------
// Pool

TEST(VXThreadPoolTest, StartsWithOneWorkerAndGrowsUpToItsMaximum) {
  VXThreadPool pool(4);
  EXPECT_EQ(pool.thread_names(), std::vector<std::string>{"RTC_POOl_TH_0"});
  auto queue = pool.create_task_queue("grow", 0, kConcurrent);
  ASSERT_NE(queue, nullptr);
  EXPECT_EQ(queue->type(), kConcurrent);
  rtc::Event release(/*manual_reset=*/true, false);
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  for (int i = 0; i < 10; ++i) {
    queue->post_task(MakeVXClosureTask([&] {
      const int now = ++running;
      int seen = peak.load();
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      release.Wait(kWaitMs);
      --running;
    }));
  }
  ASSERT_TRUE(WaitUntil([&] { return running.load() == 4; }));
  EXPECT_EQ(pool.thread_count(), 4);
  EXPECT_EQ(pool.add_thread(), 2);  // at the maximum
  release.Set();
  queue->wait_until_idle();
  EXPECT_EQ(peak.load(), 4);
  EXPECT_EQ(pool.thread_names(),
            (std::vector<std::string>{"RTC_POOl_TH_0", "RTC_POOl_TH_1", "RTC_POOl_TH_2",
                                      "RTC_POOl_TH_3"}));
}

TEST(VXThreadPoolTest, ReadyJobsByPriorityAndDueJobsAgainstReadyOnes) {
  VXThreadPool pool(1);
  auto low = pool.create_task_queue("low", 1, kConcurrent);
  auto high = pool.create_task_queue("high", 2, kConcurrent);
  Trace trace;
  Blocker blocker;
  low->post_task(blocker.Task());
  ASSERT_TRUE(blocker.entered.Wait(kWaitMs));
  low->post_task(Record(&trace, "p1"));
  high->post_task(Record(&trace, "p2"));
  // Same priority: a ready job submitted before the delayed job's due time
  // goes first, one submitted after it goes second.
  low->post_delayed_task(Record(&trace, "delayed"), 20);
  low->post_task(Record(&trace, "ready_before"));
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  low->post_task(Record(&trace, "ready_after"));
  blocker.release.Set();
  low->wait_until_idle();
  high->wait_until_idle();
  EXPECT_EQ(trace.items(), (std::vector<std::string>{"p2", "p1", "ready_before", "delayed",
                                                     "ready_after"}));
}

TEST(VXThreadPoolTest, JobsPostedByARunningTaskWakeAnIdleWorker) {
  VXThreadPool pool(2);
  auto queue = pool.create_task_queue("helpers", 0, kConcurrent);
  {
    // One running and three ready jobs grow the pool to its second worker.
    rtc::Event release(/*manual_reset=*/true, false);
    for (int i = 0; i < 4; ++i) {
      queue->post_task(MakeVXClosureTask([&] { release.Wait(kWaitMs); }));
    }
    ASSERT_TRUE(WaitUntil([&] { return pool.thread_count() == 2; }));
    release.Set();
    queue->wait_until_idle();
  }
  // A task that waits for a job it posted itself: only the other worker,
  // which sleeps, can run that job.
  for (int round = 0; round < 20; ++round) {
    std::atomic<bool> helped{false};
    queue->post_task(MakeVXClosureTask([&] {
      rtc::Event ran;
      queue->post_task(MakeVXClosureTask([&ran] { ran.Set(); }));
      helped = ran.Wait(kWaitMs);
    }));
    queue->wait_until_idle();
    EXPECT_TRUE(helped.load()) << "round " << round;
  }
}

TEST(VXThreadPoolTest, ReadyJobsOfManyPrioritiesRunBestFirstAndInOrder) {
  VXThreadPool pool(1);
  struct Lane {
    int32_t priority;
    std::unique_ptr<VXPooledTaskQueue> queue;
  };
  // Priorities made in a mixed order, so lanes are inserted before,
  // between and after the existing ones.
  std::vector<Lane> lanes;
  for (int32_t priority : {2, -1, 5, 0, 3}) {
    lanes.push_back({priority, pool.create_task_queue("p" + std::to_string(priority), priority,
                                                      kConcurrent)});
  }
  Trace trace;
  Blocker blocker;
  lanes[0].queue->post_task(blocker.Task());
  ASSERT_TRUE(blocker.entered.Wait(kWaitMs));
  for (int i = 0; i < 3; ++i) {
    for (Lane& lane : lanes) {
      lane.queue->post_task(Record(&trace, std::to_string(lane.priority) + "." + std::to_string(i)));
    }
  }
  blocker.release.Set();
  for (Lane& lane : lanes) lane.queue->wait_until_idle();
  EXPECT_EQ(trace.items(),
            (std::vector<std::string>{"5.0", "5.1", "5.2", "3.0", "3.1", "3.2", "2.0", "2.1",
                                      "2.2", "0.0", "0.1", "0.2", "-1.0", "-1.1", "-1.2"}));
}

// A queue that only counts what the pool reports to it, so tests can hand
// jobs to the pool directly.
class StubQueue : public VXPooledTaskQueue {
 public:
  explicit StubQueue(const std::string& name) : VXPooledTaskQueue(name, 0) {}
  void post_task(std::unique_ptr<VXQueuedTask>) override {}
  void post_task_and_wait(std::unique_ptr<VXQueuedTask>) override {}
  void post_delayed_task(std::unique_ptr<VXQueuedTask>, int32_t) override {}
  void wait_until_idle() override {}
  void cancel_pending() override {}
  void quit() override {}
  VXTaskQueueType type() const override { return kConcurrent; }
  void on_task_done(const TaskRunTiming& timing) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    if (timing.no_task) ++wake_ups_;
  }
  int done() {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
  }
  int wake_ups() {
    std::lock_guard<std::mutex> lock(mutex_);
    return wake_ups_;
  }

 private:
  std::mutex mutex_;
  int done_ = 0;
  int wake_ups_ = 0;
};

TEST(VXThreadPoolTest, RemoveTasksOfOneQueueLeavesTheOthers) {
  VXThreadPool pool(1);
  StubQueue a("a");
  StubQueue b("b");
  Trace trace;
  Blocker blocker;
  ASSERT_EQ(pool.submit(&b, blocker.Task()), 0);
  ASSERT_TRUE(blocker.entered.Wait(kWaitMs));
  auto owner = std::make_shared<int>(0);
  ASSERT_EQ(pool.submit(&a, MakeVXClosureTask([owner] {})), 0);
  ASSERT_EQ(pool.submit_delayed(&a, MakeVXClosureTask([owner] {}), 10), 0);
  ASSERT_EQ(pool.submit(&b, Record(&trace, "b1")), 0);
  ASSERT_EQ(pool.submit_delayed(&b, nullptr, 10), 0);  // a wake-up job
  ASSERT_EQ(pool.submit_delayed(&b, Record(&trace, "b2"), 10), 0);
  EXPECT_EQ(pool.remove_tasks_of(&a), 2);
  EXPECT_EQ(owner.use_count(), 1);  // deleted unrun
  EXPECT_EQ(pool.remove_tasks_of(&a), 0);
  blocker.release.Set();
  ASSERT_TRUE(WaitUntil([&] { return b.done() == 4; }));
  EXPECT_EQ(b.wake_ups(), 1);
  EXPECT_EQ(a.done(), 0);
  EXPECT_EQ(trace.items(), (std::vector<std::string>{"b1", "b2"}));
}

TEST(VXThreadPoolTest, StopRunsAcceptedJobsAndRefusesNewOnes) {
  Trace trace;
  auto pool = std::make_unique<VXThreadPool>(2);
  auto queue = pool->create_task_queue("stopping", 0, kConcurrent);
  const auto start = std::chrono::steady_clock::now();
  queue->post_delayed_task(Record(&trace, "due_later"), 100);
  pool->stop();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(99));
  EXPECT_EQ(trace.items(), std::vector<std::string>{"due_later"});

  LogCapture log;
  auto owner = std::make_shared<int>(0);
  EXPECT_EQ(pool->submit(queue.get(), MakeVXClosureTask([owner] {})), 1);
  EXPECT_EQ(owner.use_count(), 1);
  EXPECT_TRUE(log.Contains("threadpool is quitting "));
  queue->post_task(MakeVXClosureTask([owner] {}));
  EXPECT_TRUE(log.Contains("task queue stopping submitTask fail!!, order id is: 1"));
  queue->wait_until_idle();  // the refused post left nothing in flight
  queue.reset();

  // A serial queue on the stopped pool drops what it cannot hand on, delayed
  // tasks included, instead of keeping them for a wait that never ends.
  auto serial = pool->create_task_queue("stopped_serial", 0, kSerial);
  serial->post_task(MakeVXClosureTask([owner, &trace] { trace.Add("immediate"); }));
  serial->post_task(MakeVXClosureTask([owner, &trace] { trace.Add("immediate"); }));
  EXPECT_TRUE(log.Contains("task queue stopped_serial submitTask fail!"));
  serial->post_delayed_task(MakeVXClosureTask([owner, &trace] { trace.Add("delayed"); }), 0);
  EXPECT_TRUE(log.Contains("task queue stopped_serial submitDelayedTask fail"));
  EXPECT_EQ(owner.use_count(), 1);
  serial->wait_until_idle();
  serial.reset();
  EXPECT_EQ(trace.items(), std::vector<std::string>{"due_later"});
  pool.reset();
}

// ---------------------------------------------------------------------------
// Serial queue

TEST(VXSerialPooledTaskQueueTest, QueuesSharingAPoolEachKeepTheirOrder) {
  VXThreadPool pool(4);
  auto first = pool.create_task_queue("RTC_VID_DEC", 1, kSerial);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->type(), kSerial);
  EXPECT_EQ(first->name(), "RTC_VID_DEC");
  EXPECT_EQ(first->priority(), 1);
  auto second = pool.create_task_queue("second", 1, kSerial);
  struct PerQueue {
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<int> order;  // only touched by the queue's tasks, one at a time
  } a, b;
  auto task = [](PerQueue* q, int i) {
    return MakeVXClosureTask([q, i] {
      if (++q->inside > 1) q->overlapped = true;
      q->order.push_back(i);
      std::this_thread::yield();
      --q->inside;
    });
  };
  for (int i = 0; i < 100; ++i) {
    first->post_task(task(&a, i));
    second->post_task(task(&b, i));
  }
  first->post_task_and_wait(MakeVXClosureTask([] {}));
  second->post_task_and_wait(MakeVXClosureTask([] {}));
  for (PerQueue* q : {&a, &b}) {
    EXPECT_FALSE(q->overlapped.load());
    ASSERT_EQ(q->order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(q->order[i], i);
  }
}

TEST(VXSerialPooledTaskQueueTest, DelayedTasksAgainstImmediateOnes) {
  VXThreadPool pool(2);
  auto queue = pool.create_task_queue("serial_delay", 0, kSerial);
  Trace trace;
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration delayed_ran_after{};
  queue->post_delayed_task(MakeVXClosureTask([&] {
                             delayed_ran_after = std::chrono::steady_clock::now() - start;
                             trace.Add("delayed50");
                           }),
                           50);
  queue->post_task(Record(&trace, "now"));
  // Due at once: behind the immediate task posted before it.
  queue->post_delayed_task(Record(&trace, "due_now"), 0);
  queue->wait_until_idle();
  EXPECT_EQ(trace.items(), (std::vector<std::string>{"now", "due_now", "delayed50"}));
  // Due times are whole milliseconds of the clock: up to 1 ms of rounding.
  EXPECT_GE(delayed_ran_after, std::chrono::milliseconds(49));

  // A delayed task that falls due while another task runs waits for it, then
  // runs before the immediate tasks posted after it.
  Trace trace2;
  rtc::Event release;
  queue->post_task(MakeVXClosureTask([&] {
    trace2.Add("long");
    release.Wait(kWaitMs);
  }));
  queue->post_delayed_task(Record(&trace2, "delayed10"), 10);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  queue->post_task(Record(&trace2, "later"));
  release.Set();
  queue->wait_until_idle();
  EXPECT_EQ(trace2.items(), (std::vector<std::string>{"long", "delayed10", "later"}));
}

TEST(VXSerialPooledTaskQueueTest, InvalidTypeQuitAndCancel) {
  VXThreadPool pool(2);
  {
    LogCapture log;
    EXPECT_EQ(pool.create_task_queue("bad", 0, 2), nullptr);
    EXPECT_TRUE(log.Contains("invalid VXTaskQueueType: 2"));
  }
  auto queue = pool.create_task_queue("RTC_VID_DEC", 1, kSerial);
  Trace trace;
  rtc::Event entered;
  rtc::Event release;
  queue->post_task(MakeVXClosureTask([&] {
    entered.Set();
    release.Wait(kWaitMs);
    trace.Add("running");
  }));
  ASSERT_TRUE(entered.Wait(kWaitMs));
  auto owner = std::make_shared<int>(0);
  for (int i = 0; i < 3; ++i) queue->post_task(MakeVXClosureTask([owner, &trace] { trace.Add("x"); }));
  queue->post_delayed_task(MakeVXClosureTask([owner, &trace] { trace.Add("d"); }), 1);
  queue->post_delayed_task(MakeVXClosureTask([owner, &trace] { trace.Add("d"); }), 5000);
  EXPECT_EQ(owner.use_count(), 6);

  // The decode node's way to stop: quit, cancel, wait, destroy.
  queue->quit();
  {
    LogCapture log;
    queue->post_task(MakeVXClosureTask([owner] {}));
    EXPECT_TRUE(log.Contains("task queueRTC_VID_DEC is quiting "));
  }
  EXPECT_EQ(owner.use_count(), 6);
  queue->cancel_pending();
  EXPECT_EQ(owner.use_count(), 1);
  release.Set();
  queue->wait_until_idle();
  queue.reset();
  EXPECT_EQ(trace.items(), std::vector<std::string>{"running"});
}

TEST(VXSerialPooledTaskQueueTest, DestructionWaitsForQueuedDelayedTasks) {
  VXThreadPool pool(2);
  auto queue = pool.create_task_queue("drain", 0, kSerial);
  std::atomic<bool> ran{false};
  const auto start = std::chrono::steady_clock::now();
  queue->post_delayed_task(MakeVXClosureTask([&] { ran = true; }), 100);
  queue.reset();
  EXPECT_TRUE(ran.load());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(99));
}

TEST(VXSerialPooledTaskQueueTest, LongQueueingDelayIsLogged) {
  VXThreadPool pool(1);
  auto other = pool.create_task_queue("other", 5, kConcurrent);
  auto queue = pool.create_task_queue("late_queue", 0, kSerial);
  LogCapture log;
  queue->post_task_and_wait(MakeVXClosureTask([] {}));
  EXPECT_FALSE(log.Contains("current task delay too big"));
  Blocker blocker;
  other->post_task(blocker.Task());
  ASSERT_TRUE(blocker.entered.Wait(kWaitMs));
  queue->post_task(MakeVXClosureTask([] {}));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  blocker.release.Set();
  queue->wait_until_idle();
  other->wait_until_idle();
  EXPECT_TRUE(log.Contains("late_queuecurrent task delay too big: "));
}

// ---------------------------------------------------------------------------
// Serial queue: a pool thread runs a batch of the queue's tasks per dispatch

// Counts, per task, how often it ran and how often it was destroyed.
struct Ledger {
  explicit Ledger(size_t n) : ran(n), destroyed(n) {}
  std::vector<std::atomic<int>> ran;
  std::vector<std::atomic<int>> destroyed;
};

class LedgerTask : public VXQueuedTask {
 public:
  LedgerTask(Ledger* ledger, size_t id, std::function<void()> body)
      : ledger_(ledger), id_(id), body_(std::move(body)) {}
  ~LedgerTask() override { ++ledger_->destroyed[id_]; }
  bool Run() override {
    ++ledger_->ran[id_];
    if (body_) body_();
    return true;
  }

 private:
  Ledger* ledger_;
  size_t id_;
  std::function<void()> body_;
};

TEST(VXSerialPooledTaskQueueTest, BatchesRaceWithPostsCancelQuitAndDestruction) {
  constexpr int kPosters = 3;
  constexpr int kPerPoster = 600;  // the last kTail of them after every cancel
  constexpr int kTail = 100;
  constexpr size_t kTasks = kPosters * kPerPoster;
  VXThreadPool pool(2);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool quit_early = round % 3 == 2;  // quit while the posters post
    Ledger ledger(kTasks + kPosters * 50);
    auto queue = pool.create_task_queue("race", 0, kSerial);
    // Per poster, the sequence numbers its tasks ran with: only the queue's
    // tasks touch them, one at a time.
    std::vector<std::vector<int>> runs(kPosters);
    std::atomic<bool> overlapped{false};
    std::atomic<int> inside{0};
    std::atomic<int> phase{0};  // 1: cancelling may start; 2: it has ended
    std::atomic<int> in_head{kPosters};
    std::vector<std::thread> threads;
    for (int p = 0; p < kPosters; ++p) {
      threads.emplace_back([&, p] {
        for (int i = 0; i < kPerPoster; ++i) {
          if (i == kPerPoster - kTail) {
            // The tail goes in only after the last cancel.
            if (--in_head == 0) phase = 1;
            while (phase.load() != 2) std::this_thread::yield();
          }
          const size_t id = static_cast<size_t>(p * kPerPoster + i);
          queue->post_task(std::make_unique<LedgerTask>(&ledger, id, [&, p, i] {
            if (++inside > 1) overlapped = true;
            runs[p].push_back(i);
            --inside;
          }));
          if (i % 12 == 0) {
            // Delayed tasks, some due at once: run or destroyed once each.
            const size_t delayed_id = kTasks + static_cast<size_t>(p * 50 + i / 12);
            queue->post_delayed_task(std::make_unique<LedgerTask>(&ledger, delayed_id, nullptr),
                                     i % 24 == 0 ? 0 : 1);
          }
        }
      });
    }
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        queue->cancel_pending();
        std::this_thread::yield();
      }
      while (phase.load() != 1) std::this_thread::yield();
      queue->cancel_pending();
      phase = 2;
    });
    if (quit_early) {
      while (phase.load() != 2) std::this_thread::yield();
      queue->quit();
    }
    for (auto& t : threads) t.join();
    // Destroyed while a batch may still run: waits for every queued task.
    queue.reset();

    EXPECT_FALSE(overlapped.load());
    for (size_t id = 0; id < ledger.ran.size(); ++id) {
      ASSERT_EQ(ledger.destroyed[id].load(), 1) << "task " << id;
      ASSERT_LE(ledger.ran[id].load(), 1) << "task " << id;
    }
    for (int p = 0; p < kPosters; ++p) {
      for (size_t k = 1; k < runs[p].size(); ++k) {
        ASSERT_LT(runs[p][k - 1], runs[p][k]) << "poster " << p;
      }
      if (!quit_early) {
        // Posted after the last cancel: every one of them ran.
        for (int i = kPerPoster - kTail; i < kPerPoster; ++i) {
          EXPECT_EQ(ledger.ran[static_cast<size_t>(p * kPerPoster + i)].load(), 1)
              << "poster " << p << " task " << i;
        }
      }
    }
  }
}

TEST(VXSerialPooledTaskQueueTest, CancelFromATaskOfABatchDropsTheRestOfIt) {
  VXThreadPool pool(2);
  auto queue = pool.create_task_queue("self_cancel", 0, kSerial);
  Trace trace;
  rtc::Event go;
  queue->post_task(MakeVXClosureTask([&] { go.Wait(kWaitMs); }));
  auto owner = std::make_shared<int>(0);
  for (int i = 0; i < 10; ++i) {
    queue->post_task(MakeVXClosureTask([&, i, owner] {
      trace.Add(std::to_string(i));
      if (i == 3) {
        queue->cancel_pending();
        // The tasks behind this one are gone at once, not when they would run.
        EXPECT_EQ(owner.use_count(), 2);  // the test's and this task's
      }
    }));
  }
  queue->post_delayed_task(MakeVXClosureTask([&, owner] { trace.Add("delayed"); }), 0);
  go.Set();
  queue->wait_until_idle();
  queue->post_task_and_wait(MakeVXClosureTask([&] { trace.Add("after"); }));
  EXPECT_EQ(trace.items(), (std::vector<std::string>{"0", "1", "2", "3", "after"}));
  EXPECT_EQ(owner.use_count(), 1);
}

TEST(VXSerialPooledTaskQueueTest, ANullTaskIsIgnoredAndTheQueueGoesOn) {
  VXThreadPool pool(2);
  auto queue = pool.create_task_queue("null_task", 0, kSerial);
  queue->post_task(nullptr);
  rtc::Event ran;
  queue->post_task(MakeVXClosureTask([&] { ran.Set(); }));
  EXPECT_TRUE(ran.Wait(kWaitMs));
}

TEST(VXSerialPooledTaskQueueTest, ABatchGivesWayToOtherQueuesOnThePool) {
  constexpr int kBacklog = 20000;
  const struct {
    const char* name;
    int32_t other_priority;
    // Tasks of the busy queue (priority 1) run before the other queue's one.
    int min_before;
    int max_before;
  } cases[] = {
      {"higher priority: at the next task", 2, 1, 1},
      {"same priority: after a bounded batch", 1, 1, kBacklog / 2},
      {"lower priority: after the whole backlog", 0, kBacklog + 1, kBacklog + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VXThreadPool pool(1);
    auto busy = pool.create_task_queue("busy", 1, kSerial);
    auto other = pool.create_task_queue("other", c.other_priority, kSerial);
    std::atomic<int> busy_ran{0};
    std::atomic<int> seen{-1};
    rtc::Event entered;
    rtc::Event go;
    busy->post_task(MakeVXClosureTask([&] {
      entered.Set();
      go.Wait(kWaitMs);
      ++busy_ran;
    }));
    ASSERT_TRUE(entered.Wait(kWaitMs));
    for (int i = 0; i < kBacklog; ++i) busy->post_task(MakeVXClosureTask([&] { ++busy_ran; }));
    // Waits on the pool behind the busy queue's running task.
    other->post_task(MakeVXClosureTask([&] { seen = busy_ran.load(); }));
    go.Set();
    busy->wait_until_idle();
    other->wait_until_idle();
    EXPECT_EQ(busy_ran.load(), kBacklog + 1);
    EXPECT_GE(seen.load(), c.min_before);
    EXPECT_LE(seen.load(), c.max_before);
  }
}

TEST(VXSerialPooledTaskQueueTest, TaskInABatchThatWaitsForAnotherJobGetsAWorker) {
  VXThreadPool pool(2);
  auto helpers = pool.create_task_queue("helpers", 0, kConcurrent);
  {
    // Grow the pool to its second worker.
    rtc::Event release(/*manual_reset=*/true, false);
    for (int i = 0; i < 4; ++i) {
      helpers->post_task(MakeVXClosureTask([&] { release.Wait(kWaitMs); }));
    }
    ASSERT_TRUE(WaitUntil([&] { return pool.thread_count() == 2; }));
    release.Set();
    helpers->wait_until_idle();
  }
  auto serial = pool.create_task_queue("serial", 0, kSerial);
  rtc::Event go;
  serial->post_task(MakeVXClosureTask([&] { go.Wait(kWaitMs); }));
  // Queued behind the first, so they run in its batch: only the idle
  // worker can run the jobs they wait for.
  std::atomic<int> helped{0};
  for (int i = 0; i < 5; ++i) {
    serial->post_task(MakeVXClosureTask([&] {
      auto ran = std::make_shared<rtc::Event>();
      helpers->post_task(MakeVXClosureTask([ran] { ran->Set(); }));
      if (ran->Wait(kWaitMs)) ++helped;
    }));
  }
  go.Set();
  serial->wait_until_idle();
  helpers->wait_until_idle();
  EXPECT_EQ(helped.load(), 5);
}

TEST(VXConcurrentPooledTaskQueueTest, TasksRunSideBySide) {
  VXThreadPool pool(4);
  auto queue = pool.create_task_queue("parallel", 0, kConcurrent);
  std::atomic<int> running{0};
  std::atomic<int> met{0};
  for (int i = 0; i < 4; ++i) {
    queue->post_task(MakeVXClosureTask([&] {
      ++running;
      // Only returns once another task of the same queue runs at the same time.
      if (WaitUntil([&] { return running.load() >= 2; })) ++met;
    }));
  }
  queue->wait_until_idle();
  EXPECT_EQ(met.load(), 4);  // the first task would time out alone
  {
    LogCapture log;
    queue->quit();
    queue->post_delayed_task(MakeVXClosureTask([] {}), 1);
    EXPECT_TRUE(log.Contains("task queueparallel is quiting "));
  }
}

}  // namespace
}  // namespace vexa
