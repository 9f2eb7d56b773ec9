#include "src/vexa/base/quill_basic_task_queue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <limits>
#include <thread>
#include <unordered_map>

#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/spin_wait.h"
#include "src/vexa/base/sync_channel.h"
#include "src/vexa/base/thread_naming.h"

namespace vedodado {

namespace {

constexpr int64_t kIdleWakeNs = 1000000000;
// Empty list chunks kept while the queue is busy (up to its backlog's
// peak): posters reuse the chunks the worker emptied instead of allocating
// while the worker frees. An idle queue keeps a few.
constexpr size_t kBusySpareChunks = 4096;
constexpr size_t kIdleSpareChunks = 4;

std::atomic<int64_t> g_next_task_id{0};

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Which queue's worker each operating-system thread is.
struct ThreadRegistryState : AliveGuard {
  ~ThreadRegistryState() override { Invalidate(); }
  std::mutex mutex;
  std::unordered_map<int32_t, int64_t> queue_of_thread;
};
using ThreadRegistry = GuardedStatic<ThreadRegistryState>;

int64_t RegistryCurrentQueueId() {
  AliveGuard::Ref ref = ThreadRegistry::Access();
  auto* state = ref.As<ThreadRegistryState>();
  if (!state) return -1;
  const int32_t tid = CurrentThreadId();
  std::lock_guard<std::mutex> lock(state->mutex);
  auto it = state->queue_of_thread.find(tid);
  return it == state->queue_of_thread.end() ? -1 : it->second;
}

void RegistrySetCurrentQueueId(int64_t id) {
  AliveGuard::Ref ref = ThreadRegistry::Access();
  auto* state = ref.As<ThreadRegistryState>();
  if (!state) return;
  const int32_t tid = CurrentThreadId();
  std::lock_guard<std::mutex> lock(state->mutex);
  if (id == -1) {
    state->queue_of_thread.erase(tid);
  } else {
    state->queue_of_thread[tid] = id;
  }
}

std::string DefaultName(int64_t id) {
  return "TaskQueue " + std::to_string(static_cast<uint64_t>(id));
}

}  // namespace

TaskQueue::TaskQueue(int64_t id, const char* name)
    : run_mutex_(std::make_shared<std::mutex>()),
      id_(id == -1 ? static_cast<int64_t>(reinterpret_cast<intptr_t>(this)) : id),
      name_(name ? std::string(name) : DefaultName(id)) {
  monitor_ = std::make_shared<TaskMonitor>(id_, name_);
  const int64_t current = CurrentQueueId();
  if (current != -1) {
    if (auto parent = TaskMonitor::Find(current).lock()) {
      monitor_->SetEngineContext(parent->EngineContext());
    }
  }
}

TaskQueue::~TaskQueue() {
  Stop(false);
  // Destroyed by one of its own tasks: the worker ends after the task.
  if (worker_.joinable()) worker_.detach();
  // From another thread Stop has waited for the worker to end; on the worker
  // (a task destroys its queue) the worker reads this after the task.
  destroyed_->store(true, std::memory_order_release);
  Invalidate();
  std::list<DelayedTask> delayed;
  PendingList batch;
  PendingList pending;
  {
    std::lock_guard<std::recursive_mutex> lock(delayed_mutex_);
    delayed.swap(delayed_);
    delayed_count_.store(0, std::memory_order_release);
  }
  {
    std::lock_guard<AdaptiveMutex> lock(core_->mutex);
    core_->TakeAllLocked(&batch, &pending);
    core_->accepting = false;
    core_->wake.notify_all();
    core_->started.notify_all();
  }
}

void TaskQueue::Start() {
  std::lock_guard<std::mutex> control(control_mutex_);
  {
    std::lock_guard<AdaptiveMutex> lock(core_->mutex);
    if (core_->running) return;
    core_->running = true;
  }
  std::shared_ptr<SyncChannel> started = SyncChannel::Create();
  std::thread worker(&TaskQueue::RunWorker, this, std::weak_ptr<SyncChannel>(started),
                     run_mutex_);
  bool value = false;
  SyncChannel::Wait(started, &value);
  // A worker left by StopNoWait or by a Stop on the worker ends by itself.
  if (worker_.joinable()) worker_.detach();
  worker_ = std::move(worker);
}

void TaskQueue::RunWorker(TaskQueue* queue, std::weak_ptr<SyncChannel> started,
                          std::shared_ptr<std::mutex> run_mutex) {
  SetCurrentThreadName(queue->Name());
  RegistrySetCurrentQueueId(queue->id_);
  run_mutex->lock();
  {
    MonitorRegistration registration(queue->monitor_, std::string());
    {
      std::lock_guard<AdaptiveMutex> lock(queue->core_->mutex);
      queue->core_->accepting = true;
      queue->core_->started.notify_all();
    }
    if (std::shared_ptr<SyncChannel> channel = started.lock()) channel->Notify();
    started.reset();
    // The queue may be gone once the loop returns: nothing below touches it.
    queue->WorkerLoop();
    RegistrySetCurrentQueueId(-1);
  }
  run_mutex->unlock();
}

void TaskQueue::WorkerLoop() {
  const std::shared_ptr<std::atomic<bool>> destroyed = destroyed_;
  // Kept alive by the worker's MonitorRegistration.
  TaskMonitor* const monitor = monitor_.get();
  const int64_t queue_id = id_;
  PendingTask task;
  TaskRecord record;
  bool have_task = false;  // taken, and counted as started, at the last boundary
  for (;;) {
    if (!have_task) {
      int64_t timeout_ns = kIdleWakeNs;
      size_t delayed_count = 0;
      if (delayed_count_.load(std::memory_order_acquire) != 0) {
        std::unique_lock<std::recursive_mutex> delayed_lock(delayed_mutex_);
        delayed_count = delayed_.size();
        if (delayed_count > 0) {
          const int64_t now = SteadyNowNs();
          if (now >= delayed_.front().due_ns) {
            DelayedTask due = std::move(delayed_.front());
            delayed_.pop_front();
            delayed_count_.store(delayed_.size(), std::memory_order_release);
            --delayed_count;
            delayed_lock.unlock();
            PendingTask pending{std::move(due.task), WallClockMs(), due.location};
            monitor->OnTaskPosted();
            std::unique_lock<AdaptiveMutex> lock(core_->mutex);
            if (core_->accepting) {
              core_->PushFrontLocked(std::move(pending));
            } else {
              lock.unlock();  // the dropped task is destroyed outside the lock
            }
          } else {
            // Never more than the idle wake-up: a far due time (up to the
            // clock's limit) would overflow the wait's deadline.
            timeout_ns = std::min(delayed_.front().due_ns - now, kIdleWakeNs);
          }
        }
      }

      const WaitOutcome outcome = WaitForTask(timeout_ns, delayed_count, &task);
      if (outcome == WaitOutcome::kTimeout || outcome == WaitOutcome::kDelayedChanged) continue;
      if (outcome == WaitOutcome::kEnded) {
        std::list<DelayedTask> dropped;
        std::lock_guard<std::recursive_mutex> lock(delayed_mutex_);
        dropped.swap(delayed_);
        delayed_count_.store(0, std::memory_order_release);
        break;
      }
      record = TaskRecord{task.post_ms, 0, 0, task.location};
      monitor->OnTaskStarted(record);
    }

    if (task.task) {
      try {
        task.task();
      } catch (const std::exception& e) {
        LogMessage(kLogError, record.location, "vedodado::TaskQueue::WorkerLoop", kLogTagDefault)
            << "task threw, queue id:" << queue_id << ",posted at:" << record.location.ToString()
            << ",what:" << e.what();
      } catch (...) {
        LogMessage(kLogError, record.location, "vedodado::TaskQueue::WorkerLoop", kLogTagDefault)
            << "task threw, queue id:" << queue_id << ",posted at:" << record.location.ToString()
            << ",what:unknown";
      }
      task.task = nullptr;  // a task may own the last reference to its queue
    }
    if (destroyed->load(std::memory_order_acquire)) return;

    // One boundary: when the next task is already waiting (and no delayed
    // task could go before it), the finish of this task and the start of the
    // next are one clock reading and one monitor update.
    have_task = delayed_count_.load(std::memory_order_acquire) == 0 && TakeNext(&task);
    if (have_task) {
      TaskRecord next{task.post_ms, 0, 0, task.location};
      monitor->OnTaskSwitch(record, next);
      record = next;
    } else {
      monitor->OnTaskFinished(record);
    }
  }
}

TaskQueue::Core::Core() {
  pending.set_spare_limit(kBusySpareChunks);
  batch.set_spare_limit(kBusySpareChunks);
}

void TaskQueue::Core::TrimLocked() {
  std::lock_guard<std::mutex> lock(batch_mutex);
  pending.TrimSpares(kIdleSpareChunks);
  batch.TrimSpares(0);
}

void TaskQueue::Core::PushFrontLocked(PendingTask task) {
  std::lock_guard<std::mutex> lock(batch_mutex);
  if (batch.empty()) {
    pending.push_front(std::move(task));
  } else {
    batch.push_front(std::move(task));
  }
}

bool TaskQueue::Core::PopLocked(PendingTask* out) {
  std::lock_guard<std::mutex> lock(batch_mutex);
  if (!batch.empty()) {
    batch.pop_front(out);
    return true;
  }
  if (pending.empty()) return false;
  pending.pop_front(out);
  batch.swap(pending);
  batch.GiveSparesTo(pending);
  return true;
}

void TaskQueue::Core::TakeAllLocked(PendingList* batch_out,
                                    PendingList* pending_out) {
  std::lock_guard<std::mutex> lock(batch_mutex);
  batch_out->swap(batch);
  pending_out->swap(pending);
}

bool TaskQueue::TakeNext(PendingTask* out) {
  Core& core = *core_;
  {
    std::lock_guard<std::mutex> lock(core.batch_mutex);
    if (!core.batch.empty()) {
      core.batch.pop_front(out);
      return true;
    }
  }
  std::lock_guard<AdaptiveMutex> lock(core.mutex);
  return core.PopLocked(out);
}

TaskQueue::WaitOutcome TaskQueue::WaitForTask(int64_t timeout_ns, size_t delayed_count,
                                              PendingTask* out) {
  std::unique_lock<AdaptiveMutex> lock(core_->mutex);
  if (!core_->accepting) return core_->PopLocked(out) ? WaitOutcome::kTask : WaitOutcome::kEnded;
  // Tasks left in the batch come first; once it is empty it stays so while
  // the worker waits below.
  if (delayed_count_.load(std::memory_order_acquire) == delayed_count) {
    std::lock_guard<std::mutex> batch_lock(core_->batch_mutex);
    if (!core_->batch.empty()) {
      core_->batch.pop_front(out);
      return WaitOutcome::kTask;
    }
  }
  bool changed = false;
  // The mirror is updated with every change of the delayed list, and every
  // change other than the worker's own is followed by a broadcast.
  auto ready = [&]() {
    changed = delayed_count_.load(std::memory_order_acquire) != delayed_count;
    return !core_->accepting || changed || !core_->pending.empty();
  };
  if (!ready()) {
    // A post that closely follows the last task is taken without a sleep.
    const uint32_t seen = core_->posts.load(std::memory_order_relaxed);
    lock.unlock();
    SpinBriefly([this, seen] { return core_->posts.load(std::memory_order_relaxed) == seen; });
    lock.lock();
  }
  if (!ready()) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(timeout_ns);
    core_->worker_waiting = true;
    bool woken = true;
    while (!ready()) {
      if (core_->wake.wait_until(lock, deadline) == std::cv_status::timeout) {
        woken = ready();
        break;
      }
    }
    core_->worker_waiting = false;
    if (!woken) {
      // No post for the whole wait: the queue is idle.
      core_->TrimLocked();
      return WaitOutcome::kTimeout;
    }
  }
  if (changed) return WaitOutcome::kDelayedChanged;
  return core_->PopLocked(out) ? WaitOutcome::kTask : WaitOutcome::kEnded;
}

bool TaskQueue::Enqueue(const SourceLocation& location, Task task, bool front) {
  PendingTask pending{std::move(task), WallClockMs(), location};
  Core& core = *core_;
  std::shared_ptr<Core> signal;
  // Made outside the lock when the list has no room left at that end: other
  // posters and the worker do not wait for the allocation.
  PendingList::ChunkHandle chunk;
  {
    std::unique_lock<AdaptiveMutex> lock(core.mutex);
    for (;;) {
      if (!core.accepting) {
        // Running but not yet accepting: Start is bringing the worker up.
        core.started.wait(lock, [&core] { return core.accepting || !core.running; });
        if (!core.accepting) {
          lock.unlock();
          return false;  // dropped, destroyed here outside the lock
        }
      }
      if (chunk) {
        core.pending.GiveChunk(std::move(chunk));
        break;
      }
      if (!core.pending.NeedsChunk(front)) break;
      lock.unlock();
      chunk = PendingList::NewChunk();
      lock.lock();
    }
    if (front) {
      core.PushFrontLocked(std::move(pending));
    } else {
      core.pending.push_back(std::move(pending));
    }
    core.posts.store(core.posts.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // Counted before the unlock: once the lock is released the worker may
    // run a task that drops the last owner of this queue.
    monitor_->OnTaskPosted();
    if (core.worker_waiting) {
      core.worker_waiting = false;  // one signal wakes it; later posts need none
      signal = core_;               // the signal below may outlive the queue
    }
  }
  // Signalled after the unlock, so the woken worker does not block on the
  // lock; nothing of the queue itself is touched any more.
  if (signal) signal->wake.notify_one();
  return true;
}

void TaskQueue::PostTask(const SourceLocation& location, Task task) {
  if (!task) return;
  Enqueue(location, std::move(task), false);
}

void TaskQueue::PostUrgentTask(const SourceLocation& location, Task task) {
  if (!task) return;
  Enqueue(location, std::move(task), true);
}

void TaskQueue::PostDelayedTask(const SourceLocation& location, int64_t delay_ns, Task task,
                                int64_t task_id) {
  if (!task) return;
  const int64_t now = SteadyNowNs();
  int64_t due = now;
  if (delay_ns > 0) {
    due = delay_ns > std::numeric_limits<int64_t>::max() - now
              ? std::numeric_limits<int64_t>::max()
              : now + delay_ns;
  }
  std::unique_lock<AdaptiveMutex> lock(core_->mutex);
  if (!core_->accepting) {
    core_->started.wait(lock, [this] { return core_->accepting || !core_->running; });
    if (!core_->accepting) {
      lock.unlock();
      return;
    }
  }
  {
    std::lock_guard<std::recursive_mutex> delayed_lock(delayed_mutex_);
    auto it = delayed_.begin();
    while (it != delayed_.end() && it->due_ns < due) ++it;
    delayed_.insert(it, DelayedTask{task_id, due, std::move(task), location});
    delayed_count_.store(delayed_.size(), std::memory_order_release);
  }
  core_->wake.notify_all();
}

void TaskQueue::CancelTask(int64_t task_id) {
  std::list<DelayedTask> removed;  // destroyed after the locks are released
  std::lock_guard<AdaptiveMutex> lock(core_->mutex);
  if (!core_->accepting) return;
  {
    std::lock_guard<std::recursive_mutex> delayed_lock(delayed_mutex_);
    if (task_id == -1) {
      removed.swap(delayed_);
    } else {
      for (auto it = delayed_.begin(); it != delayed_.end(); ++it) {
        if (it->id == task_id) {
          removed.splice(removed.end(), delayed_, it);
          break;
        }
      }
    }
    delayed_count_.store(delayed_.size(), std::memory_order_release);
  }
  core_->wake.notify_all();
}

int64_t TaskQueue::NewTaskId() { return g_next_task_id.fetch_add(1); }

namespace {

// Runs its task when called; when the last copy goes it destroys the task
// first and then releases the waiter.
struct WaitedTask {
  SyncChannel::Token token;
  std::function<void()> task;
  ~WaitedTask() { task = nullptr; }
};

}  // namespace

void TaskQueue::PostTaskAndWait(const SourceLocation& location, Task task) {
  if (IsCurrent()) {
    if (task) task();
    return;
  }
  std::shared_ptr<SyncChannel> channel = SyncChannel::Create();
  {
    auto waited = std::make_shared<WaitedTask>();
    waited->token = channel->MakeToken();
    waited->task = std::move(task);
    // A refused post destroys the wrapper at once, which releases the wait.
    Enqueue(location, [waited = std::move(waited)]() {
      if (waited->task) waited->task();
    }, false);
  }
  bool value = false;
  SyncChannel::Wait(channel, &value);
}

void TaskQueue::Stop(bool discard) {
  std::list<DelayedTask> dropped_delayed;
  PendingList dropped_batch;
  PendingList dropped_pending;
  const bool on_worker = IsCurrent();
  {
    std::lock_guard<std::mutex> control(control_mutex_);
    std::lock_guard<AdaptiveMutex> lock(core_->mutex);
    if (core_->running) {
      core_->running = false;
      {
        std::lock_guard<std::recursive_mutex> delayed_lock(delayed_mutex_);
        dropped_delayed.swap(delayed_);
        delayed_count_.store(0, std::memory_order_release);
      }
      core_->accepting = false;
      core_->wake.notify_all();
      core_->started.notify_all();
    }
    // In the same section: the worker takes none of the dropped tasks.
    if (discard || on_worker) core_->TakeAllLocked(&dropped_batch, &dropped_pending);
  }
  dropped_delayed.clear();
  dropped_batch.clear();
  dropped_pending.clear();
  if (!on_worker) {
    { std::lock_guard<std::mutex> wait_for_worker(*run_mutex_); }
    std::thread worker;
    {
      std::lock_guard<std::mutex> control(control_mutex_);
      // Not a worker that Start has replaced while this Stop waited.
      if (!core_->running) worker = std::move(worker_);
    }
    if (worker.joinable()) worker.join();
  }
}

void TaskQueue::StopNoWait() {
  std::list<DelayedTask> dropped_delayed;
  std::lock_guard<std::mutex> control(control_mutex_);
  std::lock_guard<AdaptiveMutex> lock(core_->mutex);
  if (!core_->running) return;
  core_->running = false;
  {
    std::lock_guard<std::recursive_mutex> delayed_lock(delayed_mutex_);
    dropped_delayed.swap(delayed_);
    delayed_count_.store(0, std::memory_order_release);
  }
  core_->accepting = false;
  core_->wake.notify_all();
  core_->started.notify_all();
}

void TaskQueue::ClearTasks() {
  std::list<DelayedTask> dropped_delayed;
  PendingList dropped_batch;
  PendingList dropped_pending;
  {
    std::lock_guard<std::recursive_mutex> lock(delayed_mutex_);
    dropped_delayed.swap(delayed_);
    delayed_count_.store(0, std::memory_order_release);
  }
  std::lock_guard<AdaptiveMutex> lock(core_->mutex);
  core_->TakeAllLocked(&dropped_batch, &dropped_pending);
  core_->wake.notify_all();
}

int32_t TaskQueue::PendingCount() {
  std::lock_guard<AdaptiveMutex> lock(core_->mutex);
  std::lock_guard<std::mutex> batch_lock(core_->batch_mutex);
  return static_cast<int32_t>(core_->batch.size() + core_->pending.size());
}

bool TaskQueue::IsRunning() {
  std::lock_guard<AdaptiveMutex> lock(core_->mutex);
  return core_->running;
}

bool TaskQueue::IsWorkerAlive() const {
  if (run_mutex_->try_lock()) {
    run_mutex_->unlock();
    return false;
  }
  return true;
}

bool TaskQueue::IsCurrent() const {
  const int64_t current = CurrentQueueId();
  return current != -1 && (id_ == -1 || id_ == current);
}

int64_t TaskQueue::CurrentQueueId() { return RegistryCurrentQueueId(); }

bool TaskQueue::IsQueueCurrent(int64_t id) {
  const int64_t current = CurrentQueueId();
  return current != -1 && (id == -1 || id == current);
}

bool TaskQueue::SetThreadPriority(int32_t priority) {
  Enqueue(VD_FROM_HERE, [priority]() { SetCurrentThreadPriority(priority); }, true);
  priority_.store(priority, std::memory_order_relaxed);
  return true;
}

void TaskQueue::SetName(const std::string& name) {
  {
    std::lock_guard<std::mutex> lock(name_mutex_);
    name_ = name;
  }
  PostTask(VD_FROM_HERE, [name]() { SetCurrentThreadName(name); });
}

std::string TaskQueue::Name() const {
  std::lock_guard<std::mutex> lock(name_mutex_);
  return name_;
}

void TaskQueue::SetEngineContext(uint64_t handle) { monitor_->SetEngineContext(handle); }

uint64_t TaskQueue::EngineContext() const { return monitor_->EngineContext(); }

uint64_t TaskQueue::CurrentEngineContext() {
  const int64_t current = CurrentQueueId();
  if (current == -1) return 0;
  std::shared_ptr<TaskMonitor> monitor = TaskMonitor::Find(current).lock();
  return monitor ? monitor->EngineContext() : 0;
}

std::weak_ptr<TaskMonitor> TaskQueue::CurrentMonitor() {
  const int64_t current = CurrentQueueId();
  if (current == -1) return {};
  return TaskMonitor::Find(current);
}

void RunOnQueueAndWait(const std::weak_ptr<TaskQueue>& queue, const SourceLocation& location,
                       std::function<void()> closure) {
  std::function<void()> task = std::move(closure);
  if (std::shared_ptr<TaskQueue> locked = queue.lock()) {
    locked->PostTaskAndWait(location, task);
  }
}

}  // namespace vedodado
