// Feeds arbitrary bytes to the SOCKS5 wire parsers, to the proxy adapter's
// handshake (the proxy's replies cut into arbitrary reads, the adapter
// destroyed by its own close handler or not) and to the UDP socket's relay
// unwrap.
//
// Input: byte 0 picks the mode (low two bits) and options; the rest is the
// payload of that mode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/memory_socket.h"
#include "src/vexa/base/webrtc/rtc_base/async_udp_socket.h"
#include "src/vexa/base/webrtc/rtc_base/socket_adapters.h"
#include "src/vexa/base/webrtc/rtc_base/socks5_wire.h"
#include "webrtc/rtc_base/async_socket.h"
#include "webrtc/rtc_base/logging.h"

namespace {

using fuzz_support::Chunks;
using fuzz_support::MemorySocket;
using rtc::AsyncSocket;
using rtc::SocketAddress;

void FuzzWireParsers(const uint8_t* data, size_t size) {
  using namespace rtc::socks5;
  TwoByteReply two;
  if (ParseTwoByteReply(data, size, &two) != (size >= 2)) std::abort();

  CommandReply reply;
  if (ParseCommandReply(data, size, &reply) == CommandReplyStatus::kOk) {
    if (reply.consumed > size || reply.consumed < 7) std::abort();
    if (reply.atyp == kAtypDomain && reply.consumed != 7 + reply.host.size()) std::abort();
  }

  UdpHeader header;
  if (ParseUdpHeader(data, size, &header) == UdpHeaderStatus::kOk) {
    if (header.header_size > size || header.rsv != 0) std::abort();
    // Re-framing what was parsed reproduces the header bytes.
    uint8_t out[kUdpHeaderIpv6];
    const size_t n = WriteUdpHeader(header.atyp == kAtypIpv4, header.addr, header.port, out);
    if (n != header.header_size) std::abort();
    for (size_t i = 0; i < n; ++i) {
      if (i == 2) continue;  // FRAG is written as 0
      if (out[i] != data[i]) std::abort();
    }
  }
}

// The user of an adapter; deletes it from its close handler when asked to.
struct AdapterOwner : sigslot::has_slots<> {
  std::unique_ptr<rtc::AsyncSocks5ProxySocket> adapter;
  bool delete_on_close = false;
  bool bound = false;
  void OnClose(AsyncSocket*, int) {
    if (delete_on_close) adapter.reset();
  }
  void OnBound(rtc::AsyncSocks5ProxySocket*, const SocketAddress&) { bound = true; }
};

void FuzzHandshake(uint8_t options, const uint8_t* data, size_t size) {
  static const rtc::Socks5Command kCommands[] = {
      rtc::SOCKS5_CMD_UDP_ASSOCIATE, rtc::SOCKS5_CMD_CONNECT, rtc::SOCKS5_CMD_BIND,
      static_cast<rtc::Socks5Command>(9)};
  const bool credentials = options & 0x04;
  AdapterOwner owner;
  owner.delete_on_close = options & 0x08;
  auto* socket = new MemorySocket(/*datagram=*/false);
  owner.adapter = std::make_unique<rtc::AsyncSocks5ProxySocket>(
      socket, SocketAddress("127.0.0.1", 1080), credentials ? "user" : "",
      credentials ? "password" : "", kCommands[(options >> 4) & 3]);
  owner.adapter->SignalCloseEvent.connect(&owner, &AdapterOwner::OnClose);
  owner.adapter->SignalSocks5Bound.connect(&owner, &AdapterOwner::OnBound);
  if (owner.adapter->Connect(SocketAddress("127.0.0.1", 9)) != 0) return;
  socket->Connected();
  for (const std::vector<uint8_t>& chunk : Chunks(data, size)) {
    if (!owner.adapter) return;  // the close handler deleted it
    socket->Queue(chunk.data(), chunk.size());
    socket->SignalReadEvent(socket);
  }
  if (owner.adapter && owner.bound) {
    // Once the tunnel is up, what followed the reply is user data.
    char buf[512];
    while (owner.adapter->Recv(buf, sizeof(buf), nullptr) > 0) {
    }
  }
}

struct PacketSink : sigslot::has_slots<> {
  size_t limit = 0;
  void OnPacket(rtc::AsyncPacketSocket*, const char*, size_t len, const SocketAddress& from,
                const int64_t&) {
    if (len > limit) std::abort();
    if (from.IsNil()) std::abort();
  }
};

void FuzzRelayUnwrap(uint8_t options, const uint8_t* data, size_t size) {
  const SocketAddress relay("127.0.0.1", 5000);
  auto* socket = new MemorySocket(/*datagram=*/true);
  std::unique_ptr<rtc::AsyncUDPSocket> udp(new rtc::AsyncUDPSocket(socket));
  udp->SetSocks5UdpBindAddress(relay);
  PacketSink sink;
  udp->SignalReadPacket.connect(&sink, &PacketSink::OnPacket);
  for (const std::vector<uint8_t>& datagram : Chunks(data, size)) {
    sink.limit = datagram.size();
    // Most datagrams come from the relay; option bits send some from
    // elsewhere, which must be dropped.
    socket->set_peer((options & 0x04) && (datagram.size() & 1) ? SocketAddress("127.0.0.2", 7)
                                                                : relay);
    socket->Queue(datagram.data(), datagram.size());
    socket->SignalReadEvent(socket);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rtc::LogMessage::LogToDebug(rtc::LS_NONE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t options = data[0];
  switch (options & 3) {
    case 0:
      FuzzWireParsers(data + 1, size - 1);
      break;
    case 1:
      FuzzHandshake(options, data + 1, size - 1);
      break;
    case 2:
      FuzzRelayUnwrap(options, data + 1, size - 1);
      break;
    default:
      FuzzWireParsers(data, size);
      break;
  }
  return 0;
}
