// SOCKS5 proxy adapter (RFC 1928 with the user name and password method of
// RFC 1929) over a stream socket. Used as the control connection of a SOCKS5
// UDP relay: connect it with the UDP ASSOCIATE command, wait for
// SignalSocks5Bound and hand the bound address to AsyncUDPSocket.
//
// The adapter lives on its socket's thread. Its signals are raised from
// inside its event handlers; a handler may destroy the adapter (the reports
// that follow the signal are still sent, from values taken before it).
#pragma once

#include <cstdint>
#include <memory>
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

  // What a report needs, taken before a signal that may destroy the adapter.
  struct ReportContext {
    std::string proxy;
    std::string local;
    std::string remote;
    const char* command = "";
    int64_t connect_start_ms = 0;
  };
  ReportContext MakeReportContext() const;
  static void SendReport(const ReportContext& context, int code);

  // The handshake steps answer false when a signal they raised destroyed the
  // adapter: the caller must not touch it any more.
  void SendHello();
  bool SendAuth();
  bool SendCommand();
  // Runs the failure step: closes, sets error 10013 and raises
  // SignalCloseEvent with `error`; then sends report `report_code` (0: none).
  bool Fail(int error, int report_code);
  bool EnterTunnel(const SocketAddress& bound, char* data, size_t* len, size_t consumed);
  bool ProcessHelloReply(char* data, size_t* len);
  bool ProcessAuthReply(char* data, size_t* len);
  bool ProcessCommandReply(char* data, size_t* len);

  State state_ = kClosed;
  SocketAddress proxy_;
  SocketAddress dest_;
  SocketAddress bound_;
  std::string user_;
  std::string password_;
  Socks5Command command_;
  int64_t connect_start_ms_ = 0;
  bool final_state_reported_ = false;
  // Cleared by the destructor; copies held across a signal tell whether the
  // adapter still exists.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace rtc
