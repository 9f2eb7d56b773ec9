#include "src/vexa/base/vx_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "src/vexa/base/vx_base_thread.h"
#include "tests/vexa/base/threads_test_support.h"
#include "webrtc/rtc_base/event.h"

namespace vexa {
namespace {

using testing_support::kWaitMs;
using testing_support::LogCapture;
using testing_support::NiceOfCurrentThread;
using testing_support::WaitUntil;

std::string CurrentName() {
  char buf[32] = {0};
  pthread_getname_np(pthread_self(), buf, sizeof(buf));
  return buf;
}

// ---------------------------------------------------------------------------
// VXThread

TEST(VXThreadTest, RunsNamedTaskAndAppliesPrioritiesOnRequest) {
  rtc::Event go;
  rtc::Event done;
  std::string name;
  int nice = -1000;
  VXThread thread(
      [&] {
        name = CurrentName();
        go.Wait(kWaitMs);
        nice = NiceOfCurrentThread();
        done.Set();
      },
      "video_metric_thread", 0);
  EXPECT_NE(thread.thread_id(), 0);
  EXPECT_EQ(thread.priority(), 0);  // stored, not applied
  EXPECT_FALSE(thread.set_priority(VXThread::kPriorityUnchanged));
  EXPECT_EQ(thread.priority(), 0);
  EXPECT_TRUE(thread.set_priority(-1));
  EXPECT_EQ(thread.priority(), -1);
  EXPECT_FALSE(thread.set_priority(5));  // not a Windows priority value
  go.Set();
  ASSERT_TRUE(done.Wait(kWaitMs));
  thread.join();
  thread.join();  // nothing left to join: returns at once
  EXPECT_EQ(name, "video_metric_th");  // cut to 15 characters
  EXPECT_EQ(nice, 5);

  // Plain-function form: priority -100, never applied.
  struct Arg {
    std::atomic<int> value{0};
  } arg;
  VXThread plain([](void* p) { static_cast<Arg*>(p)->value = 7; }, &arg, "plain");
  plain.join();
  EXPECT_EQ(arg.value.load(), 7);
  EXPECT_EQ(plain.priority(), VXThread::kPriorityUnchanged);
}

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VX_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define VX_UNDER_TSAN 1
#endif

TEST(VXThreadTest, JoinOnItselfFails) {
#if defined(VX_UNDER_TSAN)
  // ThreadSanitizer's join interceptor forgets a thread that tried to join
  // itself and then fails its own check when the thread is collected.
  GTEST_SKIP() << "not observable under ThreadSanitizer";
#endif
  rtc::Event ready;
  VXThread* self = nullptr;
  std::errc error{};
  VXThread thread(
      [&] {
        ready.Wait(kWaitMs);
        try {
          self->join();
        } catch (const std::system_error& e) {
          error = static_cast<std::errc>(e.code().value());
        }
      },
      "self_join", -100);
  self = &thread;
  ready.Set();
  thread.join();
  EXPECT_EQ(error, std::errc::resource_deadlock_would_occur);
}

TEST(VXThreadTest, DestructionOnItselfDoesNotEndTheProcess) {
  rtc::Event ready;
  rtc::Event done;
  VXThread* self = nullptr;
  self = new VXThread(
      [&] {
        ready.Wait(kWaitMs);
        delete self;  // detaches instead of ending the process
        done.Set();
      },
      "self_delete", -100);
  ready.Set();
  ASSERT_TRUE(done.Wait(kWaitMs));
}

TEST(VXThreadTest, SleepsReturnTrue) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(VXThread::sleep_ms(0));
  EXPECT_TRUE(VXThread::sleep_us(-5));
  EXPECT_TRUE(VXThread::sleep_ms(20));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
  EXPECT_TRUE(VXThread::sleep_us(1000));
}

// ---------------------------------------------------------------------------
// VXBufferQueue

// A buffer that reports its destruction.
class TrackedBuffer : public VXBuffer {
 public:
  TrackedBuffer(int id, std::vector<int>* destroyed) : VXBuffer(1), id(id), destroyed_(destroyed) {}
  ~TrackedBuffer() override { destroyed_->push_back(id); }
  const int id;

 private:
  std::vector<int>* destroyed_;
};

TEST(VXBufferQueueTest, FullQueueModes) {
  struct Case {
    uint64_t max;
    int32_t mode;
    std::vector<int32_t> results;  // of pushing buffers 1, 2, 3
    std::vector<int> kept;         // popped afterwards, oldest first
    std::vector<int> destroyed_by_push;
  } cases[] = {
      {1, 1, {0, 1, 1}, {3}, {1, 2}},     // drop oldest
      {2, 2, {0, 0, -1}, {1, 2}, {3}},    // refuse newest
      {2, 5, {-1, -1, -1}, {}, {1, 2, 3}},  // unknown mode refuses all
      {3, 0, {0, 0, 0}, {1, 2, 3}, {}},   // room for all: no waiting
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "max " << c.max << " mode " << c.mode);
    std::vector<int> destroyed;
    VXBufferQueue queue(c.max, c.mode);
    std::vector<int32_t> results;
    for (int id = 1; id <= 3; ++id) {
      results.push_back(queue.push(std::make_unique<TrackedBuffer>(id, &destroyed)));
    }
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(destroyed, c.destroyed_by_push);
    EXPECT_EQ(queue.size(), c.kept.size());
    if (!c.kept.empty()) {
      auto* front = static_cast<TrackedBuffer*>(queue.front());
      ASSERT_NE(front, nullptr);
      EXPECT_EQ(front->id, c.kept.front());
      EXPECT_EQ(queue.size(), c.kept.size()) << "front does not take";
    }
    std::vector<int> kept;
    while (auto b = queue.try_pop()) kept.push_back(static_cast<TrackedBuffer*>(b.get())->id);
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(queue.front(), nullptr);
    EXPECT_EQ(queue.try_pop(), nullptr);
  }
}

TEST(VXBufferQueueTest, BlockingPushAndPopEndWithRoomOrStop) {
  std::vector<int> destroyed;
  std::mutex destroyed_mutex;  // buffers die on other threads too
  struct LockedBuffer : VXBuffer {
    LockedBuffer(int id, std::vector<int>* d, std::mutex* m) : VXBuffer(1), id(id), d(d), m(m) {}
    ~LockedBuffer() override {
      std::lock_guard<std::mutex> lock(*m);
      d->push_back(id);
    }
    int id;
    std::vector<int>* d;
    std::mutex* m;
  };
  auto make = [&](int id) { return std::make_unique<LockedBuffer>(id, &destroyed, &destroyed_mutex); };

  // Mode 0, full: the push waits until a pop makes room.
  {
    VXBufferQueue queue(1, 0);
    ASSERT_EQ(queue.push(make(1)), 0);
    std::atomic<int32_t> result{99};
    std::thread pusher([&] { result = queue.push(make(2)); });
    ASSERT_TRUE(WaitUntil([&] { return queue.waiting_threads() == 1; }));
    EXPECT_EQ(result.load(), 99);
    auto first = queue.pop();
    pusher.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(static_cast<LockedBuffer*>(queue.pop().get())->id, 2);
  }
  // Mode 0, full, then stop: the waiting push answers 0 and its buffer dies.
  {
    VXBufferQueue queue(1, 0);
    ASSERT_EQ(queue.push(make(3)), 0);
    std::atomic<int32_t> result{99};
    std::thread pusher([&] { result = queue.push(make(4)); });
    ASSERT_TRUE(WaitUntil([&] { return queue.waiting_threads() == 1; }));
    queue.stop();
    pusher.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(queue.is_running());
    EXPECT_EQ(queue.push(make(5)), -1);
    std::lock_guard<std::mutex> lock(destroyed_mutex);
    EXPECT_EQ(std::count(destroyed.begin(), destroyed.end(), 3), 1);
    EXPECT_EQ(std::count(destroyed.begin(), destroyed.end(), 4), 1);
    EXPECT_EQ(std::count(destroyed.begin(), destroyed.end(), 5), 1);
  }
  // A pop blocked on an empty queue answers null when the queue stops, and
  // destruction waits for a blocked taker to leave.
  {
    auto queue = std::make_unique<VXBufferQueue>(2, 2);
    std::atomic<bool> got_null{false};
    std::thread taker([&] { got_null = queue->pop() == nullptr; });
    ASSERT_TRUE(WaitUntil([&] { return queue->waiting_threads() == 1; }));
    queue.reset();  // returns once the taker has left the queue
    taker.join();
    EXPECT_TRUE(got_null.load());
  }
}

TEST(VXBufferQueueTest, LocalQueueNeverWaits) {
  std::vector<int> destroyed;
  VXLocalBufferQueue queue(1, 0);
  EXPECT_EQ(queue.push(std::make_unique<TrackedBuffer>(1, &destroyed)), 0);
  EXPECT_EQ(queue.push(std::make_unique<TrackedBuffer>(2, &destroyed)), 0);  // grows
  EXPECT_EQ(queue.size(), 2u);
  EXPECT_EQ(static_cast<TrackedBuffer*>(queue.back())->id, 2);
  EXPECT_EQ(static_cast<TrackedBuffer*>(queue.pop().get())->id, 1);
  VXLocalBufferQueue empty;
  EXPECT_EQ(empty.pop(), nullptr);
  EXPECT_EQ(empty.front(), nullptr);
}

// ---------------------------------------------------------------------------
// VXBaseThread

TEST(VXBaseThreadTest, StartsNamedAndIsJoinedByItsDestructor) {
  std::atomic<bool> ran{false};
  std::string name;
  rtc::Event release;
  {
    VXBaseThread thread(
        [&] {
          name = CurrentName();
          release.Wait(kWaitMs);
          ran = true;
        },
        "RTC_POOl_TH_7", -1, 0x80000);
    // The handshake is over when the constructor returns.
    EXPECT_TRUE(thread.running());
    EXPECT_NE(thread.thread_id(), 0);
    EXPECT_EQ(thread.name(), "RTC_POOl_TH_7");
    EXPECT_EQ(thread.priority(), -1);
    EXPECT_EQ(testing_support::NiceOfThread(thread.thread_id()), 5);
    release.Set();
  }
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(name, "RTC_POOl_TH_7");

  // A body that returns at once is still joined cleanly.
  { VXBaseThread quick([] {}, "quick", 0, 0); }
}

TEST(VXBaseThreadTest, PriorityLevelsOfTheTableOnly) {
  rtc::Event release;
  VXBaseThread thread([&] { release.Wait(kWaitMs); }, "levels", -100, 0x80000);
  EXPECT_EQ(thread.priority(), VXBaseThread::kPriorityUnset);
  {
    LogCapture log;
    EXPECT_TRUE(thread.set_priority(-1));
    EXPECT_EQ(testing_support::NiceOfThread(thread.thread_id()), 5);
    EXPECT_TRUE(log.Contains(" set priority:-1"));
    EXPECT_FALSE(log.Contains(" fail"));
  }
  {
    LogCapture log;
    EXPECT_TRUE(thread.set_priority(-1));  // the current level: nothing logged
    EXPECT_EQ(log.Count("set priority"), 0);
  }
  for (int refused : {3, -2, -15}) {
    LogCapture log;
    EXPECT_FALSE(thread.set_priority(refused)) << refused;
    EXPECT_EQ(thread.priority(), -1);
    EXPECT_TRUE(log.Contains(" name: levels set priority:" + std::to_string(refused) + " fail"));
  }
  if (geteuid() == 0) {  // raising priority needs the privilege
    EXPECT_TRUE(thread.set_priority(15));
    EXPECT_EQ(testing_support::NiceOfThread(thread.thread_id()), -20);
    EXPECT_TRUE(thread.set_priority(0));
  }
  release.Set();
  thread.join();
  EXPECT_FALSE(thread.running());
  EXPECT_TRUE(VXBaseThread::sleep_ms(0));
  EXPECT_TRUE(VXBaseThread::sleep_ms(-3));
}

TEST(VXBaseThreadTest, NoPriorityLinesForTheUnsetLevelAndDetach) {
  LogCapture log;
  rtc::Event release;
  std::atomic<bool> finished{false};
  auto thread = std::make_unique<VXBaseThread>(
      [&] {
        release.Wait(kWaitMs);
        finished = true;
      },
      "detached", -100, 0x80000);
  EXPECT_EQ(log.Count("set priority"), 0);
  EXPECT_TRUE(thread->running());
  thread->detach();
  thread.reset();  // nothing to join any more
  release.Set();
  ASSERT_TRUE(WaitUntil([&] { return finished.load(); }));
}

#if defined(CORVANE_TEST_HOOKS)
TEST(VXBaseThreadTest, SlowStartIsLoggedAndStillJoined) {
  LogCapture log;
  VXBaseThread::set_start_delay_for_testing(300);
  std::atomic<bool> ran{false};
  const auto start = std::chrono::steady_clock::now();
  {
    VXBaseThread thread([&] { ran = true; }, "slow_start", -100, 0x80000);
    VXBaseThread::set_start_delay_for_testing(0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_TRUE(log.Contains("thread name:slow_start thread id:"));
    EXPECT_TRUE(log.Contains(" wait 100ms to start run time out !!"));
  }
  // The destructor waited for the late thread instead of leaving it behind.
  EXPECT_TRUE(ran.load());
}
#endif

}  // namespace
}  // namespace vexa
