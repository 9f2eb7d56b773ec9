#pragma once

#include <cstddef>
#include <cstdint>

#include "webrtc/rtc_base/socket_address.h"
#include "webrtc/rtc_base/socket_errors.h"

namespace rtc {

// A socket's operations. Results follow the POSIX forms (byte counts, 0 for
// success, -1 for failure); after a failure GetError() answers one of the
// socket error numbers of socket_errors.h (SOCKET_EWOULDBLOCK when the
// operation must wait for a read or write event).
class Socket {
 public:
  enum ConnState { CS_CLOSED, CS_CONNECTING, CS_CONNECTED };

  enum Option {
    OPT_DONTFRAGMENT,
    OPT_RCVBUF,
    OPT_SNDBUF,
    OPT_NODELAY,
    OPT_IPV6_V6ONLY,
    OPT_DSCP,
    OPT_RTP_SENDTIME_EXTN_ID,
  };

  Socket() = default;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  virtual ~Socket() = default;

  virtual SocketAddress GetLocalAddress() const = 0;
  virtual SocketAddress GetRemoteAddress() const = 0;

  virtual int Bind(const SocketAddress& addr) = 0;
  virtual int Connect(const SocketAddress& addr) = 0;
  virtual int Send(const void* pv, size_t cb) = 0;
  virtual int SendTo(const void* pv, size_t cb, const SocketAddress& addr) = 0;
  // `timestamp` (may be null) receives the arrival time in microseconds of
  // the steady clock, or -1 when the socket does not know it.
  virtual int Recv(void* pv, size_t cb, int64_t* timestamp) = 0;
  virtual int RecvFrom(void* pv, size_t cb, SocketAddress* paddr,
                       int64_t* timestamp) = 0;
  virtual int Listen(int backlog) = 0;
  virtual Socket* Accept(SocketAddress* paddr) = 0;
  virtual int Close() = 0;

  virtual int GetError() const = 0;
  virtual void SetError(int error) = 0;
  bool IsBlocking() const { return IsBlockingError(GetError()); }

  virtual ConnState GetState() const = 0;

  virtual int GetOption(Option opt, int* value) = 0;
  virtual int SetOption(Option opt, int value) = 0;
};

}  // namespace rtc
