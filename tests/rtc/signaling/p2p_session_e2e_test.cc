// Two clients of one room end to end against the local test service
// (tests/service with ext_p2p): each is a connection manager made by the
// default factory, so each gets the real P2P session. On loopback they
// establish the direct path, score it and switch to it; scripted loss in
// the sessions' test-hook sockets makes the path weak and both go back to
// the server path; a new start selects it again and leaving the room stops
// it. A relayed wrong certificate fingerprint keeps an attempt from ever
// connecting, and no log line shows an ICE password.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "rtc/signaling/config_stores.h"
#include "rtc/signaling/connection_events.h"
#include "rtc/signaling/ice_connection_manager.h"
#include "rtc/signaling/p2p/p2p_session.h"
#include "rtc/signaling/signaling_context.h"
#include "rtc/signaling/signaling_json.h"
#include "rtc/util/http_client/async_http_client.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "tests/fakes/child_process.h"
#include "tests/fakes/log_capture.h"
#include "webrtc/rtc_base/thread.h"

#ifndef CORVANE_SOURCE_DIR
#error "CORVANE_SOURCE_DIR is needed to find the test service"
#endif

namespace vedodado {
namespace {

using Clock = std::chrono::steady_clock;

bool P2PE2EWaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// One request to the service's admin port; the answer's JSON body.
Json::Value P2PE2EAdmin(int port, const std::string& method, const std::string& path,
                        const std::string& body = "") {
  Json::Value out;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return out;
  }
  const std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                              "Content-Type: application/json\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                              body;
  send(fd, request.data(), request.size(), 0);
  std::string answer;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = recv(fd, buffer, sizeof(buffer), 0)) > 0) answer.append(buffer, static_cast<size_t>(n));
  close(fd);
  const size_t at = answer.find("\r\n\r\n");
  if (at != std::string::npos) signaling::ParseJson(answer.substr(at + 4), out);
  return out;
}

class P2PE2EObserver : public ConnectionManagerObserver {
 public:
  void OnConnecting() override {}
  void OnReconnecting() override {}
  void OnConnected(const std::string&) override {}
  void OnReconnected(const std::string&) override {}
  void OnDisconnected(uint32_t) override {}
  void OnConnectionFailed() override {}
  void OnP2PStopped() override {}
  void OnP2PEnabled() override { ++enabled; }
  void OnP2PDisabled() override { ++disabled; }
  void OnNetworkInfo(const std::string&) override {}
  void OnSignalingMessage(const std::string&, const std::string&, int32_t) override {}
  void OnPush(const std::shared_ptr<RtmMessage>&) override {}
  void RequestConfig() override {}
  void OnInterruptStateChanged(bool) override {}
  std::atomic<int> enabled{0};
  std::atomic<int> disabled{0};
};

// One client: its own signaling queue, network thread and manager.
class P2PE2EClient {
 public:
  P2PE2EClient(const std::string& user, int http_port, bool score_to_p2p)
      : user_(user), store_("p2p_e2e_" + user) {
    queue_ = std::make_shared<TaskQueue>(-1, "rtc_signaling_queue");
    queue_->Start();
    network_.reset(rtc::Thread::CreateWithSocketServer().release());
    network_->Start();
    context_.SetAppId("p2p-e2e-app");
    context_.SetDebugAccessHost("127.0.0.1:" + std::to_string(http_port));
    P2PSwitchConfig& sw = store_.Get().p2p_switch_config;
    sw.p2p_enable_smooth_switch = true;
    sw.switch_p2p_by_network_quality = score_to_p2p;
    sw.sfu2p2p_probe_network_interval = 48;
    sw.sfu2p2p_probe_network_period = 1500;
    sw.switch_sfu_by_network_quality = true;
    sw.p2p2sfu_normal_network_probe_interval = 300;
    sw.p2p2sfu_weak_network_probe_interval = 200;
    sw.p2p2sfu_network_probe_period = 1500;
    sw.p2p_max_restart_times = 3;
    ConnectionManagerDeps deps;
    deps.signaling_context = &context_;
    deps.config_info_store = &store_;
    deps.signaling_queue = queue_;
    deps.network_thread = network_;
    deps.http_client_factory = &http_;
    queue_->PostTaskAndWait(VD_FROM_HERE, [&] {
      manager_ = MakeDefaultConnectionManagerFactory()->Create(deps);
      manager_->SetObserver(&observer_);
      manager_->Start();
    });
  }
  ~P2PE2EClient() {
    queue_->PostTaskAndWait(VD_FROM_HERE, [&] { manager_.reset(); });
    queue_->Stop();
    network_->Stop();
  }

  template <typename F>
  auto Read(F get) {
    decltype(get()) value{};
    queue_->PostTaskAndWait(VD_FROM_HERE, [&] { value = get(); });
    return value;
  }
  ICEConnectionManager* manager() { return static_cast<ICEConnectionManager*>(manager_.get()); }
  bool Connected() { return Read([&] { return manager()->connected(); }); }
  P2PSession* session() { return static_cast<P2PSession*>(manager()->p2p_session()); }
  int32_t State() {
    return Read([&] { return session() ? session()->state() : int32_t{-1}; });
  }
  int32_t StopReason() {
    return Read([&] { return session() ? session()->stop_reason() : int32_t{-1}; });
  }
  void Send(const std::string& type, const std::string& payload) {
    queue_->PostTaskAndWait(VD_FROM_HERE,
                            [&] { manager_->SendSignalingMsg(type, payload, nullptr, 0, nullptr); });
  }
  void Join(const std::string& room) {
    Json::Value body(Json::objectValue);
    body["roomId"] = room;
    body["sessionId"] = "session-" + user_;
    body["elapse"] = 0;
    body["Authorization"] = "Bearer e2e";
    body["userAttributes"] = Json::Value(Json::objectValue);
    body["timestamp"] = 0;
    body["params"]["userId"] = user_;
    body["options"]["supportTokenExpireCallBack"] = false;
    body["options"]["subFallbackOption"] = 0;
    Send("joinRoom", signaling::CompactText(body));
  }

  P2PE2EObserver observer_;

 private:
  std::string user_;
  std::shared_ptr<TaskQueue> queue_;
  std::shared_ptr<rtc::Thread> network_;
  SignalingContext context_;
  ConfigInfoStore store_;
  HttpClientFactory http_;
  std::unique_ptr<ConnectionManagerInterface> manager_;
};

class P2PSessionEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ICEConnectionManager::AllowLoopbackForTesting(true);
    P2PSession::AllowLoopbackForTesting(true);
    P2PSession::SetPacketLossForTesting(0.0);
    SetConnectionReportSink([this](const std::shared_ptr<EngineContext>&, const ConnectionReport& r) {
      if (r.operation.find("P2p") == std::string::npos) return;
      std::lock_guard<std::mutex> lock(reports_mu_);
      reports_.push_back(r);
    });
    const std::string script = std::string(CORVANE_SOURCE_DIR) + "/tests/service/service.py";
    ASSERT_TRUE(service_.Start({"/usr/bin/python3", script, "--lifetime", "150"}));
    const std::string line = service_.WaitForLine("{", true, std::chrono::seconds(20));
    ASSERT_TRUE(signaling::ParseJson(line, info_)) << line;
    admin_ = info_["admin_port"].asInt();
    alice_ = std::make_unique<P2PE2EClient>("alice", info_["http_port"].asInt(), score_to_p2p_);
    bob_ = std::make_unique<P2PE2EClient>("bob", info_["http_port"].asInt(), score_to_p2p_);
    ASSERT_TRUE(P2PE2EWaitFor([&] { return alice_->Connected() && bob_->Connected(); },
                              std::chrono::seconds(30)));
    alice_->Join("p2p-room");
    bob_->Join("p2p-room");
    ASSERT_TRUE(P2PE2EWaitFor(
        [&] { return P2PE2EAdmin(admin_, "GET", "/admin/state")["rooms"]["p2p-room"].size() == 2; },
        std::chrono::seconds(10)));
  }
  void TearDown() override {
    if (HasFailure()) {
      // The sessions' story, for the failure report.
      for (const testing::CapturedLine& line : logs_.Lines()) {
        if (line.text.find("P2P") != std::string::npos ||
            line.text.find("p2p") != std::string::npos) {
          std::fprintf(stderr, "%s\n", line.text.substr(0, 400).c_str());
        }
      }
      std::fprintf(stderr, "service: %s\n", signaling::CompactText(ServiceState()).c_str());
    }
    bob_.reset();
    alice_.reset();
    SetConnectionReportSink(nullptr);
    P2PSession::SetPacketLossForTesting(0.0);
    P2PSession::AllowLoopbackForTesting(false);
    ICEConnectionManager::AllowLoopbackForTesting(false);
  }
  std::string StartP2P() {
    return P2PE2EAdmin(admin_, "POST", "/admin/p2p/start", "{\"roomId\":\"p2p-room\"}")
        ["p2pSessionId"]
            .asString();
  }
  bool BothIn(int32_t state, std::chrono::milliseconds limit) {
    return P2PE2EWaitFor([&] { return alice_->State() == state && bob_->State() == state; },
                         limit);
  }
  Json::Value ServiceState() { return P2PE2EAdmin(admin_, "GET", "/admin/p2p/state"); }
  bool ReportSeen(const std::string& user, const std::string& type) {
    const Json::Value state = ServiceState();
    for (const Json::Value& report : state["reports"]) {
      if (report["userId"].asString() == user && report["type"].asString() == type) return true;
    }
    return false;
  }

  // The first P2P report of an operation whose argument holds the text.
  bool P2PReported(const std::string& operation, const std::string& arg, const std::string& part) {
    std::lock_guard<std::mutex> lock(reports_mu_);
    for (const ConnectionReport& r : reports_) {
      if (r.operation == operation && r.Arg(arg).find(part) != std::string::npos) return true;
    }
    return false;
  }

  // Both ends consent to go direct only after scoring both paths.
  bool score_to_p2p_ = false;
  std::mutex reports_mu_;
  std::vector<ConnectionReport> reports_;
  testing::LogCapture logs_{kLogInfo};
  vedodado::testing::ChildProcess service_;
  Json::Value info_;
  int admin_ = 0;
  std::unique_ptr<P2PE2EClient> alice_;
  std::unique_ptr<P2PE2EClient> bob_;
};

TEST_F(P2PSessionEndToEndTest, SelectsDegradesBackToServerPathAndStopsOnLeave) {
  const std::string first_session = StartP2P();
  ASSERT_FALSE(first_session.empty());
  // The greater user id controls; both select the direct path.
  ASSERT_TRUE(BothIn(kP2PStateSelected, std::chrono::seconds(30)))
      << "alice " << alice_->State() << ", bob " << bob_->State();
  EXPECT_EQ(kChannelIceControlling, bob_->Read([&] { return bob_->session()->role(); }));
  EXPECT_EQ(kChannelIceControlled, alice_->Read([&] { return alice_->session()->role(); }));
  EXPECT_GE(alice_->observer_.enabled.load(), 1);
  EXPECT_GE(bob_->observer_.enabled.load(), 1);
  EXPECT_TRUE(P2PE2EWaitFor([&] { return ReportSeen("alice", "P2PSuccess") &&
                                         ReportSeen("bob", "P2PSuccess"); },
                            std::chrono::seconds(5)));
  // The watch scores the selected path from its statistics.
  ASSERT_TRUE(P2PE2EWaitFor(
      [&] {
        return bob_->Read([&] { return bob_->session()->local_sfu_stats().quality; }) < 11;
      },
      std::chrono::seconds(10)));
  EXPECT_LE(bob_->Read([&] { return bob_->session()->local_p2p_stats().quality; }), 3);

  // Scripted loss on the direct path: it turns weak and both ends go back.
  const int disabled_before = alice_->observer_.disabled.load() + bob_->observer_.disabled.load();
  P2PSession::SetPacketLossForTesting(0.35);
  ASSERT_TRUE(P2PE2EWaitFor(
      [&] {
        const int32_t a = alice_->State();
        const int32_t b = bob_->State();
        return a != kP2PStateSelected && b != kP2PStateSelected;
      },
      std::chrono::seconds(40)))
      << "alice " << alice_->State() << ", bob " << bob_->State();
  EXPECT_TRUE(alice_->StopReason() == kP2PStopBadNetwork || bob_->StopReason() == kP2PStopBadNetwork)
      << "alice " << alice_->StopReason() << ", bob " << bob_->StopReason();
  EXPECT_GT(alice_->observer_.disabled.load() + bob_->observer_.disabled.load(), disabled_before);
  EXPECT_TRUE(P2PE2EWaitFor([&] { return ReportSeen("alice", "P2PFail") ||
                                         ReportSeen("bob", "P2PFail"); },
                            std::chrono::seconds(5)));
  P2PSession::SetPacketLossForTesting(0.0);
  // The event reports: the closing names its reason, the states carry the
  // quality windows when they leave or enter the selection.
  EXPECT_TRUE(P2PReported("ReportP2pConnectClosed", "message", "\"stop_reason\":\"bad_network\""));
  EXPECT_TRUE(P2PReported("ReportP2pConnectionStatus", "message", "\"network_probe_info\":\"{["));
  EXPECT_TRUE(P2PReported("SetCommonP2pSessionId", "value", first_session));

  // A new start selects the direct path again; leaving the room stops it.
  ASSERT_FALSE(StartP2P().empty());
  ASSERT_TRUE(BothIn(kP2PStateSelected, std::chrono::seconds(30)))
      << "alice " << alice_->State() << ", bob " << bob_->State();
  alice_->Send("leaveRoom", "{\"roomId\":\"p2p-room\",\"sessionId\":\"session-alice\"}");
  ASSERT_TRUE(BothIn(kP2PStateClosed, std::chrono::seconds(15)))
      << "alice " << alice_->State() << ", bob " << bob_->State();
  EXPECT_EQ(kP2PStopPeerLeave, alice_->StopReason());
  EXPECT_EQ(kP2PStopPeerLeave, bob_->StopReason());
  EXPECT_TRUE(P2PE2EWaitFor([&] { return ReportSeen("alice", "P2PStop") &&
                                         ReportSeen("bob", "P2PStop"); },
                            std::chrono::seconds(5)));

  // Every attempt had fresh credentials and sent its certificate
  // fingerprint; no log line shows a password.
  const Json::Value state = ServiceState();
  std::set<std::string> alice_ufrags;
  std::set<std::string> passwords;
  for (const Json::Value& cred : state["credentials"]) {
    EXPECT_TRUE(cred["fingerprint"].asBool());
    EXPECT_EQ(24u, cred["pwd"].asString().size());
    if (cred["userId"].asString() == "alice") alice_ufrags.insert(cred["ufrag"].asString());
    passwords.insert(cred["pwd"].asString());
  }
  EXPECT_GE(alice_ufrags.size(), 2u);
  ASSERT_FALSE(passwords.empty());
  for (const testing::CapturedLine& line : logs_.Lines()) {
    for (const std::string& password : passwords) {
      ASSERT_EQ(std::string::npos, line.text.find(password)) << line.text;
    }
  }
}

TEST_F(P2PSessionEndToEndTest, WrongPeerFingerprintNeverConnects) {
  P2PE2EAdmin(admin_, "POST", "/admin/p2p/fingerprint", "{\"mode\":\"corrupt\"}");
  ASSERT_FALSE(StartP2P().empty());
  // Candidates are exchanged and ICE checks run, but DTLS refuses the
  // peer's certificate: no attempt reaches "connected".
  ASSERT_TRUE(P2PE2EWaitFor([&] { return ServiceState()["credentials"].size() >= 2; },
                            std::chrono::seconds(10)));
  const auto end = Clock::now() + std::chrono::seconds(8);
  while (Clock::now() < end) {
    for (P2PE2EClient* client : {alice_.get(), bob_.get()}) {
      const int32_t state = client->State();
      ASSERT_NE(kP2PStateConnected, state);
      ASSERT_NE(kP2PStateSelected, state);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(0, alice_->observer_.enabled.load());
  EXPECT_EQ(0, bob_->observer_.enabled.load());
}

class P2PSessionScoredEndToEndTest : public P2PSessionEndToEndTest {
 protected:
  P2PSessionScoredEndToEndTest() { score_to_p2p_ = true; }
  // The samples of the decision's log line, list by list.
  std::vector<std::string> DecisionWindows(const std::string& decision) {
    for (const testing::CapturedLine& line : logs_.Lines()) {
      const size_t at = line.text.find("network probe: " + decision + ", quality_info: {");
      if (at == std::string::npos) continue;
      std::vector<std::string> lists;
      size_t open = line.text.find('[', at);
      while (open != std::string::npos) {
        const size_t close = line.text.find(']', open);
        if (close == std::string::npos) break;
        lists.push_back(line.text.substr(open + 1, close - open - 1));
        open = line.text.find('[', close);
      }
      return lists;
    }
    return {};
  }
};

TEST_F(P2PSessionScoredEndToEndTest, ScoresBothPathsBeforeGoingDirect) {
  ASSERT_FALSE(StartP2P().empty());
  ASSERT_TRUE(BothIn(kP2PStateSelected, std::chrono::seconds(30)))
      << "alice " << alice_->State() << ", bob " << bob_->State();
  // The controlling end decided on windows of samples of all four paths:
  // its own from its statistics, the peer's from the peer's link reports.
  const std::vector<std::string> windows = DecisionWindows("switch_to_p2p=1");
  ASSERT_EQ(4u, windows.size());
  for (const std::string& samples : windows) EXPECT_FALSE(samples.empty());
  EXPECT_TRUE(DecisionWindows("switch_to_p2p=0").empty());
  EXPECT_TRUE(P2PE2EWaitFor([&] { return ReportSeen("alice", "P2PSuccess") &&
                                         ReportSeen("bob", "P2PSuccess"); },
                            std::chrono::seconds(5)));
  bob_->Send("leaveRoom", "{\"roomId\":\"p2p-room\",\"sessionId\":\"session-bob\"}");
  ASSERT_TRUE(BothIn(kP2PStateClosed, std::chrono::seconds(15)))
      << "alice " << alice_->State() << ", bob " << bob_->State();
}

}  // namespace
}  // namespace vedodado
