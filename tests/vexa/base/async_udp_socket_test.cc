#include "src/vexa/base/webrtc/rtc_base/async_udp_socket.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "src/vexa/base/webrtc/rtc_base/socket_adapters.h"
#include "tests/fakes/socks5_server.h"
#include "tests/vexa/base/net_test_support.h"
#include "webrtc/rtc_base/thread.h"

namespace rtc {
namespace {

using nettest::LogCapture;
using nettest::PumpUntil;
using nettest::SinkRecorder;
using Bytes = std::vector<uint8_t>;

const SocketAddress kAnyLoopback("127.0.0.1", 0);

struct Packet {
  std::string data;
  SocketAddress from;
  int64_t time_us;
};

// Collects what a packet socket delivers and reports as sent.
class PacketLog : public sigslot::has_slots<> {
 public:
  explicit PacketLog(AsyncPacketSocket* s) {
    s->SignalReadPacket.connect(this, &PacketLog::OnPacket);
    s->SignalSentPacket.connect(this, &PacketLog::OnSent);
  }
  void OnPacket(AsyncPacketSocket*, const char* data, size_t size, const SocketAddress& from,
                const int64_t& time_us) {
    packets.push_back({std::string(data, size), from, time_us});
  }
  void OnSent(AsyncPacketSocket*, const SentPacket& sent) { sent_packets.push_back(sent); }
  std::vector<Packet> packets;
  std::vector<SentPacket> sent_packets;
};

// A plain datagram socket standing in for a relay or a peer.
class RawPeer : public sigslot::has_slots<> {
 public:
  explicit RawPeer(Thread* thread) {
    socket_.reset(thread->socketserver()->CreateAsyncSocket(AF_INET, SOCK_DGRAM));
    socket_->Bind(kAnyLoopback);
    socket_->SignalReadEvent.connect(this, &RawPeer::OnRead);
  }
  SocketAddress address() const { return socket_->GetLocalAddress(); }
  void SendTo(const Bytes& bytes, const SocketAddress& to) {
    ASSERT_EQ(socket_->SendTo(bytes.data(), bytes.size(), to), static_cast<int>(bytes.size()));
  }
  void OnRead(AsyncSocket* s) {
    char buf[2048];
    SocketAddress from;
    const int n = s->RecvFrom(buf, sizeof(buf), &from, nullptr);
    if (n >= 0) received.push_back({Bytes(buf, buf + n), from});
  }
  struct Datagram {
    Bytes bytes;
    SocketAddress from;
  };
  std::vector<Datagram> received;

 private:
  std::unique_ptr<AsyncSocket> socket_;
};

Bytes Ipv4Header(uint8_t rsv_low, uint8_t frag, uint8_t atyp, const SocketAddress& addr) {
  const uint32_t ip = addr.ipaddr().v4AddressAsHostOrderInteger();
  return {0,
          rsv_low,
          frag,
          atyp,
          static_cast<uint8_t>(ip >> 24),
          static_cast<uint8_t>(ip >> 16),
          static_cast<uint8_t>(ip >> 8),
          static_cast<uint8_t>(ip),
          static_cast<uint8_t>(addr.port() >> 8),
          static_cast<uint8_t>(addr.port() & 0xff)};
}

Bytes Cat(Bytes a, const std::string& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class AsyncUDPSocketTest : public ::testing::Test {
 protected:
  std::unique_ptr<AsyncUDPSocket> MakeSocket() {
    std::unique_ptr<AsyncUDPSocket> s(
        AsyncUDPSocket::Create(thread_.socketserver(), kAnyLoopback));
    EXPECT_NE(s, nullptr);
    return s;
  }
  AutoThread thread_;
};

TEST_F(AsyncUDPSocketTest, CreateBindsOrFails) {
  auto udp = MakeSocket();
  ASSERT_NE(udp, nullptr);
  EXPECT_EQ(udp->GetState(), AsyncPacketSocket::STATE_BOUND);
  EXPECT_TRUE(udp->GetLocalAddress().IsLoopbackIP());
  EXPECT_NE(udp->GetLocalAddress().port(), 0);

  LogCapture logs;
  // 192.0.2.1 (documentation range) is no local address: the bind fails.
  std::unique_ptr<AsyncUDPSocket> bad(
      AsyncUDPSocket::Create(thread_.socketserver(), SocketAddress("192.0.2.1", 0)));
  EXPECT_EQ(bad, nullptr);
  EXPECT_TRUE(logs.Has("Bind() failed with error: " + std::to_string(SOCKET_EADDRNOTAVAIL)));
  EXPECT_EQ(AsyncUDPSocket::Create(static_cast<SocketFactory*>(nullptr), kAnyLoopback), nullptr);
}

TEST_F(AsyncUDPSocketTest, SendToFramesForTheRelay) {
  RawPeer relay(&thread_);
  auto udp = MakeSocket();
  PacketLog log(udp.get());
  udp->SetSocks5UdpBindAddress(relay.address());

  struct Case {
    SocketAddress dest;
    Bytes header;
  } cases[] = {
      {SocketAddress("192.0.2.1", 4000), {0, 0, 0, 1, 0xC0, 0x00, 0x02, 0x01, 0x0F, 0xA0}},
      {SocketAddress("2001:db8::1", 4000),
       {0, 0, 0, 4, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x0F, 0xA0}},
  };
  const std::string payload(100, 'p');
  PacketOptions options;
  options.packet_id = 42;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dest.ToString());
    relay.received.clear();
    log.sent_packets.clear();
    const int sent = udp->SendTo(payload.data(), payload.size(), c.dest, options);
    EXPECT_EQ(sent, static_cast<int>(c.header.size() + payload.size()));
    ASSERT_TRUE(PumpUntil(&thread_, [&] { return !relay.received.empty(); }));
    EXPECT_EQ(relay.received[0].bytes, Cat(c.header, payload));
    EXPECT_EQ(relay.received[0].from, udp->GetLocalAddress());
    ASSERT_EQ(log.sent_packets.size(), 1u);
    EXPECT_EQ(log.sent_packets[0].packet_id, 42);
    EXPECT_EQ(log.sent_packets[0].info.packet_size_bytes, c.header.size() + payload.size());
  }

  // A destination without an address cannot be framed: nothing leaves.
  relay.received.clear();
  log.sent_packets.clear();
  EXPECT_EQ(udp->SendTo("x", 1, SocketAddress("peer.invalid", 4000), options), -1);
  thread_.ProcessMessages(20);
  EXPECT_TRUE(relay.received.empty());
  EXPECT_TRUE(log.sent_packets.empty());

  // Without a relay the datagram goes out as it is.
  RawPeer peer(&thread_);
  udp->SetSocks5UdpBindAddress(SocketAddress());
  EXPECT_EQ(udp->SendTo("plain", 5, peer.address(), options), 5);
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return !peer.received.empty(); }));
  EXPECT_EQ(peer.received[0].bytes, Cat({}, "plain"));
  EXPECT_TRUE(relay.received.empty());
}

TEST_F(AsyncUDPSocketTest, SendOnAConnectedSocketIsNeverFramed) {
  RawPeer relay(&thread_);
  RawPeer peer(&thread_);
  AsyncSocket* raw = thread_.socketserver()->CreateAsyncSocket(AF_INET, SOCK_DGRAM);
  ASSERT_EQ(raw->Bind(kAnyLoopback), 0);
  ASSERT_EQ(raw->Connect(peer.address()), 0);
  AsyncUDPSocket udp(raw);
  PacketLog log(&udp);
  udp.SetSocks5UdpBindAddress(relay.address());
  EXPECT_EQ(udp.Send("abc", 3, PacketOptions()), 3);
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return !peer.received.empty(); }));
  EXPECT_EQ(peer.received[0].bytes, Cat({}, "abc"));
  EXPECT_TRUE(relay.received.empty());
  EXPECT_EQ(log.sent_packets.size(), 1u);
}

TEST_F(AsyncUDPSocketTest, RelayDatagramsAreCheckedAndUnwrapped) {
  RawPeer relay(&thread_);
  RawPeer stranger(&thread_);
  auto udp = MakeSocket();
  PacketLog log(udp.get());
  SinkRecorder sink;
  LogCapture logs;
  udp->SetSocks5UdpBindAddress(relay.address());
  const SocketAddress real_peer("192.0.2.7", 5004);

  const Bytes v4 = Ipv4Header(0, 0, 1, real_peer);
  Bytes v6 = {0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x13, 0x88};
  struct Case {
    const char* what;
    Bytes datagram;
    bool delivered;
    std::string payload;      // when delivered
    SocketAddress from;       // when delivered
    std::string log;          // when dropped
  } cases[] = {
      {"valid", Cat(Ipv4Header(0, 0, 1, real_peer), "hello"), true, "hello", real_peer, ""},
      {"fragment number is not examined", Cat(Ipv4Header(0, 1, 1, real_peer), "frag"), true,
       "frag", real_peer, ""},
      {"header only", Ipv4Header(0, 0, 1, real_peer), true, "", real_peer, ""},
      {"IPv6 sender", Cat(v6, "six"), true, "six", SocketAddress("::1", 5000), ""},
      {"nine bytes", Bytes(v4.begin(), v4.begin() + 9), false, "", {}, "too short udp packet for socks5 protocol, len: 9"},
      {"empty", {}, false, "", {}, "too short udp packet for socks5 protocol, len: 0"},
      {"reserved bits set", Cat(Ipv4Header(1, 0, 1, real_peer), "x"), false, "", {},
       "socks5 received udp packet with invalid rsv: 1"},
      {"host name sender", Cat(Ipv4Header(0, 0, 3, real_peer), "x"), false, "", {},
       "Socks5 invalid udp atyp: 3"},
      {"IPv6 header cut", Bytes(v6.begin(), v6.begin() + 21), false, "", {},
       "too short udp packet for socks5 protocol ipv6, len: 21"},
  };
  size_t dropped = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log.packets.clear();
    relay.SendTo(c.datagram, udp->GetLocalAddress());
    if (c.delivered) {
      ASSERT_TRUE(PumpUntil(&thread_, [&] { return !log.packets.empty(); }));
      EXPECT_EQ(log.packets[0].data, c.payload);
      EXPECT_EQ(log.packets[0].from, c.from);
      EXPECT_GT(log.packets[0].time_us, 0);
    } else {
      ++dropped;
      ASSERT_TRUE(PumpUntil(&thread_, [&] { return sink.stats().size() == dropped; }));
      EXPECT_TRUE(log.packets.empty());
      EXPECT_TRUE(logs.Has(c.log)) << c.log;
      const auto stat = sink.stats().back();
      EXPECT_EQ(stat.code, 135);
      EXPECT_EQ(stat.command, "UDP_PACKET");
      EXPECT_EQ(stat.proxy, relay.address().ToString());
      EXPECT_EQ(stat.local, udp->GetLocalAddress().ToString());
    }
  }

  // Datagrams from anyone but the relay are dropped while it is in use; the
  // warning is written once. The relay's datagram sent after them arrives.
  log.packets.clear();
  stranger.SendTo(Cat({}, "one"), udp->GetLocalAddress());
  stranger.SendTo(Cat(Ipv4Header(0, 0, 1, real_peer), "two"), udp->GetLocalAddress());
  relay.SendTo(Cat(Ipv4Header(0, 0, 1, real_peer), "three"), udp->GetLocalAddress());
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return !log.packets.empty(); }));
  thread_.ProcessMessages(20);
  ASSERT_EQ(log.packets.size(), 1u);
  EXPECT_EQ(log.packets[0].data, "three");
  EXPECT_EQ(logs.Count("Received data not originating from udp bind addr! remote addr: "), 1);

  // Without a relay every datagram is delivered as received.
  udp->SetSocks5UdpBindAddress(SocketAddress());
  log.packets.clear();
  stranger.SendTo(Cat({}, "raw"), udp->GetLocalAddress());
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return !log.packets.empty(); }));
  EXPECT_EQ(log.packets[0].data, "raw");
  EXPECT_EQ(log.packets[0].from, stranger.address());
}

// Reports a socket_send_error event: its count and body.
struct ErrorReport {
  int64_t count;
  int code;
  std::string remote;
  std::string reason;
  std::string local;
};

std::vector<ErrorReport> ErrorReports(const SinkRecorder& sink, const std::string& name) {
  std::vector<ErrorReport> out;
  for (const auto& r : sink.transport()) {
    if (r.name != name) continue;
    Json::Value v;
    Json::Reader reader;
    EXPECT_TRUE(reader.parse(r.json, v));
    out.push_back({v["error_cnt"].asInt64(), v["error_code"].asInt(), v["remote_addr"].asString(),
                   v["reason"].asString(), v["local_addr"].asString()});
  }
  return out;
}

TEST_F(AsyncUDPSocketTest, SendFailuresAreCountedAndThinned) {
  RawPeer relay(&thread_);
  const SocketAddress dest("127.0.0.1", 9);
  // Larger than any datagram: every send fails at once with 10040.
  const std::string huge(70000, 'h');
  for (bool with_relay : {false, true}) {
    SCOPED_TRACE(with_relay ? "relay" : "direct");
    auto udp = MakeSocket();
    PacketLog log(udp.get());
    if (with_relay) udp->SetSocks5UdpBindAddress(relay.address());
    SinkRecorder sink;
    for (int i = 0; i < 2002; ++i) {
      ASSERT_LT(udp->SendTo(huge.data(), huge.size(), dest, PacketOptions()), 0);
    }
    EXPECT_EQ(log.sent_packets.size(), 2002u) << "every attempt is signalled";
    const auto reports = ErrorReports(sink, "socket_send_error");
    std::vector<int64_t> counts;
    for (const auto& r : reports) counts.push_back(r.count);
    // The first failure is reported; each report carries the failures so far.
    EXPECT_EQ(counts, (std::vector<int64_t>{1, 10, 100, 1001, 2001}));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0].code, SOCKET_EMSGSIZE);
    EXPECT_EQ(reports[0].reason, SocketErrorText(SOCKET_EMSGSIZE));
    EXPECT_EQ(reports[0].remote, dest.ToString()) << "the real destination, not the relay";
    EXPECT_EQ(reports[0].local, udp->GetLocalAddress().ToSensitiveString());
  }
}

// A datagram socket whose reads fail on demand, to drive receive errors.
class FailingReadSocket : public AsyncSocket {
 public:
  SocketAddress GetLocalAddress() const override { return SocketAddress("127.0.0.1", 4321); }
  SocketAddress GetRemoteAddress() const override { return SocketAddress(); }
  int Bind(const SocketAddress&) override { return 0; }
  int Connect(const SocketAddress&) override { return -1; }
  int Send(const void*, size_t) override { return -1; }
  int SendTo(const void*, size_t, const SocketAddress&) override { return -1; }
  int Recv(void*, size_t, int64_t*) override { return -1; }
  int RecvFrom(void*, size_t, SocketAddress* from, int64_t*) override {
    *from = SocketAddress("127.0.0.1", 1111);
    error_ = next_error;
    return -1;
  }
  int Listen(int) override { return -1; }
  AsyncSocket* Accept(SocketAddress*) override { return nullptr; }
  int Close() override { return 0; }
  int GetError() const override { return error_; }
  void SetError(int error) override { error_ = error; }
  ConnState GetState() const override { return CS_CLOSED; }
  int GetOption(Option, int*) override { return -1; }
  int SetOption(Option, int) override { return -1; }
  int next_error = 0;

 private:
  int error_ = 0;
};

TEST(AsyncUDPSocketReceiveTest, ReceiveFailuresAreCountedPerCode) {
  auto* raw = new FailingReadSocket();
  AsyncUDPSocket udp(raw);
  PacketLog log(&udp);
  SinkRecorder sink;
  LogCapture logs;
  // Two codes interleaved: each keeps its own count.
  for (int i = 0; i < 12; ++i) {
    raw->next_error = SOCKET_ECONNRESET;
    raw->SignalReadEvent(raw);
    raw->next_error = SOCKET_ENETUNREACH;
    raw->SignalReadEvent(raw);
  }
  EXPECT_TRUE(log.packets.empty());
  const auto reports = ErrorReports(sink, "socket_recv_error");
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[0].code, SOCKET_ECONNRESET);
  EXPECT_EQ(reports[0].count, 1);
  EXPECT_EQ(reports[1].code, SOCKET_ENETUNREACH);
  EXPECT_EQ(reports[1].count, 1);
  EXPECT_EQ(reports[2].code, SOCKET_ECONNRESET);
  EXPECT_EQ(reports[2].count, 10);
  EXPECT_EQ(reports[3].code, SOCKET_ENETUNREACH);
  EXPECT_EQ(reports[3].count, 10);
  EXPECT_EQ(reports[0].remote, "127.0.0.1:1111");
  EXPECT_TRUE(logs.Has("AsyncUDPSocket[" + raw->GetLocalAddress().ToSensitiveString() +
                       "] receive failed with error: " + std::to_string(SOCKET_ECONNRESET)));
}

// The whole path: the adapter obtains the relay from the fake proxy, the UDP
// socket frames through it to a peer and receives the peer's answer.
TEST_F(AsyncUDPSocketTest, TrafficThroughTheProxyRelay) {
  fakes::Socks5Server::Options opts;
  opts.require_auth = true;
  opts.user = "u";
  opts.password = "p4ss";
  fakes::Socks5Server server(opts);
  ASSERT_TRUE(server.Start());
  SinkRecorder sink;

  AsyncSocket* tcp = thread_.socketserver()->CreateAsyncSocket(AF_INET, SOCK_STREAM);
  AsyncSocks5ProxySocket control(tcp, SocketAddress("127.0.0.1", server.port()), "u", "p4ss",
                                 SOCKS5_CMD_UDP_ASSOCIATE);
  auto udp = MakeSocket();
  PacketLog log(udp.get());
  struct Binder : sigslot::has_slots<> {
    AsyncUDPSocket* udp;
    void OnBound(AsyncSocks5ProxySocket*, const SocketAddress& addr) {
      udp->SetSocks5UdpBindAddress(addr);
    }
  } binder;
  binder.udp = udp.get();
  control.SignalSocks5Bound.connect(&binder, &Binder::OnBound);
  ASSERT_EQ(control.Connect(SocketAddress()), 0);
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return !udp->socks5_udp_bind_address().IsNil(); }));
  EXPECT_EQ(udp->socks5_udp_bind_address(), SocketAddress("127.0.0.1", server.relay_port()));

  RawPeer peer(&thread_);
  ASSERT_GT(udp->SendTo("to-peer", 7, peer.address(), PacketOptions()), 0);
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return !peer.received.empty(); }));
  EXPECT_EQ(peer.received[0].bytes, Cat({}, "to-peer"));
  EXPECT_EQ(peer.received[0].from, SocketAddress("127.0.0.1", server.relay_port()));
  const auto forwarded = server.forwarded();
  ASSERT_EQ(forwarded.size(), 1u);
  EXPECT_EQ(ntohs(forwarded[0].peer.sin_port), peer.address().port());

  peer.SendTo(Cat({}, "to-client"), peer.received[0].from);
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return !log.packets.empty(); }));
  EXPECT_EQ(log.packets[0].data, "to-client");
  EXPECT_EQ(log.packets[0].from, peer.address()) << "the user sees the real peer";
  EXPECT_FALSE(sink.HasCode(135));
}

}  // namespace
}  // namespace rtc
