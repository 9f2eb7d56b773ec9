#include "webrtc/rtc_base/async_tcp_socket.h"

#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/time_utils.h"

namespace rtc {
namespace {
constexpr size_t kMaxBuffered = 256 * 1024;
}  // namespace

AsyncTCPSocket::AsyncTCPSocket(AsyncSocket* socket, bool listen)
    : socket_(socket), listen_(listen) {
  socket_->SignalConnectEvent.connect(this, &AsyncTCPSocket::OnConnectEvent);
  socket_->SignalReadEvent.connect(this, &AsyncTCPSocket::OnReadEvent);
  socket_->SignalWriteEvent.connect(this, &AsyncTCPSocket::OnWriteEvent);
  socket_->SignalCloseEvent.connect(this, &AsyncTCPSocket::OnCloseEvent);
  if (listen_ && socket_->Listen(5) < 0) {
    RTC_LOG(LS_ERROR) << "Listen() failed with error " << socket_->GetError();
  }
}

AsyncTCPSocket::~AsyncTCPSocket() = default;

SocketAddress AsyncTCPSocket::GetLocalAddress() const { return socket_->GetLocalAddress(); }
SocketAddress AsyncTCPSocket::GetRemoteAddress() const { return socket_->GetRemoteAddress(); }

int AsyncTCPSocket::Send(const void* pv, size_t cb, const PacketOptions& options) {
  if (cb > kMaxPacketSize) {
    socket_->SetError(SOCKET_EMSGSIZE);
    return -1;
  }
  if (outbuf_.size() + cb + 2 > kMaxBuffered) {
    socket_->SetError(SOCKET_EWOULDBLOCK);
    return -1;
  }
  outbuf_.push_back(static_cast<char>(cb >> 8));
  outbuf_.push_back(static_cast<char>(cb & 0xFF));
  outbuf_.append(static_cast<const char*>(pv), cb);
  FlushOutBuffer();
  SentPacket sent(options.packet_id, TimeMillis());
  CopySocketInformationToPacketInfo(cb, *this, false, &sent.info);
  SignalSentPacket(this, sent);
  return static_cast<int>(cb);
}

int AsyncTCPSocket::SendTo(const void* pv, size_t cb, const SocketAddress& addr,
                           const PacketOptions& options) {
  if (addr != GetRemoteAddress()) {
    socket_->SetError(SOCKET_ENOTCONN);
    return -1;
  }
  return Send(pv, cb, options);
}

void AsyncTCPSocket::FlushOutBuffer() {
  while (!outbuf_.empty()) {
    int n = socket_->Send(outbuf_.data(), outbuf_.size());
    if (n <= 0) return;
    outbuf_.erase(0, static_cast<size_t>(n));
  }
}

int AsyncTCPSocket::Close() { return socket_->Close(); }

AsyncPacketSocket::State AsyncTCPSocket::GetState() const {
  if (listen_) return STATE_BOUND;
  switch (socket_->GetState()) {
    case Socket::CS_CONNECTING:
      return STATE_CONNECTING;
    case Socket::CS_CONNECTED:
      return STATE_CONNECTED;
    default:
      return STATE_CLOSED;
  }
}

int AsyncTCPSocket::GetOption(Socket::Option opt, int* value) { return socket_->GetOption(opt, value); }
int AsyncTCPSocket::SetOption(Socket::Option opt, int value) { return socket_->SetOption(opt, value); }
int AsyncTCPSocket::GetError() const { return socket_->GetError(); }
void AsyncTCPSocket::SetError(int error) { socket_->SetError(error); }

void AsyncTCPSocket::OnConnectEvent(AsyncSocket*) { SignalConnect(this); }

void AsyncTCPSocket::OnReadEvent(AsyncSocket*) {
  if (listen_) {
    SocketAddress remote;
    Socket* accepted = socket_->Accept(&remote);
    if (!accepted) return;
    auto* async = static_cast<AsyncSocket*>(accepted);
    SignalNewConnection(this, new AsyncTCPSocket(async, false));
    return;
  }
  char buf[4096];
  for (;;) {
    int64_t ts = -1;
    int n = socket_->Recv(buf, sizeof(buf), &ts);
    if (n <= 0) break;
    inbuf_.append(buf, static_cast<size_t>(n));
    if (inbuf_.size() > kMaxBuffered) {
      RTC_LOG(LS_ERROR) << "TCP packet buffer overflow; closing";
      socket_->Close();
      SignalClose(this, SOCKET_EMSGSIZE);
      return;
    }
  }
  const SocketAddress remote = GetRemoteAddress();
  size_t pos = 0;
  while (inbuf_.size() - pos >= 2) {
    size_t len = (static_cast<uint8_t>(inbuf_[pos]) << 8) | static_cast<uint8_t>(inbuf_[pos + 1]);
    if (inbuf_.size() - pos - 2 < len) break;
    std::string packet = inbuf_.substr(pos + 2, len);
    pos += 2 + len;
    SignalReadPacket(this, packet.data(), packet.size(), remote, TimeMicros());
  }
  inbuf_.erase(0, pos);
}

void AsyncTCPSocket::OnWriteEvent(AsyncSocket*) {
  FlushOutBuffer();
  if (outbuf_.empty()) SignalReadyToSend(this);
}

void AsyncTCPSocket::OnCloseEvent(AsyncSocket*, int error) { SignalClose(this, error); }

}  // namespace rtc
