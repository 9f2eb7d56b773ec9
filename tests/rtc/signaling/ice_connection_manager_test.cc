// The connection manager against doubles of the channel and the HTTP client:
// getting access, the race of channels, the connectivity check, messages and
// replies, channel loss with back-off, node changes, blocked access and the
// access cache.
#include "rtc/signaling/ice_connection_manager.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "p2p/base/dtls_transport.h"
#include "rtc/signaling/config_stores.h"
#include "rtc/signaling/connection_events.h"
#include "rtc/signaling/kcp/rtm_transport.h"
#include "rtc/signaling/signaling_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "webrtc/rtc_base/thread.h"
#include "tests/fakes/fake_http_post_client.h"
#include "tests/fakes/fake_ice_channel.h"
#include "tests/fakes/log_capture.h"
#include "tests/p2p/in_memory_ice_transport.h"

namespace vedodado {
namespace {

using fakes::FakeIceChannel;

constexpr char kKey[] = "AAAAAAAAAAAAAAAAAAAAAA==";  // 16 zero bytes
constexpr char kChangeKey[] = "bm9kZS1jaGFuZ2Uta2V5IQ==";
constexpr char kChangePwd[] = "node-change-ice-password";
constexpr char kAccessPath[] = "/dispatch/v1/AccessInfo?Action=GetAccessInfo";

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Node {
  std::string ip;
  std::string media_id;
  bool srtp = false;
};

Json::Value NodeJson(const Node& node) {
  Json::Value value(Json::objectValue);
  Json::Value address(Json::objectValue);
  address["ip"] = node.ip;
  value["publicIPs"].append(address);
  value["mediaID"] = node.media_id;
  value["msgKey"] = kKey;
  value["iceConfig"]["srtp"] = node.srtp;
  return value;
}

std::string AccessAnswer(const std::vector<Node>& nodes, int code = 200,
                         const Json::Value& extra = Json::Value()) {
  Json::Value root(Json::objectValue);
  root["code"] = code;
  if (!nodes.empty()) {
    root["ttl"] = 600;
    for (const Node& node : nodes) root["nodes"].append(NodeJson(node));
  }
  if (extra.isObject()) {
    for (const auto& key : extra.getMemberNames()) root[key] = extra[key];
  }
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, root);
}

Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  reader->parse(text.data(), text.data() + text.size(), &value, &errors);
  return value;
}

// Records the owner callbacks in order (made on the signaling queue).
class RecordingObserver : public ConnectionManagerObserver {
 public:
  void OnConnecting() override { Add("connecting"); }
  void OnReconnecting() override { Add("reconnecting"); }
  void OnConnected(const std::string& id) override { Add("connected:" + id); }
  void OnReconnected(const std::string& id) override { Add("reconnected:" + id); }
  void OnDisconnected(uint32_t reason) override { Add("disconnected:" + std::to_string(reason)); }
  void OnConnectionFailed() override { Add("failed"); }
  void OnP2PStopped() override { Add("p2p_stopped"); }
  void OnP2PEnabled() override { Add("p2p_enabled"); }
  void OnP2PDisabled() override {}
  void OnNetworkInfo(const std::string& address) override { Add("network:" + address); }
  void OnSignalingMessage(const std::string& type, const std::string& payload,
                          int32_t channel) override {
    Add("message:" + type + ":" + std::to_string(channel) + ":" + payload);
  }
  void OnPush(const std::shared_ptr<RtmMessage>&) override { Add("push"); }
  void RequestConfig() override { Add("request_config"); }
  void OnInterruptStateChanged(bool interrupted) override {
    Add(interrupted ? "interrupted" : "not_interrupted");
  }

  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mu_);
    return std::exchange(events_, {});
  }

 private:
  void Add(std::string event) {
    std::lock_guard<std::mutex> lock(mu_);
    events_.push_back(std::move(event));
  }
  std::mutex mu_;
  std::vector<std::string> events_;
};

bool Contains(const std::vector<std::string>& events, const std::string& event) {
  return std::find(events.begin(), events.end(), event) != events.end();
}

class ConnectionManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue_ = std::make_shared<TaskQueue>(-1, "rtc_signaling_queue");
    queue_->Start();
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    context_.SetAppId("app" + name);
    context_.SetCustomAccessHosts({"a.test"});
    store_ = std::make_unique<ConfigInfoStore>("config_info_" + name);
    SetConnectionReportSink([this](const std::shared_ptr<EngineContext>&,
                                   const ConnectionReport& report) {
      std::lock_guard<std::mutex> lock(reports_mu_);
      reports_.push_back(report);
    });
  }
  void TearDown() override {
    OnQueue([this] { manager_.reset(); });
    queue_->Stop();
    SetConnectionReportSink(nullptr);
  }

  void Make() {
    ConnectionManagerDeps deps;
    deps.signaling_context = &context_;
    deps.config_info_store = store_.get();
    deps.signaling_queue = queue_;
    deps.http_client_factory = &http_;
    ConnectionManagerParts parts;
    parts.channel_factory = std::make_unique<fakes::FakeChannelFactory>(registry_);
    parts.p2p_factory = p2p_factory_;
    OnQueue([&] {
      manager_ = std::make_unique<ICEConnectionManager>(deps, std::move(parts));
      manager_->SetObserver(&observer_);
    });
  }
  void OnQueue(std::function<void()> task) { queue_->PostTaskAndWait(VD_FROM_HERE, task); }
  void Sync() { OnQueue([] {}); }
  void Start() { OnQueue([this] { manager_->Start(); }); }
  template <typename T>
  T Read(std::function<T()> read) {
    T value{};
    OnQueue([&] { value = read(); });
    return value;
  }
  bool WaitFor(const std::function<bool()>& done, int timeout_ms = 10000) {
    const int64_t end = NowMs() + timeout_ms;
    while (NowMs() < end) {
      bool ok = false;
      OnQueue([&] { ok = done(); });
      if (ok) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Answers every open access request with the same answer.
  void AnswerAccess(int code, const std::string& body) {
    for (const auto& post : http_.Open(kAccessPath)) http_.Answer(post, code, body);
    Sync();
  }
  std::shared_ptr<FakeIceChannel> Channel(size_t index) { return registry_->All().at(index); }
  // Makes the channel usable (KCP: ICE connected) and answers its check.
  void Connect(size_t index) {
    auto channel = Channel(index);
    channel->RaiseIce(kIceConnectionChecking);
    channel->RaiseIce(kIceConnectionConnected);
    Sync();
    AnswerCheck(channel);
  }
  // A control message on the first channel (it creates the peer-to-peer session).
  void DeliverControl() {
    SignalingFrame control;
    control.type = "connectionControlMessage";
    control.payload = "{}";
    Channel(0)->Deliver(control);
  }
  void AnswerCheck(const std::shared_ptr<FakeIceChannel>& channel) {
    auto checks = channel->SentOfType("CheckConnectivity");
    ASSERT_FALSE(checks.empty());
    SignalingFrame reply;
    reply.kind = 3;
    reply.is_reply = true;
    reply.sequence = checks.back().sequence;
    reply.type = "CheckConnectivity-res";
    reply.payload = "{\"code\":200}";
    channel->Deliver(reply);
    Sync();
  }
  std::vector<ConnectionReport> Reports(const std::string& operation) {
    std::lock_guard<std::mutex> lock(reports_mu_);
    std::vector<ConnectionReport> out;
    for (const auto& report : reports_) {
      if (report.operation == operation) out.push_back(report);
    }
    return out;
  }

  std::shared_ptr<TaskQueue> queue_;
  SignalingContext context_;
  std::unique_ptr<ConfigInfoStore> store_;
  fakes::FakePostFactory http_;
  std::shared_ptr<fakes::FakeChannelRegistry> registry_ =
      std::make_shared<fakes::FakeChannelRegistry>();
  std::shared_ptr<P2PSessionFactory> p2p_factory_;
  RecordingObserver observer_;
  std::unique_ptr<ICEConnectionManager> manager_;
  std::mutex reports_mu_;
  std::vector<ConnectionReport> reports_;
};

TEST_F(ConnectionManagerTest, AccessThenChannelsThenFirstUpBecomesCurrentAndIsChecked) {
  context_.SetCustomAccessHosts({"a.test", "b.test"});
  Make();
  Start();
  EXPECT_EQ((std::vector<std::string>{"request_config", "connecting"}), observer_.Take());

  // One batch: one POST per access host, same batch id, query index by id order.
  auto posts = http_.Open(kAccessPath);
  ASSERT_EQ(2u, posts.size());
  std::set<std::string> urls;
  std::set<int> indexes;
  std::set<std::string> batches;
  for (const auto& post : posts) {
    urls.insert(post->url);
    EXPECT_EQ(6000, post->timeout_ms);
    ASSERT_FALSE(post->body.empty());
    EXPECT_EQ('\n', post->body.back());
    const Json::Value body = Parse(post->body);
    indexes.insert(body["queryIndex"].asInt());
    batches.insert(body["connectSessionID"].asString());
    EXPECT_EQ("Corvane", body["productPlatform"].asString());
    EXPECT_LT(post->body.find("\"appID\""), post->body.find("\"connectSessionID\""));
  }
  EXPECT_EQ((std::set<std::string>{"https://a.test" + std::string(kAccessPath),
                                   "https://b.test" + std::string(kAccessPath)}),
            urls);
  EXPECT_EQ((std::set<int>{0, 1}), indexes);
  EXPECT_EQ(1u, batches.size());

  // The first answer with nodes opens one channel per node; the second stores nothing.
  const std::vector<Node> nodes = {{"10.0.0.1", "m1"}, {"10.0.0.2", "m2"}, {"10.0.0.1", "m3"}};
  http_.Answer(posts[0], 200, AccessAnswer(nodes));
  Sync();
  ASSERT_EQ(3u, registry_->All().size());
  http_.Answer(posts[1], 200, AccessAnswer({{"10.9.9.9", "other"}}));
  Sync();
  ASSERT_EQ(3u, registry_->All().size());
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(1, Channel(i)->starts());

  // The first channel up becomes current before any connectivity answer.
  Channel(0)->RaiseIce(kIceConnectionConnected);
  Sync();
  const auto events = observer_.Take();
  EXPECT_TRUE(Contains(events, "network:10.0.0.1"));
  EXPECT_TRUE(Contains(events, "connected:conn-0"));
  EXPECT_EQ("conn-0", manager_->GetConnectionId());
  EXPECT_FALSE(Read<bool>([&] { return manager_->connected(); }));
  auto checks = Channel(0)->SentOfType("CheckConnectivity");
  ASSERT_EQ(1u, checks.size());
  EXPECT_EQ(3, checks[0].kind);
  EXPECT_FALSE(checks[0].compressed);
  EXPECT_FALSE(checks[0].encrypted);
  EXPECT_TRUE(checks[0].needs_reply);
  EXPECT_EQ(0u, checks[0].payload.find("{\"ts\":"));
  EXPECT_EQ(std::string::npos, checks[0].payload.find("needStrictCheck"));
  // The node with the same media server address was closed.
  EXPECT_EQ("same_media_ip_close",
            Read<std::string>([&] { return manager_->records().at("conn-2").result; }));

  AnswerCheck(Channel(0));
  EXPECT_TRUE(Read<bool>([&] { return manager_->connected(); }));
  EXPECT_EQ("success", Read<std::string>([&] { return manager_->records().at("conn-0").result; }));

  // A later answer of the other channel drops it with "success".
  Connect(1);
  EXPECT_EQ("conn-0", manager_->GetConnectionId());
  EXPECT_EQ("success", Read<std::string>([&] { return manager_->records().at("conn-1").result; }));
  EXPECT_EQ(0u, Read<size_t>([&] { return manager_->connecting_count(); }));
}

TEST_F(ConnectionManagerTest, RepliesAreMatchedBySequence) {
  Make();
  Start();
  AnswerAccess(200, AccessAnswer({{"10.0.0.1", "m1"}}));
  Connect(0);
  std::vector<std::string> replies;
  OnQueue([&] {
    for (int i = 0; i < 2; ++i) {
      manager_->SendSignalingMsg("joinRoom", "{\"n\":" + std::to_string(i) + "}",
                                 [&replies, i](const std::string& payload) {
                                   replies.push_back(std::to_string(i) + ":" + payload);
                                 },
                                 0, nullptr);
    }
  });
  auto joins = Channel(0)->SentOfType("joinRoom");
  ASSERT_EQ(2u, joins.size());
  EXPECT_EQ(1, joins[0].kind);
  EXPECT_TRUE(joins[0].compressed);
  EXPECT_TRUE(joins[0].encrypted);
  EXPECT_TRUE(joins[0].needs_reply);
  EXPECT_EQ(joins[0].sequence + 1, joins[1].sequence);
  const size_t pending = Read<size_t>([&] { return manager_->pending_replies(); });

  // The second reply first; each callback runs once with its own payload.
  for (int i : {1, 0, 1}) {
    SignalingFrame reply;
    reply.is_reply = true;
    reply.sequence = joins[i].sequence;
    reply.type = "joinRoom-res";
    reply.payload = "{\"r\":" + std::to_string(i) + "}";
    Channel(0)->Deliver(reply);
  }
  Sync();
  EXPECT_EQ((std::vector<std::string>{"1:{\"r\":1}", "0:{\"r\":0}"}), replies);
  EXPECT_EQ(pending - 2, Read<size_t>([&] { return manager_->pending_replies(); }));
}

TEST_F(ConnectionManagerTest, ReceivedRequestsReachTheOwnerAndAreAnsweredAutomatically) {
  Make();
  Start();
  AnswerAccess(200, AccessAnswer({{"10.0.0.1", "m1"}}));
  Connect(0);
  observer_.Take();
  struct Case {
    std::string payload;
    std::string reply;
  };
  const Case cases[] = {
      {R"({"messageId":"m-1","roomId":"r-1","sessionId":7,"x":1})",
       R"({"messageId":"m-1","roomId":"r-1"})"},
      {R"({"sessionId":"s-1"})", R"({"sessionId":"s-1"})"},
      {R"({"other":true})", "{}"},
      // Texts the server sent are escaped, never spliced into the reply.
      {R"({"messageId":"a\"},\"x\":\"y","roomId":"r\\1","sessionId":"s\u0001"})",
       R"({"messageId":"a\"},\"x\":\"y","roomId":"r\\1","sessionId":"s\u0001"})"},
      {R"({"messageId":7,"roomId":["r"],"sessionId":null})", "{}"},
  };
  uint64_t sequence = 40;
  for (const Case& c : cases) {
    SignalingFrame request;
    request.kind = 1;
    request.needs_reply = true;
    request.sequence = ++sequence;
    request.type = "onUserJoined";
    request.payload = c.payload;
    Channel(0)->Deliver(request);
    Sync();
    auto replies = Channel(0)->SentOfType("onUserJoined-res");
    ASSERT_FALSE(replies.empty()) << c.payload;
    EXPECT_TRUE(replies.back().is_reply);
    EXPECT_EQ(sequence, replies.back().sequence);
    EXPECT_EQ(c.reply, replies.back().payload);
    EXPECT_EQ((std::vector<std::string>{"message:onUserJoined:0:" + c.payload}), observer_.Take());
  }
  // A payload that is not a JSON object is an error, not a message.
  SignalingFrame bad;
  bad.type = "onUserJoined";
  bad.payload = "[1,2]";
  Channel(0)->Deliver(bad);
  Sync();
  EXPECT_TRUE(observer_.Take().empty());
}

// One channel per node, for the first 16 nodes of a list.
TEST_F(ConnectionManagerTest, AnAccessAnswerOpensAtMostSixteenChannels) {
  const struct {
    size_t nodes;
    size_t channels;
  } cases[] = {{1, 1}, {16, 16}, {17, 16}, {40, 16}};
  for (const auto& c : cases) {
    registry_ = std::make_shared<fakes::FakeChannelRegistry>();
    context_.SetAppId("appNodeCap" + std::to_string(c.nodes));  // no cached nodes
    Make();
    Start();
    std::vector<Node> nodes;
    for (size_t i = 0; i < c.nodes; ++i) {
      nodes.push_back({"10.1." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1),
                       "m" + std::to_string(i)});
    }
    AnswerAccess(200, AccessAnswer(nodes));
    const auto channels = registry_->All();
    ASSERT_EQ(c.channels, channels.size()) << c.nodes;
    for (size_t i = 0; i < channels.size(); ++i) {
      EXPECT_EQ(nodes[i].media_id, channels[i]->GetAccessNode().media_id) << c.nodes;
    }
    EXPECT_EQ(c.channels, Read<size_t>([&] { return manager_->connecting_count(); }));
    OnQueue([this] { manager_.reset(); });
  }
}

TEST_F(ConnectionManagerTest, FrameChoicesFollowTheTypeAndTheNode) {
  struct Case {
    std::string type;
    bool srtp;
    int kind;
    bool compressed;
    bool encrypted;
  };
  const Case cases[] = {
      {"joinRoom", false, 1, true, true},          {"joinRoom", true, 1, true, false},
      {"CheckConnectivity", false, 3, false, false}, {"MultiLinkConfig", false, 3, false, false},
      {"login", false, 5, true, true},             {"rtm", false, 6, false, true},
      {"p2p", false, 2, false, false},             {"VXMediaMsg", false, 3, false, false},
  };
  for (const Case& c : cases) {
    AccessNodeInfo node;
    node.srtp = c.srtp;
    const SignalingFrame frame = ICEConnectionManager::FrameFor(c.type, node);
    EXPECT_EQ(c.kind, frame.kind) << c.type;
    EXPECT_EQ(c.compressed, frame.compressed) << c.type;
    EXPECT_EQ(c.encrypted, frame.encrypted) << c.type << " srtp " << c.srtp;
  }
}

TEST_F(ConnectionManagerTest, CurrentChannelLossRetriesAndReconnects) {
  Make();
  Start();
  AnswerAccess(200, AccessAnswer({{"10.0.0.1", "m1"}}));
  Connect(0);
  observer_.Take();
  Channel(0)->RaiseIce(kIceConnectionFailed);
  Sync();
  EXPECT_EQ((std::vector<std::string>{"disconnected:0"}), observer_.Take());
  EXPECT_EQ(1, Channel(0)->stops());
  EXPECT_TRUE(Read<bool>([&] { return manager_->retry_pending(); }));
  EXPECT_EQ("", manager_->GetConnectionId());
  // The retried start reopens the still valid cached node and asks for access.
  ASSERT_TRUE(WaitFor([&] { return manager_->start_count() == 2; }));
  ASSERT_EQ(2u, registry_->All().size());
  EXPECT_TRUE(Contains(observer_.Take(), "reconnecting"));
  Connect(1);
  EXPECT_TRUE(Contains(observer_.Take(), "reconnected:conn-1"));
  EXPECT_EQ(300, Read<int32_t>([&] { return manager_->retry_backoff_ms(); }));
}

TEST_F(ConnectionManagerTest, FailedAccessRoundsRetryWithGrowingDelays) {
  Make();
  Start();
  // Each round answers without nodes; the next round starts after the delay.
  const int64_t delays[] = {300, 600, 1200, 2400};
  for (int64_t delay : delays) {
    const int64_t starts = Read<int64_t>([&] { return manager_->start_count(); });
    const int64_t answered = NowMs();
    AnswerAccess(500, "busy");
    ASSERT_TRUE(Read<bool>([&] { return manager_->retry_pending(); }));
    ASSERT_TRUE(WaitFor([&] { return manager_->start_count() == starts + 1; }, 10000));
    EXPECT_GE(NowMs() - answered, delay);
  }
  EXPECT_EQ(2400, Read<int32_t>([&] { return manager_->retry_backoff_ms(); }));
  EXPECT_FALSE(Contains(observer_.Take(), "failed"));
}

TEST_F(ConnectionManagerTest, NodeChangeOnTheCurrentChannel) {
  struct Case {
    const char* name;
    std::string reason_status;
    bool with_nodes;
    bool immediate;
  };
  const Case cases[] = {
      {"with nodes", "", true, true},
      {"strict check refused", "StrictCheckRefused", false, true},
      {"busy", "Busy", false, false},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    context_.SetAppId("node_change" + std::to_string(round++));
    registry_->channels.clear();
    Make();
    Start();
    AnswerAccess(200, AccessAnswer({{"10.0.0.1", "m1"}, {"10.0.0.2", "m2"}}));
    Connect(0);
    observer_.Take();
    Json::Value change(Json::objectValue);
    if (!c.reason_status.empty()) change["reason"]["serverStatus"] = c.reason_status;
    if (c.with_nodes) {
      Json::Value node = NodeJson({"10.0.0.7", "m7"});
      node["msgKey"] = kChangeKey;
      node["iceParams"]["serverIcePwd"] = kChangePwd;
      change["nodes"].append(node);
    }
    testing::LogCapture log;
    SignalingFrame push;
    push.type = "nodeChange";
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    push.payload = Json::writeString(writer, change);
    const int64_t sent = NowMs();
    Channel(0)->Deliver(push);
    ASSERT_TRUE(WaitFor([&] { return manager_->start_count() == 2; }));
    const int64_t waited = NowMs() - sent;
    EXPECT_TRUE(Contains(observer_.Take(), "disconnected:1"));
    if (!c.immediate) EXPECT_GE(waited, 300);
    const std::vector<AccessNodeInfo> cached =
        Read<std::vector<AccessNodeInfo>>([&] { return manager_->access_cache()->GetNodes().nodes; });
    std::vector<std::string> ids;
    for (const auto& node : cached) ids.push_back(node.media_id);
    EXPECT_EQ(c.with_nodes ? std::vector<std::string>{"m7"} : std::vector<std::string>{"m2"}, ids);
    // The push names the new node's keys: they reach no log line and no report.
    Sync();
    for (const auto& line : log.Lines()) {
      for (const char* secret : {kChangeKey, kChangePwd}) {
        EXPECT_EQ(std::string::npos, line.text.find(secret)) << line.text;
      }
    }
    {
      std::lock_guard<std::mutex> lock(reports_mu_);
      for (const auto& report : reports_) {
        for (const auto& arg : report.args) {
          for (const char* secret : {kChangeKey, kChangePwd}) {
            EXPECT_EQ(std::string::npos, arg.second.find(secret)) << report.operation;
          }
        }
      }
    }
    OnQueue([this] { manager_.reset(); });
  }
}

TEST_F(ConnectionManagerTest, AccessIsBlockedAfterTheSpecifiedRefusals) {
  struct Case {
    const char* name;
    std::vector<std::vector<int>> rounds;  // answer codes of consecutive rounds
    bool blocked;
  };
  const Case cases[] = {
      {"three rounds of 201", {{201}, {201}, {201}}, true},
      {"201 and 403 without 200", {{201, 403}}, true},
      {"a 200 resets the count", {{201}, {201}, {200}}, false},
      {"two rounds of 201", {{201}, {201}}, false},
  };
  int round_id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    context_.SetAppId("blocked" + std::to_string(round_id++));
    const size_t hosts = c.rounds[0].size();
    context_.SetCustomAccessHosts(hosts == 1 ? HostList{"a.test"} : HostList{"a.test", "b.test"});
    Make();
    Start();
    for (size_t round = 0; round < c.rounds.size(); ++round) {
      const int64_t starts = Read<int64_t>([&] { return manager_->start_count(); });
      auto posts = http_.Open(kAccessPath);
      ASSERT_EQ(c.rounds[round].size(), posts.size());
      for (size_t i = 0; i < posts.size(); ++i) {
        http_.Answer(posts[i], 200, AccessAnswer({}, c.rounds[round][i]));
      }
      Sync();
      if (round + 1 < c.rounds.size()) {
        ASSERT_TRUE(WaitFor([&] { return manager_->start_count() == starts + 1; }));
      }
    }
    EXPECT_EQ(c.blocked, Read<bool>([&] { return manager_->access_blocked(); }));
    // Blocked with no usable cached node: the retry gives up and says so.
    EXPECT_EQ(c.blocked, Contains(observer_.Take(), "failed"));
    if (c.blocked) {
      EXPECT_FALSE(Read<bool>([&] { return manager_->retry_pending(); }));
      EXPECT_TRUE(Read<bool>([&] { return manager_->ShouldRestart(); }));
      EXPECT_FALSE(Read<bool>([&] { return manager_->ShouldRestart(); }));
    }
    OnQueue([this] { manager_.reset(); });
    for (const auto& post : http_.Open(kAccessPath)) http_.Answer(post, 0, "");
  }
}

TEST_F(ConnectionManagerTest, CachedNodesDecideWhetherStartOpensChannels) {
  struct Case {
    const char* name;
    int64_t age_s;            // how long ago the nodes were stored
    bool try_invalid;         // "enable_try_connect_invalid_nodes"
    HostList cached_hosts;    // hosts the cache was filled with
    size_t channels;          // opened at Start, before any answer
    bool strict;
  };
  const Case cases[] = {
      {"valid", 10, false, {"a.test"}, 1, false},
      {"expired", 1000, false, {"a.test"}, 0, false},
      {"expired but may be tried", 1000, true, {"a.test"}, 1, true},
      {"emptied on host change", 10, false, {"x.test"}, 0, false},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    context_.SetAppId("cache" + std::to_string(round++));
    {
      AccessCache cache(BuildCacheKey(context_, "access_info"));
      AccessNodesInfo info;
      info.ttl = 600;
      info.update_ts = WallClockSeconds() - c.age_s;
      AccessNodeInfo node;
      node.public_ips.push_back(NodeAddress{"10.0.0.5", {}, {}});
      node.media_id = "cached";
      node.msg_key = kKey;
      info.nodes.push_back(node);
      cache.SaveNodes(info);
      AccessHostCache hosts(BuildCacheKey(context_, "access_hosts"));
      hosts.SaveAccessHosts(c.cached_hosts);
    }
    store_->Get().ice.enable_try_connect_invalid_nodes = c.try_invalid;
    registry_->channels.clear();
    Make();
    Start();
    ASSERT_EQ(c.channels, registry_->All().size());
    EXPECT_EQ(1u, http_.Open(kAccessPath).size()) << "a foreground round runs as well";
    if (c.channels > 0) {
      Channel(0)->RaiseIce(kIceConnectionConnected);
      Sync();
      auto checks = Channel(0)->SentOfType("CheckConnectivity");
      ASSERT_EQ(1u, checks.size());
      EXPECT_EQ(c.strict, checks[0].payload.find(",\"needStrictCheck\":true") != std::string::npos);
    }
    OnQueue([this] { manager_.reset(); });
    for (const auto& post : http_.Open(kAccessPath)) http_.Answer(post, 0, "");
  }
}

TEST_F(ConnectionManagerTest, DataChannelClosedOnTheLastConnectingChannelRetries) {
  Make();
  Start();
  AnswerAccess(200, AccessAnswer({{"10.0.0.1", "m1"}, {"10.0.0.2", "m2"}}));
  ASSERT_EQ(2u, registry_->All().size());
  Channel(0)->RaiseDataChannel(kDataChannelClosed);
  Sync();
  EXPECT_FALSE(Read<bool>([&] { return manager_->retry_pending(); }));
  Channel(1)->RaiseIce(kIceConnectionFailed);
  Sync();
  EXPECT_TRUE(Read<bool>([&] { return manager_->retry_pending(); }));
  // Both failures ride on the next access request as feedback.
  ASSERT_TRUE(WaitFor([&] { return manager_->start_count() == 2; }));
  auto posts = http_.Open(kAccessPath);
  ASSERT_EQ(1u, posts.size());
  const Json::Value feedback = Parse(posts[0]->body)["feedbackInfo"];
  ASSERT_EQ(2u, feedback.size());
  EXPECT_EQ("ICE_FAILED", feedback[0]["feedbackReason"]["type"].asString());
}

TEST_F(ConnectionManagerTest, AccessAnswersAreMaskedInReports) {
  Make();
  Start();
  Json::Value root = Parse(AccessAnswer({{"10.0.0.1", "m1"}}));
  root["nodes"][0]["iceParams"]["clientIcePwd"] = "PwdSecret";
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  AnswerAccess(200, Json::writeString(writer, root));
  bool answered = false;
  for (const auto& report : Reports("ReportRtcGetAccess")) {
    for (const auto& [name, value] : report.args) {
      EXPECT_EQ(std::string::npos, value.find(kKey)) << name;
      EXPECT_EQ(std::string::npos, value.find("PwdSecret")) << name;
      answered |= value.find("***") != std::string::npos;
    }
  }
  EXPECT_TRUE(answered);
}

TEST_F(ConnectionManagerTest, ServerTimeoutsAreTakenOnlyWithinBounds) {
  struct Case {
    int32_t value;
    uint32_t access;
    uint32_t ice;
  };
  const Case cases[] = {
      {3000, 3000, 10000}, {30000, 30000, 30000}, {2999, 6000, 10000},
      {30001, 6000, 10000}, {0, 6000, 10000},     {5000, 5000, 5000},
  };
  for (const Case& c : cases) {
    store_->Get().client_timeout_config.get_access_timeout = c.value;
    store_->Get().client_timeout_config.ice_timeout = c.value;
    Make();
    Start();
    EXPECT_EQ(c.access, Read<uint32_t>([&] { return manager_->get_access_timeout(); })) << c.value;
    EXPECT_EQ(c.ice, Read<uint32_t>([&] { return manager_->ice_timeout(); })) << c.value;
    OnQueue([this] { manager_.reset(); });
    for (const auto& post : http_.Open(kAccessPath)) http_.Answer(post, 0, "");
  }
}

// A peer-to-peer session double: records what the manager asks of it.
struct P2PLog {
  std::mutex mu;
  int created = 0;
  std::vector<std::string> calls;
  bool selected = false;
  // What GetDtlsTransport answers, and whether each call ran on `queue`.
  std::shared_ptr<cricket::DtlsTransportInternal> dtls;
  std::shared_ptr<TaskQueue> queue;
  std::vector<bool> dtls_asked_on_queue;
  void Add(std::string call) {
    std::lock_guard<std::mutex> lock(mu);
    calls.push_back(std::move(call));
  }
};

class FakeP2PSession : public P2PSessionInterface {
 public:
  explicit FakeP2PSession(std::shared_ptr<P2PLog> log) : log_(std::move(log)) {}
  void Stop(int32_t reason) override { log_->Add("stop:" + std::to_string(reason)); }
  bool SwitchTransport(int32_t path) override {
    log_->Add("switch:" + std::to_string(path));
    log_->selected = path == 1;
    return true;
  }
  std::shared_ptr<cricket::DtlsTransportInternal> TrySelectP2PTransport() override {
    std::lock_guard<std::mutex> lock(log_->mu);
    log_->dtls_asked_on_queue.push_back(log_->queue && log_->queue->IsCurrent());
    return log_->dtls;
  }
  bool IsSelected() override { return log_->selected; }
  bool IsClosed() override { return false; }
  bool IsSmoothSwitchEnabled() override { return false; }
  std::shared_ptr<ICEChannelInterface> GetIceChannel() override { return nullptr; }
  void SetObserver(P2PSessionObserver* observer) override { observer_ = observer; }
  void SetSfuChannel(std::shared_ptr<ICEChannelInterface>) override {}
  void OnSignalingPush(const SignalingFrame& frame, const Json::Value&) override {
    log_->Add("control:" + frame.type);
  }
  void SendP2PMessage(const std::string& payload, const std::string& type, int32_t value,
                      const SignalingFrame& header) override {
    log_->Add("send:" + type + ":" + std::to_string(value) + ":" + std::to_string(header.kind) +
              ":" + payload);
  }
  void OnConnectionCompositionChanged() override {}
  P2PSessionObserver* observer_ = nullptr;

 private:
  std::shared_ptr<P2PLog> log_;
};

class FakeP2PFactory : public P2PSessionFactory {
 public:
  explicit FakeP2PFactory(std::shared_ptr<P2PLog> log) : log_(std::move(log)) {}
  std::unique_ptr<P2PSessionInterface> Create(const P2PSessionDeps& deps,
                                              const P2PSessionConfig&) override {
    ++log_->created;
    EXPECT_NE(nullptr, deps.codec);
    auto session = std::make_unique<FakeP2PSession>(log_);
    last = session.get();
    return session;
  }
  FakeP2PSession* last = nullptr;

 private:
  std::shared_ptr<P2PLog> log_;
};

TEST_F(ConnectionManagerTest, PeerPathIsChosenOnlyWhileTheSessionIsSelected) {
  auto log = std::make_shared<P2PLog>();
  auto factory = std::make_shared<FakeP2PFactory>(log);
  p2p_factory_ = factory;
  Make();
  Start();
  AnswerAccess(200, AccessAnswer({{"10.0.0.1", "m1"}}));
  Connect(0);
  // Without a session the peer-only choice sends nothing.
  OnQueue([&] { manager_->SendSignalingMsg("custom", "{}", nullptr, 2, nullptr); });
  EXPECT_TRUE(Channel(0)->SentOfType("custom").empty());

  // Control messages create the session once and reach it.
  for (int i = 0; i < 2; ++i) DeliverControl();
  Sync();
  EXPECT_EQ(1, log->created);
  observer_.Take();
  OnQueue([&] { factory->last->observer_->OnSwitchToP2PRequest(); });
  Sync();
  EXPECT_TRUE(Contains(observer_.Take(), "p2p_enabled"));
  // The robust ICE settings go to the current channel with apply on.
  auto configs = Channel(0)->ice_configs();
  ASSERT_FALSE(configs.empty());
  EXPECT_TRUE(configs.back().second);
  EXPECT_EQ(480, configs.back().first.robust_stable_ping_interval);

  OnQueue([&] {
    manager_->SendSignalingMsg("custom", "{\"a\":1}", nullptr, 1, nullptr);
    manager_->SendSignalingMsg("server", "{}", nullptr, 0, nullptr);
  });
  EXPECT_TRUE(Channel(0)->SentOfType("custom").empty());
  EXPECT_EQ(1u, Channel(0)->SentOfType("server").size());
  {
    std::lock_guard<std::mutex> lock(log->mu);
    EXPECT_TRUE(Contains(log->calls, "control:connectionControlMessage"));
    EXPECT_TRUE(Contains(log->calls, "send:custom:3:1:{\"a\":1}"));
  }
  // Back to the server path.
  OnQueue([&] { factory->last->observer_->OnSwitchToSfuRequest(); });
  OnQueue([&] { manager_->SendSignalingMsg("custom", "{}", nullptr, 1, nullptr); });
  EXPECT_EQ(1u, Channel(0)->SentOfType("custom").size());
}

TEST_F(ConnectionManagerTest, MultiLinkChangesAreClassifiedAndToldOncePerConnection) {
  Make();
  Start();
  AnswerAccess(200, AccessAnswer({{"10.0.0.1", "m1"}}));
  Connect(0);
  auto config = [](std::vector<std::pair<int, bool>> kinds) {
    cricket::MultiLinkConfig c;
    for (auto [index, on] : kinds) {
      c.KindAt(index)->has_value = true;
      c.KindAt(index)->value = on;
    }
    c.origin = 4;
    return c;
  };
  struct Step {
    cricket::MultiLinkConfig config;
    int config_event;  // 0: no report
    bool frame;
  };
  const Step steps[] = {
      {config({{0, true}}), 1, true},
      {config({{0, true}}), 0, false},
      {config({{0, true}, {1, true}}), 2, true},
      {config({{0, false}}), 3, true},
      {config({{0, true}}), 1, true},
  };
  size_t frames = 0;
  size_t reports = 0;
  for (const Step& step : steps) {
    Channel(0)->RaiseMultiLink(step.config);
    Sync();
    auto sent = Channel(0)->SentOfType("MultiLinkConfig");
    if (step.frame) ++frames;
    ASSERT_EQ(frames, sent.size()) << step.config.ToJson();
    if (step.frame) {
      EXPECT_EQ(3, sent.back().kind);
      EXPECT_TRUE(sent.back().needs_reply);
      EXPECT_EQ(step.config.ToJson(), sent.back().payload);
    }
    auto recorded = Reports("ReportRtcMultiLinkConfig");
    if (step.config_event != 0) ++reports;
    ASSERT_EQ(reports, recorded.size());
    if (step.config_event != 0) {
      EXPECT_EQ(std::to_string(step.config_event), recorded.back().Arg("config_event"));
      EXPECT_EQ("origin:4, config: " + step.config.ToJson(), recorded.back().Arg("message"));
    }
  }
  auto field = Reports("SetCommonField1437");
  bool saw_two_kinds = false;
  for (const auto& r : field) saw_two_kinds |= r.Arg("value") == "[1,1,0,0,0]";
  EXPECT_TRUE(saw_two_kinds);
}

TEST_F(ConnectionManagerTest, IceTimeoutEndsEveryConnectingChannel) {
  store_->Get().client_timeout_config.ice_timeout = 5000;
  Make();
  Start();
  const int64_t opened = NowMs();  // before the channels are opened
  AnswerAccess(200, AccessAnswer({{"10.0.0.1", "m1"}, {"10.0.0.2", ""}}));
  ASSERT_EQ(2u, registry_->All().size());
  ASSERT_TRUE(WaitFor([&] { return manager_->retry_pending() || manager_->start_count() > 1; },
                      20000));
  EXPECT_GE(NowMs() - opened, 5000);
  size_t timeouts = 0;
  for (const auto& report : Reports("ReportRtcPreIce")) timeouts += report.Arg("kind") == "7";
  EXPECT_EQ(2u, timeouts);
  bool retried_for_timeout = false;
  for (const auto& report : Reports("ReportRtcPreConnection")) {
    retried_for_timeout |= report.Arg("kind") == "8";
  }
  EXPECT_TRUE(retried_for_timeout);
}

TEST_F(ConnectionManagerTest, ConnectResultReportNamesNodesByMediaIdOrAddress) {
  Json::Value extra(Json::objectValue);
  Json::Value domain(Json::objectValue);
  domain["host"] = "report.test";
  domain["path"] = "/report";
  extra["reportDomains"].append(domain);
  Make();
  Start();
  AnswerAccess(200, AccessAnswer({{"10.0.0.1", "m1"}, {"10.0.0.2", ""}}, 200, extra));
  Connect(0);
  Channel(1)->RaiseIce(kIceConnectionFailed);
  Sync();
  auto posts = http_.Open("report.test");
  ASSERT_EQ(1u, posts.size());
  EXPECT_EQ("https://report.test/report", posts[0]->url);
  EXPECT_EQ(5000, posts[0]->timeout_ms);
  const Json::Value report = Parse(posts[0]->body);
  ASSERT_EQ(2u, report["iceConnectResult"].size());
  const Json::Value& first = report["iceConnectResult"][0];
  EXPECT_EQ("m1", first["mediaId"].asString());
  EXPECT_EQ("success", first["result"].asString());
  EXPECT_TRUE(first.isMember("rtt"));
  const Json::Value& second = report["iceConnectResult"][1];
  EXPECT_EQ("10.0.0.2", second["ip"].asString());
  EXPECT_EQ("ice_failed", second["result"].asString());
  EXPECT_FALSE(second.isMember("rtt"));
  EXPECT_EQ("success", report["result"][0]["m1"].asString());
  // The answer is reported once; a second answer with the same id is ignored.
  EXPECT_TRUE(http_.Answer(posts[0], 200, "ok"));
  Sync();
  EXPECT_EQ(1u, Reports("ReportRtcReportPreIceResult").size());
}

TEST_F(ConnectionManagerTest, StopEventNamesTheCloudProxyChangeOnce) {
  Make();
  OnQueue([&] { manager_->Stop(); });  // before any start: no stop event
  EXPECT_TRUE(Reports("ReportRtcPreConnection").empty());
  Start();
  AnswerAccess(200, AccessAnswer({{"10.0.0.1", "m1"}}));
  ASSERT_EQ(1u, registry_->All().size());
  observer_.Take();
  OnQueue([&] { manager_->ChangeCloudProxy(true); });
  EXPECT_EQ((std::vector<std::string>{"disconnected:3"}), observer_.Take());
  EXPECT_EQ(1, Channel(0)->stops());
  EXPECT_TRUE(Read<bool>([&] { return manager_->access_cache()->GetNodes().nodes.empty(); }));
  EXPECT_FALSE(Read<bool>([&] { return manager_->retry_pending(); }));
  auto events = Reports("ReportRtcPreConnection");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ("14", events.back().Arg("kind"));
  // The next start asks for access with the new switch; the next stop is the user's.
  Start();
  auto posts = http_.Open(kAccessPath);
  ASSERT_EQ(1u, posts.size());
  EXPECT_TRUE(Parse(posts[0]->body)["enableCloudProxy"].asBool());
  OnQueue([&] { manager_->Stop(); });
  events = Reports("ReportRtcPreConnection");
  EXPECT_EQ("9", events.back().Arg("kind"));
  EXPECT_TRUE(posts[0]->stopped);
}

TEST_F(ConnectionManagerTest, SilenceAfterPublishingTurnsInterrupted) {
  store_->Get().interrupt_state_config.interrupted_state_threshold = 1000;
  Make();
  Start();
  AnswerAccess(200, AccessAnswer({{"10.0.0.1", "m1"}}));
  Connect(0);
  EXPECT_TRUE(Contains(observer_.Take(), "not_interrupted"));
  // The double delivers no transport data, so the receive time stays at the
  // publication and the next ticks find the threshold passed.
  ASSERT_TRUE(WaitFor([&] { return manager_->interrupt_state() == 2; }, 10000));
  EXPECT_TRUE(Contains(observer_.Take(), "interrupted"));
  auto states = Reports("ReportRtcInterruptState");
  ASSERT_EQ(2u, states.size());
  EXPECT_EQ("1", states[0].Arg("state"));
  EXPECT_EQ("2", states[1].Arg("state"));
  EXPECT_EQ("1", states[1].Arg("count"));
}

TEST_F(ConnectionManagerTest, DisconnectedIceStartsAPingOfTheAccessService) {
  Make();
  Start();
  AnswerAccess(200, AccessAnswer({{"10.0.0.1", "m1"}}));
  Connect(0);
  Channel(0)->RaiseIce(kIceConnectionDisconnected);
  Sync();
  auto gets = http_.Gets();
  ASSERT_EQ(1u, gets.size());
  EXPECT_EQ("https://a.test/dispatch/v1/Ping", gets[0]->url);
  EXPECT_EQ(6000, gets[0]->timeout_ms);
  // A second disconnection inside the detection interval makes no request.
  Channel(0)->RaiseIce(kIceConnectionDisconnected);
  Sync();
  EXPECT_EQ(1u, http_.Gets().size());
}

#if defined(CORVANE_TEST_HOOKS)
TEST_F(ConnectionManagerTest, DebugAccessHostServesOneBatchInTestBuilds) {
  context_.SetDebugAccessHost("127.0.0.1:8080");
  Make();
  Start();
  auto posts = http_.Open();
  ASSERT_EQ(1u, posts.size());
  EXPECT_EQ("http://127.0.0.1:8080/test/token", posts[0]->url);
  EXPECT_EQ("127.0.0.1:8080", posts[0]->host);
  http_.Answer(posts[0], 500, "");
  ASSERT_TRUE(WaitFor([&] { return manager_->start_count() == 2; }));
  posts = http_.Open();
  ASSERT_EQ(1u, posts.size());
  EXPECT_EQ("https://a.test" + std::string(kAccessPath), posts[0]->url);
}
#endif

TEST_F(ConnectionManagerTest, EncodeErrorsReportThePayloadWithoutCredentials) {
  Make();
  Start();
  Json::Value root = Parse(AccessAnswer({{"10.0.0.1", "m1"}}));
  root["nodes"][0]["msgKey"] = "";  // an encrypted frame cannot be built
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  AnswerAccess(200, Json::writeString(writer, root));
  Channel(0)->RaiseIce(kIceConnectionConnected);
  Sync();
  OnQueue([&] {
    manager_->SendSignalingMsg("joinRoom",
                               R"({"room":"r","token":"SeCrEt1","inner":{"Authorization":"SeCrEt2"}})",
                               [](const std::string&) {}, 0, nullptr);
  });
  EXPECT_TRUE(Channel(0)->SentOfType("joinRoom").empty());
  auto errors = Reports("ReportRtcSignalingMsgError");
  ASSERT_EQ(1u, errors.size());
  const std::string content = errors[0].Arg("message");
  EXPECT_NE(std::string::npos, content.find("\"room\":\"r\""));
  EXPECT_EQ(std::string::npos, content.find("SeCrEt1"));
  EXPECT_EQ(std::string::npos, content.find("SeCrEt2"));
  EXPECT_EQ(std::to_string(kCodecEmptyKey), errors[0].Arg("reason"));
}

// The transport statistics carry the DTLS transport's five counters as the
// transport gives them, each in its own field.
class OneConnectionIce : public corvane_test::InMemoryIceTransport {
 public:
  using InMemoryIceTransport::InMemoryIceTransport;
  bool GetStats(cricket::ConnectionInfos* infos, cricket::CandidateStatsList*) override {
    infos->emplace_back();
    infos->back().best_connection = true;
    return true;
  }
};
class CountingDtls : public cricket::DtlsTransport {
 public:
  using DtlsTransport::DtlsTransport;
  uint32_t get_stat_1() const override { return 11; }
  uint32_t get_stat_2() const override { return 22; }
  uint32_t get_stat_3() const override { return 33; }
  uint32_t get_stat_4() const override { return 44; }
  uint32_t get_stat_5() const override { return 55; }
};

TEST_F(ConnectionManagerTest, TransportStatisticsCarryTheFiveDtlsCounters) {
  Make();
  Start();
  AnswerAccess(200, AccessAnswer({{"10.0.0.1", "m1"}}));
  Channel(0)->set_dtls_transport(std::make_shared<CountingDtls>(
      std::make_unique<OneConnectionIce>("audio", 1, nullptr), webrtc::CryptoOptions()));
  Connect(0);
  ASSERT_TRUE(WaitFor([&] { return !Reports("ReportRtcTransportStatistics").empty(); }));
  const Json::Value dtls = Parse(Reports("ReportRtcTransportStatistics").front().Arg("dtls"));
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(dtls["dtls_counter_" + std::to_string(i)].asUInt(), 11u * i) << i;
  }
  EXPECT_EQ(dtls["dtls_state"].asString(), "DTLS_NEW");
}

TEST_F(ConnectionManagerTest, QueriesAndSettingsReachTheCurrentChannel) {
  MultiLinkConfig app;
  app.audio.has_value = true;
  app.audio.value = true;
  app.origin = 1;
  Make();
  OnQueue([&] { manager_->SetCellularEnhancement(app); });  // remembered for new channels
  Start();
  AnswerAccess(200, AccessAnswer({{"10.0.0.1", "m1"}}));
  EXPECT_EQ(0, manager_->GetRttEstimate());
  Connect(0);
  Channel(0)->set_rtt(42);
  EXPECT_EQ(42, manager_->GetRttEstimate());  // from another thread
  EXPECT_EQ(42, Read<int32_t>([&] { return manager_->GetRttEstimate(); }));
  EXPECT_EQ(0, manager_->GetSecurityMode());
  manager_->OnNetworkChangeDetected(3);
  Sync();
  EXPECT_EQ(std::vector<int32_t>{3}, Channel(0)->network_changes());
  auto applied = Channel(0)->enhancements();
  ASSERT_FALSE(applied.empty());
  EXPECT_EQ(1, applied.front().origin);
  EXPECT_TRUE(applied.front().audio.has_value && applied.front().audio.value);
}

// A channel to the current node carries the configuration's ICE and SCTP
// settings, like every channel the manager opens, and is left to the caller
// unstarted and without observer.
TEST_F(ConnectionManagerTest, ChannelToTheCurrentNodeTakesTheIceAndSctpSettings) {
  store_->Get().ice.ice_timeout = 3456;
  store_->Get().ice.nat64_prefixes = {"64:ff9b::/96"};
  store_->Get().sctp.rto_min = 77;
  Make();
  EXPECT_EQ(nullptr, manager_->CreateChannelToCurrentNode()) << "no current channel";
  Start();
  AnswerAccess(200, AccessAnswer({{"10.0.0.1", "m1"}}));
  Connect(0);
  std::unique_ptr<ICEChannelInterface> channel = manager_->CreateChannelToCurrentNode();
  ASSERT_NE(nullptr, channel);
  ASSERT_EQ(2u, registry_->All().size());
  auto made = Channel(1);
  EXPECT_EQ("10.0.0.1", made->GetAccessNode().public_ips.at(0).ip);
  const auto ice = made->ice_configs();
  ASSERT_EQ(1u, ice.size());
  EXPECT_FALSE(ice[0].second);
  EXPECT_EQ(3456, ice[0].first.ice_timeout);
  EXPECT_EQ(std::vector<std::string>{"64:ff9b::/96"}, ice[0].first.nat64_prefixes);
  const auto sctp = made->sctp_configs();
  ASSERT_EQ(1u, sctp.size());
  EXPECT_EQ(77, sctp[0].rto_min);
  EXPECT_EQ(0, made->starts());
  EXPECT_FALSE(made->has_observer());
}

// The transport's state as a test sets it; everything else is the real
// DTLS transport.
class StatedDtls : public cricket::DtlsTransport {
 public:
  using DtlsTransport::DtlsTransport;
  cricket::DtlsState get_dtls_state() const override { return state; }
  cricket::DtlsState state = cricket::DtlsState::kNew;
};

std::shared_ptr<StatedDtls> MakeStatedDtls() {
  return std::make_shared<StatedDtls>(
      std::make_unique<corvane_test::InMemoryIceTransport>("audio", 1, nullptr),
      webrtc::CryptoOptions());
}

struct DtlsStateListener : public sigslot::has_slots<> {
  void OnState(cricket::DtlsTransportInternal*, cricket::DtlsState state) {
    std::lock_guard<std::mutex> lock(mu);
    states.push_back(static_cast<int>(state));
  }
  std::vector<int> Take() {
    std::lock_guard<std::mutex> lock(mu);
    return std::exchange(states, {});
  }
  std::mutex mu;
  std::vector<int> states;
};

// The media path's DTLS transport: only the current channel's, by its id;
// a transport already connected says "connected" (2) once more so that a
// listener that joins late hears it.
TEST_F(ConnectionManagerTest, DtlsTransportOfTheCurrentChannelReannouncesItsConnection) {
  Make();
  Start();
  AnswerAccess(200, AccessAnswer({{"10.0.0.1", "m1"}}));
  auto dtls = MakeStatedDtls();
  Channel(0)->set_dtls_transport(dtls);
  EXPECT_EQ(nullptr, manager_->CreateDtlsTransport("conn-0")) << "not current yet";
  Connect(0);
  DtlsStateListener listener;
  dtls->dtls_state_event.connect(&listener, &DtlsStateListener::OnState);
  struct Case {
    const char* name;
    std::string id;
    cricket::DtlsState state;
    bool answered;
    std::vector<int> raised;
  };
  const Case cases[] = {
      {"connected", "conn-0", cricket::DtlsState::kConnected, true, {2}},
      {"connecting", "conn-0", cricket::DtlsState::kConnecting, true, {}},
      {"failed", "conn-0", cricket::DtlsState::kFailed, true, {}},
      {"empty id", "", cricket::DtlsState::kConnected, false, {}},
      {"other id", "conn-9", cricket::DtlsState::kConnected, false, {}},
  };
  for (const Case& c : cases) {
    dtls->state = c.state;
    std::shared_ptr<cricket::DtlsTransportInternal> got = manager_->CreateDtlsTransport(c.id);
    Sync();
    EXPECT_EQ(c.answered ? dtls.get() : nullptr, got.get()) << c.name;
    EXPECT_EQ(c.raised, listener.Take()) << c.name;
  }

  // Raising tells the listeners without changing the transport's state.
  cricket::DtlsTransport plain(std::make_unique<corvane_test::InMemoryIceTransport>("audio", 1, nullptr),
                               webrtc::CryptoOptions());
  plain.dtls_state_event.connect(&listener, &DtlsStateListener::OnState);
  EXPECT_FALSE(plain.GetStateFlag());
  EXPECT_FALSE(plain.connecting_raised());
  plain.RaiseStateSignal(2);
  plain.RaiseStateSignal(1);
  plain.RaiseStateSignal(7);
  plain.RaiseStateSignal(-1);
  EXPECT_EQ((std::vector<int>{2, 1}), listener.Take());
  EXPECT_TRUE(plain.connecting_raised());
  EXPECT_EQ(cricket::DtlsState::kNew, plain.get_dtls_state());
}

// With a peer-to-peer session that has a transport, that transport is the
// answer and the peer path is switched on. The session is asked on the
// caller's thread: a media section set up on the network thread must not wait
// for a signaling queue that may itself be waiting for the network thread.
TEST_F(ConnectionManagerTest, DtlsTransportOfThePeerSessionIsTakenWithoutWaitingForTheQueue) {
  auto log = std::make_shared<P2PLog>();
  log->queue = queue_;
  p2p_factory_ = std::make_shared<FakeP2PFactory>(log);
  Make();
  Start();
  AnswerAccess(200, AccessAnswer({{"10.0.0.1", "m1"}}));
  Connect(0);
  DeliverControl();
  Sync();
  ASSERT_EQ(1, log->created);
  auto p2p = MakeStatedDtls();
  {
    std::lock_guard<std::mutex> lock(log->mu);
    log->dtls = p2p;
  }
  observer_.Take();

  // The queue is held busy while the transport is asked for.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  queue_->PostTask(VD_FROM_HERE, [released] { released.wait(); });
  auto asked = std::async(std::launch::async, [&] { return manager_->CreateDtlsTransport(""); });
  const bool answered = asked.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  release.set_value();
  ASSERT_TRUE(answered) << "the answer waited for the signaling queue";
  EXPECT_EQ(p2p.get(), asked.get().get());
  Sync();
  EXPECT_TRUE(Contains(observer_.Take(), "p2p_enabled"));
  {
    std::lock_guard<std::mutex> lock(log->mu);
    EXPECT_EQ(std::vector<bool>{false}, log->dtls_asked_on_queue);
    log->dtls = nullptr;
  }
  // Without the session's transport the current channel's is answered.
  auto server = MakeStatedDtls();
  Channel(0)->set_dtls_transport(server);
  EXPECT_EQ(server.get(), manager_->CreateDtlsTransport("conn-0").get());
  Sync();
  std::lock_guard<std::mutex> lock(log->mu);
  EXPECT_EQ((std::vector<bool>{false, false}), log->dtls_asked_on_queue);
}

TEST_F(ConnectionManagerTest, RtmMessagesTravelAsPeerFramesOrRawPackets) {
  Make();
  Start();
  AnswerAccess(200, AccessAnswer({{"10.0.0.1", "m1"}}));
  Connect(0);
  auto message = std::make_shared<RtmMessage>();
  message->binary = true;
  message->msg = std::string("\x01\x02\xff", 3);
  OnQueue([&] { manager_->SendRtmMsg(0, 1, message); });
  auto frames = Channel(0)->SentOfType("p2p");
  ASSERT_EQ(1u, frames.size());
  EXPECT_EQ(2, frames[0].kind);
  EXPECT_FALSE(frames[0].encrypted);
  EXPECT_EQ("AQL/", Parse(frames[0].payload)["msg"].asString());
  // What the channel's RTM layer emits goes out as "rtm" frames; an "rtm"
  // frame received goes to the channel's RTM layer unparsed.
  Channel(0)->rtm_sender()("packet", 2);
  Sync();
  auto rtm = Channel(0)->SentOfType("rtm");
  ASSERT_EQ(1u, rtm.size());
  EXPECT_EQ(6, rtm[0].kind);
  EXPECT_TRUE(rtm[0].encrypted);
  EXPECT_EQ("packet", rtm[0].payload);
  EXPECT_EQ(2, Channel(0)->SentModes().back());
  SignalingFrame in;
  in.kind = 6;
  in.type = "rtm";
  in.payload = "not json";
  Channel(0)->Deliver(in);
  Sync();
  EXPECT_EQ(std::vector<std::string>{"not json"}, Channel(0)->rtm_packets());
  Channel(0)->rtm_receiver()(std::make_shared<RtmMessage>());
  Sync();
  EXPECT_TRUE(Contains(observer_.Take(), "push"));
}

TEST_F(ConnectionManagerTest, BuildsAndTearsDownItsPortAllocatorOnTheNetworkThread) {
  std::unique_ptr<rtc::Thread> network = rtc::Thread::CreateWithSocketServer();
  network->Start();
  std::shared_ptr<rtc::Thread> shared(network.release());
  ConnectionManagerDeps deps;
  deps.signaling_context = &context_;
  deps.config_info_store = store_.get();
  deps.signaling_queue = queue_;
  deps.network_thread = shared;
  deps.http_client_factory = &http_;
  ConnectionManagerParts parts;
  parts.channel_factory = std::make_unique<fakes::FakeChannelFactory>(registry_);
  OnQueue([&] { manager_ = std::make_unique<ICEConnectionManager>(deps, std::move(parts)); });
  Start();
  AnswerAccess(200, AccessAnswer({{"10.0.0.1", "m1"}}));
  ASSERT_EQ(1u, registry_->All().size());
  OnQueue([this] { manager_.reset(); });
  shared->Stop();
}

}  // namespace
}  // namespace vedodado
