#include "src/vexa/base/vx_pooled_task_queue.h"

#include <algorithm>

#include "src/vexa/base/linked_reverse.h"
#include "src/vexa/base/spin_wait.h"
#include "src/vexa/base/vx_clock.h"
#include "src/vexa/base/vx_thread_pool.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

std::unique_ptr<VXPooledTaskQueue> CreatePooledTaskQueue(const std::string& name,
                                                         int32_t priority, int32_t type,
                                                         VXThreadPool* pool,
                                                         std::shared_ptr<VXSystemClock> clock) {
  switch (type) {
    case kSerial:
      return std::make_unique<VXSerialPooledTaskQueue>(name, priority, pool, std::move(clock));
    case kConcurrent:
      return std::make_unique<VXConcurrentPooledTaskQueue>(name, priority, pool, std::move(clock));
  }
  RTC_LOG(LS_ERROR) << "invalid VXTaskQueueType: " << type;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Serial queue

VXSerialPooledTaskQueue::VXSerialPooledTaskQueue(const std::string& name, int32_t priority,
                                                 VXThreadPool* pool,
                                                 std::shared_ptr<VXSystemClock> clock)
    : VXPooledTaskQueue(name, priority), pool_(pool), clock_(std::move(clock)) {}

VXSerialPooledTaskQueue::~VXSerialPooledTaskQueue() {
  quitting_ = true;
  wait_until_idle();
}

int64_t VXSerialPooledTaskQueue::now_ms() const { return clock_->now() / 1000000; }

void VXSerialPooledTaskQueue::post_task(std::unique_ptr<VXQueuedTask> task) {
  if (quitting_) {
    RTC_LOG(LS_ERROR) << "task queue" << name() << " is quiting ";
    return;  // the task is deleted unrun
  }
  if (!task) return;
  VXQueuedTask* node = task.release();
  node->pooled_time_ = now_ms();
  node->pooled_order_ = order_.fetch_add(1, std::memory_order_relaxed);
  // Only a post to an idle queue asks for a job: while the inbox holds a
  // task or the dispatch is held, a job is on its way or running. That job
  // is counted before the task can be seen, so that the queue never looks
  // idle (and may be destroyed) while this post still has to submit it.
  bool counted = false;
  uintptr_t word = inbox_.load(std::memory_order_relaxed);
  do {
    if (word == 0 && !counted) {
      ++outstanding_;
      counted = true;
    }
    node->pooled_next_ = reinterpret_cast<VXQueuedTask*>(word & ~kFlags);
  } while (!inbox_.compare_exchange_weak(word, reinterpret_cast<uintptr_t>(node) | (word & kFlags),
                                         std::memory_order_release, std::memory_order_relaxed));
  if (word == 0) {
    request_dispatch();
  } else if (counted) {
    // Another post got there first.
    std::lock_guard<std::mutex> lock(mutex_);
    if (--outstanding_ == 0) idle_.notify_all();
  }
}

void VXSerialPooledTaskQueue::request_dispatch() {
  if (pool_->submit(this, nullptr) == 0) return;
  // The pool is stopping: nothing would ever run what waits here.
  RTC_LOG(LS_ERROR) << "task queue " << name() << " submitTask fail!, order id is: "
                    << order_.load(std::memory_order_relaxed);
  VXQueuedTask* taken = nullptr;
  VXQueuedTask* inbox = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A running dispatch still runs them.
    if ((inbox_.load(std::memory_order_relaxed) & kDispatching) == 0) {
      taken = std::exchange(taken_, nullptr);
      inbox = take_inbox();
    }
    if (--outstanding_ == 0) idle_.notify_all();
  }
  delete_all(taken);
  delete_all(inbox);
}

void VXSerialPooledTaskQueue::delete_all(VXQueuedTask* list) {
  while (list) delete std::exchange(list, list->pooled_next_);
}

void VXSerialPooledTaskQueue::post_task_and_wait(std::unique_ptr<VXQueuedTask> task) {
  post_task(std::move(task));
  wait_until_idle();
}

void VXSerialPooledTaskQueue::post_delayed_task(std::unique_ptr<VXQueuedTask> task,
                                                int32_t delay_ms) {
  if (quitting_) {
    RTC_LOG(LS_ERROR) << "task queue" << name() << " is quiting ";
    return;
  }
  if (!task) return;
  const int64_t due = (clock_->now() + static_cast<int64_t>(delay_ms) * 1000000) / 1000000;
  std::unique_ptr<VXQueuedTask> refused;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t order = order_.fetch_add(1, std::memory_order_relaxed);
    const std::pair<int64_t, int64_t> key(due, order);
    delayed_.emplace(key, PoolTaskRecord{std::move(task), this, due, 0, order, false});
    // A wake-up job makes sure a dispatch happens at the due time.
    ++outstanding_;
    if (pool_->submit_delayed(this, nullptr, delay_ms) != 0) {
      --outstanding_;
      RTC_LOG(LS_ERROR) << "task queue " << name()
                        << " submitDelayedTask fail, order index is : " << order;
      // Nothing would wake the queue for it.
      auto it = delayed_.find(key);
      refused = std::move(it->second.task);
      delayed_.erase(it);
        if (outstanding_ == 0) idle_.notify_all();
    }
  }
}

bool VXSerialPooledTaskQueue::idle() const {
  return outstanding_ == 0 && inbox_.load(std::memory_order_acquire) == 0 && !taken_ &&
         delayed_.empty();
}

void VXSerialPooledTaskQueue::wait_until_idle() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return idle(); });
}

void VXSerialPooledTaskQueue::cancel_pending() {
  VXQueuedTask* taken = nullptr;
  VXQueuedTask* inbox = nullptr;
  std::map<std::pair<int64_t, int64_t>, PoolTaskRecord> delayed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Jobs first: a post that finds the inbox emptied below asks for a job
    // of its own.
    outstanding_ -= pool_->remove_tasks_of(this);
    taken = std::exchange(taken_, nullptr);
    inbox = take_inbox();
    delayed.swap(delayed_);
    if (outstanding_ == 0) idle_.notify_all();
  }
  // Deleted before returning, but outside the lock: a task's destructor may
  // post to this queue.
  delete_all(taken);
  delete_all(inbox);
}

void VXSerialPooledTaskQueue::warn_if_late(const TaskRunTiming& timing) const {
  const int64_t delay = timing.start - timing.scheduled;
  if (delay > delay_threshold_ms_) {
    RTC_LOG(LS_WARNING) << name() << "current task delay too big: " << delay;
  }
}

bool VXSerialPooledTaskQueue::keep_going(int32_t ran, int64_t batch_start_ms,
                                         int64_t now_ms) const {
  const int32_t waiting = pool_->waiting_priority(now_ms);
  // A better job goes first, as it would against a task submitted on its
  // own; a worse one waits, as it would anyway.
  if (waiting > priority()) return false;
  if (waiting < priority()) return true;
  return ran < kBatchTasks && now_ms - batch_start_ms < kBatchMs;
}

bool VXSerialPooledTaskQueue::acquire_dispatch() {
  uintptr_t word = inbox_.load(std::memory_order_relaxed);
  while (true) {
    const bool held = (word & kDispatching) != 0;
    const uintptr_t wanted = word | (held ? kRecheck : kDispatching);
    if (inbox_.compare_exchange_weak(word, wanted, std::memory_order_acq_rel,
                                     std::memory_order_relaxed)) {
      return !held;
    }
  }
}

bool VXSerialPooledTaskQueue::release_dispatch() {
  uintptr_t expected = kDispatching;
  if (inbox_.compare_exchange_strong(expected, 0, std::memory_order_acq_rel,
                                     std::memory_order_relaxed)) {
    return true;
  }
  inbox_.fetch_and(~kRecheck, std::memory_order_acq_rel);
  return false;
}

void VXSerialPooledTaskQueue::on_task_done(const TaskRunTiming& job) {
  // Every job of the queue is a call to take up the dispatch: a post to an
  // idle queue, a delayed task's due time, or a dispatch that gave way.
  if (acquire_dispatch()) run_dispatch(job.end);
  // Under the lock: a waiter that sees the queue idle may destroy it as soon
  // as the lock is released.
  std::lock_guard<std::mutex> lock(mutex_);
  if (--outstanding_ == 0) idle_.notify_all();
}

void VXSerialPooledTaskQueue::run_dispatch(int64_t now) {
  const int64_t batch_start = now;
  int32_t ran = 0;
  while (true) {
    if (ran > 0 && !keep_going(ran, batch_start, now)) {
      // Give way: a new job of the queue takes its place on the pool.
      ++outstanding_;
      inbox_.fetch_and(~kFlags, std::memory_order_acq_rel);
      request_dispatch();
      return;
    }
    VXQueuedTask* task = nullptr;
    int64_t scheduled = 0;
    if (!take_next(now, &task, &scheduled)) {
      // After a task, a post that follows within a few microseconds is run
      // without a trip through the pool.
      if (ran > 0) {
        vedodado::SpinBriefly([this] {
          return inbox_.load(std::memory_order_relaxed) == kDispatching;
        });
      }
      if (release_dispatch()) return;
      // A post, or a delayed task's wake-up, came meanwhile.
      now = now_ms();
      continue;
    }
    // A task waiting behind the previous one counts from that one's end.
    TaskRunTiming timing;
    timing.scheduled = ran > 0 ? std::max(scheduled, now) : scheduled;
    timing.start = now;
    warn_if_late(timing);
    VXThreadPool::run_task(std::unique_ptr<VXQueuedTask>(task));
    now = now_ms();
    ++ran;
  }
}

bool VXSerialPooledTaskQueue::take_next(int64_t now, VXQueuedTask** task, int64_t* scheduled) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!taken_) taken_ = take_inbox();
  // A due delayed task goes before the immediate tasks posted after it.
  if (!delayed_.empty() && delayed_.begin()->first.first <= now &&
      (!taken_ || delayed_.begin()->second.order < taken_->pooled_order_)) {
    auto first = delayed_.begin();
    *scheduled = first->second.time;
    *task = first->second.task.release();
    delayed_.erase(first);
    return true;
  }
  if (!taken_) return false;
  *task = taken_;
  *scheduled = taken_->pooled_time_;
  taken_ = taken_->pooled_next_;
  return true;
}

VXQueuedTask* VXSerialPooledTaskQueue::take_inbox() {
  uintptr_t word = inbox_.load(std::memory_order_relaxed);
  while ((word & ~kFlags) != 0 &&
         !inbox_.compare_exchange_weak(word, word & kFlags, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
  }
  return vedodado::ReverseLinked(reinterpret_cast<VXQueuedTask*>(word & ~kFlags),
                                 &VXQueuedTask::pooled_next_);
}

// ---------------------------------------------------------------------------
// Concurrent queue

VXConcurrentPooledTaskQueue::VXConcurrentPooledTaskQueue(const std::string& name,
                                                         int32_t priority, VXThreadPool* pool,
                                                         std::shared_ptr<VXSystemClock> clock)
    : VXPooledTaskQueue(name, priority), pool_(pool), clock_(std::move(clock)) {}

VXConcurrentPooledTaskQueue::~VXConcurrentPooledTaskQueue() {
  quitting_ = true;
  wait_until_idle();
}

void VXConcurrentPooledTaskQueue::post_task(std::unique_ptr<VXQueuedTask> task) {
  if (quitting_) {
    RTC_LOG(LS_ERROR) << "task queue " << name() << " is quiting ";
    return;
  }
  const int64_t id = order_id_++;
  in_flight_++;
  if (pool_->submit(this, std::move(task)) != 0) {
    uncount(1);
    RTC_LOG(LS_ERROR) << "task queue " << name() << " submitTask fail!!, order id is: " << id;
  }
}

void VXConcurrentPooledTaskQueue::post_task_and_wait(std::unique_ptr<VXQueuedTask> task) {
  post_task(std::move(task));
  wait_until_idle();
}

void VXConcurrentPooledTaskQueue::post_delayed_task(std::unique_ptr<VXQueuedTask> task,
                                                    int32_t delay_ms) {
  if (quitting_) {
    RTC_LOG(LS_ERROR) << "task queue" << name() << " is quiting ";
    return;
  }
  const int64_t id = order_id_++;
  in_flight_++;
  if (pool_->submit_delayed(this, std::move(task), delay_ms) != 0) {
    uncount(1);
    RTC_LOG(LS_ERROR) << "task queue" << name() << "submitDelayedTask fail!!!, order id is: "
                      << id;
  }
}

void VXConcurrentPooledTaskQueue::wait_until_idle() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return in_flight_ == 0; });
}

void VXConcurrentPooledTaskQueue::cancel_pending() { uncount(pool_->remove_tasks_of(this)); }

void VXConcurrentPooledTaskQueue::on_task_done(const TaskRunTiming&) { uncount(1); }

void VXConcurrentPooledTaskQueue::uncount(int32_t n) {
  // Under the lock: a waiter that sees the count at 0 may destroy the queue
  // as soon as the lock is released.
  std::lock_guard<std::mutex> lock(mutex_);
  in_flight_ -= n;
  if (in_flight_ == 0) idle_.notify_all();
}

}  // namespace vexa
