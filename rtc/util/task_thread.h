// TaskThread: an rtc::Thread that carries closures as messages. Bound to a
// TaskQueue it runs every closure it is handed on that queue's thread, and
// the queue's thread counts as the task thread, so a synchronous call the
// media library makes on it from the queue runs inline.
//
// Also here: the engine components 24 ("rtc_worker_thread", a TaskThread
// bound to "rtc_worker_queue") and 26 ("webrtc_network_thread", an
// rtc::Thread with sockets). Both are registered as rtc::Thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "webrtc/rtc_base/message_handler.h"
#include "webrtc/rtc_base/thread.h"

namespace vedodado {

class EngineContext;
class TaskQueue;

class TaskThread : public rtc::Thread, public rtc::MessageHandler {
 public:
  using Closure = std::function<void()>;

  // Without a bound queue; closures run on the thread itself.
  TaskThread();
  // Bound to the queue; neither constructor starts the thread.
  explicit TaskThread(std::weak_ptr<TaskQueue> queue);
  ~TaskThread() override;

  // Posts a closure that sets the priority (a Windows thread-priority level)
  // of the thread that runs it: the queue's thread when bound. Always true.
  bool SetPriority(int priority) override;
  // Posts the closure as a message from `from` with the given id, under the
  // post mutex.
  void PostTask(const rtc::Location& from, Closure task, uint32_t id);
  void PostTask(Closure task, uint32_t id);
  // Delivered no earlier than delay_ms after posting.
  void PostDelayedTask(Closure task, int delay_ms, uint32_t id);
  // Drops the closures with this id not yet delivered (MQID_ANY: all).
  void Clear(uint32_t id);
  // Names the thread (no object suffix), starts it and, when bound, makes the
  // queue's thread count as this thread. False when already running or the
  // OS thread could not be made.
  bool Start(const std::string& name, rtc::Runnable* runnable);
  // The calling thread is this thread, or the bound queue's thread while the
  // queue lives.
  bool IsCurrent() const;
  // Stops the thread; a closure waiting on the queue is abandoned (it still
  // runs there if the queue takes it).
  void Stop() override;

  const std::string& task_name() const { return task_name_; }

  void OnMessage(rtc::Message* message) override;

 private:
  // Shared with the set-up closure on the queue: cleared on destruction so a
  // late set-up never records a dead thread.
  struct Binding {
    std::atomic<TaskThread*> thread{nullptr};
  };
  struct Handoff;

  void RunOnQueue(const std::shared_ptr<TaskQueue>& queue, const rtc::Location& from,
                  Closure task);

  std::mutex post_mutex_;
  std::string task_name_;
  std::weak_ptr<TaskQueue> queue_;
  std::shared_ptr<Binding> binding_;

  std::mutex handoff_mutex_;
  std::shared_ptr<Handoff> current_;
  bool abandon_ = false;
};

// Component 24: a TaskThread bound to the worker queue, started as
// "rtc_worker_thread". Nothing happens when it exists or there is no queue.
void CreateWorkerThreadComponent(const std::shared_ptr<EngineContext>& context);
std::shared_ptr<TaskThread> GetWorkerThread(const std::shared_ptr<EngineContext>& context);
// Drops its pending closures, stops it and removes it.
void DestroyWorkerThreadComponent(const std::shared_ptr<EngineContext>& context);

// Component 26: an rtc::Thread with a socket server, "webrtc_network_thread".
void CreateNetworkThreadComponent(const std::shared_ptr<EngineContext>& context);
std::shared_ptr<rtc::Thread> GetNetworkThread(const std::shared_ptr<EngineContext>& context);
void DestroyNetworkThreadComponent(const std::shared_ptr<EngineContext>& context);

}  // namespace vedodado
