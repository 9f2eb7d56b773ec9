#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "webrtc/rtc_base/proxy_info.h"
#include "webrtc/rtc_base/socket_address.h"

namespace rtc {
class SSLCertificateVerifier;
}  // namespace rtc

namespace rtc {

class AsyncPacketSocket;
class AsyncResolverInterface;
class AsyncSocks5ProxySocket;

// Options of a client TCP socket.
struct PacketSocketTcpOptions {
  int opts = 0;
  std::vector<std::string> tls_alpn_protocols;
  std::vector<std::string> tls_elliptic_curves;
  // Asked when the trust store refuses the TLS peer; not owned.
  rtc::SSLCertificateVerifier* tls_cert_verifier = nullptr;
};

// Makes the sockets of the ICE ports. Every socket returned belongs to the
// caller; null on failure.
class PacketSocketFactory {
 public:
  enum Options {
    OPT_SSLTCP = 0x01,    // pseudo-TLS framing
    OPT_TLS = 0x02,
    OPT_STUN = 0x04,      // STUN framing of the stream
    OPT_TLS_INSECURE = 0x08,
  };

  virtual ~PacketSocketFactory() = default;

  virtual AsyncPacketSocket* CreateUdpSocket(const SocketAddress& address, uint16_t min_port,
                                             uint16_t max_port) = 0;
  virtual AsyncPacketSocket* CreateServerTcpSocket(const SocketAddress& local_address,
                                                   uint16_t min_port, uint16_t max_port,
                                                   int opts) = 0;
  virtual AsyncPacketSocket* CreateClientTcpSocket(const SocketAddress& local_address,
                                                   const SocketAddress& remote_address,
                                                   const ProxyInfo& proxy_info,
                                                   const std::string& user_agent,
                                                   const PacketSocketTcpOptions& tcp_options) = 0;
  virtual AsyncPacketSocket* CreateClientTcpSocket(const SocketAddress& local_address,
                                                   const SocketAddress& remote_address,
                                                   const ProxyInfo& proxy_info,
                                                   const std::string& user_agent, int opts);
  // The SOCKS5 control connection of a UDP association, already connecting.
  virtual AsyncSocks5ProxySocket* CreateSocks5UdpProxySocket(const SocketAddress& local_address,
                                                             const ProxyInfo& proxy_info) = 0;
  virtual AsyncResolverInterface* CreateAsyncResolver() = 0;
};

}  // namespace rtc
