// Media sections on the signaling link: two DTLS links connected before any
// description (the engine's and the access node's side), two transport
// controllers whose pre-ICE factory hands out views of them. The stacks
// are keyed from the links' handshake, carry RTP and RTCP both ways, drop
// and count tampered packets, and leave the links' ICE and DTLS sessions
// as they were.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "p2p/base/dtls_transport.h"
#include "rtc/media/signaling_link_transports.h"
#include "src/vexa/webrtc_impl/webrtc/pc/dtls_srtp_transport.h"
#include "src/vexa/webrtc_impl/webrtc/pc/jsep_transport_controller.h"
#include "src/vexa/webrtc_impl/webrtc/pc/srtp_transport.h"
#include "tests/fakes/fake_ice_connection_manager.h"
#include "tests/fakes/rtc_log_capture.h"
#include "tests/p2p/in_memory_ice_transport.h"
#include "tests/vexa/webrtc_impl/transport_test_support.h"
#include "webrtc/api/transport/stun.h"
#include "webrtc/rtc_base/ssl_fingerprint.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/time_utils.h"

namespace vedodado {
namespace {

constexpr int kLinkWaitMs = 15000;

// The link's ICE transport: counts every call that would steer its ICE
// session.
class CountingLinkIce : public corvane_test::InMemoryIceTransport {
 public:
  using InMemoryIceTransport::InMemoryIceTransport;
  void SetIceRole(cricket::IceRole role) override {
    ++steering;
    InMemoryIceTransport::SetIceRole(role);
  }
  void SetIceTiebreaker(uint64_t) override { ++steering; }
  void SetIceParameters(const cricket::IceParameters&) override { ++steering; }
  void SetRemoteIceParameters(const cricket::IceParameters&) override { ++steering; }
  void SetRemoteIceMode(cricket::IceMode) override { ++steering; }
  void SetIceConfig(const cricket::IceConfig&) override { ++steering; }
  void MaybeStartGathering() override { ++steering; }
  void AddRemoteCandidate(const cricket::Candidate&) override { ++steering; }
  void RemoveRemoteCandidate(const cricket::Candidate&) override { ++steering; }
  int steering = 0;
};

struct RecordingTransportObserver : webrtc::JsepTransportController::Observer {
  std::vector<std::string> mids;
  bool OnTransportChanged(const std::string& mid, vexa::VXNetRtpTransportInternal* rtp,
                          cricket::DtlsTransportInternal*, void*) override {
    if (rtp) mids.push_back(mid);
    return true;
  }
  void create_receive_stream_n(const std::vector<vexa::VXStreamStartRecord>&) override {}
  void on_packet_active_stream_n(uint32_t) override {}
};

// How the access answer secures the signaling link.
enum class LinkMode { kDtls, kSdes, kPlain };

// One end of the signaling link: its ICE and DTLS transports, connected by
// the link itself (certificates and fingerprints of its own, SDES keys from
// the access answer, or neither).
struct LinkEnd {
  LinkEnd(rtc::Thread* thread, rtc::SSLRole role, LinkMode mode = LinkMode::kDtls) {
    auto ice_transport = std::make_unique<CountingLinkIce>("link", 1, thread);
    ice = ice_transport.get();
    ice->SetIceRole(role == rtc::SSL_SERVER ? cricket::ICEROLE_CONTROLLING
                                            : cricket::ICEROLE_CONTROLLED);
    dtls = std::make_shared<cricket::DtlsTransport>(std::move(ice_transport),
                                                    webrtc::CryptoOptions());
    dtls->SignalReadPacket.connect(&reader, &Reader::On);
    if (mode == LinkMode::kPlain) {
      EXPECT_TRUE(dtls->set_dtls_inactive(true));
      return;
    }
    if (mode == LinkMode::kSdes) {
      // Each side's send key is the other's receive key.
      std::vector<uint8_t> mine(30, role == rtc::SSL_SERVER ? 0x11 : 0x22);
      std::vector<uint8_t> theirs(30, role == rtc::SSL_SERVER ? 0x22 : 0x11);
      EXPECT_TRUE(dtls->SetSdesKeys(1, mine, theirs));
      return;
    }
    cert = rtc::RTCCertificate::Create(rtc::SSLIdentity::Create("link"));
    EXPECT_TRUE(dtls->set_local_certificate(cert));
    EXPECT_TRUE(dtls->set_dtls_role(role));
  }
  bool Learn(const LinkEnd& peer) {
    auto fp = rtc::SSLFingerprint::CreateFromCertificate(*peer.cert);
    return dtls->set_remote_fingerprint(fp->algorithm, fp->digest.data(), fp->digest.size());
  }
  struct Reader : sigslot::has_slots<> {
    std::vector<std::string> app_data;
    void On(rtc::PacketTransportInternal*, const char* data, size_t len, const int64_t&,
            int flags) {
      if ((flags & cricket::PF_SRTP_BYPASS) == 0) app_data.emplace_back(data, len);
    }
  } reader;
  CountingLinkIce* ice;  // owned by dtls
  std::shared_ptr<cricket::DtlsTransport> dtls;
  rtc::scoped_refptr<rtc::RTCCertificate> cert;
};

// One side of the media session: a connection manager double whose current
// channel is the link end, the engine's factory over it, and a controller.
class MediaSide {
 public:
  MediaSide(rtc::Thread* thread, LinkEnd* link, const std::string& conn_id)
      : state_(std::make_shared<fakes::FakeConnectionState>()) {
    state_->connection_id = conn_id;
    state_->media_link = link->dtls;
    manager_ = std::make_shared<fakes::FakeConnectionManager>(state_);
    std::weak_ptr<ConnectionManagerInterface> weak = manager_;
    factory_ = std::make_shared<SignalingLinkTransportFactory>(
        [weak] { return weak.lock(); });
    webrtc::JsepTransportController::Config config;
    config.bundle_policy = 1;  // max-bundle
    config.transport_observer = &observer_;
    config.pre_ice_transport_factory = factory_.get();
    config.conn_id = conn_id;
    controller_ = std::make_unique<webrtc::JsepTransportController>(thread, thread, nullptr,
                                                                    nullptr, config);
    cert_ = rtc::RTCCertificate::Create(rtc::SSLIdentity::Create("media"));
    EXPECT_TRUE(controller_->SetLocalCertificate(cert_));
  }

  // Audio and video under BUNDLE, with ICE credentials and a fingerprint of
  // the media session's own, as a description carries them.
  std::unique_ptr<cricket::SessionDescription> Description(cricket::ConnectionRole role) const {
    return corvane_test::BundledAudioVideoDescription(ufrag_, pwd_, role, *cert_);
  }

  webrtc::JsepTransportController* controller() { return controller_.get(); }
  const RecordingTransportObserver& observer() const { return observer_; }
  fakes::FakeConnectionState& state() { return *state_; }

 private:
  std::shared_ptr<fakes::FakeConnectionState> state_;
  std::shared_ptr<fakes::FakeConnectionManager> manager_;
  std::shared_ptr<SignalingLinkTransportFactory> factory_;
  RecordingTransportObserver observer_;
  std::unique_ptr<webrtc::JsepTransportController> controller_;
  rtc::scoped_refptr<rtc::RTCCertificate> cert_;
  std::string ufrag_ = cricket::CreateRandomIceString(16);
  std::string pwd_ = cricket::CreateRandomIceString(24);
};

class SignalingLinkTransportsTest : public ::testing::Test {
 protected:
  bool WaitFor(const std::function<bool()>& done) {
    const int64_t deadline = rtc::TimeMillis() + kLinkWaitMs;
    while (!done()) {
      if (rtc::TimeMillis() > deadline) return false;
      thread_.ProcessMessages(5);
    }
    return true;
  }
  // The signaling link connects: ICE writable, DTLS handshake done.
  void ConnectLink() {
    corvane_test::InMemoryIceTransport::Link(engine_link_.ice, node_link_.ice);
    ASSERT_TRUE(engine_link_.Learn(node_link_));
    ASSERT_TRUE(node_link_.Learn(engine_link_));
    engine_link_.ice->SetReceiving(true);
    node_link_.ice->SetReceiving(true);
    engine_link_.ice->SetWritable(true);
    node_link_.ice->SetWritable(true);
    ASSERT_TRUE(WaitFor([&] {
      return engine_link_.dtls->get_dtls_state() == cricket::DtlsState::kConnected &&
             node_link_.dtls->get_dtls_state() == cricket::DtlsState::kConnected;
    }));
    ASSERT_TRUE(engine_link_.dtls->HasSrtpKeys());
  }

  rtc::AutoThread thread_;
  // A channel to an access node is the DTLS server.
  LinkEnd engine_link_{&thread_, rtc::SSL_SERVER};
  LinkEnd node_link_{&thread_, rtc::SSL_CLIENT};
};

TEST_F(SignalingLinkTransportsTest, SectionsRideTheConnectedLinkWithItsKeys) {
  ConnectLink();
  const uint32_t hellos_before = engine_link_.dtls->client_hello_count();
  const int steering_before = engine_link_.ice->steering;

  MediaSide engine(&thread_, &engine_link_, "conn-1");
  MediaSide node(&thread_, &node_link_, "conn-node");
  // The answer's roles and fingerprints differ from the link's own: they
  // stay off the link.
  const auto offer = engine.Description(cricket::CONNECTIONROLE_ACTPASS);
  const auto answer = node.Description(cricket::CONNECTIONROLE_PASSIVE);
  ASSERT_TRUE(engine.controller()->SetLocalDescription(webrtc::SdpType::kOffer, offer.get()).ok());
  ASSERT_TRUE(node.controller()->SetRemoteDescription(webrtc::SdpType::kOffer, offer.get()).ok());
  ASSERT_TRUE(node.controller()->SetLocalDescription(webrtc::SdpType::kAnswer, answer.get()).ok());
  ASSERT_TRUE(
      engine.controller()->SetRemoteDescription(webrtc::SdpType::kAnswer, answer.get()).ok());
  engine.controller()->MaybeStartGathering();
  cricket::Candidate candidate;
  candidate.set_component(1);
  candidate.set_protocol("udp");
  candidate.set_address(rtc::SocketAddress("127.0.0.1", 40000));
  EXPECT_TRUE(engine.controller()->AddRemoteCandidates("audio", {candidate}).ok());

  // One stack under the bundle tag, asked for with the connection id.
  EXPECT_EQ(engine.controller()->transport_count(), 1u);
  EXPECT_EQ(engine.observer().mids, (std::vector<std::string>{"audio", "video"}));
  EXPECT_EQ(engine.state().media_link_requests, std::vector<std::string>{"conn-1"});
  cricket::DtlsTransportInternal* dtls = engine.controller()->GetDtlsTransport("video");
  ASSERT_NE(dtls, nullptr);
  EXPECT_EQ(dtls->transport_name(), "audio");
  EXPECT_TRUE(dtls->bound_to_controller());
  EXPECT_EQ(dtls->get_dtls_state(), cricket::DtlsState::kConnected);
  EXPECT_TRUE(dtls->writable());
  EXPECT_EQ(engine.controller()->GetDtlsRole("audio"), rtc::SSL_SERVER) << "the link's role";

  // Keyed at creation from the link's handshake: the SDES kind, active at
  // once, with the keys the node's side of the link derived.
  vexa::VXNetRtpTransportInternal* rtp_engine = engine.controller()->GetRtpTransport("video");
  vexa::VXNetRtpTransportInternal* rtp_node = node.controller()->GetRtpTransport("video");
  auto* srtp_engine = dynamic_cast<webrtc::SrtpTransport*>(rtp_engine);
  auto* srtp_node = dynamic_cast<webrtc::SrtpTransport*>(rtp_node);
  ASSERT_NE(srtp_engine, nullptr);
  ASSERT_NE(srtp_node, nullptr);
  EXPECT_EQ(dynamic_cast<webrtc::DtlsSrtpTransport*>(rtp_engine), nullptr);
  EXPECT_TRUE(rtp_engine->IsSrtpActive());
  int suite = 0;
  int node_suite = 0;
  std::vector<uint8_t> send_key, recv_key, node_send, node_recv;
  ASSERT_TRUE(dtls->GetSrtpKeys(&suite, &send_key, &recv_key));
  ASSERT_TRUE(node_link_.dtls->GetSrtpKeys(&node_suite, &node_send, &node_recv));
  EXPECT_EQ(suite, node_suite);
  EXPECT_EQ(send_key, node_recv);
  EXPECT_EQ(recv_key, node_send);
  EXPECT_NE(send_key, recv_key);

  // The link was neither re-gathered nor re-keyed nor re-negotiated: the
  // set-up stopped at the views.
  auto* ice_view = dynamic_cast<SignalingLinkIceTransport*>(dtls->get_ice_transport());
  ASSERT_NE(ice_view, nullptr);
  EXPECT_GT(ice_view->ignored_setup_calls(), 0);
  EXPECT_GT(static_cast<SignalingLinkDtlsTransport*>(dtls)->ignored_setup_calls(), 0);
  EXPECT_EQ(engine_link_.ice->steering, steering_before);
  EXPECT_EQ(engine_link_.dtls->client_hello_count(), hellos_before);
  rtc::SSLRole link_role = rtc::SSL_CLIENT;
  ASSERT_TRUE(engine_link_.dtls->get_dtls_role(&link_role));
  EXPECT_EQ(link_role, rtc::SSL_SERVER);
  EXPECT_FALSE(engine_link_.dtls->is_dtls_inactive());
  EXPECT_EQ(engine_link_.dtls->get_dtls_state(), cricket::DtlsState::kConnected);

  // RTP one way, RTCP the other.
  corvane_test::RecordingSink audio_sink;
  corvane_test::RecordingSink video_sink;
  ASSERT_TRUE(rtp_node->RegisterRtpDemuxerSink(corvane_test::SsrcCriteria(111), &audio_sink));
  ASSERT_TRUE(rtp_node->RegisterRtpDemuxerSink(corvane_test::SsrcCriteria(222), &video_sink));
  for (uint32_t ssrc : {111u, 222u}) {
    const std::vector<uint8_t> p = corvane_test::MakeRtpPacket(9, ssrc, 300, 0x61);
    rtc::CopyOnWriteBuffer buffer(p.data(), p.size());
    ASSERT_TRUE(rtp_engine->SendRtpPacket(&buffer, rtc::PacketOptions(), 0));
  }
  ASSERT_TRUE(WaitFor([&] { return !audio_sink.seqs.empty() && !video_sink.seqs.empty(); }));
  EXPECT_EQ(video_sink.payloads[0], std::vector<uint8_t>(300, 0x61));
  const std::vector<uint8_t> wire = engine_link_.ice->sent().back().data;
  EXPECT_EQ(wire.size(), 12u + 300u + 10u) << "SRTP with an 80-bit tag on the link";

  struct RtcpWatch : sigslot::has_slots<> {
    std::vector<std::vector<uint8_t>> got;
    void On(rtc::CopyOnWriteBuffer* p, int64_t) {
      got.emplace_back(p->cdata(), p->cdata() + p->size());
    }
  } rtcp_at_engine;
  rtp_engine->SignalRtcpPacketReceived.connect(&rtcp_at_engine, &RtcpWatch::On);
  const std::vector<uint8_t> sr = corvane_test::MakeRtcpSenderReport(333);
  rtc::CopyOnWriteBuffer rtcp(sr.data(), sr.size());
  ASSERT_TRUE(rtp_node->SendRtcpPacket(&rtcp, rtc::PacketOptions(), 0));
  ASSERT_TRUE(WaitFor([&] { return rtcp_at_engine.got.size() == 1; }));
  EXPECT_EQ(rtcp_at_engine.got[0], sr);

  // A genuine packet altered on the way is dropped and counted.
  std::vector<uint8_t> forged = wire;
  forged[100] ^= 0x04;
  ASSERT_GT(engine_link_.dtls->SendPacket(reinterpret_cast<const char*>(forged.data()),
                                          forged.size(), rtc::PacketOptions(),
                                          cricket::PF_SRTP_BYPASS),
            0);
  ASSERT_TRUE(WaitFor([&] { return srtp_node->srtp_failure_count() == 1; }));
  EXPECT_EQ(video_sink.seqs.size(), 1u);

  // The link still carries the signaling channel's own data.
  const std::string text = "signaling after media";
  ASSERT_EQ(engine_link_.dtls->SendPacket(text.data(), text.size(), rtc::PacketOptions(), 0),
            static_cast<int>(text.size()));
  ASSERT_TRUE(WaitFor([&] { return !node_link_.reader.app_data.empty(); }));
  EXPECT_EQ(node_link_.reader.app_data.back(), text);
}

TEST_F(SignalingLinkTransportsTest, RtpLevelTransportFollowsHowTheLinkIsSecured) {
  enum class Kind { kPlain, kSdes, kDtlsSrtp };
  struct Case {
    const char* name;
    LinkMode mode;
    bool handshake;
    Kind kind;
    bool active;
    bool clear_on_wire;
  };
  const Case cases[] = {
      {"DTLS link after its handshake", LinkMode::kDtls, true, Kind::kSdes, true, false},
      {"DTLS link before its handshake", LinkMode::kDtls, false, Kind::kDtlsSrtp, false, false},
      {"SDES link", LinkMode::kSdes, false, Kind::kSdes, true, false},
      {"link without encryption", LinkMode::kPlain, false, Kind::kPlain, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    corvane_test::RtcLogCapture log(rtc::LS_WARNING);
    LinkEnd engine_end(&thread_, rtc::SSL_SERVER, c.mode);
    LinkEnd node_end(&thread_, rtc::SSL_CLIENT, c.mode);
    corvane_test::InMemoryIceTransport::Link(engine_end.ice, node_end.ice);
    if (c.handshake) {
      ASSERT_TRUE(engine_end.Learn(node_end));
      ASSERT_TRUE(node_end.Learn(engine_end));
    }
    for (LinkEnd* end : {&engine_end, &node_end}) {
      end->ice->SetReceiving(true);
      end->ice->SetWritable(true);
    }
    if (c.handshake) {
      ASSERT_TRUE(WaitFor([&] { return engine_end.dtls->HasSrtpKeys(); }));
    }
    MediaSide engine(&thread_, &engine_end, "conn-1");
    MediaSide node(&thread_, &node_end, "conn-node");
    const auto offer = engine.Description(cricket::CONNECTIONROLE_ACTPASS);
    const auto answer = node.Description(cricket::CONNECTIONROLE_PASSIVE);
    ASSERT_TRUE(
        engine.controller()->SetLocalDescription(webrtc::SdpType::kOffer, offer.get()).ok());
    ASSERT_TRUE(node.controller()->SetRemoteDescription(webrtc::SdpType::kOffer, offer.get()).ok());
    ASSERT_TRUE(
        node.controller()->SetLocalDescription(webrtc::SdpType::kAnswer, answer.get()).ok());
    ASSERT_TRUE(
        engine.controller()->SetRemoteDescription(webrtc::SdpType::kAnswer, answer.get()).ok());
    vexa::VXNetRtpTransportInternal* rtp = engine.controller()->GetRtpTransport("audio");
    ASSERT_NE(rtp, nullptr);
    const Kind kind = dynamic_cast<webrtc::DtlsSrtpTransport*>(rtp) ? Kind::kDtlsSrtp
                      : dynamic_cast<webrtc::SrtpTransport*>(rtp)    ? Kind::kSdes
                                                                     : Kind::kPlain;
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(rtp->IsSrtpActive(), c.active);
    // One warning per side, at set-up.
    EXPECT_EQ(log.Count(rtc::LS_WARNING, "Media of audio is sent without encryption (plain RTP)"),
              c.kind == Kind::kPlain ? 2 : 0);
    if (!c.active && !c.clear_on_wire) continue;
    // What one side sends the other receives; only the plain link shows the
    // payload on the wire.
    corvane_test::RecordingSink sink;
    ASSERT_TRUE(node.controller()->GetRtpTransport("audio")->RegisterRtpDemuxerSink(
        corvane_test::SsrcCriteria(111), &sink));
    const std::vector<uint8_t> p = corvane_test::MakeRtpPacket(5, 111, 200, 0x5a);
    rtc::CopyOnWriteBuffer buffer(p.data(), p.size());
    ASSERT_TRUE(rtp->SendRtpPacket(&buffer, rtc::PacketOptions(), 0));
    ASSERT_TRUE(WaitFor([&] { return !sink.payloads.empty(); }));
    EXPECT_EQ(sink.payloads[0], std::vector<uint8_t>(200, 0x5a));
    const std::vector<uint8_t> wire = engine_end.ice->sent().back().data;
    EXPECT_EQ(std::vector<uint8_t>(wire.begin() + 12, wire.begin() + 212) ==
                  std::vector<uint8_t>(200, 0x5a),
              c.clear_on_wire);
  }
}

TEST_F(SignalingLinkTransportsTest, SectionsMoveWithTheLinkToTheDirectPath) {
  ConnectLink();
  // The direct path: a second link, connected the same way.
  LinkEnd engine_direct(&thread_, rtc::SSL_CLIENT);
  LinkEnd node_direct(&thread_, rtc::SSL_SERVER);
  corvane_test::InMemoryIceTransport::Link(engine_direct.ice, node_direct.ice);
  ASSERT_TRUE(engine_direct.Learn(node_direct));
  ASSERT_TRUE(node_direct.Learn(engine_direct));
  for (LinkEnd* end : {&engine_direct, &node_direct}) {
    end->ice->SetReceiving(true);
    end->ice->SetWritable(true);
  }
  ASSERT_TRUE(WaitFor([&] { return engine_direct.dtls->HasSrtpKeys(); }));

  MediaSide engine(&thread_, &engine_link_, "conn-1");
  MediaSide node(&thread_, &node_link_, "conn-node");
  const auto offer = engine.Description(cricket::CONNECTIONROLE_ACTPASS);
  const auto answer = node.Description(cricket::CONNECTIONROLE_PASSIVE);
  ASSERT_TRUE(engine.controller()->SetLocalDescription(webrtc::SdpType::kOffer, offer.get()).ok());
  ASSERT_TRUE(node.controller()->SetRemoteDescription(webrtc::SdpType::kOffer, offer.get()).ok());
  ASSERT_TRUE(node.controller()->SetLocalDescription(webrtc::SdpType::kAnswer, answer.get()).ok());
  ASSERT_TRUE(
      engine.controller()->SetRemoteDescription(webrtc::SdpType::kAnswer, answer.get()).ok());
  struct SwitchWatch : sigslot::has_slots<> {
    std::vector<bool> direct;
    void On(bool p2p) { direct.push_back(p2p); }
  } switched;
  engine.controller()->SignalRtpTransportSwitched.connect(&switched, &SwitchWatch::On);

  // The signaling channel moves each side's link; the sections follow.
  engine_link_.dtls->SwitchDtlsTransport(engine_direct.dtls);
  node_link_.dtls->SwitchDtlsTransport(node_direct.dtls);
  engine_direct.dtls->notify_rtp_transport_switched(1);
  ASSERT_TRUE(WaitFor([&] { return !switched.direct.empty(); }));
  EXPECT_EQ(switched.direct, std::vector<bool>{true});
  auto* view = dynamic_cast<SignalingLinkDtlsTransport*>(
      engine.controller()->GetDtlsTransport("audio"));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->link(), engine_direct.dtls);
  EXPECT_EQ(view->transport_name(), "audio");
  EXPECT_TRUE(view->bound_to_controller());

  // Keys of the direct link: what the engine sends there the node reads.
  corvane_test::RecordingSink sink;
  ASSERT_TRUE(node.controller()->GetRtpTransport("audio")->RegisterRtpDemuxerSink(
      corvane_test::SsrcCriteria(111), &sink));
  const size_t sent_before = engine_direct.ice->sent().size();
  const size_t server_path_before = engine_link_.ice->sent().size();
  const std::vector<uint8_t> p = corvane_test::MakeRtpPacket(7, 111, 100, 0x33);
  rtc::CopyOnWriteBuffer buffer(p.data(), p.size());
  ASSERT_TRUE(engine.controller()->GetRtpTransport("audio")->SendRtpPacket(
      &buffer, rtc::PacketOptions(), 0));
  ASSERT_TRUE(WaitFor([&] { return !sink.payloads.empty(); }));
  EXPECT_EQ(sink.payloads[0], std::vector<uint8_t>(100, 0x33));
  EXPECT_EQ(engine_direct.ice->sent().size(), sent_before + 1);
  EXPECT_EQ(engine_link_.ice->sent().size(), server_path_before);
}

TEST_F(SignalingLinkTransportsTest, WithoutACurrentLinkTheSectionIsRefused) {
  ConnectLink();
  struct Case {
    const char* name;
    const char* current_id;
    const char* requested_id;
    bool has_link;
  };
  const Case cases[] = {
      {"another connection is current", "conn-2", "conn-1", true},
      {"no connection id yet", "conn-1", "", true},
      {"no current channel", "conn-1", "conn-1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MediaSide side(&thread_, &engine_link_, c.requested_id);
    side.state().connection_id = c.current_id;
    if (!c.has_link) side.state().media_link = nullptr;
    cricket::ContentInfo content;
    content.name = "audio";
    content.description = std::make_unique<cricket::AudioContentDescription>();
    webrtc::RTCError error = side.controller()->MaybeCreateJsepTransport(content);
    EXPECT_EQ(error.type(), webrtc::RTCErrorType::INTERNAL_ERROR);
    EXPECT_EQ(std::string(error.message()), "external transport is nullptr");
    EXPECT_EQ(side.controller()->transport_count(), 0u);
    EXPECT_EQ(side.controller()->GetRtpTransport("audio"), nullptr);
  }
  // No connection manager at all, and an ICE transport the factory did not
  // make: no transport either.
  SignalingLinkTransportFactory without_manager([] { return nullptr; });
  EXPECT_EQ(without_manager.CreateDtlsTransport(without_manager.CreateIceTransport("audio", 1),
                                                webrtc::CryptoOptions(), "conn-1"),
            nullptr);
  auto state = std::make_shared<fakes::FakeConnectionState>();
  state->connection_id = "conn-1";
  state->media_link = engine_link_.dtls;
  auto manager = std::make_shared<fakes::FakeConnectionManager>(state);
  SignalingLinkTransportFactory factory([manager] { return manager; });
  EXPECT_EQ(factory.CreateDtlsTransport(
                std::make_unique<corvane_test::InMemoryIceTransport>("audio", 1, &thread_),
                webrtc::CryptoOptions(), "conn-1"),
            nullptr);
  EXPECT_NE(factory.CreateDtlsTransport(factory.CreateIceTransport("audio", 1),
                                        webrtc::CryptoOptions(), "conn-1"),
            nullptr);
}

TEST_F(SignalingLinkTransportsTest, ViewFollowsTheLinkAndOutlivesNothing) {
  auto state = std::make_shared<fakes::FakeConnectionState>();
  state->connection_id = "conn-1";
  state->media_link = engine_link_.dtls;
  auto manager = std::make_shared<fakes::FakeConnectionManager>(state);
  SignalingLinkTransportFactory factory([manager] { return manager; });
  std::shared_ptr<cricket::DtlsTransportInternal> view = factory.CreateDtlsTransport(
      factory.CreateIceTransport("audio", 1), webrtc::CryptoOptions(), "conn-1");
  ASSERT_NE(view, nullptr);
  cricket::IceTransportInternal* ice = view->get_ice_transport();
  EXPECT_EQ(ice->transport_name(), "audio");
  EXPECT_EQ(ice->component(), 1);
  EXPECT_EQ(ice->GetIceRole(), cricket::ICEROLE_CONTROLLING) << "the link's role";
  EXPECT_FALSE(view->HasSrtpKeys()) << "before the link's handshake";

  struct Watch : sigslot::has_slots<> {
    std::vector<cricket::DtlsState> states;
    int writable_changes = 0;
    int ice_changes = 0;
    std::vector<int> switched;
    int destroyed = 0;
    void OnState(cricket::DtlsTransportInternal*, cricket::DtlsState s) { states.push_back(s); }
    void OnWritable(rtc::PacketTransportInternal*) { ++writable_changes; }
    void OnIce(rtc::PacketTransportInternal*) { ++ice_changes; }
    void OnSwitched(int type) { switched.push_back(type); }
    void OnDestroyed(rtc::PacketTransportInternal*) { ++destroyed; }
  } watch;
  view->SignalDtlsStateChanged.connect(&watch, &Watch::OnState);
  view->SignalWritableState.connect(&watch, &Watch::OnWritable);
  ice->SignalWritableState.connect(&watch, &Watch::OnIce);
  EXPECT_FALSE(ice->writable());
  view->SignalTransportSwitched.connect(&watch, &Watch::OnSwitched);
  view->SignalTransportDestroyed.connect(&watch, &Watch::OnDestroyed);

  // Set-up of a description never reaches the link.
  EXPECT_FALSE(view->set_local_certificate(
      rtc::RTCCertificate::Create(rtc::SSLIdentity::Create("other"))));
  EXPECT_EQ(view->get_local_certificate(), engine_link_.cert);
  EXPECT_TRUE(view->set_dtls_role(rtc::SSL_CLIENT));
  EXPECT_TRUE(view->set_remote_fingerprint("", nullptr, 0));
  EXPECT_EQ(static_cast<SignalingLinkDtlsTransport*>(view.get())->ignored_setup_calls(), 2);
  EXPECT_FALSE(view->set_dtls_inactive(true));
  EXPECT_FALSE(view->SetSdesKeys(1, std::vector<uint8_t>(30, 1), std::vector<uint8_t>(30, 2)));
  EXPECT_FALSE(engine_link_.dtls->is_dtls_inactive());
  EXPECT_FALSE(engine_link_.dtls->HasSrtpKeys());

  ConnectLink();
  EXPECT_EQ(watch.states.back(), cricket::DtlsState::kConnected);
  EXPECT_GT(watch.writable_changes, 0);
  EXPECT_GT(watch.ice_changes, 0);
  EXPECT_TRUE(ice->writable());
  EXPECT_TRUE(view->HasSrtpKeys());
  int suite = 0;
  std::vector<uint8_t> view_send, view_recv, link_send, link_recv;
  ASSERT_TRUE(view->GetSrtpKeys(&suite, &view_send, &view_recv));
  ASSERT_TRUE(engine_link_.dtls->GetSrtpKeys(&suite, &link_send, &link_recv));
  EXPECT_EQ(view_send, link_send);
  EXPECT_EQ(view_recv, link_recv);
  rtc::SSLRole role = rtc::SSL_CLIENT;
  ASSERT_TRUE(view->get_dtls_role(&role));
  EXPECT_EQ(role, rtc::SSL_SERVER) << "the link's handshake role, not the description's";
  EXPECT_EQ(view->client_hello_count(), engine_link_.dtls->client_hello_count());
  EXPECT_EQ(view->get_stat_1(), engine_link_.dtls->get_stat_1());

  // The direct path taking over is told through the view.
  engine_link_.dtls->notify_rtp_transport_switched(1);
  EXPECT_EQ(watch.switched, std::vector<int>{1});

  // Dropping the view keeps the link: the signaling channel goes on.
  std::weak_ptr<cricket::DtlsTransportInternal> weak_view = view;
  view.reset();
  EXPECT_TRUE(weak_view.expired());
  EXPECT_EQ(watch.destroyed, 1);
  EXPECT_EQ(engine_link_.dtls.use_count(), 2) << "the test and its connection manager double";
  EXPECT_EQ(engine_link_.dtls->get_dtls_state(), cricket::DtlsState::kConnected);
}

}  // namespace
}  // namespace vedodado
