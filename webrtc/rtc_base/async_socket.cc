#include "webrtc/rtc_base/async_socket.h"

namespace rtc {

AsyncSocketAdapter::AsyncSocketAdapter(AsyncSocket* socket) : socket_(socket) {
  if (!socket_) return;
  socket_->SignalConnectEvent.connect(this, &AsyncSocketAdapter::OnConnectEvent);
  socket_->SignalReadEvent.connect(this, &AsyncSocketAdapter::OnReadEvent);
  socket_->SignalWriteEvent.connect(this, &AsyncSocketAdapter::OnWriteEvent);
  socket_->SignalCloseEvent.connect(this, &AsyncSocketAdapter::OnCloseEvent);
}

AsyncSocketAdapter::~AsyncSocketAdapter() = default;

SocketAddress AsyncSocketAdapter::GetLocalAddress() const {
  return socket_ ? socket_->GetLocalAddress() : SocketAddress();
}

SocketAddress AsyncSocketAdapter::GetRemoteAddress() const {
  return socket_ ? socket_->GetRemoteAddress() : SocketAddress();
}

int AsyncSocketAdapter::Bind(const SocketAddress& addr) {
  return socket_ ? socket_->Bind(addr) : -1;
}

int AsyncSocketAdapter::Connect(const SocketAddress& addr) {
  return socket_ ? socket_->Connect(addr) : -1;
}

int AsyncSocketAdapter::Send(const void* pv, size_t cb) {
  return socket_ ? socket_->Send(pv, cb) : -1;
}

int AsyncSocketAdapter::SendTo(const void* pv, size_t cb,
                               const SocketAddress& addr) {
  return socket_ ? socket_->SendTo(pv, cb, addr) : -1;
}

int AsyncSocketAdapter::Recv(void* pv, size_t cb, int64_t* timestamp) {
  return socket_ ? socket_->Recv(pv, cb, timestamp) : -1;
}

int AsyncSocketAdapter::RecvFrom(void* pv, size_t cb, SocketAddress* paddr,
                                 int64_t* timestamp) {
  return socket_ ? socket_->RecvFrom(pv, cb, paddr, timestamp) : -1;
}

int AsyncSocketAdapter::Listen(int backlog) {
  return socket_ ? socket_->Listen(backlog) : -1;
}

AsyncSocket* AsyncSocketAdapter::Accept(SocketAddress* paddr) {
  return socket_ ? socket_->Accept(paddr) : nullptr;
}

int AsyncSocketAdapter::Close() { return socket_ ? socket_->Close() : -1; }

int AsyncSocketAdapter::GetError() const {
  return socket_ ? socket_->GetError() : SOCKET_ENOTSOCK;
}

void AsyncSocketAdapter::SetError(int error) {
  if (socket_) socket_->SetError(error);
}

Socket::ConnState AsyncSocketAdapter::GetState() const {
  return socket_ ? socket_->GetState() : CS_CLOSED;
}

int AsyncSocketAdapter::GetOption(Option opt, int* value) {
  return socket_ ? socket_->GetOption(opt, value) : -1;
}

int AsyncSocketAdapter::SetOption(Option opt, int value) {
  return socket_ ? socket_->SetOption(opt, value) : -1;
}

void AsyncSocketAdapter::OnConnectEvent(AsyncSocket*) { SignalConnectEvent(this); }
void AsyncSocketAdapter::OnReadEvent(AsyncSocket*) { SignalReadEvent(this); }
void AsyncSocketAdapter::OnWriteEvent(AsyncSocket*) { SignalWriteEvent(this); }
void AsyncSocketAdapter::OnCloseEvent(AsyncSocket*, int err) {
  SignalCloseEvent(this, err);
}

}  // namespace rtc
