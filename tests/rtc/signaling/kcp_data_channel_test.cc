// Two KCP data channels over a DTLS handshake on linked in-memory ICE
// transports: messages of every kind both ways, the channel header, and the
// datagrams that are dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "p2p/base/dtls_transport.h"
#include "rtc/signaling/channel/kcp_data_channel.h"
#include "tests/p2p/in_memory_ice_transport.h"
#include "webrtc/rtc_base/rtc_certificate.h"
#include "webrtc/rtc_base/ssl_fingerprint.h"
#include "webrtc/rtc_base/ssl_identity.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/time_utils.h"

namespace vedodado::testing {
namespace {

using corvane_test::InMemoryIceTransport;

class KcpDataChannelTest : public ::testing::Test {
 protected:
  struct Side {
    InMemoryIceTransport* ice = nullptr;
    std::unique_ptr<cricket::DtlsTransport> dtls;
    rtc::scoped_refptr<rtc::RTCCertificate> cert;
    std::unique_ptr<KcpDataChannel> channel;
    std::mutex mutex;
    std::vector<std::string> received;
  };

  void SetUp() override {
    auto in_flight = std::make_shared<int>(0);
    auto ice_a = std::make_unique<InMemoryIceTransport>("audio", 1, &thread_, in_flight);
    auto ice_b = std::make_unique<InMemoryIceTransport>("audio", 1, &thread_, in_flight);
    InMemoryIceTransport::Link(ice_a.get(), ice_b.get());
    a_.ice = ice_a.get();
    b_.ice = ice_b.get();
    a_.dtls = std::make_unique<cricket::DtlsTransport>(std::move(ice_a), webrtc::CryptoOptions());
    b_.dtls = std::make_unique<cricket::DtlsTransport>(std::move(ice_b), webrtc::CryptoOptions());
    for (Side* s : {&a_, &b_}) {
      s->cert = rtc::RTCCertificate::Create(rtc::SSLIdentity::Create("kcp"));
      ASSERT_TRUE(s->dtls->set_local_certificate(s->cert));
    }
    ASSERT_TRUE(a_.dtls->set_dtls_role(rtc::SSL_CLIENT));
    ASSERT_TRUE(b_.dtls->set_dtls_role(rtc::SSL_SERVER));
    for (auto [at, of] : {std::pair{&a_, &b_}, std::pair{&b_, &a_}}) {
      auto fp = rtc::SSLFingerprint::CreateFromCertificate(*of->cert);
      ASSERT_TRUE(at->dtls->set_remote_fingerprint(
          fp->algorithm, reinterpret_cast<const uint8_t*>(fp->digest.data()), fp->digest.size()));
    }
    a_.ice->SetWritable(true);
    b_.ice->SetWritable(true);
    ASSERT_TRUE(WaitFor([&] {
      return a_.dtls->get_dtls_state() == cricket::DtlsState::kConnected &&
             b_.dtls->get_dtls_state() == cricket::DtlsState::kConnected;
    }));
    for (Side* s : {&a_, &b_}) {
      s->channel = std::make_unique<KcpDataChannel>(&session_, &thread_, s->dtls.get(), 50, 10);
      s->channel->SetMessageCallback([s](const uint8_t* d, int32_t n) {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->received.emplace_back(reinterpret_cast<const char*>(d), static_cast<size_t>(n));
      });
    }
  }
  void TearDown() override {
    a_.channel.reset();
    b_.channel.reset();
  }

  template <class Pred>
  bool WaitFor(Pred pred) {
    const int64_t end = rtc::TimeMillis() + 20000;
    while (!pred()) {
      if (rtc::TimeMillis() > end) return false;
      thread_.ProcessMessages(5);
    }
    return true;
  }
  static size_t Count(Side& s) {
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.received.size();
  }
  static void Send(Side& s, const std::string& text, int32_t kind, KcpSendCallback cb = nullptr) {
    auto data = std::make_unique<uint8_t[]>(text.size());
    std::copy(text.begin(), text.end(), data.get());
    s.channel->Send(std::move(data), static_cast<int32_t>(text.size()), kind, std::move(cb));
  }

  rtc::AutoThread thread_;
  KcpSession session_{KcpSessionConfig{}};
  Side a_;
  Side b_;
};

TEST_F(KcpDataChannelTest, MessagesOfEveryKindTravelBothWays) {
  EXPECT_EQ(0u, a_.channel->GetStats().snd_nxt);
  std::mutex mutex;
  std::vector<bool> reports;
  std::vector<std::string> to_b;
  for (int i = 0; i < 30; ++i) {
    to_b.push_back(std::string(static_cast<size_t>(1 + i * 211), static_cast<char>('a' + i % 26)));
    Send(a_, to_b.back(), 3, [&](bool acked, int32_t, int32_t) {
      std::lock_guard<std::mutex> lock(mutex);
      reports.push_back(acked);
    });
  }
  Send(b_, "reply one", 1);
  Send(b_, "reply two", 2);
  Send(b_, "never sent", 0);
  Send(b_, "never sent", 4);
  ASSERT_TRUE(WaitFor([&] { return Count(b_) == to_b.size() && Count(a_) == 2; }));
  EXPECT_EQ(to_b, b_.received);
  std::sort(a_.received.begin(), a_.received.end());
  EXPECT_EQ((std::vector<std::string>{"reply one", "reply two"}), a_.received);
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return std::count(reports.begin(), reports.end(), true) == 30;
  }));
  EXPECT_EQ(30, std::count(reports.begin(), reports.end(), false));
  // Every datagram on the wire is DTLS application data; the channel header
  // is inside it, so the ICE transport never sees C7 00 00 04 in the clear.
  for (const auto& sent : a_.ice->sent()) {
    ASSERT_FALSE(sent.data.size() >= 4 && sent.data[0] == 0xC7 && sent.data[3] == 4);
  }
  const KcpConversationStats stats = a_.channel->GetStats();
  uint32_t segments = 0;  // 1168 bytes a segment at the session's MTU of 1192
  for (const std::string& m : to_b) segments += static_cast<uint32_t>((m.size() + 1167) / 1168);
  EXPECT_EQ(segments, stats.snd_nxt);
  EXPECT_EQ(stats.snd_una, stats.snd_nxt);
}

TEST_F(KcpDataChannelTest, ForeignAndShortDatagramsAreDropped) {
  // Straight into the receiving slot, as the DTLS transport would deliver.
  struct Case {
    std::vector<uint8_t> bytes;
    int flags;
  };
  const std::vector<uint8_t> push_conv11 = {0x0B, 0x00, 0xE0, 0x51, 0, 0, 0, 0x80, 0, 0, 0, 0,
                                            0,    0,    0,    0,    0, 0, 0, 0,    2, 0, 0, 0,
                                            'h',  'i'};
  std::vector<uint8_t> accepted = {0xC7, 0xFF, 0, 4};
  accepted.insert(accepted.end(), push_conv11.begin(), push_conv11.end());
  std::vector<uint8_t> wrong_marker = accepted;
  wrong_marker[0] = 0xC6;
  std::vector<uint8_t> other_conv = accepted;
  other_conv[4] = 0x0C;
  const Case cases[] = {
      {wrong_marker, 0}, {other_conv, 0}, {{0xC7, 0, 0, 4, 0x0B}, 0}, {accepted, 1}, {accepted, 0}};
  for (const Case& c : cases) {
    b_.dtls->SignalReadPacket(b_.dtls.get(), reinterpret_cast<const char*>(c.bytes.data()),
                              c.bytes.size(), 0, c.flags);
  }
  ASSERT_TRUE(WaitFor([&] { return Count(b_) == 1; }));
  EXPECT_EQ("hi", b_.received[0]) << "conversation 11 is opened by the first datagram, any second byte";
}

}  // namespace
}  // namespace vedodado::testing
