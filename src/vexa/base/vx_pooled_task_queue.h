#pragma once

// Task queues that run on the shared VXThreadPool instead of a thread of
// their own: a serial queue runs its tasks one at a time (immediate tasks in
// posting order, delayed tasks from their due time on) on whichever pool
// thread is free; a concurrent queue hands every task to the pool directly.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "src/vexa/base/ring_deque.h"
#include "src/vexa/base/vx_task_queue.h"

namespace vexa {

class VXSystemClock;
class VXThreadPool;
class VXPooledTaskQueue;

enum VXTaskQueueType : int32_t {
  kSerial = 0,
  kConcurrent = 1,
};

// What a pool thread reports to the queue after each job (milliseconds of
// the shared clock).
struct TaskRunTiming {
  int64_t scheduled = 0;  // the job's posting or due time
  int64_t start = 0;
  int64_t end = 0;
  bool no_task = false;  // a wake-up job without a task
};

// One job: of a queue, and of the pool.
struct PoolTaskRecord {
  std::unique_ptr<VXQueuedTask> task;  // empty for a wake-up job
  VXPooledTaskQueue* queue = nullptr;
  int64_t time = 0;   // posting time (immediate) or due time (delayed), ms
  int64_t wait = 0;   // in a pool's answer: how long a worker may sleep
  int64_t order = 0;
  bool quit = false;  // in a pool's answer: the worker ends
};

class VXPooledTaskQueue {
 public:
  VXPooledTaskQueue(const std::string& name, int32_t priority) : name_(name), priority_(priority) {}
  VXPooledTaskQueue(const VXPooledTaskQueue&) = delete;
  VXPooledTaskQueue& operator=(const VXPooledTaskQueue&) = delete;
  virtual ~VXPooledTaskQueue() = default;

  virtual void post_task(std::unique_ptr<VXQueuedTask> task) = 0;
  // post_task, then wait_until_idle (the whole queue, not only this task).
  virtual void post_task_and_wait(std::unique_ptr<VXQueuedTask> task) = 0;
  virtual void post_delayed_task(std::unique_ptr<VXQueuedTask> task, int32_t delay_ms) = 0;
  virtual void wait_until_idle() = 0;
  // Drops every task the pool has not started; a running one completes.
  virtual void cancel_pending() = 0;
  // Every later post is refused (logged); queued tasks still run.
  virtual void quit() = 0;
  virtual VXTaskQueueType type() const = 0;
  // Called by pool threads only, after each job of this queue.
  virtual void on_task_done(const TaskRunTiming& timing) = 0;

  const std::string& name() const { return name_; }
  // Pool priority of the queue's jobs: higher runs first.
  int32_t priority() const { return priority_; }

 private:
  const std::string name_;
  const int32_t priority_;
};

// Type 0 makes a serial queue, 1 a concurrent one; any other type logs
// "invalid VXTaskQueueType: " and answers null. The pool must outlive the
// queue.
std::unique_ptr<VXPooledTaskQueue> CreatePooledTaskQueue(const std::string& name,
                                                         int32_t priority, int32_t type,
                                                         VXThreadPool* pool,
                                                         std::shared_ptr<VXSystemClock> clock);

class VXSerialPooledTaskQueue : public VXPooledTaskQueue {
 public:
  VXSerialPooledTaskQueue(const std::string& name, int32_t priority, VXThreadPool* pool,
                          std::shared_ptr<VXSystemClock> clock);
  // Quits and waits until every queued task, delayed ones included, has run.
  ~VXSerialPooledTaskQueue() override;

  void post_task(std::unique_ptr<VXQueuedTask> task) override;
  void post_task_and_wait(std::unique_ptr<VXQueuedTask> task) override;
  void post_delayed_task(std::unique_ptr<VXQueuedTask> task, int32_t delay_ms) override;
  void wait_until_idle() override;
  void cancel_pending() override;
  void quit() override { quitting_ = true; }
  VXTaskQueueType type() const override { return kSerial; }
  void on_task_done(const TaskRunTiming& timing) override;

 private:
  int64_t now_ms() const;
  void warn_if_late(const TaskRunTiming& timing) const;
  // Whether a pool thread that has run `ran` tasks of this queue since
  // `batch_start_ms` runs the next one itself rather than handing it back
  // to the pool.
  bool keep_going(int32_t ran, int64_t batch_start_ms, int64_t now_ms) const;
  // The next task of a dispatch from the tasks already taken, without
  // mutex_; false when the dispatch must look at the whole queue.
  bool take_taken(int64_t now_ms, PoolTaskRecord* record);
  // All called with mutex_ held.
  void dispatch_next();
  void submit_taken(PoolTaskRecord record);
  bool take_next(PoolTaskRecord* record);
  void publish_first_due();

  VXThreadPool* const pool_;
  const std::shared_ptr<VXSystemClock> clock_;
  std::mutex mutex_;
  std::condition_variable idle_;
  vedodado::RingDeque<PoolTaskRecord> immediate_;
  std::map<std::pair<int64_t, int64_t>, PoolTaskRecord> delayed_;
  // Immediate tasks a dispatch has taken from immediate_ at once, all
  // posted before those still there. The thread running the dispatch pops
  // them under taken_mutex_ alone, so posters and that thread meet on
  // mutex_ once per batch; cancel_pending takes both (mutex_ first).
  std::mutex taken_mutex_;
  vedodado::RingDeque<PoolTaskRecord> taken_;
  // Due time of the earliest delayed task (INT64_MAX: none); written under
  // mutex_, read by the dispatch to know when it must look at delayed_.
  std::atomic<int64_t> first_due_{INT64_MAX};
  std::atomic<bool> may_dispatch_{true};
  std::atomic<bool> quitting_{false};
  std::atomic<int32_t> outstanding_{0};
  int64_t order_ = 0;
  const int32_t delay_threshold_ms_ = 100;
  // How long one dispatch may go on while a job of the same priority waits
  // for the pool: tasks, and milliseconds.
  static constexpr int32_t kBatchTasks = 64;
  static constexpr int64_t kBatchMs = 2;
};

class VXConcurrentPooledTaskQueue : public VXPooledTaskQueue {
 public:
  VXConcurrentPooledTaskQueue(const std::string& name, int32_t priority, VXThreadPool* pool,
                              std::shared_ptr<VXSystemClock> clock);
  // Quits and waits until no task of the queue is in flight.
  ~VXConcurrentPooledTaskQueue() override;

  void post_task(std::unique_ptr<VXQueuedTask> task) override;
  void post_task_and_wait(std::unique_ptr<VXQueuedTask> task) override;
  void post_delayed_task(std::unique_ptr<VXQueuedTask> task, int32_t delay_ms) override;
  void wait_until_idle() override;
  void cancel_pending() override;
  void quit() override { quitting_ = true; }
  VXTaskQueueType type() const override { return kConcurrent; }
  void on_task_done(const TaskRunTiming& timing) override;

 private:
  void uncount(int32_t n);

  VXThreadPool* const pool_;
  const std::shared_ptr<VXSystemClock> clock_;
  std::atomic<bool> quitting_{false};
  std::atomic<int32_t> in_flight_{0};
  std::mutex mutex_;
  std::condition_variable idle_;
  std::atomic<int64_t> order_id_{0};
};

}  // namespace vexa
