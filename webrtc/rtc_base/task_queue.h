#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "webrtc/api/task_queue/queued_task.h"
#include "webrtc/rtc_base/platform_thread_types.h"

namespace rtc {

// A task queue with its own named OS thread. Tasks run one at a time in
// posting order; delayed tasks run no earlier than their delay, in due order
// (equal due times in posting order), behind the tasks already waiting when
// they fall due. Destroying the queue deletes the tasks that have not run
// and waits for a running one to return; a queue destroyed by one of its own
// tasks ends its thread after that task without waiting.
class TaskQueue {
 public:
  // Priority types: NORMAL runs the thread at the normal level, HIGH at the
  // time-critical level (15), LOW below normal (-1). Other values: normal.
  enum Priority : int { NORMAL = 0, HIGH = 1, LOW = 2 };

  explicit TaskQueue(const std::string& queue_name, int priority = NORMAL);
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;
  ~TaskQueue();

  // The queue whose task is running on the calling thread, or null.
  static TaskQueue* Current();
  bool IsCurrent() const;

  void PostTask(std::unique_ptr<webrtc::QueuedTask> task);
  void PostDelayedTask(std::unique_ptr<webrtc::QueuedTask> task,
                       uint32_t milliseconds);
  template <class Closure,
            class = std::enable_if_t<!std::is_convertible_v<
                Closure, std::unique_ptr<webrtc::QueuedTask>>>>
  void PostTask(Closure&& closure) {
    PostTask(webrtc::ToQueuedTask(std::forward<Closure>(closure)));
  }
  template <class Closure,
            class = std::enable_if_t<!std::is_convertible_v<
                Closure, std::unique_ptr<webrtc::QueuedTask>>>>
  void PostDelayedTask(Closure&& closure, uint32_t milliseconds) {
    PostDelayedTask(webrtc::ToQueuedTask(std::forward<Closure>(closure)),
                    milliseconds);
  }

  const std::string& name() const { return name_; }
  // The OS id of the queue's thread.
  PlatformThreadId thread_id() const;
  // Applies a priority level (platform_thread_types.h) to the queue's
  // thread; false when the system refuses it or it is not a level.
  bool SetPriority(int level);

 private:
  struct State;
  static void Loop(std::shared_ptr<State> state);

  const std::string name_;
  std::shared_ptr<State> state_;
};

}  // namespace rtc
