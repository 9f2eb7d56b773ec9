// Client TCP sockets over TLS from the packet socket factory: the peer is
// verified by chain, validity and address, whatever the options say.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "p2p/base/basic_packet_socket_factory.h"
#include "tests/fakes/http_test_server.h"
#include "tests/fakes/scoped_temp_dir.h"
#include "tests/fakes/test_pki.h"
#include "webrtc/rtc_base/async_packet_socket.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/time_utils.h"

namespace rtc {
namespace {

class TlsSocketTest : public ::testing::Test, public sigslot::has_slots<> {
 public:
  void SetUp() override {
    ASSERT_TRUE(pki_.valid());
    ASSERT_TRUE(dir_.valid());
    ca_file_ = dir_.path() + "/ca.pem";
    ASSERT_TRUE(pki_.WriteCaFile(ca_file_));
    const char* old = getenv("SSL_CERT_FILE");
    if (old) old_cert_file_ = old;
    had_cert_file_ = old != nullptr;
    setenv("SSL_CERT_FILE", ca_file_.c_str(), 1);
  }
  void TearDown() override {
    if (had_cert_file_) {
      setenv("SSL_CERT_FILE", old_cert_file_.c_str(), 1);
    } else {
      unsetenv("SSL_CERT_FILE");
    }
  }

  bool WaitFor(const std::function<bool()>& done) {
    int64_t deadline = TimeMillis() + 10000;
    while (!done()) {
      if (TimeMillis() > deadline) return false;
      thread_.ProcessMessages(5);
    }
    return true;
  }
  void OnConnect(AsyncPacketSocket*) { connected_ = true; }
  void OnClose(AsyncPacketSocket*, int) { closed_ = true; }
  void OnRead(AsyncPacketSocket*, const char* d, size_t n, const SocketAddress&, const int64_t&) {
    got_.emplace_back(d, n);
  }

  AutoThread thread_;
  fakes::TestPki pki_;
  corvane_test::ScopedTempDir dir_;
  std::string ca_file_;
  std::string old_cert_file_;
  bool had_cert_file_ = false;
  bool connected_ = false;
  bool closed_ = false;
  std::vector<std::string> got_;
};

TEST_F(TlsSocketTest, VerifiesThePeerAndCarriesFramedPackets) {
  fakes::TestPki stranger("Some Other Root");
  ASSERT_TRUE(stranger.valid());
  struct Case {
    const char* name;
    fakes::TestCertificate cert;
    int opts;
    bool connects;
  };
  const int kTls = PacketSocketFactory::OPT_TLS;
  const int kInsecure = PacketSocketFactory::OPT_TLS_INSECURE;
  const Case cases[] = {
      {"valid", pki_.Issue({}, {"127.0.0.1"}), kTls, true},
      {"other address", pki_.Issue({"relay.example"}, {"127.0.0.2"}), kTls, false},
      {"expired", pki_.Issue({}, {"127.0.0.1"}, true), kTls, false},
      {"untrusted root", stranger.Issue({}, {"127.0.0.1"}), kTls, false},
      // Checks are never switched off.
      {"untrusted root, insecure flag", stranger.Issue({}, {"127.0.0.1"}), kInsecure, false},
      {"valid, insecure flag", pki_.Issue({}, {"127.0.0.1"}), kInsecure, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connected_ = closed_ = false;
    got_.clear();
    fakes::HttpTestServer::Options options;
    options.tls = true;
    options.cert_pem = c.cert.cert_pem;
    options.key_pem = c.cert.key_pem;
    // Answers with one length-framed packet.
    const std::string framed_reply("\x00\x05hello", 7);
    fakes::HttpTestServer server(options, [&](const std::string&) {
      fakes::HttpReply reply;
      reply.bytes = framed_reply;
      reply.keep_open = true;
      return reply;
    });
    ASSERT_TRUE(server.Start());
    BasicPacketSocketFactory factory(&thread_);
    std::unique_ptr<AsyncPacketSocket> s(factory.CreateClientTcpSocket(
        SocketAddress("127.0.0.1", 0), SocketAddress("127.0.0.1", server.port()), ProxyInfo(),
        "", c.opts));
    ASSERT_TRUE(s);
    s->SignalConnect.connect(static_cast<TlsSocketTest*>(this), &TlsSocketTest::OnConnect);
    s->SignalClose.connect(static_cast<TlsSocketTest*>(this), &TlsSocketTest::OnClose);
    s->SignalReadPacket.connect(static_cast<TlsSocketTest*>(this), &TlsSocketTest::OnRead);
    ASSERT_TRUE(WaitFor([&] { return connected_ || closed_; }));
    EXPECT_EQ(connected_, c.connects);
    if (!c.connects) {
      EXPECT_NE(s->GetState(), AsyncPacketSocket::STATE_CONNECTED);
      // The server sees the handshake fail and never a request.
      EXPECT_TRUE(WaitFor([&] { return server.failed_handshakes() >= 1; }));
      EXPECT_TRUE(server.requests().empty());
      continue;
    }
    EXPECT_EQ(s->GetState(), AsyncPacketSocket::STATE_CONNECTED);
    // The request reaches the server decrypted; the server's answer comes
    // back as one packet.
    const std::string request = "GET / HTTP/1.0\r\n\r\n";
    ASSERT_EQ(s->Send(request.data(), request.size(), PacketOptions()),
              static_cast<int>(request.size()));
    ASSERT_TRUE(WaitFor([&] { return !got_.empty(); }));
    EXPECT_EQ(got_[0], "hello");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].substr(2), request);
  }
}

TEST_F(TlsSocketTest, PseudoTlsFramingIsRefused) {
  BasicPacketSocketFactory factory(&thread_);
  std::unique_ptr<AsyncPacketSocket> s(factory.CreateClientTcpSocket(
      SocketAddress("127.0.0.1", 0), SocketAddress("127.0.0.1", 9), ProxyInfo(), "",
      PacketSocketFactory::OPT_SSLTCP));
  EXPECT_FALSE(s);
}

}  // namespace
}  // namespace rtc
