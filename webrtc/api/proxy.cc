#include "webrtc/api/proxy.h"

#include <cstdio>
#include <cstdlib>

namespace webrtc {
namespace proxy_internal {

const char* BlockingCallProblem(const rtc::Thread* thread) {
  if (thread == nullptr) return "no owning thread";
  if (thread->IsQuitting()) return "the owning thread has quit";
  if (thread->thread_id() == 0) return "the owning thread was never started";
  return nullptr;
}

void FailBlockingCall(const rtc::Location& from, const char* problem) {
  std::fprintf(stderr, "Proxy call %s cannot complete: %s\n",
               from.ToString().c_str(), problem);
  std::fflush(stderr);
  std::abort();
}

}  // namespace proxy_internal
}  // namespace webrtc
