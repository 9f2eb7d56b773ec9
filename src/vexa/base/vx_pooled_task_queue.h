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

// Immediate posts meet the queue's dispatcher on one word only: a post links
// its task onto a lock-free stack (the inbox), and the post that finds the
// queue idle asks the pool for a job. Every job of the queue carries no task
// of its own: the pool thread running it takes the dispatch (a flag in the
// inbox word), runs the queue's tasks one after another, timing and
// reporting each, and hands the dispatch back when the queue runs dry or a
// job that must not wait is on the pool.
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
  // Low bits of inbox_ (tasks are at least 8-byte aligned).
  static constexpr uintptr_t kDispatching = 1;  // a pool thread holds the dispatch
  static constexpr uintptr_t kRecheck = 2;      // asked for while held: look again
  static constexpr uintptr_t kFlags = kDispatching | kRecheck;

  int64_t now_ms() const;
  void warn_if_late(const TaskRunTiming& timing) const;
  // Whether the dispatch, having run `ran` tasks since `batch_start_ms`,
  // goes on rather than giving way to a job waiting for the pool.
  bool keep_going(int32_t ran, int64_t batch_start_ms, int64_t now_ms) const;
  // Submits a job, already counted in outstanding_, that will take up the
  // dispatch.
  void request_dispatch();
  // True when the caller now holds the dispatch; otherwise its holder is
  // told to look again before it lets go.
  bool acquire_dispatch();
  // Lets go of the dispatch unless something came meanwhile.
  bool release_dispatch();
  // Runs the queue's tasks while holding the dispatch; returns without it.
  void run_dispatch(int64_t now_ms);
  // The next task to run and the time it could have started, or false.
  bool take_next(int64_t now_ms, VXQueuedTask** task, int64_t* scheduled);
  // Empties the inbox (its flags stay); the tasks in posting order.
  VXQueuedTask* take_inbox();
  // Deletes a list of tasks linked as in the inbox.
  static void delete_all(VXQueuedTask* list);
  bool idle() const;  // with mutex_ held

  VXThreadPool* const pool_;
  const std::shared_ptr<VXSystemClock> clock_;
  // The inbox: newest task first, linked through the tasks, plus the flags.
  // The order counter sits on the same line: a post touches both.
  alignas(64) std::atomic<uintptr_t> inbox_{0};
  std::atomic<int64_t> order_{0};
  alignas(64) std::mutex mutex_;
  std::condition_variable idle_;
  // Under mutex_: tasks taken from the inbox, oldest first; all of them
  // were posted before any task still in the inbox.
  VXQueuedTask* taken_ = nullptr;
  std::map<std::pair<int64_t, int64_t>, PoolTaskRecord> delayed_;
  std::atomic<bool> quitting_{false};
  // The queue's jobs submitted to the pool and not yet finished.
  std::atomic<int32_t> outstanding_{0};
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
