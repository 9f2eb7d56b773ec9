#include "src/vexa/base/vx_thread.h"

#include <chrono>

#include "webrtc/rtc_base/event.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/platform_thread_types.h"

namespace vexa {

VXThread::VXThread(std::function<void()> task, const char* name, int32_t priority)
    : name_(name ? name : ""), priority_(priority) {
  start(std::move(task));
  if (priority > 0 && !set_priority(priority)) {
    RTC_LOG(LS_WARNING) << "thread name : " << name_
                        << " set_priority fail, priority is : " << priority;
  }
}

VXThread::VXThread(void (*function)(void*), void* argument, const char* name)
    : name_(name ? name : ""), priority_(kPriorityUnchanged) {
  start([function, argument] {
    if (function) function(argument);
  });
}

void VXThread::start(std::function<void()> task) {
  // The new thread reports its id before it runs the task, so that the
  // priority can be applied to it right away.
  rtc::Event started;
  int32_t tid = 0;
  thread_ = std::thread([&started, &tid, name = name_, alive = alive_, task = std::move(task)] {
    tid = rtc::CurrentThreadId();
    started.Set();
    rtc::SetCurrentThreadName(name.c_str());
    if (task) task();
    alive->store(false);
  });
  started.Wait(rtc::Event::kForever);
  tid_ = tid;
}

VXThread::~VXThread() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    RTC_LOG(LS_WARNING) << "thread name : " << name_ << " destroyed on itself, detached";
    thread_.detach();
    return;
  }
  thread_.join();
}

void VXThread::join() {
  if (!thread_.joinable()) return;
  thread_.join();  // std::system_error(resource_deadlock_would_occur) on itself
}

bool VXThread::set_priority(int32_t priority) {
  if (priority == kPriorityUnchanged) return false;
  RTC_LOG(LS_WARNING) << "thread id:" << tid_ << " set priority:" << priority;
  priority_ = priority;
  return alive_->load() && rtc::SetThreadPriorityLevel(tid_, priority);
}

bool VXThread::sleep_ms(int32_t milliseconds) {
  if (milliseconds > 0) {
    std::this_thread::sleep_until(std::chrono::system_clock::now() +
                                  std::chrono::milliseconds(milliseconds));
  } else {
    std::this_thread::yield();
  }
  return true;
}

bool VXThread::sleep_us(int32_t microseconds) {
  if (microseconds > 0) {
    std::this_thread::sleep_until(std::chrono::system_clock::now() +
                                  std::chrono::microseconds(microseconds));
  } else {
    std::this_thread::yield();
  }
  return true;
}

}  // namespace vexa
