#include "p2p/base/async_stun_tcp_socket.h"

#include <cstdint>

#include "webrtc/rtc_base/socket_errors.h"

namespace cricket {
namespace {
constexpr size_t kStunHeaderSize = 20;
constexpr size_t kChannelDataHeaderSize = 4;
}  // namespace

long StunTcpFrameLength(const char* data, size_t size, size_t* packet_length) {
  if (size < kChannelDataHeaderSize) return 0;
  const auto* p = reinterpret_cast<const uint8_t*>(data);
  size_t body = (static_cast<size_t>(p[2]) << 8) | p[3];
  switch (p[0] >> 6) {
    case 0: {  // STUN: 20-byte header, then the attributes
      size_t total = kStunHeaderSize + body;
      if (size < total) return 0;
      *packet_length = total;
      return static_cast<long>(total);
    }
    case 1: {  // ChannelData: 4-byte header, data padded to 4 bytes on TCP
      size_t packet = kChannelDataHeaderSize + body;
      size_t total = (packet + 3) & ~static_cast<size_t>(3);
      if (size < total) return 0;
      *packet_length = packet;
      return static_cast<long>(total);
    }
    default:
      return -1;
  }
}

AsyncStunTCPSocket::AsyncStunTCPSocket(rtc::AsyncSocket* socket, bool listen)
    : rtc::AsyncTCPSocket(socket, listen) {}

bool AsyncStunTCPSocket::AppendFrame(const char* data, size_t size, std::string* out) {
  // Only whole STUN or ChannelData messages can go on this stream.
  if (size < kChannelDataHeaderSize) {
    SetError(rtc::SOCKET_EINVAL);
    return false;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(data);
  size_t body = (static_cast<size_t>(p[2]) << 8) | p[3];
  size_t expected = 0;
  size_t padding = 0;
  switch (p[0] >> 6) {
    case 0:
      expected = kStunHeaderSize + body;
      break;
    case 1:
      expected = kChannelDataHeaderSize + body;
      padding = (4 - expected % 4) % 4;
      break;
    default:
      break;
  }
  if (expected == 0 || expected != size) {
    SetError(rtc::SOCKET_EINVAL);
    return false;
  }
  out->append(data, size);
  out->append(padding, '\0');
  return true;
}

long AsyncStunTCPSocket::NextFrame(const char* data, size_t size, size_t* offset,
                                   size_t* length) {
  long total = StunTcpFrameLength(data, size, length);
  *offset = 0;
  return total;
}

rtc::AsyncTCPSocket* AsyncStunTCPSocket::CreateAccepted(rtc::AsyncSocket* socket) {
  return new AsyncStunTCPSocket(socket, false);
}

}  // namespace cricket
