#include "src/vexa/base/alive_guard.h"

namespace vedodado {

AliveGuard::Ref& AliveGuard::Ref::operator=(Ref&& other) noexcept {
  if (this != &other) {
    Release();
    guard_ = std::move(other.guard_);
    ptr_ = other.ptr_;
    other.ptr_ = nullptr;
  }
  return *this;
}

void AliveGuard::Ref::Release() {
  if (guard_) {
    guard_->UnlockShared();
    guard_.reset();
  }
  ptr_ = nullptr;
}

AliveGuard::Ref AliveGuard::Handle::Lock() const {
  Ref ref;
  ref.guard_ = guard_;
  if (ref.guard_) ref.guard_->LockShared();
  if (alive_ && *alive_) ref.ptr_ = self_;
  return ref;
}

AliveGuard::AliveGuard()
    : guard_(std::make_shared<RWGuard>()), alive_(std::make_shared<bool>(true)), self_(this) {}

AliveGuard::~AliveGuard() {
  Invalidate();
  alive_.reset();
  guard_.reset();
}

AliveGuard::Handle AliveGuard::GetHandle() const {
  Handle handle;
  handle.guard_ = guard_;
  handle.alive_ = alive_;
  handle.self_ = self_.load(std::memory_order_relaxed);
  return handle;
}

void AliveGuard::Invalidate() {
  // Later calls (the base destructor's) change nothing and take no lock, so
  // an owner invalidated from inside its own guarded section can finish.
  if (invalidated_.exchange(true)) return;
  guard_->Lock();
  *alive_ = false;
  self_.store(nullptr, std::memory_order_relaxed);
  guard_->Unlock();
}

void AliveGuard::InvalidateHoldingRef() {
  guard_->UnlockShared();
  Invalidate();
  guard_->LockShared();
}

std::function<void()> MakeGuardedTask(const AliveGuard* owner, std::function<void()> task) {
  if (!owner || !task) return {};
  return [handle = owner->GetHandle(), task = std::move(task)]() {
    AliveGuard::Ref ref = handle.Lock();
    if (ref) task();
  };
}

}  // namespace vedodado
