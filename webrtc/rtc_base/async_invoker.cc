#include "webrtc/rtc_base/async_invoker.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace rtc {
namespace {
// Invokers whose calls are running on this thread (innermost last).
thread_local std::vector<const void*> t_running_invokers;
}  // namespace

struct AsyncInvoker::State {
  std::mutex mutex;
  std::condition_variable cv;
  int outstanding = 0;  // calls posted and not yet finished or removed
  std::atomic<bool> destroying{false};
};

AsyncInvoker::Closure::Closure(std::shared_ptr<State> state)
    : state_(std::move(state)) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  ++state_->outstanding;
}

AsyncInvoker::Closure::~Closure() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  --state_->outstanding;
  state_->cv.notify_all();
}

AsyncInvoker::AsyncInvoker() : state_(std::make_shared<State>()) {}

AsyncInvoker::~AsyncInvoker() {
  state_->destroying.store(true, std::memory_order_release);
  Clear();
  // Calls of this invoker that run on this very thread (one of them is
  // destroying it) cannot be waited for.
  const int own = static_cast<int>(std::count(
      t_running_invokers.begin(), t_running_invokers.end(), this));
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->cv.wait(lock, [this, own] { return state_->outstanding <= own; });
}

void AsyncInvoker::Clear() { ThreadManager::Instance()->ClearAllMessages(this); }

void AsyncInvoker::DoInvoke(const Location& posted_from, Thread* thread,
                            std::unique_ptr<Closure> closure, uint32_t id,
                            int delay_ms) {
  if (!thread || state_->destroying.load(std::memory_order_acquire)) return;
  if (delay_ms > 0) {
    thread->PostDelayed(posted_from, delay_ms, this, id, closure.release());
  } else {
    thread->Post(posted_from, this, id, closure.release());
  }
}

void AsyncInvoker::OnMessage(Message* msg) {
  std::unique_ptr<Closure> closure(static_cast<Closure*>(msg->pdata));
  msg->pdata = nullptr;
  if (!closure || closure->state()->destroying.load(std::memory_order_acquire))
    return;
  t_running_invokers.push_back(this);
  closure->Execute();
  // The closure goes while its call still counts as running here: what it
  // captured may hold the invoker's owner, whose release destroys `this`.
  closure.reset();
  t_running_invokers.pop_back();
}

}  // namespace rtc
