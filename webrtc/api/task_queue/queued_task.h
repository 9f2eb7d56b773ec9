#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace webrtc {

// A unit of work for a task queue.
class QueuedTask {
 public:
  virtual ~QueuedTask() = default;
  // True: the queue deletes the task after the run. False: the task has
  // taken ownership of itself (re-posted itself or deleted itself) and the
  // queue must forget it.
  virtual bool Run() = 0;
};

template <class Closure>
class ClosureTask : public QueuedTask {
 public:
  explicit ClosureTask(Closure&& closure)
      : closure_(std::forward<Closure>(closure)) {}

 private:
  bool Run() override {
    closure_();
    return true;
  }
  std::decay_t<Closure> closure_;
};

// Wraps a closure (anything callable without arguments) as a task.
template <class Closure>
std::unique_ptr<QueuedTask> ToQueuedTask(Closure&& closure) {
  return std::make_unique<ClosureTask<Closure>>(std::forward<Closure>(closure));
}

}  // namespace webrtc
