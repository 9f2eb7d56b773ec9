// A task queue that runs nothing by itself: tests run the tasks that are
// due on a ManualVXClock, in due-time then posting order.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "src/vexa/base/vx_task_queue.h"
#include "tests/fakes/manual_vx_clock.h"

namespace corvane_test {

class ManualVXTaskQueueImpl : public vexa::VXTaskQueueImplBase {
 public:
  explicit ManualVXTaskQueueImpl(const ManualVXClock* clock) : clock_(clock) {}

  void post_task(std::unique_ptr<vexa::VXQueuedTask> task) override { post_delayed_task(std::move(task), 0); }
  void post_delayed_task(std::unique_ptr<vexa::VXQueuedTask> task, uint32_t ms) override {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.emplace(std::make_pair(clock_->ms.load() + ms, order_++), std::move(task));
  }
  bool set_priority(int32_t) override { return true; }
  bool is_current() override { return true; }

  // Runs every task due at the clock's time, including those the run posts
  // with delay 0; answers how many ran.
  int run_due() {
    int ran = 0;
    for (;;) {
      std::unique_ptr<vexa::VXQueuedTask> task;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (tasks_.empty() || tasks_.begin()->first.first > clock_->ms.load()) return ran;
        task = std::move(tasks_.begin()->second);
        tasks_.erase(tasks_.begin());
      }
      if (task->Run()) task.reset();
      else task.release();
      ++ran;
    }
  }
  size_t pending() {
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_.size();
  }

 private:
  const ManualVXClock* clock_;
  std::mutex mutex_;
  std::map<std::pair<int64_t, uint64_t>, std::unique_ptr<vexa::VXQueuedTask>> tasks_;
  uint64_t order_ = 0;
};

}  // namespace corvane_test
