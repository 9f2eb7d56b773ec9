#include "webrtc/rtc_base/platform_thread_types.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace rtc {
namespace {

struct LevelNice {
  int level;
  int nice;
};

constexpr LevelNice kLevels[] = {
    {-15, 19}, {-2, 10}, {-1, 5}, {0, 0}, {1, -5}, {2, -10}, {15, -20},
};

}  // namespace

PlatformThreadId CurrentThreadId() {
  return static_cast<PlatformThreadId>(::syscall(SYS_gettid));
}

void SetCurrentThreadName(const char* name) {
  if (!name) return;
  char cut[16];
  std::strncpy(cut, name, sizeof(cut) - 1);
  cut[sizeof(cut) - 1] = '\0';
  pthread_setname_np(pthread_self(), cut);
}

bool IsThreadPriorityLevel(int level) {
  for (const LevelNice& l : kLevels) {
    if (l.level == level) return true;
  }
  return false;
}

int NiceValueForPriorityLevel(int level) {
  for (const LevelNice& l : kLevels) {
    if (l.level == level) return l.nice;
  }
  return 0;
}

bool SetThreadPriorityLevel(PlatformThreadId tid, int level) {
  if (!IsThreadPriorityLevel(level) || tid <= 0) return false;
  // On Linux the nice value of PRIO_PROCESS with a thread id is per thread.
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid),
                       NiceValueForPriorityLevel(level)) == 0;
}

}  // namespace rtc
