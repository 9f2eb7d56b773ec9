// Repeating timer: each tick is a delayed task on a TaskQueue, and the
// callback runs on that queue's worker. The next tick is scheduled at the
// start of each tick; a tick that arrives after the timer went does nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "src/vexa/base/alive_guard.h"

namespace vedodado {

class TaskQueue;

class Timer : public AliveGuard {
 public:
  static constexpr int32_t kDefaultIntervalMs = 2000;

  Timer();
  // Stops the timer and waits for a callback in progress on another thread.
  // Destroying the timer from inside its own callback is allowed: the
  // callback finishes, no further tick runs.
  ~Timer() override;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Refused (false) while running.
  bool SetTaskQueue(std::weak_ptr<TaskQueue> queue);
  // (Re)starts the timer. interval_ms 0 keeps the current interval. An
  // interval of 0 or below is refused: the timer is left as it was and false
  // is returned. With `immediate` the callback also runs as soon as the
  // queue reaches it, and the period restarts from there.
  bool Start(std::function<void()> callback, int32_t interval_ms, bool immediate);
  // Stops the timer and withdraws its scheduled tick; does not wait for a
  // tick in progress.
  void Stop();
  bool IsRunning() const { return running_.load(); }
  // Stores the interval (taken at the next re-arm). 0 or below is refused.
  bool SetInterval(int32_t interval_ms);
  int32_t Interval() const { return interval_ms_.load(); }

 private:
  using Callback = std::shared_ptr<const std::function<void()>>;
  struct Tick {
    Timer* timer;
    Callback callback;
    void operator()() const;
  };

  // Both with arm_mutex_ held. Ticks carry shared copies of the callback, so
  // a tick dropped by the queue under the lock never runs the callback's
  // destructor there.
  void CancelLocked();
  void PostTicksLocked(const Callback& callback, bool immediate);
  std::function<void()> Guarded(Tick tick) const;

  std::weak_ptr<TaskQueue> queue_;
  const int64_t task_id_;
  // Serialises arming against stopping: a tick re-arms only while the timer
  // runs, and a Stop that returns leaves no tick scheduled behind it.
  // Recursive: a callback destroyed under it may stop or start the timer.
  std::recursive_mutex arm_mutex_;
  std::atomic<bool> running_{false};
  std::atomic<int32_t> interval_ms_{kDefaultIntervalMs};
};

}  // namespace vedodado
