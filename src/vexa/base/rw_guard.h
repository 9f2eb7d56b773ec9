// Reader/writer guard with writer preference, built from one mutex and two
// condition variables. Not re-entrant on either side; the mutex is never held
// while guarded work runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vedodado {

class RWGuard {
 public:
  RWGuard() = default;
  RWGuard(const RWGuard&) = delete;
  RWGuard& operator=(const RWGuard&) = delete;
  ~RWGuard() = default;

  // Shared side: waits while any writer is waiting or holding.
  void LockShared();
  // Leaves the shared side; the last reader out wakes one writer. Unbalanced
  // calls change nothing.
  void UnlockShared();
  // Exclusive side: counts itself as a writer at once (holding back new
  // readers), then waits for the readers and any other writer to leave.
  void Lock();
  // Leaves the exclusive side: hands over to the next writer, or wakes every
  // reader when no writer is left. Unbalanced calls change nothing.
  void Unlock();

  // Standard shared-mutex shape, so std::lock_guard / std::unique_lock /
  // std::shared_lock work over an RWGuard.
  void lock() { Lock(); }
  void unlock() { Unlock(); }
  void lock_shared() { LockShared(); }
  void unlock_shared() { UnlockShared(); }

  // Snapshot of the counters, for diagnostics and tests.
  int32_t ReaderCount() const { return readers_.load(std::memory_order_relaxed); }
  int32_t WriterCount() const { return writers_.load(std::memory_order_relaxed); }
  bool WriterActive() const { return writer_active_.load(std::memory_order_relaxed); }

  // Exclusive side for the scope's lifetime.
  class Scope {
   public:
    explicit Scope(RWGuard* guard) : guard_(guard) { guard_->Lock(); }
    ~Scope() { guard_->Unlock(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    RWGuard* guard_;
  };

  // Movable exclusive scope; releases only while it owns the side.
  class UniqueScope {
   public:
    explicit UniqueScope(RWGuard* guard) : guard_(guard) {
      guard_->Lock();
      owns_ = true;
    }
    UniqueScope(UniqueScope&& other) noexcept
        : guard_(other.guard_), owns_(other.owns_) {
      other.guard_ = nullptr;
      other.owns_ = false;
    }
    UniqueScope& operator=(UniqueScope&& other) noexcept {
      if (this != &other) {
        Release();
        guard_ = other.guard_;
        owns_ = other.owns_;
        other.guard_ = nullptr;
        other.owns_ = false;
      }
      return *this;
    }
    ~UniqueScope() { Release(); }
    bool owns() const { return owns_; }
    void Release() {
      if (owns_ && guard_) guard_->Unlock();
      owns_ = false;
    }

   private:
    RWGuard* guard_;
    bool owns_ = false;
  };

  // Shared side for the scope's lifetime.
  class SharedScope {
   public:
    explicit SharedScope(RWGuard* guard) : guard_(guard) {
      guard_->LockShared();
      owns_ = true;
    }
    ~SharedScope() {
      if (owns_) guard_->UnlockShared();
    }
    SharedScope(const SharedScope&) = delete;
    SharedScope& operator=(const SharedScope&) = delete;

   private:
    RWGuard* guard_;
    bool owns_ = false;
  };

 private:
  std::mutex mutex_;
  std::condition_variable readers_gate_;
  std::condition_variable writers_gate_;
  std::atomic<int32_t> readers_{0};
  std::atomic<int32_t> writers_{0};
  std::atomic<bool> writer_active_{false};
};

}  // namespace vedodado
