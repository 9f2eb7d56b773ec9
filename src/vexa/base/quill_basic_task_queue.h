// Named worker thread that runs posted tasks one at a time: at the back, at
// the front (urgent), after a delay (cancellable by task id), or while the
// caller waits. Every queue counts its tasks in a TaskMonitor.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "src/vexa/base/adaptive_mutex.h"
#include "src/vexa/base/alive_guard.h"
#include "src/vexa/base/ring_deque.h"
#include "src/vexa/base/source_location.h"
#include "src/vexa/base/task_monitor.h"

namespace vedodado {

class SyncChannel;

class TaskQueue : public AliveGuard, public std::enable_shared_from_this<TaskQueue> {
 public:
  using Task = std::function<void()>;

  // id -1 means the queue's own address; a null name gives "TaskQueue <id>"
  // (the id argument as an unsigned decimal). Create with std::make_shared.
  explicit TaskQueue(int64_t id = -1, const char* name = nullptr);
  ~TaskQueue() override;
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // Starts the worker thread unless running; returns once it takes tasks.
  void Start();
  // Appends a task. Empty tasks, and any task while the queue does not run,
  // are dropped (destroyed on the posting thread).
  void PostTask(const SourceLocation& location, Task task);
  // Inserts a task at the front of the pending list.
  void PostUrgentTask(const SourceLocation& location, Task task);
  // Keeps a task until delay_ns (steady clock) has passed; a due task runs
  // before the tasks already pending. Delayed tasks with the same due time
  // run in reverse order of posting.
  void PostDelayedTask(const SourceLocation& location, int64_t delay_ns, Task task,
                       int64_t task_id = -1);
  // Removes the first delayed task with the id, or every delayed task for -1.
  // A task that has already become due is not affected.
  void CancelTask(int64_t task_id);
  // 0, 1, 2, ... in call order, process-wide.
  static int64_t NewTaskId();
  // Runs the task on the worker and returns once it has run and been
  // destroyed, or was discarded. Runs inline on the queue's own worker;
  // returns at once on a queue that does not run.
  void PostTaskAndWait(const SourceLocation& location, Task task);
  // Stops taking tasks; drops the pending tasks when discard is set (or when
  // called on the worker), otherwise lets the worker run them; waits for the
  // worker to end unless called on it.
  void Stop(bool discard = false);
  // Stops taking tasks; the worker drains and ends on its own.
  void StopNoWait();
  // Drops every delayed and pending task; the queue keeps running.
  void ClearTasks();
  int32_t PendingCount();

  bool IsCurrent() const;
  // Id of the queue whose worker calls; -1 on any other thread.
  static int64_t CurrentQueueId();
  // The caller runs on the worker of the queue with the id (-1: of any queue).
  static bool IsQueueCurrent(int64_t id);

  // Has the worker set its own priority (see SetCurrentThreadPriority);
  // stores the value and returns true whether or not the task was posted.
  bool SetThreadPriority(int32_t priority);
  int32_t Priority() const { return priority_.load(std::memory_order_relaxed); }
  // Renames the queue and its worker thread (the monitor keeps its name).
  void SetName(const std::string& name);
  std::string Name() const;
  int64_t Id() const { return id_; }
  bool IsRunning();
  // True while a worker thread lives.
  bool IsWorkerAlive() const;

  // Handle of the engine context the queue belongs to (0 = none); kept in the
  // queue's monitor, never dereferenced.
  void SetEngineContext(uint64_t handle);
  uint64_t EngineContext() const;
  static uint64_t CurrentEngineContext();
  static std::weak_ptr<TaskMonitor> CurrentMonitor();
  const std::shared_ptr<TaskMonitor>& Monitor() const { return monitor_; }

 private:
  // A task in the pending list: start and finish are stamped by the monitor
  // when it runs.
  struct PendingTask {
    Task task;
    int64_t post_ms = 0;
    SourceLocation location;
  };
  using PendingList = RingDeque<PendingTask>;
  struct DelayedTask {
    int64_t id;
    int64_t due_ns;
    Task task;
    SourceLocation location;
  };
  enum class WaitOutcome { kTask, kTimeout, kDelayedChanged, kEnded };

  static void RunWorker(TaskQueue* queue, std::weak_ptr<SyncChannel> started,
                        std::shared_ptr<std::mutex> run_mutex);
  void WorkerLoop();
  WaitOutcome WaitForTask(int64_t timeout_ns, size_t delayed_count, PendingTask* out);
  // Takes the next task at a boundary between two tasks: from the batch
  // under its own lock, else from the pending list. False when none waits.
  bool TakeNext(PendingTask* out);
  // Queues a task while the queue runs (waiting out a Start that is still
  // bringing its worker up); drops it otherwise. False when dropped.
  bool Enqueue(const SourceLocation& location, Task task, bool front);

  std::shared_ptr<std::mutex> run_mutex_;
  // Serialises Start, Stop and StopNoWait with each other.
  std::mutex control_mutex_;
  // The worker of the last Start, joined by a Stop from another thread so
  // that no worker outlives it (its thread-exit handlers included).
  std::thread worker_;
  const int64_t id_;
  mutable std::mutex name_mutex_;
  std::string name_;
  // The wake-up lock, its conditions and the pending list. Shared with the
  // worker: a poster that found the worker asleep keeps a reference while it
  // signals after the unlock, when a task may already have destroyed the
  // queue.
  struct Core {
    Core();
    // Guards everything below. A post takes it once: the running check is
    // folded into it. Held for a few instructions, so contended posters
    // spin briefly before they sleep.
    AdaptiveMutex mutex;
    std::condition_variable_any wake;
    // Posts made while Start brings the worker up wait on this.
    std::condition_variable_any started;
    PendingList pending;
    bool running = false;
    bool accepting = false;
    // The worker sleeps on wake: only then does a post signal it.
    bool worker_waiting = false;
    // Bumped under `mutex` by every post: the worker, before it sleeps,
    // spins briefly watching it without the lock.
    std::atomic<uint32_t> posts{0};

    // The front part of the pending list, which the worker took over in one
    // step (swapping it with the whole list) so that it takes these tasks
    // one by one without contending with posters for `mutex`. Guarded by
    // batch_mutex; whoever needs both locks takes `mutex` first. Only the
    // worker adds to an empty batch: while it waits for work the batch
    // stays empty.
    std::mutex batch_mutex;
    PendingList batch;

    // Both with `mutex` held.
    void PushFrontLocked(PendingTask task);
    // Pops the first task of the batch, else of the pending list, and makes
    // the rest of the pending list the batch; the chunks the worker emptied
    // go back to the pending list for the posters. False when both are
    // empty.
    bool PopLocked(PendingTask* out);
    // Moves the batch and the pending list (in that order) to `out`.
    void TakeAllLocked(PendingList* batch_out, PendingList* pending_out);
    // Before the worker sleeps: frees the chunks kept beyond an idle
    // queue's few.
    void TrimLocked();
  };
  const std::shared_ptr<Core> core_ = std::make_shared<Core>();
  std::recursive_mutex delayed_mutex_;
  std::list<DelayedTask> delayed_;
  // Mirror of delayed_.size(), written under delayed_mutex_, read without it
  // on the worker's hot path.
  std::atomic<size_t> delayed_count_{0};
  std::atomic<int32_t> priority_{0};
  std::shared_ptr<TaskMonitor> monitor_;
  // Set by the destructor. The worker keeps a copy: after a task it reads
  // the flag instead of the queue, which the task may have destroyed.
  const std::shared_ptr<std::atomic<bool>> destroyed_ =
      std::make_shared<std::atomic<bool>>(false);
};

// Runs the closure on the queue and waits for it (inline on the queue's own
// worker); when the queue is gone the closure is dropped unrun.
void RunOnQueueAndWait(const std::weak_ptr<TaskQueue>& queue, const SourceLocation& location,
                       std::function<void()> closure);

}  // namespace vedodado
