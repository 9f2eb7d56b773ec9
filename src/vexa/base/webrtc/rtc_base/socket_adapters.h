// SOCKS5 proxy adapter (RFC 1928 with the user name and password method of
// RFC 1929) over a stream socket. Used as the control connection of a SOCKS5
// UDP relay: connect it with the UDP ASSOCIATE command, wait for
// SignalSocks5Bound and hand the bound address to AsyncUDPSocket.
//
// The adapter lives on its socket's thread. Its signals are raised from
// inside its event handlers: a handler must not destroy the adapter
// synchronously (post the destruction instead).
#pragma once

#include <cstdint>
#include <string>

#include "webrtc/rtc_base/socket_adapters.h"

namespace rtc {

enum Socks5Command : int {
  SOCKS5_CMD_CONNECT = 0,
  SOCKS5_CMD_BIND = 1,
  SOCKS5_CMD_UDP_ASSOCIATE = 2,
};

// Codes the adapter hands to TransportEventSink::OnSocks5ProxyStats.
enum Socks5ReportCode : int {
  kSocks5ConnectStarted = 1,
  kSocks5HelloSent = 2,
  kSocks5AuthSent = 3,
  kSocks5CommandSent = 4,
  kSocks5TunnelUp = 5,
  kSocks5TcpConnectFailed = 130,
  kSocks5ConnectionLost = 131,
  kSocks5AuthRefused = 132,
  kSocks5CredentialsMissing = 133,
  kSocks5BadReply = 134,
  kSocks5BadUdpPacket = 135,
};

// Name of a command in event reports ("CONNECT", "BIND", "UDP_ASSOCIATE").
const char* Socks5CommandReportName(int command);

class AsyncSocks5ProxySocket : public BufferedReadAdapter {
 public:
  // Takes ownership of `socket`. The password is wiped from memory when the
  // adapter is destroyed.
  AsyncSocks5ProxySocket(AsyncSocket* socket,
                         const SocketAddress& proxy,
                         const std::string& user,
                         const std::string& password,
                         Socks5Command command);
  ~AsyncSocks5ProxySocket() override;

  // Starts the TCP connection to the proxy; `addr` is the destination of a
  // CONNECT (ignored by the proxy for UDP ASSOCIATE). 0 when under way.
  int Connect(const SocketAddress& addr) override;
  SocketAddress GetRemoteAddress() const override;
  int Close() override;
  ConnState GetState() const override;

  // BND.ADDR and BND.PORT of the proxy's reply to the command.
  const SocketAddress& bound_address() const { return bound_; }

  // Hands one handshake step to the installed TransportEventSink.
  void ReportState(int code);

  // Raised once the proxy has accepted the command; takes the place of
  // SignalConnectEvent.
  sigslot::signal2<AsyncSocks5ProxySocket*, const SocketAddress&> SignalSocks5Bound;

 protected:
  void ProcessInput(char* data, size_t* len) override;
  void OnConnectEvent(AsyncSocket* socket) override;
  void OnCloseEvent(AsyncSocket* socket, int err) override;

 private:
  enum State {
    kConnecting = 0,
    kHelloSent = 1,
    kAuthSent = 2,
    kCommandSent = 3,
    kTunnel = 4,
    kClosed = 5,
  };

  void SendHello();
  void SendAuth();
  void SendCommand();
  // Runs the failure step: closes, sets error 10013 and raises
  // SignalCloseEvent with `error`.
  void Fail(int error);
  void EnterTunnel(const SocketAddress& bound, char* data, size_t* len, size_t consumed);
  void ProcessHelloReply(char* data, size_t* len);
  void ProcessAuthReply(char* data, size_t* len);
  void ProcessCommandReply(char* data, size_t* len);

  State state_ = kClosed;
  SocketAddress proxy_;
  SocketAddress dest_;
  SocketAddress bound_;
  std::string user_;
  std::string password_;
  Socks5Command command_;
  int64_t connect_start_ms_ = 0;
  bool final_state_reported_ = false;
};

}  // namespace rtc
