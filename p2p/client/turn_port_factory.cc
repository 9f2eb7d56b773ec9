#include "p2p/client/relay_port_factory_interface.h"
#include "p2p/base/port_allocator.h"
#include "p2p/base/turn_port.h"

namespace cricket {

std::unique_ptr<Port> TurnPortFactory::Create(const CreateRelayPortArgs& args,
                                              rtc::AsyncPacketSocket* udp_socket) {
  RelayCredentials credentials{args.config->username, args.config->password};
  std::unique_ptr<TurnPort> port(TurnPort::Create(
      args.network_thread, args.socket_factory, args.network, udp_socket, args.username,
      args.password, args.server_address, credentials, args.relative_priority));
  if (port) port->set_tls_cert_verifier(args.config->tls_cert_verifier);
  return port;
}

std::unique_ptr<Port> TurnPortFactory::Create(const CreateRelayPortArgs& args, uint16_t min_port,
                                              uint16_t max_port) {
  RelayCredentials credentials{args.config->username, args.config->password};
  std::unique_ptr<TurnPort> port(TurnPort::Create(
      args.network_thread, args.socket_factory, args.network, min_port, max_port, args.username,
      args.password, args.server_address, credentials, args.relative_priority));
  if (port) port->set_tls_cert_verifier(args.config->tls_cert_verifier);
  return port;
}

}  // namespace cricket
