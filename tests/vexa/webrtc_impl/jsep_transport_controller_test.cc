// The transport controller's stacks per media section: which RTP-level
// transport each section gets, pre-connected transports and their keys,
// the MID table and its end.
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "p2p/base/dtls_transport.h"
#include "src/vexa/webrtc_impl/webrtc/pc/jsep_transport_controller.h"
#include "tests/fakes/rtc_log_capture.h"
#include "tests/p2p/in_memory_ice_transport.h"
#include "webrtc/rtc_base/srtp_crypto_suite.h"
#include "webrtc/rtc_base/thread.h"

namespace webrtc {
namespace {

// The pre-ICE factory of a connected signaling link, as a double: in-memory
// ICE transports, DTLS transports that may carry SDES keys of their own.
class PreIceFactoryDouble : public PreIceTransportFactory {
 public:
  explicit PreIceFactoryDouble(rtc::Thread* thread) : thread_(thread) {}
  std::unique_ptr<cricket::IceTransportInternal> CreateIceTransport(const std::string& name,
                                                                    int component) override {
    ++ice_requests;
    return std::make_unique<corvane_test::InMemoryIceTransport>(name, component, thread_);
  }
  std::shared_ptr<cricket::DtlsTransportInternal> CreateDtlsTransport(
      std::unique_ptr<cricket::IceTransportInternal> ice, const CryptoOptions& options,
      const std::string& conn_id) override {
    last_conn_id = conn_id;
    if (refuse) return nullptr;
    auto dtls = std::make_shared<cricket::DtlsTransport>(std::move(ice), options);
    if (with_keys) {
      dtls->SetSdesKeys(rtc::kSrtpAes128CmSha1_80, std::vector<uint8_t>(30, 7),
                        std::vector<uint8_t>(30, 8));
    }
    made.push_back(dtls);
    return dtls;
  }
  cricket::IceRole GetIceRole() const override { return cricket::ICEROLE_CONTROLLED; }
  vexa::VXReliableMessageChannel* GetReliableMessageSource() override { return nullptr; }

  bool refuse = false;
  bool with_keys = false;
  int ice_requests = 0;
  std::string last_conn_id;
  std::vector<std::shared_ptr<cricket::DtlsTransport>> made;

 private:
  rtc::Thread* thread_;
};

struct ObserverDouble : JsepTransportController::Observer {
  struct Change {
    std::string mid;
    bool has_rtp;
    bool has_dtls;
  };
  std::vector<Change> changes;
  bool OnTransportChanged(const std::string& mid, vexa::VXNetRtpTransportInternal* rtp,
                          cricket::DtlsTransportInternal* dtls, void*) override {
    changes.push_back({mid, rtp != nullptr, dtls != nullptr});
    return true;
  }
  void create_receive_stream_n(const std::vector<vexa::VXStreamStartRecord>&) override {}
  void on_packet_active_stream_n(uint32_t) override {}
};

cricket::ContentInfo Section(const std::string& mid, bool with_crypto, bool data = false) {
  cricket::ContentInfo c;
  c.name = mid;
  if (data) {
    c.description = std::make_unique<cricket::DataContentDescription>();
  } else {
    c.description = std::make_unique<cricket::AudioContentDescription>();
  }
  if (with_crypto) {
    c.description->AddCrypto(cricket::CryptoParams{1, "AES_CM_128_HMAC_SHA1_80",
                                                   "inline:" + std::string(40, 'A'), ""});
  }
  return c;
}

enum class Kind { kPlain, kSdes, kDtlsSrtp };

Kind KindOf(vexa::VXNetRtpTransportInternal* t) {
  if (dynamic_cast<DtlsSrtpTransport*>(t)) return Kind::kDtlsSrtp;
  if (dynamic_cast<SrtpTransport*>(t)) return Kind::kSdes;
  return Kind::kPlain;
}

class JsepTransportControllerTest : public ::testing::Test {
 protected:
  std::unique_ptr<JsepTransportController> Make(JsepTransportController::Config config) {
    config.pre_ice_transport_factory = &factory_;
    config.transport_observer = &observer_;
    return std::make_unique<JsepTransportController>(&thread_, &thread_, nullptr, nullptr,
                                                     std::move(config));
  }

  rtc::AutoThread thread_;
  PreIceFactoryDouble factory_{&thread_};
  ObserverDouble observer_;
};

TEST_F(JsepTransportControllerTest, RtpLevelTransportFollowsEncryptionCryptoLinesAndKeys) {
  struct Case {
    const char* name;
    bool disable_encryption;
    bool crypto_lines;
    bool dtls_has_keys;
    Kind kind;
    bool active_at_creation;
  };
  const Case cases[] = {
      {"default", false, false, false, Kind::kDtlsSrtp, false},
      {"crypto lines", false, true, false, Kind::kSdes, false},
      {"encryption off", true, false, false, Kind::kPlain, false},
      {"encryption off, transport keys", true, false, true, Kind::kSdes, true},
      {"transport keys", false, false, true, Kind::kSdes, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    factory_.with_keys = c.dtls_has_keys;
    JsepTransportController::Config config;
    config.disable_encryption = c.disable_encryption;
    config.conn_id = "conn-7";
    auto controller = Make(config);
    ASSERT_TRUE(controller->MaybeCreateJsepTransport(Section("audio", c.crypto_lines)).ok());
    vexa::VXNetRtpTransportInternal* rtp = controller->GetRtpTransport("audio");
    ASSERT_NE(rtp, nullptr);
    EXPECT_EQ(KindOf(rtp), c.kind);
    EXPECT_EQ(rtp->IsSrtpActive(), c.active_at_creation);
    EXPECT_EQ(factory_.last_conn_id, "conn-7");
    ASSERT_NE(controller->GetDtlsTransport("audio"), nullptr);
    EXPECT_TRUE(controller->GetDtlsTransport("audio")->bound_to_controller());
    EXPECT_EQ(controller->GetDtlsTransport("audio")->is_dtls_inactive(), c.kind != Kind::kDtlsSrtp)
        << "plain RTP and SDES run without DTLS";
    EXPECT_EQ(controller->GetDtlsTransport("audio")->get_ice_transport()->GetIceRole(),
              cricket::ICEROLE_CONTROLLED)
        << "the factory's role for a transport without one";
  }
}

TEST_F(JsepTransportControllerTest, CreationErrorsLeaveNothingBehind) {
  auto controller = Make(JsepTransportController::Config());
  controller->SetLocalCertificate(rtc::RTCCertificate::Create(rtc::SSLIdentity::Create("c")));
  RTCError error = controller->MaybeCreateJsepTransport(Section("audio", true));
  EXPECT_EQ(error.type(), RTCErrorType::INVALID_PARAMETER);
  EXPECT_EQ(std::string(error.message()), "SDES and DTLS-SRTP cannot be enabled at the same time.");
  EXPECT_EQ(controller->transport_count(), 0u);

  ASSERT_TRUE(controller->MaybeCreateJsepTransport(Section("video", false)).ok());
  const auto observer = controller->GetReliableMessageObserver();
  ASSERT_NE(observer, nullptr);
  factory_.refuse = true;
  error = controller->MaybeCreateJsepTransport(Section("audio", false));
  EXPECT_EQ(error.type(), RTCErrorType::INTERNAL_ERROR);
  EXPECT_EQ(std::string(error.message()), "external transport is nullptr");
  EXPECT_EQ(controller->GetReliableMessageObserver(), observer) << "kept";
  EXPECT_EQ(controller->GetRtpTransport("audio"), nullptr);

  // A second description for a section with a stack creates nothing.
  factory_.refuse = false;
  const int requests = factory_.ice_requests;
  const size_t changes = observer_.changes.size();
  ASSERT_TRUE(controller->MaybeCreateJsepTransport(Section("video", false)).ok());
  EXPECT_EQ(factory_.ice_requests, requests);
  EXPECT_EQ(observer_.changes.size(), changes);
}

TEST_F(JsepTransportControllerTest, RtcpPairOnlyForRtpSectionsUnderNegotiate) {
  JsepTransportController::Config config;
  config.rtcp_mux_policy = JsepTransportController::kRtcpMuxPolicyNegotiate;
  auto controller = Make(config);
  ASSERT_TRUE(controller->MaybeCreateJsepTransport(Section("audio", false)).ok());
  ASSERT_TRUE(controller->MaybeCreateJsepTransport(Section("data", false, true)).ok());
  const auto dtls = controller->GetDtlsTransports();
  ASSERT_EQ(dtls.size(), 3u);  // audio RTP, audio RTCP, data: in name order
  EXPECT_EQ(dtls[0]->get_ice_transport()->component(), 1);
  EXPECT_EQ(dtls[1]->get_ice_transport()->component(), 2);
  EXPECT_EQ(dtls[2]->get_ice_transport()->transport_name(), "data");
  EXPECT_FALSE(controller->GetRtpTransport("audio")->rtcp_mux_enabled());
  EXPECT_TRUE(controller->GetRtpTransport("data")->rtcp_mux_enabled());
}

TEST_F(JsepTransportControllerTest, DestroyAllTransportsEmptiesTheMidTable) {
  auto controller = Make(JsepTransportController::Config());
  ASSERT_TRUE(controller->MaybeCreateJsepTransport(Section("audio", false)).ok());
  // "video" joins the audio stack, as under BUNDLE.
  ASSERT_TRUE(controller->SetTransportForMid("video", controller->GetJsepTransportByName("audio")));
  EXPECT_EQ(controller->GetRtpTransport("video"), controller->GetRtpTransport("audio"));
  controller->MaybeDestroyJsepTransport("audio");
  EXPECT_EQ(controller->transport_count(), 1u) << "still used";
  observer_.changes.clear();

  controller->DestroyAllTransports();
  EXPECT_EQ(controller->transport_count(), 0u);
  EXPECT_EQ(controller->mid_count(), 0u);
  EXPECT_EQ(controller->GetRtpTransport("video"), nullptr);
  EXPECT_EQ(controller->LookupDtlsTransportByMid("video"), nullptr);
  ASSERT_EQ(observer_.changes.size(), 2u);
  EXPECT_EQ(observer_.changes[0].mid, "audio");
  EXPECT_EQ(observer_.changes[1].mid, "video");
  EXPECT_FALSE(observer_.changes[1].has_rtp);
  EXPECT_EQ(controller->GetReliableMessageObserver(), nullptr);
}

TEST_F(JsepTransportControllerTest, PreIceLinkGetsNoIceConfigAndCandidatesForUnknownNames) {
  corvane_test::RtcLogCapture log(rtc::LS_WARNING);
  auto controller = Make(JsepTransportController::Config());
  ASSERT_TRUE(controller->MaybeCreateJsepTransport(Section("audio", false)).ok());
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "try to set ice config when use pre ice, ignore the config"),
            1);
  cricket::Candidate good;
  good.set_component(1);
  good.set_protocol("udp");
  good.set_address(rtc::SocketAddress("127.0.0.1", 5000));
  EXPECT_TRUE(controller->AddRemoteCandidates("nothing", {good}).ok());
  EXPECT_EQ(log.Count(rtc::LS_WARNING,
                      "Not adding candidate because the JsepTransport doesn't exist. Ignore it."),
            1);
  EXPECT_EQ(controller->AddRemoteCandidates("audio", {good}).type(),
            RTCErrorType::INVALID_STATE);

  // Candidate checks, before anything is added.
  struct Case {
    const char* address;
    int port;
    const char* protocol;
    const char* tcptype;
    const char* error;
  };
  const Case cases[] = {
      {"0.0.0.0", 5000, "udp", "", "candidate has address of zero"},
      {"10.0.0.1", 1000, "udp", "", "candidate has port below 1024, but not 80 or 443"},
      {"10.0.0.1", 443, "udp", "", "candidate has port of 80 or 443 with private IP address"},
      {"8.8.8.8", 443, "udp", "", nullptr},
      {"10.0.0.1", 9, "tcp", "active", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address) + ":" + std::to_string(c.port));
    cricket::Candidate candidate = good;
    candidate.set_address(rtc::SocketAddress(c.address, c.port));
    candidate.set_protocol(c.protocol);
    candidate.set_tcptype(c.tcptype);
    const RTCError error = controller->AddRemoteCandidates("nothing", {candidate});
    if (c.error) {
      EXPECT_EQ(std::string(error.message()), c.error);
    } else {
      EXPECT_TRUE(error.ok());
    }
  }
  cricket::TransportStats stats;
  EXPECT_FALSE(controller->GetStats("nothing", &stats));
  EXPECT_FALSE(controller->GetDtlsRole("audio").has_value());
}

struct SwitchWatch : sigslot::has_slots<> {
  std::vector<bool> switched;
  void On(bool p2p) { switched.push_back(p2p); }
};

// A replacement DTLS transport that finished its handshake elsewhere comes
// with its keys: the section's transports move onto it and SRTP is keyed
// from it at once; the old one is no longer marked bound.
TEST_F(JsepTransportControllerTest, ReplacementDtlsTransportIsTakenOverWithItsKeys) {
  auto controller = Make(JsepTransportController::Config());
  ASSERT_TRUE(controller->MaybeCreateJsepTransport(Section("audio", false)).ok());
  vexa::VXNetRtpTransportInternal* rtp = controller->GetRtpTransport("audio");
  ASSERT_EQ(KindOf(rtp), Kind::kDtlsSrtp);
  EXPECT_FALSE(rtp->IsSrtpActive());
  cricket::DtlsTransportInternal* old_transport = controller->GetDtlsTransport("audio");
  rtc::scoped_refptr<DtlsTransport> handle = controller->LookupDtlsTransportByMid("audio");

  auto next = std::make_shared<cricket::DtlsTransport>(
      std::make_unique<corvane_test::InMemoryIceTransport>("audio", 1, &thread_),
      CryptoOptions());
  ASSERT_TRUE(next->SetSdesKeys(rtc::kSrtpAes128CmSha1_80, std::vector<uint8_t>(30, 3),
                                std::vector<uint8_t>(30, 4)));
  old_transport->SwitchDtlsTransport(next);
  EXPECT_EQ(rtp->rtp_packet_transport(), next.get());
  EXPECT_EQ(handle->internal(), next.get());
  EXPECT_EQ(controller->GetDtlsTransport("audio"), next.get());
  EXPECT_TRUE(rtp->IsSrtpActive()) << "keyed from the replacement";
  EXPECT_FALSE(old_transport->bound_to_controller());
  EXPECT_TRUE(next->bound_to_controller());
  EXPECT_FALSE(next->SignalSwitchDtlsTransport.is_empty()) << "wired";

  // The path notice reaches the signaling thread; a destroyed packet
  // transport is detached from the RTP transport.
  SwitchWatch watch;
  controller->SignalRtpTransportSwitched.connect(&watch, &SwitchWatch::On);
  next->notify_rtp_transport_switched(1);
  next->notify_rtp_transport_switched(2);
  for (int i = 0; i < 100 && watch.switched.size() < 2; ++i) thread_.ProcessMessages(10);
  EXPECT_EQ(watch.switched, (std::vector<bool>{true, false}));
  handle = nullptr;
  controller->DestroyAllTransports();
  EXPECT_EQ(next.use_count(), 1) << "the controller let go of it";
  next.reset();
}

// A description of audio and video sections; `group` lists the BUNDLE MIDs
// (none: no group).
std::unique_ptr<cricket::SessionDescription> TwoSections(const std::vector<std::string>& group,
                                                         bool mux = true,
                                                         const std::string& ufrag = "ufrag") {
  auto d = std::make_unique<cricket::SessionDescription>();
  for (const char* mid : {"audio", "video"}) {
    auto media = std::make_unique<cricket::AudioContentDescription>();
    media->set_rtcp_mux(mux);
    d->AddContent(mid, cricket::MediaProtocolType::kRtp, false, std::move(media));
    cricket::TransportDescription td;
    td.ice_ufrag = ufrag;
    td.ice_pwd = std::string(22, 'p');
    td.connection_role = cricket::CONNECTIONROLE_ACTPASS;
    d->AddTransportInfo(cricket::TransportInfo(mid, td));
  }
  if (!group.empty()) {
    cricket::ContentGroup bundle(cricket::GROUP_TYPE_BUNDLE);
    for (const std::string& mid : group) bundle.AddContentName(mid);
    d->AddGroup(bundle);
  }
  return d;
}

TEST_F(JsepTransportControllerTest, DescriptionChecks) {
  struct Case {
    const char* name;
    int bundle_policy;
    std::vector<std::string> group;
    bool mux;
    std::string ufrag;
    const char* error;
  };
  const Case cases[] = {
      {"bundle names an unknown MID", 0, {"audio", "data"}, true, "ufrag",
       "The BUNDLE group contains MID:data matching no m= section."},
      {"max-bundle without a group", 1, {}, true, "ufrag",
       "max-bundle is used but no bundle group found."},
      {"rtcp-mux required", 0, {}, false, "ufrag",
       "The m= section:audio is invalid. RTCP-MUX is not enabled when it is required."},
      {"bad ICE credentials, wrapped", 0, {}, true, "abc",
       "Failed to apply the description for audio: Invalid ice-ufrag or ice-pwd length."},
      {"max-bundle, one stack", 1, {"audio", "video"}, true, "ufrag", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsepTransportController::Config config;
    config.bundle_policy = c.bundle_policy;
    config.disable_encryption = true;
    auto controller = Make(config);
    const auto offer = TwoSections(c.group, c.mux, c.ufrag);
    const RTCError error = controller->SetLocalDescription(SdpType::kOffer, offer.get());
    if (c.error) {
      EXPECT_EQ(error.type(), RTCErrorType::INVALID_PARAMETER);
      EXPECT_EQ(std::string(error.message()), c.error);
    } else {
      ASSERT_TRUE(error.ok()) << error.message();
      EXPECT_EQ(controller->transport_count(), 1u);
      EXPECT_EQ(controller->GetRtpTransport("video"), controller->GetRtpTransport("audio"));
    }
  }
}

TEST_F(JsepTransportControllerTest, AnswerMayNotBundleWhatWasNotOfferedAndRejectingTheTagEndsIt) {
  JsepTransportController::Config config;
  config.disable_encryption = true;
  auto controller = Make(config);
  const auto offer = TwoSections({"audio"});
  ASSERT_TRUE(controller->SetLocalDescription(SdpType::kOffer, offer.get()).ok());
  EXPECT_EQ(controller->transport_count(), 2u) << "an offer establishes no group";
  const auto bad_answer = TwoSections({"audio", "video"});
  EXPECT_EQ(std::string(controller->SetRemoteDescription(SdpType::kAnswer, bad_answer.get())
                            .message()),
            "The BUNDLE group in answer contains a MID that was not in the offered group.");

  auto controller2 = Make(config);
  const auto offer2 = TwoSections({"audio", "video"});
  ASSERT_TRUE(controller2->SetLocalDescription(SdpType::kOffer, offer2.get()).ok());
  const auto answer2 = TwoSections({"audio", "video"});
  ASSERT_TRUE(controller2->SetRemoteDescription(SdpType::kAnswer, answer2.get()).ok());
  ASSERT_NE(controller2->bundle_group(), nullptr);
  EXPECT_EQ(controller2->transport_count(), 1u) << "video joined the tag's stack";

  // A new offer rejecting the tag: both MIDs are told, the group ends and
  // the stack goes.
  auto rejecting = TwoSections({"audio", "video"});
  for (auto& content : rejecting->contents()) content.rejected = true;
  observer_.changes.clear();
  ASSERT_TRUE(controller2->SetLocalDescription(SdpType::kOffer, rejecting.get()).ok());
  EXPECT_EQ(controller2->bundle_group(), nullptr);
  EXPECT_EQ(controller2->transport_count(), 0u);
  EXPECT_EQ(controller2->mid_count(), 0u);
  ASSERT_GE(observer_.changes.size(), 3u);
  EXPECT_EQ(observer_.changes[0].mid, "audio");
  EXPECT_EQ(observer_.changes[1].mid, "audio");
  EXPECT_EQ(observer_.changes[2].mid, "video");
}

TEST_F(JsepTransportControllerTest, MediaTransportStateOfAStackReachesTheControllerAtOnce) {
  auto controller = Make(JsepTransportController::Config());
  ASSERT_TRUE(controller->MaybeCreateJsepTransport(Section("audio", false)).ok());
  struct Watch : sigslot::has_slots<> {
    int raised = 0;
    void On() { ++raised; }
  } watch;
  controller->SignalMediaTransportStateChanged.connect(&watch, &Watch::On);
  EXPECT_EQ(controller->GetMediaTransportState("audio"), 0) << "pending";
  controller->GetJsepTransportForMid("audio")->OnMediaTransportStateChanged(1);
  EXPECT_EQ(watch.raised, 1) << "at once, on the network thread";
  EXPECT_EQ(controller->GetMediaTransportState("audio"), 1);
  EXPECT_EQ(controller->GetMediaTransportState("video"), 0) << "no stack";
  // The factory is only stored: no media transport is ever made.
  controller->SetMediaTransportFactory(&watch);
  EXPECT_EQ(controller->GetMediaTransport("audio"), nullptr);
  controller->DestroyAllTransports();
  EXPECT_EQ(controller->GetMediaTransportState("audio"), 0);
  EXPECT_EQ(watch.raised, 1);
}

}  // namespace
}  // namespace webrtc
