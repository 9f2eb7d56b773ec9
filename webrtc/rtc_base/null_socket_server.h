#pragma once

#include "webrtc/rtc_base/event.h"
#include "webrtc/rtc_base/socket_server.h"

namespace rtc {

// A socket server without sockets: the thread only waits on an event.
class NullSocketServer : public SocketServer {
 public:
  NullSocketServer() = default;
  ~NullSocketServer() override = default;

  bool Wait(int cms, bool process_io) override;
  void WakeUp() override;
  // No sockets: always null.
  AsyncSocket* CreateAsyncSocket(int family, int type) override;

 private:
  Event event_;
};

}  // namespace rtc
