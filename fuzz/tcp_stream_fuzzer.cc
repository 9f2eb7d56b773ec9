// Streams cut into arbitrary reads over in-memory sockets: the packet
// framing of the TCP packet sockets (plain and STUN), the HTTP CONNECT
// handshake of the proxy adapter, and a TCP ICE port with incoming and
// outgoing connections that receive fixed-up STUN checks.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/memory_socket.h"
#include "fuzz/network_thread.h"
#include "fuzz/stun_fixup.h"
#include "p2p/base/async_http_connect_socket.h"
#include "p2p/base/async_stun_tcp_socket.h"
#include "p2p/base/connection.h"
#include "p2p/base/packet_socket_factory.h"
#include "p2p/base/tcp_port.h"
#include "webrtc/rtc_base/async_tcp_socket.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/network.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/time_utils.h"

namespace {

using fuzz_support::MemorySocket;
using rtc::SocketAddress;

// Feeds `in` to `socket` in reads of random size while `alive` says the
// socket is there.
template <class Alive>
void FeedStream(FuzzedDataProvider& in, const std::string& stream, MemorySocket* socket,
                Alive alive) {
  size_t pos = 0;
  while (pos < stream.size() && alive()) {
    const size_t n = in.ConsumeIntegralInRange<size_t>(1, stream.size() - pos);
    socket->Queue(reinterpret_cast<const uint8_t*>(stream.data() + pos), n);
    pos += n;
    socket->SignalReadEvent(socket);
  }
}

// Receives the packets of a framing socket; closes it after a chosen count.
// A socket its handler closed delivers nothing more (a handler may just as
// well have deleted it).
struct PacketSink : sigslot::has_slots<> {
  rtc::AsyncPacketSocket* socket = nullptr;
  int close_after = 0;
  int packets = 0;
  bool closed = false;
  void OnPacket(rtc::AsyncPacketSocket*, const char*, size_t len, const SocketAddress&,
                const int64_t&) {
    if (closed || len > rtc::AsyncTCPSocket::kMaxPacketSize) std::abort();
    if (++packets == close_after) {
      closed = true;
      socket->Close();
    }
  }
};

void FuzzFraming(FuzzedDataProvider& in, bool stun) {
  auto* raw = new MemorySocket(/*datagram=*/false);
  raw->Connect(SocketAddress("10.0.0.2", 443));
  std::unique_ptr<rtc::AsyncTCPSocket> socket(stun ? new cricket::AsyncStunTCPSocket(raw, false)
                                                   : new rtc::AsyncTCPSocket(raw, false));
  raw->Connected();
  PacketSink sink;
  sink.socket = socket.get();
  sink.close_after = in.ConsumeIntegralInRange<int>(0, 6);
  socket->SignalReadPacket.connect(&sink, &PacketSink::OnPacket);
  while (in.remaining_bytes() > 0 && !sink.closed) {
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
      const std::string out = in.ConsumeRandomLengthString(256);
      socket->Send(out.data(), out.size(), rtc::PacketOptions());
      continue;
    }
    const std::string chunk = in.ConsumeRandomLengthString(600);
    raw->Queue(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
    raw->SignalReadEvent(raw);
  }
}

// The user of a tunnel; deletes it from its close handler when asked to.
struct TunnelOwner : sigslot::has_slots<> {
  std::unique_ptr<cricket::AsyncHttpConnectSocket> tunnel;
  bool delete_on_close = false;
  bool connected = false;
  void OnConnect(rtc::AsyncSocket*) { connected = true; }
  void OnClose(rtc::AsyncSocket*, int) {
    if (delete_on_close) tunnel.reset();
  }
};

void FuzzHttpConnect(FuzzedDataProvider& in) {
  TunnelOwner owner;
  owner.delete_on_close = in.ConsumeBool();
  const bool credentials = in.ConsumeBool();
  auto* raw = new MemorySocket(/*datagram=*/false);
  owner.tunnel = std::make_unique<cricket::AsyncHttpConnectSocket>(
      raw, SocketAddress("10.0.0.9", 3128), "agent", credentials ? "user" : "",
      credentials ? "password" : "");
  owner.tunnel->SignalConnectEvent.connect(&owner, &TunnelOwner::OnConnect);
  owner.tunnel->SignalCloseEvent.connect(&owner, &TunnelOwner::OnClose);
  if (owner.tunnel->Connect(SocketAddress("10.0.0.2", 443)) != 0) return;
  raw->Connected();
  const std::string stream = in.ConsumeRemainingBytesAsString();
  size_t pos = 0;
  // Reads of 1 to 255 bytes: a proxy answer spread over many reads.
  while (pos < stream.size() && owner.tunnel) {
    size_t n = static_cast<uint8_t>(stream[pos++]);
    if (n == 0 || n > stream.size() - pos) n = stream.size() - pos;
    raw->Queue(reinterpret_cast<const uint8_t*>(stream.data() + pos), n);
    pos += n;
    raw->SignalReadEvent(raw);
    if (owner.tunnel && owner.connected) {
      char buf[512];
      while (owner.tunnel && owner.tunnel->Recv(buf, sizeof(buf), nullptr) > 0) {
      }
    }
  }
}

// Sockets of the TCP port that are still alive.
std::set<MemorySocket*>* g_live = nullptr;

class TrackedSocket : public MemorySocket {
 public:
  TrackedSocket() : MemorySocket(/*datagram=*/false) { g_live->insert(this); }
  ~TrackedSocket() override { g_live->erase(this); }
};

// The listening socket hands out the streams the harness queued.
class ListenSocket : public TrackedSocket {
 public:
  int Listen(int) override { return 0; }
  rtc::AsyncSocket* Accept(SocketAddress* addr) override {
    if (!pending) return nullptr;
    if (addr) *addr = pending->GetRemoteAddress();
    return std::exchange(pending, nullptr);
  }
  TrackedSocket* pending = nullptr;
};

class MemoryFactory : public rtc::PacketSocketFactory {
 public:
  rtc::AsyncPacketSocket* CreateUdpSocket(const SocketAddress&, uint16_t, uint16_t) override {
    return nullptr;
  }
  rtc::AsyncPacketSocket* CreateServerTcpSocket(const SocketAddress&, uint16_t, uint16_t,
                                                int) override {
    listen = new ListenSocket();
    return new cricket::AsyncStunTCPSocket(listen, true);
  }
  rtc::AsyncPacketSocket* CreateClientTcpSocket(const SocketAddress&, const SocketAddress& remote,
                                                const rtc::ProxyInfo&, const std::string&,
                                                const rtc::PacketSocketTcpOptions&) override {
    auto* raw = new TrackedSocket();
    raw->Connect(remote);
    outgoing.push_back(raw);
    return new cricket::AsyncStunTCPSocket(raw, false);
  }
  rtc::AsyncSocks5ProxySocket* CreateSocks5UdpProxySocket(const SocketAddress&,
                                                          const rtc::ProxyInfo&) override {
    return nullptr;
  }
  rtc::AsyncResolverInterface* CreateAsyncResolver() override { return nullptr; }

  ListenSocket* listen = nullptr;
  std::vector<MemorySocket*> outgoing;
  std::vector<MemorySocket*> incoming;
};

const fuzz_support::Credentials kCredentials{"tcpl", "tcp-local-password-012345", "tcpr",
                                             "tcp-remote-password-01234"};

// The transaction id of the last binding request in a sent stream.
void LastCheckId(const std::vector<uint8_t>& sent, std::string* id) {
  const char* data = reinterpret_cast<const char*>(sent.data());
  size_t pos = 0;
  while (pos < sent.size()) {
    size_t packet = 0;
    const long total = cricket::StunTcpFrameLength(data + pos, sent.size() - pos, &packet);
    if (total <= 0) break;
    cricket::StunMessage msg;
    if (msg.Read(sent.data() + pos, packet) && msg.type() == cricket::STUN_BINDING_REQUEST) {
      *id = msg.transaction_id();
    }
    pos += static_cast<size_t>(total);
  }
}

SocketAddress Peer(int i) { return SocketAddress("10.0.0.3", 7000 + i); }

void FuzzTcpPort(FuzzedDataProvider& in) {
  std::set<MemorySocket*> live;
  g_live = &live;
  const std::unique_ptr<rtc::Network> network = fuzz_support::OneAddressNetwork();
  MemoryFactory factory;
  std::unique_ptr<cricket::TCPPort> port(cricket::TCPPort::Create(
      rtc::Thread::Current(), &factory, network.get(), 0, 0, kCredentials.local_ufrag,
      kCredentials.local_pwd, /*allow_listen=*/true));
  port->SetIceRole(in.ConsumeBool() ? cricket::ICEROLE_CONTROLLING : cricket::ICEROLE_CONTROLLED);
  port->SetIceTiebreaker(in.ConsumeIntegral<uint64_t>());
  port->PrepareAddress();
  std::string last_check_id;
  int64_t now = rtc::TimeMillis();
  for (int step = 0; step < 48 && in.remaining_bytes() > 0; ++step) {
    switch (in.ConsumeIntegralInRange<int>(0, 6)) {
      case 0: {  // a peer connects in
        if (!factory.listen || !live.count(factory.listen) || factory.listen->pending) break;
        auto* raw = new TrackedSocket();
        raw->Connect(Peer(in.ConsumeIntegralInRange<int>(0, 3)));
        raw->Connected();
        factory.listen->pending = raw;
        factory.incoming.push_back(raw);
        factory.listen->SignalReadEvent(factory.listen);
        if (factory.listen->pending) {
          delete std::exchange(factory.listen->pending, nullptr);
        }
        break;
      }
      case 1:
      case 2: {  // checks and data on one of the streams
        std::vector<MemorySocket*> streams = factory.incoming;
        streams.insert(streams.end(), factory.outgoing.begin(), factory.outgoing.end());
        if (streams.empty()) break;
        MemorySocket* socket = streams[in.ConsumeIntegralInRange<size_t>(0, streams.size() - 1)];
        if (!live.count(socket)) break;
        std::string stream;
        const int messages = in.ConsumeIntegralInRange<int>(1, 3);
        for (int i = 0; i < messages; ++i) {
          if (in.ConsumeIntegralInRange<int>(0, 5) == 0) {
            stream += in.ConsumeRandomLengthString(64);
          } else {
            stream += fuzz_support::BuildMessage(in, kCredentials, last_check_id);
          }
        }
        FeedStream(in, stream, socket, [&] { return live.count(socket) != 0; });
        break;
      }
      case 3: {  // the owner pairs a remote candidate with the port
        cricket::Candidate remote(
            1, cricket::TCP_PROTOCOL_NAME, Peer(in.ConsumeIntegralInRange<int>(0, 3)), 2130706431,
            kCredentials.remote_ufrag, kCredentials.remote_pwd, cricket::LOCAL_PORT_TYPE, 0, "1");
        remote.set_tcptype(in.ConsumeBool() ? cricket::TCPTYPE_PASSIVE_STR
                                            : cricket::TCPTYPE_ACTIVE_STR);
        port->CreateConnection(remote, cricket::ORIGIN_MESSAGE);
        break;
      }
      case 4: {  // an outgoing stream connects, or a stream closes
        if (factory.outgoing.empty() && factory.incoming.empty()) break;
        const bool close = in.ConsumeBool();
        std::vector<MemorySocket*>& list =
            factory.incoming.empty() || (!factory.outgoing.empty() && in.ConsumeBool())
                ? factory.outgoing
                : factory.incoming;
        MemorySocket* socket = list[in.ConsumeIntegralInRange<size_t>(0, list.size() - 1)];
        if (!live.count(socket)) break;
        if (close) {
          socket->Close();
          socket->SignalCloseEvent(socket, rtc::SOCKET_ECONNRESET);
        } else if (socket->GetState() == rtc::AsyncSocket::CS_CONNECTING) {
          socket->Connected();
        }
        break;
      }
      case 5: {  // a check goes out, or time passes
        std::vector<cricket::Connection*> conns;
        for (const auto& kv : port->connections()) conns.push_back(kv.second);
        if (conns.empty()) break;
        cricket::Connection* conn = conns[in.ConsumeIntegralInRange<size_t>(0, conns.size() - 1)];
        if (in.ConsumeBool()) {
          conn->Ping(now);
        } else {
          now += in.ConsumeIntegralInRange<int64_t>(0, 40000);
          conn->UpdateState(now);
        }
        break;
      }
      default:
        fuzz_support::RunDue(*rtc::Thread::Current());
        break;
    }
    // The id of the last check the port sent: a response may answer it.
    for (MemorySocket* socket : factory.outgoing) {
      if (live.count(socket)) LastCheckId(socket->sent(), &last_check_id);
    }
  }
  port.reset();
  fuzz_support::RunDue(*rtc::Thread::Current());
  g_live = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rtc::LogMessage::LogToDebug(rtc::LS_NONE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A thread of its own for each input: what an input leaves posted (later
  // checks, time-outs) goes with it.
  rtc::AutoThread thread;
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      FuzzFraming(in, /*stun=*/false);
      break;
    case 1:
      FuzzFraming(in, /*stun=*/true);
      break;
    case 2:
      FuzzHttpConnect(in);
      break;
    default:
      FuzzTcpPort(in);
      break;
  }
  return 0;
}
