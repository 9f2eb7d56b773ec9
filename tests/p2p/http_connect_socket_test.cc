#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "p2p/base/async_http_connect_socket.h"
#include "p2p/base/basic_packet_socket_factory.h"
#include "webrtc/rtc_base/async_packet_socket.h"
#include "webrtc/rtc_base/async_socket.h"
#include "webrtc/rtc_base/socket_server.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/time_utils.h"
#include "tests/fakes/rtc_log_capture.h"

#include <openssl/evp.h>

namespace cricket {
namespace {

TEST(HttpConnectResponseTest, ParsesStatusLineAndHeaderEnd) {
  struct Case {
    const char* name;
    std::string input;
    int code;
    size_t header;
  };
  const Case cases[] = {
      {"complete 200", "HTTP/1.1 200 Connection established\r\n\r\n", 200, 39},
      {"200 with data behind", "HTTP/1.0 200 OK\r\nVia: x\r\n\r\nDATA", 200, 27},
      {"bare status", "HTTP/1.1 200\r\n\r\n", 200, 16},
      {"refused", "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", 407, 46},
      {"incomplete", "HTTP/1.1 200 OK\r\n", 0, 0},
      {"not http", "SSH-2.0-x\r\n\r\n", -1, 0},
      {"letters in code", "HTTP/1.1 2x0 OK\r\n\r\n", -1, 0},
      {"short line", "HTTP/1.1\r\n\r\n", -1, 0},
      {"header too long", "HTTP/1.1 200 OK\r\n" + std::string(9000, 'a'), -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t header = 0;
    EXPECT_EQ(ParseHttpConnectResponse(c.input.data(), c.input.size(), &header), c.code);
    if (c.code > 0) {
      EXPECT_EQ(header, c.header);
    }
  }
}

// A proxy on 127.0.0.1 that reads one CONNECT request, answers with
// `answer` and then echoes the tunnel's bytes back.
class FakeHttpProxy : public sigslot::has_slots<> {
 public:
  FakeHttpProxy(rtc::Thread* thread, std::string answer) : answer_(std::move(answer)) {
    listener_.reset(thread->socketserver()->CreateAsyncSocket(AF_INET, SOCK_STREAM));
    listener_->Bind(rtc::SocketAddress("127.0.0.1", 0));
    listener_->Listen(1);
    listener_->SignalReadEvent.connect(this, &FakeHttpProxy::OnAccept);
  }
  rtc::SocketAddress address() const { return listener_->GetLocalAddress(); }
  const std::string& request() const { return request_; }

 private:
  void OnAccept(rtc::AsyncSocket*) {
    rtc::SocketAddress remote;
    conn_.reset(listener_->Accept(&remote));
    if (conn_) conn_->SignalReadEvent.connect(this, &FakeHttpProxy::OnRead);
  }
  void OnRead(rtc::AsyncSocket* s) {
    char buf[2048];
    int n = s->Recv(buf, sizeof(buf), nullptr);
    if (n <= 0) return;
    if (!answered_) {
      request_.append(buf, static_cast<size_t>(n));
      if (request_.find("\r\n\r\n") == std::string::npos) return;
      answered_ = true;
      s->Send(answer_.data(), answer_.size());
      return;
    }
    s->Send(buf, static_cast<size_t>(n));
  }

  std::string answer_;
  std::unique_ptr<rtc::AsyncSocket> listener_;
  std::unique_ptr<rtc::AsyncSocket> conn_;
  std::string request_;
  bool answered_ = false;
};

class HttpConnectSocketTest : public ::testing::Test, public sigslot::has_slots<> {
 public:
  bool WaitFor(const std::function<bool()>& done) {
    int64_t deadline = rtc::TimeMillis() + 10000;
    while (!done()) {
      if (rtc::TimeMillis() > deadline) return false;
      thread_.ProcessMessages(5);
    }
    return true;
  }
  void OnRead(rtc::AsyncPacketSocket*, const char* d, size_t n, const rtc::SocketAddress&,
              const int64_t&) {
    got_.emplace_back(d, n);
  }
  void OnClose(rtc::AsyncPacketSocket*, int) { closed_ = true; }

  rtc::AutoThread thread_;
  std::vector<std::string> got_;
  bool closed_ = false;
};

TEST_F(HttpConnectSocketTest, TunnelsThroughTheProxyOrFailsClosed) {
  struct Case {
    const char* name;
    std::string answer;
    bool tunnel;
  };
  // The 200 answer carries the first framed packet of the tunnel with it.
  const Case cases[] = {
      {"accepted", std::string("HTTP/1.1 200 Connection established\r\n\r\n\x00\x02hi", 43),
       true},
      {"refused", "HTTP/1.1 403 Forbidden\r\n\r\n", false},
      {"garbage", "NOT HTTP AT ALL\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    got_.clear();
    closed_ = false;
    FakeHttpProxy proxy(&thread_, c.answer);
    rtc::ProxyInfo info;
    info.type = rtc::PROXY_HTTPS;
    info.address = proxy.address();
    rtc::BasicPacketSocketFactory factory(&thread_);
    rtc::SocketAddress dest("192.0.2.9", 3478);
    std::unique_ptr<rtc::AsyncPacketSocket> s(factory.CreateClientTcpSocket(
        rtc::SocketAddress("127.0.0.1", 0), dest, info, "tester/1", 0));
    ASSERT_TRUE(s);
    s->SignalReadPacket.connect(static_cast<HttpConnectSocketTest*>(this), &HttpConnectSocketTest::OnRead);
    s->SignalClose.connect(static_cast<HttpConnectSocketTest*>(this), &HttpConnectSocketTest::OnClose);
    EXPECT_EQ(s->GetRemoteAddress(), dest);
    if (!c.tunnel) {
      ASSERT_TRUE(WaitFor([&] { return closed_; }));
      EXPECT_NE(s->GetState(), rtc::AsyncPacketSocket::STATE_CONNECTED);
      continue;
    }
    ASSERT_TRUE(WaitFor([&] { return !got_.empty(); }));
    EXPECT_EQ(got_[0], "hi");
    EXPECT_EQ(s->GetState(), rtc::AsyncPacketSocket::STATE_CONNECTED);
    EXPECT_EQ(proxy.request().rfind("CONNECT 192.0.2.9:3478 HTTP/1.0\r\n", 0), 0u);
    EXPECT_NE(proxy.request().find("User-Agent: tester/1\r\n"), std::string::npos);
    rtc::PacketOptions options;
    ASSERT_GT(s->Send("echo", 4, options), 0);
    ASSERT_TRUE(WaitFor([&] { return got_.size() >= 2; }));
    EXPECT_EQ(got_[1], "echo");
  }
}

TEST(HttpDigestTest, ComputesTheRfc7616Example) {
  // The example of RFC 7616 section 3.9.1.
  HttpDigestChallenge c;
  c.realm = "http-auth@example.org";
  c.nonce = "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v";
  c.opaque = "FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS";
  c.qop_auth = true;
  const std::string cnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
  struct Case {
    const char* algorithm;
    const char* response;
  };
  const Case cases[] = {
      {"MD5", "8ca523f5e9506fed4657c9700eebdbec"},
      {"SHA-256", "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.algorithm);
    c.algorithm = k.algorithm;
    std::string header =
        MakeDigestAuthorization(c, "Mufasa", "Circle of Life", "GET", "/dir/index.html", cnonce);
    EXPECT_NE(header.find(std::string("response=\"") + k.response + "\""), std::string::npos)
        << header;
    EXPECT_NE(header.find("qop=auth, nc=00000001"), std::string::npos);
    EXPECT_NE(header.find("opaque=\"FQhe/"), std::string::npos);
    EXPECT_EQ(header.find("Circle of Life"), std::string::npos);
  }
}

TEST(HttpDigestTest, PicksAUsableChallenge) {
  struct Case {
    const char* name;
    std::string headers;
    bool usable;
    const char* algorithm;
    const char* realm;
    bool stale;
  };
  auto block = [](const std::string& lines) {
    return "HTTP/1.1 407 Proxy Authentication Required\r\n" + lines + "\r\n";
  };
  const Case cases[] = {
      {"basic only", block("Proxy-Authenticate: Basic realm=\"x\"\r\n"), false, "", "", false},
      {"md5 by default", block("Proxy-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n"), true,
       "MD5", "r", false},
      {"sha-256 preferred",
       block("Proxy-Authenticate: Digest realm=\"a\", nonce=\"n\", algorithm=MD5\r\n"
             "proxy-authenticate: Digest realm=\"b\", nonce=\"n\", algorithm=sha-256\r\n"),
       true, "SHA-256", "b", false},
      {"escaped realm, stale",
       block("Proxy-Authenticate: Digest realm=\"a\\\"b\", nonce=\"n\", stale=TRUE\r\n"), true,
       "MD5", "a\"b", true},
      {"no nonce", block("Proxy-Authenticate: Digest realm=\"r\"\r\n"), false, "", "", false},
      {"auth-int only", block("Proxy-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"\r\n"),
       false, "", "", false},
      {"unknown algorithm",
       block("Proxy-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=SHA-512-256\r\n"), false,
       "", "", false},
      {"unterminated quote", block("Proxy-Authenticate: Digest realm=\"r, nonce=\"n\r\n"), false, "",
       "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ParseProxyDigestChallenge(c.headers.data(), c.headers.size());
    ASSERT_EQ(got.has_value(), c.usable);
    if (!got) continue;
    EXPECT_EQ(got->algorithm, c.algorithm);
    EXPECT_EQ(got->realm, c.realm);
    EXPECT_EQ(got->nonce, "n");
    EXPECT_EQ(got->stale, c.stale);
  }
  const std::string lengths = "HTTP/1.1 407 x\r\nContent-Length: 12\r\n\r\n";
  EXPECT_EQ(ParseContentLength(lengths.data(), lengths.size()), 12);
  const std::string bad = "HTTP/1.1 407 x\r\nContent-Length: 1x\r\n\r\n";
  EXPECT_EQ(ParseContentLength(bad.data(), bad.size()), -1);
}

// A proxy that demands Digest credentials: it answers the first CONNECT with
// 407 and `challenge`, checks the second with its own digest of `password`
// and then echoes the tunnel's bytes.
class DigestProxy : public sigslot::has_slots<> {
 public:
  DigestProxy(rtc::Thread* thread, std::string challenge, std::string password)
      : challenge_(std::move(challenge)), password_(std::move(password)) {
    listener_.reset(thread->socketserver()->CreateAsyncSocket(AF_INET, SOCK_STREAM));
    listener_->Bind(rtc::SocketAddress("127.0.0.1", 0));
    listener_->Listen(1);
    listener_->SignalReadEvent.connect(this, &DigestProxy::OnAccept);
  }
  rtc::SocketAddress address() const { return listener_->GetLocalAddress(); }
  const std::string& seen() const { return seen_; }
  int requests() const { return requests_; }

 private:
  static std::string Param(const std::string& h, const std::string& key) {
    size_t p = h.find(key + "=");
    if (p == std::string::npos) return "";
    p += key.size() + 1;
    if (h[p] == '"') {
      size_t e = h.find('"', p + 1);
      return h.substr(p + 1, e - p - 1);
    }
    size_t e = h.find_first_of(",\r", p);
    return h.substr(p, e - p);
  }
  static std::string Hex(const EVP_MD* md, const std::string& in) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(in.data(), in.size(), d, &n, md, nullptr);
    char buf[3];
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
      snprintf(buf, sizeof(buf), "%02x", d[i]);
      out += buf;
    }
    return out;
  }
  bool Valid(const std::string& request) const {
    size_t at = request.find("Proxy-Authorization: Digest ");
    if (at == std::string::npos) return false;
    std::string h = request.substr(at, request.find("\r\n", at) - at);
    const EVP_MD* md = Param(h, "algorithm") == "SHA-256" ? EVP_sha256() : EVP_md5();
    std::string ha1 = Hex(md, Param(h, "username") + ":" + Param(h, "realm") + ":" + password_);
    std::string ha2 = Hex(md, "CONNECT:" + Param(h, "uri"));
    std::string expected = Hex(md, ha1 + ":" + Param(h, "nonce") + ":" + Param(h, "nc") + ":" +
                                       Param(h, "cnonce") + ":auth:" + ha2);
    return Param(h, "response") == expected && Param(h, "username") == "alice";
  }
  void OnAccept(rtc::AsyncSocket*) {
    rtc::SocketAddress remote;
    conn_.reset(listener_->Accept(&remote));
    if (conn_) conn_->SignalReadEvent.connect(this, &DigestProxy::OnRead);
  }
  void OnRead(rtc::AsyncSocket* s) {
    char buf[4096];
    int n = s->Recv(buf, sizeof(buf), nullptr);
    if (n <= 0) return;
    if (tunnel_) {
      s->Send(buf, static_cast<size_t>(n));
      return;
    }
    seen_.append(buf, static_cast<size_t>(n));
    pending_.append(buf, static_cast<size_t>(n));
    size_t end;
    while ((end = pending_.find("\r\n\r\n")) != std::string::npos) {
      std::string request = pending_.substr(0, end + 4);
      pending_.erase(0, end + 4);
      ++requests_;
      std::string answer;
      if (requests_ > 1 && Valid(request)) {
        answer = "HTTP/1.1 200 Connection established\r\n\r\n";
        tunnel_ = true;
      } else {
        answer = "HTTP/1.1 407 Proxy Authentication Required\r\n" + challenge_ +
                 "Content-Length: 6\r\n\r\ndenied";
      }
      s->Send(answer.data(), answer.size());
    }
  }

  std::string challenge_;
  std::string password_;
  std::unique_ptr<rtc::AsyncSocket> listener_;
  std::unique_ptr<rtc::AsyncSocket> conn_;
  std::string seen_;
  std::string pending_;
  int requests_ = 0;
  bool tunnel_ = false;
};

TEST_F(HttpConnectSocketTest, AnswersDigestChallengesAndNeverSendsThePassword) {
  const std::string md5 =
      "Proxy-Authenticate: Digest realm=\"proxy\", nonce=\"abc123\", qop=\"auth\"\r\n";
  const std::string sha =
      md5 + "Proxy-Authenticate: Digest realm=\"proxy\", nonce=\"abc123\", qop=\"auth\", "
            "algorithm=SHA-256\r\n";
  struct Case {
    const char* name;
    std::string challenge;
    std::string username;
    std::string password;
    bool tunnel;
    int requests;
    const char* algorithm;
  };
  const Case cases[] = {
      {"md5", md5, "alice", "s3cret-pw", true, 2, "algorithm=MD5"},
      {"sha-256 preferred", sha, "alice", "s3cret-pw", true, 2, "algorithm=SHA-256"},
      {"wrong password", md5, "alice", "not-it-pw", false, 2, nullptr},
      {"basic only", "Proxy-Authenticate: Basic realm=\"proxy\"\r\n", "alice", "s3cret-pw", false, 1,
       nullptr},
      {"no credentials", md5, "", "", false, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    got_.clear();
    closed_ = false;
    DigestProxy proxy(&thread_, c.challenge, "s3cret-pw");
    rtc::ProxyInfo info;
    info.type = rtc::PROXY_HTTPS;
    info.address = proxy.address();
    info.username = c.username;
    info.password = c.password;
    corvane_test::RtcLogCapture logs;
    rtc::BasicPacketSocketFactory factory(&thread_);
    std::unique_ptr<rtc::AsyncPacketSocket> s(factory.CreateClientTcpSocket(
        rtc::SocketAddress("127.0.0.1", 0), rtc::SocketAddress("192.0.2.9", 3478), info, "", 0));
    ASSERT_TRUE(s);
    s->SignalReadPacket.connect(static_cast<HttpConnectSocketTest*>(this), &HttpConnectSocketTest::OnRead);
    s->SignalClose.connect(static_cast<HttpConnectSocketTest*>(this), &HttpConnectSocketTest::OnClose);
    if (c.tunnel) {
      ASSERT_TRUE(WaitFor([&] { return s->GetState() == rtc::AsyncPacketSocket::STATE_CONNECTED; }));
      ASSERT_GT(s->Send("echo", 4, rtc::PacketOptions()), 0);
      ASSERT_TRUE(WaitFor([&] { return !got_.empty(); }));
      EXPECT_EQ(got_[0], "echo");
      EXPECT_NE(proxy.seen().find(c.algorithm), std::string::npos);
    } else {
      ASSERT_TRUE(WaitFor([&] { return closed_; }));
      EXPECT_NE(s->GetState(), rtc::AsyncPacketSocket::STATE_CONNECTED);
    }
    EXPECT_EQ(proxy.requests(), c.requests);
    // Neither the proxy nor the log ever sees the password itself.
    if (!c.password.empty()) {
      EXPECT_EQ(proxy.seen().find(c.password), std::string::npos);
      EXPECT_FALSE(logs.Contains(c.password));
    }
  }
}

}  // namespace
}  // namespace cricket
