// Relay ports through the allocator and the ICE channel: gathering relay
// candidates, channels that connect only through relays, pruning of
// low-ranked TURN ports, and sessions pooled ahead of use.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "p2p/base/p2p_transport_channel.h"
#include "p2p/base/turn_port.h"
#include "p2p/client/basic_port_allocator.h"
#include "tests/fakes/fake_network_manager.h"
#include "tests/fakes/rtc_log_capture.h"
#include "tests/fakes/turn_server.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/time_utils.h"

namespace cricket {
namespace {

using corvane_test::FakeNetworkManager;
using corvane_test::TurnServer;

constexpr int kTimeoutMs = 15000;
constexpr uint32_t kRelayOnly =
    PORTALLOCATOR_DISABLE_UDP | PORTALLOCATOR_DISABLE_STUN | PORTALLOCATOR_DISABLE_TCP;

RelayServerConfig TurnConfig(const rtc::SocketAddress& server,
                             const std::string& password = "turn-secret",
                             ProtocolType proto = PROTO_UDP) {
  RelayServerConfig config;
  config.type = RELAY_TURN;
  config.ports.emplace_back(server, proto);
  config.username = "turn-user";
  config.password = password;
  return config;
}

// An allocator with `flags` over the IPv4 loopback interface, and an IPv6
// loopback interface named `v6_name` when one is given.
struct LoopbackAllocator {
  explicit LoopbackAllocator(uint32_t flags, const char* v6_name = nullptr,
                             RelayPortFactoryInterface* relay_factory = nullptr) {
    nm.AddInterface("lo", "127.0.0.1", rtc::ADAPTER_TYPE_LOOPBACK);
    if (v6_name) nm.AddInterface(v6_name, "::1", rtc::ADAPTER_TYPE_LOOPBACK);
    allocator = std::make_unique<BasicPortAllocator>(&nm, nullptr, relay_factory);
    allocator->AllowLoopbackNetworksForTesting();
    allocator->set_flags(flags);
  }
  FakeNetworkManager nm;
  std::unique_ptr<BasicPortAllocator> allocator;
};

class RelayEndpoint : public sigslot::has_slots<> {
 public:
  RelayEndpoint(const std::string& name, IceRole role) : name_(name), role_(role) {
    nm_.AddInterface("lo", "127.0.0.1", rtc::ADAPTER_TYPE_LOOPBACK);
    allocator_ = std::make_unique<BasicPortAllocator>(&nm_);
    allocator_->AllowLoopbackNetworksForTesting();
    allocator_->set_flags(kRelayOnly);
  }

  BasicPortAllocator* allocator() { return allocator_.get(); }

  void CreateChannel() {
    channel_ = std::make_unique<P2PTransportChannel>(name_, 1, allocator_.get());
    channel_->SetIceRole(role_);
    channel_->SetIceTiebreaker(CreateRandomUint64());
    params_ = IceParameters(CreateRandomIceString(16), CreateRandomIceString(24), false);
    channel_->SetIceParameters(params_);
    channel_->SignalCandidateGathered.connect(this, &RelayEndpoint::OnCandidate);
    channel_->SignalReadPacket.connect(this, &RelayEndpoint::OnPacket);
  }

  void Destroy() {
    channel_.reset();
    allocator_.reset();
  }

  P2PTransportChannel* channel() const { return channel_.get(); }
  const IceParameters& params() const { return params_; }
  const std::vector<Candidate>& gathered() const { return gathered_; }
  const std::vector<std::string>& received() const { return received_; }

 private:
  void OnCandidate(IceTransportInternal*, const Candidate& c) { gathered_.push_back(c); }
  void OnPacket(rtc::PacketTransportInternal*, const char* data, size_t len, const int64_t&, int) {
    received_.emplace_back(data, len);
  }

  std::string name_;
  IceRole role_;
  FakeNetworkManager nm_;
  std::unique_ptr<BasicPortAllocator> allocator_;
  std::unique_ptr<P2PTransportChannel> channel_;
  IceParameters params_;
  std::vector<Candidate> gathered_;
  std::vector<std::string> received_;
};

class TurnAllocationTest : public ::testing::Test {
 protected:
  bool WaitFor(const std::function<bool()>& done, int timeout_ms = kTimeoutMs) {
    int64_t deadline = rtc::TimeMillis() + timeout_ms;
    while (!done()) {
      if (rtc::TimeMillis() > deadline) return false;
      thread_.ProcessMessages(5);
    }
    return true;
  }

  void ConnectThroughRelays(ProtocolType a_proto);

  // A TURN server on 127.0.0.1 and one on ::1, and a TURN configuration that
  // names both.
  struct BothFamilies {
    explicit BothFamilies(rtc::Thread* thread)
        : v4(thread, "127.0.0.1", TurnServer::Options()), v6(thread, "::1", TurnServer::Options()) {
      config = TurnConfig(v4.address());
      config.ports.emplace_back(v6.address(), PROTO_UDP);
    }
    bool ok() const { return v4.ok() && v6.ok(); }
    TurnServer v4;
    TurnServer v6;
    RelayServerConfig config;
  };

  void Gather(RelayEndpoint* e) {
    e->channel()->MaybeStartGathering();
    ASSERT_TRUE(WaitFor([e] { return e->channel()->gathering_state() == kIceGatheringComplete; }));
  }

  rtc::AutoThread thread_;
};

TEST_F(TurnAllocationTest, ChannelsConnectOnlyThroughRelays) {
  for (ProtocolType proto : {PROTO_UDP, PROTO_TCP}) {
    SCOPED_TRACE(ProtoToString(proto));
    ConnectThroughRelays(proto);
  }
}

void TurnAllocationTest::ConnectThroughRelays(ProtocolType a_proto) {
  TurnServer server(&thread_, "127.0.0.1", TurnServer::Options());
  ASSERT_TRUE(server.ok());
  RelayEndpoint a("audio", ICEROLE_CONTROLLING), b("audio", ICEROLE_CONTROLLED);
  a.allocator()->SetConfiguration(
      {}, {TurnConfig(a_proto == PROTO_UDP ? server.address() : server.tcp_address(),
                      "turn-secret", a_proto)});
  b.allocator()->SetConfiguration({}, {TurnConfig(server.address())});
  for (RelayEndpoint* e : {&a, &b}) e->CreateChannel();
  corvane_test::RtcLogCapture logs;
  Gather(&a);
  Gather(&b);
  for (RelayEndpoint* e : {&a, &b}) {
    ASSERT_EQ(e->gathered().size(), 1u);
    EXPECT_EQ(e->gathered()[0].type(), RELAY_PORT_TYPE);
    EXPECT_EQ(e->gathered()[0].username(), e->params().ufrag);
  }
  EXPECT_EQ(server.allocations_made(), 2);

  a.channel()->SetRemoteIceParameters(b.params());
  b.channel()->SetRemoteIceParameters(a.params());
  a.channel()->AddRemoteCandidate(b.gathered()[0]);
  b.channel()->AddRemoteCandidate(a.gathered()[0]);
  // Relay pairs are presumed writable at once; wait for checks both ways.
  ASSERT_TRUE(WaitFor([&] {
    const Connection* ca = a.channel()->selected_connection();
    const Connection* cb = b.channel()->selected_connection();
    return ca && cb && ca->writable() && cb->writable() && ca->receiving() && cb->receiving();
  }));
  const Connection* selected = a.channel()->selected_connection();
  EXPECT_EQ(selected->local_candidate().type(), RELAY_PORT_TYPE);
  EXPECT_EQ(selected->local_candidate().relay_protocol(), ProtoToString(a_proto));
  EXPECT_EQ(selected->remote_candidate().type(), RELAY_PORT_TYPE);

  rtc::PacketOptions options;
  const std::string ping = "through the relay", pong = "and back";
  ASSERT_GT(a.channel()->SendPacket(ping.data(), ping.size(), options, 0), 0);
  ASSERT_GT(b.channel()->SendPacket(pong.data(), pong.size(), options, 0), 0);
  ASSERT_TRUE(WaitFor([&] { return !a.received().empty() && !b.received().empty(); }));
  EXPECT_EQ(b.received()[0], ping);
  EXPECT_EQ(a.received()[0], pong);
  EXPECT_GT(server.relayed_to_peers(), 0);
  EXPECT_GT(server.relayed_to_clients(), 0);
  EXPECT_FALSE(logs.Contains("turn-secret"));

  // Shutting down releases both allocations at the server.
  a.Destroy();
  b.Destroy();
  ASSERT_TRUE(WaitFor([&] { return server.releases() == 2; }));
  EXPECT_EQ(server.active_allocations(), 0);
}

TEST_F(TurnAllocationTest, RelayPortsFollowFlagsAndFamilies) {
  BothFamilies servers(&thread_);
  ASSERT_TRUE(servers.ok());
  TurnServer& v4 = servers.v4;
  TurnServer& v6 = servers.v6;
  struct Case {
    const char* name;
    uint32_t flags;
    std::vector<RelayServerConfig> relays;
    size_t relay_candidates;
    int v4_allocations;
  };
  const RelayServerConfig& both = servers.config;
  RelayServerConfig first_only = both;
  first_only.type = RELAY_GTURN;
  const Case cases[] = {
      {"one TURN server", kRelayOnly, {TurnConfig(v4.address())}, 1, 1},
      {"other family skipped", kRelayOnly, {both}, 1, 1},
      {"type 0 uses one address", kRelayOnly, {first_only}, 1, 1},
      {"relay disabled", kRelayOnly | PORTALLOCATOR_DISABLE_RELAY, {TurnConfig(v4.address())}, 0, 0},
      {"UDP relay disabled", kRelayOnly | PORTALLOCATOR_DISABLE_UDP_RELAY,
       {TurnConfig(v4.address())}, 0, 0},
  };
  int made_before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackAllocator loopback(c.flags);
    BasicPortAllocator& allocator = *loopback.allocator;
    allocator.SetConfiguration({}, c.relays);
    std::unique_ptr<PortAllocatorSession> session =
        allocator.CreateSession("audio", 1, CreateRandomIceString(16), CreateRandomIceString(24));
    std::vector<Candidate> got;
    bool done = false;
    struct Sink : sigslot::has_slots<> {
      std::vector<Candidate>* got;
      bool* done;
      void OnCandidates(PortAllocatorSession*, const std::vector<Candidate>& cs) {
        got->insert(got->end(), cs.begin(), cs.end());
      }
      void OnDone(PortAllocatorSession*) { *done = true; }
    } sink;
    sink.got = &got;
    sink.done = &done;
    session->SignalCandidatesReady.connect(&sink, &Sink::OnCandidates);
    session->SignalCandidatesAllocationDone.connect(&sink, &Sink::OnDone);
    session->StartGettingPorts();
    ASSERT_TRUE(WaitFor([&] { return done; }));
    EXPECT_EQ(got.size(), c.relay_candidates);
    for (const Candidate& cand : got) EXPECT_EQ(cand.type(), RELAY_PORT_TYPE);
    EXPECT_EQ(v4.allocations_made() - made_before, c.v4_allocations);
    EXPECT_EQ(v6.allocations_made(), 0);
    made_before = v4.allocations_made();
  }
}

TEST_F(TurnAllocationTest, PrunesTheLowerRankedTurnPortOfANetwork) {
  BothFamilies servers(&thread_);
  ASSERT_TRUE(servers.ok());
  TurnServer& v4 = servers.v4;
  const RelayServerConfig& v4_and_v6 = servers.config;
  RelayServerConfig udp_and_tcp = TurnConfig(v4.address());
  udp_and_tcp.ports.emplace_back(v4.tcp_address(), PROTO_TCP);
  struct Case {
    const char* name;
    RelayServerConfig config;
    bool with_ipv6;
    bool prune;
    size_t ready;
    int kept_family;          // of the one port left when pruning
    const char* kept_protocol;
  };
  const Case cases[] = {
      {"IPv6 above IPv4", v4_and_v6, true, true, 1, AF_INET6, "udp"},
      {"IPv6 and IPv4 kept without pruning", v4_and_v6, true, false, 2, 0, nullptr},
      {"UDP above TCP", udp_and_tcp, false, true, 1, AF_INET, "udp"},
      {"UDP and TCP kept without pruning", udp_and_tcp, false, false, 2, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An IPv6 network of the same name counts as the same network.
    LoopbackAllocator loopback(kRelayOnly | PORTALLOCATOR_ENABLE_IPV6, c.with_ipv6 ? "lo" : nullptr);
    BasicPortAllocator& allocator = *loopback.allocator;
    ASSERT_TRUE(allocator.SetConfiguration({}, {c.config}, 0, c.prune));
    std::unique_ptr<PortAllocatorSession> session =
        allocator.CreateSession("audio", 1, CreateRandomIceString(16), CreateRandomIceString(24));
    // Pruned ports without connections go at once: keep what they were.
    std::vector<std::string> pruned;
    bool done = false;
    struct Sink : sigslot::has_slots<> {
      std::vector<std::string>* pruned;
      bool* done;
      void OnPruned(PortAllocatorSession*, const std::vector<Port*>& ports) {
        for (Port* p : ports) {
          pruned->push_back(std::string(ProtoToString(p->GetProtocol())) +
                            (p->Network()->GetBestIP().family() == AF_INET6 ? "/6" : "/4"));
        }
      }
      void OnDone(PortAllocatorSession*) { *done = true; }
    } sink;
    sink.pruned = &pruned;
    sink.done = &done;
    session->SignalPortsPruned.connect(&sink, &Sink::OnPruned);
    session->SignalCandidatesAllocationDone.connect(&sink, &Sink::OnDone);
    session->StartGettingPorts();
    ASSERT_TRUE(WaitFor([&] { return done; }));
    std::vector<Port*> ready = session->ReadyPorts();
    ASSERT_EQ(ready.size(), c.ready);
    EXPECT_EQ(session->ReadyCandidates().size(), c.ready);
    if (c.prune) {
      // Whichever became ready first, the better one stays.
      const Candidate& kept = ready[0]->Candidates()[0];
      EXPECT_EQ(kept.address().family(), c.kept_family);
      EXPECT_EQ(kept.relay_protocol(), c.kept_protocol);
      // A port pruned after it became ready was the other one.
      ASSERT_LE(pruned.size(), 1u);
      for (const std::string& p : pruned) {
        EXPECT_NE(p, std::string(c.kept_protocol) + (c.kept_family == AF_INET6 ? "/6" : "/4"));
      }
    } else {
      EXPECT_TRUE(pruned.empty());
    }
  }
}

TEST_F(TurnAllocationTest, PooledSessionGathersAheadAndIsRekeyedWhenTaken) {
  TurnServer server(&thread_, "127.0.0.1", TurnServer::Options());
  ASSERT_TRUE(server.ok());
  RelayEndpoint a("video", ICEROLE_CONTROLLING), b("video", ICEROLE_CONTROLLED);
  EXPECT_FALSE(a.allocator()->SetConfiguration({}, {TurnConfig(server.address())}, -1, false));
  EXPECT_EQ(a.allocator()->pooled_session_count(), 0u);
  corvane_test::RtcLogCapture logs;
  ASSERT_TRUE(a.allocator()->SetConfiguration({}, {TurnConfig(server.address())}, 1, false));
  ASSERT_EQ(a.allocator()->pooled_session_count(), 1u);
  const PortAllocatorSession* pooled = a.allocator()->GetPooledSession();
  ASSERT_TRUE(WaitFor([&] { return pooled->CandidatesAllocationDone(); }));
  ASSERT_TRUE(WaitFor([&] { return logs.Contains("All candidates gathered for pooled session."); }));
  EXPECT_EQ(server.allocations_made(), 1);

  // Same servers: the pool stays; other servers: it is gathered again.
  ASSERT_TRUE(a.allocator()->SetConfiguration({}, {TurnConfig(server.address())}, 1, false));
  EXPECT_EQ(a.allocator()->GetPooledSession(), pooled);
  ASSERT_TRUE(a.allocator()->SetConfiguration(
      {}, {TurnConfig(server.address(), "other-secret")}, 1, false));
  EXPECT_NE(a.allocator()->GetPooledSession(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return server.releases() == 1; }));
  ASSERT_TRUE(a.allocator()->SetConfiguration({}, {TurnConfig(server.address())}, 1, false));
  pooled = a.allocator()->GetPooledSession();
  ASSERT_TRUE(WaitFor([&] { return pooled->CandidatesAllocationDone(); }));
  int allocations = server.allocations_made();

  b.allocator()->SetConfiguration({}, {TurnConfig(server.address())});
  a.CreateChannel();
  b.CreateChannel();
  // Taking the pooled session allocates nothing new and completes at once.
  a.channel()->MaybeStartGathering();
  EXPECT_EQ(a.allocator()->pooled_session_count(), 0u);
  EXPECT_EQ(a.channel()->gathering_state(), kIceGatheringComplete);
  ASSERT_EQ(a.gathered().size(), 1u);
  EXPECT_EQ(a.gathered()[0].username(), a.params().ufrag);
  EXPECT_EQ(a.gathered()[0].password(), a.params().pwd);
  EXPECT_EQ(server.allocations_made(), allocations);
  Gather(&b);

  a.channel()->SetRemoteIceParameters(b.params());
  b.channel()->SetRemoteIceParameters(a.params());
  a.channel()->AddRemoteCandidate(b.gathered()[0]);
  b.channel()->AddRemoteCandidate(a.gathered()[0]);
  // Checks are answered with the new credentials of the pooled ports.
  ASSERT_TRUE(WaitFor([&] {
    const Connection* ca = a.channel()->selected_connection();
    const Connection* cb = b.channel()->selected_connection();
    return ca && cb && ca->writable() && cb->writable() && ca->receiving() && cb->receiving();
  }));
}

// Refuses the servers it is told to and makes the others as the default
// factory would.
class PickyRelayPortFactory : public RelayPortFactoryInterface {
 public:
  explicit PickyRelayPortFactory(rtc::SocketAddress refused) : refused_(refused) {}
  std::unique_ptr<Port> Create(const CreateRelayPortArgs& args,
                               rtc::AsyncPacketSocket* socket) override {
    ++calls_;
    return args.server_address.address == refused_ ? nullptr : turn_.Create(args, socket);
  }
  std::unique_ptr<Port> Create(const CreateRelayPortArgs& args, uint16_t min_port,
                               uint16_t max_port) override {
    ++calls_;
    return args.server_address.address == refused_ ? nullptr
                                                   : turn_.Create(args, min_port, max_port);
  }
  int calls() const { return calls_; }

 private:
  rtc::SocketAddress refused_;
  TurnPortFactory turn_;
  int calls_ = 0;
};

TEST_F(TurnAllocationTest, RelayPortsComeFromTheGivenFactory) {
  TurnServer first(&thread_, "127.0.0.1", TurnServer::Options());
  TurnServer second(&thread_, "127.0.0.1", TurnServer::Options());
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared socket" : "own sockets");
    PickyRelayPortFactory factory(first.address());
    LoopbackAllocator loopback(
        kRelayOnly | (shared ? uint32_t{PORTALLOCATOR_ENABLE_SHARED_SOCKET} : uint32_t{0}), nullptr,
        &factory);
    BasicPortAllocator& allocator = *loopback.allocator;
    RelayServerConfig config = TurnConfig(first.address());
    config.ports.emplace_back(second.address(), PROTO_UDP);
    allocator.SetConfiguration({}, {config});
    corvane_test::RtcLogCapture logs;
    std::unique_ptr<PortAllocatorSession> session =
        allocator.CreateSession("audio", 1, CreateRandomIceString(16), CreateRandomIceString(24));
    session->StartGettingPorts();
    ASSERT_TRUE(WaitFor([&] { return session->CandidatesAllocationDone(); }));
    EXPECT_EQ(factory.calls(), 2);
    EXPECT_TRUE(logs.Contains("Failed to create relay port with"));
    std::vector<Candidate> ready = session->ReadyCandidates();
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].type(), RELAY_PORT_TYPE);
    EXPECT_EQ(second.active_allocations(), 1);
    EXPECT_EQ(first.allocate_requests(), 0);
    session.reset();
    ASSERT_TRUE(WaitFor([&] { return second.active_allocations() == 0; }));
  }
}

// Candidate types a session hands out, by kind ("host", "relay").
std::multiset<std::string> Kinds(const std::vector<Candidate>& candidates) {
  std::multiset<std::string> kinds;
  for (const Candidate& c : candidates) {
    kinds.insert(c.type() == LOCAL_PORT_TYPE ? "host" : c.type() == RELAY_PORT_TYPE ? "relay" : c.type());
  }
  return kinds;
}

// Exact priorities: type preference (host UDP 126, host TCP 90, relay over
// UDP 2) in the top byte, the local preference (network preference, the
// address's precedence: 30 for IPv4, 60 for IPv6 loopback; plus the relay
// server's rank for relays) in the middle two, 256 - component at the bottom.
TEST_F(TurnAllocationTest, GatheredCandidatesCarryExactPriorities) {
  BothFamilies servers(&thread_);
  ASSERT_TRUE(servers.ok());
  const RelayServerConfig& relays = servers.config;
  struct Case {
    const char* type;
    const char* protocol;
    int family;
    uint32_t component1;  // the priority for component 1
  };
  const Case cases[] = {
      {LOCAL_PORT_TYPE, UDP_PROTOCOL_NAME, AF_INET, 0x7E001EFF},
      {LOCAL_PORT_TYPE, UDP_PROTOCOL_NAME, AF_INET6, 0x7E003CFF},
      {LOCAL_PORT_TYPE, TCP_PROTOCOL_NAME, AF_INET, 0x5A001EFF},
      {LOCAL_PORT_TYPE, TCP_PROTOCOL_NAME, AF_INET6, 0x5A003CFF},
      {RELAY_PORT_TYPE, UDP_PROTOCOL_NAME, AF_INET, 0x02001FFF},
      {RELAY_PORT_TYPE, UDP_PROTOCOL_NAME, AF_INET6, 0x02003DFF},
  };
  LoopbackAllocator loopback(PORTALLOCATOR_DISABLE_STUN | PORTALLOCATOR_ENABLE_IPV6, "lo6");
  BasicPortAllocator& allocator = *loopback.allocator;
  allocator.SetConfiguration({}, {relays});
  for (int component : {1, 2}) {
    SCOPED_TRACE(component);
    std::unique_ptr<PortAllocatorSession> session = allocator.CreateSession(
        "audio", component, CreateRandomIceString(16), CreateRandomIceString(24));
    session->StartGettingPorts();
    ASSERT_TRUE(WaitFor([&] { return session->CandidatesAllocationDone(); }));
    std::vector<Candidate> ready = session->ReadyCandidates();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.type) + " " + c.protocol + (c.family == AF_INET6 ? " v6" : " v4"));
      auto it = std::find_if(ready.begin(), ready.end(), [&](const Candidate& cand) {
        return cand.type() == c.type && cand.protocol() == c.protocol &&
               cand.address().family() == c.family;
      });
      ASSERT_NE(it, ready.end());
      EXPECT_EQ(it->component(), component);
      EXPECT_EQ(it->priority(), c.component1 - static_cast<uint32_t>(component - 1));
    }
    EXPECT_EQ(ready.size(), std::size(cases));
  }
}

// The allocator's filter decides what its sessions surface, fresh or pooled;
// a pooled session follows a filter set after it started.
TEST_F(TurnAllocationTest, AllocatorCandidateFilterReachesItsSessions) {
  TurnServer server(&thread_, "127.0.0.1", TurnServer::Options());
  ASSERT_TRUE(server.ok());
  struct Case {
    const char* name;
    uint32_t filter;
    bool pooled;
    std::multiset<std::string> kinds;
  };
  const Case cases[] = {
      {"all", CF_ALL, false, {"host", "relay"}},
      {"relay only", CF_RELAY, false, {"relay"}},
      {"host only", CF_HOST, false, {"host"}},
      // A loopback host address is not public.
      {"reflexive only", CF_REFLEXIVE, false, {}},
      {"none", CF_NONE, false, {}},
      {"relay only, set on the pool", CF_RELAY, true, {"relay"}},
      {"host only, set on the pool", CF_HOST, true, {"host"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackAllocator loopback(PORTALLOCATOR_DISABLE_STUN | PORTALLOCATOR_DISABLE_TCP);
    BasicPortAllocator& allocator = *loopback.allocator;
    std::unique_ptr<PortAllocatorSession> session;
    std::vector<Candidate> surfaced;
    struct Sink : sigslot::has_slots<> {
      std::vector<Candidate>* got;
      void OnCandidates(PortAllocatorSession*, const std::vector<Candidate>& cs) {
        got->insert(got->end(), cs.begin(), cs.end());
      }
    } sink;
    sink.got = &surfaced;
    if (c.pooled) {
      ASSERT_TRUE(allocator.SetConfiguration({}, {TurnConfig(server.address())}, 1, false));
      const PortAllocatorSession* pooled = allocator.GetPooledSession();
      ASSERT_TRUE(WaitFor([&] { return pooled->CandidatesAllocationDone(); }));
      allocator.set_candidate_filter(c.filter);
      session = allocator.TakePooledSession("audio", 1, CreateRandomIceString(16),
                                            CreateRandomIceString(24));
      ASSERT_TRUE(session);
      surfaced = session->ReadyCandidates();
    } else {
      allocator.SetConfiguration({}, {TurnConfig(server.address())});
      allocator.set_candidate_filter(c.filter);
      session = allocator.CreateSession("audio", 1, CreateRandomIceString(16),
                                        CreateRandomIceString(24));
      session->SignalCandidatesReady.connect(&sink, &Sink::OnCandidates);
      session->StartGettingPorts();
      ASSERT_TRUE(WaitFor([&] { return session->CandidatesAllocationDone(); }));
      EXPECT_EQ(Kinds(session->ReadyCandidates()), c.kinds);
    }
    EXPECT_EQ(Kinds(surfaced), c.kinds);
    session.reset();
    ASSERT_TRUE(WaitFor([&] { return server.active_allocations() == 0; }));
  }
}

// A session that outlives the server's nonce still frees its allocation
// when it goes, whether its relay port had a socket of its own or shared the
// network's: the user's quota of one allows the next session's allocation.
TEST_F(TurnAllocationTest, SessionTeardownReleasesAfterTheNonceWentStale) {
  struct Case {
    const char* name;
    uint32_t flags;
    ProtocolType proto;
  };
  const Case cases[] = {
      {"own UDP socket", kRelayOnly, PROTO_UDP},
      {"shared UDP socket", kRelayOnly | PORTALLOCATOR_ENABLE_SHARED_SOCKET, PROTO_UDP},
      {"TCP", kRelayOnly, PROTO_TCP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TurnServer::Options options;
    options.nonce_lifetime_ms = 300;
    options.allocation_quota = 1;
    TurnServer server(&thread_, "127.0.0.1", options);
    ASSERT_TRUE(server.ok());
    LoopbackAllocator loopback(c.flags);
    std::unique_ptr<BasicPortAllocator>& allocator = loopback.allocator;
    allocator->SetConfiguration(
        {}, {TurnConfig(c.proto == PROTO_UDP ? server.address() : server.tcp_address(),
                        "turn-secret", c.proto)});
    auto gather = [&] {
      std::unique_ptr<PortAllocatorSession> session = allocator->CreateSession(
          "audio", 1, CreateRandomIceString(16), CreateRandomIceString(24));
      session->StartGettingPorts();
      EXPECT_TRUE(WaitFor([&] { return session->CandidatesAllocationDone(); }));
      return session;
    };
    std::unique_ptr<PortAllocatorSession> first = gather();
    ASSERT_EQ(Kinds(first->ReadyCandidates()), std::multiset<std::string>{"relay"});
    const int64_t idle_until = rtc::TimeMillis() + 500;
    WaitFor([&] { return rtc::TimeMillis() >= idle_until; }, 1000);
    first.reset();
    ASSERT_TRUE(WaitFor([&] { return server.releases() == 1; }));
    EXPECT_EQ(server.active_allocations(), 0);

    std::unique_ptr<PortAllocatorSession> second = gather();
    EXPECT_EQ(Kinds(second->ReadyCandidates()), std::multiset<std::string>{"relay"});
    EXPECT_EQ(server.allocations_made(), 2);
    second.reset();
    allocator.reset();
    // The release of the second allocation has the server to itself.
    ASSERT_TRUE(WaitFor([&] { return server.releases() == 2; }));
  }
}

}  // namespace
}  // namespace cricket
