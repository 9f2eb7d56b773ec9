#pragma once

#include <cstdint>
#include <string>

namespace rtc {

// The route a packet transport currently sends on.
struct NetworkRoute {
  bool connected = false;
  uint16_t local_network_id = 0;
  uint16_t remote_network_id = 0;
  // Packet id of the last packet sent before the route changed.
  int last_sent_packet_id = -1;
  // Bytes added below the payload (IP and transport headers).
  int packet_overhead = 0;

  bool operator==(const NetworkRoute& o) const {
    return connected == o.connected && local_network_id == o.local_network_id &&
           remote_network_id == o.remote_network_id &&
           last_sent_packet_id == o.last_sent_packet_id &&
           packet_overhead == o.packet_overhead;
  }
  bool operator!=(const NetworkRoute& o) const { return !(*this == o); }
};

}  // namespace rtc
