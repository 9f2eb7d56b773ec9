#include "src/vexa/base/vx_pooled_task_queue.h"

#include <algorithm>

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
  const int64_t now = now_ms();
  vedodado::RingDeque<PoolTaskRecord>::ChunkHandle chunk;
  std::unique_lock<std::mutex> lock(mutex_);
  // A new chunk of the list is made outside the lock: other posters and the
  // pool thread reporting a task do not wait for the allocation.
  while (!chunk && immediate_.NeedsChunk(false)) {
    lock.unlock();
    chunk = vedodado::RingDeque<PoolTaskRecord>::NewChunk();
    lock.lock();
  }
  if (chunk) immediate_.GiveChunk(std::move(chunk));
  const int64_t order = order_++;
  immediate_.push_back({std::move(task), this, now, 0, order, false});
  dispatch_next();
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
  const int64_t due = (clock_->now() + static_cast<int64_t>(delay_ms) * 1000000) / 1000000;
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t order = order_++;
  delayed_.emplace(std::make_pair(due, order),
                   PoolTaskRecord{std::move(task), this, due, 0, order, false});
  publish_first_due();
  // A wake-up job makes sure a dispatch happens at the due time.
  ++outstanding_;
  if (pool_->submit_delayed(this, nullptr, delay_ms) != 0) {
    --outstanding_;
    RTC_LOG(LS_ERROR) << "task queue " << name()
                      << " submitDelayedTask fail, order index is : " << order;
  }
}

void VXSerialPooledTaskQueue::wait_until_idle() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] {
    if (outstanding_ != 0 || !immediate_.empty() || !delayed_.empty()) return false;
    std::lock_guard<std::mutex> taken_lock(taken_mutex_);
    return taken_.empty();
  });
}

void VXSerialPooledTaskQueue::cancel_pending() {
  std::lock_guard<std::mutex> lock(mutex_);
  int32_t task_jobs = 0;
  const int32_t removed = pool_->remove_tasks_of(this, &task_jobs);
  {
    std::lock_guard<std::mutex> taken_lock(taken_mutex_);
    taken_.clear();
  }
  immediate_.clear();
  delayed_.clear();
  publish_first_due();
  outstanding_ -= removed;
  // The job that held the dispatch never started: no report will hand the
  // dispatch back, even while a wake-up job of the queue is still running.
  if (task_jobs > 0) may_dispatch_ = true;
  if (outstanding_ == 0) {
    may_dispatch_ = true;
    idle_.notify_all();
  }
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

void VXSerialPooledTaskQueue::on_task_done(const TaskRunTiming& first) {
  // The pool thread goes on with the queue's next tasks itself while no
  // other job needs it: one pool dispatch runs a batch, and each task of it
  // is timed and reported as if it had been a job of its own.
  TaskRunTiming timing = first;
  const int64_t batch_start = first.start;
  int32_t ran = 1;
  PoolTaskRecord record;
  while (true) {
    warn_if_late(timing);
    // A dispatch that ran a task owns the queue's dispatching until it
    // reports under mutex_.
    bool inline_run = !timing.no_task && keep_going(ran, batch_start, timing.end) &&
                      take_taken(timing.end, &record);
    if (!inline_run) {
      // Under the lock: a waiter that sees the queue idle may destroy it as
      // soon as the lock is released.
      std::unique_lock<std::mutex> lock(mutex_);
      if (!timing.no_task) may_dispatch_ = true;
      --outstanding_;
      if (may_dispatch_ && take_next(&record)) {
        if (record.task && keep_going(ran, batch_start, timing.end)) {
          may_dispatch_ = false;
          ++outstanding_;
          inline_run = true;
        } else {
          submit_taken(std::move(record));
        }
      }
      if (!inline_run) {
        if (outstanding_ == 0) idle_.notify_all();
        return;
      }
    }
    // The end of one task is the start of the next; a task waiting behind
    // the last one counts from that one's end.
    TaskRunTiming next;
    next.scheduled = std::max(record.time, timing.end);
    next.start = timing.end;
    VXThreadPool::run_task(std::move(record.task));
    next.end = now_ms();
    timing = next;
    ++ran;
  }
}

bool VXSerialPooledTaskQueue::take_taken(int64_t now_ms, PoolTaskRecord* record) {
  // A due delayed task may have to go before the taken ones.
  if (first_due_.load(std::memory_order_acquire) <= now_ms) return false;
  std::lock_guard<std::mutex> taken_lock(taken_mutex_);
  if (taken_.empty() || !taken_.front().task) return false;
  taken_.pop_front(record);
  return true;
}

void VXSerialPooledTaskQueue::publish_first_due() {
  first_due_.store(delayed_.empty() ? INT64_MAX : delayed_.begin()->first.first,
                   std::memory_order_release);
}

void VXSerialPooledTaskQueue::dispatch_next() {
  if (!may_dispatch_) return;  // one of the queue's tasks is on the pool
  PoolTaskRecord record;
  if (take_next(&record)) submit_taken(std::move(record));
}

void VXSerialPooledTaskQueue::submit_taken(PoolTaskRecord record) {
  if (!record.task) return;
  may_dispatch_ = false;
  ++outstanding_;
  if (pool_->submit(this, std::move(record.task)) != 0) {
    --outstanding_;
    may_dispatch_ = true;
    RTC_LOG(LS_ERROR) << "task queue " << name() << " submitTask fail!, order id is: "
                      << record.order;
  }
}

bool VXSerialPooledTaskQueue::take_next(PoolTaskRecord* record) {
  std::lock_guard<std::mutex> taken_lock(taken_mutex_);
  // The taken tasks were posted before those still in immediate_. Taking
  // from immediate_ takes all of it: the dispatch runs the rest from taken_.
  vedodado::RingDeque<PoolTaskRecord>& ready = taken_.empty() ? immediate_ : taken_;
  if (quitting_ && ready.empty() && delayed_.empty()) return false;
  // The clock is read only when a delayed task could be due.
  const bool delayed_due = !delayed_.empty() && now_ms() >= delayed_.begin()->first.first;
  if (!delayed_due || (!ready.empty() && ready.front().order < delayed_.begin()->second.order)) {
    if (ready.empty()) return false;
    ready.pop_front(record);
    if (&ready == &immediate_ && !immediate_.empty()) taken_.swap(immediate_);
    return true;
  }
  *record = std::move(delayed_.begin()->second);
  delayed_.erase(delayed_.begin());
  publish_first_due();
  return true;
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
