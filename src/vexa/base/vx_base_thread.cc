#include "src/vexa/base/vx_base_thread.h"

#include <limits.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/platform_thread_types.h"

namespace vexa {
namespace {

#if defined(CORVANE_TEST_HOOKS)
std::atomic<int32_t> g_start_delay_ms{0};
#endif

bool IsBaseThreadLevel(int32_t level) {
  return level == -1 || level == 0 || level == 1 || level == 2 || level == 15;
}

}  // namespace

struct VXBaseThread::Handshake {
  std::mutex mutex;
  std::condition_variable started;
  bool running = false;
  std::atomic<int32_t> tid{0};
};

struct VXBaseThread::StartBlock {
  std::string name;
  std::function<void()> body;
  std::shared_ptr<Handshake> handshake;
};

VXBaseThread::VXBaseThread(std::function<void()> body, const char* name,
                           int32_t priority_level, int32_t stack_size)
    : name_(name ? name : ""), stack_size_(stack_size),
      handshake_(std::make_shared<Handshake>()) {
  auto* block = new StartBlock{name_, std::move(body), handshake_};

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stack_size_ > 0) {
    size_t size = static_cast<size_t>(stack_size_);
    if (size < static_cast<size_t>(PTHREAD_STACK_MIN)) size = static_cast<size_t>(PTHREAD_STACK_MIN);
    pthread_attr_setstacksize(&attr, size);
  }
  const int rc = pthread_create(&handle_, &attr, &VXBaseThread::StartRoutine, block);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete block;
    RTC_LOG(LS_ERROR) << "thread name:" << name_ << " create fail, err code is" << rc;
    return;
  }
  has_handle_ = true;

  {
    std::unique_lock<std::mutex> lock(handshake_->mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    if (!handshake_->started.wait_until(lock, deadline, [this] { return handshake_->running; })) {
      RTC_LOG(LS_ERROR) << "thread name:" << name_ << " thread id:" << thread_id()
                        << " wait 100ms to start run time out !!";
    }
  }
  started_ = true;
  if (priority_level != kPriorityUnset) apply_priority(priority_level);
}

VXBaseThread::~VXBaseThread() { join(); }

void* VXBaseThread::StartRoutine(void* arg) {
  std::unique_ptr<StartBlock> block(static_cast<StartBlock*>(arg));
  errno = 0;
#if defined(CORVANE_TEST_HOOKS)
  if (int32_t delay = g_start_delay_ms.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  }
#endif
  {
    std::lock_guard<std::mutex> lock(block->handshake->mutex);
    block->handshake->tid.store(rtc::CurrentThreadId());
    block->handshake->running = true;
    block->handshake->started.notify_all();
  }
  rtc::SetCurrentThreadName(block->name.c_str());
  try {
    if (block->body) block->body();
  } catch (const std::exception& e) {
    RTC_LOG(LS_ERROR) << "thread name:" << block->name << " body threw: " << e.what();
  } catch (...) {
    RTC_LOG(LS_ERROR) << "thread name:" << block->name << " body threw";
  }
  return nullptr;
}

void VXBaseThread::join() {
  // A created thread is always waited for, even when it has not yet
  // reported (its handshake timed out): it must not outlive its owner.
  if (!has_handle_) return;
  if (pthread_equal(handle_, pthread_self())) {
    RTC_LOG(LS_ERROR) << "thread name:" << name_ << " cannot join itself";
    return;
  }
  pthread_join(handle_, nullptr);
  has_handle_ = false;
  std::lock_guard<std::mutex> lock(handshake_->mutex);
  handshake_->running = false;
}

void VXBaseThread::detach() {
  if (!has_handle_ || !started_) return;
  pthread_detach(handle_);
  has_handle_ = false;
  started_ = false;
}

bool VXBaseThread::running() const {
  std::lock_guard<std::mutex> lock(handshake_->mutex);
  return handshake_->running;
}

int32_t VXBaseThread::thread_id() const { return handshake_->tid.load(); }

bool VXBaseThread::set_priority(int32_t level) {
  if (level == priority_) return true;
  return apply_priority(level);
}

bool VXBaseThread::apply_priority(int32_t level) {
  const int32_t tid = thread_id();
  RTC_LOG(LS_INFO) << "thread id:" << tid << " set priority:" << level;
  if (IsBaseThreadLevel(level) && rtc::SetThreadPriorityLevel(tid, level)) {
    priority_ = level;
    return true;
  }
  RTC_LOG(LS_WARNING) << "thread id:" << tid << " name: " << name_ << " set priority:" << level
                      << " fail";
  return false;
}

bool VXBaseThread::SetThreadPriorityLevel(int32_t level, int32_t thread_id) {
  RTC_LOG(LS_INFO) << "thread id:" << thread_id << " set priority:" << level;
  return IsBaseThreadLevel(level) && rtc::SetThreadPriorityLevel(thread_id, level);
}

bool VXBaseThread::sleep_ms(int32_t milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  return true;
}

#if defined(CORVANE_TEST_HOOKS)
void VXBaseThread::set_start_delay_for_testing(int32_t milliseconds) {
  g_start_delay_ms.store(milliseconds);
}
#endif

}  // namespace vexa
