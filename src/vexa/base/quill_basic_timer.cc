#include "src/vexa/base/quill_basic_timer.h"

#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"

namespace vedodado {

namespace {

// The timer whose callback the calling thread is running, if any.
thread_local const Timer* t_timer_in_callback = nullptr;

}  // namespace

Timer::Timer() : task_id_(TaskQueue::NewTaskId()) {}

Timer::~Timer() {
  Stop();
  if (t_timer_in_callback == this) {
    // Destroyed from its own callback: this thread holds the timer's shared
    // side through the running tick.
    t_timer_in_callback = nullptr;
    InvalidateHoldingRef();
  } else {
    Invalidate();
  }
}

bool Timer::SetTaskQueue(std::weak_ptr<TaskQueue> queue) {
  if (running_.load()) return false;
  queue_ = std::move(queue);
  return true;
}

bool Timer::SetInterval(int32_t interval_ms) {
  if (interval_ms <= 0) {
    VD_LOG(kLogWarning) << "timer interval refused, interval_ms:" << interval_ms;
    return false;
  }
  interval_ms_.store(interval_ms);
  return true;
}

bool Timer::Start(std::function<void()> callback, int32_t interval_ms, bool immediate) {
  if (interval_ms < 0 || (interval_ms == 0 && interval_ms_.load() <= 0)) {
    VD_LOG(kLogWarning) << "timer start refused, interval_ms:" << interval_ms;
    return false;
  }
  const Callback shared =
      callback ? std::make_shared<const std::function<void()>>(std::move(callback)) : nullptr;
  std::lock_guard<std::recursive_mutex> lock(arm_mutex_);
  running_.exchange(false);
  CancelLocked();
  running_.exchange(true);
  if (interval_ms != 0) interval_ms_.store(interval_ms);
  PostTicksLocked(shared, immediate);
  return true;
}

void Timer::Stop() {
  std::lock_guard<std::recursive_mutex> lock(arm_mutex_);
  running_.exchange(false);
  CancelLocked();
}

void Timer::CancelLocked() {
  if (std::shared_ptr<TaskQueue> queue = queue_.lock()) queue->CancelTask(task_id_);
}

void Timer::PostTicksLocked(const Callback& callback, bool immediate) {
  if (std::shared_ptr<TaskQueue> queue = queue_.lock()) {
    const int64_t delay_ns = static_cast<int64_t>(interval_ms_.load()) * 1000000;
    queue->PostDelayedTask(VD_FROM_HERE, delay_ns, Guarded(Tick{this, callback}), task_id_);
  }
  if (immediate) {
    if (std::shared_ptr<TaskQueue> queue = queue_.lock()) {
      queue->PostTask(VD_FROM_HERE, Guarded(Tick{this, callback}));
    }
  }
}

std::function<void()> Timer::Guarded(Tick tick) const {
  if (!tick.timer || !tick.callback) return {};
  return [handle = GetHandle(), tick = std::move(tick)]() {
    AliveGuard::Ref ref = handle.Lock();
    if (ref) tick();
  };
}

void Timer::Tick::operator()() const {
  // Re-arm first: withdraws a waiting tick and schedules the next one an
  // interval from now, unless a Stop came first.
  {
    std::lock_guard<std::recursive_mutex> lock(timer->arm_mutex_);
    if (timer->running_.load()) {
      timer->CancelLocked();
      timer->PostTicksLocked(callback, false);
    }
  }
  struct InCallback {
    explicit InCallback(const Timer* timer) : previous(t_timer_in_callback) {
      t_timer_in_callback = timer;
    }
    // The timer may be gone by now; only the thread-local is touched.
    ~InCallback() { t_timer_in_callback = previous; }
    const Timer* previous;
  } in_callback(timer);
  (*callback)();
}

}  // namespace vedodado
