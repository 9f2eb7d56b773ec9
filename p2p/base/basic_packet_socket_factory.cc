#include "p2p/base/basic_packet_socket_factory.h"

#include "p2p/base/async_http_connect_socket.h"
#include "p2p/base/async_stun_tcp_socket.h"

#include "src/vexa/base/webrtc/rtc_base/async_udp_socket.h"
#include "src/vexa/base/webrtc/rtc_base/socket_adapters.h"
#include "webrtc/rtc_base/async_resolver.h"
#include "webrtc/rtc_base/async_tcp_socket.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/socket_server.h"
#include "webrtc/rtc_base/ssl_adapter.h"
#include "webrtc/rtc_base/thread.h"

namespace rtc {

AsyncPacketSocket* PacketSocketFactory::CreateClientTcpSocket(const SocketAddress& local_address,
                                                              const SocketAddress& remote_address,
                                                              const ProxyInfo& proxy_info,
                                                              const std::string& user_agent,
                                                              int opts) {
  PacketSocketTcpOptions options;
  options.opts = opts;
  return CreateClientTcpSocket(local_address, remote_address, proxy_info, user_agent, options);
}

BasicPacketSocketFactory::BasicPacketSocketFactory() : thread_(Thread::Current()) {}
BasicPacketSocketFactory::BasicPacketSocketFactory(Thread* thread) : thread_(thread) {}
BasicPacketSocketFactory::BasicPacketSocketFactory(SocketFactory* socket_factory)
    : socket_factory_(socket_factory) {}
BasicPacketSocketFactory::~BasicPacketSocketFactory() = default;

SocketFactory* BasicPacketSocketFactory::socket_factory() {
  if (socket_factory_) return socket_factory_;
  return thread_ ? thread_->socketserver() : nullptr;
}

int BasicPacketSocketFactory::BindSocket(AsyncSocket* socket, const SocketAddress& local_address,
                                         uint16_t min_port, uint16_t max_port) {
  if (min_port == 0 && max_port == 0) return socket->Bind(local_address);
  int ret = -1;
  for (int port = min_port; port <= max_port; ++port) {
    ret = socket->Bind(SocketAddress(local_address.ipaddr(), port));
    if (ret >= 0) break;
  }
  return ret;
}

AsyncPacketSocket* BasicPacketSocketFactory::CreateUdpSocket(const SocketAddress& address,
                                                             uint16_t min_port,
                                                             uint16_t max_port) {
  SocketFactory* factory = socket_factory();
  if (!factory) return nullptr;
  AsyncSocket* socket = factory->CreateAsyncSocket(address.family(), SOCK_DGRAM);
  if (!socket) return nullptr;
  if (BindSocket(socket, address, min_port, max_port) < 0) {
    RTC_LOG(LS_ERROR) << "UDP bind failed with error " << socket->GetError();
    delete socket;
    return nullptr;
  }
  return new AsyncUDPSocket(socket);
}

AsyncPacketSocket* BasicPacketSocketFactory::CreateServerTcpSocket(
    const SocketAddress& local_address, uint16_t min_port, uint16_t max_port, int opts) {
  if (opts & OPT_TLS) {
    RTC_LOG(LS_ERROR) << "TLS support currently is not available.";
    return nullptr;
  }
  if (opts & OPT_SSLTCP) {
    // No pseudo-TLS adapter exists here.
    RTC_LOG(LS_ERROR) << "Unsupported TCP framing options " << opts;
    return nullptr;
  }
  SocketFactory* factory = socket_factory();
  if (!factory) return nullptr;
  AsyncSocket* socket = factory->CreateAsyncSocket(local_address.family(), SOCK_STREAM);
  if (!socket) return nullptr;
  if (BindSocket(socket, local_address, min_port, max_port) < 0) {
    RTC_LOG(LS_ERROR) << "TCP bind failed with error " << socket->GetError();
    delete socket;
    return nullptr;
  }
  socket->SetOption(Socket::OPT_NODELAY, 1);
  if (opts & OPT_STUN) return new cricket::AsyncStunTCPSocket(socket, true);
  return new AsyncTCPSocket(socket, true);
}

AsyncPacketSocket* BasicPacketSocketFactory::CreateClientTcpSocket(
    const SocketAddress& local_address, const SocketAddress& remote_address,
    const ProxyInfo& proxy_info, const std::string& user_agent,
    const PacketSocketTcpOptions& tcp_options) {
  if (proxy_info.type == PROXY_SOCKS5) return nullptr;
  const bool tls = (tcp_options.opts & (OPT_TLS | OPT_TLS_INSECURE)) != 0;
  if (!tls && (tcp_options.opts & OPT_SSLTCP)) {
    // The pseudo-TLS framing has no adapter here: refuse rather than
    // connect with a different framing.
    RTC_LOG(LS_ERROR) << "Unsupported TCP client options " << tcp_options.opts
                      << " proxy type " << proxy_info.type;
    return nullptr;
  }
  if (tcp_options.opts & OPT_TLS_INSECURE) {
    RTC_LOG(LS_WARNING) << "TLS without certificate checks is not offered; the peer is verified";
  }
  SocketFactory* factory = socket_factory();
  if (!factory) return nullptr;
  AsyncSocket* socket = factory->CreateAsyncSocket(local_address.family(), SOCK_STREAM);
  if (!socket) return nullptr;
  if (BindSocket(socket, local_address, 0, 0) < 0) {
    if (IPIsAny(local_address.ipaddr())) {
      RTC_LOG(LS_WARNING) << "TCP bind failed with error " << socket->GetError()
                          << "; ignoring since socket is using 'any' address.";
    } else {
      RTC_LOG(LS_ERROR) << "TCP bind failed with error " << socket->GetError();
      delete socket;
      return nullptr;
    }
  }
  if (proxy_info.type == PROXY_HTTPS) {
    socket = new cricket::AsyncHttpConnectSocket(socket, proxy_info.address, user_agent,
                                                 proxy_info.username, proxy_info.password);
  }
  if (tls) {
    auto* ssl = new SSLAdapter(socket);
    ssl->SetAlpnProtocols(tcp_options.tls_alpn_protocols);
    ssl->SetEllipticCurves(tcp_options.tls_elliptic_curves);
    ssl->SetCertVerifier(tcp_options.tls_cert_verifier);
    const std::string host = remote_address.hostname().empty()
                                 ? remote_address.ipaddr().ToString()
                                 : remote_address.hostname();
    socket = ssl;
    if (ssl->StartSSL(host) != 0) {
      delete socket;
      return nullptr;
    }
  }
  if (socket->Connect(remote_address) < 0) {
    RTC_LOG(LS_ERROR) << "TCP connect failed with error " << socket->GetError();
    delete socket;
    return nullptr;
  }
  AsyncTCPSocket* tcp = (tcp_options.opts & OPT_STUN)
                            ? new cricket::AsyncStunTCPSocket(socket, false)
                            : new AsyncTCPSocket(socket, false);
  tcp->SetOption(Socket::OPT_NODELAY, 1);
  return tcp;
}

AsyncSocks5ProxySocket* BasicPacketSocketFactory::CreateSocks5UdpProxySocket(
    const SocketAddress& local_address, const ProxyInfo& proxy_info) {
  if (proxy_info.type != PROXY_SOCKS5) return nullptr;
  SocketFactory* factory = socket_factory();
  AsyncSocket* socket =
      factory ? factory->CreateAsyncSocket(local_address.family(), SOCK_STREAM) : nullptr;
  if (!socket) {
    RTC_LOG(LS_ERROR) << "Socks5 Proxy create TCP socket fail";
    return nullptr;
  }
  if (BindSocket(socket, SocketAddress(local_address.ipaddr(), 0), 0, 0) < 0) {
    if (IPIsAny(local_address.ipaddr())) {
      RTC_LOG(LS_WARNING) << "Socks5 Proxy TCP bind failed with error " << socket->GetError()
                          << "; ignoring since socket is using 'any' address.";
    } else {
      RTC_LOG(LS_ERROR) << "Socks5 Proxy TCP bind failed with error " << socket->GetError();
      delete socket;
      return nullptr;
    }
  }
  auto* proxy = new AsyncSocks5ProxySocket(socket, proxy_info.address, proxy_info.username,
                                           proxy_info.password, SOCKS5_CMD_UDP_ASSOCIATE);
  if (proxy->Connect(SocketAddress()) < 0) {
    RTC_LOG(LS_ERROR) << "Socks5 Proxy TCP connect failed with error " << proxy->GetError()
                      << ", local address: " << local_address.ToSensitiveString()
                      << ", remote address: " << SocketAddress().ToSensitiveString()
                      << ", proxy address: " << proxy_info.address.ToSensitiveString();
    delete proxy;
    return nullptr;
  }
  return proxy;
}

AsyncResolverInterface* BasicPacketSocketFactory::CreateAsyncResolver() {
  return new AsyncResolver();
}

}  // namespace rtc
