#include "webrtc/rtc_base/async_packet_socket.h"

namespace rtc {

void CopySocketInformationToPacketInfo(size_t packet_size_bytes,
                                       const AsyncPacketSocket& socket,
                                       bool is_connectionless,
                                       PacketInfo* info) {
  if (!info) return;
  info->packet_size_bytes = packet_size_bytes;
  info->local_socket_address = socket.GetLocalAddress();
  if (!is_connectionless) {
    info->remote_socket_address = socket.GetRemoteAddress();
  }
}

}  // namespace rtc
