#include "p2p/base/async_http_connect_socket.h"

#include <cstring>

#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/socket_errors.h"

namespace cricket {

int ParseHttpConnectResponse(const char* data, size_t size, size_t* header_length) {
  static constexpr char kEnd[] = "\r\n\r\n";
  size_t limit = size < AsyncHttpConnectSocket::kMaxResponseHeader
                     ? size
                     : AsyncHttpConnectSocket::kMaxResponseHeader;
  size_t end = 0;
  bool found = false;
  for (size_t i = 0; i + 4 <= limit; ++i) {
    if (std::memcmp(data + i, kEnd, 4) == 0) {
      end = i + 4;
      found = true;
      break;
    }
  }
  if (!found) return size >= AsyncHttpConnectSocket::kMaxResponseHeader ? -1 : 0;
  // "HTTP/1.x NNN ..."
  static constexpr char kPrefix[] = "HTTP/1.";
  if (end < 12 || std::memcmp(data, kPrefix, 7) != 0 || data[8] != ' ') return -1;
  int code = 0;
  for (size_t i = 9; i < 12; ++i) {
    if (data[i] < '0' || data[i] > '9') return -1;
    code = code * 10 + (data[i] - '0');
  }
  if (data[12] != ' ' && data[12] != '\r') return -1;
  if (code < 100) return -1;
  *header_length = end;
  return code;
}

AsyncHttpConnectSocket::AsyncHttpConnectSocket(rtc::AsyncSocket* socket,
                                               const rtc::SocketAddress& proxy,
                                               const std::string& user_agent)
    : rtc::BufferedReadAdapter(socket, kMaxResponseHeader),
      proxy_(proxy),
      user_agent_(user_agent) {}

AsyncHttpConnectSocket::~AsyncHttpConnectSocket() = default;

int AsyncHttpConnectSocket::Connect(const rtc::SocketAddress& addr) {
  dest_ = addr;
  state_ = State::kConnecting;
  BufferInput(true);
  int ret = BufferedReadAdapter::Connect(proxy_);
  if (ret != 0 && GetError() != rtc::SOCKET_EWOULDBLOCK && GetError() != rtc::SOCKET_EINPROGRESS) {
    state_ = State::kClosed;
    return ret;
  }
  return 0;
}

rtc::SocketAddress AsyncHttpConnectSocket::GetRemoteAddress() const { return dest_; }

int AsyncHttpConnectSocket::Close() {
  state_ = State::kClosed;
  return BufferedReadAdapter::Close();
}

rtc::Socket::ConnState AsyncHttpConnectSocket::GetState() const {
  switch (state_) {
    case State::kTunnel:
      return CS_CONNECTED;
    case State::kConnecting:
    case State::kWaitResponse:
      return CS_CONNECTING;
    default:
      return CS_CLOSED;
  }
}

void AsyncHttpConnectSocket::OnConnectEvent(rtc::AsyncSocket*) {
  if (state_ != State::kConnecting) return;
  std::string target = dest_.ToString();
  std::string request = "CONNECT " + target + " HTTP/1.0\r\nHost: " + target + "\r\n";
  if (!user_agent_.empty()) request += "User-Agent: " + user_agent_ + "\r\n";
  request += "\r\n";
  state_ = State::kWaitResponse;
  if (DirectSend(request.data(), request.size()) != static_cast<int>(request.size())) {
    Fail(GetError() ? GetError() : rtc::SOCKET_ECONNREFUSED);
  }
}

void AsyncHttpConnectSocket::ProcessInput(char* data, size_t* len) {
  if (state_ != State::kWaitResponse) return;
  size_t header = 0;
  int code = ParseHttpConnectResponse(data, *len, &header);
  if (code == 0) return;
  if (code < 200 || code > 299) {
    RTC_LOG(LS_WARNING) << "HTTP proxy refused the tunnel, status " << code;
    Fail(rtc::SOCKET_ECONNREFUSED);
    return;
  }
  ConsumeInput(data, len, header);
  state_ = State::kTunnel;
  BufferInput(false);
  bool pending = *len > 0;
  SignalConnectEvent(this);
  // Bytes that came with the answer belong to the tunnel. The connect
  // handler may have closed us, in which case nobody reads them.
  if (pending && state_ == State::kTunnel) SignalReadEvent(this);
}

void AsyncHttpConnectSocket::OnCloseEvent(rtc::AsyncSocket*, int err) {
  if (state_ == State::kClosed) return;
  state_ = State::kClosed;
  SignalCloseEvent(this, err ? err : rtc::SOCKET_ECONNREFUSED);
}

void AsyncHttpConnectSocket::Fail(int error) {
  BufferedReadAdapter::Close();
  state_ = State::kClosed;
  SignalCloseEvent(this, error);
}

}  // namespace cricket
