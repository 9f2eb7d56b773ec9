#include "webrtc/p2p/base/packet_transport_internal.h"

namespace rtc {

bool PacketTransportInternal::GetOption(Socket::Option, int*) { return false; }

std::optional<NetworkRoute> PacketTransportInternal::network_route() const {
  return std::nullopt;
}

}  // namespace rtc
