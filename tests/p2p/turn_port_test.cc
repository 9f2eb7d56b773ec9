#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "p2p/base/basic_packet_socket_factory.h"
#include "p2p/base/connection.h"
#include "p2p/base/turn_port.h"
#include "tests/fakes/rtc_log_capture.h"
#include "tests/fakes/scoped_temp_dir.h"
#include "tests/fakes/test_pki.h"
#include "tests/fakes/tls_forwarder.h"
#include "tests/fakes/turn_server.h"
#include "webrtc/rtc_base/ssl_certificate.h"
#include "webrtc/rtc_base/ssl_certificate_verifier.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/time_utils.h"

namespace cricket {
namespace {

using corvane_test::TurnServer;

constexpr int kTimeoutMs = 15000;

class TurnPortTest : public ::testing::Test, public sigslot::has_slots<> {
 protected:
  TurnPortTest() : factory_(&thread_) {
    rtc::IPAddress ip;
    rtc::IPFromString("127.0.0.1", &ip);
    network_ = std::make_unique<rtc::Network>("lo", "lo", ip, 32, rtc::ADAPTER_TYPE_LOOPBACK);
    network_->AddIP(ip);
  }

  bool WaitFor(const std::function<bool()>& done, int timeout_ms = kTimeoutMs) {
    int64_t deadline = rtc::TimeMillis() + timeout_ms;
    while (!done()) {
      if (rtc::TimeMillis() > deadline) return false;
      thread_.ProcessMessages(5);
    }
    return true;
  }

  void StartServer(TurnServer::Options options) {
    server_ = std::make_unique<TurnServer>(&thread_, "127.0.0.1", std::move(options));
    ASSERT_TRUE(server_->ok());
  }

  void MakePort(const std::string& password = "turn-secret", ProtocolType proto = PROTO_UDP,
                const std::string& server_name = "",
                const rtc::SocketAddress& address = rtc::SocketAddress(),
                rtc::SSLCertificateVerifier* verifier = nullptr) {
    RelayCredentials credentials{"turn-user", password};
    rtc::SocketAddress server = proto == PROTO_UDP ? server_->address() : server_->tcp_address();
    if (!address.IsNil()) server = address;
    if (!server_name.empty()) server = rtc::SocketAddress(server_name, server.port());
    port_.reset(TurnPort::Create(&thread_, &factory_, network_.get(), 0, 0,
                                 CreateRandomIceString(16), CreateRandomIceString(24),
                                 ProtocolAddress(server, proto), credentials, 1));
    ASSERT_TRUE(port_);
    port_->SignalCandidateReady.connect(this, &TurnPortTest::OnCandidate);
    port_->SignalPortError.connect(this, &TurnPortTest::OnError);
    port_->set_tls_cert_verifier(verifier);
    port_->PrepareAddress();
  }

  bool WaitForOutcome() {
    return WaitFor([this] { return !candidates_.empty() || errors_ > 0; });
  }

  void OnCandidate(Port*, const Candidate& c) { candidates_.push_back(c); }
  void OnError(Port*) { ++errors_; }

  rtc::AutoThread thread_;
  rtc::BasicPacketSocketFactory factory_;
  std::unique_ptr<rtc::Network> network_;
  std::unique_ptr<TurnServer> server_;
  std::unique_ptr<TurnPort> port_;
  std::vector<Candidate> candidates_;
  int errors_ = 0;
};

TEST_F(TurnPortTest, AllocateOutcomes) {
  struct Case {
    const char* name;
    std::deque<int> allocate_errors;
    const char* password;
    bool allocated;
    int allocate_requests;
    int last_error;
    ProtocolType proto = PROTO_UDP;
    const char* server_name = "";
  };
  const Case cases[] = {
      {"challenge then success", {}, "turn-secret", true, 2, 401},
      {"stale nonce is retried", {438}, "turn-secret", true, 3, 438},
      {"stale nonce twice gives up", {438, 438}, "turn-secret", false, 3, 438},
      {"quota reached", {486}, "turn-secret", false, 2, 486},
      {"insufficient capacity", {508}, "turn-secret", false, 2, 508},
      {"wrong password", {}, "not-the-secret", false, 2, 401},
      {"over TCP", {}, "turn-secret", true, 2, 401, PROTO_TCP},
      {"over TCP, stale nonce", {438}, "turn-secret", true, 3, 438, PROTO_TCP},
      {"over TCP, quota reached", {486}, "turn-secret", false, 2, 486, PROTO_TCP},
      {"server by name", {}, "turn-secret", true, 2, 401, PROTO_UDP, "localhost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    candidates_.clear();
    errors_ = 0;
    port_.reset();
    TurnServer::Options options;
    options.allocate_errors = c.allocate_errors;
    StartServer(options);
    corvane_test::RtcLogCapture logs;
    MakePort(c.password, c.proto, c.server_name);
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_EQ(server_->allocate_requests(), c.allocate_requests);
    EXPECT_EQ(port_->last_error_code(), c.last_error);
    if (c.allocated) {
      ASSERT_EQ(candidates_.size(), 1u);
      EXPECT_EQ(errors_, 0);
      EXPECT_EQ(port_->state(), TurnPort::STATE_READY);
      const Candidate& relay = candidates_[0];
      EXPECT_EQ(relay.type(), RELAY_PORT_TYPE);
      EXPECT_EQ(relay.protocol(), UDP_PROTOCOL_NAME);
      EXPECT_EQ(relay.relay_protocol(), ProtoToString(c.proto));
      EXPECT_EQ(relay.address(), port_->relayed_address());
      EXPECT_NE(relay.address().port(), server_->address().port());
      // The related address is what the server saw of us.
      EXPECT_EQ(relay.related_address(), port_->mapped_address());
      EXPECT_EQ(server_->allocations_made(), 1);
      EXPECT_EQ(server_->bad_integrity(), 0);
    } else {
      EXPECT_TRUE(candidates_.empty());
      EXPECT_EQ(errors_, 1);
      EXPECT_EQ(port_->state(), TurnPort::STATE_DISCONNECTED);
      EXPECT_EQ(server_->allocations_made(), 0);
    }
    // Neither credential reaches a log line.
    EXPECT_FALSE(logs.Contains(c.password));
    EXPECT_TRUE(logs.Contains("TURN allocate request sent, id="));
    port_.reset();
  }
}

TEST_F(TurnPortTest, RefreshesAndReleasesTheAllocation) {
  TurnServer::Options options;
  options.lifetime_sec = 2;  // refreshed half-way
  StartServer(options);
  MakePort();
  ASSERT_TRUE(WaitForOutcome());
  ASSERT_EQ(port_->state(), TurnPort::STATE_READY);
  ASSERT_TRUE(WaitFor([&] { return server_->refreshes() >= 1 && port_->refresh_count() >= 1; }));
  // A stale nonce on a refresh is answered with the new one.
  server_->RotateNonce();
  int before = server_->refreshes();
  ASSERT_TRUE(WaitFor([&] { return server_->refreshes() > before; }));
  EXPECT_EQ(port_->state(), TurnPort::STATE_READY);
  EXPECT_EQ(server_->active_allocations(), 1);
  EXPECT_EQ(server_->bad_integrity(), 0);

  port_.reset();
  ASSERT_TRUE(WaitFor([&] { return server_->releases() == 1; }));
  EXPECT_EQ(server_->active_allocations(), 0);
}

// Against a server whose allocations expire: every refresh arrives while
// the allocation lives, and not much earlier than half-way.
TEST_F(TurnPortTest, RefreshesBeforeTheServerExpiresTheAllocation) {
  TurnServer::Options options;
  options.lifetime_sec = 2;
  StartServer(options);
  MakePort();
  ASSERT_TRUE(WaitForOutcome());
  ASSERT_EQ(port_->state(), TurnPort::STATE_READY);
  // Two and a half lifetimes.
  const int64_t until = rtc::TimeMillis() + 5000;
  WaitFor([&] { return rtc::TimeMillis() >= until || port_->state() != TurnPort::STATE_READY; },
          6000);
  EXPECT_EQ(port_->state(), TurnPort::STATE_READY);
  EXPECT_EQ(server_->mismatches(), 0);
  EXPECT_EQ(server_->active_allocations(), 1);
  ASSERT_EQ(server_->allocation_times_ms().size(), 1u);
  std::vector<int64_t> times = server_->refresh_times_ms();
  ASSERT_GE(times.size(), 3u);
  times.insert(times.begin(), server_->allocation_times_ms()[0]);
  for (size_t i = 1; i < times.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(times[i] - times[i - 1], 800);
    EXPECT_LT(times[i] - times[i - 1], 1800);
  }
}

TEST(TurnRefreshTest, RefreshTimeForTheGrantedLifetime) {
  struct Case {
    int lifetime_sec;
    int delay_ms;
  };
  // A minute before expiry; half-way once that would leave less than a minute.
  const Case cases[] = {{3600, 3540000}, {600, 540000}, {121, 61000},
                        {120, 60000},    {2, 1000},     {1, 500}};
  for (const Case& c : cases) {
    EXPECT_EQ(TurnPort::RefreshDelayMs(c.lifetime_sec), c.delay_ms) << c.lifetime_sec;
  }
}

// The server's nonce goes stale while the port idles; the release is
// answered 438 and sent again with the new nonce, so the user's only
// allocation is free for the next port.
TEST_F(TurnPortTest, ReleaseSurvivesAStaleNonce) {
  for (ProtocolType proto : {PROTO_UDP, PROTO_TCP}) {
    SCOPED_TRACE(ProtoToString(proto));
    candidates_.clear();
    errors_ = 0;
    TurnServer::Options options;
    options.nonce_lifetime_ms = 300;
    options.allocation_quota = 1;
    StartServer(options);
    MakePort("turn-secret", proto);
    ASSERT_TRUE(WaitForOutcome());
    ASSERT_EQ(port_->state(), TurnPort::STATE_READY);
    const int64_t idle_until = rtc::TimeMillis() + 500;
    WaitFor([&] { return rtc::TimeMillis() >= idle_until; }, 1000);
    port_.reset();
    ASSERT_TRUE(WaitFor([&] { return server_->releases() == 1; }));
    EXPECT_EQ(server_->active_allocations(), 0);

    candidates_.clear();
    MakePort("turn-secret", proto);
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_EQ(errors_, 0);
    EXPECT_EQ(port_->state(), TurnPort::STATE_READY);
    EXPECT_EQ(server_->allocations_made(), 2);
    port_.reset();
  }
}

TEST_F(TurnPortTest, AllocatesOverVerifiedTls) {
  fakes::TestPki trusted;
  fakes::TestPki stranger("Some Other Root");
  corvane_test::ScopedTempDir dir;
  ASSERT_TRUE(trusted.valid() && stranger.valid() && dir.valid());
  const std::string ca_file = dir.path() + "/ca.pem";
  ASSERT_TRUE(trusted.WriteCaFile(ca_file));
  const char* old = getenv("SSL_CERT_FILE");
  const std::string old_value = old ? old : "";
  setenv("SSL_CERT_FILE", ca_file.c_str(), 1);
  // The user's verifier is asked only about servers the store refuses.
  struct AnsweringVerifier : rtc::SSLCertificateVerifier {
    explicit AnsweringVerifier(bool answer) : answer(answer) {}
    bool Verify(const rtc::SSLCertificate& certificate) override {
      subjects.push_back(certificate.x509() != nullptr);
      return answer;
    }
    bool answer;
    std::vector<bool> subjects;
  };
  AnsweringVerifier accepting(true);
  AnsweringVerifier refusing(false);
  struct Case {
    const char* name;
    fakes::TestPki* issuer;
    AnsweringVerifier* verifier;
    bool allocated;
    bool verifier_asked;
  };
  const Case cases[] = {
      {"trusted server", &trusted, nullptr, true, false},
      {"unknown root", &stranger, nullptr, false, false},
      {"trusted server, refusing verifier not asked", &trusted, &refusing, true, false},
      {"unknown root accepted by the verifier", &stranger, &accepting, true, true},
      {"unknown root refused by the verifier", &stranger, &refusing, false, true},
  };
  for (const Case& c : cases) {
    if (c.verifier) c.verifier->subjects.clear();
    SCOPED_TRACE(c.name);
    candidates_.clear();
    errors_ = 0;
    port_.reset();
    StartServer(TurnServer::Options());
    fakes::TestCertificate cert = c.issuer->Issue({}, {"127.0.0.1"});
    fakes::TlsForwarder front(cert.cert_pem, cert.key_pem, server_->tcp_address().port());
    ASSERT_TRUE(front.Start());
    MakePort("turn-secret", PROTO_TLS, "", rtc::SocketAddress("127.0.0.1", front.port()),
             c.verifier);
    ASSERT_TRUE(WaitForOutcome());
    if (c.verifier) {
      EXPECT_EQ(!c.verifier->subjects.empty(), c.verifier_asked);
      for (bool has_certificate : c.verifier->subjects) EXPECT_TRUE(has_certificate);
    }
    if (c.allocated) {
      ASSERT_EQ(candidates_.size(), 1u);
      EXPECT_EQ(candidates_[0].relay_protocol(), TLS_PROTOCOL_NAME);
      EXPECT_EQ(server_->allocations_made(), 1);
      EXPECT_EQ(front.handshakes_done(), 1);
    } else {
      EXPECT_EQ(errors_, 1);
      EXPECT_EQ(server_->allocate_requests(), 0);
      EXPECT_EQ(front.handshakes_done(), 0);
    }
    port_.reset();
  }
  if (old) {
    setenv("SSL_CERT_FILE", old_value.c_str(), 1);
  } else {
    unsetenv("SSL_CERT_FILE");
  }
}

TEST_F(TurnPortTest, IgnoresResponsesWithoutIntegrity) {
  TurnServer::Options options;
  options.lifetime_sec = 2;
  options.unsigned_refresh = true;
  StartServer(options);
  MakePort();
  ASSERT_TRUE(WaitForOutcome());
  ASSERT_EQ(port_->state(), TurnPort::STATE_READY);
  // The server answers every retransmission; none of its unsigned answers
  // counts.
  ASSERT_TRUE(WaitFor([&] { return server_->refreshes() >= 3; }));
  EXPECT_EQ(port_->refresh_count(), 0);
  EXPECT_EQ(port_->state(), TurnPort::STATE_READY);
}

TEST_F(TurnPortTest, RelaysDataThroughABoundChannel) {
  StartServer(TurnServer::Options());
  MakePort();
  ASSERT_TRUE(WaitForOutcome());
  ASSERT_EQ(port_->state(), TurnPort::STATE_READY);

  // A plain UDP peer out on the "internet".
  std::unique_ptr<rtc::AsyncPacketSocket> peer(
      factory_.CreateUdpSocket(rtc::SocketAddress(network_->GetBestIP(), 0), 0, 0));
  ASSERT_TRUE(peer);
  std::vector<std::string> at_peer;
  rtc::SocketAddress seen_from;
  struct Sink : sigslot::has_slots<> {
    std::vector<std::string>* out;
    rtc::SocketAddress* from;
    void OnRead(rtc::AsyncPacketSocket*, const char* d, size_t n, const rtc::SocketAddress& a,
                const int64_t&) {
      out->emplace_back(d, n);
      *from = a;
    }
  } sink;
  sink.out = &at_peer;
  sink.from = &seen_from;
  peer->SignalReadPacket.connect(&sink, &Sink::OnRead);

  Candidate remote;
  remote.set_component(1);
  remote.set_protocol(UDP_PROTOCOL_NAME);
  remote.set_type(LOCAL_PORT_TYPE);
  remote.set_address(peer->GetLocalAddress());
  // Only UDP peers can be reached through the allocation.
  Candidate tcp_remote = remote;
  tcp_remote.set_protocol(TCP_PROTOCOL_NAME);
  EXPECT_EQ(port_->CreateConnection(tcp_remote, ORIGIN_MESSAGE), nullptr);
  Connection* conn = port_->CreateConnection(remote, ORIGIN_MESSAGE);
  ASSERT_NE(conn, nullptr);
  std::vector<std::string> at_port;
  struct ConnSink : sigslot::has_slots<> {
    std::vector<std::string>* out;
    void OnRead(Connection*, const char* d, size_t n, int64_t) { out->emplace_back(d, n); }
  } conn_sink;
  conn_sink.out = &at_port;
  conn->SignalReadPacket.connect(&conn_sink, &ConnSink::OnRead);

  ASSERT_TRUE(WaitFor([&] { return port_->ChannelNumberOf(remote.address()) != 0; }));
  EXPECT_GE(port_->ChannelNumberOf(remote.address()), TurnPort::kMinChannelNumber);
  EXPECT_EQ(server_->channel_binds(), 1);

  const std::string out = "to the peer";
  ASSERT_EQ(port_->SendTo(out.data(), out.size(), remote.address(), rtc::PacketOptions(), true),
            static_cast<int>(out.size()));
  ASSERT_TRUE(WaitFor([&] { return !at_peer.empty(); }));
  EXPECT_EQ(at_peer[0], out);
  // The peer sees the relayed address, never the port's own.
  EXPECT_EQ(seen_from, port_->relayed_address());

  const std::string back = "odd-length reply";
  peer->SendTo(back.data(), back.size(), port_->relayed_address(), rtc::PacketOptions());
  ASSERT_TRUE(WaitFor([&] { return !at_port.empty(); }));
  EXPECT_EQ(at_port[0], back);

  // An address without an entry cannot be sent to.
  rtc::SocketAddress stranger(network_->GetBestIP(), 9);
  EXPECT_LT(port_->SendTo("x", 1, stranger, rtc::PacketOptions(), true), 0);
  EXPECT_EQ(port_->GetError(), rtc::SOCKET_EHOSTUNREACH);
}

}  // namespace
}  // namespace cricket
