#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "webrtc/rtc_base/socket_server.h"

namespace rtc {

// A socket server without sockets: the thread only waits for a wake-up.
class NullSocketServer : public SocketServer {
 public:
  NullSocketServer();
  ~NullSocketServer() override;

  bool Wait(int cms, bool process_io) override;
  void WakeUp() override;
  // No sockets: always null.
  AsyncSocket* CreateAsyncSocket(int family, int type) override;

 private:
  // Shared with a waker that signals after its unlock, by which time the
  // woken thread may have destroyed this server.
  struct WakeState {
    std::mutex mutex;
    std::condition_variable cv;
    bool signaled = false;
  };
  const std::shared_ptr<WakeState> state_;
};

}  // namespace rtc
