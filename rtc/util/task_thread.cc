#include "rtc/util/task_thread.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/base/thread_naming.h"
#include "webrtc/rtc_base/null_socket_server.h"
#include "webrtc/rtc_base/platform_thread_types.h"

namespace vedodado {

namespace {

using ClosureData = rtc::TypedMessageData<TaskThread::Closure>;

// The line number at the end of a "file:line" text; 0 when there is none.
int32_t LineOf(const char* file_and_line) {
  if (!file_and_line) return 0;
  const char* colon = std::strrchr(file_and_line, ':');
  if (!colon) return 0;
  return static_cast<int32_t>(std::atoi(colon + 1));
}

}  // namespace

// One closure handed to the queue while the task thread waits for it.
struct TaskThread::Handoff {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  bool abandoned = false;
};

namespace {

// Marks the handoff done when the closure that carries it is destroyed:
// after it ran, or when the queue dropped it unrun.
template <typename State>
struct HandoffSignal {
  explicit HandoffSignal(std::shared_ptr<State> s) : state(std::move(s)) {}
  HandoffSignal(const HandoffSignal&) = delete;
  HandoffSignal& operator=(const HandoffSignal&) = delete;
  std::shared_ptr<State> state;
  ~HandoffSignal() {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->done = true;
    state->cv.notify_all();
  }
};

}  // namespace

TaskThread::TaskThread() : rtc::Thread(std::make_unique<rtc::NullSocketServer>()) {}

TaskThread::TaskThread(std::weak_ptr<TaskQueue> queue)
    : rtc::Thread(std::make_unique<rtc::NullSocketServer>()), queue_(std::move(queue)) {}

TaskThread::~TaskThread() {
  Stop();
  if (binding_) {
    binding_->thread.store(nullptr);
    // The queue's thread must not keep counting as a thread that is gone.
    // The closure only compares the address; it never waits for a busy queue.
    if (std::shared_ptr<TaskQueue> queue = queue_.lock()) {
      const TaskThread* self = this;
      auto forget = [self]() {
        if (rtc::ThreadManager::Instance()->CurrentThread() == self) {
          rtc::ThreadManager::Instance()->SetCurrentThread(nullptr);
        }
      };
      if (queue->IsCurrent()) {
        forget();
      } else {
        queue->PostTask(VD_FROM_HERE, forget);
      }
    }
  }
}

bool TaskThread::SetPriority(int priority) {
  PostTask(RTC_FROM_HERE, [priority]() {
    rtc::SetThreadPriorityLevel(rtc::CurrentThreadId(), priority);
  }, 0);
  return true;
}

void TaskThread::PostTask(const rtc::Location& from, Closure task, uint32_t id) {
  std::lock_guard<std::mutex> lock(post_mutex_);
  Post(from, this, id, new ClosureData(std::move(task)));
}

void TaskThread::PostTask(Closure task, uint32_t id) {
  Post(RTC_FROM_HERE, this, id, new ClosureData(std::move(task)));
}

void TaskThread::PostDelayedTask(Closure task, int delay_ms, uint32_t id) {
  PostDelayed(RTC_FROM_HERE, delay_ms, this, id, new ClosureData(std::move(task)));
}

void TaskThread::Clear(uint32_t id) { rtc::Thread::Clear(this, id); }

bool TaskThread::Start(const std::string& name, rtc::Runnable* runnable) {
  SetName(name, nullptr);
  if (!rtc::Thread::Start(runnable)) return false;
  task_name_ = name;
  {
    std::lock_guard<std::mutex> lock(handoff_mutex_);
    abandon_ = false;
  }
  if (std::shared_ptr<TaskQueue> queue = queue_.lock()) {
    if (!binding_) {
      binding_ = std::make_shared<Binding>();
      binding_->thread.store(this);
    }
    std::shared_ptr<Binding> binding = binding_;
    queue->PostTask(VD_FROM_HERE, [binding]() {
      if (TaskThread* thread = binding->thread.load()) {
        rtc::ThreadManager::Instance()->SetCurrentThread(thread);
      }
    });
  }
  // Without a queue the OS thread already carries the name (rtc::Thread
  // names it when it starts).
  return true;
}

bool TaskThread::IsCurrent() const {
  if (std::shared_ptr<TaskQueue> queue = queue_.lock()) {
    if (queue->IsCurrent()) return true;
  }
  return rtc::Thread::IsCurrent();
}

void TaskThread::Stop() {
  {
    std::lock_guard<std::mutex> lock(handoff_mutex_);
    abandon_ = true;
    if (current_) {
      std::lock_guard<std::mutex> state_lock(current_->mutex);
      current_->abandoned = true;
      current_->cv.notify_all();
    }
  }
  rtc::Thread::Stop();
}

void TaskThread::RunOnQueue(const std::shared_ptr<TaskQueue>& queue, const rtc::Location& from,
                            Closure task) {
  const SourceLocation location(from.file_and_line(), LineOf(from.file_and_line()));
  if (queue->IsCurrent()) {
    queue->PostTaskAndWait(location, std::move(task));
    return;
  }
  auto state = std::make_shared<Handoff>();
  {
    std::lock_guard<std::mutex> lock(handoff_mutex_);
    if (abandon_) return;
    current_ = state;
  }
  auto signal = std::make_shared<HandoffSignal<Handoff>>(state);
  queue->PostTask(location, [task = std::move(task), signal]() mutable {
    if (task) task();
    task = nullptr;
  });
  signal.reset();
  {
    std::unique_lock<std::mutex> lock(state->mutex);
    state->cv.wait(lock, [&state]() { return state->done || state->abandoned; });
  }
  std::lock_guard<std::mutex> lock(handoff_mutex_);
  current_.reset();
}

void TaskThread::OnMessage(rtc::Message* message) {
  std::unique_ptr<rtc::MessageData> data(message->pdata);
  message->pdata = nullptr;
  auto* closure_data = dynamic_cast<ClosureData*>(data.get());
  if (!closure_data) return;
  Closure task = std::move(closure_data->data());
  if (!task) return;
  std::shared_ptr<TaskQueue> queue = queue_.lock();
  if (queue && queue->IsRunning()) {
    RunOnQueue(queue, message->posted_from, std::move(task));
    return;
  }
  task();
}

// ----- Engine components -----------------------------------------------------

void CreateWorkerThreadComponent(const std::shared_ptr<EngineContext>& context) {
  if (!context || context->HasComponent(kComponentWorkerThread)) return;
  std::weak_ptr<TaskQueue> queue = context->GetWorkerQueue();
  if (!queue.lock()) return;
  auto thread = std::make_shared<TaskThread>(queue);
  thread->Start("rtc_worker_thread", nullptr);
  context->SetComponent<rtc::Thread>(kComponentWorkerThread,
                                     std::static_pointer_cast<rtc::Thread>(thread));
}

std::shared_ptr<TaskThread> GetWorkerThread(const std::shared_ptr<EngineContext>& context) {
  if (!context) return nullptr;
  return std::dynamic_pointer_cast<TaskThread>(
      context->GetComponentAs<rtc::Thread>(kComponentWorkerThread));
}

void DestroyWorkerThreadComponent(const std::shared_ptr<EngineContext>& context) {
  if (!context || !context->HasComponent(kComponentWorkerThread)) return;
  if (std::shared_ptr<TaskThread> thread = GetWorkerThread(context)) {
    thread->Clear(rtc::MQID_ANY);
    thread->Stop();
  } else if (std::shared_ptr<rtc::Thread> other =
                 context->GetComponentAs<rtc::Thread>(kComponentWorkerThread)) {
    other->Stop();
  }
  context->RemoveComponent(kComponentWorkerThread);
}

void CreateNetworkThreadComponent(const std::shared_ptr<EngineContext>& context) {
  if (!context || context->HasComponent(kComponentNetworkThread)) return;
  std::shared_ptr<rtc::Thread> thread(rtc::Thread::CreateWithSocketServer());
  thread->SetName("webrtc_network_thread", nullptr);
  thread->Start();
  context->SetComponent<rtc::Thread>(kComponentNetworkThread, std::move(thread));
}

std::shared_ptr<rtc::Thread> GetNetworkThread(const std::shared_ptr<EngineContext>& context) {
  return context ? context->GetComponentAs<rtc::Thread>(kComponentNetworkThread) : nullptr;
}

void DestroyNetworkThreadComponent(const std::shared_ptr<EngineContext>& context) {
  if (!context || !context->HasComponent(kComponentNetworkThread)) return;
  if (std::shared_ptr<rtc::Thread> thread = GetNetworkThread(context)) thread->Stop();
  context->RemoveComponent(kComponentNetworkThread);
}

}  // namespace vedodado
