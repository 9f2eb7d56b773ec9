// A TCP packet socket whose stream carries STUN messages and TURN
// ChannelData messages back to back, each delimited by its own header
// (RFC 5766 section 11.5): no length prefix is added.
#pragma once

#include <cstddef>
#include <string>

#include "webrtc/rtc_base/async_tcp_socket.h"

namespace cricket {

// The frame at the start of `data`: 0 while incomplete, -1 when it can be
// neither STUN nor ChannelData, else the frame's total length (ChannelData
// padded to 4 bytes) with the packet's own length in `*packet_length`.
long StunTcpFrameLength(const char* data, size_t size, size_t* packet_length);

class AsyncStunTCPSocket : public rtc::AsyncTCPSocket {
 public:
  AsyncStunTCPSocket(rtc::AsyncSocket* socket, bool listen);

 protected:
  bool AppendFrame(const char* data, size_t size, std::string* out) override;
  long NextFrame(const char* data, size_t size, size_t* offset, size_t* length) override;
  rtc::AsyncTCPSocket* CreateAccepted(rtc::AsyncSocket* socket) override;
};

}  // namespace cricket
