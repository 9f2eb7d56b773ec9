// Liveness guard: lets other threads reach an object only while it lives.
// Anyone may copy the object's Handle; Handle::Lock yields a Ref that gives
// the object pointer while the object lives and holds off the end of its
// destruction until the Ref goes. An owner calls Invalidate first thing in
// its destructor, before its members go; the base destructor repeats it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <thread>

#include "src/vexa/base/rw_guard.h"

namespace vedodado {

class AliveGuard {
 public:
  // Access to the object for as long as the Ref exists (shared side held).
  class Ref {
   public:
    Ref() = default;
    Ref(Ref&& other) noexcept : guard_(std::move(other.guard_)), ptr_(other.ptr_) {
      other.ptr_ = nullptr;
    }
    Ref& operator=(Ref&& other) noexcept;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { Release(); }

    // The object, or null when it was already invalidated.
    AliveGuard* get() const { return ptr_; }
    AliveGuard* owner() const { return ptr_; }
    template <typename T>
    T* As() const {
      return static_cast<T*>(ptr_);
    }
    explicit operator bool() const { return ptr_ != nullptr; }
    // Gives the shared side back early.
    void Release();

   private:
    friend class AliveGuard;
    std::shared_ptr<RWGuard> guard_;
    AliveGuard* ptr_ = nullptr;
  };

  // Copyable weak handle; stays valid after the object has been freed.
  class Handle {
   public:
    Handle() = default;
    // Takes the shared side (waiting while a destructor waits or runs), then
    // reads the alive flag.
    Ref Lock() const;
    Ref Acquire() const { return Lock(); }
    bool empty() const { return !guard_; }

   private:
    friend class AliveGuard;
    std::shared_ptr<RWGuard> guard_;
    std::shared_ptr<bool> alive_;
    AliveGuard* self_ = nullptr;
  };

  AliveGuard();
  virtual ~AliveGuard();
  AliveGuard(const AliveGuard&) = delete;
  AliveGuard& operator=(const AliveGuard&) = delete;

  Handle GetHandle() const;
  Handle GetToken() const { return GetHandle(); }
  // Waits for every Ref to end, then marks the object dead. Idempotent. Must
  // not run on a thread that holds a Ref of this object.
  void Invalidate();

 protected:
  // Invalidate for an owner destroyed from inside one of its own guarded
  // sections: the calling thread holds exactly one Ref of this object. The
  // Ref's shared side is given back while the exclusive side is taken (so
  // Refs of other threads are still waited for) and taken again afterwards,
  // for the Ref to release.
  void InvalidateHoldingRef();

 private:
  std::shared_ptr<RWGuard> guard_;
  std::shared_ptr<bool> alive_;
  std::atomic<AliveGuard*> self_;
  std::atomic<bool> invalidated_{false};
};

// The same guard under the names other components use for it.
using OwnerGuard = AliveGuard;
using OwnerToken = AliveGuard::Handle;
using OwnerAccess = AliveGuard::Ref;
using LifeGuard = AliveGuard;
using LifetimeGuard = AliveGuard;
using WeakSelfHolder = AliveGuard;
using WeakSelfHandle = AliveGuard::Handle;
using LockedSelf = AliveGuard::Ref;

// Wraps a task so that it runs only while the owner lives, holding the
// owner's shared side while it runs. A null owner or an empty task gives an
// empty closure.
std::function<void()> MakeGuardedTask(const AliveGuard* owner, std::function<void()> task);

// A process-wide static object behind an AliveGuard: created on first access
// (thread-safe), destroyed at process exit; accesses during and after that
// destruction yield a null Ref instead of touching destroyed memory.
template <typename T>
class GuardedStatic {
 public:
  static AliveGuard::Ref Access() {
    Holder& holder = Instance();
    AliveGuard::Handle handle;
    holder.Acquire();
    if (!holder.destroyed) handle = holder.object()->GetHandle();
    holder.Release();
    return handle.Lock();
  }

 private:
  // Trivially destructible: the flag stays readable after the object went.
  struct Holder {
    std::atomic<int32_t> spin{0};
    bool destroyed = false;
    alignas(T) unsigned char storage[sizeof(T)];

    T* object() { return std::launder(reinterpret_cast<T*>(storage)); }
    void Acquire() {
      uint32_t attempts = 0;
      int32_t expected = 0;
      while (!spin.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
        expected = 0;
        if (++attempts == 4000) {
          attempts = 0;
          std::this_thread::yield();
        }
      }
    }
    void Release() { spin.store(0, std::memory_order_release); }
  };

  static Holder& Storage() {
    static Holder holder;
    return holder;
  }
  static Holder& Instance() {
    static const bool created = [] {
      new (Storage().storage) T();
      std::atexit(&Destroy);
      return true;
    }();
    (void)created;
    return Storage();
  }
  static void Destroy() {
    Holder& holder = Storage();
    holder.Acquire();
    holder.destroyed = true;
    holder.Release();
    holder.object()->~T();
  }
};

}  // namespace vedodado
