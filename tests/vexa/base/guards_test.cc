#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/vexa/base/alive_guard.h"
#include "src/vexa/base/rw_guard.h"

namespace vedodado {
namespace {

using namespace std::chrono_literals;

// Waits (generously) until the predicate holds.
template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class EventLog {
 public:
  void Add(const std::string& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(e);
  }
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  bool Has(const std::string& e) {
    for (auto& x : Get())
      if (x == e) return true;
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
};

TEST(RWGuardTest, WaitingWriterHoldsBackLaterReaders) {
  RWGuard guard;
  EventLog log;
  for (int i = 0; i < 3; ++i) guard.LockShared();
  std::thread writer([&] {
    guard.Lock();
    log.Add("writer in");
    guard.Unlock();
  });
  ASSERT_TRUE(WaitUntil([&] { return guard.WriterCount() == 1; }));
  std::thread late_reader([&] {
    guard.LockShared();
    log.Add("reader4 in");
    guard.UnlockShared();
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(log.Get().empty()) << "neither the writer nor the late reader may enter yet";
  guard.UnlockShared();
  guard.UnlockShared();
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(log.Get().empty());
  guard.UnlockShared();  // last early reader out: the writer enters
  writer.join();
  late_reader.join();
  EXPECT_EQ(log.Get(), (std::vector<std::string>{"writer in", "reader4 in"}));
  EXPECT_EQ(guard.ReaderCount(), 0);
  EXPECT_EQ(guard.WriterCount(), 0);
  EXPECT_FALSE(guard.WriterActive());
}

TEST(RWGuardTest, QueuedWritersAllGoBeforeWaitingReaders) {
  RWGuard guard;
  EventLog log;
  guard.LockShared();
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([&] {
      guard.Lock();
      log.Add("w");
      std::this_thread::sleep_for(10ms);
      guard.Unlock();
    });
  }
  ASSERT_TRUE(WaitUntil([&] { return guard.WriterCount() == 2; }));
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      guard.LockShared();
      log.Add("r");
      guard.UnlockShared();
    });
  }
  std::this_thread::sleep_for(30ms);
  guard.UnlockShared();
  for (auto& t : writers) t.join();
  for (auto& t : readers) t.join();
  EXPECT_EQ(log.Get(), (std::vector<std::string>{"w", "w", "r", "r", "r"}));
}

TEST(RWGuardTest, ExclusiveSideBlocksReadersUntilUnlock) {
  RWGuard guard;
  guard.Lock();  // no holder: returns at once
  std::atomic<bool> entered{false};
  std::thread reader([&] {
    RWGuard::SharedScope scope(&guard);
    entered = true;
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(entered.load());
  guard.Unlock();
  reader.join();
  EXPECT_TRUE(entered.load());
}

TEST(RWGuardTest, UnbalancedReleasesChangeNothingAndScopesRelease) {
  RWGuard guard;
  guard.Unlock();
  guard.UnlockShared();
  EXPECT_EQ(guard.ReaderCount(), 0);
  EXPECT_EQ(guard.WriterCount(), 0);
  {
    RWGuard::UniqueScope a(&guard);
    EXPECT_TRUE(a.owns());
    RWGuard::UniqueScope b(std::move(a));
    EXPECT_FALSE(a.owns());
    EXPECT_TRUE(b.owns());
    EXPECT_TRUE(guard.WriterActive());
  }
  EXPECT_FALSE(guard.WriterActive());
  EXPECT_EQ(guard.WriterCount(), 0);
  { RWGuard::Scope s(&guard); }
  {
    RWGuard::SharedScope s1(&guard);
    RWGuard::SharedScope s2(&guard);
    EXPECT_EQ(guard.ReaderCount(), 2);
  }
  EXPECT_EQ(guard.ReaderCount(), 0);
  // Works with the standard lock adaptors.
  { std::shared_lock<RWGuard> shared(guard); EXPECT_EQ(guard.ReaderCount(), 1); }
  { std::unique_lock<RWGuard> unique(guard); EXPECT_TRUE(guard.WriterActive()); }
  EXPECT_FALSE(guard.WriterActive());
}

class Owned : public AliveGuard {
 public:
  explicit Owned(std::atomic<int>* destroyed) : destroyed_(destroyed) {}
  ~Owned() override {
    Invalidate();  // first, before members go
    destroyed_->fetch_add(1);
  }
  int value = 17;

 private:
  std::atomic<int>* destroyed_;
};

TEST(AliveGuardTest, HandleOfDestroyedObjectYieldsNull) {
  std::atomic<int> destroyed{0};
  auto* object = new Owned(&destroyed);
  AliveGuard::Handle handle = object->GetHandle();
  {
    AliveGuard::Ref ref = handle.Lock();
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref.As<Owned>()->value, 17);
  }
  delete object;
  EXPECT_EQ(destroyed.load(), 1);
  AliveGuard::Ref ref = handle.Lock();  // touches only the shared guard
  EXPECT_FALSE(ref);
  EXPECT_EQ(ref.get(), nullptr);
  EXPECT_FALSE(AliveGuard::Handle().Lock());
}

TEST(AliveGuardTest, DestructionWaitsForARefAndLaterRefsYieldNull) {
  std::atomic<int> destroyed{0};
  auto* object = new Owned(&destroyed);
  AliveGuard::Handle handle = object->GetHandle();
  std::promise<void> holding;
  std::promise<void> release;
  std::atomic<int> seen_value{0};
  std::thread holder([&] {
    AliveGuard::Ref ref = handle.Lock();
    holding.set_value();
    release.get_future().wait();
    seen_value = ref.As<Owned>()->value;  // still usable: destruction waits
  });
  holding.get_future().wait();
  std::thread destroyer([&] { delete object; });
  // Gives the destroyer time to start waiting (a loaded machine can hold a new
  // thread back for tens of milliseconds).
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(destroyed.load(), 0);
  std::atomic<bool> late_done{false};
  bool late_got_object = true;
  std::thread late([&] {
    AliveGuard::Ref ref = handle.Lock();  // waits behind the destructor
    late_got_object = static_cast<bool>(ref);
    late_done = true;
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(late_done.load());
  release.set_value();
  holder.join();
  destroyer.join();
  late.join();
  EXPECT_EQ(seen_value.load(), 17);
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_FALSE(late_got_object);
}

TEST(AliveGuardTest, GuardedTaskRunsOnlyWhileOwnerLives) {
  std::atomic<int> destroyed{0};
  auto object = std::make_unique<Owned>(&destroyed);
  int runs = 0;
  std::function<void()> task = MakeGuardedTask(object.get(), [&] { ++runs; });
  task();
  object.reset();
  task();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(MakeGuardedTask(nullptr, [] {}));
  Owned other(&destroyed);
  EXPECT_FALSE(MakeGuardedTask(&other, nullptr));
}

TEST(AliveGuardTest, CopiesOfAGuardedTaskShareItsFate) {
  std::atomic<int> destroyed{0};
  auto object = std::make_unique<Owned>(&destroyed);
  int runs = 0;
  std::function<void()> task = MakeGuardedTask(object.get(), [&] { ++runs; });
  std::function<void()> copy = task;
  std::function<void()> moved = std::move(copy);
  task();
  moved();
  EXPECT_EQ(runs, 2);
  object.reset();
  task();
  moved();
  EXPECT_EQ(runs, 2);
}

TEST(AliveGuardTest, AliasesAreTheSameGuard) {
  static_assert(std::is_same_v<OwnerGuard, AliveGuard>);
  static_assert(std::is_same_v<LifeGuard, AliveGuard>);
  static_assert(std::is_same_v<WeakSelfHolder, AliveGuard>);
  static_assert(std::is_same_v<LifetimeGuard, AliveGuard>);
  static_assert(std::is_same_v<OwnerToken, WeakSelfHandle>);
  static_assert(std::is_same_v<OwnerAccess, LockedSelf>);
  std::atomic<int> destroyed{0};
  auto object = std::make_unique<Owned>(&destroyed);
  OwnerToken token = object->GetToken();
  EXPECT_EQ(token.Acquire().owner(), object.get());
}

struct Counter : AliveGuard {
  ~Counter() override { Invalidate(); }
  std::atomic<int> hits{0};
};

TEST(GuardedStaticTest, SharedInstanceWhileTheProcessRuns) {
  AliveGuard::Ref a = GuardedStatic<Counter>::Access();
  AliveGuard::Ref b = GuardedStatic<Counter>::Access();
  ASSERT_TRUE(a);
  EXPECT_EQ(a.get(), b.get());
  a.As<Counter>()->hits++;
  EXPECT_GE(b.As<Counter>()->hits.load(), 1);
}

struct ExitProbe : AliveGuard {
  ~ExitProbe() override { Invalidate(); }
};

void CheckAfterStaticDestruction() {
  // Registered before the static's first access, so it runs after the
  // static's own exit-time destruction.
  std::_Exit(GuardedStatic<ExitProbe>::Access() ? 1 : 42);
}

TEST(GuardedStaticTest, AccessDuringProcessExitYieldsNull) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit(&CheckAfterStaticDestruction);
        if (!GuardedStatic<ExitProbe>::Access()) std::_Exit(2);
        std::exit(0);
      },
      ::testing::ExitedWithCode(42), "");
}

}  // namespace
}  // namespace vedodado
