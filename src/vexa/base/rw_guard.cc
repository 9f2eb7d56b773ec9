#include "src/vexa/base/rw_guard.h"

namespace vedodado {

void RWGuard::LockShared() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (writers_.load(std::memory_order_relaxed) > 0) readers_gate_.wait(lock);
  readers_.fetch_add(1, std::memory_order_relaxed);
}

void RWGuard::UnlockShared() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (readers_.load(std::memory_order_relaxed) > 0) {
    if (readers_.fetch_sub(1, std::memory_order_relaxed) == 1) writers_gate_.notify_one();
  }
}

void RWGuard::Lock() {
  std::unique_lock<std::mutex> lock(mutex_);
  writers_.fetch_add(1, std::memory_order_relaxed);
  while (readers_.load(std::memory_order_relaxed) > 0 ||
         writer_active_.load(std::memory_order_relaxed)) {
    writers_gate_.wait(lock);
  }
  writer_active_.store(true, std::memory_order_relaxed);
}

void RWGuard::Unlock() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (writers_.load(std::memory_order_relaxed) > 0) {
    writer_active_.store(false, std::memory_order_relaxed);
    if (writers_.fetch_sub(1, std::memory_order_relaxed) == 1) {
      readers_gate_.notify_all();
    } else {
      writers_gate_.notify_one();
    }
  }
}

}  // namespace vedodado
