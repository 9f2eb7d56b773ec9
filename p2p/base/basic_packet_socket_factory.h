#pragma once

#include "p2p/base/packet_socket_factory.h"

namespace rtc {

class AsyncSocket;
class SocketFactory;
class Thread;

// Sockets from a thread's socket server (or a given socket factory).
class BasicPacketSocketFactory : public PacketSocketFactory {
 public:
  BasicPacketSocketFactory();
  explicit BasicPacketSocketFactory(Thread* thread);
  explicit BasicPacketSocketFactory(SocketFactory* socket_factory);
  ~BasicPacketSocketFactory() override;

  AsyncPacketSocket* CreateUdpSocket(const SocketAddress& address, uint16_t min_port,
                                     uint16_t max_port) override;
  AsyncPacketSocket* CreateServerTcpSocket(const SocketAddress& local_address, uint16_t min_port,
                                           uint16_t max_port, int opts) override;
  using PacketSocketFactory::CreateClientTcpSocket;
  AsyncPacketSocket* CreateClientTcpSocket(const SocketAddress& local_address,
                                           const SocketAddress& remote_address,
                                           const ProxyInfo& proxy_info,
                                           const std::string& user_agent,
                                           const PacketSocketTcpOptions& tcp_options) override;
  AsyncSocks5ProxySocket* CreateSocks5UdpProxySocket(const SocketAddress& local_address,
                                                     const ProxyInfo& proxy_info) override;
  AsyncResolverInterface* CreateAsyncResolver() override;

  // Binds to `local_address` or, with a port range, to the first free port
  // from `min_port` upwards. The result of the last attempt.
  static int BindSocket(AsyncSocket* socket, const SocketAddress& local_address,
                        uint16_t min_port, uint16_t max_port);

 private:
  SocketFactory* socket_factory();

  Thread* thread_ = nullptr;
  SocketFactory* socket_factory_ = nullptr;
};

}  // namespace rtc
