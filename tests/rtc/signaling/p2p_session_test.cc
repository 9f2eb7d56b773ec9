// The P2P session on its own queue with recording ICE channels: start and
// stop orders, roles, candidates and their cache, the pinned fingerprint,
// direct messages of other attempts, the SDES check, restarts with their
// back-off and the stop reports.
#include <gtest/gtest.h>
#include <json/json.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "p2p/base/dtls_transport.h"
#include "rtc/signaling/p2p/p2p_session.h"
#include "rtc/signaling/signaling_json.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "tests/fakes/fake_ice_channel.h"
#include "rtc/signaling/connection_events.h"
#include "tests/fakes/fake_network_manager.h"
#include "tests/fakes/reply_from_stun_server.h"
#include "tests/p2p/in_memory_ice_transport.h"
#include "webrtc/rtc_base/thread.h"

namespace vedodado {
namespace {

struct SentMessage {
  std::string type;
  Json::Value json;
};

class RecordingOwner : public P2PSessionObserver {
 public:
  void OnP2PSessionStopped(int32_t reason) override {
    std::lock_guard<std::mutex> lock(mu);
    stops.push_back(reason);
  }
  void OnSwitchToP2PRequest() override { ++switch_to_p2p; }
  void OnSwitchToSfuRequest() override { ++switch_to_server; }
  void OnP2PChannelCreated(const std::shared_ptr<ICEChannelInterface>&) override { ++channels; }
  void SendServerSignalingMessage(const std::string& type, const std::string& payload,
                                  SignalingAckCallback) override {
    SentMessage m{type, Json::Value()};
    signaling::ParseJson(payload, m.json);
    std::lock_guard<std::mutex> lock(mu);
    sent.push_back(m);
  }
  void OnP2PMessage(const SignalingFrame&, const std::string&) override {}
  void OnP2PStopRequested() override { ++stop_orders; }
  void OnP2PStarted(const std::string&) override { ++start_orders; }

  std::vector<SentMessage> Sent(const std::string& type) {
    std::lock_guard<std::mutex> lock(mu);
    std::vector<SentMessage> out;
    for (const SentMessage& m : sent) {
      if (m.type == type) out.push_back(m);
    }
    return out;
  }
  std::vector<int32_t> Stops() {
    std::lock_guard<std::mutex> lock(mu);
    return stops;
  }

  std::mutex mu;
  std::vector<SentMessage> sent;
  std::vector<int32_t> stops;
  std::atomic<int> switch_to_p2p{0};
  std::atomic<int> switch_to_server{0};
  std::atomic<int> channels{0};
  std::atomic<int> stop_orders{0};
  std::atomic<int> start_orders{0};
};

std::string P2PTestSha256Hex(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  std::string hex;
  char buffer[3];
  for (unsigned char b : digest) {
    std::snprintf(buffer, sizeof(buffer), "%02x", b);
    hex += buffer;
  }
  return hex;
}

class P2PSessionTest : public ::testing::Test {
 protected:
  P2PSessionTest()
      : queue_(std::make_shared<TaskQueue>(-1, "p2p_session_test_queue")),
        network_(rtc::Thread::CreateWithSocketServer()),
        registry_(std::make_shared<fakes::FakeChannelRegistry>()),
        factory_(registry_) {
    queue_->Start();
    network_->Start();
  }
  ~P2PSessionTest() override {
    OnQueue([&] { session_.reset(); });
    queue_->Stop();
    network_->Stop();
  }

  void Make(bool smooth = false, const P2PSessionConfig* given = nullptr) {
    P2PSessionDeps deps;
    deps.network_thread = network_.get();
    deps.signaling_queue = queue_;
    deps.network_manager = &networks_;
    deps.channel_factory = &factory_;
    P2PSessionConfig config = given ? *given : P2PSessionConfig();
    config.switch_config.p2p_enable_smooth_switch = smooth;
    OnQueue([&] {
      session_ = std::make_unique<P2PSession>(deps, config);
      session_->SetObserver(&owner_);
    });
  }
  void OnQueue(const std::function<void()>& task) { queue_->PostTaskAndWait(VD_FROM_HERE, task); }
  template <typename F>
  auto Read(F get) {
    decltype(get()) value{};
    OnQueue([&] { value = get(); });
    return value;
  }
  void Push(const std::string& type, const std::string& json_text) {
    Json::Value json;
    ASSERT_TRUE(signaling::ParseJson(json_text, json)) << json_text;
    SignalingFrame frame;
    frame.type = type;
    OnQueue([&] { session_->OnSignalingPush(frame, json); });
  }
  void Order(const std::string& type, const std::string& session, const std::string& user,
             const std::string& peer) {
    Push("connectionControlMessage", "{\"type\":\"" + type +
                                         "\",\"sessionId\":\"rtc-1\",\"body\":{\"roomId\":\"r\","
                                         "\"userId\":\"" + user + "\",\"peerUserId\":\"" + peer +
                                         "\",\"p2pSessionId\":\"" + session + "\"}}");
  }
  void IceParams(const std::string& session, const std::string& connection,
                 const std::string& fingerprint, const std::string& extra = "") {
    const std::string cand =
        "Cand[audio:1:1:udp:2122260223:127.0.0.1:40000:local:0.0.0.0:0:PeerUfrg:"
        "peer-password-24-chars-x:0:0:0]";
    Push("onInternalCustomMessage",
         "{\"messageType\":0,\"p2pSessionId\":\"" + session + "\",\"p2pConnectionId\":\"" +
             connection + "\",\"candidate\":[\"" + cand + "\"]" +
             (fingerprint.empty() ? "" : ",\"certFingerprint\":\"" + fingerprint + "\"") + extra +
             "}");
  }
  std::shared_ptr<fakes::FakeIceChannel> Channel(size_t index) { return registry_->All().at(index); }
  // Waits (real time) until the queue has run what is due.
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }
  void DeliverDirect(size_t channel, const std::string& json) {
    SignalingFrame frame;
    frame.kind = 4;
    frame.type = "p2pDirectMessage";
    frame.payload = json;
    Channel(channel)->Deliver(frame);
    OnQueue([] {});  // the session handles it on the queue
  }
  std::vector<Json::Value> SentDirect(size_t channel) {
    std::vector<Json::Value> out;
    for (const SignalingFrame& frame : Channel(channel)->SentOfType("p2pDirectMessage")) {
      Json::Value json;
      if (signaling::ParseJson(frame.payload, json)) out.push_back(json);
    }
    return out;
  }

  std::shared_ptr<TaskQueue> queue_;
  std::unique_ptr<rtc::Thread> network_;
  corvane_test::FakeNetworkManager networks_;
  std::shared_ptr<fakes::FakeChannelRegistry> registry_;
  fakes::FakeChannelFactory factory_;
  RecordingOwner owner_;
  std::unique_ptr<P2PSession> session_;
};

TEST_F(P2PSessionTest, StartOrderStartsAnAttemptAndTheGreaterIdControls) {
  struct Case {
    const char* local;
    const char* peer;
    int32_t role;
  };
  const Case kCases[] = {{"alice", "bob", kChannelIceControlled},
                         {"bob", "alice", kChannelIceControlling},
                         {"same", "same", kChannelIceControlled}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.local);
    Make();
    Order("StartP2P", std::string("ps-") + c.local, c.local, c.peer);
    EXPECT_EQ(c.role, Read([&] { return session_->role(); }));
    EXPECT_EQ(kP2PStateNew, Read([&] { return session_->state(); }));
    const P2PSession::StartRecord record = Read([&] { return session_->start_record(); });
    EXPECT_EQ(record.p2p_session_id, record.connection_id);
    EXPECT_EQ("rtc-1", record.rtc_session_id);
    OnQueue([&] { session_.reset(); });
  }
  EXPECT_EQ(3, owner_.start_orders.load());
  EXPECT_EQ(3u, registry_->All().size());
}

TEST_F(P2PSessionTest, StartOrderForTheRunningSessionChangesNothing) {
  Make();
  Order("StartP2P", "ps1", "alice", "bob");
  Order("StartP2P", "ps1", "alice", "bob");
  EXPECT_EQ(1u, registry_->All().size());
  EXPECT_EQ(2, owner_.start_orders.load());
  EXPECT_TRUE(owner_.Stops().empty());
  // Another session stops the running attempt first.
  Order("StartP2P", "ps2", "alice", "bob");
  EXPECT_EQ(std::vector<int32_t>{kP2PStopStartP2P}, owner_.Stops());
  EXPECT_EQ(2u, registry_->All().size());
  EXPECT_EQ(1, Channel(0)->stops());
  EXPECT_EQ("ps2", Read([&] { return session_->start_record().p2p_session_id; }));
}

TEST_F(P2PSessionTest, StopOrderForOtherUsersKeepsTheAttempt) {
  Make();
  Order("StartP2P", "ps1", "alice", "bob");
  Order("StopP2P", "ps1", "carol", "dave");
  EXPECT_EQ(1, owner_.stop_orders.load());
  EXPECT_EQ(kP2PStateNew, Read([&] { return session_->state(); }));
  Order("StopP2P", "ps1", "alice", "bob");
  EXPECT_EQ(kP2PStateClosed, Read([&] { return session_->state(); }));
  EXPECT_EQ(std::vector<int32_t>{kP2PStopStopP2P}, owner_.Stops());
  const std::vector<SentMessage> reports = owner_.Sent("reportMessage");
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ("P2PStop", reports[0].json["type"].asString());
}

TEST_F(P2PSessionTest, RemoteCandidatesNeedThePeersFingerprint) {
  Make();
  Order("StartP2P", "ps1", "alice", "bob");
  IceParams("ps1", "", "");
  EXPECT_EQ(kP2PStateChecking, Read([&] { return session_->state(); }));
  EXPECT_EQ(0, Channel(0)->connect_parameters());
  // Another connection's candidates are not used.
  IceParams("ps1", "other-connection", "AB:CD");
  EXPECT_EQ(0, Channel(0)->connect_parameters());
  IceParams("ps1", "ps1", "AB:CD");
  ASSERT_EQ(1, Channel(0)->connect_parameters());
  const AccessNodeInfo node = Channel(0)->GetAccessNode();
  EXPECT_EQ("PeerUfrg", node.ice_params.server_ice_ufrag);
  EXPECT_EQ("peer-password-24-chars-x", node.ice_params.server_ice_pwd);
  EXPECT_EQ("AB:CD", node.cert_fingerprint);
  EXPECT_TRUE(node.srtp);
  EXPECT_FALSE(node.sdes);
  // The controlled end keys its frames with the controlling end's password.
  EXPECT_EQ("peer-password-24-chars-x", node.msg_key);
}

TEST_F(P2PSessionTest, LocalCandidatesCarryFreshRandomCredentials) {
  Make();
  Order("StartP2P", "ps1", "alice", "bob");
  cricket::Candidate v6;
  v6.set_component(1);
  v6.set_protocol("udp");
  v6.set_address(rtc::SocketAddress("2001:db8::7", 5000));
  v6.set_type("local");
  cricket::Candidate v4 = v6;
  v4.set_address(rtc::SocketAddress("192.0.2.1", 5001));
  const std::string id = Channel(0)->GetConnectionId();
  session_->OnCandidateGathered(id, v6);
  session_->OnCandidateGathered(id, v6);
  session_->OnCandidateGathered(id, v4);
  session_->OnCandidateGathered("old-channel", v4);
  OnQueue([] {});
  const std::vector<SentMessage> sent = owner_.Sent("internalCustomMessage");
  ASSERT_EQ(4u, sent.size());
  std::vector<cricket::Candidate> parsed;
  for (const SentMessage& m : sent) {
    EXPECT_EQ(0, m.json["messageType"].asInt());
    EXPECT_EQ("bob", m.json["peerUserIdList"][0].asString());
    ASSERT_EQ(1u, m.json["candidate"].size());
    parsed.push_back(ParseCandidateText(m.json["candidate"][0].asString()));
  }
  // The first IPv6 candidate goes out twice, first with 0.0.0.0.
  EXPECT_EQ("0.0.0.0", parsed[0].address().ipaddr().ToString());
  EXPECT_EQ("2001:db8::7", parsed[1].address().ipaddr().ToString());
  EXPECT_EQ("2001:db8::7", parsed[2].address().ipaddr().ToString());
  EXPECT_EQ("192.0.2.1", parsed[3].address().ipaddr().ToString());
  const AccessNodeInfo node = Channel(0)->GetAccessNode();
  for (const cricket::Candidate& c : parsed) {
    EXPECT_EQ(node.ice_params.client_ice_ufrag, c.username());
    EXPECT_EQ(node.ice_params.client_ice_pwd, c.password());
  }
  EXPECT_EQ(8u, node.ice_params.client_ice_ufrag.size());
  EXPECT_EQ(24u, node.ice_params.client_ice_pwd.size());
  // Not a function of the ids: a new attempt of the same session and users
  // gets other credentials.
  Order("StartP2P", "ps2", "alice", "bob");
  Order("StartP2P", "ps1", "alice", "bob");
  const AccessNodeInfo again = Channel(2)->GetAccessNode();
  EXPECT_NE(node.ice_params.client_ice_ufrag, again.ice_params.client_ice_ufrag);
  EXPECT_NE(node.ice_params.client_ice_pwd, again.ice_params.client_ice_pwd);
}

TEST_F(P2PSessionTest, PingBeforeIceConnectedIsAnsweredOnConnect) {
  Make();
  Order("StartP2P", "ps1", "alice", "bob");  // alice is controlled
  // A ping of another connection is recorded and ignored.
  DeliverDirect(0, "{\"messageType\":0,\"p2pSessionId\":\"ps1\",\"p2pConnectionId\":\"old\"}");
  DeliverDirect(0, "{\"messageType\":0,\"p2pSessionId\":\"ps1\",\"p2pConnectionId\":\"\"}");
  EXPECT_TRUE(SentDirect(0).empty());
  Channel(0)->RaiseIce(kIceConnectionConnected);
  ASSERT_TRUE(WaitFor([&] { return !SentDirect(0).empty(); }, std::chrono::seconds(2)));
  const std::vector<Json::Value> sent = SentDirect(0);
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(kP2PDirectPong, sent[0]["messageType"].asInt());
  EXPECT_EQ("ps1", sent[0]["p2pConnectionId"].asString());
  EXPECT_EQ(kP2PStateConnected, Read([&] { return session_->state(); }));
  // Controlling end's notify change: the controlled end asks to switch.
  DeliverDirect(0, "{\"messageType\":2,\"p2pSessionId\":\"ps1\",\"p2pConnectionId\":\"ps1\"}");
  EXPECT_EQ(1, owner_.switch_to_p2p.load());
}

TEST_F(P2PSessionTest, PeerWithOtherEncryptionStopsTheAttempt) {
  Make();
  Order("StartP2P", "ps1", "bob", "alice");
  DeliverDirect(0, "{\"messageType\":1,\"p2pSessionId\":\"ps1\",\"p2pConnectionId\":\"ps1\","
                   "\"p2pEnableSdes\":true}");
  EXPECT_EQ(std::vector<int32_t>{kP2PStopWrongEncryption}, owner_.Stops());
  EXPECT_EQ(kP2PStateClosed, Read([&] { return session_->state(); }));
  const std::vector<SentMessage> reports = owner_.Sent("reportMessage");
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ("P2PFail", reports[0].json["type"].asString());
}

TEST_F(P2PSessionTest, IceFailureRestartsWithGrowingDelaysAndCachedCandidates) {
  Make(/*smooth=*/true);
  Order("StartP2P", "ps1", "bob", "alice");
  // The peer announces smooth switching.
  IceParams("ps1", "ps1", "AB:CD", ",\"p2pEnableSmoothSwitch\":true");
  ASSERT_TRUE(Read([&] { return session_->IsSmoothSwitchEnabled(); }));
  Channel(0)->RaiseIce(kIceConnectionFailed);
  OnQueue([] {});
  EXPECT_EQ(std::vector<int32_t>{kP2PStopIceFailed}, owner_.Stops());
  EXPECT_EQ(kP2PStateClosed, Read([&] { return session_->state(); }));
  // Candidates of the session that arrive while closed are kept.
  IceParams("ps1", "", "AB:CD");
  EXPECT_EQ(1u, Read([&] { return session_->cached_candidate_messages(); }));
  // 300 ms later the attempt restarts under a new connection id and tells
  // the peer; the cached candidates go to the new channel.
  ASSERT_TRUE(WaitFor([&] { return registry_->All().size() == 2; }, std::chrono::seconds(3)));
  OnQueue([] {});
  EXPECT_EQ(1u, Read([&] { return session_->restart_count(); }));
  EXPECT_EQ(600u, Read([&] { return session_->restart_delay_ms(); }));
  EXPECT_EQ(P2PTestSha256Hex("ps11"), Read([&] { return session_->start_record().connection_id; }));
  EXPECT_EQ(0u, Read([&] { return session_->cached_candidate_messages(); }));
  EXPECT_EQ(1, Channel(1)->connect_parameters());
  const std::vector<SentMessage> restarts = [&] {
    std::vector<SentMessage> out;
    for (const SentMessage& m : owner_.Sent("internalCustomMessage")) {
      if (m.json["messageType"].asInt() == kP2PControlTryRestart) out.push_back(m);
    }
    return out;
  }();
  ASSERT_EQ(1u, restarts.size());
  EXPECT_EQ(P2PTestSha256Hex("ps11"), restarts[0].json["p2pConnectionId"].asString());
  // A second failure waits 600 ms and doubles again.
  Channel(1)->RaiseIce(kIceConnectionFailed);
  ASSERT_TRUE(WaitFor([&] { return registry_->All().size() == 3; }, std::chrono::seconds(3)));
  OnQueue([] {});
  EXPECT_EQ(2u, Read([&] { return session_->restart_count(); }));
  EXPECT_EQ(1200u, Read([&] { return session_->restart_delay_ms(); }));
}

// The controlling end's probe of the direct path: both transports probe at
// the probe interval while it runs, the peer's link reports fill the peer
// windows, and the aggregated levels decide between going direct and
// probing again.
TEST_F(P2PSessionTest, ProbeScoresBothPathsAndDecidesTheSwitch) {
  struct Case {
    const char* name;
    uint32_t peer_p2p_quality;
    uint32_t peer_sfu_quality;
    bool switches;
  };
  const Case kCases[] = {
      {"peer sees a clean direct path", 1, 11, true},
      {"peer's direct path is worse than its server path", 9, 2, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    P2PSessionConfig config;
    config.switch_config.switch_p2p_by_network_quality = true;
    config.switch_config.sfu2p2p_probe_network_interval = 20;
    config.switch_config.sfu2p2p_probe_network_period = 400;
    Make(false, &config);
    const int switches_before = owner_.switch_to_p2p.load();
    const size_t p2p_index = registry_->All().size();
    Order("StartP2P", "ps1", "bob", "alice");  // bob controls
    ASSERT_EQ(p2p_index + 1, registry_->All().size());
    // Both paths have an ICE transport under their DTLS transport.
    corvane_test::InMemoryIceTransport p2p_ice("p2p", 1, network_.get());
    corvane_test::InMemoryIceTransport sfu_ice("sfu", 1, network_.get());
    auto p2p_dtls = std::make_shared<cricket::NoOpDtlsTransport>(&p2p_ice, webrtc::CryptoOptions());
    auto sfu_dtls = std::make_shared<cricket::NoOpDtlsTransport>(&sfu_ice, webrtc::CryptoOptions());
    Channel(p2p_index)->set_dtls_transport(p2p_dtls);
    AccessNodeInfo node;
    auto sfu = std::make_shared<fakes::FakeIceChannel>(node, "sfu-channel", 0);
    sfu->set_dtls_transport(sfu_dtls);
    OnQueue([&] { session_->SetSfuChannel(sfu); });

    Channel(p2p_index)->RaiseIce(kIceConnectionConnected);
    ASSERT_TRUE(WaitFor([&] { return !SentDirect(p2p_index).empty(); }, std::chrono::seconds(2)));
    EXPECT_EQ(kP2PDirectPing, SentDirect(p2p_index)[0]["messageType"].asInt());
    // The pong carries the peer's consent to switch by quality.
    DeliverDirect(p2p_index, "{\"messageType\":1,\"p2pSessionId\":\"ps1\",\"p2pConnectionId\":"
                             "\"ps1\",\"switchP2pByNetworkQuality\":true}");
    for (int i = 0; i < 3; ++i) {
      DeliverDirect(p2p_index,
                    "{\"messageType\":3,\"p2pSessionId\":\"ps1\",\"p2pConnectionId\":\"ps1\","
                    "\"switchP2pByNetworkQuality\":true,\"p2pQuality\":" +
                        std::to_string(c.peer_p2p_quality) +
                        ",\"sfuQuality\":" + std::to_string(c.peer_sfu_quality) + "}");
    }
    auto sent_kind = [&](int32_t kind) {
      for (const Json::Value& m : SentDirect(p2p_index)) {
        if (m["messageType"].asInt() == kind) return true;
      }
      return false;
    };
    const int32_t decision = c.switches ? kP2PDirectNotifyChange : kP2PDirectStartNetworkProbe;
    ASSERT_TRUE(WaitFor([&] { return sent_kind(decision); }, std::chrono::seconds(5)));
    EXPECT_TRUE(sent_kind(kP2PDirectLinkQuality));
    EXPECT_EQ(c.switches ? 1 : 0, owner_.switch_to_p2p.load() - switches_before);
    EXPECT_EQ(c.switches ? kP2PStateConnected : kP2PStateUnselected,
              Read([&] { return session_->state(); }));
    // Without statistics of a best connection the own direct path keeps its
    // initial level and the server path its worst one.
    EXPECT_EQ(1, Read([&] { return session_->local_p2p_stats().quality; }));
    EXPECT_EQ(11, Read([&] { return session_->local_sfu_stats().quality; }));
    OnQueue([&] { session_.reset(); });
    for (const corvane_test::InMemoryIceTransport* ice : {&p2p_ice, &sfu_ice}) {
      SCOPED_TRACE(ice->transport_name());
      const std::vector<std::pair<bool, int>> calls = ice->probing_calls();
      ASSERT_GE(calls.size(), 2u);
      EXPECT_EQ(std::make_pair(true, 20), calls.front());
      // The probe period's end switches probing off before the decision.
      const auto off = std::find_if(calls.begin(), calls.end(),
                                    [](const std::pair<bool, int>& call) { return !call.first; });
      EXPECT_NE(calls.end(), off);
    }
  }
}

TEST_F(P2PSessionTest, DestroyingAStartedSessionReportsItsStop) {
  Make();
  Order("StartP2P", "ps1", "alice", "bob");
  OnQueue([&] { session_.reset(); });
  EXPECT_EQ(std::vector<int32_t>{kP2PStopUserCancel}, owner_.Stops());
  ASSERT_EQ(1u, owner_.Sent("reportMessage").size());
  EXPECT_EQ("P2PStop", owner_.Sent("reportMessage")[0].json["type"].asString());
  // A closed session sends nothing when destroyed.
  Make();
  OnQueue([&] { session_.reset(); });
  EXPECT_EQ(1u, owner_.Sent("reportMessage").size());
}

TEST_F(P2PSessionTest, NatProbeRunsBeforeADeferredChannelAndIsReported) {
  const uint16_t port = corvane_test::FreeUdpPortPair();
  ASSERT_NE(0, port);
  corvane_test::ReplyFromStunServer server(port, {});
  ASSERT_TRUE(server.ok());
  std::mutex mu;
  std::vector<ConnectionReport> reports;
  SetConnectionReportSink([&](const std::shared_ptr<EngineContext>&, const ConnectionReport& r) {
    std::lock_guard<std::mutex> lock(mu);
    reports.push_back(r);
  });
  P2PSessionConfig config;
  config.switch_config.enable_nat_probe = true;
  config.switch_config.nat_probe_timeout = 2000;
  config.stun_servers = {{"127.0.0.1", port}, {"127.0.0.2", port + 1}};
  // One local port: the probe needs it before the channel may take it.
  config.local_start_port = config.local_end_port = corvane_test::FreeUdpPortPair();
  Make(false, &config);
  Order("StartP2P", "ps1", "alice", "bob");
  EXPECT_EQ(kP2PStateClosed, Read([&] { return session_->state(); }));
  EXPECT_TRUE(registry_->All().empty());
  ASSERT_TRUE(WaitFor([&] { return !registry_->All().empty(); }, std::chrono::seconds(5)));
  OnQueue([] {});
  EXPECT_TRUE(Read([&] { return session_->nat_results_known(); }));
  EXPECT_EQ(nat_probe::kNatEndpointIndependent,
            Read([&] { return session_->mapping_result().type; }));
  EXPECT_EQ(nat_probe::kNatEndpointIndependent,
            Read([&] { return session_->filter_result().type; }));
  SetConnectionReportSink(nullptr);
  // The NAT event comes before the state "new"; codes 1 and 1 and the one port.
  int nat_at = -1;
  int new_at = -1;
  std::lock_guard<std::mutex> lock(mu);
  for (size_t i = 0; i < reports.size(); ++i) {
    if (reports[i].operation == "ReportP2pNatProbeEvent" && nat_at < 0) {
      nat_at = static_cast<int>(i);
      EXPECT_EQ(76, reports[i].event_id);
      EXPECT_EQ("1", reports[i].Arg("maping_type"));
      EXPECT_EQ("1", reports[i].Arg("filter_type"));
      EXPECT_NE(std::string::npos,
                reports[i].Arg("maping_probe_addr").find(std::to_string(config.local_start_port)));
      EXPECT_EQ("ps1", reports[i].Arg("p2p_connection_id"));
    }
    if (reports[i].operation == "ReportP2pConnectionStatus" &&
        reports[i].Arg("status") == std::to_string(kP2PStateNew) && new_at < 0) {
      new_at = static_cast<int>(i);
      EXPECT_EQ(57, reports[i].event_id);
      EXPECT_EQ("bob", reports[i].Arg("peer_user_id"));
    }
  }
  ASSERT_GE(nat_at, 0);
  ASSERT_GE(new_at, 0);
  EXPECT_LT(nat_at, new_at);
}

TEST_F(P2PSessionTest, ProbeConfigWithOneStunAddressRunsNoProbe) {
  P2PSessionConfig config;
  config.switch_config.enable_nat_probe = true;
  config.stun_servers = {{"127.0.0.1", 3478}, {"127.0.0.1", 3479}};
  config.local_start_port = config.local_end_port = 5000;
  Make(false, &config);
  Order("StartP2P", "ps1", "alice", "bob");
  // No valid probe: the channel is not deferred.
  EXPECT_EQ(kP2PStateNew, Read([&] { return session_->state(); }));
  EXPECT_EQ(1u, registry_->All().size());
}

TEST_F(P2PSessionTest, AnAttemptNeverSelectedTimesOut) {
  P2PSessionConfig config;
  config.ice.ice_timeout = 0;
  config.switch_config.p2p_negotiation_timeout = 100;
  config.switch_config.sfu2p2p_probe_network_period = 0;
  Make(false, &config);
  Order("StartP2P", "ps1", "alice", "bob");
  // 100 ms + the probe period (0) + 1000 ms.
  ASSERT_TRUE(WaitFor([&] { return !owner_.Stops().empty(); }, std::chrono::seconds(4)));
  EXPECT_EQ(std::vector<int32_t>{kP2PStopSelectTimeout}, owner_.Stops());
  EXPECT_EQ("P2PFail", owner_.Sent("reportMessage").back().json["type"].asString());
}

TEST_F(P2PSessionTest, RestartsStopAtTheLimitExceptForNetworkChanges) {
  P2PSessionConfig config;
  config.switch_config.p2p_max_restart_times = 0;
  Make(/*smooth=*/true, &config);
  Order("StartP2P", "ps1", "bob", "alice");
  IceParams("ps1", "ps1", "AB:CD", ",\"p2pEnableSmoothSwitch\":true");
  // With a limit of 0 one restart still happens; the next one bails out.
  Channel(0)->RaiseIce(kIceConnectionFailed);
  ASSERT_TRUE(WaitFor([&] { return registry_->All().size() == 2; }, std::chrono::seconds(3)));
  OnQueue([] {});
  Channel(1)->RaiseIce(kIceConnectionFailed);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(2u, registry_->All().size());
  EXPECT_EQ(kP2PStateClosed, Read([&] { return session_->state(); }));
  // A real network change restarts even past the limit; a signal that
  // brings the same list of networks changes nothing.
  network_->Invoke<void>(RTC_FROM_HERE, [&] { networks_.StartUpdating(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(2u, registry_->All().size());
  network_->Invoke<void>(RTC_FROM_HERE, [&] {
    networks_.AddInterface("eth9", "192.0.2.9", rtc::ADAPTER_TYPE_ETHERNET);
  });
  ASSERT_TRUE(WaitFor([&] { return registry_->All().size() == 3; }, std::chrono::seconds(3)));
  OnQueue([] {});
  EXPECT_EQ(2u, Read([&] { return session_->restart_count(); }));
  EXPECT_EQ(P2PTestSha256Hex("ps12"), Read([&] { return session_->start_record().connection_id; }));
}

}  // namespace
}  // namespace vedodado
