#include "src/vexa/base/thread_naming.h"

#include <errno.h>
#include <pthread.h>

#include "src/vexa/base/quill_basic_log.h"
#include "webrtc/rtc_base/platform_thread_types.h"

namespace vedodado {

void SetCurrentThreadName(std::string_view name) {
  rtc::SetCurrentThreadName(std::string(name).c_str());
}

std::string CurrentThreadName() {
  char buf[64] = {0};
  if (pthread_getname_np(pthread_self(), buf, sizeof(buf)) != 0) return std::string();
  return std::string(buf);
}

int32_t CurrentThreadId() { return static_cast<int32_t>(rtc::CurrentThreadId()); }

namespace {

// The priority level a value stands for: values between levels take the
// level below them (toward normal), values beyond the ends the end level.
int NearestPriorityLevel(int32_t priority) {
  if (priority <= -15) return -15;
  if (priority <= -2) return -2;
  if (priority == -1) return -1;
  if (priority == 0) return 0;
  if (priority == 1) return 1;
  if (priority < 15) return 2;
  return 15;
}

}  // namespace

int ThreadPriorityToNice(int32_t priority) {
  return rtc::NiceValueForPriorityLevel(NearestPriorityLevel(priority));
}

bool SetCurrentThreadPriority(int32_t priority) {
  if (priority == kThreadPriorityUnchanged) return true;
  const int nice_value = ThreadPriorityToNice(priority);
  const int32_t tid = CurrentThreadId();
  if (!rtc::SetThreadPriorityLevel(tid, NearestPriorityLevel(priority))) {
    const int err = errno;
    VD_LOG(kLogWarning) << "thread priority refused, priority:" << priority
                        << ",nice:" << nice_value << ",tid:" << tid
                        << ",errno:" << err;
    return false;
  }
  return true;
}

}  // namespace vedodado
