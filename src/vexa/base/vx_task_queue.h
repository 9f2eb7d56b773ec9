#pragma once

// Task queues of the media engine: task objects, the owning queue handle and
// its implementations on an rtc::Thread and on an rtc::TaskQueue, and the
// self-re-posting repeating task.

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace rtc {
class Thread;
}  // namespace rtc

namespace vexa {

// A unit of work. Run() true: the queue deletes the task afterwards; false:
// the task has given itself away (re-posted itself or deleted itself) and
// must be forgotten.
class VXQueuedTask {
 public:
  virtual ~VXQueuedTask() = default;
  virtual bool Run() = 0;

 private:
  friend class VXSerialPooledTaskQueue;
  // While the task waits in a serial pooled queue: the queue's link to the
  // next waiting task, the posting time (ms) and the order number.
  VXQueuedTask* pooled_next_ = nullptr;
  int64_t pooled_time_ = 0;
  int64_t pooled_order_ = 0;
};

// Runs one closure once.
template <class Closure>
class VXClosureTask : public VXQueuedTask {
 public:
  explicit VXClosureTask(Closure&& closure) : closure_(std::forward<Closure>(closure)) {}
  bool Run() override {
    closure_();
    return true;
  }

 private:
  std::decay_t<Closure> closure_;
};

template <class Closure>
std::unique_ptr<VXQueuedTask> MakeVXClosureTask(Closure&& closure) {
  return std::make_unique<VXClosureTask<Closure>>(std::forward<Closure>(closure));
}

// What a VXTaskQueue runs its tasks on.
class VXTaskQueueImplBase {
 public:
  virtual ~VXTaskQueueImplBase() {}
  // Runs the task on the queue's thread as soon as possible, in posting order.
  virtual void post_task(std::unique_ptr<VXQueuedTask> task) = 0;
  // Runs the task after `milliseconds`.
  virtual void post_delayed_task(std::unique_ptr<VXQueuedTask> task, uint32_t milliseconds) = 0;
  // Sets the operating-system priority of the queue's thread.
  virtual bool set_priority(int32_t priority) = 0;
  // The caller runs on the queue's thread.
  virtual bool is_current() = 0;
};

// Owning handle of a queue implementation. Tasks posted through it may give
// themselves away in Run() (the handle wraps them so that the
// implementation can always delete what it ran).
class VXTaskQueue {
 public:
  explicit VXTaskQueue(std::unique_ptr<VXTaskQueueImplBase> impl) : impl_(std::move(impl)) {}
  // A queue with its own thread of that name, running on an rtc::TaskQueue.
  // Priority type: 0 normal, 1 high (time critical), 2 low (below normal).
  VXTaskQueue(const std::string& name, int32_t priority_type);
  VXTaskQueue(const VXTaskQueue&) = delete;
  VXTaskQueue& operator=(const VXTaskQueue&) = delete;
  ~VXTaskQueue();

  // Both leave `task` empty; without an implementation the task is deleted.
  void post_closure(std::unique_ptr<VXQueuedTask>& task);
  void post_delayed_closure(std::unique_ptr<VXQueuedTask>& task, uint32_t delay_ms);
  bool set_priority(int32_t priority);
  bool is_current();

 private:
  std::unique_ptr<VXTaskQueueImplBase> impl_;
  // The implementation itself forgets a task that gave itself away, so
  // posts need no wrapper (the queue's own thread implementation).
  bool impl_forgets_given_tasks_ = false;
};

// A queue whose tasks run as messages of `thread` (not owned; it must
// outlive the queue). Destroying the queue deletes its tasks not yet run and
// waits for a running one.
std::unique_ptr<VXTaskQueue> CreateVXTaskQueueOnRtcThread(rtc::Thread* thread);
// A queue with its own named thread (see the VXTaskQueue constructor).
std::unique_ptr<VXTaskQueue> CreateVXTaskQueue(const std::string& name, int32_t priority_type);

// A task that runs its closure again and again on its queue, keeping a fixed
// grid of run times: each run is scheduled at the previous due time plus the
// delay the closure returned, shortened by how late the run was.
class VXRepeatingTaskBase : public VXQueuedTask {
 public:
  static constexpr int64_t kStopped = std::numeric_limits<int64_t>::max();

  // `queue` must outlive the task. The first run is due `first_delay_ms`
  // from now.
  VXRepeatingTaskBase(VXTaskQueue* queue, int32_t first_delay_ms);
  ~VXRepeatingTaskBase() override;

  bool Run() final;
  // No further run: the queue deletes the task at its next run. A stop that
  // overlaps a run takes effect at the following run.
  void Stop();
  // Steady-clock nanoseconds of the next due run; kStopped once stopped.
  int64_t next_run_time() const { return next_run_time_.load(std::memory_order_relaxed); }

 protected:
  // Does the work once; returns the delay in milliseconds to the next run.
  virtual int32_t RunClosure() = 0;

 private:
  VXTaskQueue* const queue_;
  std::atomic<int64_t> next_run_time_;
};

template <class Closure>
class VXRepeatingTaskImpl : public VXRepeatingTaskBase {
 public:
  VXRepeatingTaskImpl(VXTaskQueue* queue, int32_t first_delay_ms, Closure&& closure)
      : VXRepeatingTaskBase(queue, first_delay_ms), closure_(std::forward<Closure>(closure)) {}

 private:
  int32_t RunClosure() override { return closure_(); }
  std::decay_t<Closure> closure_;
};

// Holds a posted repeating task without owning it.
class RepeatingTaskHandle {
 public:
  RepeatingTaskHandle() = default;
  explicit RepeatingTaskHandle(VXRepeatingTaskBase* task) : task_(task) {}

  // Creates the task (first run at once) and posts it to `queue`.
  template <class Closure>
  static RepeatingTaskHandle Start(VXTaskQueue* queue, Closure&& closure) {
    auto* task = new VXRepeatingTaskImpl<Closure>(queue, 0, std::forward<Closure>(closure));
    std::unique_ptr<VXQueuedTask> owned(task);
    queue->post_closure(owned);
    return RepeatingTaskHandle(task);
  }

  // Stops the task (if any) and forgets it.
  void Stop();
  bool Running() const { return task_ != nullptr; }

 private:
  VXRepeatingTaskBase* task_ = nullptr;
};

}  // namespace vexa
