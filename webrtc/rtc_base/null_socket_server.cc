#include "webrtc/rtc_base/null_socket_server.h"

#include <chrono>

namespace rtc {

NullSocketServer::NullSocketServer() : state_(std::make_shared<WakeState>()) {}

NullSocketServer::~NullSocketServer() = default;

bool NullSocketServer::Wait(int cms, bool /*process_io*/) {
  WakeState& state = *state_;
  std::unique_lock<std::mutex> lock(state.mutex);
  if (cms == kForever) {
    state.cv.wait(lock, [&state] { return state.signaled; });
  } else if (!state.cv.wait_for(lock, std::chrono::milliseconds(cms),
                                [&state] { return state.signaled; })) {
    return true;
  }
  state.signaled = false;
  return true;
}

void NullSocketServer::WakeUp() {
  std::shared_ptr<WakeState> state = state_;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->signaled) return;  // a wake-up is already pending
    state->signaled = true;
  }
  // After the unlock: the woken thread does not block on the lock.
  state->cv.notify_one();
}

AsyncSocket* NullSocketServer::CreateAsyncSocket(int, int) { return nullptr; }

}  // namespace rtc
