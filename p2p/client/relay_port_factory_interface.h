// Makes the relay ports of the allocator's relay phase; the allocator owns a
// TurnPortFactory unless it is given another.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "p2p/base/port.h"
#include "p2p/base/turn_port.h"

namespace rtc {
class AsyncPacketSocket;
class Network;
class PacketSocketFactory;
class Thread;
}  // namespace rtc

namespace cricket {

struct RelayServerConfig;

struct CreateRelayPortArgs {
  rtc::Thread* network_thread = nullptr;
  rtc::PacketSocketFactory* socket_factory = nullptr;
  const rtc::Network* network = nullptr;
  ProtocolAddress server_address;
  const RelayServerConfig* config = nullptr;
  // The session's ICE credentials.
  std::string username;
  std::string password;
  // Earlier configurations rank higher.
  int relative_priority = 0;
};

class RelayPortFactoryInterface {
 public:
  virtual ~RelayPortFactoryInterface() = default;
  // A UDP relay port on the network's shared socket (not owned).
  virtual std::unique_ptr<Port> Create(const CreateRelayPortArgs& args,
                                       rtc::AsyncPacketSocket* udp_socket) = 0;
  // A relay port on a socket of its own in the port range.
  virtual std::unique_ptr<Port> Create(const CreateRelayPortArgs& args, uint16_t min_port,
                                       uint16_t max_port) = 0;
};

class TurnPortFactory : public RelayPortFactoryInterface {
 public:
  std::unique_ptr<Port> Create(const CreateRelayPortArgs& args,
                               rtc::AsyncPacketSocket* udp_socket) override;
  std::unique_ptr<Port> Create(const CreateRelayPortArgs& args, uint16_t min_port,
                               uint16_t max_port) override;
};

}  // namespace cricket
