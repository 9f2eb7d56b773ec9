#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/base/quill_basic_timer.h"
#include "tests/fakes/log_capture.h"

namespace vedodado {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit = 20s) {
  const auto deadline = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue_ = std::make_shared<TaskQueue>(-1, "timer_queue");
    queue_->Start();
  }
  void TearDown() override { queue_->Stop(); }

  // A callback that records when it ran and whether it ran on the queue.
  std::function<void()> Recording() {
    return [this] {
      std::lock_guard<std::mutex> lock(mutex_);
      times_.push_back(Clock::now());
      if (!queue_->IsCurrent()) off_queue_ = true;
    };
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return times_.size();
  }
  std::vector<Clock::time_point> Times() {
    std::lock_guard<std::mutex> lock(mutex_);
    return times_;
  }
  void Drain() { queue_->PostTaskAndWait(VD_FROM_HERE, [] {}); }

  std::shared_ptr<TaskQueue> queue_;
  std::mutex mutex_;
  std::vector<Clock::time_point> times_;
  bool off_queue_ = false;
};

TEST_F(TimerTest, DefaultIntervalIsTwoSeconds) {
  Timer timer;
  EXPECT_EQ(timer.Interval(), 2000);
  ASSERT_TRUE(timer.SetTaskQueue(queue_));
  const auto start = Clock::now();
  ASSERT_TRUE(timer.Start(Recording(), 0, false));
  ASSERT_TRUE(WaitUntil([&] { return Count() >= 1; }));
  timer.Stop();
  EXPECT_GE(Times()[0] - start, 2000ms);
  EXPECT_FALSE(off_queue_);
}

TEST_F(TimerTest, ImmediateTickThenOneTickPerInterval) {
  Timer timer;
  timer.SetTaskQueue(queue_);
  const auto start = Clock::now();
  timer.Start(Recording(), 150, true);
  ASSERT_TRUE(WaitUntil([&] { return Count() >= 4; }));
  timer.Stop();
  Drain();
  auto times = Times();
  EXPECT_LT(times[0] - start, 150ms) << "the immediate tick does not wait for the interval";
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_GE(times[i] - times[i - 1], 145ms) << "no double tick near the interval mark";
  }
  EXPECT_FALSE(off_queue_);
}

TEST_F(TimerTest, SetIntervalIsUsedByAStartWithIntervalZero) {
  Timer timer;
  timer.SetTaskQueue(queue_);
  EXPECT_TRUE(timer.SetInterval(60));
  const auto start = Clock::now();
  timer.Start(Recording(), 0, false);
  ASSERT_TRUE(WaitUntil([&] { return Count() >= 2; }));
  timer.Stop();
  auto times = Times();
  EXPECT_GE(times[0] - start, 60ms);
  EXPECT_LT(times[0] - start, 1500ms);
  EXPECT_EQ(timer.Interval(), 60);
}

TEST_F(TimerTest, NonPositiveIntervalsAreRefused) {
  Timer timer;
  timer.SetTaskQueue(queue_);
  testing::LogCapture capture;
  struct Case {
    int32_t set_interval;
    int32_t start_interval;
  };
  const Case cases[] = {{0, 0}, {-5, 0}, {100, -1}, {100, -2147483647 - 1}};
  for (const Case& c : cases) {
    Timer t;
    t.SetTaskQueue(queue_);
    const bool set = t.SetInterval(c.set_interval);
    EXPECT_EQ(set, c.set_interval > 0);
    EXPECT_EQ(t.Interval(), set ? c.set_interval : 2000);
    if (c.start_interval < 0) {
      EXPECT_FALSE(t.Start(Recording(), c.start_interval, true));
      EXPECT_FALSE(t.IsRunning());
    }
  }
  EXPECT_FALSE(capture.Matching("refused").empty());
  Drain();
  EXPECT_EQ(Count(), 0u);
}

TEST_F(TimerTest, StartingTwiceLeavesOneScheduledTick) {
  Timer timer;
  timer.SetTaskQueue(queue_);
  timer.Start(Recording(), 150, false);
  timer.Start(Recording(), 150, false);
  timer.Stop();  // withdraws the one scheduled tick
  std::this_thread::sleep_for(400ms);
  Drain();
  EXPECT_EQ(Count(), 0u);
  EXPECT_FALSE(timer.IsRunning());
}

TEST_F(TimerTest, StopFromInsideTheCallbackEndsTheTicks) {
  Timer timer;
  timer.SetTaskQueue(queue_);
  std::atomic<int> calls{0};
  timer.Start([&] {
    ++calls;
    timer.Stop();
  }, 30, false);
  ASSERT_TRUE(WaitUntil([&] { return calls.load() >= 1; }));
  std::this_thread::sleep_for(150ms);
  Drain();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_FALSE(timer.IsRunning());
}

TEST_F(TimerTest, TickAlreadyQueuedWhenStoppedRunsOnceAndSchedulesNothing) {
  Timer timer;
  timer.SetTaskQueue(queue_);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> blocked;
  queue_->PostTask(VD_FROM_HERE, [&] {
    blocked.set_value();
    released.wait();
  });
  blocked.get_future().wait();
  timer.Start(Recording(), 40, true);  // the immediate tick waits in the pending list
  timer.Stop();
  release.set_value();
  std::this_thread::sleep_for(200ms);
  Drain();
  EXPECT_EQ(Count(), 1u);
}

TEST_F(TimerTest, StopRacingWithATickIsNeverUndone) {
  // A Stop from this thread lands at varying moments of the immediate tick's
  // re-arm on the worker. Once Stop has returned and the queue has drained,
  // the timer stays stopped and ticks no more.
  Timer timer;
  timer.SetTaskQueue(queue_);
  std::atomic<int> calls{0};
  int still_running = 0;
  for (int i = 0; i < 4000; ++i) {
    timer.Start([&] { ++calls; }, 1, true);
    const auto until = Clock::now() + std::chrono::microseconds(i % 80);
    while (Clock::now() < until) {
    }
    timer.Stop();
    Drain();
    if (timer.IsRunning()) ++still_running;
  }
  EXPECT_EQ(still_running, 0);
  const int settled = calls.load();
  std::this_thread::sleep_for(30ms);
  Drain();
  EXPECT_EQ(calls.load(), settled) << "a stopped timer ticked again";
}

TEST_F(TimerTest, DestructorWaitsForARunningCallback) {
  auto timer = std::make_unique<Timer>();
  timer->SetTaskQueue(queue_);
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> calls{0};
  std::atomic<bool> callback_done{false};
  timer->Start([&] {
    if (++calls == 1) {
      entered.set_value();
      released.wait();
      callback_done = true;
    }
  }, 10, false);
  entered.get_future().wait();  // the next tick is already scheduled (and due)
  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    timer.reset();
    destroyed = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(destroyed.load());
  release.set_value();
  destroyer.join();
  EXPECT_TRUE(callback_done.load());
  std::this_thread::sleep_for(50ms);
  Drain();
  EXPECT_EQ(calls.load(), 1);
}

TEST_F(TimerTest, DestroyingTheTimerFromItsOwnCallback) {
  auto timer = std::make_unique<Timer>();
  timer->SetTaskQueue(queue_);
  std::atomic<int> calls{0};
  std::promise<void> done;
  timer->Start([&] {
    ++calls;
    timer.reset();  // must not deadlock
    done.set_value();
  }, 20, true);
  ASSERT_EQ(done.get_future().wait_for(20s), std::future_status::ready);
  std::this_thread::sleep_for(100ms);
  Drain();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(timer, nullptr);
}

TEST_F(TimerTest, QueueBindingAndMissingQueue) {
  Timer timer;
  EXPECT_TRUE(timer.Start(Recording(), 20, true));  // no queue: running, nothing posted
  EXPECT_TRUE(timer.IsRunning());
  EXPECT_FALSE(timer.SetTaskQueue(queue_));
  timer.Stop();
  EXPECT_TRUE(timer.SetTaskQueue(queue_));

  Timer orphan;
  {
    auto gone = std::make_shared<TaskQueue>(-1, "gone");
    gone->Start();
    orphan.SetTaskQueue(gone);
    gone->Stop();
  }
  EXPECT_TRUE(orphan.Start(Recording(), 20, true));
  EXPECT_TRUE(orphan.IsRunning());
  std::this_thread::sleep_for(100ms);
  Drain();
  EXPECT_EQ(Count(), 0u);
}

}  // namespace
}  // namespace vedodado
