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
  if (outbuf_.size() + cb + 4 > kMaxBuffered) {
    socket_->SetError(SOCKET_EWOULDBLOCK);
    return -1;
  }
  if (!AppendFrame(static_cast<const char*>(pv), cb, &outbuf_)) return -1;
  FlushOutBuffer();
  SentPacket sent(options.packet_id, TimeMillis());
  // Keep what the sender said about the packet (kind, protocol, network).
  sent.info.included_in_feedback = options.info_signaled_after_sent.included_in_feedback;
  sent.info.included_in_allocation = options.info_signaled_after_sent.included_in_allocation;
  sent.info.packet_type = options.info_signaled_after_sent.packet_type;
  sent.info.protocol = options.info_signaled_after_sent.protocol;
  sent.info.network_id = options.info_signaled_after_sent.network_id;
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

bool AsyncTCPSocket::AppendFrame(const char* data, size_t size, std::string* out) {
  out->push_back(static_cast<char>(size >> 8));
  out->push_back(static_cast<char>(size & 0xFF));
  out->append(data, size);
  return true;
}

long AsyncTCPSocket::NextFrame(const char* data, size_t size, size_t* offset, size_t* length) {
  if (size < 2) return 0;
  size_t len = (static_cast<uint8_t>(data[0]) << 8) | static_cast<uint8_t>(data[1]);
  if (size - 2 < len) return 0;
  *offset = 2;
  *length = len;
  return static_cast<long>(2 + len);
}

AsyncTCPSocket* AsyncTCPSocket::CreateAccepted(AsyncSocket* socket) {
  return new AsyncTCPSocket(socket, false);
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
    SignalNewConnection(this, CreateAccepted(async));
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
  while (pos < inbuf_.size()) {
    size_t offset = 0, len = 0;
    long frame = NextFrame(inbuf_.data() + pos, inbuf_.size() - pos, &offset, &len);
    if (frame == 0) break;
    if (frame < 0) {
      RTC_LOG(LS_ERROR) << "Malformed frame on TCP stream; closing";
      inbuf_.clear();
      socket_->Close();
      SignalClose(this, SOCKET_EINVAL);
      return;
    }
    std::string packet = inbuf_.substr(pos + offset, len);
    pos += static_cast<size_t>(frame);
    std::weak_ptr<bool> alive = alive_;
    SignalReadPacket(this, packet.data(), packet.size(), remote, TimeMicros());
    // A handler may have deleted or closed this socket.
    if (alive.expired()) return;
    if (socket_->GetState() == Socket::CS_CLOSED) {
      inbuf_.clear();
      return;
    }
  }
  inbuf_.erase(0, pos);
}

void AsyncTCPSocket::OnWriteEvent(AsyncSocket*) {
  FlushOutBuffer();
  if (outbuf_.empty()) SignalReadyToSend(this);
}

void AsyncTCPSocket::OnCloseEvent(AsyncSocket*, int error) { SignalClose(this, error); }

}  // namespace rtc
