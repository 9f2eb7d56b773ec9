#include <gtest/gtest.h>

#include "src/vexa/webrtc_impl/webrtc/pc/webrtc_session_description_factory.h"
#include "tests/fakes/rtc_log_capture.h"
#include "tests/vexa/webrtc_impl/sdp_test_support.h"
#include "webrtc/rtc_base/ref_counted_object.h"

namespace {

using cricket::NegotiationOptions;
using webrtc::RtpTransceiverDirection;
using webrtc::SdpType;

class FakeStateProvider : public sdp_test::EngineMediaLists<webrtc::SdpStateProvider> {
 public:
  std::vector<cricket::DataCodec> SupportedDataCodecs() const override { return {}; }
  bool IsChannelProfileSeven() const override { return false; }
  webrtc::PeerConnectionInterface::SignalingState signaling_state() const override {
    return webrtc::PeerConnectionInterface::kStable;
  }
  const webrtc::SessionDescriptionInterface* local_description() const override {
    return local.get();
  }
  const webrtc::SessionDescriptionInterface* remote_description() const override {
    return remote.get();
  }
  const webrtc::SessionDescriptionInterface* current_local_description() const override {
    return local.get();
  }
  const webrtc::SessionDescriptionInterface* current_remote_description() const override {
    return remote.get();
  }
  const webrtc::SessionDescriptionInterface* pending_local_description() const override {
    return nullptr;
  }
  const webrtc::SessionDescriptionInterface* pending_remote_description() const override {
    return nullptr;
  }
  bool IceRestartNeeded(const std::string& mid) const override { return mid == restart_mid; }
  bool IsIceRestartPending(const std::string&) const override { return false; }
  std::optional<rtc::SSLRole> DtlsRoleOfMid(const std::string&) const override {
    return dtls_role;
  }

  std::unique_ptr<webrtc::SessionDescriptionInterface> local;
  std::unique_ptr<webrtc::SessionDescriptionInterface> remote;
  std::string restart_mid;
  std::optional<rtc::SSLRole> dtls_role;
};

class RecordingObserver : public webrtc::CreateSessionDescriptionObserver {
 public:
  void OnSuccess(webrtc::SessionDescriptionInterface* desc) override {
    descriptions.emplace_back(desc);
    events.push_back("success " + desc->session_version());
  }
  void OnFailure(webrtc::RTCError error) override {
    events.push_back(std::string("failure ") + error.message());
    EXPECT_EQ(error.type(), webrtc::RTCErrorType::INTERNAL_ERROR);
  }
  std::vector<std::string> events;
  std::vector<std::unique_ptr<webrtc::SessionDescriptionInterface>> descriptions;
};

class ManualGenerator : public rtc::RTCCertificateGeneratorInterface {
 public:
  void GenerateCertificateAsync(
      const std::optional<uint64_t>&,
      const rtc::scoped_refptr<rtc::RTCCertificateGeneratorCallback>& callback) override {
    *pending = callback;
  }
  rtc::scoped_refptr<rtc::RTCCertificateGeneratorCallback>* pending;
};

NegotiationOptions AudioVideo() {
  NegotiationOptions options;
  options.bundle = true;
  options.sections.emplace_back(cricket::MEDIA_TYPE_AUDIO, "audio",
                                RtpTransceiverDirection::kSendRecv, false);
  options.sections.emplace_back(cricket::MEDIA_TYPE_VIDEO, "video",
                                RtpTransceiverDirection::kSendRecv, false);
  options.sections[0].AddAudioSectionSender("a0", {"s"});
  return options;
}

struct FactoryFixture {
  rtc::AutoThread signaling;
  FakeStateProvider provider;
  std::vector<std::string> certificates_installed;
  rtc::scoped_refptr<rtc::RefCountedObject<RecordingObserver>> observer =
      rtc::make_ref_counted<RecordingObserver>();

  std::unique_ptr<webrtc::WebRtcSessionDescriptionFactory> Make(
      std::unique_ptr<rtc::RTCCertificateGeneratorInterface> generator,
      rtc::scoped_refptr<rtc::RTCCertificate> certificate) {
    return std::make_unique<webrtc::WebRtcSessionDescriptionFactory>(
        &signaling, &provider, "777", std::move(generator), certificate,
        [this](const rtc::scoped_refptr<rtc::RTCCertificate>&) {
          certificates_installed.push_back("installed");
          observer->events.push_back("certificate");
        });
  }
  // Messages posted while handling others are served by the next turn.
  void Deliver() {
    for (int i = 0; i < 4; ++i) signaling.ProcessMessages(0);
  }
};

TEST(SessionDescriptionFactory, WithoutDtlsOffersAreMadeAtOnceAndDeliveredLater) {
  FactoryFixture f;
  auto factory = f.Make(nullptr, nullptr);
  EXPECT_EQ(factory->SdesPolicy(), cricket::SEC_REQUIRED);
  EXPECT_EQ(factory->certificate_request_state(),
            webrtc::WebRtcSessionDescriptionFactory::CERTIFICATE_NOT_NEEDED);
  factory->CreateOffer(f.observer.get(), {}, AudioVideo());
  EXPECT_TRUE(f.observer->events.empty());  // never inside the call
  f.Deliver();
  ASSERT_EQ(f.observer->events, std::vector<std::string>{"success 2"});
  const auto* desc = f.observer->descriptions[0]->description();
  EXPECT_EQ(desc->GetTransportDescriptionByName("audio")->identity_fingerprint, nullptr);
  EXPECT_FALSE(desc->contents()[0].media_description()->cryptos().empty());
  EXPECT_EQ(f.observer->descriptions[0]->session_id(), "777");
}

TEST(SessionDescriptionFactory, ConstructorCertificateIsInstalledBeforeQueuedOffers) {
  FactoryFixture f;
  corvane_test::RtcLogCapture log(rtc::LS_INFO);
  auto factory = f.Make(nullptr, rtc::RTCCertificate::Create(rtc::SSLIdentity::Create("f")));
  EXPECT_EQ(factory->SdesPolicy(), cricket::SEC_DISABLED);
  factory->CreateOffer(f.observer.get(), {}, AudioVideo());
  EXPECT_EQ(factory->certificate_request_state(),
            webrtc::WebRtcSessionDescriptionFactory::CERTIFICATE_WAITING);
  f.Deliver();
  EXPECT_TRUE(log.Contains("Using certificate supplied to the constructor."));
  ASSERT_EQ(f.observer->events, (std::vector<std::string>{"certificate", "success 2"}));
  EXPECT_NE(f.observer->descriptions[0]->description()->GetTransportDescriptionByName("video")
                ->identity_fingerprint,
            nullptr);
}

TEST(SessionDescriptionFactory, GeneratorFailureFailsQueuedAndLaterRequests) {
  FactoryFixture f;
  rtc::scoped_refptr<rtc::RTCCertificateGeneratorCallback> pending;
  auto generator = std::make_unique<ManualGenerator>();
  generator->pending = &pending;
  auto factory = f.Make(std::move(generator), nullptr);
  ASSERT_TRUE(pending);
  f.provider.remote = sdp_test::Read(
      webrtc::WriteSdpText(*sdp_test::Wrap(
          sdp_test::BuilderFixture().builder.CreateOffer(AudioVideo(), nullptr), SdpType::kOffer)),
      SdpType::kOffer);
  ASSERT_TRUE(f.provider.remote);
  factory->CreateOffer(f.observer.get(), {}, AudioVideo());
  factory->CreateAnswer(f.observer.get(), AudioVideo());
  pending->OnFailure();
  factory->CreateOffer(f.observer.get(), {}, AudioVideo());
  f.Deliver();
  EXPECT_EQ(f.observer->events,
            (std::vector<std::string>{
                "failure CreateOffer failed because DTLS identity request failed",
                "failure CreateAnswer failed because DTLS identity request failed",
                "failure CreateOffer failed because DTLS identity request failed"}));
}

TEST(SessionDescriptionFactory, EarlyCheckTable) {
  struct Case {
    const char* name;
    bool answer;
    bool duplicate_tracks;
    int remote;  // 0 none, 1 offer, 2 answer
    const char* expected;
  };
  const Case cases[] = {
      {"offer with duplicate track ids", false, true, 0,
       "failure CreateOffer called with invalid session options"},
      {"answer with duplicate track ids", true, true, 1,
       "failure CreateAnswer called with invalid session options."},
      {"answer before a remote description", true, false, 0,
       "failure CreateAnswer can't be called before SetRemoteDescription."},
      {"answer to an answer", true, false, 2,
       "failure CreateAnswer failed because remote_description is not an offer."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FactoryFixture f;
    auto factory = f.Make(nullptr, nullptr);
    if (c.remote != 0) {
      sdp_test::BuilderFixture remote(false);
      f.provider.remote = sdp_test::Wrap(remote.builder.CreateOffer(AudioVideo(), nullptr),
                                         c.remote == 1 ? SdpType::kOffer : SdpType::kAnswer);
    }
    NegotiationOptions options = AudioVideo();
    if (c.duplicate_tracks) options.sections[1].AddVideoSectionSender("a0", {"s"}, {}, {}, 1);
    if (c.answer) {
      factory->CreateAnswer(f.observer.get(), options);
    } else {
      factory->CreateOffer(f.observer.get(), {}, options);
    }
    f.Deliver();
    EXPECT_EQ(f.observer->events, std::vector<std::string>{c.expected});
  }
}

TEST(SessionDescriptionFactory, VersionsGrowOnlyWithMadeDescriptionsAndDtlsRolesCarryOver) {
  FactoryFixture f;
  auto factory = f.Make(nullptr, rtc::RTCCertificate::Create(rtc::SSLIdentity::Create("f")));
  f.Deliver();
  factory->CreateOffer(f.observer.get(), {}, AudioVideo());
  // A section of no media kind cannot be built: the offer fails.
  NegotiationOptions failing = AudioVideo();
  failing.sections[1].media_type = cricket::MEDIA_TYPE_UNSUPPORTED;
  factory->CreateOffer(f.observer.get(), {}, failing);

  sdp_test::BuilderFixture remote;
  f.provider.remote = sdp_test::Read(
      webrtc::WriteSdpText(*sdp_test::Wrap(remote.builder.CreateOffer(AudioVideo(), nullptr),
                                           SdpType::kOffer)),
      SdpType::kOffer);
  f.provider.dtls_role = rtc::SSL_SERVER;
  NegotiationOptions answer_options = AudioVideo();
  answer_options.sections[0].senders.clear();
  factory->CreateAnswer(f.observer.get(), answer_options);
  f.Deliver();
  ASSERT_EQ(f.observer->events,
            (std::vector<std::string>{"certificate", "success 2",
                                      "failure Failed to initialize the offer.", "success 3"}));
  EXPECT_EQ(f.observer->descriptions[1]->GetType(), SdpType::kAnswer);
  EXPECT_EQ(f.observer->descriptions[1]->description()->GetTransportDescriptionByName("audio")
                ->connection_role,
            cricket::CONNECTIONROLE_PASSIVE);
}

TEST(SessionDescriptionFactory, OfferKeepsLocalCandidatesUnlessCredentialsAreNew) {
  FactoryFixture f;
  auto factory = f.Make(nullptr, nullptr);
  sdp_test::BuilderFixture local(false);
  auto local_desc = sdp_test::Wrap(local.builder.CreateOffer(AudioVideo(), nullptr), SdpType::kOffer);
  cricket::Candidate c(1, "udp", rtc::SocketAddress("1.2.3.4", 9), 5, "", "", "local", 0, "f");
  webrtc::JsepIceCandidate audio("audio", 0, c);
  webrtc::JsepIceCandidate video("video", 1, c);
  ASSERT_TRUE(local_desc->AddCandidate(&audio));
  ASSERT_TRUE(local_desc->AddCandidate(&video));
  f.provider.local = std::move(local_desc);
  f.provider.restart_mid = "video";
  NegotiationOptions options = AudioVideo();
  options.bundle = false;
  factory->CreateOffer(f.observer.get(), {}, options);
  f.Deliver();
  ASSERT_EQ(f.observer->descriptions.size(), 1u);
  EXPECT_EQ(f.observer->descriptions[0]->candidates(0)->count(), 1u);
  EXPECT_EQ(f.observer->descriptions[0]->candidates(1)->count(), 0u);
}

TEST(SessionDescriptionFactory, DestructionDeliversPendingResultsAndDropsTheCertificate) {
  FactoryFixture f;
  {
    auto factory = f.Make(nullptr, rtc::RTCCertificate::Create(rtc::SSLIdentity::Create("f")));
    factory->CreateOffer(f.observer.get(), {}, AudioVideo());
  }
  EXPECT_EQ(f.observer->events,
            std::vector<std::string>{"failure CreateOffer failed because the session was shut down"});
  EXPECT_TRUE(f.certificates_installed.empty());

  FactoryFixture g;
  {
    auto factory = g.Make(nullptr, nullptr);
    factory->CreateOffer(g.observer.get(), {}, AudioVideo());
    EXPECT_TRUE(g.observer->events.empty());
  }
  EXPECT_EQ(g.observer->events, std::vector<std::string>{"success 2"});
  g.Deliver();
  EXPECT_EQ(g.observer->events.size(), 1u);
}

}  // namespace

namespace {

// The certificate-ready callback may destroy the factory; the queued offer
// then fails as shut down and nothing of the factory is touched afterwards.
TEST(SessionDescriptionFactory, CertificateCallbackMayDestroyTheFactory) {
  FactoryFixture f;
  std::unique_ptr<webrtc::WebRtcSessionDescriptionFactory> factory;
  factory = std::make_unique<webrtc::WebRtcSessionDescriptionFactory>(
      &f.signaling, &f.provider, "777", nullptr,
      rtc::RTCCertificate::Create(rtc::SSLIdentity::Create("f")),
      [&factory](const rtc::scoped_refptr<rtc::RTCCertificate>&) { factory.reset(); });
  factory->CreateOffer(f.observer.get(), {}, AudioVideo());
  f.Deliver();
  EXPECT_EQ(factory, nullptr);
  EXPECT_EQ(f.observer->events,
            std::vector<std::string>{"failure CreateOffer failed because the session was shut down"});
}

// The certificate callback waits on the network thread, which lets calls
// from other threads run here meanwhile: an offer asked for then still gets
// the certificate's fingerprint and no SDES crypto, in the order asked.
TEST(SessionDescriptionFactory, OfferAskedForWhileTheCertificateIsInstalledIsSecured) {
  FactoryFixture f;
  rtc::scoped_refptr<rtc::RTCCertificateGeneratorCallback> pending;
  auto generator = std::make_unique<ManualGenerator>();
  generator->pending = &pending;
  std::unique_ptr<webrtc::WebRtcSessionDescriptionFactory> factory;
  factory = std::make_unique<webrtc::WebRtcSessionDescriptionFactory>(
      &f.signaling, &f.provider, "777", std::move(generator), nullptr,
      [&](const rtc::scoped_refptr<rtc::RTCCertificate>&) {
        f.observer->events.push_back("certificate");
        factory->CreateOffer(f.observer.get(), {}, AudioVideo());
      });
  ASSERT_TRUE(pending);
  factory->CreateOffer(f.observer.get(), {}, AudioVideo());
  pending->OnSuccess(rtc::RTCCertificate::Create(rtc::SSLIdentity::Create("g")));
  f.Deliver();
  ASSERT_EQ(f.observer->events,
            (std::vector<std::string>{"certificate", "success 2", "success 3"}));
  for (const auto& made : f.observer->descriptions) {
    const auto* desc = made->description();
    EXPECT_NE(desc->GetTransportDescriptionByName("audio")->identity_fingerprint, nullptr);
    EXPECT_TRUE(desc->contents()[0].media_description()->cryptos().empty());
  }
}

}  // namespace
