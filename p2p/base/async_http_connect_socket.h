// A stream socket tunnelled through an HTTP proxy with CONNECT (RFC 9110
// section 9.3.6). Without proxy credentials only: Basic authentication
// would put the password on the wire in the clear.
#pragma once

#include <string>

#include "webrtc/rtc_base/socket_adapters.h"
#include "webrtc/rtc_base/socket_address.h"

namespace cricket {

// The proxy's answer at the start of `data`: 0 while its header is
// incomplete, -1 when it is not an HTTP status line or too long, else the
// status code with the header's length (through the empty line) in
// `*header_length`.
int ParseHttpConnectResponse(const char* data, size_t size, size_t* header_length);

class AsyncHttpConnectSocket : public rtc::BufferedReadAdapter {
 public:
  static constexpr size_t kMaxResponseHeader = 8192;

  // Takes ownership of `socket`.
  AsyncHttpConnectSocket(rtc::AsyncSocket* socket, const rtc::SocketAddress& proxy,
                         const std::string& user_agent);
  ~AsyncHttpConnectSocket() override;

  // Connects to the proxy and asks it for a tunnel to `addr`.
  int Connect(const rtc::SocketAddress& addr) override;
  rtc::SocketAddress GetRemoteAddress() const override;
  int Close() override;
  ConnState GetState() const override;

 protected:
  void ProcessInput(char* data, size_t* len) override;
  void OnConnectEvent(rtc::AsyncSocket* socket) override;
  void OnCloseEvent(rtc::AsyncSocket* socket, int err) override;

 private:
  enum class State { kInit, kConnecting, kWaitResponse, kTunnel, kClosed };
  void Fail(int error);

  rtc::SocketAddress proxy_;
  rtc::SocketAddress dest_;
  std::string user_agent_;
  State state_ = State::kInit;
};

}  // namespace cricket
