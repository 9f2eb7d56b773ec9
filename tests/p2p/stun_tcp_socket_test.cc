#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "p2p/base/async_stun_tcp_socket.h"
#include "p2p/base/basic_packet_socket_factory.h"
#include "webrtc/api/transport/stun.h"
#include "webrtc/rtc_base/async_packet_socket.h"
#include "webrtc/rtc_base/socket_errors.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/time_utils.h"

namespace cricket {
namespace {

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

TEST(StunTcpFrameTest, SplitsStunAndChannelData) {
  struct Case {
    const char* name;
    std::string input;
    long total;
    size_t packet;
  };
  std::string stun_header = Bytes({0x00, 0x01, 0x00, 0x04}) + std::string(16, 'T');
  const Case cases[] = {
      {"too short for any header", Bytes({0x00, 0x01, 0x00}), 0, 0},
      {"stun header incomplete", stun_header.substr(0, 10), 0, 0},
      {"stun attributes incomplete", stun_header + "ab", 0, 0},
      {"stun complete", stun_header + "abcd", 24, 24},
      {"stun with trailing bytes", stun_header + "abcdXYZ", 24, 24},
      {"channel data of 5 bytes waits for padding", Bytes({0x40, 0x00, 0x00, 0x05}) + "hello",
       0, 0},
      {"channel data padded to 12",
       Bytes({0x40, 0x00, 0x00, 0x05}) + "hello" + std::string(3, '\0'), 12,
       9},
      {"empty channel data", Bytes({0x7f, 0xff, 0x00, 0x00}), 4, 4},
      {"top bits 10 are invalid", Bytes({0x80, 0x00, 0x00, 0x00}), -1, 0},
      {"top bits 11 are invalid", Bytes({0xc0, 0x00, 0x00, 0x00}), -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t packet = 0;
    EXPECT_EQ(StunTcpFrameLength(c.input.data(), c.input.size(), &packet), c.total);
    if (c.total > 0) {
      EXPECT_EQ(packet, c.packet);
    }
  }
}

// Two STUN-framed streams over 127.0.0.1: packets keep their bounds, the
// padding of ChannelData is stripped, and other bytes are refused.
class StunTcpSocketTest : public ::testing::Test, public sigslot::has_slots<> {
 public:
  bool WaitFor(const std::function<bool()>& done) {
    int64_t deadline = rtc::TimeMillis() + 10000;
    while (!done()) {
      if (rtc::TimeMillis() > deadline) return false;
      thread_.ProcessMessages(5);
    }
    return true;
  }
  void OnNew(rtc::AsyncPacketSocket*, rtc::AsyncPacketSocket* s) {
    accepted_.reset(s);
    s->SignalReadPacket.connect(static_cast<StunTcpSocketTest*>(this), &StunTcpSocketTest::OnRead);
  }
  void OnRead(rtc::AsyncPacketSocket*, const char* d, size_t n, const rtc::SocketAddress&,
              const int64_t&) {
    got_.emplace_back(d, n);
    if (on_read_) on_read_();
  }
  void OnClose(rtc::AsyncPacketSocket*, int error) { close_error_ = error; }

  rtc::AutoThread thread_;
  std::unique_ptr<rtc::AsyncPacketSocket> accepted_;
  std::vector<std::string> got_;
  std::function<void()> on_read_;
  int close_error_ = 0;
};

TEST_F(StunTcpSocketTest, CarriesWholeMessagesBothWays) {
  rtc::BasicPacketSocketFactory factory(&thread_);
  rtc::SocketAddress lo("127.0.0.1", 0);
  std::unique_ptr<rtc::AsyncPacketSocket> server(
      factory.CreateServerTcpSocket(lo, 0, 0, rtc::PacketSocketFactory::OPT_STUN));
  ASSERT_TRUE(server);
  server->SignalNewConnection.connect(static_cast<StunTcpSocketTest*>(this), &StunTcpSocketTest::OnNew);
  std::unique_ptr<rtc::AsyncPacketSocket> client(factory.CreateClientTcpSocket(
      lo, server->GetLocalAddress(), rtc::ProxyInfo(), "", rtc::PacketSocketFactory::OPT_STUN));
  ASSERT_TRUE(client);
  ASSERT_TRUE(WaitFor([&] {
    return client->GetState() == rtc::AsyncPacketSocket::STATE_CONNECTED && accepted_;
  }));

  StunMessage request(STUN_BINDING_REQUEST);
  request.AddFingerprint();
  std::string stun = request.Write();
  std::string channel = Bytes({0x40, 0x01, 0x00, 0x03}) + "abc";
  rtc::PacketOptions options;
  ASSERT_EQ(client->Send(stun.data(), stun.size(), options), static_cast<int>(stun.size()));
  ASSERT_EQ(client->Send(channel.data(), channel.size(), options),
            static_cast<int>(channel.size()));
  // Neither STUN nor ChannelData, or a length that lies: refused.
  const std::string bad[] = {"plain bytes", Bytes({0x40, 0x01, 0x00, 0x09}) + "abc"};
  for (const std::string& b : bad) {
    EXPECT_EQ(client->Send(b.data(), b.size(), options), -1);
    EXPECT_EQ(client->GetError(), rtc::SOCKET_EINVAL);
  }
  ASSERT_TRUE(WaitFor([&] { return got_.size() >= 2; }));
  EXPECT_EQ(got_[0], stun);
  EXPECT_EQ(got_[1], channel);
  EXPECT_EQ(got_.size(), 2u);

  // A peer that breaks the framing loses the stream.
  accepted_->SignalClose.connect(static_cast<StunTcpSocketTest*>(this), &StunTcpSocketTest::OnClose);
  std::unique_ptr<rtc::AsyncPacketSocket> raw(
      factory.CreateClientTcpSocket(lo, server->GetLocalAddress(), rtc::ProxyInfo(), "", 0));
  ASSERT_TRUE(raw);
  accepted_.reset();
  ASSERT_TRUE(WaitFor([&] {
    return raw->GetState() == rtc::AsyncPacketSocket::STATE_CONNECTED && accepted_;
  }));
  accepted_->SignalClose.connect(static_cast<StunTcpSocketTest*>(this), &StunTcpSocketTest::OnClose);
  // A 40000-byte packet gets the length prefix 0x9c40: top bits 10.
  std::string junk(40000, 'z');
  ASSERT_GT(raw->Send(junk.data(), junk.size(), options), 0);
  ASSERT_TRUE(WaitFor([&] { return close_error_ != 0; }));
  EXPECT_EQ(close_error_, rtc::SOCKET_EINVAL);
}

// Frames that arrive in one read stop at the handler that closes or deletes
// the socket: nothing more is delivered and the deleted socket is not touched.
TEST_F(StunTcpSocketTest, ReadStopsOnceAHandlerClosesOrDeletesTheSocket) {
  struct Case {
    const char* name;
    int options;
    bool delete_socket;
  };
  const Case cases[] = {
      {"plain framing, handler closes", 0, false},
      {"plain framing, handler deletes", 0, true},
      {"stun framing, handler closes", rtc::PacketSocketFactory::OPT_STUN, false},
      {"stun framing, handler deletes", rtc::PacketSocketFactory::OPT_STUN, true},
  };
  StunMessage request(STUN_BINDING_REQUEST);
  const std::string frame = request.Write();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    got_.clear();
    accepted_.reset();
    rtc::BasicPacketSocketFactory factory(&thread_);
    rtc::SocketAddress lo("127.0.0.1", 0);
    std::unique_ptr<rtc::AsyncPacketSocket> server(factory.CreateServerTcpSocket(lo, 0, 0, c.options));
    ASSERT_TRUE(server);
    server->SignalNewConnection.connect(static_cast<StunTcpSocketTest*>(this),
                                        &StunTcpSocketTest::OnNew);
    std::unique_ptr<rtc::AsyncPacketSocket> client(factory.CreateClientTcpSocket(
        lo, server->GetLocalAddress(), rtc::ProxyInfo(), "", c.options));
    ASSERT_TRUE(client);
    ASSERT_TRUE(WaitFor([&] {
      return client->GetState() == rtc::AsyncPacketSocket::STATE_CONNECTED && accepted_;
    }));
    on_read_ = [&] {
      if (c.delete_socket) {
        accepted_.reset();
      } else {
        accepted_->Close();
      }
    };
    // Three frames before the reader runs: they arrive in one read event.
    rtc::PacketOptions options;
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(client->Send(frame.data(), frame.size(), options), static_cast<int>(frame.size()));
    }
    ASSERT_TRUE(WaitFor([&] { return !got_.empty(); }));
    // Time for anything still buffered to show.
    thread_.ProcessMessages(100);
    on_read_ = nullptr;
    EXPECT_EQ(got_.size(), 1u);
    EXPECT_EQ(accepted_ == nullptr, c.delete_socket);
    if (accepted_) EXPECT_EQ(accepted_->GetState(), rtc::AsyncPacketSocket::STATE_CLOSED);
  }
}

}  // namespace
}  // namespace cricket
