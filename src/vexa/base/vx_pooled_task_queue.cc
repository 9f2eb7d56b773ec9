#include "src/vexa/base/vx_pooled_task_queue.h"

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
    return outstanding_ == 0 && immediate_.empty() && delayed_.empty();
  });
}

void VXSerialPooledTaskQueue::cancel_pending() {
  std::lock_guard<std::mutex> lock(mutex_);
  const int32_t removed = pool_->remove_tasks_of(this);
  immediate_.clear();
  delayed_.clear();
  outstanding_ -= removed;
  if (outstanding_ == 0) {
    may_dispatch_ = true;
    idle_.notify_all();
  }
}

void VXSerialPooledTaskQueue::on_task_done(const TaskRunTiming& timing) {
  const int64_t delay = timing.start - timing.scheduled;
  if (delay > delay_threshold_ms_) {
    RTC_LOG(LS_WARNING) << name() << "current task delay too big: " << delay;
  }
  // All under the lock: a waiter that sees the queue idle may destroy it
  // as soon as the lock is released.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!timing.no_task) may_dispatch_ = true;
  --outstanding_;
  dispatch_next();
  if (outstanding_ == 0) idle_.notify_all();
}

void VXSerialPooledTaskQueue::dispatch_next() {
  if (!may_dispatch_) return;  // one of the queue's tasks is on the pool
  PoolTaskRecord record;
  if (!take_next(&record) || !record.task) return;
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
  if (quitting_ && immediate_.empty() && delayed_.empty()) return false;
  // The clock is read only when a delayed task could be due.
  const bool delayed_due = !delayed_.empty() && now_ms() >= delayed_.begin()->first.first;
  if (!delayed_due) {
    if (immediate_.empty()) return false;
    immediate_.pop_front(record);
    return true;
  }
  if (!immediate_.empty() && immediate_.front().order < delayed_.begin()->second.order) {
    immediate_.pop_front(record);
    return true;
  }
  *record = std::move(delayed_.begin()->second);
  delayed_.erase(delayed_.begin());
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
