#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "webrtc/rtc_base/async_socket.h"
#include "webrtc/rtc_base/event.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/null_socket_server.h"
#include "webrtc/rtc_base/physical_socket_server.h"
#include "webrtc/rtc_base/socket_adapters.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/time_utils.h"

namespace rtc {
namespace {

constexpr int kWaitMs = 10000;
const SocketAddress kLoopback("127.0.0.1", 0);

// Runs the wrapped test thread's loop until `done` holds or time runs out.
bool PumpUntil(Thread* thread, const std::function<bool()>& done) {
  const int64_t start = TimeMillis();
  while (!done()) {
    if (TimeMillis() - start > kWaitMs) return false;
    thread->ProcessMessages(5);
  }
  return true;
}

// Records every event a socket raises.
class Events : public sigslot::has_slots<> {
 public:
  explicit Events(AsyncSocket* s) {
    s->SignalReadEvent.connect(this, &Events::OnRead);
    s->SignalWriteEvent.connect(this, &Events::OnWrite);
    s->SignalConnectEvent.connect(this, &Events::OnConnect);
    s->SignalCloseEvent.connect(this, &Events::OnClose);
  }
  void OnRead(AsyncSocket* s) {
    ++reads;
    if (on_read) on_read(s);
  }
  void OnWrite(AsyncSocket*) { ++writes; }
  void OnConnect(AsyncSocket*) { ++connects; }
  void OnClose(AsyncSocket*, int err) {
    ++closes;
    close_error = err;
  }
  int reads = 0;
  int writes = 0;
  int connects = 0;
  int closes = 0;
  int close_error = -1;
  std::function<void(AsyncSocket*)> on_read;
};

class SocketTest : public ::testing::Test {
 protected:
  AsyncSocket* Create(int type) {
    AsyncSocket* s = thread_.socketserver()->CreateAsyncSocket(AF_INET, type);
    EXPECT_NE(s, nullptr);
    sockets_.emplace_back(s);
    return s;
  }
  // Hands a socket over to the test (an adapter takes it) with its events.
  void Release(AsyncSocket* s) {
    events_.clear();
    auto it = std::find_if(sockets_.begin(), sockets_.end(),
                           [&](auto& p) { return p.get() == s; });
    it->release();
    sockets_.erase(it);
  }
  AsyncSocket* Adopt(AsyncSocket* s) {
    sockets_.emplace_back(s);
    return s;
  }
  // A connected TCP pair: client and the server side accepted from it.
  void ConnectPair(AsyncSocket** client, AsyncSocket** server, Events** client_ev) {
    AsyncSocket* listener = Create(SOCK_STREAM);
    ASSERT_EQ(listener->Bind(kLoopback), 0);
    ASSERT_EQ(listener->Listen(5), 0);
    Events listen_ev(listener);
    *client = Create(SOCK_STREAM);
    auto* ev = new Events(*client);
    events_.emplace_back(ev);
    *client_ev = ev;
    ASSERT_EQ((*client)->Connect(listener->GetLocalAddress()), 0);
    EXPECT_EQ((*client)->GetState(), Socket::CS_CONNECTING);
    ASSERT_TRUE(PumpUntil(&thread_, [&] { return ev->connects == 1 && listen_ev.reads > 0; }));
    SocketAddress peer;
    *server = listener->Accept(&peer);
    ASSERT_NE(*server, nullptr);
    Adopt(*server);
    EXPECT_EQ(peer, (*client)->GetLocalAddress());
    EXPECT_EQ((*client)->GetState(), Socket::CS_CONNECTED);
    EXPECT_EQ((*server)->GetState(), Socket::CS_CONNECTED);
  }

  AutoThread thread_;
  std::vector<std::unique_ptr<Events>> events_;
  std::vector<std::unique_ptr<AsyncSocket>> sockets_;
};

TEST_F(SocketTest, UdpDatagramRaisesReadEventAndCarriesTheSender) {
  AsyncSocket* rx = Create(SOCK_DGRAM);
  AsyncSocket* tx = Create(SOCK_DGRAM);
  ASSERT_EQ(rx->Bind(kLoopback), 0);
  ASSERT_EQ(tx->Bind(kLoopback), 0);
  EXPECT_TRUE(rx->GetLocalAddress().IsLoopbackIP());
  EXPECT_NE(rx->GetLocalAddress().port(), 0);
  Events ev(rx);
  std::string got;
  SocketAddress from;
  int64_t ts = 0;
  ev.on_read = [&](AsyncSocket* s) {
    char buf[64];
    int n = s->RecvFrom(buf, sizeof(buf), &from, &ts);
    if (n > 0) got.assign(buf, n);
  };
  ASSERT_EQ(tx->SendTo("ping", 4, rx->GetLocalAddress()), 4);
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return !got.empty(); }));
  EXPECT_EQ(got, "ping");
  EXPECT_EQ(from, tx->GetLocalAddress());
  EXPECT_EQ(ts, -1);

  // Nothing waiting: a read fails with the would-block number.
  char buf[8];
  EXPECT_EQ(rx->RecvFrom(buf, sizeof(buf), &from, nullptr), -1);
  EXPECT_EQ(rx->GetError(), SOCKET_EWOULDBLOCK);
  EXPECT_TRUE(rx->IsBlocking());
}

TEST_F(SocketTest, UnreadDataRaisesOneEventUntilTheNextRead) {
  AsyncSocket* rx = Create(SOCK_DGRAM);
  AsyncSocket* tx = Create(SOCK_DGRAM);
  ASSERT_EQ(rx->Bind(kLoopback), 0);
  Events ev(rx);
  ASSERT_EQ(tx->SendTo("a", 1, rx->GetLocalAddress()), 1);
  ASSERT_EQ(tx->SendTo("b", 1, rx->GetLocalAddress()), 1);
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return ev.reads == 1; }));
  thread_.ProcessMessages(50);
  EXPECT_EQ(ev.reads, 1) << "an unread socket must not raise events in a loop";
  char buf[4];
  EXPECT_EQ(rx->Recv(buf, sizeof(buf), nullptr), 1);
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return ev.reads == 2; }));
}

TEST_F(SocketTest, TcpConnectTransferAndPeerClose) {
  AsyncSocket* client;
  AsyncSocket* server;
  Events* client_ev;
  ConnectPair(&client, &server, &client_ev);
  Events server_ev(server);
  std::string got;
  server_ev.on_read = [&](AsyncSocket* s) {
    char buf[64];
    int n = s->Recv(buf, sizeof(buf), nullptr);
    if (n > 0) got.append(buf, n);
  };
  ASSERT_EQ(client->Send("hello", 5), 5);
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return got == "hello"; }));
  EXPECT_EQ(client->GetRemoteAddress(), server->GetLocalAddress());

  server->Close();
  EXPECT_EQ(server->GetState(), Socket::CS_CLOSED);
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return client_ev->closes == 1; }));
  EXPECT_EQ(client_ev->close_error, 0);
  EXPECT_EQ(client->GetState(), Socket::CS_CLOSED);
}

TEST_F(SocketTest, RefusedConnectRaisesCloseWithTheSocketError) {
  // A port nobody listens on: bind, note it, close.
  AsyncSocket* probe = Create(SOCK_STREAM);
  ASSERT_EQ(probe->Bind(kLoopback), 0);
  SocketAddress dead = probe->GetLocalAddress();
  probe->Close();
  AsyncSocket* client = Create(SOCK_STREAM);
  Events ev(client);
  ASSERT_EQ(client->Connect(dead), 0);
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return ev.closes == 1; }));
  EXPECT_EQ(ev.close_error, SOCKET_ECONNREFUSED);
  EXPECT_EQ(ev.connects, 0);
  // Sending on a socket that never connected maps ENOTCONN or EPIPE.
  EXPECT_EQ(client->Send("x", 1), -1);
}

TEST_F(SocketTest, WriteEventFollowsASendThatWouldBlock) {
  AsyncSocket* client;
  AsyncSocket* server;
  Events* client_ev;
  ConnectPair(&client, &server, &client_ev);
  ASSERT_EQ(client->SetOption(Socket::OPT_SNDBUF, 4096), 0);
  std::vector<char> chunk(16384, 'x');
  size_t sent = 0;
  int rc;
  while ((rc = client->Send(chunk.data(), chunk.size())) > 0) sent += rc;
  ASSERT_EQ(client->GetError(), SOCKET_EWOULDBLOCK);
  EXPECT_EQ(client_ev->writes, 0);
  // Drain the receiver: room frees up and the client hears about it.
  size_t drained = 0;
  ASSERT_TRUE(PumpUntil(&thread_, [&] {
    char buf[65536];
    int n;
    while ((n = server->Recv(buf, sizeof(buf), nullptr)) > 0) drained += n;
    return client_ev->writes == 1;
  }));
  EXPECT_GT(drained, 0u);
  EXPECT_GT(sent, 0u);
}

// Deletes the socket from inside one of its event handlers, as an owner
// that drops a socket on close does. The sanitizer checks that neither the
// socket nor its signal touches the freed object afterwards.
struct DeleteOnEvent : sigslot::has_slots<> {
  std::unique_ptr<AsyncSocket> socket;
  int calls = 0;
  void Delete() {
    ++calls;
    socket.reset();
  }
  void OnRead(AsyncSocket*) { Delete(); }
  void OnWrite(AsyncSocket*) { Delete(); }
  void OnClose(AsyncSocket*, int) { Delete(); }
};

TEST_F(SocketTest, HandlerMayDeleteTheSocketThatRaisedTheEvent) {
  enum class Trigger { kUdpRead, kTcpRead, kTcpWrite, kTcpPeerClose, kTcpRefused };
  const struct {
    const char* name;
    Trigger trigger;
  } cases[] = {
      {"udp read", Trigger::kUdpRead},       {"tcp read", Trigger::kTcpRead},
      {"tcp write", Trigger::kTcpWrite},     {"tcp peer close", Trigger::kTcpPeerClose},
      {"tcp refused connect", Trigger::kTcpRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteOnEvent deleter;
    AsyncSocket* peer = nullptr;
    AsyncSocket* victim = nullptr;
    if (c.trigger == Trigger::kUdpRead) {
      victim = Create(SOCK_DGRAM);
      peer = Create(SOCK_DGRAM);
      ASSERT_EQ(victim->Bind(kLoopback), 0);
    } else if (c.trigger == Trigger::kTcpRefused) {
      AsyncSocket* probe = Create(SOCK_STREAM);
      ASSERT_EQ(probe->Bind(kLoopback), 0);
      const SocketAddress dead = probe->GetLocalAddress();
      probe->Close();
      victim = Create(SOCK_STREAM);
      ASSERT_EQ(victim->Connect(dead), 0);
    } else {
      Events* ev;
      ConnectPair(&victim, &peer, &ev);
      if (HasFatalFailure()) return;
    }
    Release(victim);
    deleter.socket.reset(victim);
    // The deleting handler comes first; the one behind it must not be
    // reached through the freed signal.
    switch (c.trigger) {
      case Trigger::kUdpRead:
      case Trigger::kTcpRead:
        victim->SignalReadEvent.connect(&deleter, &DeleteOnEvent::OnRead);
        break;
      case Trigger::kTcpWrite:
        victim->SignalWriteEvent.connect(&deleter, &DeleteOnEvent::OnWrite);
        break;
      case Trigger::kTcpPeerClose:
      case Trigger::kTcpRefused:
        victim->SignalCloseEvent.connect(&deleter, &DeleteOnEvent::OnClose);
        break;
    }
    Events behind(victim);
    switch (c.trigger) {
      case Trigger::kUdpRead:
        ASSERT_EQ(peer->SendTo("x", 1, victim->GetLocalAddress()), 1);
        break;
      case Trigger::kTcpRead:
        ASSERT_EQ(peer->Send("x", 1), 1);
        break;
      case Trigger::kTcpWrite: {
        ASSERT_EQ(victim->SetOption(Socket::OPT_SNDBUF, 4096), 0);
        std::vector<char> chunk(16384, 'x');
        while (victim->Send(chunk.data(), chunk.size()) > 0) {
        }
        ASSERT_EQ(victim->GetError(), SOCKET_EWOULDBLOCK);
        break;
      }
      case Trigger::kTcpPeerClose:
        peer->Close();
        break;
      case Trigger::kTcpRefused:
        break;
    }
    ASSERT_TRUE(PumpUntil(&thread_, [&] {
      if (c.trigger == Trigger::kTcpWrite && deleter.socket) {
        char buf[65536];
        while (peer->Recv(buf, sizeof(buf), nullptr) > 0) {
        }
      }
      return deleter.calls > 0;
    }));
    EXPECT_EQ(deleter.calls, 1);
    EXPECT_EQ(deleter.socket, nullptr);
    EXPECT_EQ(behind.reads + behind.writes + behind.closes, 0);
    // The loop goes on serving events after the deletion.
    thread_.ProcessMessages(20);
  }
}

TEST_F(SocketTest, OptionsRoundTrip) {
  AsyncSocket* tcp = Create(SOCK_STREAM);
  AsyncSocket* udp = Create(SOCK_DGRAM);
  int v = -1;
  EXPECT_EQ(tcp->SetOption(Socket::OPT_NODELAY, 1), 0);
  EXPECT_EQ(tcp->GetOption(Socket::OPT_NODELAY, &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(udp->SetOption(Socket::OPT_DSCP, 46), 0);
  EXPECT_EQ(udp->GetOption(Socket::OPT_DSCP, &v), 0);
  EXPECT_EQ(v, 46);
  EXPECT_EQ(udp->SetOption(Socket::OPT_DONTFRAGMENT, 1), 0);
  EXPECT_EQ(udp->GetOption(Socket::OPT_DONTFRAGMENT, &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(udp->SetOption(Socket::OPT_RTP_SENDTIME_EXTN_ID, 3), -1);
  EXPECT_EQ(udp->GetError(), SOCKET_ENOPROTOOPT);
  EXPECT_EQ(udp->SetOption(Socket::OPT_IPV6_V6ONLY, 1), -1);  // IPv4 socket
}

TEST(SocketServerTest, SocketOnAStartedThreadServesEventsThere) {
  auto net = Thread::CreateWithSocketServer();
  ASSERT_TRUE(net->Start());
  struct Rx : sigslot::has_slots<> {
    void OnRead(AsyncSocket* s) {
      char buf[16];
      if (s->Recv(buf, sizeof(buf), nullptr) > 0) {
        on_thread = Thread::Current();
        done.Set();
      }
    }
    Thread* on_thread = nullptr;
    Event done;
  } rx;
  std::unique_ptr<AsyncSocket> socket;
  SocketAddress addr = net->Invoke<SocketAddress>(RTC_FROM_HERE, [&] {
    socket.reset(net->socketserver()->CreateAsyncSocket(AF_INET, SOCK_DGRAM));
    socket->Bind(kLoopback);
    socket->SignalReadEvent.connect(&rx, &Rx::OnRead);
    return socket->GetLocalAddress();
  });
  // Sent from this thread with a plain POSIX socket: the epoll wait of the
  // network thread wakes up for it.
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_storage to;
  socklen_t len = static_cast<socklen_t>(addr.ToSockAddrStorage(&to));
  ASSERT_EQ(::sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), len), 1);
  ::close(fd);
  ASSERT_TRUE(rx.done.Wait(kWaitMs));
  EXPECT_EQ(rx.on_thread, net.get());
  net->Invoke<void>(RTC_FROM_HERE, [&] { socket.reset(); });
  NullSocketServer null_ss;
  EXPECT_EQ(null_ss.CreateAsyncSocket(AF_INET, SOCK_DGRAM), nullptr);
}

// A handshake adapter for the test: buffers until a blank line, as an HTTP
// proxy reply ends, then becomes transparent.
class BlankLineAdapter : public BufferedReadAdapter {
 public:
  BlankLineAdapter(AsyncSocket* socket, size_t size) : BufferedReadAdapter(socket, size) {
    BufferInput(true);
  }
  void ProcessInput(char* data, size_t* len) override {
    ++calls;
    std::string seen(data, *len);
    size_t end = seen.find("\r\n\r\n");
    if (end == std::string::npos) return;  // wait for more
    header = seen.substr(0, end);
    ConsumeInput(data, len, end + 4);
    BufferInput(false);
    tunnel_up = true;
  }
  int TrySend() { return DirectSend("ok", 2); }
  int calls = 0;
  bool tunnel_up = false;
  std::string header;
};

TEST_F(SocketTest, BufferedReadAdapterHoldsInputUntilTheHandshakeEnds) {
  AsyncSocket* client;
  AsyncSocket* server;
  Events* client_ev;
  ConnectPair(&client, &server, &client_ev);
  // The adapter takes over the client socket.
  Release(client);
  auto adapter = std::make_unique<BlankLineAdapter>(client, 64);
  Events user_ev(adapter.get());

  char buf[32];
  EXPECT_EQ(adapter->Send("x", 1), -1);
  EXPECT_EQ(adapter->GetError(), SOCKET_EWOULDBLOCK);
  EXPECT_EQ(adapter->Recv(buf, sizeof(buf), nullptr), -1);
  EXPECT_EQ(adapter->TrySend(), 2);  // the adapter itself may send

  const char reply1[] = "HTTP/1.1 200 OK\r\n";
  const char reply2[] = "\r\nhello";
  ASSERT_EQ(server->Send(reply1, strlen(reply1)), static_cast<int>(strlen(reply1)));
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return adapter->calls >= 1; }));
  EXPECT_FALSE(adapter->tunnel_up);
  ASSERT_EQ(server->Send(reply2, strlen(reply2)), static_cast<int>(strlen(reply2)));
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return adapter->tunnel_up; }));
  EXPECT_EQ(adapter->header, "HTTP/1.1 200 OK");
  EXPECT_EQ(user_ev.reads, 0) << "no read event for bytes left over from the handshake";

  // Left-over bytes come first, then what the wrapped socket holds.
  ASSERT_EQ(server->Send(" world", 6), 6);
  std::string got;
  ASSERT_TRUE(PumpUntil(&thread_, [&] {
    int n = adapter->Recv(buf, sizeof(buf), nullptr);
    if (n > 0) got.append(buf, n);
    return got == "hello world";
  }));
  EXPECT_EQ(adapter->Send("y", 1), 1);
}

TEST_F(SocketTest, BufferedReadAdapterDiscardsAnOverfullBuffer) {
  struct Sink : LogSink {
    void OnLogMessage(const std::string& m) override {
      if (m.find("Input buffer overflow") != std::string::npos) ++overflows;
    }
    int overflows = 0;
  } sink;
  LogMessage::AddLogToStream(&sink, LS_ERROR);
  AsyncSocket* client;
  AsyncSocket* server;
  Events* client_ev;
  ConnectPair(&client, &server, &client_ev);
  Release(client);
  BlankLineAdapter adapter(client, 8);
  std::string noise(20, 'z');  // never a blank line: fills the 8-byte buffer
  ASSERT_EQ(server->Send(noise.data(), noise.size()), 20);
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return sink.overflows >= 1; }));
  LogMessage::RemoveLogToStream(&sink);
  EXPECT_FALSE(adapter.tunnel_up);
}

}  // namespace
}  // namespace rtc
