#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "p2p/base/p2p_transport_channel.h"
#include "p2p/base/tcp_port.h"
#include "p2p/client/basic_port_allocator.h"
#include "tests/fakes/fake_network_manager.h"
#include "tests/fakes/fake_stun_server.h"
#include "tests/fakes/rtc_log_capture.h"
#include "tests/fakes/socks5_server.h"
#include "tests/fakes/udp_forwarder.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/time_utils.h"

namespace cricket {
namespace {

using corvane_test::FakeNetworkManager;
using corvane_test::UdpForwarder;

constexpr int kTimeoutMs = 15000;

// One side: its own networks, allocator and channel, with what it heard.
class Endpoint : public sigslot::has_slots<> {
 public:
  Endpoint(const std::string& name, IceRole role) : name_(name), role_(role) {}

  void AddNetwork(const std::string& name, const std::string& ip) {
    nm_.AddInterface(name, ip, rtc::ADAPTER_TYPE_LOOPBACK);
  }

  static constexpr uint32_t kUdpOnly = PORTALLOCATOR_DISABLE_TCP | PORTALLOCATOR_DISABLE_RELAY |
                                      PORTALLOCATOR_DISABLE_STUN |
                                      PORTALLOCATOR_ENABLE_SHARED_SOCKET;
  static constexpr uint32_t kTcpOnly =
      PORTALLOCATOR_DISABLE_UDP | PORTALLOCATOR_DISABLE_RELAY | PORTALLOCATOR_DISABLE_STUN;

  void Create(const IceConfig* config = nullptr, const rtc::ProxyInfo* proxy = nullptr,
              uint32_t flags = kUdpOnly, bool tcp_listen = false) {
    allocator_ = std::make_unique<BasicPortAllocator>(&nm_);
    if (proxy) allocator_->set_proxy("test", *proxy);
    allocator_->AllowLoopbackNetworksForTesting();
    allocator_->set_flags(flags);
    allocator_->set_allow_tcp_listen(tcp_listen);
    channel_ = std::make_unique<P2PTransportChannel>(name_, 1, allocator_.get());
    channel_->SetIceRole(role_);
    channel_->SetIceTiebreaker(CreateRandomUint64());
    params_ = IceParameters(CreateRandomIceString(16), CreateRandomIceString(24), false);
    channel_->SetIceParameters(params_);
    if (config) {
      ASSERT_TRUE(P2PTransportChannel::ValidateIceConfig(*config).ok())
          << P2PTransportChannel::ValidateIceConfig(*config).message;
      channel_->SetIceConfig(*config);
    }
    channel_->SignalCandidateGathered.connect(this, &Endpoint::OnCandidate);
    channel_->SignalReadPacket.connect(this, &Endpoint::OnPacket);
    channel_->SignalStateChanged.connect(this, &Endpoint::OnState);
    channel_->SignalIceTransportStateChanged.connect(this, &Endpoint::OnIceState);
    channel_->SignalMultiLinkStatusChanged.connect(this, &Endpoint::OnMultiLinkStatus);
    channel_->SignalSentPacket.connect(this, &Endpoint::OnSent);
  }

  void Destroy() {
    channel_.reset();
    allocator_.reset();
  }

  P2PTransportChannel* channel() const { return channel_.get(); }
  const IceParameters& params() const { return params_; }
  const std::vector<Candidate>& gathered() const { return gathered_; }
  const std::vector<std::string>& received() const { return received_; }
  const std::vector<IceTransportState>& states() const { return states_; }
  const std::vector<webrtc::IceTransportState>& ice_states() const { return ice_states_; }
  const std::vector<int>& multi_link_statuses() const { return multi_link_statuses_; }
  const std::vector<rtc::SentPacket>& sent() const { return sent_; }
  FakeNetworkManager& network_manager() { return nm_; }

  int Send(const std::string& text, int media_kind = -1) {
    rtc::PacketOptions options;
    options.media_kind = media_kind;
    return channel_->SendPacket(text.data(), text.size(), options, 0);
  }

 private:
  void OnCandidate(IceTransportInternal*, const Candidate& c) { gathered_.push_back(c); }
  void OnPacket(rtc::PacketTransportInternal*, const char* data, size_t len, const int64_t&, int) {
    received_.emplace_back(data, len);
  }
  void OnState(IceTransportInternal* t) { states_.push_back(t->GetState()); }
  void OnIceState(IceTransportInternal* t) { ice_states_.push_back(t->GetIceTransportState()); }
  void OnSent(rtc::PacketTransportInternal*, const rtc::SentPacket& sent) { sent_.push_back(sent); }
  void OnMultiLinkStatus(IceTransportInternal*, int status, const std::string&) {
    multi_link_statuses_.push_back(status);
  }

  std::string name_;
  IceRole role_;
  FakeNetworkManager nm_;
  std::unique_ptr<BasicPortAllocator> allocator_;
  std::unique_ptr<P2PTransportChannel> channel_;
  IceParameters params_;
  std::vector<Candidate> gathered_;
  std::vector<std::string> received_;
  std::vector<IceTransportState> states_;
  std::vector<webrtc::IceTransportState> ice_states_;
  std::vector<int> multi_link_statuses_;
  std::vector<rtc::SentPacket> sent_;
};

class P2PTransportChannelTest : public ::testing::Test {
 protected:
  // Runs the thread's messages until `done` holds or the time is up.
  bool WaitFor(const std::function<bool()>& done, int timeout_ms = kTimeoutMs) {
    int64_t deadline = rtc::TimeMillis() + timeout_ms;
    while (!done()) {
      if (rtc::TimeMillis() > deadline) return false;
      thread_.ProcessMessages(5);
    }
    return true;
  }

  void Gather(Endpoint* e) {
    e->channel()->MaybeStartGathering();
    ASSERT_TRUE(WaitFor([e] { return e->channel()->gathering_state() == kIceGatheringComplete; }));
    ASSERT_FALSE(e->gathered().empty());
  }

  // Exchanges credentials and candidates as signaling would.
  void Introduce(Endpoint* a, Endpoint* b) {
    a->channel()->SetRemoteIceParameters(b->params());
    b->channel()->SetRemoteIceParameters(a->params());
    for (const Candidate& c : a->gathered()) b->channel()->AddRemoteCandidate(c);
    for (const Candidate& c : b->gathered()) a->channel()->AddRemoteCandidate(c);
  }

  bool BothWritable(Endpoint* a, Endpoint* b) {
    return WaitFor([a, b] {
      return a->channel()->writable() && b->channel()->writable() &&
             a->channel()->selected_connection() && b->channel()->selected_connection();
    });
  }

  rtc::AutoThread thread_;
};

TEST_F(P2PTransportChannelTest, GatherCheckNominateAndExchangePackets) {
  Endpoint a("audio", ICEROLE_CONTROLLING), b("audio", ICEROLE_CONTROLLED);
  a.AddNetwork("lo_a", "127.0.0.1");
  b.AddNetwork("lo_b", "127.0.0.1");
  a.Create();
  b.Create();
  // Nothing is sent before a pair is ready.
  EXPECT_EQ(a.Send("early"), -1);
  EXPECT_EQ(a.channel()->GetError(), rtc::SOCKET_ENOTCONN);
  EXPECT_FALSE(a.channel()->GetRttEstimate());
  Gather(&a);
  Gather(&b);
  EXPECT_EQ(a.gathered()[0].type(), LOCAL_PORT_TYPE);
  EXPECT_EQ(a.gathered()[0].address().ipaddr().ToString(), "127.0.0.1");
  EXPECT_EQ(a.gathered()[0].username(), a.params().ufrag);
  Introduce(&a, &b);
  ASSERT_TRUE(BothWritable(&a, &b));

  // The controlled side was nominated through the checks.
  ASSERT_TRUE(WaitFor([&] { return b.channel()->selected_connection()->remote_nomination() > 0; }));
  ASSERT_TRUE(WaitFor([&] { return a.channel()->selected_connection()->acked_nomination() > 0; }));

  {
    rtc::PacketOptions options;
    options.packet_id = 4242;
    const std::string text = "ping from a";
    ASSERT_GT(a.channel()->SendPacket(text.data(), text.size(), options, 0), 0);
  }
  // The sent-packet report names the packet, its kind and its port.
  bool reported = false;
  for (const rtc::SentPacket& s : a.sent()) {
    if (s.packet_id != 4242) continue;
    reported = true;
    EXPECT_EQ(s.info.packet_type, rtc::PacketType::kData);
    EXPECT_EQ(s.info.protocol, 1);  // udp
    EXPECT_EQ(s.info.network_id,
              a.channel()->selected_connection()->local_candidate().network_id());
  }
  EXPECT_TRUE(reported);
  ASSERT_GT(b.Send("pong from b"), 0);
  ASSERT_TRUE(WaitFor([&] { return !a.received().empty() && !b.received().empty(); }));
  EXPECT_EQ(b.received()[0], "ping from a");
  EXPECT_EQ(a.received()[0], "pong from b");

  EXPECT_EQ(a.channel()->GetState(), IceTransportState::STATE_COMPLETED);
  EXPECT_EQ(a.channel()->GetIceTransportState(), webrtc::IceTransportState::kConnected);
  ASSERT_TRUE(WaitFor([&] { return a.channel()->GetRttEstimate().has_value(); }));

  // Flags other than 0 are refused even on a writable channel.
  rtc::PacketOptions options;
  EXPECT_EQ(a.channel()->SendPacket("x", 1, options, 1), -1);
  EXPECT_EQ(a.channel()->GetError(), 22);

  ConnectionInfos infos;
  CandidateStatsList candidates;
  ASSERT_TRUE(b.channel()->GetStats(&infos, &candidates));
  ASSERT_FALSE(infos.empty());
  int selected = 0;
  for (const ConnectionInfo& info : infos) {
    if (!info.best_connection) continue;
    ++selected;
    EXPECT_TRUE(info.writable);
    EXPECT_GE(info.recv_total_packets, 1u);
    EXPECT_GE(info.recv_ping_requests, 1u);
    EXPECT_GE(info.sent_ping_responses, 1u);
    EXPECT_TRUE(info.nominated);
    EXPECT_TRUE(info.new_connection);
  }
  EXPECT_EQ(selected, 1);
  ASSERT_TRUE(b.channel()->GetStats(&infos, &candidates));
  for (const ConnectionInfo& info : infos) EXPECT_FALSE(info.new_connection);
  EXPECT_FALSE(candidates.empty());
}

// ICE-TCP: a listening side offers a passive candidate, a side that may not
// listen an active one; the active side dials, the passive side learns the
// stream as a peer-reflexive pair, and packets cross the framed stream.
TEST_F(P2PTransportChannelTest, ConnectsOverTcpOnly) {
  struct Case {
    const char* name;
    bool a_listens;
    bool b_listens;
  };
  const Case cases[] = {
      {"a passive, b active", true, false},
      {"a active, b passive", false, true},
      {"both passive", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Endpoint a("video", ICEROLE_CONTROLLING), b("video", ICEROLE_CONTROLLED);
    a.AddNetwork("lo_a", "127.0.0.1");
    b.AddNetwork("lo_b", "127.0.0.1");
    a.Create(nullptr, nullptr, Endpoint::kTcpOnly, c.a_listens);
    b.Create(nullptr, nullptr, Endpoint::kTcpOnly, c.b_listens);
    Gather(&a);
    Gather(&b);
    for (Endpoint* e : {&a, &b}) {
      ASSERT_EQ(e->gathered().size(), 1u);
      EXPECT_EQ(e->gathered()[0].protocol(), TCP_PROTOCOL_NAME);
    }
    EXPECT_EQ(a.gathered()[0].tcptype(), c.a_listens ? TCPTYPE_PASSIVE_STR : TCPTYPE_ACTIVE_STR);
    EXPECT_EQ(b.gathered()[0].tcptype(), c.b_listens ? TCPTYPE_PASSIVE_STR : TCPTYPE_ACTIVE_STR);
    if (!c.a_listens) {
      EXPECT_EQ(a.gathered()[0].address().port(), 9);
    }
    Introduce(&a, &b);
    ASSERT_TRUE(BothWritable(&a, &b));
    for (Endpoint* e : {&a, &b}) {
      const Connection* sel = e->channel()->selected_connection();
      EXPECT_EQ(sel->local_candidate().protocol(), TCP_PROTOCOL_NAME);
      EXPECT_EQ(sel->remote_candidate().protocol(), TCP_PROTOCOL_NAME);
      // The dialing side knows the remote candidate from signaling and
      // learns its own stream address from the answers (peer-reflexive);
      // the accepting side learnt the remote one from the stream.
      const auto* tcp = dynamic_cast<const TCPConnection*>(sel);
      ASSERT_NE(tcp, nullptr);
      CandidatePairDescription expected;
      expected.local_candidate_type = tcp->outgoing() ? 3 : 1;
      expected.local_network_type = 2;  // loopback
      expected.local_address_family = 1;
      expected.remote_candidate_type = tcp->outgoing() ? 1 : 3;
      expected.remote_address_family = 1;
      expected.candidate_pair_protocol = 2;
      EXPECT_EQ(sel->PairDescription(), expected);
      EXPECT_EQ(&sel->PairDescription(), &sel->PairDescription());
    }
    std::string big(1200, 'x');
    ASSERT_GT(a.Send("over tcp"), 0);
    ASSERT_GT(a.Send(big), 0);
    ASSERT_GT(b.Send("back over tcp"), 0);
    ASSERT_TRUE(WaitFor([&] { return a.received().size() >= 1 && b.received().size() >= 2; }));
    EXPECT_EQ(b.received()[0], "over tcp");
    EXPECT_EQ(b.received()[1], big);
    EXPECT_EQ(a.received()[0], "back over tcp");
    bool reported_tcp = false;
    for (const rtc::SentPacket& s : a.sent()) reported_tcp |= s.info.protocol == 2;
    EXPECT_TRUE(reported_tcp);

    // The peer's streams close: the pairs on them fail and the channel
    // reports that it lost its way to the peer.
    b.Destroy();
    ASSERT_TRUE(WaitFor([&] { return !a.channel()->writable(); }));
  }
}

TEST_F(P2PTransportChannelTest, TcpPairsNeedAPassiveSide) {
  // Two active candidates have nothing to dial: no pair forms.
  Endpoint a("video", ICEROLE_CONTROLLING), b("video", ICEROLE_CONTROLLED);
  a.AddNetwork("lo_a", "127.0.0.1");
  b.AddNetwork("lo_b", "127.0.0.1");
  a.Create(nullptr, nullptr, Endpoint::kTcpOnly, false);
  b.Create(nullptr, nullptr, Endpoint::kTcpOnly, false);
  Gather(&a);
  Gather(&b);
  Introduce(&a, &b);
  EXPECT_EQ(a.channel()->connections().size(), 0u);
  EXPECT_EQ(b.channel()->connections().size(), 0u);
}

TEST_F(P2PTransportChannelTest, PeerGoneIsDetectedAndReported) {
  IceConfig config;
  config.ice_check_interval_strong_connectivity = 100;
  config.stable_writable_connection_ping_interval = 200;
  config.weak_or_stabilizing_writable_connection_ping_interval = 100;
  config.backup_connection_ping_interval = 200;
  config.receiving_timeout = 500;
  config.ice_unwritable_timeout = 500;
  config.ice_unwritable_min_checks = 2;
  config.ice_inactive_timeout = 1000;
  Endpoint a("data", ICEROLE_CONTROLLING), b("data", ICEROLE_CONTROLLED);
  a.AddNetwork("lo_a", "127.0.0.1");
  b.AddNetwork("lo_b", "127.0.0.1");
  a.Create(&config);
  b.Create(&config);
  Gather(&a);
  Gather(&b);
  Introduce(&a, &b);
  ASSERT_TRUE(BothWritable(&a, &b));
  ASSERT_EQ(a.channel()->GetState(), IceTransportState::STATE_COMPLETED);

  b.Destroy();  // closes b's sockets

  ASSERT_TRUE(WaitFor([&] { return !a.channel()->writable(); }));
  ASSERT_TRUE(WaitFor([&] { return a.channel()->GetState() == IceTransportState::STATE_FAILED; }));
  ASSERT_FALSE(a.states().empty());
  EXPECT_EQ(a.states().back(), IceTransportState::STATE_FAILED);
  // The standard state went through disconnected or failed after connected.
  bool lost = false;
  for (webrtc::IceTransportState s : a.ice_states()) {
    lost |= s == webrtc::IceTransportState::kDisconnected || s == webrtc::IceTransportState::kFailed;
  }
  EXPECT_TRUE(lost);
  EXPECT_EQ(a.Send("into the void"), -1);
}

TEST_F(P2PTransportChannelTest, SwitchesPairWhenSelectedStopsAnswering) {
  IceConfig config;
  config.ice_check_interval_strong_connectivity = 100;
  config.stable_writable_connection_ping_interval = 200;
  config.weak_or_stabilizing_writable_connection_ping_interval = 100;
  config.backup_connection_ping_interval = 200;
  config.receiving_timeout = 500;
  config.ice_unwritable_timeout = 500;
  config.ice_unwritable_min_checks = 2;
  config.ice_inactive_timeout = 1500;
  config.receiving_switching_delay = 0;
  Endpoint a("video", ICEROLE_CONTROLLING), b("video", ICEROLE_CONTROLLED);
  a.AddNetwork("link1", "127.0.0.1");
  a.AddNetwork("link2", "127.0.0.2");
  b.AddNetwork("lo_b", "127.0.0.1");
  a.Create(&config);
  b.Create(&config);
  Gather(&a);
  Gather(&b);
  ASSERT_TRUE(WaitFor([&] { return a.gathered().size() == 2; }));
  // a reaches b through a forwarder that can cut one of a's links.
  UdpForwarder path(&thread_, "127.0.0.1", b.gathered()[0].address());
  ASSERT_TRUE(path.ok());
  a.channel()->SetRemoteIceParameters(b.params());
  b.channel()->SetRemoteIceParameters(a.params());
  Candidate via = b.gathered()[0];
  via.set_address(path.address());
  a.channel()->AddRemoteCandidate(via);
  ASSERT_TRUE(BothWritable(&a, &b));
  ASSERT_TRUE(WaitFor([&] {
    int writable = 0;
    for (Connection* c : a.channel()->connections()) writable += c->writable();
    return writable == 2;
  }));
  const Connection* first = a.channel()->selected_connection();
  const std::string first_network = first->network()->name();
  path.BlackholeClient(first->network()->GetBestIP());

  ASSERT_TRUE(WaitFor([&] {
    const Connection* s = a.channel()->selected_connection();
    return s && s->network()->name() != first_network;
  }));
  size_t before = b.received().size();
  ASSERT_TRUE(WaitFor([&] { return a.Send("after switch") > 0; }));
  ASSERT_TRUE(WaitFor([&] { return b.received().size() > before; }));
  EXPECT_EQ(b.received().back(), "after switch");
}

TEST_F(P2PTransportChannelTest, MultiLinkSendsOverBothLinksAndDeliversOnce) {
  Endpoint a("video", ICEROLE_CONTROLLING), b("video", ICEROLE_CONTROLLED);
  a.AddNetwork("link1", "127.0.0.1");
  a.AddNetwork("link2", "127.0.0.2");
  b.AddNetwork("lo_b", "127.0.0.1");
  a.Create();
  b.Create();
  Gather(&a);
  Gather(&b);
  ASSERT_TRUE(WaitFor([&] { return a.gathered().size() == 2; }));
  Introduce(&a, &b);
  ASSERT_TRUE(BothWritable(&a, &b));

  MultiLinkConfig ml;
  ml.video = {true, true};
  ml.origin = 1;
  a.channel()->SetMultiLinkConfig(ml);
  EXPECT_EQ(a.channel()->GetMultiLinkConfig().origin, kMultiLinkMergedOrigin);
  ASSERT_TRUE(WaitFor([&] { return a.channel()->standby_connection() != nullptr; }));
  const Connection* standby = a.channel()->standby_connection();
  EXPECT_NE(standby->network()->name(), a.channel()->selected_connection()->network()->name());
  ASSERT_FALSE(a.multi_link_statuses().empty());
  EXPECT_EQ(a.multi_link_statuses().front(), kMultiLinkConnected);

  const int kPackets = 20;
  for (int i = 0; i < kPackets; ++i) {
    ASSERT_GT(a.Send("video-" + std::to_string(i), 1), 0);
  }
  // An audio packet is not enabled for multi-link: one plain copy.
  ASSERT_GT(a.Send("audio-0", 0), 0);
  ASSERT_TRUE(WaitFor([&] { return b.received().size() >= kPackets + 1u; }));
  // Wait for the second copies too, then check none was delivered twice.
  ASSERT_TRUE(WaitFor([&] {
    ConnectionInfos infos;
    CandidateStatsList cands;
    b.channel()->GetStats(&infos, &cands);
    uint64_t total = 0;
    for (const ConnectionInfo& info : infos) total += info.recv_total_packets;
    return total >= 2u * kPackets + 1u;
  }));
  thread_.ProcessMessages(50);
  ASSERT_EQ(b.received().size(), kPackets + 1u);
  for (int i = 0; i < kPackets; ++i) EXPECT_EQ(b.received()[i], "video-" + std::to_string(i));
  EXPECT_EQ(b.received().back(), "audio-0");

  // Both of a's pairs carried every video packet.
  ConnectionInfos infos;
  CandidateStatsList cands;
  a.channel()->GetStats(&infos, &cands);
  int links_used = 0;
  for (const ConnectionInfo& info : infos) {
    if (info.sent_total_packets >= static_cast<uint64_t>(kPackets)) ++links_used;
    if (info.standby_connection) {
      EXPECT_FALSE(info.best_connection);
    }
  }
  EXPECT_EQ(links_used, 2);

  // Switching every kind off drops the standby.
  ml.video = {true, false};
  a.channel()->SetMultiLinkConfig(ml);
  EXPECT_EQ(a.channel()->standby_connection(), nullptr);
  EXPECT_EQ(a.multi_link_statuses().back(), kMultiLinkDisconnected);
}

}  // namespace
}  // namespace cricket

namespace cricket {
namespace {

class GatheringTest : public ::testing::Test, public sigslot::has_slots<> {
 public:
  void OnCandidate(IceTransportInternal*, const Candidate& c) { gathered_.push_back(c); }

 protected:
  bool WaitFor(const std::function<bool()>& done) {
    int64_t deadline = rtc::TimeMillis() + kTimeoutMs;
    while (!done()) {
      if (rtc::TimeMillis() > deadline) return false;
      thread_.ProcessMessages(5);
    }
    return true;
  }

  rtc::AutoThread thread_;
  std::vector<Candidate> gathered_;
};

TEST_F(GatheringTest, ServerReflexiveCandidatesFromAStunServer) {
  rtc::IPAddress nat_ip;
  ASSERT_TRUE(rtc::IPFromString("198.51.100.7", &nat_ip));
  corvane_test::FakeStunServer server(&thread_, "127.0.0.2", nat_ip);
  ASSERT_TRUE(server.ok());
  struct Case {
    const char* what;
    uint32_t flags;
  };
  const Case cases[] = {
      {"shared socket: the UDP port asks the server",
       PORTALLOCATOR_DISABLE_TCP | PORTALLOCATOR_DISABLE_RELAY | PORTALLOCATOR_ENABLE_SHARED_SOCKET},
      {"separate STUN port",
       PORTALLOCATOR_DISABLE_TCP | PORTALLOCATOR_DISABLE_RELAY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gathered_.clear();
    corvane_test::FakeNetworkManager nm;
    nm.AddInterface("lo", "127.0.0.1", rtc::ADAPTER_TYPE_LOOPBACK);
    BasicPortAllocator allocator(&nm, nullptr, {server.address()});
    allocator.AllowLoopbackNetworksForTesting();
    allocator.set_flags(c.flags);
    P2PTransportChannel channel("audio", 1, &allocator);
    channel.SignalCandidateGathered.connect(static_cast<GatheringTest*>(this),
                                            &GatheringTest::OnCandidate);
    channel.SetIceParameters(IceParameters(CreateRandomIceString(16), CreateRandomIceString(24), false));
    channel.MaybeStartGathering();
    ASSERT_TRUE(WaitFor([&] { return channel.gathering_state() == kIceGatheringComplete; }));
    int host = 0, srflx = 0;
    for (const Candidate& cand : gathered_) {
      if (cand.type() == LOCAL_PORT_TYPE) {
        ++host;
        EXPECT_EQ(cand.address().ipaddr().ToString(), "127.0.0.1");
      } else if (cand.type() == STUN_PORT_TYPE) {
        ++srflx;
        EXPECT_EQ(cand.address().ipaddr(), nat_ip);
        EXPECT_EQ(cand.related_address().ipaddr().ToString(), "127.0.0.1");
        EXPECT_LT(cand.priority(), gathered_[0].priority());
      }
    }
    EXPECT_EQ(host, 1);
    EXPECT_EQ(srflx, 1);
  }
  EXPECT_GE(server.requests(), 2);
}

}  // namespace
}  // namespace cricket

namespace cricket {
namespace {

TEST_F(P2PTransportChannelTest, UdpTrafficGoesThroughASocks5Relay) {
  corvane_test::RtcLogCapture log(rtc::LS_VERBOSE);
  fakes::Socks5Server::Options options;
  options.require_auth = true;
  options.user = "user";
  options.password = "secret";
  fakes::Socks5Server server(options);
  ASSERT_TRUE(server.Start());
  Endpoint a("audio", ICEROLE_CONTROLLING), b("audio", ICEROLE_CONTROLLED);
  a.AddNetwork("lo_a", "127.0.0.1");
  b.AddNetwork("lo_b", "127.0.0.1");
  rtc::ProxyInfo proxy;
  proxy.type = rtc::PROXY_SOCKS5;
  proxy.address = rtc::SocketAddress("127.0.0.1", server.port());
  proxy.username = "user";
  proxy.password = "secret";
  a.Create(nullptr, &proxy);
  b.Create();
  Gather(&a);
  Gather(&b);
  // Wait until the relay is granted before any check goes out.
  ASSERT_TRUE(WaitFor([&] { return log.Count(rtc::LS_INFO, "Socks5 proxy udp bind success") > 0; }));
  Introduce(&a, &b);
  ASSERT_TRUE(BothWritable(&a, &b));
  ASSERT_GT(a.Send("through the relay"), 0);
  ASSERT_TRUE(WaitFor([&] { return !b.received().empty(); }));
  EXPECT_EQ(b.received()[0], "through the relay");
  EXPECT_TRUE(server.WaitForForwarded(1, 1000));
  // b saw a's packets come from the relay, not from a's own socket.
  const Connection* selected = b.channel()->selected_connection();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->remote_candidate().address().port(), server.relay_port());
  // Neither the proxy password nor an ICE password reaches the log.
  for (rtc::LoggingSeverity sev : {rtc::LS_VERBOSE, rtc::LS_INFO, rtc::LS_WARNING, rtc::LS_ERROR}) {
    EXPECT_EQ(log.Count(sev, "secret"), 0);
    EXPECT_EQ(log.Count(sev, a.params().pwd), 0);
    EXPECT_EQ(log.Count(sev, b.params().pwd), 0);
  }
}

}  // namespace
}  // namespace cricket
