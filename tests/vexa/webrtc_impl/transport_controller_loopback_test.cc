// Two transport controllers in one process over the project's own ICE and
// DTLS on 127.0.0.1: an offer and an answer with audio and video under
// BUNDLE give one transport stack per side, both sides derive the same
// SRTP keys, RTP and RTCP protected on one side are unprotected on the
// other, and tampered packets are dropped and counted.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "src/vexa/webrtc_impl/webrtc/pc/jsep_transport_controller.h"
#include "tests/vexa/webrtc_impl/loopback_test_support.h"
#include "tests/vexa/webrtc_impl/transport_test_support.h"
#include "webrtc/api/transport/stun.h"
#include "webrtc/rtc_base/ssl_fingerprint.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/time_utils.h"

namespace webrtc {
namespace {

struct LoopbackObserver : JsepTransportController::Observer {
  std::vector<std::string> mids;
  bool OnTransportChanged(const std::string& mid, vexa::VXNetRtpTransportInternal* rtp,
                          cricket::DtlsTransportInternal*, void*) override {
    if (rtp) mids.push_back(mid);
    return true;
  }
  void create_receive_stream_n(const std::vector<vexa::VXStreamStartRecord>&) override {}
  void on_packet_active_stream_n(uint32_t) override {}
};

// One peer: its allocator on 127.0.0.1, its controller and its credentials.
class ControllerPeer : public sigslot::has_slots<> {
 public:
  explicit ControllerPeer(rtc::Thread* thread) {
    allocator_ = corvane_test::MakeLoopbackPortAllocator(&nm_);
    JsepTransportController::Config config;
    config.bundle_policy = 1;  // max-bundle
    config.transport_observer = &observer_;
    controller_ = std::make_unique<JsepTransportController>(thread, thread, allocator_.get(),
                                                            nullptr, config);
    cert_ = rtc::RTCCertificate::Create(rtc::SSLIdentity::Create("peer"));
    EXPECT_TRUE(controller_->SetLocalCertificate(cert_));
    ufrag_ = cricket::CreateRandomIceString(16);
    pwd_ = cricket::CreateRandomIceString(24);
    controller_->SignalIceCandidatesGathered.connect(this, &ControllerPeer::OnCandidates);
  }
  ~ControllerPeer() override {
    controller_.reset();  // the transports before their allocator
    allocator_.reset();
  }

  std::unique_ptr<cricket::SessionDescription> Description(cricket::ConnectionRole role) const {
    return corvane_test::BundledAudioVideoDescription(ufrag_, pwd_, role, *cert_);
  }

  JsepTransportController* controller() { return controller_.get(); }
  LoopbackObserver& observer() { return observer_; }
  ControllerPeer* peer = nullptr;

 private:
  void OnCandidates(const std::string& name, const std::vector<cricket::Candidate>& list) {
    if (peer) EXPECT_TRUE(peer->controller()->AddRemoteCandidates(name, list).ok());
  }

  corvane_test::FakeNetworkManager nm_;
  std::unique_ptr<cricket::BasicPortAllocator> allocator_;
  LoopbackObserver observer_;
  std::unique_ptr<JsepTransportController> controller_;
  rtc::scoped_refptr<rtc::RTCCertificate> cert_;
  std::string ufrag_;
  std::string pwd_;
};

class TransportControllerLoopbackTest : public corvane_test::LoopbackThreadTest {};

TEST_F(TransportControllerLoopbackTest, BundledAudioAndVideoShareOneSrtpTransport) {
  ControllerPeer a(&thread_);
  ControllerPeer b(&thread_);
  a.peer = &b;
  b.peer = &a;
  const auto offer = a.Description(cricket::CONNECTIONROLE_ACTPASS);
  const auto answer = b.Description(cricket::CONNECTIONROLE_ACTIVE);
  ASSERT_TRUE(a.controller()->SetLocalDescription(SdpType::kOffer, offer.get()).ok());
  ASSERT_TRUE(b.controller()->SetRemoteDescription(SdpType::kOffer, offer.get()).ok());
  ASSERT_TRUE(b.controller()->SetLocalDescription(SdpType::kAnswer, answer.get()).ok());
  ASSERT_TRUE(a.controller()->SetRemoteDescription(SdpType::kAnswer, answer.get()).ok());

  // One stack per side, filed under the bundle tag; video uses it too.
  EXPECT_EQ(a.controller()->transport_count(), 1u);
  EXPECT_EQ(a.controller()->GetRtpTransport("video"), a.controller()->GetRtpTransport("audio"));
  EXPECT_EQ(a.observer().mids, (std::vector<std::string>{"audio", "video"}));
  EXPECT_EQ(a.controller()->ice_role(), cricket::ICEROLE_CONTROLLING);
  EXPECT_EQ(b.controller()->ice_role(), cricket::ICEROLE_CONTROLLED);

  a.controller()->MaybeStartGathering();
  b.controller()->MaybeStartGathering();
  vexa::VXNetRtpTransportInternal* rtp_a = a.controller()->GetRtpTransport("video");
  vexa::VXNetRtpTransportInternal* rtp_b = b.controller()->GetRtpTransport("video");
  ASSERT_TRUE(WaitFor([&] { return rtp_a->IsSrtpActive() && rtp_b->IsSrtpActive(); }));
  ASSERT_TRUE(WaitFor([&] {
    return a.controller()->combined_connection_state() == 2 &&
           b.controller()->combined_connection_state() == 2;
  }));
  EXPECT_EQ(a.controller()->GetDtlsRole("audio"), rtc::SSL_SERVER);
  EXPECT_EQ(b.controller()->GetDtlsRole("audio"), rtc::SSL_CLIENT);

  int suite_a = 0;
  int suite_b = 0;
  std::vector<uint8_t> a_send, a_recv, b_send, b_recv;
  ASSERT_TRUE(a.controller()->GetDtlsTransport("video")->GetSrtpKeys(&suite_a, &a_send, &a_recv));
  ASSERT_TRUE(b.controller()->GetDtlsTransport("video")->GetSrtpKeys(&suite_b, &b_send, &b_recv));
  EXPECT_EQ(suite_a, suite_b);
  EXPECT_EQ(a_send, b_recv);
  EXPECT_EQ(a_recv, b_send);

  corvane_test::RecordingSink audio_sink;
  corvane_test::RecordingSink video_sink;
  ASSERT_TRUE(rtp_b->RegisterRtpDemuxerSink(corvane_test::SsrcCriteria(111), &audio_sink));
  ASSERT_TRUE(rtp_b->RegisterRtpDemuxerSink(corvane_test::SsrcCriteria(222), &video_sink));
  for (uint32_t ssrc : {111u, 222u}) {
    const std::vector<uint8_t> p = corvane_test::MakeRtpPacket(9, ssrc, 300, 0x61);
    rtc::CopyOnWriteBuffer buffer(p.data(), p.size());
    ASSERT_TRUE(rtp_a->SendRtpPacket(&buffer, rtc::PacketOptions(), 0));
  }
  ASSERT_TRUE(WaitFor([&] { return !audio_sink.seqs.empty() && !video_sink.seqs.empty(); }));
  EXPECT_EQ(video_sink.payloads[0], std::vector<uint8_t>(300, 0x61));

  struct RtcpWatch : sigslot::has_slots<> {
    std::vector<std::vector<uint8_t>> got;
    void On(rtc::CopyOnWriteBuffer* p, int64_t) { got.emplace_back(p->cdata(), p->cdata() + p->size()); }
  } rtcp_at_a;
  rtp_a->SignalRtcpPacketReceived.connect(&rtcp_at_a, &RtcpWatch::On);
  const std::vector<uint8_t> sr = corvane_test::MakeRtcpSenderReport(333);
  rtc::CopyOnWriteBuffer rtcp(sr.data(), sr.size());
  ASSERT_TRUE(rtp_b->SendRtcpPacket(&rtcp, rtc::PacketOptions(), 0));
  ASSERT_TRUE(WaitFor([&] { return rtcp_at_a.got.size() == 1; }));
  EXPECT_EQ(rtcp_at_a.got[0], sr);

  // A genuine packet altered on the way is dropped and counted.
  auto* srtp_a = static_cast<SrtpTransport*>(rtp_a);
  auto* srtp_b = static_cast<SrtpTransport*>(rtp_b);
  std::vector<uint8_t> forged = corvane_test::MakeRtpPacket(10, 222, 300, 0x61);
  const size_t plain_len = forged.size();
  forged.resize(plain_len + 32);
  int len = 0;
  ASSERT_TRUE(srtp_a->ProtectRtp(forged.data(), static_cast<int>(plain_len),
                                 static_cast<int>(forged.size()), &len));
  forged.resize(static_cast<size_t>(len));
  forged[100] ^= 0x04;
  cricket::DtlsTransportInternal* dtls_a = a.controller()->GetDtlsTransport("video");
  ASSERT_GT(dtls_a->SendPacket(reinterpret_cast<const char*>(forged.data()), forged.size(),
                               rtc::PacketOptions(), cricket::PF_SRTP_BYPASS),
            0);
  ASSERT_TRUE(WaitFor([&] { return srtp_b->srtp_failure_count() == 1; }));
  EXPECT_EQ(video_sink.seqs.size(), 1u);
}

}  // namespace
}  // namespace webrtc
