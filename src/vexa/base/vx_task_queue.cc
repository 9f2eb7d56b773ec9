#include "src/vexa/base/vx_task_queue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "src/vexa/base/vx_clock.h"
#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/message_handler.h"
#include "webrtc/rtc_base/platform_thread_types.h"
#include "webrtc/rtc_base/task_queue.h"
#include "webrtc/rtc_base/thread.h"

namespace vexa {
namespace {

constexpr int32_t kPriorityUnchanged = -100;

#define VX_LOCATION(function) \
  ::rtc::Location(function, __FILE__ ":" RTC_LOCATION_STRINGIZE(__LINE__), __FILE__, __LINE__)

// Wraps a posted task: runs it and forgets it when it gave itself away, so
// that the queue may always delete the adapter.
class QueuedTaskAdapter : public VXQueuedTask {
 public:
  explicit QueuedTaskAdapter(std::unique_ptr<VXQueuedTask> inner) : inner_(std::move(inner)) {}
  bool Run() override {
    if (inner_ && !inner_->Run()) inner_.release();
    return true;
  }

 private:
  std::unique_ptr<VXQueuedTask> inner_;
};

// What the queue and its messages share: the thread may still hold (or be
// running) a message of a queue that is being destroyed.
struct RtcThreadQueueState {
  std::mutex mutex;
  std::condition_variable idle;
  bool closed = false;
  bool running = false;
};

// Carries one task inside an rtc::Thread message.
class TaskMessageData : public rtc::MessageData {
 public:
  TaskMessageData(std::shared_ptr<RtcThreadQueueState> state, std::unique_ptr<VXQueuedTask> task)
      : state(std::move(state)), task(std::move(task)) {}
  std::shared_ptr<RtcThreadQueueState> state;
  std::unique_ptr<VXQueuedTask> task;
};

// Handles the messages of every such queue. It lives for the whole process,
// so a message taken by the thread just before its queue went never reaches
// a freed handler.
class RtcThreadQueueDispatcher : public rtc::MessageHandler {
 public:
  static RtcThreadQueueDispatcher* Instance() {
    static auto* dispatcher = new RtcThreadQueueDispatcher();
    return dispatcher;
  }

  void OnMessage(rtc::Message* msg) override {
    std::unique_ptr<TaskMessageData> data(static_cast<TaskMessageData*>(msg->pdata));
    msg->pdata = nullptr;
    if (!data) return;
    RtcThreadQueueState& state = *data->state;
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      if (state.closed) return;  // the queue is gone: dropped unrun
      state.running = true;
    }
    if (data->task) data->task->Run();  // result ignored: adapters
    data->task.reset();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.running = false;
    state.idle.notify_all();
  }
};

uint32_t NextQueueMessageId() {
  static std::atomic<uint32_t> next{0};
  uint32_t id = next.fetch_add(1, std::memory_order_relaxed);
  if (id == rtc::MQID_ANY) id = next.fetch_add(1, std::memory_order_relaxed);
  return id;
}

class VXTaskQueueImplBaseOnRtcThread : public VXTaskQueueImplBase {
 public:
  explicit VXTaskQueueImplBaseOnRtcThread(rtc::Thread* thread)
      : thread_(thread),
        state_(std::make_shared<RtcThreadQueueState>()),
        message_id_(NextQueueMessageId()) {}

  ~VXTaskQueueImplBaseOnRtcThread() override {
    // Tasks not yet run are deleted unrun; then wait for a running one
    // (unless it is this very thread, which is inside it). The wait does
    // not depend on the thread serving messages: it may be quitting or
    // never started.
    thread_->Clear(RtcThreadQueueDispatcher::Instance(), message_id_);
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->closed = true;
    if (!thread_->IsCurrent()) state_->idle.wait(lock, [this] { return !state_->running; });
  }

  void post_task(std::unique_ptr<VXQueuedTask> task) override {
    thread_->Post(VX_LOCATION("vexa::VXTaskQueueImplBaseOnRtcThread::post_task"),
                  RtcThreadQueueDispatcher::Instance(), message_id_,
                  new TaskMessageData(state_, std::move(task)), false);
  }

  void post_delayed_task(std::unique_ptr<VXQueuedTask> task, uint32_t milliseconds) override {
    thread_->PostDelayed(VX_LOCATION("vexa::VXTaskQueueImplBaseOnRtcThread::post_delayed_task"),
                         static_cast<int>(std::min<uint32_t>(milliseconds, 0x7fffffff)),
                         RtcThreadQueueDispatcher::Instance(), message_id_,
                         new TaskMessageData(state_, std::move(task)));
  }

  bool set_priority(int32_t priority) override { return thread_->SetPriority(priority); }

  bool is_current() override { return thread_->IsCurrent(); }

 private:
  rtc::Thread* const thread_;
  const std::shared_ptr<RtcThreadQueueState> state_;
  const uint32_t message_id_;
};

// Runs a media-engine task on an rtc::TaskQueue.
class TaskQueueTaskBridge : public webrtc::QueuedTask {
 public:
  explicit TaskQueueTaskBridge(std::unique_ptr<VXQueuedTask> task) : task_(std::move(task)) {}
  bool Run() override {
    if (task_ && !task_->Run()) task_.release();
    return true;
  }

 private:
  std::unique_ptr<VXQueuedTask> task_;
};

class VXTaskQueueImplOnTaskQueue : public VXTaskQueueImplBase {
 public:
  VXTaskQueueImplOnTaskQueue(const std::string& name, int32_t priority_type)
      : queue_(std::make_shared<rtc::TaskQueue>(name, priority_type)) {}

  void post_task(std::unique_ptr<VXQueuedTask> task) override {
    queue_->PostTask(std::make_unique<TaskQueueTaskBridge>(std::move(task)));
  }

  void post_delayed_task(std::unique_ptr<VXQueuedTask> task, uint32_t milliseconds) override {
    queue_->PostDelayedTask(std::make_unique<TaskQueueTaskBridge>(std::move(task)), milliseconds);
  }

  bool set_priority(int32_t priority) override {
    if (priority == kPriorityUnchanged || queue_->thread_id() == 0) return false;
    return queue_->SetPriority(priority);
  }

  bool is_current() override { return rtc::CurrentThreadId() == queue_->thread_id(); }

 private:
  std::shared_ptr<rtc::TaskQueue> queue_;
};

}  // namespace

VXTaskQueue::VXTaskQueue(const std::string& name, int32_t priority_type)
    : impl_(std::make_unique<VXTaskQueueImplOnTaskQueue>(name, priority_type)),
      impl_forgets_given_tasks_(true) {}

VXTaskQueue::~VXTaskQueue() = default;

void VXTaskQueue::post_closure(std::unique_ptr<VXQueuedTask>& task) {
  if (!impl_) {
    task.reset();
    return;
  }
  if (impl_forgets_given_tasks_) {
    impl_->post_task(std::move(task));
    return;
  }
  impl_->post_task(std::make_unique<QueuedTaskAdapter>(std::move(task)));
}

void VXTaskQueue::post_delayed_closure(std::unique_ptr<VXQueuedTask>& task, uint32_t delay_ms) {
  if (!impl_) {
    task.reset();
    return;
  }
  if (impl_forgets_given_tasks_) {
    impl_->post_delayed_task(std::move(task), delay_ms);
    return;
  }
  impl_->post_delayed_task(std::make_unique<QueuedTaskAdapter>(std::move(task)), delay_ms);
}

bool VXTaskQueue::set_priority(int32_t priority) {
  return impl_ ? impl_->set_priority(priority) : false;
}

bool VXTaskQueue::is_current() { return impl_ ? impl_->is_current() : false; }

std::unique_ptr<VXTaskQueue> CreateVXTaskQueueOnRtcThread(rtc::Thread* thread) {
  return std::make_unique<VXTaskQueue>(std::make_unique<VXTaskQueueImplBaseOnRtcThread>(thread));
}

std::unique_ptr<VXTaskQueue> CreateVXTaskQueue(const std::string& name, int32_t priority_type) {
  return std::make_unique<VXTaskQueue>(name, priority_type);
}

VXRepeatingTaskBase::VXRepeatingTaskBase(VXTaskQueue* queue, int32_t first_delay_ms)
    : queue_(queue),
      next_run_time_(SteadyTimeNanos() + static_cast<int64_t>(first_delay_ms) * 1000000) {}

VXRepeatingTaskBase::~VXRepeatingTaskBase() = default;

bool VXRepeatingTaskBase::Run() {
  // Acquire pairs with Stop's release: the deletion of a stopped task
  // happens after the stop.
  if (next_run_time_.load(std::memory_order_acquire) == kStopped) return true;
  const int64_t delay_ms = RunClosure();
  const int64_t scheduled = next_run_time_.load(std::memory_order_acquire);
  if (scheduled == kStopped) return true;  // the closure stopped it
  const int64_t late_ms = (SteadyTimeNanos() - scheduled) / 1000000;
  // The schedule keeps its grid: the next due time adds the full delay. A
  // Stop() racing with this run is not overwritten.
  int64_t expected = scheduled;
  if (!next_run_time_.compare_exchange_strong(expected, scheduled + delay_ms * 1000000,
                                              std::memory_order_acq_rel)) {
    return true;
  }
  const int64_t wait = std::max<int64_t>(delay_ms - late_ms, 0);
  std::unique_ptr<VXQueuedTask> self(this);
  queue_->post_delayed_closure(self, static_cast<uint32_t>(std::min<int64_t>(wait, 0xffffffffLL)));
  return false;
}

void VXRepeatingTaskBase::Stop() { next_run_time_.store(kStopped, std::memory_order_release); }

void RepeatingTaskHandle::Stop() {
  if (task_) {
    task_->Stop();
    task_ = nullptr;
  }
}

}  // namespace vexa
