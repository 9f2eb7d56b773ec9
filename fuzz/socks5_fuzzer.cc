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

#include "src/vexa/base/webrtc/rtc_base/async_udp_socket.h"
#include "src/vexa/base/webrtc/rtc_base/socket_adapters.h"
#include "src/vexa/base/webrtc/rtc_base/socks5_wire.h"
#include "webrtc/rtc_base/async_socket.h"
#include "webrtc/rtc_base/logging.h"

namespace {

using rtc::AsyncSocket;
using rtc::SocketAddress;

// An in-memory socket: reads are served from queued chunks (one chunk per
// read event, as a stream or as datagrams from `peer`); writes are kept.
class MemorySocket : public AsyncSocket {
 public:
  explicit MemorySocket(bool datagram) : datagram_(datagram) {}

  SocketAddress GetLocalAddress() const override { return SocketAddress("127.0.0.1", 40000); }
  SocketAddress GetRemoteAddress() const override { return remote_; }
  int Bind(const SocketAddress&) override { return 0; }
  int Connect(const SocketAddress& addr) override {
    remote_ = addr;
    state_ = CS_CONNECTING;
    return 0;
  }
  int Send(const void* pv, size_t cb) override {
    if (state_ == CS_CLOSED) {
      error_ = rtc::SOCKET_ENOTCONN;
      return -1;
    }
    sent_.insert(sent_.end(), static_cast<const uint8_t*>(pv), static_cast<const uint8_t*>(pv) + cb);
    return static_cast<int>(cb);
  }
  int SendTo(const void* pv, size_t cb, const SocketAddress&) override { return Send(pv, cb); }
  int Recv(void* pv, size_t cb, int64_t* timestamp) override {
    if (timestamp) *timestamp = -1;
    if (chunks_.empty()) {
      error_ = rtc::SOCKET_EWOULDBLOCK;
      return -1;
    }
    std::vector<uint8_t>& chunk = chunks_.front();
    const size_t n = std::min(cb, chunk.size());
    if (n > 0) std::memcpy(pv, chunk.data(), n);
    if (datagram_ || n == chunk.size()) {
      chunks_.pop_front();  // a datagram's excess is lost, as on a real socket
    } else {
      chunk.erase(chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(n));
    }
    return static_cast<int>(n);
  }
  int RecvFrom(void* pv, size_t cb, SocketAddress* paddr, int64_t* timestamp) override {
    if (paddr) *paddr = peer_;
    return Recv(pv, cb, timestamp);
  }
  int Listen(int) override { return -1; }
  AsyncSocket* Accept(SocketAddress*) override { return nullptr; }
  int Close() override {
    state_ = CS_CLOSED;
    return 0;
  }
  int GetError() const override { return error_; }
  void SetError(int error) override { error_ = error; }
  ConnState GetState() const override { return state_; }
  int GetOption(Option, int* value) override {
    *value = 0;
    return 0;
  }
  int SetOption(Option, int) override { return 0; }

  void Queue(const uint8_t* data, size_t size) { chunks_.emplace_back(data, data + size); }
  void set_peer(const SocketAddress& peer) { peer_ = peer; }
  void Connected() {
    state_ = CS_CONNECTED;
    SignalConnectEvent(this);
  }

 private:
  const bool datagram_;
  SocketAddress remote_;
  SocketAddress peer_;
  ConnState state_ = CS_CLOSED;
  int error_ = 0;
  std::deque<std::vector<uint8_t>> chunks_;
  std::vector<uint8_t> sent_;
};

// Splits `data` into chunks: each chunk is a length byte (0 means "the rest")
// followed by that many bytes.
std::vector<std::vector<uint8_t>> Chunks(const uint8_t* data, size_t size) {
  std::vector<std::vector<uint8_t>> chunks;
  size_t pos = 0;
  while (pos < size && chunks.size() < 64) {
    size_t len = data[pos++];
    if (len == 0 || len > size - pos) len = size - pos;
    chunks.emplace_back(data + pos, data + pos + len);
    pos += len;
  }
  return chunks;
}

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
