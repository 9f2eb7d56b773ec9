#pragma once

#include <memory>

#include "webrtc/rtc_base/socket.h"
#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"

namespace rtc {

// A non-blocking socket that reports readiness through signals, raised on
// the thread that runs its socket server:
// - SignalReadEvent: data (or a connection to accept) is waiting; raised
//   again only after the next Recv/RecvFrom/Accept call;
// - SignalWriteEvent: a send that failed with SOCKET_EWOULDBLOCK may be
//   retried;
// - SignalConnectEvent: a Connect() in progress has succeeded;
// - SignalCloseEvent(socket, error): the connection ended (error 0: closed
//   by the peer) or a Connect() failed.
class AsyncSocket : public Socket {
 public:
  AsyncSocket() = default;
  ~AsyncSocket() override = default;

  AsyncSocket* Accept(SocketAddress* paddr) override = 0;

  sigslot::signal1<AsyncSocket*, sigslot::multi_threaded_local> SignalReadEvent;
  sigslot::signal1<AsyncSocket*, sigslot::multi_threaded_local> SignalWriteEvent;
  sigslot::signal1<AsyncSocket*, sigslot::multi_threaded_local> SignalConnectEvent;
  sigslot::signal2<AsyncSocket*, int, sigslot::multi_threaded_local> SignalCloseEvent;
};

// Wraps and owns another AsyncSocket: every operation is forwarded to it,
// and its events are raised again as this socket's events, with this socket
// as the argument. Derived adapters override the operations and the
// On*Event reactions they change.
class AsyncSocketAdapter : public AsyncSocket, public sigslot::has_slots<> {
 public:
  // Takes ownership of `socket` (may be null: every operation then fails).
  explicit AsyncSocketAdapter(AsyncSocket* socket);
  ~AsyncSocketAdapter() override;

  SocketAddress GetLocalAddress() const override;
  SocketAddress GetRemoteAddress() const override;
  int Bind(const SocketAddress& addr) override;
  int Connect(const SocketAddress& addr) override;
  int Send(const void* pv, size_t cb) override;
  int SendTo(const void* pv, size_t cb, const SocketAddress& addr) override;
  int Recv(void* pv, size_t cb, int64_t* timestamp) override;
  int RecvFrom(void* pv, size_t cb, SocketAddress* paddr,
               int64_t* timestamp) override;
  int Listen(int backlog) override;
  AsyncSocket* Accept(SocketAddress* paddr) override;
  int Close() override;
  int GetError() const override;
  void SetError(int error) override;
  ConnState GetState() const override;
  int GetOption(Option opt, int* value) override;
  int SetOption(Option opt, int value) override;

 protected:
  virtual void OnConnectEvent(AsyncSocket* socket);
  virtual void OnReadEvent(AsyncSocket* socket);
  virtual void OnWriteEvent(AsyncSocket* socket);
  virtual void OnCloseEvent(AsyncSocket* socket, int err);

  AsyncSocket* socket() const { return socket_.get(); }

 private:
  std::unique_ptr<AsyncSocket> socket_;
};

}  // namespace rtc
