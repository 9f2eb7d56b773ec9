#pragma once

// The media engine's shared pool of worker threads for pooled task queues.
// Jobs wait in a ready set (ordered by priority, then submission time) and a
// delayed set (ordered by due time, then priority); workers take the best
// runnable job and sleep until the next due time or new work. The pool
// starts with one worker ("RTC_POOl_TH_0") and adds one whenever more than
// two jobs are ready, up to its maximum; it never shrinks.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/vexa/base/vx_pooled_task_queue.h"

namespace vexa {

class VXBaseThread;
class VXSystemClock;

struct PoolTaskKey {
  int32_t priority = 0;
  int64_t time = 0;  // submission time (ready set) or due time (delayed set), ms
  int64_t order = 0;
};

class VXThreadPool {
 public:
  explicit VXThreadPool(int32_t maximum);
  VXThreadPool(const VXThreadPool&) = delete;
  VXThreadPool& operator=(const VXThreadPool&) = delete;
  // Stops the pool (accepted jobs still run) and frees what is left.
  ~VXThreadPool();

  std::unique_ptr<VXPooledTaskQueue> create_task_queue(const std::string& name, int32_t priority,
                                                       int32_t type);
  // 0 accepted; 1 refused (before start or once stopping; the task is
  // deleted). `task` may be empty (a wake-up job).
  int32_t submit(VXPooledTaskQueue* queue, std::unique_ptr<VXQueuedTask> task);
  int32_t submit_delayed(VXPooledTaskQueue* queue, std::unique_ptr<VXQueuedTask> task,
                         int32_t delay_ms);
  // Erases (and deletes) every job of `queue` not yet started; their count.
  // `task_jobs`, when given, receives how many of them carried a task.
  int32_t remove_tasks_of(VXPooledTaskQueue* queue, int32_t* task_jobs = nullptr);
  // 0 when a worker was added, 2 at the maximum.
  uint8_t add_thread();
  // Refuses new jobs, lets the workers finish every accepted job (delayed
  // ones when due) and joins them.
  void stop();

  // Runs a job's task on the calling pool thread: Run, then delete unless
  // the task took ownership of itself. A serial queue runs its tasks through
  // it inside on_task_done (its jobs carry none).
  static void run_task(std::unique_ptr<VXQueuedTask> task);

  // For a queue running a batch on a worker (read without the lock, so only
  // a hint): the best priority among runnable jobs that wait for a busy
  // worker (ready ones, and delayed ones due at `now_ms`), or INT32_MIN
  // when none waits or an idle worker is there to take them.
  int32_t waiting_priority(int64_t now_ms) const;

  int32_t maximum() const { return maximum_; }
  int32_t thread_count() const;
  std::vector<std::string> thread_names() const;
  const std::shared_ptr<VXSystemClock>& clock() const { return clock_; }

 private:
  struct ReadyOrder {
    bool operator()(const PoolTaskKey& a, const PoolTaskKey& b) const;
  };
  struct DelayedOrder {
    bool operator()(const PoolTaskKey& a, const PoolTaskKey& b) const;
  };

  // The ready jobs of one priority, in (time, order) order. Posts almost
  // always append; a job whose clock reading lost the race for the lock to
  // a later one is moved back to its place.
  struct ReadyLane {
    int32_t priority = 0;
    std::deque<PoolTaskRecord> jobs;
  };

  int64_t now_ms() const;
  // All called with mutex_ held.
  PoolTaskRecord take_next(int64_t now);
  void push_ready(int32_t priority, PoolTaskRecord record);
  // The lane holding the best ready job, or null.
  ReadyLane* best_ready();
  PoolTaskRecord pop_ready(ReadyLane* lane);
  // Refreshes the figures waiting_priority reads.
  void publish_waiting();
  void worker_loop();

  const int32_t maximum_;
  const std::shared_ptr<VXSystemClock> clock_;
  // Highest priority first; a lane stays once made (a pool serves few
  // priorities).
  std::vector<std::unique_ptr<ReadyLane>> ready_;
  size_t ready_count_ = 0;
  std::map<PoolTaskKey, PoolTaskRecord, DelayedOrder> delayed_;
  std::mutex mutex_;
  std::condition_variable wake_;
  // Workers asleep on wake_; a submit signals only when there is one.
  // Changed under mutex_ only.
  std::atomic<int32_t> idle_workers_{0};
  // What waiting_priority reads; written under mutex_.
  std::atomic<int32_t> top_ready_priority_{INT32_MIN};
  std::atomic<int64_t> first_due_{INT64_MAX};
  std::atomic<int32_t> first_due_priority_{INT32_MIN};
  int64_t order_ = 0;
  mutable std::mutex workers_mutex_;
  std::vector<std::unique_ptr<VXBaseThread>> workers_;
  std::atomic<int32_t> worker_count_{0};
  std::atomic<bool> started_{false};
  std::atomic<bool> quitting_{false};
};

}  // namespace vexa
