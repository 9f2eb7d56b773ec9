#pragma once

#include <cstddef>
#include <cstdint>

#include "webrtc/rtc_base/socket.h"
#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"

namespace rtc {

// What a packet is, for counting by the layers that send it.
enum class PacketType {
  kUnknown,
  kData,
  kIceConnectivityCheck,
  kIceConnectivityCheckResponse,
  kStunMessage,
  kTurnMessage,
};

// What a sender learns about a packet once it has left.
struct PacketInfo {
  PacketType packet_type = PacketType::kUnknown;
  // Transport protocol of the sending port: 0 unknown, 1 udp, 2 tcp,
  // 3 ssltcp, 4 tls.
  int protocol = 0;
  uint16_t network_id = 0;
  size_t packet_size_bytes = 0;
  size_t ip_overhead_bytes = 0;
  bool included_in_feedback = false;
  bool included_in_allocation = false;
  SocketAddress local_socket_address;
  SocketAddress remote_socket_address;
};

// Options for one outgoing packet.
struct PacketOptions {
  PacketOptions() = default;
  explicit PacketOptions(int dscp) : dscp(dscp) {}

  int dscp = 0;
  // Identifies the packet in SignalSentPacket; -1 when not tracked.
  int64_t packet_id = -1;
  // Media kind of the packet: -1 none, 0 audio, 1 video, 2 screen audio,
  // 3 screen video, 4 message. Decides redundant sending on an ICE channel.
  int32_t media_kind = -1;
  PacketInfo info_signaled_after_sent;
};

// Raised through SignalSentPacket after each send.
struct SentPacket {
  SentPacket() = default;
  SentPacket(int64_t packet_id, int64_t send_time_ms)
      : packet_id(packet_id), send_time_ms(send_time_ms) {}
  SentPacket(int64_t packet_id, int64_t send_time_ms, const PacketInfo& info)
      : packet_id(packet_id), send_time_ms(send_time_ms), info(info) {}

  int64_t packet_id = -1;
  int64_t send_time_ms = -1;
  PacketInfo info;
};

// A socket that sends and receives whole packets (datagrams, or framed
// packets over a stream). Signals are raised on the thread of the socket's
// socket server.
class AsyncPacketSocket : public sigslot::has_slots<> {
 public:
  enum State {
    STATE_CLOSED,
    STATE_BINDING,
    STATE_BOUND,
    STATE_CONNECTING,
    STATE_CONNECTED,
  };

  AsyncPacketSocket() = default;
  AsyncPacketSocket(const AsyncPacketSocket&) = delete;
  AsyncPacketSocket& operator=(const AsyncPacketSocket&) = delete;
  ~AsyncPacketSocket() override = default;

  virtual SocketAddress GetLocalAddress() const = 0;
  virtual SocketAddress GetRemoteAddress() const = 0;
  // Result as Socket::Send: bytes sent, or -1 with GetError() set.
  virtual int Send(const void* pv, size_t cb, const PacketOptions& options) = 0;
  virtual int SendTo(const void* pv, size_t cb, const SocketAddress& addr,
                     const PacketOptions& options) = 0;
  virtual int Close() = 0;
  virtual State GetState() const = 0;
  virtual int GetOption(Socket::Option opt, int* value) = 0;
  virtual int SetOption(Socket::Option opt, int value) = 0;
  virtual int GetError() const = 0;
  virtual void SetError(int error) = 0;

  // (socket, data, size, remote address, arrival time in microseconds)
  sigslot::signal5<AsyncPacketSocket*, const char*, size_t,
                   const SocketAddress&, const int64_t&>
      SignalReadPacket;
  sigslot::signal2<AsyncPacketSocket*, const SentPacket&> SignalSentPacket;
  sigslot::signal1<AsyncPacketSocket*> SignalReadyToSend;
  sigslot::signal2<AsyncPacketSocket*, const SocketAddress&> SignalAddressReady;
  sigslot::signal1<AsyncPacketSocket*> SignalConnect;
  sigslot::signal2<AsyncPacketSocket*, int> SignalClose;
  sigslot::signal2<AsyncPacketSocket*, AsyncPacketSocket*> SignalNewConnection;
};

// Fills `info` with what a sent packet tells about `socket`: the size, the
// local address and, for a connected socket, the remote address.
void CopySocketInformationToPacketInfo(size_t packet_size_bytes,
                                       const AsyncPacketSocket& socket,
                                       bool is_connectionless,
                                       PacketInfo* info);

}  // namespace rtc
