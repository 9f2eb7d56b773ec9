// The transport stack of one media section: ICE credentials, rtcp-mux,
// SDES keys, DTLS roles and fingerprints, candidates, statistics and the
// counted DTLS transport handle.
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "p2p/base/dtls_transport.h"
#include "rtc/util/base64.h"
#include "src/vexa/webrtc_impl/webrtc/pc/jsep_transport.h"
#include "tests/p2p/in_memory_ice_transport.h"
#include "webrtc/rtc_base/ssl_fingerprint.h"
#include "webrtc/rtc_base/thread.h"

namespace cricket {
namespace {

// Records what the stack hands to the ICE transport.
class JsepRecordingIce : public corvane_test::InMemoryIceTransport {
 public:
  JsepRecordingIce(int component, rtc::Thread* thread)
      : InMemoryIceTransport("audio", component, thread) {}
  void SetIceParameters(const IceParameters& p) override { local.push_back(p); }
  void SetRemoteIceParameters(const IceParameters& p) override { remote.push_back(p); }
  void AddRemoteCandidate(const Candidate& c) override { candidates.push_back(c); }
  std::vector<IceParameters> local;
  std::vector<IceParameters> remote;
  std::vector<Candidate> candidates;
};

enum class StackKind { kPlain, kSdes, kDtls };

struct Stack {
  JsepRecordingIce* rtp_ice = nullptr;
  JsepRecordingIce* rtcp_ice = nullptr;
  std::shared_ptr<DtlsTransport> rtp_dtls;
  std::shared_ptr<DtlsTransport> rtcp_dtls;
  rtc::scoped_refptr<rtc::RTCCertificate> cert;
  std::unique_ptr<JsepTransport> jsep;
  int mux_active = 0;
};

struct MuxCounter : sigslot::has_slots<> {
  int* count;
  void On() { ++*count; }
};

class JsepTransportTest : public ::testing::Test {
 protected:
  std::unique_ptr<Stack> Make(StackKind kind, bool with_rtcp) {
    auto s = std::make_unique<Stack>();
    s->cert = rtc::RTCCertificate::Create(rtc::SSLIdentity::Create("jsep"));
    auto rtp_ice = std::make_unique<JsepRecordingIce>(1, &thread_);
    s->rtp_ice = rtp_ice.get();
    s->rtp_dtls = std::make_shared<DtlsTransport>(std::move(rtp_ice), webrtc::CryptoOptions());
    if (with_rtcp) {
      auto rtcp_ice = std::make_unique<JsepRecordingIce>(2, &thread_);
      s->rtcp_ice = rtcp_ice.get();
      s->rtcp_dtls =
          std::make_shared<DtlsTransport>(std::move(rtcp_ice), webrtc::CryptoOptions());
    }
    std::unique_ptr<webrtc::RtpTransport> plain;
    std::unique_ptr<webrtc::SrtpTransport> sdes;
    std::unique_ptr<webrtc::DtlsSrtpTransport> dtls_srtp;
    for (auto& d : {s->rtp_dtls, s->rtcp_dtls}) {
      if (!d) continue;
      if (kind == StackKind::kDtls) {
        EXPECT_TRUE(d->set_local_certificate(s->cert));
      } else {
        EXPECT_TRUE(d->set_dtls_inactive(true));
      }
    }
    if (kind == StackKind::kPlain) {
      plain = std::make_unique<webrtc::RtpTransport>(!with_rtcp);
      plain->SetRtpPacketTransport(s->rtp_dtls.get());
      plain->SetRtcpPacketTransport(s->rtcp_dtls.get());
    } else if (kind == StackKind::kSdes) {
      sdes = std::make_unique<webrtc::SrtpTransport>(!with_rtcp);
      sdes->SetRtpPacketTransport(s->rtp_dtls.get());
      sdes->SetRtcpPacketTransport(s->rtcp_dtls.get());
    } else {
      dtls_srtp = std::make_unique<webrtc::DtlsSrtpTransport>(!with_rtcp);
      dtls_srtp->SetDtlsTransports(s->rtp_dtls.get(), s->rtcp_dtls.get());
    }
    s->jsep = std::make_unique<JsepTransport>("audio", s->cert, std::move(plain), std::move(sdes),
                                              std::move(dtls_srtp), s->rtp_dtls, s->rtcp_dtls);
    counter_.count = &s->mux_active;
    s->jsep->SignalRtcpMuxActive.connect(&counter_, &MuxCounter::On);
    return s;
  }

  static JsepTransportDescription Desc(bool mux, ConnectionRole role,
                                       const rtc::RTCCertificate* cert,
                                       const std::string& ufrag = "ufrag",
                                       const std::string& pwd = std::string(22, 'p')) {
    JsepTransportDescription d;
    d.rtcp_mux_enabled = mux;
    d.transport_desc.ice_ufrag = ufrag;
    d.transport_desc.ice_pwd = pwd;
    d.transport_desc.connection_role = role;
    if (cert) d.transport_desc.identity_fingerprint = rtc::SSLFingerprint::CreateFromCertificate(*cert);
    return d;
  }

  rtc::AutoThread thread_;
  MuxCounter counter_;
};

TEST_F(JsepTransportTest, IceCredentialBounds) {
  struct Case {
    std::string ufrag;
    std::string pwd;
    bool ok;
  };
  const Case cases[] = {
      {"", "", true},
      {"abc", std::string(22, 'p'), false},
      {"abcd", std::string(21, 'p'), false},
      {std::string(256, 'u'), std::string(256, 'p'), true},
      {std::string(257, 'u'), std::string(22, 'p'), false},
      {"abcd", std::string(257, 'p'), false},
      {"", std::string(22, 'p'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ufrag.size() * 1000 + c.pwd.size());
    auto s = Make(StackKind::kPlain, false);
    const auto desc = Desc(true, CONNECTIONROLE_ACTPASS, nullptr, c.ufrag, c.pwd);
    const webrtc::RTCError local = s->jsep->ApplyLocalTransportDescription(desc, webrtc::SdpType::kOffer);
    EXPECT_EQ(local.ok(), c.ok);
    EXPECT_EQ(s->rtp_ice->local.size(), c.ok ? 1u : 0u);
    if (!c.ok) EXPECT_EQ(std::string(local.message()), "Invalid ice-ufrag or ice-pwd length.");
  }
  // A bad remote description empties the stored one: candidates are refused.
  auto s = Make(StackKind::kPlain, false);
  ASSERT_TRUE(s->jsep->ApplyLocalTransportDescription(Desc(true, CONNECTIONROLE_ACTPASS, nullptr),
                                                      webrtc::SdpType::kOffer).ok());
  ASSERT_TRUE(s->jsep->ApplyRemoteTransportDescription(Desc(true, CONNECTIONROLE_ACTIVE, nullptr),
                                                       webrtc::SdpType::kAnswer).ok());
  EXPECT_FALSE(s->jsep->ApplyRemoteTransportDescription(
                   Desc(true, CONNECTIONROLE_ACTIVE, nullptr, "abc"), webrtc::SdpType::kOffer).ok());
  const webrtc::RTCError error = s->jsep->AddRemoteCandidates({Candidate()});
  EXPECT_EQ(error.type(), webrtc::RTCErrorType::INVALID_STATE);
  EXPECT_EQ(std::string(error.message()),
            "audio is not ready to use the remote candidate because the local or remote "
            "description is not set.");
}

TEST_F(JsepTransportTest, DtlsRoleFromSetupAttributes) {
  struct Case {
    const char* name;
    ConnectionRole local;
    ConnectionRole remote;
    bool local_offers;
    std::optional<rtc::SSLRole> role;
    const char* error;
  };
  const Case cases[] = {
      {"offer, answer passive", CONNECTIONROLE_ACTPASS, CONNECTIONROLE_PASSIVE, true,
       rtc::SSL_CLIENT, nullptr},
      {"offer, answer active", CONNECTIONROLE_ACTPASS, CONNECTIONROLE_ACTIVE, true,
       rtc::SSL_SERVER, nullptr},
      {"offer, answer without setup", CONNECTIONROLE_ACTPASS, CONNECTIONROLE_NONE, true,
       rtc::SSL_SERVER, nullptr},
      {"offer, answer actpass", CONNECTIONROLE_ACTPASS, CONNECTIONROLE_ACTPASS, true, std::nullopt,
       "Answerer must use either active or passive value for setup attribute."},
      {"offer active", CONNECTIONROLE_ACTIVE, CONNECTIONROLE_PASSIVE, true, std::nullopt,
       "Offerer must use actpass value for setup attribute."},
      {"answer active", CONNECTIONROLE_ACTIVE, CONNECTIONROLE_ACTPASS, false, rtc::SSL_CLIENT,
       nullptr},
      {"answer passive", CONNECTIONROLE_PASSIVE, CONNECTIONROLE_ACTPASS, false, rtc::SSL_SERVER,
       nullptr},
      {"answer actpass", CONNECTIONROLE_ACTPASS, CONNECTIONROLE_ACTPASS, false, std::nullopt,
       "Answerer must use either active or passive value for setup attribute."},
      {"remote offer active, no role yet", CONNECTIONROLE_PASSIVE, CONNECTIONROLE_ACTIVE, false,
       std::nullopt, "Offerer must use actpass value or current negotiated role for setup attribute."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Make(StackKind::kDtls, false);
    auto peer = rtc::RTCCertificate::Create(rtc::SSLIdentity::Create("peer"));
    const auto local = Desc(true, c.local, s->cert.get());
    const auto remote = Desc(true, c.remote, peer.get());
    webrtc::RTCError error;
    if (c.local_offers) {
      ASSERT_TRUE(s->jsep->ApplyLocalTransportDescription(local, webrtc::SdpType::kOffer).ok());
      error = s->jsep->ApplyRemoteTransportDescription(remote, webrtc::SdpType::kAnswer);
    } else {
      ASSERT_TRUE(s->jsep->ApplyRemoteTransportDescription(remote, webrtc::SdpType::kOffer).ok());
      error = s->jsep->ApplyLocalTransportDescription(local, webrtc::SdpType::kAnswer);
    }
    if (c.error) {
      EXPECT_EQ(std::string(error.message()), c.error);
      EXPECT_EQ(error.type(), webrtc::RTCErrorType::INVALID_PARAMETER);
    } else {
      EXPECT_TRUE(error.ok()) << error.message();
    }
    EXPECT_EQ(s->jsep->GetDtlsRole(), c.role);
  }
}

TEST_F(JsepTransportTest, FingerprintsAreRequiredWhileDtlsRuns) {
  auto peer = rtc::RTCCertificate::Create(rtc::SSLIdentity::Create("peer"));
  {
    SCOPED_TRACE("no fingerprint on either side with DTLS on");
    auto s = Make(StackKind::kDtls, false);
    ASSERT_TRUE(s->jsep->ApplyRemoteTransportDescription(Desc(true, CONNECTIONROLE_ACTPASS, nullptr),
                                                         webrtc::SdpType::kOffer).ok());
    const webrtc::RTCError error = s->jsep->ApplyLocalTransportDescription(
        Desc(true, CONNECTIONROLE_ACTIVE, nullptr), webrtc::SdpType::kAnswer);
    EXPECT_EQ(std::string(error.message()), "Failed to apply remote fingerprint.");
    EXPECT_EQ(s->jsep->local_description(), nullptr);
    EXPECT_EQ(s->rtp_dtls->get_dtls_state(), DtlsState::kFailed);
  }
  {
    SCOPED_TRACE("local answer with a fingerprint to an offer without");
    auto s = Make(StackKind::kDtls, false);
    ASSERT_TRUE(s->jsep->ApplyRemoteTransportDescription(Desc(true, CONNECTIONROLE_ACTPASS, nullptr),
                                                         webrtc::SdpType::kOffer).ok());
    EXPECT_EQ(std::string(s->jsep
                              ->ApplyLocalTransportDescription(
                                  Desc(true, CONNECTIONROLE_ACTIVE, s->cert.get()),
                                  webrtc::SdpType::kAnswer)
                              .message()),
              "Local fingerprint supplied when caller didn't offer DTLS.");
  }
  {
    SCOPED_TRACE("fingerprint without identity");
    auto s = Make(StackKind::kDtls, false);
    s->jsep->SetLocalCertificate(nullptr);
    EXPECT_EQ(std::string(s->jsep
                              ->ApplyLocalTransportDescription(
                                  Desc(true, CONNECTIONROLE_ACTPASS, peer.get()),
                                  webrtc::SdpType::kOffer)
                              .message()),
              "Fingerprint provided but no identity available.");
    EXPECT_EQ(s->jsep->local_description(), nullptr);
  }
  {
    SCOPED_TRACE("fingerprint of another identity");
    auto s = Make(StackKind::kDtls, false);
    const std::string message(s->jsep
                                  ->ApplyLocalTransportDescription(
                                      Desc(true, CONNECTIONROLE_ACTPASS, peer.get()),
                                      webrtc::SdpType::kOffer)
                                  .message());
    EXPECT_EQ(message.rfind("Local fingerprint does not match identity. Expected: sha-", 0), 0u)
        << message;
  }
  {
    SCOPED_TRACE("plain stack: no fingerprints, DTLS off by the owner");
    auto s = Make(StackKind::kPlain, false);
    ASSERT_TRUE(s->jsep->ApplyLocalTransportDescription(Desc(true, CONNECTIONROLE_ACTPASS, nullptr),
                                                        webrtc::SdpType::kOffer).ok());
    EXPECT_EQ(s->jsep->GetLocalCertificate(), nullptr) << "released without a fingerprint";
    EXPECT_TRUE(s->jsep->ApplyRemoteTransportDescription(Desc(true, CONNECTIONROLE_ACTIVE, nullptr),
                                                         webrtc::SdpType::kAnswer).ok());
    EXPECT_NE(s->rtp_dtls->get_dtls_state(), DtlsState::kFailed);
  }
}

TEST_F(JsepTransportTest, RtcpMuxNegotiation) {
  auto s = Make(StackKind::kPlain, true);
  ASSERT_TRUE(s->jsep->ApplyLocalTransportDescription(Desc(true, CONNECTIONROLE_ACTPASS, nullptr),
                                                      webrtc::SdpType::kOffer).ok());
  ASSERT_TRUE(s->jsep->ApplyRemoteTransportDescription(Desc(false, CONNECTIONROLE_ACTIVE, nullptr),
                                                       webrtc::SdpType::kAnswer).ok());
  EXPECT_NE(s->jsep->RtcpDtlsTransport(), nullptr) << "not multiplexed";
  EXPECT_EQ(s->mux_active, 0);

  ASSERT_TRUE(s->jsep->ApplyLocalTransportDescription(Desc(true, CONNECTIONROLE_ACTPASS, nullptr),
                                                      webrtc::SdpType::kOffer).ok());
  ASSERT_TRUE(s->jsep->ApplyRemoteTransportDescription(Desc(true, CONNECTIONROLE_ACTIVE, nullptr),
                                                       webrtc::SdpType::kAnswer).ok());
  EXPECT_EQ(s->jsep->RtcpDtlsTransport(), nullptr);
  EXPECT_EQ(s->mux_active, 1);
  EXPECT_EQ(s->jsep->rtp_transport()->rtcp_packet_transport(), nullptr);
  ASSERT_TRUE(s->jsep->ApplyRemoteTransportDescription(Desc(true, CONNECTIONROLE_ACTIVE, nullptr),
                                                       webrtc::SdpType::kAnswer).ok());
  EXPECT_EQ(s->mux_active, 2) << "each accepted answer raises it";
  EXPECT_EQ(std::string(s->jsep
                            ->ApplyLocalTransportDescription(
                                Desc(false, CONNECTIONROLE_ACTPASS, nullptr),
                                webrtc::SdpType::kOffer)
                            .message()),
            "Failed to setup RTCP mux.");

  // Candidates: component 2 has no transport any more.
  Candidate c1;
  c1.set_component(1);
  Candidate c2;
  c2.set_component(2);
  const webrtc::RTCError error = s->jsep->AddRemoteCandidates({c1, c2, c1});
  EXPECT_EQ(error.type(), webrtc::RTCErrorType::INVALID_PARAMETER);
  EXPECT_EQ(s->rtp_ice->candidates.size(), 1u);

  // A remote offer without mux answered with mux is refused.
  auto t = Make(StackKind::kPlain, true);
  ASSERT_TRUE(t->jsep->ApplyRemoteTransportDescription(Desc(false, CONNECTIONROLE_ACTPASS, nullptr),
                                                       webrtc::SdpType::kOffer).ok());
  EXPECT_EQ(std::string(t->jsep
                            ->ApplyLocalTransportDescription(
                                Desc(true, CONNECTIONROLE_ACTIVE, nullptr),
                                webrtc::SdpType::kAnswer)
                            .message()),
            "Failed to setup RTCP mux.");
}

std::string SdesInline(char seed) {
  std::string key;
  for (int i = 0; i < 30; ++i) key.push_back(static_cast<char>(seed + i));
  return "inline:" + vedodado::Base64Encode(key);
}

TEST_F(JsepTransportTest, SdesKeysTheTransportUnlessTheDtlsTransportHasItsOwn) {
  const CryptoParams offer{1, "AES_CM_128_HMAC_SHA1_80", SdesInline('a'), ""};
  const CryptoParams answer{1, "AES_CM_128_HMAC_SHA1_80", SdesInline('b'), ""};
  {
    auto s = Make(StackKind::kSdes, false);
    auto local = Desc(true, CONNECTIONROLE_ACTPASS, nullptr);
    local.cryptos = {offer};
    auto remote = Desc(true, CONNECTIONROLE_ACTIVE, nullptr);
    remote.cryptos = {answer};
    remote.rtp_abs_sendtime_extn_id = 3;
    ASSERT_TRUE(s->jsep->ApplyLocalTransportDescription(local, webrtc::SdpType::kOffer).ok());
    EXPECT_FALSE(s->jsep->rtp_transport()->IsSrtpActive());
    ASSERT_TRUE(s->jsep->ApplyRemoteTransportDescription(remote, webrtc::SdpType::kAnswer).ok());
    EXPECT_TRUE(s->jsep->rtp_transport()->IsSrtpActive());
    EXPECT_EQ(static_cast<webrtc::SrtpTransport*>(s->jsep->rtp_transport())
                  ->rtp_abs_sendtime_extn_id(),
              3);
    // An answer whose tag matches no offered record is refused.
    CryptoParams wrong_tag = answer;
    wrong_tag.tag = 2;
    remote.cryptos = {wrong_tag};
    ASSERT_TRUE(s->jsep->ApplyLocalTransportDescription(local, webrtc::SdpType::kOffer).ok());
    EXPECT_EQ(std::string(s->jsep->ApplyRemoteTransportDescription(remote, webrtc::SdpType::kAnswer)
                              .message()),
              "Failed to setup SDES crypto parameters.");
  }
  {
    // Keys held by the DTLS transport: crypto lines are not negotiated.
    auto s = Make(StackKind::kSdes, false);
    ASSERT_TRUE(s->rtp_dtls->SetSdesKeys(1, std::vector<uint8_t>(30, 1),
                                         std::vector<uint8_t>(30, 2)));
    auto local = Desc(true, CONNECTIONROLE_ACTPASS, nullptr);
    auto remote = Desc(true, CONNECTIONROLE_ACTIVE, nullptr);
    remote.cryptos = {CryptoParams{9, "NOT_A_SUITE", "inline:x", ""}};
    remote.rtp_abs_sendtime_extn_id = 3;
    ASSERT_TRUE(s->jsep->ApplyLocalTransportDescription(local, webrtc::SdpType::kOffer).ok());
    EXPECT_TRUE(s->jsep->ApplyRemoteTransportDescription(remote, webrtc::SdpType::kAnswer).ok());
    EXPECT_EQ(static_cast<webrtc::SrtpTransport*>(s->jsep->rtp_transport())
                  ->rtp_abs_sendtime_extn_id(),
              -1);
  }
}

struct StateObserver : webrtc::DtlsTransportObserverInterface {
  std::vector<webrtc::DtlsTransportState> states;
  void OnStateChange(webrtc::DtlsTransportInformation info) override {
    states.push_back(info.state);
  }
  void OnError() override {}
};

TEST_F(JsepTransportTest, DtlsHandleReportsClosedWhenItsTransportGoes) {
  auto s = Make(StackKind::kPlain, true);
  rtc::scoped_refptr<webrtc::DtlsTransport> held = s->jsep->RtpDtlsTransport();
  StateObserver observer;
  held->RegisterObserver(&observer);
  EXPECT_EQ(held->CurrentState(), webrtc::DtlsTransportState::kNew);

  // Switching puts both handles on one transport; the old one is "closed".
  auto next_ice = std::make_unique<JsepRecordingIce>(1, &thread_);
  auto next = std::make_shared<DtlsTransport>(std::move(next_ice), webrtc::CryptoOptions());
  s->jsep->SwitchDtlsTransport(next);
  EXPECT_EQ(s->jsep->rtp_dtls_transport(), next.get());
  EXPECT_EQ(s->jsep->rtcp_dtls_transport(), next.get());
  EXPECT_EQ(observer.states, std::vector<webrtc::DtlsTransportState>{
                                 webrtc::DtlsTransportState::kClosed});
  s->jsep->SwitchDtlsTransport(next);
  EXPECT_EQ(observer.states.size(), 1u) << "same transport: nothing";

  TransportStats stats;
  ASSERT_TRUE(s->jsep->GetStats(&stats));
  ASSERT_EQ(stats.channel_stats.size(), 2u);
  EXPECT_EQ(stats.channel_stats[0].component, 2) << "both sit on the RTCP one's transport";
  EXPECT_EQ(stats.transport_name, "audio");

  s.reset();
  EXPECT_EQ(held->CurrentState(), webrtc::DtlsTransportState::kClosed);
  EXPECT_EQ(observer.states.size(), 2u) << "the stack's end reaches the holder";
  held->UnregisterObserver();
}

}  // namespace
}  // namespace cricket
