#pragma once

#include "webrtc/rtc_base/socket_factory.h"

namespace rtc {

class Thread;

// What a Thread waits on between messages. Wait() blocks until WakeUp() is
// called (from any thread), the time is up, or (with process_io) socket
// events were handled. A WakeUp() that comes before Wait() is not lost.
class SocketServer : public SocketFactory {
 public:
  static constexpr int kForever = -1;

  // Called by the thread that takes this server, before use.
  virtual void SetMessageQueue(Thread* /*queue*/) {}
  // `cms`: milliseconds to wait at most (kForever: no limit; 0: poll).
  virtual bool Wait(int cms, bool process_io) = 0;
  virtual void WakeUp() = 0;
};

}  // namespace rtc
