#include "webrtc/rtc_base/event.h"

#include <chrono>

namespace rtc {

void Event::Set() {
  std::lock_guard<std::mutex> lock(mutex_);
  signaled_ = true;
  // Notify under the lock: a waiter may destroy the event right after it
  // wakes.
  if (manual_reset_) {
    cv_.notify_all();
  } else {
    cv_.notify_one();
  }
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  signaled_ = false;
}

bool Event::Wait(int give_up_after_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (give_up_after_ms == kForever) {
    cv_.wait(lock, [this] { return signaled_; });
  } else if (!cv_.wait_for(lock, std::chrono::milliseconds(give_up_after_ms),
                           [this] { return signaled_; })) {
    return false;
  }
  if (!manual_reset_) signaled_ = false;
  return true;
}

}  // namespace rtc
