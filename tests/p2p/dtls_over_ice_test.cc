// Two DtlsTransports over two real ICE channels on 127.0.0.1.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "p2p/base/dtls_transport.h"
#include "p2p/base/p2p_transport_channel.h"
#include "p2p/client/basic_port_allocator.h"
#include "tests/fakes/fake_network_manager.h"
#include "webrtc/api/transport/stun.h"
#include "webrtc/rtc_base/ssl_fingerprint.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/time_utils.h"

namespace cricket {
namespace {

constexpr int kTimeoutMs = 15000;

class Side : public sigslot::has_slots<> {
 public:
  Side(IceRole ice_role) {
    nm_.AddInterface("lo", "127.0.0.1", rtc::ADAPTER_TYPE_LOOPBACK);
    allocator_ = std::make_unique<BasicPortAllocator>(&nm_);
    allocator_->AllowLoopbackNetworksForTesting();
    allocator_->set_flags(PORTALLOCATOR_DISABLE_TCP | PORTALLOCATOR_DISABLE_RELAY |
                          PORTALLOCATOR_DISABLE_STUN | PORTALLOCATOR_ENABLE_SHARED_SOCKET);
    auto channel = std::make_unique<P2PTransportChannel>("data", 1, allocator_.get());
    channel_ = channel.get();
    channel_->SetIceRole(ice_role);
    channel_->SetIceTiebreaker(CreateRandomUint64());
    params_ = IceParameters(CreateRandomIceString(16), CreateRandomIceString(24), false);
    channel_->SetIceParameters(params_);
    channel_->SignalCandidateGathered.connect(this, &Side::OnCandidate);
    dtls_ = std::make_unique<DtlsTransport>(std::move(channel), webrtc::CryptoOptions());
    dtls_->SignalReadPacket.connect(this, &Side::OnPacket);
    cert_ = rtc::RTCCertificate::Create(rtc::SSLIdentity::Create("ice"));
  }
  ~Side() override {
    dtls_.reset();  // the channel before its allocator
    allocator_.reset();
  }

  DtlsTransport* dtls() const { return dtls_.get(); }
  P2PTransportChannel* channel() const { return channel_; }
  const IceParameters& params() const { return params_; }
  const std::vector<Candidate>& gathered() const { return gathered_; }
  const std::vector<std::string>& received() const { return received_; }
  const rtc::scoped_refptr<rtc::RTCCertificate>& cert() const { return cert_; }

  bool LearnFingerprint(const Side& peer, bool corrupt = false) {
    auto fp = rtc::SSLFingerprint::CreateFromCertificate(*peer.cert());
    std::vector<uint8_t> digest(fp->digest.data(), fp->digest.data() + fp->digest.size());
    if (corrupt) digest.back() ^= 0x80;
    return dtls_->set_remote_fingerprint(fp->algorithm, digest.data(), digest.size());
  }

 private:
  void OnCandidate(IceTransportInternal*, const Candidate& c) { gathered_.push_back(c); }
  void OnPacket(rtc::PacketTransportInternal*, const char* data, size_t len, const int64_t&,
                int) {
    received_.emplace_back(data, len);
  }

  corvane_test::FakeNetworkManager nm_;
  std::unique_ptr<BasicPortAllocator> allocator_;
  P2PTransportChannel* channel_;  // owned by dtls_
  std::unique_ptr<DtlsTransport> dtls_;
  rtc::scoped_refptr<rtc::RTCCertificate> cert_;
  IceParameters params_;
  std::vector<Candidate> gathered_;
  std::vector<std::string> received_;
};

class DtlsOverIceTest : public ::testing::Test {
 protected:
  bool WaitFor(const std::function<bool()>& done) {
    const int64_t deadline = rtc::TimeMillis() + kTimeoutMs;
    while (!done()) {
      if (rtc::TimeMillis() > deadline) return false;
      thread_.ProcessMessages(5);
    }
    return true;
  }

  // Gathers on both sides and exchanges credentials and candidates.
  void Connect(Side* a, Side* b) {
    a->channel()->MaybeStartGathering();
    b->channel()->MaybeStartGathering();
    ASSERT_TRUE(WaitFor([&] {
      return a->channel()->gathering_state() == kIceGatheringComplete &&
             b->channel()->gathering_state() == kIceGatheringComplete;
    }));
    a->channel()->SetRemoteIceParameters(b->params());
    b->channel()->SetRemoteIceParameters(a->params());
    for (const Candidate& c : a->gathered()) b->channel()->AddRemoteCandidate(c);
    for (const Candidate& c : b->gathered()) a->channel()->AddRemoteCandidate(c);
  }

  bool BothConnected(Side* a, Side* b) {
    return WaitFor([&] {
      return a->dtls()->get_dtls_state() == DtlsState::kConnected &&
             b->dtls()->get_dtls_state() == DtlsState::kConnected;
    });
  }

  rtc::AutoThread thread_;
};

TEST_F(DtlsOverIceTest, HandshakeExchangesDataAndExportsIdenticalKeys) {
  Side a(ICEROLE_CONTROLLING);
  Side b(ICEROLE_CONTROLLED);
  ASSERT_TRUE(a.dtls()->set_local_certificate(a.cert()));
  ASSERT_TRUE(b.dtls()->set_local_certificate(b.cert()));
  ASSERT_TRUE(a.dtls()->set_dtls_role(rtc::SSL_CLIENT));
  ASSERT_TRUE(b.dtls()->set_dtls_role(rtc::SSL_SERVER));
  ASSERT_TRUE(a.LearnFingerprint(b));
  ASSERT_TRUE(b.LearnFingerprint(a));
  Connect(&a, &b);
  ASSERT_TRUE(BothConnected(&a, &b));
  ASSERT_TRUE(WaitFor([&] { return a.dtls()->writable() && b.dtls()->writable(); }));

  const std::string to_b = "application data from a";
  const std::string to_a = "application data from b";
  ASSERT_EQ(a.dtls()->SendPacket(to_b.data(), to_b.size(), rtc::PacketOptions(), 0),
            static_cast<int>(to_b.size()));
  ASSERT_EQ(b.dtls()->SendPacket(to_a.data(), to_a.size(), rtc::PacketOptions(), 0),
            static_cast<int>(to_a.size()));
  ASSERT_TRUE(WaitFor([&] { return !a.received().empty() && !b.received().empty(); }));
  EXPECT_EQ(b.received()[0], to_b);
  EXPECT_EQ(a.received()[0], to_a);

  int suite_a = 0;
  int suite_b = 0;
  ASSERT_TRUE(a.dtls()->get_srtp_crypto_suite(&suite_a));
  ASSERT_TRUE(b.dtls()->get_srtp_crypto_suite(&suite_b));
  EXPECT_EQ(suite_a, suite_b);
  uint8_t keys_a[60];
  uint8_t keys_b[60];
  ASSERT_TRUE(a.dtls()->export_keying_material(rtc::kDtlsSrtpExporterLabel, nullptr, 0, false,
                                               keys_a, sizeof(keys_a)));
  ASSERT_TRUE(b.dtls()->export_keying_material(rtc::kDtlsSrtpExporterLabel, nullptr, 0, false,
                                               keys_b, sizeof(keys_b)));
  EXPECT_EQ(0, memcmp(keys_a, keys_b, sizeof(keys_a)));
}

TEST_F(DtlsOverIceTest, WrongFingerprintFailsClosed) {
  Side a(ICEROLE_CONTROLLING);
  Side b(ICEROLE_CONTROLLED);
  ASSERT_TRUE(a.dtls()->set_local_certificate(a.cert()));
  ASSERT_TRUE(b.dtls()->set_local_certificate(b.cert()));
  ASSERT_TRUE(a.dtls()->set_dtls_role(rtc::SSL_CLIENT));
  ASSERT_TRUE(b.dtls()->set_dtls_role(rtc::SSL_SERVER));
  ASSERT_TRUE(a.LearnFingerprint(b, /*corrupt=*/true));
  ASSERT_TRUE(b.LearnFingerprint(a));
  Connect(&a, &b);
  ASSERT_TRUE(WaitFor([&] {
    return a.dtls()->get_dtls_state() == DtlsState::kFailed &&
           b.dtls()->get_dtls_state() >= DtlsState::kClosed;
  }));
  EXPECT_TRUE(a.channel()->writable()) << "ICE itself works";
  EXPECT_FALSE(a.dtls()->writable());
  EXPECT_EQ(a.dtls()->SendPacket("x", 1, rtc::PacketOptions(), 0), -1);
  EXPECT_EQ(b.dtls()->SendPacket("x", 1, rtc::PacketOptions(), 0), -1);
  EXPECT_TRUE(a.received().empty());
  EXPECT_TRUE(b.received().empty());
}

// The controlled side learns nothing before the peer's ClientHello arrives:
// it caches it, becomes the server and completes once it has the
// fingerprint.
TEST_F(DtlsOverIceTest, EarlyClientHelloMakesTheServer) {
  Side a(ICEROLE_CONTROLLING);
  Side b(ICEROLE_CONTROLLED);
  ASSERT_TRUE(a.dtls()->set_local_certificate(a.cert()));
  ASSERT_TRUE(b.dtls()->set_local_certificate(b.cert()));
  ASSERT_TRUE(a.dtls()->set_dtls_role(rtc::SSL_CLIENT));
  ASSERT_TRUE(a.LearnFingerprint(b));
  Connect(&a, &b);
  rtc::SSLRole role = rtc::SSL_CLIENT;
  ASSERT_TRUE(WaitFor([&] { return b.dtls()->get_dtls_role(&role); }));
  EXPECT_EQ(role, rtc::SSL_SERVER);
  ASSERT_TRUE(b.LearnFingerprint(a));
  ASSERT_TRUE(BothConnected(&a, &b));
  ASSERT_EQ(b.dtls()->SendPacket("hi", 2, rtc::PacketOptions(), 0), 2);
  ASSERT_TRUE(WaitFor([&] { return !a.received().empty(); }));
  EXPECT_EQ(a.received()[0], "hi");
}

}  // namespace
}  // namespace cricket

namespace cricket {
namespace {

// DTLS switched off by the owner: packets pass ICE unchanged both ways and
// writability follows ICE; the choice and a certificate exclude each other.
TEST_F(DtlsOverIceTest, OwnerInactiveModePassesPacketsAndExcludesCertificates) {
  Side a(ICEROLE_CONTROLLING);
  Side b(ICEROLE_CONTROLLED);
  ASSERT_TRUE(a.dtls()->set_dtls_inactive(true));
  ASSERT_TRUE(b.dtls()->set_sdes_mode(true));
  EXPECT_TRUE(b.dtls()->is_dtls_inactive()) << "SDES implies no DTLS";
  EXPECT_FALSE(a.dtls()->set_local_certificate(a.cert()));
  EXPECT_FALSE(a.dtls()->is_dtls_active());
  EXPECT_FALSE(a.dtls()->writable());
  Connect(&a, &b);
  ASSERT_TRUE(WaitFor([&] { return a.dtls()->writable() && b.dtls()->writable(); }));
  EXPECT_EQ(a.dtls()->get_dtls_state(), DtlsState::kNew);
  ASSERT_EQ(a.dtls()->SendPacket("ping", 4, rtc::PacketOptions(), 0), 4);
  ASSERT_EQ(b.dtls()->SendPacket("pong!", 5, rtc::PacketOptions(), 0), 5);
  ASSERT_TRUE(WaitFor([&] { return !a.received().empty() && !b.received().empty(); }));
  EXPECT_EQ(b.received()[0], "ping");
  EXPECT_EQ(a.received()[0], "pong!");

  // A remote fingerprint contradicts the owner's choice: fail closed.
  EXPECT_FALSE(a.LearnFingerprint(b));
  EXPECT_EQ(a.dtls()->get_dtls_state(), DtlsState::kFailed);
  EXPECT_FALSE(a.dtls()->writable());
  EXPECT_EQ(a.dtls()->SendPacket("x", 1, rtc::PacketOptions(), 0), -1);
}

TEST_F(DtlsOverIceTest, InactiveModeRefusedOnceCertificateIsSetAndSdesKeysNeedSdesMode) {
  Side a(ICEROLE_CONTROLLING);
  const std::vector<uint8_t> send = {1, 2, 3};
  const std::vector<uint8_t> recv = {4, 5, 6};
  EXPECT_FALSE(a.dtls()->set_sdes_keys(1, send, recv));
  ASSERT_TRUE(a.dtls()->set_local_certificate(a.cert()));
  EXPECT_FALSE(a.dtls()->set_dtls_inactive(true));
  EXPECT_FALSE(a.dtls()->set_sdes_mode(true));
  EXPECT_FALSE(a.dtls()->is_dtls_inactive());
  // Missing remote fingerprint with a certificate set: failed, not plain.
  EXPECT_FALSE(a.dtls()->set_remote_fingerprint("", nullptr, 0));
  EXPECT_EQ(a.dtls()->get_dtls_state(), DtlsState::kFailed);

  Side b(ICEROLE_CONTROLLED);
  ASSERT_TRUE(b.dtls()->set_sdes_mode(true));
  ASSERT_TRUE(b.dtls()->set_sdes_keys(7, send, recv));
  int suite = 0;
  std::vector<uint8_t> got_send, got_recv;
  ASSERT_TRUE(b.dtls()->get_sdes_keys(&suite, &got_send, &got_recv));
  EXPECT_EQ(suite, 7);
  EXPECT_EQ(got_send, send);
  EXPECT_EQ(got_recv, recv);
  EXPECT_FALSE(b.dtls()->set_dtls_inactive(false)) << "SDES keeps DTLS off";
}

}  // namespace
}  // namespace cricket
