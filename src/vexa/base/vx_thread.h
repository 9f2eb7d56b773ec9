#pragma once

// Named media-engine worker threads and the bounded hand-over queue of media
// buffers between them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "src/vexa/base/vx_bounded_queue.h"
#include "src/vexa/base/vx_buffer.h"

namespace vexa {

// A named std::thread with an operating-system priority. Priorities are the
// Windows thread priority values (-15, -2, -1, 0, 1, 2, 15; 2 is the highest
// normal one), applied as nice values; -100 means leave it unchanged.
class VXThread {
 public:
  static constexpr int32_t kPriorityUnchanged = -100;

  // Starts `task`; a priority above 0 is applied (a refusal is logged and
  // the thread keeps running), others are only stored.
  VXThread(std::function<void()> task, const char* name, int32_t priority);
  // Starts function(argument); priority -100.
  VXThread(void (*function)(void*), void* argument, const char* name);
  VXThread(const VXThread&) = delete;
  VXThread& operator=(const VXThread&) = delete;
  // Joins the thread if it still runs. On the thread itself it cannot be
  // joined: it is detached and runs its task to the end on its own.
  ~VXThread();

  // Waits for the thread to end; nothing without a running thread. Throws
  // std::system_error (resource deadlock) when called on the thread itself.
  void join();
  // -100: false and nothing changes. Otherwise stores and applies it; true
  // when the system accepted it.
  bool set_priority(int32_t priority);
  int32_t priority() const { return priority_; }
  const std::string& name() const { return name_; }
  // The thread's operating-system id.
  int32_t thread_id() const { return tid_; }

  // Sleep the calling thread; 0 or less only yields. Always true.
  static bool sleep_ms(int32_t milliseconds);
  static bool sleep_us(int32_t microseconds);

 private:
  void start(std::function<void()> task);

  std::string name_;
  std::thread thread_;
  int32_t priority_;
  int32_t tid_ = 0;
  // Cleared when the task returns, so that a finished thread's id (which
  // the system may reuse) is never given a priority.
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

// Bounded, blocking hand-over queue of owned media buffers. Full-queue
// modes: 0 waits for room, 1 destroys the oldest buffer (push answers 1),
// 2 refuses the new buffer (-1); other modes refuse every buffer. A buffer
// the queue does not keep is destroyed before push returns; stopped queues
// refuse pushes and answer null to takes. Destruction stops the queue and
// waits until no thread is blocked in it.
class VXBufferQueue : public VXBlockingQueue<VXBuffer> {
 public:
  using VXBlockingQueue::VXBlockingQueue;
};

// The same queue for one thread: no lock; mode 0 never waits and grows.
using VXLocalBufferQueue = VXBoundedQueue<VXBuffer>;

}  // namespace vexa
