#include "webrtc/rtc_base/task_queue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "src/vexa/base/adaptive_mutex.h"
#include "src/vexa/base/spin_wait.h"
#include "webrtc/rtc_base/event.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/time_utils.h"

namespace rtc {
namespace {
thread_local TaskQueue* t_current_queue = nullptr;
}  // namespace

// Shared by the queue object and its thread, so that the thread can finish
// its current task safely after a queue destroyed itself.
struct TaskQueue::State {
  // Posters hold it for a few instructions: contended, they spin briefly
  // rather than sleep.
  vedodado::AdaptiveMutex mutex;
  std::condition_variable_any cv;
  std::deque<std::unique_ptr<webrtc::QueuedTask>> ready;
  // The tasks the thread took from `ready` in one swap; it runs them one by
  // one under batch_mutex alone, without contending with posters for
  // `mutex`. They precede everything in `ready`. Whoever takes both locks
  // takes `mutex` first.
  std::mutex batch_mutex;
  std::deque<std::unique_ptr<webrtc::QueuedTask>> batch;
  // Keyed by (due time in ms, posting sequence).
  std::map<std::pair<int64_t, uint64_t>, std::unique_ptr<webrtc::QueuedTask>>
      delayed;
  uint64_t sequence = 0;
  bool quit = false;
  // The thread sleeps on cv: only then does a post signal it.
  bool waiting = false;
  // Bumped under `mutex` by every post: before it sleeps the thread spins
  // briefly watching it without the lock.
  std::atomic<uint32_t> posts{0};
  std::atomic<PlatformThreadId> tid{0};
  std::thread thread;
};

TaskQueue::TaskQueue(const std::string& queue_name, int priority)
    : name_(queue_name), state_(std::make_shared<State>()) {
  const int level = priority == HIGH ? 15 : priority == LOW ? -1 : 0;
  Event started;
  state_->thread = std::thread([state = state_, this, level, &started] {
    t_current_queue = this;
    state->tid.store(CurrentThreadId());
    SetCurrentThreadName(name_.c_str());
    if (level != 0 && !SetThreadPriorityLevel(CurrentThreadId(), level)) {
      RTC_LOG(LS_WARNING) << "task queue " << name_
                          << " could not apply priority " << level;
    }
    started.Set();
    Loop(state);
  });
  started.Wait(Event::kForever);
}

TaskQueue::~TaskQueue() {
  std::deque<std::unique_ptr<webrtc::QueuedTask>> batch;
  std::deque<std::unique_ptr<webrtc::QueuedTask>> ready;
  std::map<std::pair<int64_t, uint64_t>, std::unique_ptr<webrtc::QueuedTask>>
      delayed;
  {
    std::lock_guard<vedodado::AdaptiveMutex> lock(state_->mutex);
    state_->quit = true;
    {
      std::lock_guard<std::mutex> batch_lock(state_->batch_mutex);
      batch.swap(state_->batch);
    }
    ready.swap(state_->ready);
    delayed.swap(state_->delayed);
  }
  state_->cv.notify_all();
  // Tasks not yet run are deleted here, on the destroying thread.
  batch.clear();
  ready.clear();
  delayed.clear();
  if (IsCurrent()) {
    t_current_queue = nullptr;
    state_->thread.detach();
  } else {
    state_->thread.join();
  }
}

void TaskQueue::Loop(std::shared_ptr<State> state) {
  std::unique_lock<vedodado::AdaptiveMutex> lock(state->mutex);
  bool spun = false;
  while (!state->quit) {
    int64_t now = 0;
    if (!state->delayed.empty()) {
      now = TimeMillis();
      while (!state->delayed.empty() && state->delayed.begin()->first.first <= now) {
        state->ready.push_back(std::move(state->delayed.begin()->second));
        state->delayed.erase(state->delayed.begin());
      }
    }
    if (!state->ready.empty()) {
      {
        std::lock_guard<std::mutex> batch_lock(state->batch_mutex);
        state->batch.swap(state->ready);  // the batch is empty here
      }
      lock.unlock();
      for (;;) {
        std::unique_ptr<webrtc::QueuedTask> task;
        {
          std::lock_guard<std::mutex> batch_lock(state->batch_mutex);
          if (state->batch.empty()) break;  // run, or taken by the destructor
          task = std::move(state->batch.front());
          state->batch.pop_front();
        }
        if (!task->Run()) task.release();  // the task owns itself now
        task.reset();
      }
      lock.lock();
      spun = false;
      continue;
    }
    if (!spun) {
      // A post that closely follows the last task is taken without a sleep;
      // either way the loop looks again before it sleeps.
      spun = true;
      const uint32_t seen = state->posts.load(std::memory_order_relaxed);
      lock.unlock();
      vedodado::SpinBriefly(
          [&state, seen] { return state->posts.load(std::memory_order_relaxed) == seen; });
      lock.lock();
      continue;
    }
    spun = false;
    state->waiting = true;
    if (state->delayed.empty()) {
      state->cv.wait(lock);
    } else {
      const int64_t wait = state->delayed.begin()->first.first - now;
      state->cv.wait_for(lock, std::chrono::milliseconds(wait));
    }
    state->waiting = false;
  }
  t_current_queue = nullptr;
}

TaskQueue* TaskQueue::Current() { return t_current_queue; }

bool TaskQueue::IsCurrent() const { return t_current_queue == this; }

void TaskQueue::PostTask(std::unique_ptr<webrtc::QueuedTask> task) {
  if (!task) return;
  std::shared_ptr<State> signal;
  {
    State& state = *state_;
    std::lock_guard<vedodado::AdaptiveMutex> lock(state.mutex);
    if (state.quit) return;  // the task is deleted on return
    state.ready.push_back(std::move(task));
    state.posts.store(state.posts.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (state.waiting) {
      state.waiting = false;  // one signal wakes it; later posts need none
      signal = state_;
    }
  }
  // Signalled after the unlock, so the woken thread does not block on the
  // lock. The reference keeps the state alive: by now a task may have
  // destroyed this queue and its thread may have ended.
  if (signal) signal->cv.notify_one();
}

void TaskQueue::PostDelayedTask(std::unique_ptr<webrtc::QueuedTask> task,
                                uint32_t milliseconds) {
  if (!task) return;
  std::shared_ptr<State> signal;
  {
    State& state = *state_;
    std::lock_guard<vedodado::AdaptiveMutex> lock(state.mutex);
    if (state.quit) return;
    const int64_t due = TimeMillis() + milliseconds;
    state.delayed.emplace(std::make_pair(due, state.sequence++), std::move(task));
    // A sleeping thread recomputes its wait.
    if (state.waiting) {
      state.waiting = false;
      signal = state_;
    }
  }
  if (signal) signal->cv.notify_one();
}

PlatformThreadId TaskQueue::thread_id() const { return state_->tid.load(); }

bool TaskQueue::SetPriority(int level) {
  return SetThreadPriorityLevel(state_->tid.load(), level);
}

}  // namespace rtc
