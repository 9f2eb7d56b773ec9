#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <future>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/base/ring_deque.h"
#include "src/vexa/base/thread_naming.h"
#include "tests/fakes/log_capture.h"

namespace vedodado {
namespace {

using namespace std::chrono_literals;
constexpr int64_t kMs = 1000000;

template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class Recorder {
 public:
  std::function<void()> Task(std::string label) {
    return [this, label] {
      std::lock_guard<std::mutex> lock(mutex_);
      order_.push_back(label);
    };
  }
  std::vector<std::string> Order() {
    std::lock_guard<std::mutex> lock(mutex_);
    return order_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> order_;
};

// Keeps a queue's worker busy until released.
class Blocker {
 public:
  explicit Blocker(TaskQueue& queue) {
    auto started = std::make_shared<std::promise<void>>();
    std::future<void> started_future = started->get_future();
    queue.PostTask(VD_FROM_HERE, [started, released = released_] {
      started->set_value();
      released.wait();
    });
    started_future.wait();
  }
  ~Blocker() { Release(); }
  void Release() {
    if (!done_) {
      done_ = true;
      release_.set_value();
    }
  }

 private:
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  bool done_ = false;
};

std::shared_ptr<TaskQueue> StartedQueue(const char* name = "test_queue") {
  auto queue = std::make_shared<TaskQueue>(-1, name);
  queue->Start();
  return queue;
}

void Flush(TaskQueue& queue) { queue.PostTaskAndWait(VD_FROM_HERE, [] {}); }

// The pending list against std::deque: patterns that cross chunk
// boundaries at both ends, empty it midway and reuse the chunks.
TEST(RingDequeTest, MatchesADequeAcrossChunkBoundaries) {
  struct Step {
    int pushes;  // > 0 at the back, < 0 at the front
    int pops;
  };
  const std::vector<std::vector<Step>> patterns = {
      {{200, 0}, {0, 200}, {130, 0}, {0, 65}},
      {{-200, 0}, {0, 130}, {-70, 0}, {0, 140}},
      {{63, 0}, {-2, 0}, {64, 0}, {0, 129}, {1, 1}},
      {{10, 5}, {-64, 60}, {128, 100}, {-1, 37}},
  };
  for (size_t p = 0; p < patterns.size(); ++p) {
    RingDeque<std::shared_ptr<int>> ring;
    std::deque<int> model;
    int next = 0;
    for (const Step& step : patterns[p]) {
      for (int i = 0; i < std::abs(step.pushes); ++i, ++next) {
        if (step.pushes > 0) {
          ring.push_back(std::make_shared<int>(next));
          model.push_back(next);
        } else {
          ring.push_front(std::make_shared<int>(next));
          model.push_front(next);
        }
      }
      for (int i = 0; i < step.pops; ++i) {
        ASSERT_FALSE(ring.empty()) << "pattern " << p;
        std::shared_ptr<int> out;
        ring.pop_front(&out);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(*out, model.front()) << "pattern " << p;
        EXPECT_EQ(out.use_count(), 1) << "the slot let go of what it held";
        model.pop_front();
      }
      ASSERT_EQ(ring.size(), model.size()) << "pattern " << p;
    }
    // Clear releases what is left; a swapped-in deque carries its elements.
    auto kept = std::make_shared<int>(-1);
    ring.push_back(kept);
    ring.clear();
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(kept.use_count(), 1);
    RingDeque<std::shared_ptr<int>> other;
    other.push_front(kept);
    ring.swap(other);
    EXPECT_TRUE(other.empty());
    ASSERT_EQ(ring.size(), 1u);
    std::shared_ptr<int> out;
    ring.pop_front(&out);
    EXPECT_EQ(out, kept);
  }
}

// A consumer drains a list swapped in from its producers and hands the
// emptied chunks back, within each side's limit; the producers then push
// that many chunks' worth without needing a new chunk.
TEST(RingDequeTest, DrainedChunksGoBackToTheProducerWithinTheLimits) {
  size_t slots = 0;  // elements per chunk
  {
    RingDeque<int> probe;
    probe.push_back(0);
    for (slots = 1; !probe.NeedsChunk(false); ++slots) probe.push_back(0);
  }
  struct Case {
    size_t consumer_limit;
    size_t producer_limit;
    size_t chunks;
    size_t consumer_spares;  // after draining
    size_t producer_spares;  // after the hand-back
  } cases[] = {
      {16, 16, 5, 5, 5},  // all come back
      {2, 16, 5, 2, 2},   // the consumer keeps only its limit
      {16, 3, 5, 5, 3},   // the producer takes only its limit
      {16, 16, 1, 1, 1},
  };
  for (const Case& c : cases) {
    RingDeque<int> producer;
    RingDeque<int> consumer;
    producer.set_spare_limit(c.producer_limit);
    consumer.set_spare_limit(c.consumer_limit);
    for (size_t i = 0; i < c.chunks * slots; ++i) producer.push_back(static_cast<int>(i));
    consumer.swap(producer);
    ASSERT_TRUE(producer.empty());
    int out = -1;
    for (size_t i = 0; i < c.chunks * slots; ++i) {
      consumer.pop_front(&out);
      ASSERT_EQ(out, static_cast<int>(i));
    }
    EXPECT_EQ(consumer.spare_chunks(), c.consumer_spares) << c.consumer_limit << "/" << c.chunks;
    consumer.GiveSparesTo(producer);
    EXPECT_EQ(consumer.spare_chunks(), 0u);
    EXPECT_EQ(producer.spare_chunks(), c.producer_spares) << c.producer_limit << "/" << c.chunks;
    size_t pushed_without_chunk = 0;
    while (!producer.NeedsChunk(false)) {
      producer.push_back(0);
      ++pushed_without_chunk;
    }
    EXPECT_EQ(pushed_without_chunk, c.producer_spares * slots);
    producer.clear();
    producer.TrimSpares(1);
    EXPECT_EQ(producer.spare_chunks(), std::min<size_t>(1, c.producer_spares));
  }
}

TEST(TaskQueueTest, TasksRunInTheOrderOfTheirPosts) {
  enum Kind { kBack, kUrgent, kDelayed };
  struct Post {
    Kind kind;
    const char* label;
    int64_t delay_ms = 0;
  };
  struct Case {
    const char* name;
    std::vector<Post> posts;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"back", {{kBack, "T1"}, {kBack, "T2"}, {kBack, "T3"}}, {"T1", "T2", "T3"}},
      {"urgent", {{kBack, "T1"}, {kUrgent, "U1"}, {kUrgent, "U2"}, {kBack, "T2"}},
       {"U2", "U1", "T1", "T2"}},
      {"due delayed first", {{kBack, "T1"}, {kBack, "T2"}, {kDelayed, "D", 0}},
       {"D", "T1", "T2"}},
      {"negative delay is due", {{kBack, "T1"}, {kDelayed, "D", -5}}, {"D", "T1"}},
      {"due order", {{kBack, "T1"}, {kDelayed, "D60", 60}, {kDelayed, "D30", 30}},
       {"D30", "D60", "T1"}},
  };
  for (const Case& c : cases) {
    auto queue = StartedQueue();
    Recorder recorder;
    {
      Blocker blocker(*queue);
      for (const Post& p : c.posts) {
        switch (p.kind) {
          case kBack: queue->PostTask(VD_FROM_HERE, recorder.Task(p.label)); break;
          case kUrgent: queue->PostUrgentTask(VD_FROM_HERE, recorder.Task(p.label)); break;
          case kDelayed:
            queue->PostDelayedTask(VD_FROM_HERE, p.delay_ms * kMs, recorder.Task(p.label), 1);
            break;
        }
      }
      std::this_thread::sleep_for(100ms);  // every delayed task is due before the release
    }
    Flush(*queue);
    EXPECT_EQ(recorder.Order(), c.expected) << c.name;
    queue->Stop();
  }
}

// The worker takes the tasks waiting behind the one it starts as one batch;
// urgent posts, due delayed tasks, the pending count and ClearTasks still see
// the batch as the front of the one pending list.
TEST(TaskQueueTest, TasksTakenAsABatchStayTheFrontOfThePendingList) {
  auto queue = StartedQueue();
  Recorder recorder;
  auto gate_started = std::make_shared<std::promise<void>>();
  std::promise<void> gate_release;
  std::shared_future<void> gate = gate_release.get_future().share();
  {
    Blocker blocker(*queue);
    queue->PostTask(VD_FROM_HERE, recorder.Task("T1"));
    queue->PostTask(VD_FROM_HERE, [&recorder, gate, gate_started] {
      recorder.Task("G")();
      gate_started->set_value();
      gate.wait();
    });
    queue->PostTask(VD_FROM_HERE, recorder.Task("T2"));
    queue->PostTask(VD_FROM_HERE, recorder.Task("T3"));
  }
  gate_started->get_future().wait();  // T2 and T3 now wait in the worker's batch
  EXPECT_EQ(queue->PendingCount(), 2);
  queue->PostUrgentTask(VD_FROM_HERE, recorder.Task("U1"));
  queue->PostUrgentTask(VD_FROM_HERE, recorder.Task("U2"));
  queue->PostTask(VD_FROM_HERE, recorder.Task("T4"));
  queue->PostDelayedTask(VD_FROM_HERE, 0, recorder.Task("D"), 1);
  EXPECT_EQ(queue->PendingCount(), 5);
  gate_release.set_value();
  Flush(*queue);
  EXPECT_EQ(recorder.Order(),
            (std::vector<std::string>{"T1", "G", "D", "U2", "U1", "T2", "T3", "T4"}));

  // ClearTasks drops the batch too.
  Recorder cleared;
  auto second_started = std::make_shared<std::promise<void>>();
  std::promise<void> second_release;
  std::shared_future<void> second = second_release.get_future().share();
  {
    Blocker blocker(*queue);
    queue->PostTask(VD_FROM_HERE, [second, second_started] {
      second_started->set_value();
      second.wait();
    });
    for (const char* label : {"X1", "X2", "X3"}) queue->PostTask(VD_FROM_HERE, cleared.Task(label));
  }
  second_started->get_future().wait();
  queue->ClearTasks();
  EXPECT_EQ(queue->PendingCount(), 0);
  queue->PostTask(VD_FROM_HERE, cleared.Task("after"));
  second_release.set_value();
  Flush(*queue);
  EXPECT_EQ(cleared.Order(), std::vector<std::string>{"after"});
  queue->Stop();
}

// Posts (back and front) from several threads race with ClearTasks,
// PendingCount and a final discarding Stop: every task is destroyed exactly
// once, runs at most once, and the tasks of one poster that ran kept their
// order.
TEST(TaskQueueTest, PostsRacingWithClearAndStopLoseOrDuplicateNothing) {
  struct Destroyed {
    explicit Destroyed(std::atomic<int>* counter) : counter(counter) {}
    ~Destroyed() { counter->fetch_add(1); }
    std::atomic<int>* counter;
  };
  constexpr int kPosters = 3;
  constexpr int kEach = 3000;
  for (int round = 0; round < 4; ++round) {
    auto queue = StartedQueue("racing_posts");
    std::atomic<int> destroyed{0};
    std::atomic<int> ran{0};
    std::vector<std::vector<int>> seen(kPosters);  // written by the worker only
    std::atomic<bool> posting{true};
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
      posters.emplace_back([&, p] {
        for (int i = 0; i < kEach; ++i) {
          auto token = std::make_shared<Destroyed>(&destroyed);
          auto task = [&, p, i, token] {
            ++ran;
            seen[p].push_back(i);
          };
          if (i % 97 == 0) {
            queue->PostUrgentTask(VD_FROM_HERE, [&ran, token] { ++ran; });
          } else {
            queue->PostTask(VD_FROM_HERE, std::move(task));
          }
        }
      });
    }
    std::thread clearer([&] {
      while (posting.load()) {
        EXPECT_GE(queue->PendingCount(), 0);
        if (round % 2 == 0) queue->ClearTasks();
        std::this_thread::yield();
      }
    });
    for (auto& t : posters) t.join();
    posting = false;
    clearer.join();
    // Even rounds clear while posting and discard at the stop; odd rounds
    // drain, so every task runs.
    queue->Stop(round % 2 == 0);
    EXPECT_EQ(destroyed.load(), kPosters * kEach) << "round " << round;
    if (round % 2 == 0) {
      EXPECT_LE(ran.load(), kPosters * kEach);
    } else {
      EXPECT_EQ(ran.load(), kPosters * kEach);
    }
    for (const auto& order : seen) EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  }
}

TEST(TaskQueueTest, DelayedTasksWaitForTheirDelay) {
  auto queue = StartedQueue();
  std::promise<std::chrono::steady_clock::time_point> ran;
  const auto posted = std::chrono::steady_clock::now();
  queue->PostDelayedTask(VD_FROM_HERE, 80 * kMs,
                         [&] { ran.set_value(std::chrono::steady_clock::now()); });
  auto when = ran.get_future().get();
  EXPECT_GE(when - posted, 80ms);
  queue->Stop();
}

TEST(TaskQueueTest, FarDelayedTaskLetsTheWorkerSleep) {
  // A delay at the limit of the clock must not turn the worker's wait into a
  // busy loop: over a stretch of wall time the worker uses little CPU.
  auto queue = StartedQueue();
  clockid_t worker_clock{};
  queue->PostTaskAndWait(VD_FROM_HERE,
                         [&] { ASSERT_EQ(pthread_getcpuclockid(pthread_self(), &worker_clock), 0); });
  bool ran = false;
  queue->PostDelayedTask(VD_FROM_HERE, std::numeric_limits<int64_t>::max(), [&] { ran = true; });
  auto cpu_ns = [&] {
    timespec ts{};
    clock_gettime(worker_clock, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  };
  const int64_t before = cpu_ns();
  std::this_thread::sleep_for(300ms);
  const int64_t used_ms = (cpu_ns() - before) / kMs;
  EXPECT_LT(used_ms, 60) << "the worker spins while a far task waits";
  Flush(*queue);
  EXPECT_FALSE(ran);
  queue->Stop();
}

TEST(TaskQueueTest, CancelTaskRemovesDelayedTasksById) {
  struct Case {
    const char* name;
    int64_t cancel;
    std::vector<std::string> expected;
  };
  const int64_t a = TaskQueue::NewTaskId();
  const int64_t b = TaskQueue::NewTaskId();
  const Case cases[] = {
      {"one id", a, {"B", "A2"}},  // only the first task carrying `a`
      {"all", -1, {}},
      {"unknown id", b + 1000, {"A1", "B", "A2"}},
  };
  for (const Case& c : cases) {
    auto queue = StartedQueue();
    Recorder recorder;
    queue->PostDelayedTask(VD_FROM_HERE, 40 * kMs, recorder.Task("A1"), a);
    queue->PostDelayedTask(VD_FROM_HERE, 50 * kMs, recorder.Task("B"), b);
    queue->PostDelayedTask(VD_FROM_HERE, 60 * kMs, recorder.Task("A2"), a);
    queue->CancelTask(c.cancel);
    std::this_thread::sleep_for(150ms);
    Flush(*queue);
    EXPECT_EQ(recorder.Order(), c.expected) << c.name;
    queue->Stop();
  }
}

TEST(TaskQueueTest, PostsOutsideTheRunningStateAreDropped) {
  auto queue = std::make_shared<TaskQueue>(-1, "q");
  std::atomic<int> runs{0};
  auto destroyed = std::make_shared<int>(0);
  std::weak_ptr<int> weak = destroyed;
  queue->PostTask(VD_FROM_HERE, [&, d = std::move(destroyed)] { ++runs; });
  EXPECT_TRUE(weak.expired()) << "a dropped task is destroyed on the posting thread";
  queue->PostTaskAndWait(VD_FROM_HERE, [&] { ++runs; });  // returns at once
  queue->Start();
  queue->Start();  // no second worker
  queue->PostTask(VD_FROM_HERE, [&] { ++runs; });
  queue->PostTask(VD_FROM_HERE, nullptr);  // ignored
  Flush(*queue);
  queue->Stop();
  queue->PostTask(VD_FROM_HERE, [&] { ++runs; });
  queue->PostDelayedTask(VD_FROM_HERE, 0, [&] { ++runs; });
  queue->PostTaskAndWait(VD_FROM_HERE, [&] { ++runs; });
  EXPECT_EQ(runs.load(), 1);
  EXPECT_FALSE(queue->IsRunning());
  EXPECT_FALSE(queue->IsWorkerAlive());
}

TEST(TaskQueueTest, PostTaskAndWaitFromOtherThreadsAndInline) {
  auto queue = StartedQueue();
  std::atomic<int> counter{0};
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        bool ran = false;
        bool on_worker = false;
        queue->PostTaskAndWait(VD_FROM_HERE, [&] {
          ran = true;
          on_worker = queue->IsCurrent();
          ++counter;
        });
        if (!ran || !on_worker) ++mismatches;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter.load(), 200);
  EXPECT_EQ(mismatches.load(), 0);

  // On the worker itself the task runs inline, before the caller goes on.
  Recorder recorder;
  queue->PostTaskAndWait(VD_FROM_HERE, [&] {
    recorder.Task("outer start")();
    queue->PostTaskAndWait(VD_FROM_HERE, recorder.Task("inner"));
    recorder.Task("outer end")();
  });
  EXPECT_EQ(recorder.Order(), (std::vector<std::string>{"outer start", "inner", "outer end"}));

  // It returns only after the task's function object was destroyed.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> weak = token;
  queue->PostTaskAndWait(VD_FROM_HERE, [t = std::move(token)] {});
  EXPECT_TRUE(weak.expired());
  queue->Stop();
}

TEST(TaskQueueTest, DiscardingStopReleasesAWaitingPoster) {
  auto queue = StartedQueue();
  auto blocker = std::make_unique<Blocker>(*queue);
  std::atomic<bool> ran{false};
  std::promise<void> returned;
  std::thread waiter([&] {
    queue->PostTaskAndWait(VD_FROM_HERE, [&] { ran = true; });
    returned.set_value();
  });
  ASSERT_TRUE(WaitUntil([&] { return queue->PendingCount() == 1; }));
  std::thread stopper([&] { queue->Stop(true); });
  EXPECT_EQ(returned.get_future().wait_for(20s), std::future_status::ready);
  blocker->Release();
  stopper.join();
  waiter.join();
  EXPECT_FALSE(ran.load());
}

TEST(TaskQueueTest, StopDrainsOrDiscardsPendingTasks) {
  for (bool discard : {false, true}) {
    auto queue = StartedQueue();
    std::atomic<int> runs{0};
    std::atomic<int> delayed_runs{0};
    auto blocker = std::make_unique<Blocker>(*queue);
    for (int i = 0; i < 20; ++i) queue->PostTask(VD_FROM_HERE, [&] { ++runs; });
    queue->PostDelayedTask(VD_FROM_HERE, 10000 * kMs, [&] { ++delayed_runs; });
    std::thread stopper([&] { queue->Stop(discard); });
    // Once the queue no longer runs, a discarding stop has already taken the
    // pending tasks: the worker, freed next, must find none of them.
    ASSERT_TRUE(WaitUntil([&] { return !queue->IsRunning(); }));
    blocker->Release();
    stopper.join();  // returns once the worker has ended
    EXPECT_FALSE(queue->IsWorkerAlive());
    EXPECT_EQ(runs.load(), discard ? 0 : 20) << "discard " << discard;
    EXPECT_EQ(delayed_runs.load(), 0);
  }
}

TEST(TaskQueueTest, StopNoWaitLetsTheWorkerDrainAndStopWaitsForIt) {
  auto queue = StartedQueue();
  std::atomic<int> runs{0};
  auto blocker = std::make_unique<Blocker>(*queue);
  for (int i = 0; i < 5; ++i) queue->PostTask(VD_FROM_HERE, [&] { ++runs; });
  queue->StopNoWait();
  queue->PostTask(VD_FROM_HERE, [&] { runs += 100; });  // refused
  blocker->Release();
  queue->Stop(false);  // waits for the drain even though already stopped
  EXPECT_EQ(runs.load(), 5);
  // Restart after a full stop gives a new worker.
  queue->Start();
  Flush(*queue);
  EXPECT_TRUE(queue->IsWorkerAlive());
  queue->Stop();
}

TEST(TaskQueueTest, StopFromOwnTaskDoesNotWaitAndEndsTheWorker) {
  auto queue = StartedQueue();
  std::atomic<int> later{0};
  std::promise<void> stopped;
  {
    Blocker blocker(*queue);
    queue->PostTask(VD_FROM_HERE, [&] {
      queue->Stop(false);
      stopped.set_value();
    });
    queue->PostTask(VD_FROM_HERE, [&] { ++later; });  // discarded by the Stop on the worker
  }
  EXPECT_EQ(stopped.get_future().wait_for(20s), std::future_status::ready);
  ASSERT_TRUE(WaitUntil([&] { return !queue->IsWorkerAlive(); }));
  EXPECT_EQ(later.load(), 0);
}

TEST(TaskQueueTest, TaskReleasingTheLastOwnerOfItsQueue) {
  auto queue = StartedQueue("self_release");
  const int64_t id = queue->Id();
  std::weak_ptr<TaskQueue> weak = queue;
  std::promise<void> done;
  auto holder = std::make_shared<std::shared_ptr<TaskQueue>>(queue);
  queue.reset();
  (*holder)->PostTask(VD_FROM_HERE, [holder, &done] {
    holder->reset();  // the queue is destroyed right here, on its own worker
    done.set_value();
  });
  holder.reset();
  done.get_future().wait();
  EXPECT_TRUE(weak.expired());
  // The worker ended without touching the freed queue and left the registry.
  ASSERT_TRUE(WaitUntil([&] { return TaskMonitor::Find(id).expired(); }));
}

TEST(TaskQueueTest, PostsRacingWithTheWorkerAsleepAreNeverLostNorSignalAFreedQueue) {
  {
    auto queue = StartedQueue("many_posters");
    constexpr int kPosters = 4;
    constexpr int kEach = 2000;
    std::atomic<int> ran{0};
    std::promise<void> all_ran;
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
      posters.emplace_back([&] {
        for (int i = 0; i < kEach; ++i) {
          queue->PostTask(VD_FROM_HERE, [&] {
            if (++ran == kPosters * kEach) all_ran.set_value();
          });
          if (i % 64 == 0) std::this_thread::yield();
        }
      });
    }
    for (auto& t : posters) t.join();
    EXPECT_EQ(all_ran.get_future().wait_for(20s), std::future_status::ready);
    EXPECT_EQ(ran.load(), kPosters * kEach);
  }
  // The poster wakes the sleeping worker after its unlock; by then the task
  // may have dropped the queue's last owner (a fault for the sanitizer).
  for (int i = 0; i < 100; ++i) {
    auto holder = std::make_shared<std::shared_ptr<TaskQueue>>(StartedQueue("self_release_loop"));
    TaskQueue* raw = holder->get();
    std::promise<void> done;
    raw->PostTask(VD_FROM_HERE, [holder, &done] {
      holder->reset();
      done.set_value();
    });
    holder.reset();
    ASSERT_EQ(done.get_future().wait_for(20s), std::future_status::ready);
  }
}

// Posters that find the pending lock taken (another thread keeps reading the
// pending count) still have their tasks run in each poster's order, after
// the urgent ones, counted once and counted pending; they wake a sleeping
// worker, and a discarding stop drops each task exactly once.
TEST(TaskQueueTest, PostsWhileThePendingLockIsBusyKeepEveryGuarantee) {
  struct Destroyed {
    explicit Destroyed(std::atomic<int>* counter) : counter(counter) {}
    ~Destroyed() { counter->fetch_add(1); }
    std::atomic<int>* counter;
  };
  auto run_with_busy_lock = [](TaskQueue& queue, const std::function<void()>& body) {
    std::atomic<bool> busy{true};
    std::atomic<int> reads{0};
    std::thread reader([&] {
      while (busy.load()) {
        queue.PendingCount();
        ++reads;
      }
    });
    while (reads.load() < 100) std::this_thread::yield();
    body();
    busy = false;
    reader.join();
  };

  constexpr int kPosters = 4;
  constexpr int kEach = 1500;
  auto queue = StartedQueue("busy_lock");
  queue->Monitor()->TakeSnapshot();
  std::vector<std::vector<int>> seen(kPosters);  // written by the worker only
  std::atomic<int> ran{0};
  run_with_busy_lock(*queue, [&] {
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
      posters.emplace_back([&, p] {
        for (int i = 0; i < kEach; ++i) {
          queue->PostTask(VD_FROM_HERE, [&, p, i] {
            seen[p].push_back(i);
            ++ran;
          });
          // Now and then the worker runs dry and sleeps before the next post.
          if (i % 500 == 0) std::this_thread::sleep_for(2ms);
        }
      });
    }
    for (auto& t : posters) t.join();
  });
  ASSERT_TRUE(WaitUntil([&] { return ran.load() == kPosters * kEach; }));
  for (const auto& order : seen) {
    EXPECT_EQ(order.size(), static_cast<size_t>(kEach));
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  }
  ASSERT_TRUE(WaitUntil([&] {
    auto s = queue->Monitor()->TakeSnapshot();
    return s.total_finished + s.period_finished == kPosters * kEach;
  }));
  EXPECT_EQ(queue->Monitor()->TakeSnapshot().total_posted, kPosters * kEach);

  // Held worker: back posts wait, an urgent one goes first, all are pending.
  {
    Recorder recorder;
    Blocker blocker(*queue);
    run_with_busy_lock(*queue, [&] {
      for (int i = 0; i < 200; ++i) queue->PostTask(VD_FROM_HERE, recorder.Task("T"));
    });
    EXPECT_EQ(queue->PendingCount(), 200);
    queue->PostUrgentTask(VD_FROM_HERE, recorder.Task("U"));
    blocker.Release();
    Flush(*queue);
    const std::vector<std::string> order = recorder.Order();
    ASSERT_EQ(order.size(), 201u);
    EXPECT_EQ(order.front(), "U");
  }

  // A discarding stop while posts meet the busy lock: each task is
  // destroyed once, whether it ran or was dropped.
  std::atomic<int> destroyed{0};
  {
    Blocker blocker(*queue);
    run_with_busy_lock(*queue, [&] {
      for (int i = 0; i < 300; ++i) {
        auto token = std::make_shared<Destroyed>(&destroyed);
        queue->PostTask(VD_FROM_HERE, [token] {});
      }
    });
    blocker.Release();
    queue->Stop(/*discard=*/true);
  }
  EXPECT_EQ(destroyed.load(), 300);
  queue.reset();

  // A post that met the busy lock wakes the worker it found asleep: a lost
  // wake-up would leave each task to the worker's idle wake a second later.
  auto sleeper = StartedQueue("busy_lock_wake");
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(3ms);  // the worker goes to sleep
    std::promise<void> done;
    run_with_busy_lock(*sleeper,
                       [&] { sleeper->PostTask(VD_FROM_HERE, [&done] { done.set_value(); }); });
    ASSERT_EQ(done.get_future().wait_for(20s), std::future_status::ready);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
}

TEST(TaskQueueTest, DestroyingFromAnotherThreadDrainsFirst) {
  auto queue = StartedQueue();
  std::atomic<int> runs{0};
  auto blocker = std::make_unique<Blocker>(*queue);
  for (int i = 0; i < 10; ++i) queue->PostTask(VD_FROM_HERE, [&] { ++runs; });
  std::thread destroyer([&] { queue.reset(); });
  std::this_thread::sleep_for(20ms);
  blocker->Release();
  destroyer.join();
  EXPECT_EQ(runs.load(), 10);
}

TEST(TaskQueueTest, ClearTasksKeepsTheQueueRunning) {
  auto queue = StartedQueue();
  std::atomic<int> runs{0};
  {
    Blocker blocker(*queue);
    for (int i = 0; i < 5; ++i) queue->PostTask(VD_FROM_HERE, [&] { ++runs; });
    queue->PostDelayedTask(VD_FROM_HERE, 0, [&] { ++runs; });
    EXPECT_EQ(queue->PendingCount(), 5);
    queue->ClearTasks();
    EXPECT_EQ(queue->PendingCount(), 0);
  }
  queue->PostTask(VD_FROM_HERE, [&] { runs += 10; });
  Flush(*queue);
  EXPECT_EQ(runs.load(), 10);

  // A discarded task is destroyed outside the queue's locks, so its captures
  // may use the queue while they go.
  struct PostsOnDestruction {
    std::shared_ptr<TaskQueue> queue;
    std::atomic<int>* runs = nullptr;
    ~PostsOnDestruction() {
      if (queue) queue->PostTask(VD_FROM_HERE, [r = runs] { *r += 100; });
    }
  };
  {
    Blocker blocker(*queue);
    auto capture = std::make_shared<PostsOnDestruction>();
    capture->queue = queue;
    capture->runs = &runs;
    queue->PostTask(VD_FROM_HERE, [c = std::move(capture)] {});
    queue->ClearTasks();
  }
  Flush(*queue);
  EXPECT_EQ(runs.load(), 110);
  queue->Stop();
}

TEST(TaskQueueTest, IdentityNamesAndCurrentQueue) {
  TaskQueue seven(7, nullptr);
  EXPECT_EQ(seven.Id(), 7);
  EXPECT_EQ(seven.Name(), "TaskQueue 7");
  TaskQueue self_id(-1, nullptr);
  EXPECT_EQ(self_id.Id(), static_cast<int64_t>(reinterpret_cast<intptr_t>(&self_id)));
  EXPECT_EQ(self_id.Name(), "TaskQueue 18446744073709551615");

  EXPECT_EQ(TaskQueue::CurrentQueueId(), -1);
  EXPECT_FALSE(TaskQueue::IsQueueCurrent(-1));
  auto queue = StartedQueue("rtc_worker_queue");  // 16 characters
  auto other = StartedQueue("other");
  int64_t seen_id = 0;
  bool any = false;
  bool other_current = true;
  std::string thread_name;
  queue->PostTaskAndWait(VD_FROM_HERE, [&] {
    seen_id = TaskQueue::CurrentQueueId();
    any = TaskQueue::IsQueueCurrent(-1);
    other_current = other->IsCurrent();
    thread_name = CurrentThreadName();
  });
  EXPECT_EQ(seen_id, queue->Id());
  EXPECT_TRUE(any);
  EXPECT_FALSE(other_current);
  EXPECT_EQ(thread_name, "rtc_worker_queu");

  queue->SetName("renamed_queue_long_name");
  queue->PostTaskAndWait(VD_FROM_HERE, [&] { thread_name = CurrentThreadName(); });
  EXPECT_EQ(queue->Name(), "renamed_queue_long_name");
  EXPECT_EQ(thread_name, "renamed_queue_l");
  EXPECT_EQ(queue->Monitor()->Name(), "rtc_worker_queue");
  queue->Stop();
  other->Stop();
}

TEST(TaskQueueTest, ThreadPriorityMapsToNiceValues) {
  const std::pair<int32_t, int> table[] = {{-15, 19}, {-99, 19}, {-2, 10}, {-1, 5}, {0, 0},
                                           {1, -5},   {2, -10},  {15, -20}};
  for (auto [priority, nice] : table) EXPECT_EQ(ThreadPriorityToNice(priority), nice);

  auto queue = StartedQueue();
  int nice_seen = -100;
  EXPECT_TRUE(queue->SetThreadPriority(-1));  // lowering is always permitted
  queue->PostTaskAndWait(VD_FROM_HERE, [&] {
    nice_seen = getpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadId()));
  });
  EXPECT_EQ(nice_seen, 5);
  EXPECT_EQ(queue->Priority(), -1);
  EXPECT_TRUE(queue->SetThreadPriority(kThreadPriorityUnchanged));
  queue->PostTaskAndWait(VD_FROM_HERE, [&] {
    nice_seen = getpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadId()));
  });
  EXPECT_EQ(nice_seen, 5);
  queue->Stop();

  TaskQueue idle(-1, "idle");
  EXPECT_TRUE(idle.SetThreadPriority(2));
  EXPECT_EQ(idle.Priority(), 2);
  EXPECT_EQ(idle.PendingCount(), 0);
  EXPECT_EQ(idle.Monitor()->TakeSnapshot().period_posted, 0);
}

TEST(TaskQueueTest, ThrowingTaskIsLoggedAndTheQueueGoesOn) {
  testing::LogCapture capture;
  auto queue = StartedQueue();
  const SourceLocation where("C:\\src\\poster.cc", 77);
  queue->PostTask(where, [] { throw std::runtime_error("boom"); });
  queue->PostTask(where, [] { throw 5; });
  std::atomic<bool> after{false};
  queue->PostTaskAndWait(VD_FROM_HERE, [&] { after = true; });
  EXPECT_TRUE(after.load());
  auto lines = capture.Matching("task threw");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, kLogError);
  EXPECT_EQ(lines[0].location.Line(), 77);
  EXPECT_NE(lines[0].text.find("boom"), std::string::npos);
  EXPECT_NE(lines[0].text.find("C:\\src\\poster.cc:77"), std::string::npos);
  EXPECT_NE(lines[1].text.find("unknown"), std::string::npos);
  queue->Stop();
}

TEST(TaskQueueTest, MonitorCountsTasksAndIsRegisteredWhileTheWorkerRuns) {
  auto queue = StartedQueue("monitored");
  const int64_t id = queue->Id();
  auto registered = TaskMonitor::AllMonitors();
  ASSERT_EQ(registered.count(id), 1u);
  EXPECT_EQ(registered[id].lock()->Name(), "monitored");
  EXPECT_EQ(TaskQueue::CurrentMonitor().lock(), nullptr);

  queue->Monitor()->TakeSnapshot();  // start a clean period
  std::shared_ptr<TaskMonitor> seen;
  for (int i = 0; i < 3; ++i) queue->PostTask(VD_FROM_HERE, [] {});
  queue->PostDelayedTask(VD_FROM_HERE, 0, [] {});
  queue->PostTaskAndWait(VD_FROM_HERE, [&] { seen = TaskQueue::CurrentMonitor().lock(); });
  EXPECT_EQ(seen, queue->Monitor());
  // The waited task is counted finished only after the waiter returns.
  ASSERT_TRUE(WaitUntil([&] {
    auto s = queue->Monitor()->TakeSnapshot();
    return s.total_finished + s.period_finished == 5;
  }));
  auto s = queue->Monitor()->TakeSnapshot();
  EXPECT_EQ(s.total_posted, 5);
  EXPECT_EQ(s.total_started, 5);
  queue->Stop();
  EXPECT_TRUE(TaskMonitor::Find(id).expired());
}

TEST(TaskQueueTest, EngineContextIsInheritedFromTheCreatingWorker) {
  auto parent = StartedQueue();
  parent->SetEngineContext(9);
  std::shared_ptr<TaskQueue> child;
  uint64_t current = 0;
  parent->PostTaskAndWait(VD_FROM_HERE, [&] {
    child = std::make_shared<TaskQueue>(-1, "child");
    current = TaskQueue::CurrentEngineContext();
  });
  EXPECT_EQ(current, 9u);
  EXPECT_EQ(child->EngineContext(), 9u);
  EXPECT_EQ(TaskQueue::CurrentEngineContext(), 0u);
  EXPECT_EQ(TaskQueue(-1, "plain").EngineContext(), 0u);
  parent->Stop();
}

TEST(TaskQueueTest, NewTaskIdsAreConsecutiveAndUnique) {
  const int64_t first = TaskQueue::NewTaskId();
  EXPECT_EQ(TaskQueue::NewTaskId(), first + 1);
  std::vector<std::thread> threads;
  std::vector<std::vector<int64_t>> ids(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) ids[t].push_back(TaskQueue::NewTaskId());
    });
  }
  for (auto& t : threads) t.join();
  std::vector<int64_t> all;
  for (auto& v : ids) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(all.back() - all.front(), 3999);
}

TEST(TaskQueueTest, RunOnQueueAndWaitRunsOrDropsTheClosure) {
  auto queue = StartedQueue();
  bool ran_on_worker = false;
  RunOnQueueAndWait(queue, VD_FROM_HERE, [&] { ran_on_worker = queue->IsCurrent(); });
  EXPECT_TRUE(ran_on_worker);
  std::weak_ptr<TaskQueue> weak = queue;
  queue->Stop();
  queue.reset();
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> weak_token = token;
  bool ran = false;
  RunOnQueueAndWait(weak, VD_FROM_HERE, [&, t = std::move(token)] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_TRUE(weak_token.expired());
}

}  // namespace
}  // namespace vedodado
