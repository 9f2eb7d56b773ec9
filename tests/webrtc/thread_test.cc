#include "webrtc/rtc_base/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/vexa/base/task_monitor.h"
#include "webrtc/rtc_base/async_invoker.h"
#include "webrtc/rtc_base/async_socket.h"
#include "webrtc/rtc_base/socket_server.h"
#include "webrtc/rtc_base/event.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/null_socket_server.h"
#include "webrtc/rtc_base/task_queue.h"
#include "webrtc/rtc_base/time_utils.h"

namespace rtc {
namespace {

constexpr int kWaitMs = 10000;  // generous: loaded machines under sanitizers

// Counts payload destructions, so tests see payloads released, not leaked.
class CountedData : public MessageData {
 public:
  CountedData(std::atomic<int>* deleted, int value) : deleted_(deleted), value(value) {}
  ~CountedData() override { ++*deleted_; }
  std::atomic<int>* deleted_;
  int value;
};

// Records (id, payload value) of each message and deletes the payload, as
// handlers own their payloads.
class Recorder : public MessageHandler {
 public:
  void OnMessage(Message* msg) override {
    int value = -1;
    if (auto* data = dynamic_cast<CountedData*>(msg->pdata)) value = data->value;
    delete msg->pdata;
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back({static_cast<int>(msg->message_id), value});
    if (static_cast<int>(seen_.size()) == expected_) done_.Set();
  }
  void Expect(int n) { expected_ = n; }
  bool Wait() { return done_.Wait(kWaitMs); }
  std::vector<std::pair<int, int>> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<int, int>> seen_;
  int expected_ = -1;
  Event done_;
};

// Blocks the thread it runs on until released, so messages stay pending.
class Gate : public MessageHandler {
 public:
  void OnMessage(Message* msg) override {
    delete msg->pdata;
    entered_.Set();
    release_.Wait(kWaitMs);
  }
  void Close(Thread* t) {
    t->Post(RTC_FROM_HERE, this);
    ASSERT_TRUE(entered_.Wait(kWaitMs));
  }
  // Closes once the thread reaches the gate's message, posted now.
  void Queue(Thread* t) { t->Post(RTC_FROM_HERE, this); }
  bool WaitClosed() { return entered_.Wait(kWaitMs); }
  void Open() { release_.Set(); }

 private:
  Event entered_;
  Event release_;
};

TEST(ThreadTest, MessagesRunInPostingOrderDelayedInDueOrder) {
  auto thread = Thread::Create();
  ASSERT_TRUE(thread->Start());
  Recorder rec;
  Gate gate;
  gate.Close(thread.get());
  std::atomic<int> deleted{0};
  // Posted while the thread is busy: delayed 80, 30, 30 ms, then 0..4 now.
  thread->PostDelayed(RTC_FROM_HERE, 80, &rec, 100, new CountedData(&deleted, 80));
  thread->PostDelayed(RTC_FROM_HERE, 30, &rec, 101, new CountedData(&deleted, 30));
  thread->PostDelayed(RTC_FROM_HERE, 30, &rec, 102, new CountedData(&deleted, 31));
  for (int i = 0; i < 5; ++i) thread->Post(RTC_FROM_HERE, &rec, i, new CountedData(&deleted, i));
  EXPECT_EQ(thread->size(), 8u);
  rec.Expect(8);
  gate.Open();
  ASSERT_TRUE(rec.Wait());
  std::vector<std::pair<int, int>> expected = {
      {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {101, 30}, {102, 31}, {100, 80}};
  EXPECT_EQ(rec.seen(), expected);
  EXPECT_EQ(deleted.load(), 8);
  thread->Stop();
}

TEST(ThreadTest, DelayedMessageWaitsAtLeastItsDelay) {
  auto thread = Thread::Create();
  ASSERT_TRUE(thread->Start());
  struct Timer : MessageHandler {
    void OnMessage(Message*) override {
      ran_at = TimeMillis();
      done.Set();
    }
    int64_t ran_at = 0;
    Event done;
  } timer;
  const int64_t posted = TimeMillis();
  thread->PostDelayed(RTC_FROM_HERE, 50, &timer);
  ASSERT_TRUE(timer.done.Wait(kWaitMs));
  EXPECT_GE(timer.ran_at - posted, 50);
  // PostAt with a time already past runs at once.
  thread->PostAt(RTC_FROM_HERE, TimeMillis() - 1000, &timer);
  ASSERT_TRUE(timer.done.Wait(kWaitMs));
}

TEST(ThreadTest, ClearRemovesMatchingHandlerAndIdAndReleasesPayloads) {
  auto thread = Thread::Create();
  ASSERT_TRUE(thread->Start());
  Recorder a;
  Recorder b;
  Gate gate;
  gate.Close(thread.get());
  std::atomic<int> deleted{0};
  thread->Post(RTC_FROM_HERE, &a, 1, new CountedData(&deleted, 10));
  thread->Post(RTC_FROM_HERE, &a, 2, new CountedData(&deleted, 11));
  thread->Post(RTC_FROM_HERE, &b, 1, new CountedData(&deleted, 12));
  thread->PostDelayed(RTC_FROM_HERE, 1, &a, 1, new CountedData(&deleted, 13));
  thread->Post(RTC_FROM_HERE, &b, 3, new CountedData(&deleted, 14));
  thread->Post(RTC_FROM_HERE, &a, 3, new CountedData(&deleted, 15));

  thread->Clear(&a, 1);  // a/1, pending and delayed
  EXPECT_EQ(deleted.load(), 2);
  MessageList removed;
  thread->Clear(nullptr, 3, &removed);  // id 3 of any handler, collected
  ASSERT_EQ(removed.size(), 2u);
  EXPECT_EQ(deleted.load(), 2);  // collected payloads are the caller's
  for (Message& m : removed) delete m.pdata;
  EXPECT_EQ(deleted.load(), 4);

  a.Expect(1);
  b.Expect(1);
  gate.Open();
  ASSERT_TRUE(a.Wait());
  ASSERT_TRUE(b.Wait());
  thread->Stop();
  EXPECT_EQ(a.seen(), (std::vector<std::pair<int, int>>{{2, 11}}));
  EXPECT_EQ(b.seen(), (std::vector<std::pair<int, int>>{{1, 12}}));
  EXPECT_EQ(deleted.load(), 6);
}

TEST(ThreadTest, StopAndQuitReleasePendingWorkAndRefuseNewPosts) {
  auto thread = Thread::Create();
  ASSERT_TRUE(thread->Start());
  Recorder rec;
  Gate gate;
  gate.Close(thread.get());
  std::atomic<int> deleted{0};
  thread->Post(RTC_FROM_HERE, &rec, 1, new CountedData(&deleted, 1));
  thread->PostDelayed(RTC_FROM_HERE, 5000, &rec, 2, new CountedData(&deleted, 2));
  auto task_owner = std::make_shared<int>(7);
  thread->PostTask([task_owner] { ADD_FAILURE() << "task ran after stop"; });
  EXPECT_EQ(task_owner.use_count(), 2);

  std::thread stopper([&] { thread->Stop(); });
  // Stop waits for the running message; the loop quits after it.
  while (!thread->IsQuitting()) std::this_thread::yield();
  gate.Open();
  stopper.join();
  EXPECT_EQ(deleted.load(), 2);
  EXPECT_EQ(task_owner.use_count(), 1);
  EXPECT_TRUE(rec.seen().empty());
  EXPECT_EQ(thread->size(), 0u);

  // Posts while quitting are dropped at once; synchronous calls do not run.
  thread->Post(RTC_FROM_HERE, &rec, 3, new CountedData(&deleted, 3));
  EXPECT_EQ(deleted.load(), 3);
  bool ran = false;
  EXPECT_EQ(thread->Invoke<int>(RTC_FROM_HERE, [&] {
    ran = true;
    return 5;
  }), 0);
  EXPECT_FALSE(ran);

  // A stopped thread can be started again.
  ASSERT_TRUE(thread->Start());
  EXPECT_EQ(thread->Invoke<int>(RTC_FROM_HERE, [] { return 5; }), 5);
}

TEST(ThreadTest, DestroyedHandlerLeavesNoPendingMessages) {
  auto t1 = Thread::Create();
  auto t2 = Thread::Create();
  ASSERT_TRUE(t1->Start());
  ASSERT_TRUE(t2->Start());
  Gate g1;
  Gate g2;
  g1.Close(t1.get());
  g2.Close(t2.get());
  std::atomic<int> deleted{0};
  {
    Recorder doomed;
    t1->Post(RTC_FROM_HERE, &doomed, 1, new CountedData(&deleted, 1));
    t2->PostDelayed(RTC_FROM_HERE, 1, &doomed, 2, new CountedData(&deleted, 2));
  }
  EXPECT_EQ(deleted.load(), 2);
  g1.Open();
  g2.Open();
  // Were a message of the destroyed handler still queued, dispatching it
  // would touch freed memory.
  t1->Invoke<void>(RTC_FROM_HERE, [] {});
  t2->Invoke<void>(RTC_FROM_HERE, [] {});
}

TEST(ThreadTest, InvokeRunsOnTheThreadAndInlineWhenAlreadyThere) {
  auto thread = Thread::Create();
  thread->SetName("invoke_target", nullptr);
  ASSERT_TRUE(thread->Start());
  EXPECT_EQ(Thread::Current(), nullptr);
  Thread* seen = thread->Invoke<Thread*>(RTC_FROM_HERE, [] { return Thread::Current(); });
  EXPECT_EQ(seen, thread.get());
  auto moved = thread->Invoke<std::unique_ptr<int>>(RTC_FROM_HERE,
                                                    [] { return std::make_unique<int>(3); });
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, 3);

  // A synchronous call queues behind the messages posted before it.
  std::vector<int> order;
  thread->PostTask([&] { order.push_back(1); });
  thread->PostTask([&] { order.push_back(2); });
  thread->Invoke<void>(RTC_FROM_HERE, [&] { order.push_back(3); });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

  // Nested Invoke on the same thread runs inline instead of deadlocking.
  int depth = thread->Invoke<int>(RTC_FROM_HERE, [&] {
    return 1 + thread->Invoke<int>(RTC_FROM_HERE, [&] {
             EXPECT_TRUE(thread->IsCurrent());
             return 1;
           });
  });
  EXPECT_EQ(depth, 2);
}

TEST(ThreadTest, ThreadsInvokingEachOtherDoNotDeadlock) {
  auto a = Thread::Create();
  auto b = Thread::Create();
  ASSERT_TRUE(a->Start());
  ASSERT_TRUE(b->Start());
  // a -> b -> a: a serves b's call while it waits for its own.
  int v = a->Invoke<int>(RTC_FROM_HERE, [&] {
    return b->Invoke<int>(RTC_FROM_HERE, [&] {
      return a->Invoke<int>(RTC_FROM_HERE, [&] { return a->IsCurrent() ? 42 : -1; });
    });
  });
  EXPECT_EQ(v, 42);

  // Both threads invoke each other at the same time, many times.
  std::atomic<int> count{0};
  Event a_done;
  Event b_done;
  a->PostTask([&] {
    for (int i = 0; i < 300; ++i) b->Invoke<void>(RTC_FROM_HERE, [&] { ++count; });
    a_done.Set();
  });
  b->PostTask([&] {
    for (int i = 0; i < 300; ++i) a->Invoke<void>(RTC_FROM_HERE, [&] { ++count; });
    b_done.Set();
  });
  ASSERT_TRUE(a_done.Wait(kWaitMs));
  ASSERT_TRUE(b_done.Wait(kWaitMs));
  EXPECT_EQ(count.load(), 600);
}

TEST(ThreadTest, QueuedTasksRunOnceOrOwnThemselves) {
  auto thread = Thread::Create();
  ASSERT_TRUE(thread->Start());
  // A task that re-posts itself twice, then finishes.
  class Repeating : public webrtc::QueuedTask {
   public:
    Repeating(Thread* t, std::vector<int>* runs, Event* done) : t_(t), runs_(runs), done_(done) {}
    bool Run() override {
      runs_->push_back(static_cast<int>(runs_->size()));
      if (runs_->size() < 3) {
        t_->PostDelayedTask(std::unique_ptr<webrtc::QueuedTask>(this), 1);
        return false;  // given away
      }
      done_->Set();
      return true;
    }

   private:
    Thread* t_;
    std::vector<int>* runs_;
    Event* done_;
  };
  std::vector<int> runs;
  Event done;
  thread->PostTask(std::make_unique<Repeating>(thread.get(), &runs, &done));
  ASSERT_TRUE(done.Wait(kWaitMs));
  thread->Stop();
  EXPECT_EQ(runs, (std::vector<int>{0, 1, 2}));
}

TEST(ThreadTest, CurrentWrappingAndNaming) {
  std::thread plain([] {
    EXPECT_EQ(Thread::Current(), nullptr);
    Thread* wrapped = ThreadManager::Instance()->WrapCurrentThread();
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(Thread::Current(), wrapped);
    EXPECT_EQ(ThreadManager::Instance()->WrapCurrentThread(), wrapped);
    std::unique_ptr<AsyncSocket> socket(
        wrapped->socketserver()->CreateAsyncSocket(AF_INET, SOCK_DGRAM));
    EXPECT_NE(socket, nullptr) << "a wrapped thread can own sockets";
    socket.reset();
    ThreadManager::Instance()->UnwrapCurrentThread();
    EXPECT_EQ(Thread::Current(), nullptr);
  });
  plain.join();

  // Another OS thread can be made to count as a Thread (then Invoke on it
  // from that OS thread runs inline).
  auto thread = Thread::Create();
  std::thread adopter([&] {
    ThreadManager::Instance()->SetCurrentThread(thread.get());
    EXPECT_TRUE(thread->IsCurrent());
    EXPECT_EQ(thread->Invoke<int>(RTC_FROM_HERE, [] { return 9; }), 9);
    ThreadManager::Instance()->SetCurrentThread(nullptr);
  });
  adopter.join();

  int obj = 0;
  EXPECT_TRUE(thread->SetName("a_rather_long_thread_name", &obj));
  char suffix[32];
  std::snprintf(suffix, sizeof(suffix), " 0x%p", static_cast<void*>(&obj));
  EXPECT_EQ(thread->name(), std::string("a_rather_long_thread_name") + suffix);
  ASSERT_TRUE(thread->Start());
  EXPECT_FALSE(thread->SetName("late", nullptr));
  EXPECT_FALSE(thread->Start());
  std::string os_name = thread->Invoke<std::string>(RTC_FROM_HERE, [] {
    char buf[32] = {0};
    pthread_getname_np(pthread_self(), buf, sizeof(buf));
    return std::string(buf);
  });
  EXPECT_EQ(os_name, "a_rather_long_t");  // cut to 15 characters
}

TEST(ThreadTest, DefaultThreadHasNoSocketsAndStopOnItselfEndsTheRun) {
  Thread thread;
  EXPECT_EQ(thread.socketserver()->CreateAsyncSocket(AF_INET, SOCK_DGRAM), nullptr);
  ASSERT_TRUE(thread.Start());
  EXPECT_TRUE(thread.IsRunning());
  thread.PostTask([&thread] { thread.Stop(); });
  const int64_t start = TimeMillis();
  while (thread.IsRunning() && TimeMillis() - start < kWaitMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(thread.IsRunning()) << "a thread stopped by itself still counts as running";
  ASSERT_TRUE(thread.Start());
  EXPECT_EQ(thread.Invoke<int>(RTC_FROM_HERE, [] { return 3; }), 3);
}

TEST(ThreadTest, MessageQueueFeedsATaskMonitorWhileTheThreadRuns) {
  using vedodado::TaskMonitor;
  auto named = Thread::Create();
  auto unnamed = Thread::Create();
  ASSERT_TRUE(named->SetName("VXNetWorker", nullptr));
  const int64_t id = static_cast<int64_t>(reinterpret_cast<intptr_t>(named.get()));
  const int64_t unnamed_id = static_cast<int64_t>(reinterpret_cast<intptr_t>(unnamed.get()));
  EXPECT_TRUE(TaskMonitor::Find(id).expired()) << "registered only while the thread runs";
  ASSERT_TRUE(named->Start());
  ASSERT_TRUE(unnamed->Start());
  std::shared_ptr<TaskMonitor> monitor = TaskMonitor::Find(id).lock();
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(monitor->Name(), "VXNetWorker");
  std::shared_ptr<TaskMonitor> unnamed_monitor = TaskMonitor::Find(unnamed_id).lock();
  ASSERT_NE(unnamed_monitor, nullptr);
  EXPECT_EQ(unnamed_monitor->Name(),
            "MessageQueue " + std::to_string(static_cast<uint64_t>(unnamed_id)));

  monitor->TakeSnapshot();  // a clean period
  Recorder recorder;
  for (int i = 0; i < 3; ++i) named->Post(RTC_FROM_HERE, &recorder, i);
  const int invoke_line = __LINE__ + 1;
  named->Invoke<void>(RTC_FROM_HERE, [] {});
  const vedodado::TaskStatsSnapshot s = monitor->TakeSnapshot();
  EXPECT_EQ(s.period_posted, 4);
  EXPECT_EQ(s.period_started, 4);
  EXPECT_EQ(s.period_finished, 4);
  EXPECT_GE(s.period_delay.sum, 0);
  EXPECT_GE(s.period_run.sum, 0);
  const vedodado::TaskRecord current = monitor->CurrentTask();
  EXPECT_EQ(current.location.Line(), invoke_line);
  EXPECT_NE(std::string(current.location.File()).find("thread_test.cc"), std::string::npos);
  EXPECT_GT(current.post, 0);
  EXPECT_GE(current.start, current.post);

  named->Stop();
  EXPECT_TRUE(TaskMonitor::Find(id).expired()) << "unregistered when the thread ends";
  unnamed->Stop();
}

TEST(ThreadTest, PriorityLevelsMapToNiceValues) {
  auto thread = Thread::Create();
  EXPECT_TRUE(thread->SetPriority(-1));  // kept until the thread starts
  ASSERT_TRUE(thread->Start());
  auto nice_of_thread = [&] {
    return thread->Invoke<int>(RTC_FROM_HERE, [] {
      return getpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadId()));
    });
  };
  EXPECT_EQ(nice_of_thread(), 5);
  EXPECT_TRUE(thread->SetPriority(-2));
  EXPECT_EQ(nice_of_thread(), 10);
  EXPECT_EQ(thread->priority(), -2);
  EXPECT_FALSE(thread->SetPriority(3));  // not a level
  EXPECT_EQ(nice_of_thread(), 10);
  struct Case {
    int level;
    bool valid;
    int nice;
  } cases[] = {{-15, true, 19}, {-2, true, 10}, {-1, true, 5}, {0, true, 0},
               {1, true, -5},   {2, true, -10}, {15, true, -20}, {3, false, 0},
               {-100, false, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsThreadPriorityLevel(c.level), c.valid) << c.level;
    EXPECT_EQ(NiceValueForPriorityLevel(c.level), c.nice) << c.level;
  }
}

TEST(ThreadTest, ThrowingHandlerIsLoggedAndTheLoopGoesOn) {
  struct Sink : LogSink {
    void OnLogMessage(const std::string& m) override {
      std::lock_guard<std::mutex> lock(mu);
      if (m.find("threw: boom") != std::string::npos) ++hits;
    }
    std::mutex mu;
    int hits = 0;
  } sink;
  LogMessage::AddLogToStream(&sink, LS_ERROR);
  auto thread = Thread::Create();
  ASSERT_TRUE(thread->Start());
  thread->PostTask([] { throw std::runtime_error("boom"); });
  EXPECT_EQ(thread->Invoke<int>(RTC_FROM_HERE, [] { return 1; }), 1);
  thread->Stop();
  LogMessage::RemoveLogToStream(&sink);
  EXPECT_EQ(sink.hits, 1);
}

TEST(AutoThreadTest, ProcessMessagesServesTheWrappedThread) {
  AutoThread main_thread;
  EXPECT_EQ(Thread::Current(), &main_thread);
  int runs = 0;
  main_thread.PostTask([&] { ++runs; });
  main_thread.PostDelayedTask([&] { ++runs; }, 20);
  const int64_t start = TimeMillis();
  while (runs < 2 && TimeMillis() - start < kWaitMs) main_thread.ProcessMessages(10);
  EXPECT_EQ(runs, 2);
}

// Counts the wake-ups a thread asks of its socket server.
class CountingSocketServer : public NullSocketServer {
 public:
  void WakeUp() override {
    wake_ups.fetch_add(1);
    NullSocketServer::WakeUp();
  }
  std::atomic<int> wake_ups{0};
};

// Posts from several threads racing with the consumer going to sleep: every
// one must run (a lost wake-up leaves the last ones pending).
template <class PostFn>
void PostFromManyThreads(PostFn post) {
  constexpr int kPosters = 4;
  constexpr int kEach = 2000;
  std::atomic<int> ran{0};
  Event all_ran;
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        post([&] {
          if (++ran == kPosters * kEach) all_ran.Set();
        });
        if (i % 64 == 0) std::this_thread::yield();
      }
    });
  }
  for (auto& t : posters) t.join();
  EXPECT_TRUE(all_ran.Wait(kWaitMs));
  EXPECT_EQ(ran.load(), kPosters * kEach);
}

TEST(ThreadTest, OnlyAWaitingThreadIsWokenAndNoPostIsLost) {
  auto owned = std::make_unique<CountingSocketServer>();
  CountingSocketServer* ss = owned.get();
  Thread thread(std::move(owned));
  ASSERT_TRUE(thread.Start());
  Gate gate;
  Recorder busy;
  gate.Close(&thread);
  const int before = ss->wake_ups.load();
  busy.Expect(51);
  std::atomic<int> tasks{0};
  for (int i = 0; i < 50; ++i) {
    thread.Post(RTC_FROM_HERE, &busy, i);
    if (i % 5 == 0) thread.PostTask([&tasks] { ++tasks; });
  }
  thread.PostDelayed(RTC_FROM_HERE, 0, &busy, 50);
  EXPECT_EQ(ss->wake_ups.load(), before) << "a thread running a message needs no wake-up";
  gate.Open();
  ASSERT_TRUE(busy.Wait());
  thread.Invoke<void>(RTC_FROM_HERE, [] {});
  EXPECT_EQ(tasks.load(), 10);

  PostFromManyThreads([&](auto task) { thread.PostTask(std::move(task)); });
  thread.Stop();
}

// The thread takes every waiting message in one step and runs them without
// the posters' lock; messages so taken are still counted, cleared, and
// removed when their handler goes.
TEST(ThreadTest, MessagesTakenAsABatchAreStillCountedClearedAndReleased) {
  auto thread = Thread::Create();
  ASSERT_TRUE(thread->Start());
  Recorder a;
  Recorder b;
  Gate first;
  Gate second;
  std::atomic<int> deleted{0};
  first.Close(thread.get());
  // Waiting behind the first gate: the second gate and the messages after it
  // become one batch when the thread takes the second gate.
  second.Queue(thread.get());
  thread->Post(RTC_FROM_HERE, &a, 1, new CountedData(&deleted, 10));
  thread->Post(RTC_FROM_HERE, &a, 2, new CountedData(&deleted, 11));
  thread->Post(RTC_FROM_HERE, &b, 1, new CountedData(&deleted, 12));
  auto* doomed = new Recorder;
  thread->Post(RTC_FROM_HERE, doomed, 1, new CountedData(&deleted, 20));
  thread->PostTask([doomed] { delete doomed; });
  thread->Post(RTC_FROM_HERE, doomed, 2, new CountedData(&deleted, 21));
  thread->Post(RTC_FROM_HERE, &a, 1, new CountedData(&deleted, 13));
  thread->PostDelayed(RTC_FROM_HERE, 1, &a, 1, new CountedData(&deleted, 14));
  first.Open();
  ASSERT_TRUE(second.WaitClosed());
  EXPECT_EQ(thread->size(), 8u);
  thread->Post(RTC_FROM_HERE, &b, 2, new CountedData(&deleted, 15));
  EXPECT_EQ(thread->size(), 9u);

  thread->Clear(&a, 1);  // from the batch and the delayed list
  EXPECT_EQ(deleted.load(), 3);
  EXPECT_EQ(thread->size(), 6u);
  a.Expect(1);
  b.Expect(2);
  second.Open();
  ASSERT_TRUE(a.Wait());
  ASSERT_TRUE(b.Wait());
  // Behind everything above: the destroyed handler's second message was
  // removed from the batch by its destructor, so it never ran.
  thread->Invoke<void>(RTC_FROM_HERE, [] {});
  EXPECT_EQ(a.seen(), (std::vector<std::pair<int, int>>{{2, 11}}));
  EXPECT_EQ(b.seen(), (std::vector<std::pair<int, int>>{{1, 12}, {2, 15}}));
  EXPECT_EQ(deleted.load(), 8);
  EXPECT_EQ(thread->size(), 0u);
  thread->Stop();
}

// Posts from several threads race with Clear, size, synchronous calls,
// delayed messages falling due and (in some rounds) Stop: every payload is
// deleted exactly once, a message runs at most once (exactly once unless
// cleared or stopped), and the messages of one poster run in posting order.
// Posters 1 and 3 mix task posts (pushed without the lock when it is busy)
// with message posts.
TEST(ThreadTest, PostsRacingWithClearInvokeAndStopRunOrDieExactlyOnceInOrder) {
  constexpr int kPosters = 4;
  constexpr int kEach = 3000;
  struct Tracked : MessageData {
    Tracked(std::atomic<int>* deletions, int poster, int seq)
        : deletions(deletions), poster(poster), seq(seq) {}
    ~Tracked() override { deletions->fetch_add(1); }
    std::atomic<int>* deletions;
    int poster;
    int seq;
  };
  // Written by the thread only; read after it stopped or was flushed.
  struct Sink : MessageHandler {
    void OnMessage(Message* msg) override {
      auto* data = static_cast<Tracked*>(msg->pdata);
      seen[data->poster].push_back(data->seq);
      ++ran[data->poster * kEach + data->seq];
      delete data;
    }
    std::vector<std::vector<int>> seen = std::vector<std::vector<int>>(kPosters);
    std::vector<int> ran = std::vector<int>(kPosters * kEach);
  };
  auto IsTask = [](int p, int i) { return (p == 1 && i % 5 == 0) || (p == 3 && i % 2 == 0); };
  for (int round = 0; round < 4; ++round) {
    const bool stop_while_posting = round % 2 == 0;
    auto thread = Thread::Create();
    ASSERT_TRUE(thread->Start());
    Sink kept;     // never cleared
    Sink cleared;  // its id 1 is cleared over and over
    std::vector<std::atomic<int>> deletions(kPosters * kEach);
    std::atomic<int> posted{0};
    std::atomic<bool> posting{true};
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
      posters.emplace_back([&, p] {
        for (int i = 0; i < kEach; ++i) {
          auto* data = new Tracked(&deletions[p * kEach + i], p, i);
          if (i % 101 == 0) {
            thread->PostDelayed(RTC_FROM_HERE, i % 3, &kept, 7, data);
          } else if (IsTask(p, i)) {
            thread->PostTask([&kept, data = std::unique_ptr<Tracked>(data)] {
              kept.seen[data->poster].push_back(data->seq);
              ++kept.ran[data->poster * kEach + data->seq];
            });
          } else if (p == 0 || p == 3) {
            thread->Post(RTC_FROM_HERE, &kept, 0, data);
          } else {
            thread->Post(RTC_FROM_HERE, &cleared, i % 2, data);
          }
          posted.fetch_add(1);
        }
      });
    }
    std::thread clearer([&] {
      int pass = 0;
      while (posting.load()) {
        if (++pass % 2 == 0) {
          thread->Clear(&cleared, 1);
        } else {
          MessageList removed;
          thread->Clear(&cleared, 1, &removed);
          for (Message& m : removed) delete m.pdata;
        }
        EXPECT_LE(thread->size(), static_cast<size_t>(kPosters * kEach));
        std::this_thread::yield();
      }
    });
    std::thread invoker([&] {
      int answered = 0;
      for (int i = 0; i < 200 && posting.load(); ++i) {
        answered += thread->Invoke<int>(RTC_FROM_HERE, [] { return 1; });
      }
      if (!stop_while_posting) EXPECT_GT(answered, 0);
    });
    if (stop_while_posting) {
      while (posted.load() < kPosters * kEach / 2) std::this_thread::yield();
      thread->Stop();
    }
    for (auto& t : posters) t.join();
    posting = false;
    clearer.join();
    invoker.join();
    if (!stop_while_posting) {
      // Delayed messages are due within 2 ms; then a synchronous call runs
      // behind everything posted.
      while (thread->size() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      thread->Invoke<void>(RTC_FROM_HERE, [] {});
    }
    thread->Stop();
    for (int m = 0; m < kPosters * kEach; ++m) {
      ASSERT_EQ(deletions[m].load(), 1) << "round " << round << " message " << m;
      ASSERT_LE(kept.ran[m] + cleared.ran[m], 1) << "round " << round << " message " << m;
      const int p = m / kEach;
      const int i = m % kEach;
      const bool clearable = (p == 1 || p == 2) && i % 101 != 0 && i % 2 == 1 && !IsTask(p, i);
      if (!stop_while_posting && !clearable) {
        EXPECT_EQ(kept.ran[m] + cleared.ran[m], 1) << "round " << round << " message " << m;
      }
    }
    for (int p = 0; p < kPosters; ++p) {
      // Delayed messages leave the posting order; the others keep it.
      std::vector<int> of_sink;
      for (const Sink* sink : {&kept, &cleared}) {
        of_sink.clear();
        for (int seq : sink->seen[p]) {
          if (seq % 101 != 0) of_sink.push_back(seq);
        }
        EXPECT_TRUE(std::is_sorted(of_sink.begin(), of_sink.end())) << "round " << round;
      }
    }
  }
}

TEST(TaskQueueTest, PostsFromManyThreadsAllRunAndASelfDestroyingQueueIsSignalledSafely) {
  TaskQueue queue("tq_many");
  PostFromManyThreads([&](auto task) { queue.PostTask(std::move(task)); });

  // The poster signals a sleeping queue after its unlock, when the task it
  // posted may already have destroyed the queue (a fault for the sanitizer).
  for (int i = 0; i < 100; ++i) {
    Event destroyed;
    auto* self = new TaskQueue("tq_self_loop");
    self->PostTask([&destroyed, self] {
      delete self;
      destroyed.Set();
    });
    ASSERT_TRUE(destroyed.Wait(kWaitMs));
  }
}

TEST(TaskQueueTest, OrderCurrentAndPriority) {
  TaskQueue queue("tq_order", TaskQueue::LOW);
  std::vector<int> order;
  Event done;
  Event gate;
  queue.PostTask([&] { gate.Wait(kWaitMs); });
  queue.PostDelayedTask([&] { order.push_back(30); }, 30);
  queue.PostDelayedTask([&] { order.push_back(10); }, 10);
  for (int i = 0; i < 3; ++i) queue.PostTask([&order, i] { order.push_back(i); });
  queue.PostDelayedTask(
      [&] {
        order.push_back(60);
        EXPECT_TRUE(queue.IsCurrent());
        EXPECT_EQ(TaskQueue::Current(), &queue);
        EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadId())), 5);
        done.Set();
      },
      60);
  EXPECT_FALSE(queue.IsCurrent());
  gate.Set();
  ASSERT_TRUE(done.Wait(kWaitMs));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 10, 30, 60}));
  EXPECT_NE(queue.thread_id(), 0);
}

TEST(TaskQueueTest, DestructionDeletesPendingTasksAndWaitsForTheRunningOne) {
  auto owner = std::make_shared<int>(1);
  std::atomic<bool> finished{false};
  Event started;
  {
    TaskQueue queue("tq_destroy");
    queue.PostTask([&] {
      started.Set();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      finished = true;
    });
    queue.PostTask([owner] { ADD_FAILURE() << "pending task ran"; });
    queue.PostDelayedTask([owner] { ADD_FAILURE() << "delayed task ran"; }, 10000);
    EXPECT_EQ(owner.use_count(), 3);
    ASSERT_TRUE(started.Wait(kWaitMs));
  }
  EXPECT_TRUE(finished.load());
  EXPECT_EQ(owner.use_count(), 1);

  // A queue destroyed by its own task ends after that task.
  Event destroyed;
  auto* self = new TaskQueue("tq_self");
  self->PostTask([&] {
    delete self;
    destroyed.Set();
  });
  ASSERT_TRUE(destroyed.Wait(kWaitMs));

  // The thread takes the tasks waiting behind the one it starts in one go;
  // those are deleted unrun all the same, here by a task that destroys its
  // queue while the rest of its batch waits.
  auto kept = std::make_shared<int>(2);
  Event first_running;
  Event release_first;
  Event batch_destroyed;
  auto* batched = new TaskQueue("tq_batch");
  batched->PostTask([&] {
    first_running.Set();
    release_first.Wait(kWaitMs);
  });
  ASSERT_TRUE(first_running.Wait(kWaitMs));
  batched->PostTask([&] {
    delete batched;
    batch_destroyed.Set();
  });
  batched->PostTask([kept] { ADD_FAILURE() << "task behind its destroyed queue ran"; });
  EXPECT_EQ(kept.use_count(), 2);
  release_first.Set();
  ASSERT_TRUE(batch_destroyed.Wait(kWaitMs));
  EXPECT_EQ(kept.use_count(), 1);
}

TEST(AsyncInvokerTest, RunsOnTargetAndCancelsOnDestruction) {
  auto thread = Thread::Create();
  ASSERT_TRUE(thread->Start());
  Event ran;
  Thread* ran_on = nullptr;
  {
    AsyncInvoker invoker;
    invoker.AsyncInvoke<void>(RTC_FROM_HERE, thread.get(), [&] {
      ran_on = Thread::Current();
      ran.Set();
    });
    ASSERT_TRUE(ran.Wait(kWaitMs));
  }
  EXPECT_EQ(ran_on, thread.get());

  Gate gate;
  gate.Close(thread.get());
  auto owner = std::make_shared<int>(1);
  {
    AsyncInvoker invoker;
    invoker.AsyncInvoke<void>(RTC_FROM_HERE, thread.get(),
                              [owner] { ADD_FAILURE() << "cancelled call ran"; });
    invoker.AsyncInvokeDelayed<void>(RTC_FROM_HERE, thread.get(),
                                     [owner] { ADD_FAILURE() << "cancelled call ran"; }, 5);
    EXPECT_EQ(owner.use_count(), 3);
  }
  EXPECT_EQ(owner.use_count(), 1);
  gate.Open();
  thread->Invoke<void>(RTC_FROM_HERE, [] {});
}

TEST(AsyncInvokerTest, DestructionWaitsForARunningCall) {
  auto thread = Thread::Create();
  ASSERT_TRUE(thread->Start());
  auto invoker = std::make_unique<AsyncInvoker>();
  Event entered;
  Event release;
  std::atomic<bool> call_finished{false};
  invoker->AsyncInvoke<void>(RTC_FROM_HERE, thread.get(), [&] {
    entered.Set();
    release.Wait(kWaitMs);
    call_finished = true;
  });
  ASSERT_TRUE(entered.Wait(kWaitMs));
  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    invoker.reset();
    destroyed = true;
    // The running call had finished before the destructor returned.
    EXPECT_TRUE(call_finished.load());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(destroyed.load());
  release.Set();
  destroyer.join();
  EXPECT_TRUE(destroyed.load());

  // A call may destroy its own invoker.
  auto* self = new AsyncInvoker();
  Event done;
  self->AsyncInvoke<void>(RTC_FROM_HERE, thread.get(), [&] {
    delete self;
    done.Set();
  });
  ASSERT_TRUE(done.Wait(kWaitMs));

  // So may the release of what a finished call captured: the last reference
  // to the invoker's owner.
  struct Owner {
    AsyncInvoker invoker;
  };
  auto owner = std::make_shared<Owner>();
  std::weak_ptr<Owner> watch = owner;
  owner->invoker.AsyncInvoke<void>(RTC_FROM_HERE, thread.get(), [held = owner] {});
  owner.reset();
  thread->Invoke<void>(RTC_FROM_HERE, [] {});
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace rtc
