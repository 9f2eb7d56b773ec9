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

TEST_F(HttpConnectSocketTest, RefusesProxyCredentials) {
  // Basic authentication would carry the password in the clear.
  rtc::ProxyInfo info;
  info.type = rtc::PROXY_HTTPS;
  info.address = rtc::SocketAddress("127.0.0.1", 9);
  info.username = "user";
  info.password = "secret";
  rtc::BasicPacketSocketFactory factory(&thread_);
  std::unique_ptr<rtc::AsyncPacketSocket> s(factory.CreateClientTcpSocket(
      rtc::SocketAddress("127.0.0.1", 0), rtc::SocketAddress("127.0.0.1", 10), info, "", 0));
  EXPECT_FALSE(s);
}

}  // namespace
}  // namespace cricket
