#pragma once

namespace rtc {

class AsyncSocket;

class SocketFactory {
 public:
  virtual ~SocketFactory() = default;
  // A new non-blocking socket of `family` (AF_INET, AF_INET6) and `type`
  // (SOCK_DGRAM, SOCK_STREAM); null when the factory cannot make one. The
  // caller owns it and uses it on the thread that runs the factory.
  virtual AsyncSocket* CreateAsyncSocket(int family, int type) = 0;
};

}  // namespace rtc
