#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "src/vexa/base/webrtc/rtc_base/socket_adapters.h"
#include "tests/fakes/socks5_server.h"
#include "tests/vexa/base/net_test_support.h"
#include "webrtc/rtc_base/async_socket.h"
#include "webrtc/rtc_base/thread.h"

namespace rtc {
namespace {

using fakes::Socks5Server;
using nettest::LogCapture;
using nettest::PumpUntil;
using nettest::SinkRecorder;
using Bytes = std::vector<uint8_t>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What the user of an adapter observes through its signals.
class Observer : public sigslot::has_slots<> {
 public:
  Observer(AsyncSocks5ProxySocket* s, SinkRecorder* sink) : sink_(sink) {
    s->SignalSocks5Bound.connect(this, &Observer::OnBound);
    s->SignalCloseEvent.connect(this, &Observer::OnClose);
    s->SignalConnectEvent.connect(this, &Observer::OnConnect);
    s->SignalReadEvent.connect(this, &Observer::OnRead);
  }
  void OnBound(AsyncSocks5ProxySocket*, const SocketAddress& addr) {
    ++bound_count;
    bound = addr;
    reports_at_bound = sink_->codes().size();
  }
  void OnClose(AsyncSocket*, int err) {
    ++close_count;
    close_error = err;
  }
  void OnConnect(AsyncSocket*) { ++connect_count; }
  void OnRead(AsyncSocket*) { ++read_count; }

  SinkRecorder* sink_;
  int bound_count = 0;
  int close_count = 0;
  int close_error = -1;
  int connect_count = 0;
  int read_count = 0;
  size_t reports_at_bound = 0;
  SocketAddress bound;
};

class Socks5ProxySocketTest : public ::testing::Test {
 protected:
  // Starts `server` and creates an adapter that connects to it.
  std::unique_ptr<AsyncSocks5ProxySocket> MakeAdapter(const SocketAddress& proxy,
                                                      const std::string& user,
                                                      const std::string& password,
                                                      Socks5Command command) {
    AsyncSocket* tcp = thread_.socketserver()->CreateAsyncSocket(AF_INET, SOCK_STREAM);
    EXPECT_NE(tcp, nullptr);
    return std::make_unique<AsyncSocks5ProxySocket>(tcp, proxy, user, password, command);
  }
  static SocketAddress ProxyAt(const Socks5Server& server) {
    return SocketAddress("127.0.0.1", server.port());
  }

  AutoThread thread_;
};

TEST_F(Socks5ProxySocketTest, HandshakeAnnouncesTheRelay) {
  struct Case {
    const char* what;
    bool require_auth;
    std::string user, password;
    Bytes greeting, auth;
    std::vector<int> codes;
  } cases[] = {
      {"no credentials", false, "", "", {5, 1, 0}, {}, {1, 2, 4, 5}},
      {"user and password", true, "alice", "s3cret-pw", {5, 2, 0, 2},
       Concat(Concat({1, 5}, B("alice")), Concat({9}, B("s3cret-pw"))), {1, 2, 3, 4, 5}},
      {"credentials offered, none needed", false, "alice", "s3cret-pw", {5, 2, 0, 2}, {},
       {1, 2, 4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Socks5Server::Options opts;
    opts.require_auth = c.require_auth;
    opts.user = "alice";
    opts.password = "s3cret-pw";
    Socks5Server server(opts);
    ASSERT_TRUE(server.Start());
    SinkRecorder sink;
    LogCapture logs;
    auto adapter = MakeAdapter(ProxyAt(server), c.user, c.password, SOCKS5_CMD_UDP_ASSOCIATE);
    Observer obs(adapter.get(), &sink);

    EXPECT_EQ(adapter->Connect(SocketAddress()), 0);
    EXPECT_EQ(adapter->GetState(), Socket::CS_CONNECTING);
    ASSERT_TRUE(PumpUntil(&thread_, [&] { return obs.bound_count > 0 || obs.close_count > 0; }));

    const SocketAddress relay("127.0.0.1", server.relay_port());
    EXPECT_EQ(obs.bound_count, 1);
    EXPECT_EQ(obs.close_count, 0);
    EXPECT_EQ(obs.connect_count, 0) << "the bound signal takes the place of connect";
    EXPECT_EQ(obs.bound, relay);
    EXPECT_EQ(adapter->bound_address(), relay);
    EXPECT_EQ(adapter->GetState(), Socket::CS_CONNECTED);
    EXPECT_EQ(server.greeting(), c.greeting);
    EXPECT_EQ(server.auth_request(), c.auth);
    EXPECT_EQ(server.command_request(), (Bytes{5, 3, 0, 1, 0, 0, 0, 0, 0, 0}));

    EXPECT_EQ(sink.codes(), c.codes);
    for (const auto& s : sink.stats()) {
      EXPECT_EQ(s.command, "UDP_ASSOCIATE");
      EXPECT_EQ(s.proxy, ProxyAt(server).ToString());
      EXPECT_GE(s.elapsed_ms, 0);
    }
    // The log line, then the signal, then report 5.
    EXPECT_EQ(obs.reports_at_bound, c.codes.size() - 1);
    const int bind_line = logs.IndexOf("Socks5 udp bind success, addr: " + relay.ToString());
    ASSERT_GE(bind_line, 0);
    EXPECT_LT(bind_line, logs.IndexOf("connect state:5"));
    if (!c.user.empty() && c.require_auth) {
      EXPECT_TRUE(logs.Has("send auth to proxy server " + ProxyAt(server).ToString() +
                           ", user: alice"));
    }
    // The password never reaches a log line or a report.
    for (const auto& line : logs.lines()) {
      EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    }
    for (const auto& s : sink.stats()) {
      for (const auto* field : {&s.proxy, &s.local, &s.remote, &s.command}) {
        EXPECT_EQ(field->find("s3cret"), std::string::npos);
      }
    }

    // Destroying a working tunnel reports nothing more.
    adapter.reset();
    EXPECT_EQ(sink.codes(), c.codes);
  }
}

TEST_F(Socks5ProxySocketTest, FailuresCloseAndReport) {
  struct Case {
    const char* what;
    Socks5Server::Options server;
    std::string user, password;
    Socks5Command command;
    std::vector<int> codes;
    std::string log;
    LoggingSeverity severity;
    int close_events;  // SignalCloseEvent raised to the user
    int close_error;
    bool command_sent;
  };
  Socks5Server::Options auth;
  auth.require_auth = true;
  auth.user = "alice";
  auth.password = "right";
  Socks5Server::Options bad_version;
  bad_version.method_reply_override = {4, 0};
  Socks5Server::Options refused;
  refused.command_rep = 2;
  Socks5Server::Options bad_atyp;
  bad_atyp.command_reply_override = {5, 0, 0, 9, 1, 2, 3, 4, 0, 1};
  Socks5Server::Options close_on_greeting;
  close_on_greeting.close_at = Socks5Server::CloseAt::kOnGreeting;
  Socks5Server::Options close_on_command;
  close_on_command.close_at = Socks5Server::CloseAt::kOnCommand;
  Socks5Server::Options close_mid_reply;
  close_mid_reply.close_at = Socks5Server::CloseAt::kMidMethodReply;

  const Case cases[] = {
      {"authentication refused", auth, "alice", "wrong", SOCKS5_CMD_UDP_ASSOCIATE,
       {1, 2, 3, 132}, "Socks5 auth ack fail status:1, ver:1", LS_ERROR, 1, SOCKET_EACCES, false},
      {"password missing", auth, "alice", "", SOCKS5_CMD_UDP_ASSOCIATE, {1, 2, 133},
       "Socks5 user or password is null", LS_ERROR, 1, 0, false},
      {"no acceptable method", auth, "", "", SOCKS5_CMD_UDP_ASSOCIATE, {1, 2, 134},
       "Socks5 hello ack error method:255", LS_ERROR, 1, 0, false},
      {"wrong version", bad_version, "", "", SOCKS5_CMD_UDP_ASSOCIATE, {1, 2, 134},
       "Socks5 hello ack error version:4", LS_ERROR, 1, 0, false},
      {"command refused", refused, "", "", SOCKS5_CMD_UDP_ASSOCIATE, {1, 2, 4, 134},
       "Socks5 connect ack fail rep:2, ver:5", LS_ERROR, 1, 0, true},
      {"malformed command reply", bad_atyp, "", "", SOCKS5_CMD_UDP_ASSOCIATE, {1, 2, 4, 134},
       "Socks5 connect ack invalid atype: 9", LS_ERROR, 1, 0, true},
      {"BIND is not supported", {}, "", "", SOCKS5_CMD_BIND, {1, 2}, "not supported cmd: 1",
       LS_ERROR, 1, 0, false},
      {"unknown command", {}, "", "", static_cast<Socks5Command>(7), {1, 2},
       "invalid socks cmd: 7", LS_ERROR, 1, 0, false},
      {"proxy closes after the greeting", close_on_greeting, "", "", SOCKS5_CMD_UDP_ASSOCIATE,
       {1, 2, 131}, "Socks5 OnCloseEvent (", LS_WARNING, 0, 0, false},
      {"proxy closes in the method reply", close_mid_reply, "", "", SOCKS5_CMD_UDP_ASSOCIATE,
       {1, 2, 134, 131}, "Socks5 hello ack illegal format", LS_ERROR, 0, 0, false},
      {"proxy closes after the command", close_on_command, "", "", SOCKS5_CMD_UDP_ASSOCIATE,
       {1, 2, 4, 131}, "Socks5 OnCloseEvent (", LS_WARNING, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Socks5Server server(c.server);
    ASSERT_TRUE(server.Start());
    SinkRecorder sink;
    LogCapture logs;
    auto adapter = MakeAdapter(ProxyAt(server), c.user, c.password, c.command);
    Observer obs(adapter.get(), &sink);
    ASSERT_EQ(adapter->Connect(SocketAddress("127.0.0.1", 9)), 0);
    ASSERT_TRUE(PumpUntil(&thread_, [&] {
      return sink.codes().size() >= c.codes.size() && (c.close_events == 0 || obs.close_count > 0);
    }));
    // Let anything that should not happen show itself.
    thread_.ProcessMessages(50);

    EXPECT_EQ(sink.codes(), c.codes);
    EXPECT_TRUE(logs.Has(c.severity, c.log)) << c.log;
    EXPECT_EQ(obs.bound_count, 0);
    EXPECT_EQ(obs.close_count, c.close_events);
    if (c.close_events > 0) {
      EXPECT_EQ(obs.close_error, c.close_error);
      EXPECT_EQ(adapter->GetError(), SOCKET_EACCES);
    }
    EXPECT_EQ(adapter->GetState(), Socket::CS_CLOSED);
    EXPECT_EQ(!server.command_request().empty(), c.command_sent);
    for (const auto& line : logs.lines()) {
      EXPECT_EQ(line.find("right"), std::string::npos) << line;
      EXPECT_EQ(line.find("wrong"), std::string::npos) << line;
    }
    // A closed adapter reports nothing more when destroyed.
    adapter.reset();
    EXPECT_EQ(sink.codes(), c.codes);
  }
}

TEST_F(Socks5ProxySocketTest, HandlerMayDestroyTheAdapter) {
  // The user deletes the adapter from its close (or bound) handler; the
  // reports that follow the signal still arrive, in order, and nothing of the
  // freed adapter is touched (checked by the sanitizer).
  struct Destroyer : sigslot::has_slots<> {
    std::unique_ptr<AsyncSocks5ProxySocket> adapter;
    int signals = 0;
    void OnClose(AsyncSocket*, int) {
      ++signals;
      adapter.reset();
    }
    void OnBound(AsyncSocks5ProxySocket*, const SocketAddress&) {
      ++signals;
      adapter.reset();
    }
  };
  Socks5Server::Options auth;
  auth.require_auth = true;
  auth.user = "alice";
  auth.password = "right";
  Socks5Server::Options bad_version;
  bad_version.method_reply_override = {4, 0};
  Socks5Server::Options refused;
  refused.command_rep = 2;
  Socks5Server::Options bad_atyp;
  bad_atyp.command_reply_override = {5, 0, 0, 9, 1, 2, 3, 4, 0, 1};
  const struct {
    const char* what;
    Socks5Server::Options server;
    std::string user, password;
    Socks5Command command;
    std::vector<int> codes;
  } cases[] = {
      {"no acceptable method (05 FF)", auth, "", "", SOCKS5_CMD_UDP_ASSOCIATE, {1, 2, 134}},
      {"password missing", auth, "alice", "", SOCKS5_CMD_UDP_ASSOCIATE, {1, 2, 133}},
      {"wrong version", bad_version, "", "", SOCKS5_CMD_UDP_ASSOCIATE, {1, 2, 134}},
      {"authentication refused", auth, "alice", "wrong", SOCKS5_CMD_UDP_ASSOCIATE,
       {1, 2, 3, 132}},
      {"command refused", refused, "", "", SOCKS5_CMD_UDP_ASSOCIATE, {1, 2, 4, 134}},
      {"malformed command reply", bad_atyp, "", "", SOCKS5_CMD_UDP_ASSOCIATE, {1, 2, 4, 134}},
      {"BIND is not supported", {}, "", "", SOCKS5_CMD_BIND, {1, 2}},
      {"tunnel up", {}, "", "", SOCKS5_CMD_UDP_ASSOCIATE, {1, 2, 4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Socks5Server server(c.server);
    ASSERT_TRUE(server.Start());
    SinkRecorder sink;
    Destroyer destroyer;
    destroyer.adapter = MakeAdapter(ProxyAt(server), c.user, c.password, c.command);
    destroyer.adapter->SignalCloseEvent.connect(&destroyer, &Destroyer::OnClose);
    destroyer.adapter->SignalSocks5Bound.connect(&destroyer, &Destroyer::OnBound);
    ASSERT_EQ(destroyer.adapter->Connect(SocketAddress("127.0.0.1", 9)), 0);
    ASSERT_TRUE(PumpUntil(&thread_, [&] { return destroyer.adapter == nullptr; }));
    thread_.ProcessMessages(20);
    EXPECT_EQ(destroyer.signals, 1);
    EXPECT_EQ(sink.codes(), c.codes);
    for (const auto& s : sink.stats()) EXPECT_EQ(s.proxy, ProxyAt(server).ToString());
  }
}

TEST_F(Socks5ProxySocketTest, ProxyUnreachable) {
  // A port nobody listens on: the connection fails after Connect returned.
  SocketAddress closed_port;
  {
    std::unique_ptr<AsyncSocket> s(thread_.socketserver()->CreateAsyncSocket(AF_INET, SOCK_STREAM));
    ASSERT_EQ(s->Bind(SocketAddress("127.0.0.1", 0)), 0);
    closed_port = s->GetLocalAddress();
  }
  {
    SinkRecorder sink;
    LogCapture logs;
    auto adapter = MakeAdapter(closed_port, "", "", SOCKS5_CMD_UDP_ASSOCIATE);
    Observer obs(adapter.get(), &sink);
    ASSERT_EQ(adapter->Connect(SocketAddress()), 0);
    ASSERT_TRUE(PumpUntil(&thread_, [&] { return sink.HasCode(131); }));
    EXPECT_EQ(sink.codes(), (std::vector<int>{1, 131}));
    EXPECT_TRUE(logs.Has(std::string("Socks5 OnCloseEvent (") + SocketErrorText(SOCKET_ECONNREFUSED) + ")"));
    EXPECT_EQ(obs.close_count, 0);
    EXPECT_EQ(adapter->GetState(), Socket::CS_CLOSED);
  }
  {
    // No proxy address at all: the connect call itself fails.
    SinkRecorder sink;
    LogCapture logs;
    auto adapter = MakeAdapter(SocketAddress(), "", "", SOCKS5_CMD_UDP_ASSOCIATE);
    EXPECT_NE(adapter->Connect(SocketAddress()), 0);
    EXPECT_EQ(sink.codes(), (std::vector<int>{1, 130}));
    EXPECT_TRUE(logs.Has("Socks5 proxy tcp connect fail, ret -1, proxy address: "));
    EXPECT_EQ(adapter->GetState(), Socket::CS_CLOSED);
  }
}

TEST_F(Socks5ProxySocketTest, SplitRepliesWaitForTheRest) {
  struct Case {
    const char* what;
    size_t method_split, command_split;
    std::vector<int> codes;
    std::string log;
  } cases[] = {
      {"method reply byte by byte", 1, 0, {1, 2, 134, 4, 5}, "Socks5 hello ack illegal format"},
      {"command reply header cut", 0, 3, {1, 2, 4, 134, 5}, "Socks5 connect ack illegal format"},
      {"command reply address cut", 0, 6, {1, 2, 4, 134, 5},
       "Socks5 connect ack addr illegal format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Socks5Server::Options opts;
    opts.method_reply_split = c.method_split;
    opts.command_reply_split = c.command_split;
    Socks5Server server(opts);
    ASSERT_TRUE(server.Start());
    SinkRecorder sink;
    LogCapture logs;
    auto adapter = MakeAdapter(ProxyAt(server), "", "", SOCKS5_CMD_UDP_ASSOCIATE);
    Observer obs(adapter.get(), &sink);
    ASSERT_EQ(adapter->Connect(SocketAddress()), 0);
    ASSERT_TRUE(PumpUntil(&thread_, [&] { return sink.HasCode(134); }));
    EXPECT_TRUE(logs.Has(c.log));
    EXPECT_EQ(adapter->GetState(), Socket::CS_CONNECTING) << "an incomplete reply is no failure";
    server.Resume();
    ASSERT_TRUE(PumpUntil(&thread_, [&] { return obs.bound_count > 0 || obs.close_count > 0; }));
    EXPECT_EQ(obs.bound, SocketAddress("127.0.0.1", server.relay_port()));
    EXPECT_EQ(sink.codes(), c.codes);
  }
}

TEST_F(Socks5ProxySocketTest, DestroyingAnAdapterMidHandshake) {
  struct Case {
    const char* what;
    bool hold_command_reply;
    size_t method_split;
    int wait_for_code;
    std::vector<int> codes_after_destroy;
  } cases[] = {
      // Waiting for the command reply: the loss is reported.
      {"waiting for the command reply", true, 0, 4, {1, 2, 4, 131}},
      // Report 134 was final: nothing more.
      {"after an incomplete reply", false, 1, 134, {1, 2, 134}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Socks5Server::Options opts;
    opts.hold_command_reply = c.hold_command_reply;
    opts.method_reply_split = c.method_split;
    Socks5Server server(opts);
    ASSERT_TRUE(server.Start());
    SinkRecorder sink;
    auto adapter = MakeAdapter(ProxyAt(server), "", "", SOCKS5_CMD_UDP_ASSOCIATE);
    ASSERT_EQ(adapter->Connect(SocketAddress()), 0);
    ASSERT_TRUE(PumpUntil(&thread_, [&] { return sink.HasCode(c.wait_for_code); }));
    adapter.reset();
    EXPECT_EQ(sink.codes(), c.codes_after_destroy);
    EXPECT_TRUE(server.WaitForSessionsEnded(1, nettest::kWaitMs));
  }
}

// A TCP echo service on the test thread, the target of CONNECT tunnels.
class EchoService : public sigslot::has_slots<> {
 public:
  explicit EchoService(Thread* thread) {
    listener_.reset(thread->socketserver()->CreateAsyncSocket(AF_INET, SOCK_STREAM));
    listener_->Bind(SocketAddress("127.0.0.1", 0));
    listener_->Listen(4);
    listener_->SignalReadEvent.connect(this, &EchoService::OnAccept);
  }
  SocketAddress address() const { return listener_->GetLocalAddress(); }

 private:
  void OnAccept(AsyncSocket* listener) {
    AsyncSocket* s = listener->Accept(nullptr);
    if (s == nullptr) return;
    s->SignalReadEvent.connect(this, &EchoService::OnRead);
    conns_.emplace_back(s);
  }
  void OnRead(AsyncSocket* s) {
    char buf[256];
    const int n = s->Recv(buf, sizeof(buf), nullptr);
    if (n > 0) s->Send(buf, static_cast<size_t>(n));
  }
  std::unique_ptr<AsyncSocket> listener_;
  std::vector<std::unique_ptr<AsyncSocket>> conns_;
};

TEST_F(Socks5ProxySocketTest, ConnectTunnelCarriesDataBothWays) {
  EchoService echo(&thread_);
  const uint16_t port = echo.address().port();
  const Bytes port_bytes = {static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port & 0xff)};
  struct Case {
    const char* what;
    SocketAddress dest;
    Bytes request;
  } cases[] = {
      {"host name", SocketAddress("localhost", port),
       Concat(Concat({5, 1, 0, 3, 9}, B("localhost")), port_bytes)},
      {"IPv4 address", SocketAddress("127.0.0.1", port), Concat({5, 1, 0, 1, 127, 0, 0, 1}, port_bytes)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Socks5Server::Options opts;
    opts.after_command_reply = B("early");
    Socks5Server server(opts);
    ASSERT_TRUE(server.Start());
    SinkRecorder sink;
    auto adapter = MakeAdapter(ProxyAt(server), "", "", SOCKS5_CMD_CONNECT);
    Observer obs(adapter.get(), &sink);
    ASSERT_EQ(adapter->Connect(c.dest), 0);
    EXPECT_EQ(adapter->GetRemoteAddress(), c.dest);
    // The user can neither send nor receive during the handshake.
    char buf[64];
    EXPECT_EQ(adapter->Send("x", 1), -1);
    EXPECT_EQ(adapter->GetError(), SOCKET_EWOULDBLOCK);
    EXPECT_EQ(adapter->Recv(buf, sizeof(buf), nullptr), -1);
    ASSERT_TRUE(PumpUntil(&thread_, [&] { return obs.bound_count > 0 || obs.close_count > 0; }));
    ASSERT_EQ(obs.bound_count, 1);
    EXPECT_EQ(server.command_request(), c.request);
    EXPECT_EQ(sink.stats().back().command, "CONNECT");
    EXPECT_EQ(sink.stats().back().remote, c.dest.ToString());

    // Bytes that followed the reply wait for the next Recv, without an event.
    EXPECT_EQ(obs.read_count, 0);
    ASSERT_EQ(adapter->Recv(buf, sizeof(buf), nullptr), 5);
    EXPECT_EQ(std::string(buf, 5), "early");

    ASSERT_EQ(adapter->Send("ping", 4), 4);
    ASSERT_TRUE(PumpUntil(&thread_, [&] { return obs.read_count > 0; }));
    ASSERT_EQ(adapter->Recv(buf, sizeof(buf), nullptr), 4);
    EXPECT_EQ(std::string(buf, 4), "ping");
  }
}

}  // namespace
}  // namespace rtc
