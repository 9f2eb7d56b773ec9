// Two DTLS-SRTP transports over the project's own ICE and DTLS on
// 127.0.0.1: both sides derive the same keys, RTP and RTCP protected on one
// side are unprotected on the other, and tampered packets are dropped and
// counted.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "p2p/base/dtls_transport.h"
#include "p2p/base/p2p_transport_channel.h"
#include "src/vexa/webrtc_impl/webrtc/pc/dtls_srtp_transport.h"
#include "tests/vexa/webrtc_impl/loopback_test_support.h"
#include "tests/vexa/webrtc_impl/transport_test_support.h"
#include "webrtc/rtc_base/ssl_fingerprint.h"
#include "webrtc/rtc_base/srtp_crypto_suite.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/time_utils.h"

namespace webrtc {
namespace {

// One side: ICE channel on 127.0.0.1, DTLS over it, DTLS-SRTP on top.
class LoopbackSrtpPeer : public sigslot::has_slots<> {
 public:
  explicit LoopbackSrtpPeer(cricket::IceRole role, bool gcm) : srtp_(true) {
    allocator_ = corvane_test::MakeLoopbackPortAllocator(&nm_);
    auto channel = std::make_unique<cricket::P2PTransportChannel>("audio", 1, allocator_.get());
    channel_ = channel.get();
    channel_->SetIceRole(role);
    channel_->SetIceTiebreaker(cricket::CreateRandomUint64());
    params_ = cricket::IceParameters(cricket::CreateRandomIceString(16),
                                     cricket::CreateRandomIceString(24), false);
    channel_->SetIceParameters(params_);
    channel_->SignalCandidateGathered.connect(this, &LoopbackSrtpPeer::OnCandidate);
    CryptoOptions options;
    options.srtp.enable_gcm_crypto_suites = gcm;
    dtls_ = std::make_unique<cricket::DtlsTransport>(std::move(channel), options);
    cert_ = rtc::RTCCertificate::Create(rtc::SSLIdentity::Create("srtp"));
    srtp_.SignalRtcpPacketReceived.connect(this, &LoopbackSrtpPeer::OnRtcp);
  }
  ~LoopbackSrtpPeer() override {
    srtp_.SetDtlsTransports(nullptr, nullptr);
    dtls_.reset();
    allocator_.reset();
  }

  bool Configure(rtc::SSLRole role, const LoopbackSrtpPeer& peer) {
    if (!dtls_->set_local_certificate(cert_) || !dtls_->set_dtls_role(role)) return false;
    auto fp = rtc::SSLFingerprint::CreateFromCertificate(*peer.cert_);
    std::vector<uint8_t> digest(fp->digest.data(), fp->digest.data() + fp->digest.size());
    if (!dtls_->set_remote_fingerprint(fp->algorithm, digest.data(), digest.size())) return false;
    srtp_.SetDtlsTransports(dtls_.get(), nullptr);
    return true;
  }

  cricket::DtlsTransport* dtls() { return dtls_.get(); }
  cricket::P2PTransportChannel* channel() { return channel_; }
  DtlsSrtpTransport& srtp() { return srtp_; }
  const cricket::IceParameters& params() const { return params_; }
  const std::vector<cricket::Candidate>& gathered() const { return gathered_; }
  const std::vector<std::vector<uint8_t>>& rtcp() const { return rtcp_; }

 private:
  void OnCandidate(cricket::IceTransportInternal*, const cricket::Candidate& c) {
    gathered_.push_back(c);
  }
  void OnRtcp(rtc::CopyOnWriteBuffer* p, int64_t) {
    rtcp_.emplace_back(p->cdata(), p->cdata() + p->size());
  }

  corvane_test::FakeNetworkManager nm_;
  std::unique_ptr<cricket::BasicPortAllocator> allocator_;
  cricket::P2PTransportChannel* channel_;  // owned by dtls_
  std::unique_ptr<cricket::DtlsTransport> dtls_;
  rtc::scoped_refptr<rtc::RTCCertificate> cert_;
  cricket::IceParameters params_;
  std::vector<cricket::Candidate> gathered_;
  DtlsSrtpTransport srtp_;
  std::vector<std::vector<uint8_t>> rtcp_;
};

class DtlsSrtpLoopbackTest : public corvane_test::LoopbackThreadTest {
 protected:
  void Connect(LoopbackSrtpPeer* a, LoopbackSrtpPeer* b) {
    a->channel()->MaybeStartGathering();
    b->channel()->MaybeStartGathering();
    ASSERT_TRUE(WaitFor([&] {
      return a->channel()->gathering_state() == cricket::kIceGatheringComplete &&
             b->channel()->gathering_state() == cricket::kIceGatheringComplete;
    }));
    a->channel()->SetRemoteIceParameters(b->params());
    b->channel()->SetRemoteIceParameters(a->params());
    for (const auto& c : a->gathered()) b->channel()->AddRemoteCandidate(c);
    for (const auto& c : b->gathered()) a->channel()->AddRemoteCandidate(c);
  }
};

TEST_F(DtlsSrtpLoopbackTest, EqualKeysProtectBothWaysAndTamperedPacketsAreDropped) {
  struct Case {
    bool gcm;
    int suite;
    size_t rtp_overhead;
  };
  for (const Case& c : {Case{false, rtc::kSrtpAes128CmSha1_80, 10},
                        Case{true, rtc::kSrtpAeadAes256Gcm, 16}}) {
    SCOPED_TRACE(c.gcm ? "gcm" : "aes-cm");
    LoopbackSrtpPeer a(cricket::ICEROLE_CONTROLLING, c.gcm);
    LoopbackSrtpPeer b(cricket::ICEROLE_CONTROLLED, c.gcm);
    ASSERT_TRUE(a.Configure(rtc::SSL_CLIENT, b));
    ASSERT_TRUE(b.Configure(rtc::SSL_SERVER, a));
    EXPECT_FALSE(a.srtp().IsSrtpActive());
    Connect(&a, &b);
    ASSERT_TRUE(WaitFor([&] { return a.srtp().IsSrtpActive() && b.srtp().IsSrtpActive(); }));
    EXPECT_TRUE(a.srtp().IsWritable(false));

    int suite_a = 0;
    int suite_b = 0;
    std::vector<uint8_t> a_send, a_recv, b_send, b_recv;
    ASSERT_TRUE(a.dtls()->GetSrtpKeys(&suite_a, &a_send, &a_recv));
    ASSERT_TRUE(b.dtls()->GetSrtpKeys(&suite_b, &b_send, &b_recv));
    EXPECT_EQ(suite_a, c.suite);
    EXPECT_EQ(suite_b, c.suite);
    EXPECT_EQ(a_send, b_recv);
    EXPECT_EQ(a_recv, b_send);
    EXPECT_NE(a_send, a_recv);

    corvane_test::RecordingSink sink;
    ASSERT_TRUE(b.srtp().RegisterRtpDemuxerSink(corvane_test::SsrcCriteria(0xabc), &sink));
    for (uint16_t seq = 1; seq <= 3; ++seq) {
      const std::vector<uint8_t> p = corvane_test::MakeRtpPacket(seq, 0xabc, 200, 0x5c);
      rtc::CopyOnWriteBuffer buffer(p.data(), p.size());
      ASSERT_TRUE(a.srtp().SendRtpPacket(&buffer, rtc::PacketOptions(), 0));
      EXPECT_EQ(buffer.size(), p.size() + c.rtp_overhead);
    }
    ASSERT_TRUE(WaitFor([&] { return sink.seqs.size() == 3; }));
    EXPECT_EQ(sink.seqs, (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_EQ(sink.payloads[2], std::vector<uint8_t>(200, 0x5c));

    const std::vector<uint8_t> sr = corvane_test::MakeRtcpSenderReport(0xdef);
    rtc::CopyOnWriteBuffer rtcp(sr.data(), sr.size());
    ASSERT_TRUE(b.srtp().SendRtcpPacket(&rtcp, rtc::PacketOptions(), 0));
    ASSERT_TRUE(WaitFor([&] { return a.rtcp().size() == 1; }));
    EXPECT_EQ(a.rtcp()[0], sr);

    // A protected packet altered on the way, sent beside DTLS as SRTP is.
    std::vector<uint8_t> forged = corvane_test::MakeRtpPacket(4, 0xabc, 200, 0x5c);
    const size_t plain_len = forged.size();
    forged.resize(plain_len + 32);
    int len = 0;
    ASSERT_TRUE(a.srtp().ProtectRtp(forged.data(), static_cast<int>(plain_len),
                                    static_cast<int>(forged.size()), &len));
    forged.resize(static_cast<size_t>(len));
    forged[30] ^= 0x20;
    ASSERT_EQ(a.dtls()->SendPacket(reinterpret_cast<const char*>(forged.data()), forged.size(),
                                   rtc::PacketOptions(), cricket::PF_SRTP_BYPASS),
              static_cast<int>(forged.size()));
    ASSERT_TRUE(WaitFor([&] { return b.srtp().srtp_failure_count() == 1; }));
    EXPECT_EQ(sink.seqs.size(), 3u);
  }
}

}  // namespace
}  // namespace webrtc
