#pragma once

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vexa {

// A named operating-system thread with a stack size and a priority level,
// started with a handshake: the constructor returns once the new thread has
// reported that it runs, or after 100 ms.
//
// Priority levels: -1 below normal, 0 normal, 1 above normal, 2 highest,
// 15 time critical (applied as nice values); no other level is applied.
class VXBaseThread {
 public:
  static constexpr int32_t kPriorityUnset = -100;
  static constexpr int32_t kDefaultStackSize = 0x80000;

  // `priority_level` -100 leaves the system's default. `stack_size` is the
  // stack to reserve in bytes (system minimum and default apply).
  VXBaseThread(std::function<void()> body, const char* name, int32_t priority_level,
               int32_t stack_size);
  VXBaseThread(const VXBaseThread&) = delete;
  VXBaseThread& operator=(const VXBaseThread&) = delete;
  // Does what join() does.
  ~VXBaseThread();

  // Waits for the thread to end. Does nothing without a thread (creation
  // failed, already joined or detached). Must not run on the thread itself.
  void join();
  // Lets the thread run on unowned.
  void detach();
  // True at once for the current level; otherwise applies it and answers
  // whether the system accepted it (the level is stored only then).
  bool set_priority(int32_t level);
  int32_t priority() const { return priority_; }
  const std::string& name() const { return name_; }
  // True once the thread reported that it runs, until join().
  bool running() const;
  // The thread's operating-system id (0 before it reported).
  int32_t thread_id() const;

  // Applies `level` to the thread `thread_id` without storing anything.
  static bool SetThreadPriorityLevel(int32_t level, int32_t thread_id);
  // Sleeps the calling thread; 0 or less returns at once. Always true.
  static bool sleep_ms(int32_t milliseconds);

#if defined(CORVANE_TEST_HOOKS)
  // Delays every new thread before its start handshake (tests of the
  // 100 ms time-out).
  static void set_start_delay_for_testing(int32_t milliseconds);
#endif

 private:
  struct Handshake;
  struct StartBlock;
  static void* StartRoutine(void* arg);
  bool apply_priority(int32_t level);

  std::string name_;
  int32_t priority_ = kPriorityUnset;
  int32_t stack_size_ = kDefaultStackSize;
  pthread_t handle_{};
  bool has_handle_ = false;
  bool started_ = false;
  // Shared with the new thread, which may report after a timed-out
  // handshake, even after this object is gone.
  std::shared_ptr<Handshake> handshake_;
};

}  // namespace vexa
