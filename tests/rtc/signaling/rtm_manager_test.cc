// The real-time messaging manager on a live engine context: requests are
// read off the bus as the signaling manager would take them, answers are
// posted as the signaling manager would post them, and callbacks are read
// off the bus before the handler manager would deliver them.
#include "rtc/signaling/rtm/rtm_manager.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rtc/engine/room_event_payloads.h"
#include "rtc/signaling/kcp/rtm_transport.h"
#include "rtc/signaling/rtm/message_stats_observer.h"
#include "rtc/signaling/signaling_json.h"
#include "rtc/signaling/signaling_message.h"
#include "rtc/signaling/signaling_pushes.h"
#include "rtc/signaling/signaling_requests.h"
#include "rtc/util/base64.h"
#include "rtc/util/rtc_event_reports.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"

namespace vedodado {
namespace {

namespace sig = signaling;

constexpr char kToken[] = "tok-SECRET-42";
constexpr char kSignature[] = "sig-SECRET-77";

struct SentRequest {
  uint32_t bus_type;
  std::shared_ptr<sig::SignalingRequestBase> request;
  std::string Name() const { return request ? request->GetName() : std::string(); }
  Json::Value Body() const { return request ? request->ToJson() : Json::Value(); }
};

struct Callback {
  uint32_t bus_type;
  int32_t id;
  BusEvent event;
  std::string Text(const char* name) const {
    auto value = GetArg<std::string>(event, name);
    return value ? *value : "<absent>";
  }
  int32_t Int(const char* name) const {
    auto value = GetArg<int32_t>(event, name);
    return value ? *value : -99999;
  }
};

class RecordingStatsObserver : public MessageStatsObserver {
 public:
  void OnMessageSent(const std::string& to, const std::string&, const std::string&, int64_t,
                     int64_t id, int32_t kind, bool binary, int32_t size, int32_t) override {
    Add("sent " + to + " " + std::to_string(id) + " kind " + std::to_string(kind) + " binary " +
        std::to_string(binary ? 1 : 0) + " size " + std::to_string(size));
  }
  void OnMessageAcknowledged(const std::string& to, const std::string&, int64_t, int64_t, int64_t,
                             int64_t id, int32_t kind, int32_t) override {
    Add("acked " + to + " " + std::to_string(id) + " kind " + std::to_string(kind));
  }
  void OnMessageFailed(const std::string& to, const std::string&, int64_t id, int32_t kind,
                       int32_t error, int32_t) override {
    Add("failed " + to + " " + std::to_string(id) + " kind " + std::to_string(kind) + " error " +
        std::to_string(error));
  }
  void OnMessageReceived(const std::string& from, const std::string&, const std::string&, int64_t,
                         int32_t kind, int32_t size, int32_t) override {
    Add("received " + from + " kind " + std::to_string(kind) + " size " + std::to_string(size));
  }
  std::vector<std::string> Notes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return notes_;
  }

 private:
  void Add(std::string note) {
    std::lock_guard<std::mutex> lock(mutex_);
    notes_.push_back(std::move(note));
  }
  std::mutex mutex_;
  std::vector<std::string> notes_;
};

class RtmManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMinLogLevel(kLogInfo);
    SetLogCallback([this](int32_t, const std::string&, const SourceLocation&, const std::string&,
                          const std::string& text) {
      std::lock_guard<std::mutex> lock(mutex_);
      log_.push_back(text);
    });
    SetSignalingReportSink([this](const std::shared_ptr<EngineContext>&,
                                  const SignalingReport& report) {
      std::lock_guard<std::mutex> lock(mutex_);
      reports_.push_back(report);
    });
    context_ = std::make_shared<EngineContext>();
    context_->SetAppId("app-1");
    context_->Init();
    for (uint32_t type : {kBusEventSignalingRequest, kBusEventSignalingRequestChannel0,
                          kBusEventSignalingRequestChannel1, kBusEventSignalingRequestChannel2}) {
      SubscribeEvent(type, [this, type](const BusEvent& event) {
        auto request = GetArg<std::shared_ptr<sig::SignalingRequestBase>>(event, "request_obj");
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back({type, request ? *request : nullptr});
      }, "rtm_test", context_);
    }
    SubscribeEvent(kBusEventRtmRequest, [this](const BusEvent& event) {
      auto message = GetArg<std::shared_ptr<RtmMessage>>(event, "request_obj");
      std::lock_guard<std::mutex> lock(mutex_);
      if (message && *message) direct_.push_back(**message);
    }, "rtm_test", context_);
    for (uint32_t type : {kBusEventRoomError, kBusEventEngineCallback}) {
      SubscribeEvent(type, [this, type](const BusEvent& event) {
        auto id = GetArg<int32_t>(event, "callback_name");
        std::lock_guard<std::mutex> lock(mutex_);
        callbacks_.push_back({type, id ? *id : -1, event});
      }, "rtm_test", context_);
    }
    CreateRtmManager(context_);
    manager_ = GetRtmManager(context_);
    ASSERT_TRUE(manager_);
  }

  void TearDown() override {
    manager_.reset();
    RunOnWorker([this] { DestroyRtmManager(context_); });
    context_->Shutdown();
    ContextRegistry::Instance().Remove(context_->handle());
    SetSignalingReportSink({});
    SetLogCallback({});
    // Neither secret reached a log line or a report in the clear.
    for (const std::string& line : log_) {
      EXPECT_EQ(std::string::npos, line.find(kToken)) << line;
      EXPECT_EQ(std::string::npos, line.find(kSignature)) << line;
    }
    for (const SignalingReport& report : reports_) {
      EXPECT_EQ(std::string::npos, report.message.find(kToken)) << report.message;
      EXPECT_EQ(std::string::npos, report.message.find(kSignature)) << report.message;
    }
  }

  void RunOnWorker(std::function<void()> task) {
    std::shared_ptr<TaskQueue> queue = context_->GetWorkerQueue().lock();
    ASSERT_TRUE(queue);
    queue->PostTaskAndWait(VD_FROM_HERE, std::move(task));
  }
  // Lets what the listeners posted run.
  void Drain() { RunOnWorker([] {}); }

  void Connect(int32_t signal = 2) {
    BusEvent event(kBusEventConnectionState, VD_FROM_HERE);
    event.AddArg("sig_name", MakeBusArgWithText(signal, "unknow_conversion"))
        .AddArg("conn_id", MakeBusArg(std::string("conn-1")));
    event.Post(context_);
    Drain();
  }

  int32_t Login(const std::string& token = kToken, const std::string& user = "alice") {
    int32_t result = 0;
    RunOnWorker([&] { result = manager_->Login(token, user); });
    return result;
  }

  void Ack(int ack_type, const std::string& json,
           std::shared_ptr<sig::SignalingRequestBase> request = nullptr) {
    std::shared_ptr<sig::SignalingAckBase> ack = sig::CreateAck(ack_type);
    Json::Value root;
    ASSERT_TRUE(sig::ParseJson(json, root));
    ack->FromJson(root);
    BusEvent event(kBusEventSignalingAck, VD_FROM_HERE);
    event.AddArg("ack_name", MakeBusArg(ack)).AddArg("request_obj", MakeBusArg(std::move(request)));
    event.Post(context_);
    Drain();
  }

  void Push(const std::string& name, const std::string& json, int32_t channel_type = 0) {
    std::shared_ptr<sig::SignalingEventBase> push = sig::CreatePush(name);
    Json::Value root;
    ASSERT_TRUE(sig::ParseJson(json, root));
    push->FromJson(root);
    BusEvent event(kBusEventSignalingPush, VD_FROM_HERE);
    event.AddArg("push_name", MakeBusArg(push)).AddArg("channel_type", MakeBusArg(channel_type));
    event.Post(context_);
    Drain();
  }

  void LoggedIn() {
    Connect();
    ASSERT_EQ(0, Login());
    Ack(sig::kAckLogin, R"({"code":200})");
    ASSERT_TRUE(manager_->logged_in());
  }

  std::vector<SentRequest> Requests(const std::string& name = "") {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<SentRequest> out;
    for (const SentRequest& r : requests_) {
      if (name.empty() || r.Name() == name) out.push_back(r);
    }
    return out;
  }
  std::vector<Callback> Callbacks(int32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Callback> out;
    for (const Callback& c : callbacks_) {
      if (c.id == id) out.push_back(c);
    }
    return out;
  }
  std::vector<int32_t> ReportTypes() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int32_t> out;
    for (const SignalingReport& r : reports_) out.push_back(r.signaling_type);
    return out;
  }
  template <typename Predicate>
  bool WaitFor(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  std::shared_ptr<EngineContext> context_;
  std::shared_ptr<RtmManager> manager_;
  std::mutex mutex_;
  std::vector<SentRequest> requests_;
  std::vector<RtmMessage> direct_;
  std::vector<Callback> callbacks_;
  std::vector<SignalingReport> reports_;
  std::vector<std::string> log_;
};

TEST_F(RtmManagerTest, LoginWhileDisconnectedGoesOutOnTheNextConnection) {
  EXPECT_EQ(-1, Login(kToken, ""));
  EXPECT_EQ(0, Login());
  EXPECT_EQ(-2, Login(kToken, "bob"));
  EXPECT_TRUE(Requests("login").empty());

  Connect(2);
  std::vector<SentRequest> logins = Requests("login");
  ASSERT_EQ(1u, logins.size());
  const Json::Value body = logins[0].Body();
  EXPECT_EQ(std::string("Bearer ") + kToken, body["Token"].asString());
  EXPECT_EQ("alice", body["params"]["userId"].asString());
  EXPECT_EQ("app-1", body["params"]["appId"].asString());
  EXPECT_EQ(3, body["params"]["rtsVersion"].asInt());
  EXPECT_EQ("linux", body["params"]["deviceType"].asString());
  EXPECT_EQ(CORVANE_SDK_VERSION, body["params"]["sdkVersion"].asString());
  EXPECT_EQ(manager_->login_session_id(), body["loginSessionId"].asString());
  EXPECT_EQ(32u, body["loginSessionId"].asString().size());
  // The masked form reports and logs use hides the token.
  EXPECT_EQ(std::string::npos, logins[0].request->ToMaskedText().find(kToken));
  EXPECT_EQ(std::vector<int32_t>{48}, ReportTypes());

  Ack(sig::kAckLogin, R"({"code":200})");
  std::vector<Callback> results = Callbacks(130);
  ASSERT_EQ(1u, results.size());
  EXPECT_EQ(0, results[0].Int("error_code"));
  EXPECT_EQ(1, results[0].Int("login_type"));
  EXPECT_EQ("alice", results[0].Text("user_id"));
  EXPECT_EQ(47, ReportTypes().back());
  EXPECT_TRUE(manager_->logged_in());
}

TEST_F(RtmManagerTest, EmptyTokenIsRefusedAndNoApplicationWideCredentialIsSent) {
  Connect();
  EXPECT_EQ(-1, Login("", "alice"));
  EXPECT_TRUE(Requests("login").empty());
  EXPECT_FALSE(manager_->login_wanted());
  std::vector<Callback> results = Callbacks(130);
  ASSERT_EQ(1u, results.size());
  EXPECT_EQ(kRtmLoginFailed, results[0].Int("error_code"));
  // A later login with a token is accepted.
  EXPECT_EQ(0, Login());
  ASSERT_EQ(1u, Requests("login").size());
  EXPECT_EQ(0u, Requests("login")[0].Body()["Token"].asString().rfind("Bearer ", 0));
}

TEST_F(RtmManagerTest, AcknowledgementCodesDecideTheResult) {
  struct Case {
    int code;
    int32_t result;
    bool still_wanted;
  };
  const Case cases[] = {
      {708, kRtmLoginDuplicate, false},
      {701, kRtmLoginTokenRejected, false},
      {404, kRtmLoginFailed, false},
  };
  Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const size_t before = Callbacks(130).size();
    ASSERT_EQ(0, Login());
    Ack(sig::kAckLogin, "{\"code\":" + std::to_string(c.code) + "}");
    std::vector<Callback> results = Callbacks(130);
    ASSERT_EQ(before + 1, results.size());
    EXPECT_EQ(c.result, results.back().Int("error_code"));
    EXPECT_EQ(c.still_wanted, manager_->login_wanted());
    EXPECT_FALSE(manager_->logged_in());
  }
  // After 701 a fresh token re-sends the login at once.
  const size_t logins = Requests("login").size();
  RunOnWorker([this] { manager_->UpdateLoginToken("tok-SECRET-42"); });
  EXPECT_EQ(logins, Requests("login").size()) << "701 was not the last code";
  ASSERT_EQ(0, Login());
  Ack(sig::kAckLogin, R"({"code":701})");
  RunOnWorker([this] { manager_->UpdateLoginToken(kToken); });
  EXPECT_EQ(logins + 2, Requests("login").size());
  EXPECT_TRUE(manager_->login_wanted());
  // An acknowledgement while no login is wanted is dropped without a report.
  RunOnWorker([this] { manager_->Logout(); });
  const size_t reports = ReportTypes().size();
  Ack(sig::kAckLogin, R"({"code":200})");
  EXPECT_EQ(reports, ReportTypes().size());
}

TEST(RtmLoginBackoffTest, ServerErrorsAreRetriedOnTheDoublingScheduleThenGivenUp) {
  RtmLoginBackoff backoff;
  std::vector<int32_t> delays;
  std::vector<int32_t> retrying_after;
  int32_t gave_up_at = 0;
  for (int32_t error = 1; error <= 30; ++error) {
    const RtmLoginBackoff::Step step = backoff.Next();
    if (step.give_up) {
      gave_up_at = error;
      break;
    }
    delays.push_back(step.delay_ms);
    if (step.notify_retrying) retrying_after.push_back(error);
  }
  const std::vector<int32_t> expected = {100,  200,  400,  800,  1600, 3200, 5000, 5000, 5000,
                                         5000, 5000, 5000, 5000, 5000, 5000, 5000, 5000};
  EXPECT_EQ(expected, delays);
  EXPECT_EQ((std::vector<int32_t>{3, 6, 9, 12, 15}), retrying_after);
  EXPECT_EQ(18, gave_up_at);
  EXPECT_EQ(61300, backoff.total_ms);
}

TEST_F(RtmManagerTest, ServerErrorRetriesTheLoginAfterTheBackoff) {
  Connect();
  ASSERT_EQ(0, Login());
  ASSERT_EQ(1u, Requests("login").size());
  Ack(sig::kAckLogin, R"({"code":503})");
  EXPECT_TRUE(Callbacks(130).empty());
  EXPECT_TRUE(manager_->login_wanted());
  ASSERT_TRUE(WaitFor([this] { return Requests("login").size() == 2; }));
  Ack(sig::kAckLogin, R"({"code":500})");
  ASSERT_TRUE(WaitFor([this] { return Requests("login").size() == 3; }));
  Ack(sig::kAckLogin, R"({"code":599})");
  // The third server error tells the application that the login is retrying.
  std::vector<Callback> results = Callbacks(130);
  ASSERT_EQ(1u, results.size());
  EXPECT_EQ(kRtmLoginRetrying, results[0].Int("error_code"));
  // A retry that comes due while disconnected sends nothing.
  Connect(4);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  Drain();
  EXPECT_EQ(3u, Requests("login").size());
  Connect(3);
  EXPECT_EQ(4u, Requests("login").size());
}

TEST_F(RtmManagerTest, DuplicateLoginPushLogsOutOnlyForThisUserAndTag) {
  LoggedIn();
  struct Case {
    const char* json;
    bool logs_out;
  };
  const Case cases[] = {
      {R"({"roomId":"r1","clientId":"alice","tag":"userDuplicateLogin"})", false},
      {R"({"roomId":"","clientId":"bob","tag":"userDuplicateLogin"})", false},
      {R"({"roomId":"","clientId":"alice","tag":"other"})", false},
      {R"({"roomId":"","clientId":"alice","tag":"userDuplicateLogin"})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Push("userDisconnection", c.json);
    EXPECT_EQ(c.logs_out, !manager_->logged_in());
    EXPECT_EQ(c.logs_out ? 1u : 0u, Callbacks(131).size());
  }
  EXPECT_EQ(1u, Requests("logout").size());
  EXPECT_EQ(std::string("Bearer ") + kToken, Requests("logout")[0].Body()["Token"].asString());
  // Only the pushes outside rooms were reported.
  int pushes = 0;
  for (int32_t type : ReportTypes()) pushes += type == 21;
  EXPECT_EQ(3, pushes);
}

TEST_F(RtmManagerTest, ServerParamsFollowTheLoginAndReconnections) {
  Connect();
  RunOnWorker([this] { manager_->SetServerParams(kSignature, "https://app.example/rtm"); });
  RunOnWorker([this] { manager_->SetServerParams("", "https://ignored"); });
  EXPECT_TRUE(Requests("setServerParams").empty());
  ASSERT_EQ(0, Login());
  Ack(sig::kAckLogin, R"({"code":200})");
  std::vector<SentRequest> params = Requests("setServerParams");
  ASSERT_EQ(1u, params.size());
  EXPECT_EQ(kSignature, params[0].Body()["signature"].asString());
  EXPECT_EQ("https://app.example/rtm", params[0].Body()["url"].asString());
  // Logs and reports carry the request only masked.
  EXPECT_EQ(std::string::npos, params[0].request->ToMaskedText().find(kSignature));

  // A reconnection sends "login" and then "setServerParams".
  const size_t before = Requests().size();
  Connect(3);
  std::vector<SentRequest> after = Requests();
  ASSERT_EQ(before + 2, after.size());
  EXPECT_EQ("login", after[before].Name());
  EXPECT_EQ("setServerParams", after[before + 1].Name());

  Ack(sig::kAckSetServerParams, R"({"code":200})", params[0].request);
  std::vector<Callback> results = Callbacks(133);
  ASSERT_EQ(1u, results.size());
  EXPECT_EQ(200, results[0].Int("error_code"));
  EXPECT_EQ("alice", results[0].Text("user_id"));
}

TEST_F(RtmManagerTest, PeerOnlineStatusIsAskedOnlyWhileConnectedAndLoggedIn) {
  LoggedIn();
  Connect(1);  // reconnecting
  RunOnWorker([this] { manager_->GetPeerOnlineStatus("bob"); });
  EXPECT_TRUE(Requests("getPeerOnlineStatus").empty());
  Connect(3);
  RunOnWorker([this] { manager_->GetPeerOnlineStatus(""); });
  RunOnWorker([this] { manager_->GetPeerOnlineStatus("bob"); });
  std::vector<SentRequest> asks = Requests("getPeerOnlineStatus");
  ASSERT_EQ(1u, asks.size());
  EXPECT_EQ("bob", asks[0].Body()["peerUserId"].asString());
  Ack(sig::kAckGetPeerOnlineStatus, R"({"code":200,"peerUserId":"bob","status":1})",
      asks[0].request);
  std::vector<Callback> results = Callbacks(134);
  ASSERT_EQ(1u, results.size());
  EXPECT_EQ("bob", results[0].Text("peer_user_id"));
  EXPECT_EQ(1, results[0].Int("status"));
  EXPECT_EQ(200, results[0].Int("error_code"));
}

TEST_F(RtmManagerTest, SendChecksComeInTheirOrder) {
  struct Case {
    const char* name;
    bool logged_in;
    bool server;
    bool server_params;
    std::string peer;
    size_t size;
    int32_t error;  // 0: sent
  };
  const Case cases[] = {
      {"empty peer before size", false, false, false, "", 70000, kRtmSendNoPeer},
      {"too long before login", false, false, false, "bob", 65537, kRtmSendTooLong},
      {"not logged in", false, false, false, "bob", 10, kRtmSendNotLoggedIn},
      {"server message, not logged in", false, true, false, "", 10, kRtmSendNotLoggedIn},
      {"server message without parameters", true, true, false, "", 10, kRtmSendNoServerParams},
      {"largest message", true, false, false, "bob", 65536, 0},
  };
  int64_t id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.logged_in && !manager_->logged_in()) LoggedIn();
    const int32_t result_id = c.server ? 138 : 137;
    const size_t results = Callbacks(result_id).size();
    const size_t sent = Requests("p2p").size();
    const std::string body(c.size, 'x');
    ++id;
    RunOnWorker([&] {
      if (c.server) {
        manager_->SendServerMessage(body, id);
      } else {
        manager_->SendUserMessageOutsideRoom(c.peer, body, id, 0, 0);
      }
    });
    if (c.error == 0) {
      ASSERT_EQ(sent + 1, Requests("p2p").size());
      EXPECT_EQ(results, Callbacks(result_id).size());
      const SentRequest r = Requests("p2p").back();
      EXPECT_EQ(kBusEventSignalingRequestChannel0, r.bus_type);
      EXPECT_EQ(3, r.Body()["ver"].asInt());
      EXPECT_EQ("bob", r.Body()["to"].asString());
      EXPECT_EQ("alice", r.Body()["from"].asString());
    } else {
      EXPECT_EQ(sent, Requests("p2p").size());
      ASSERT_EQ(results + 1, Callbacks(result_id).size());
      EXPECT_EQ(c.error, Callbacks(result_id).back().Int("error"));
      EXPECT_EQ(static_cast<int32_t>(id), Callbacks(result_id).back().Int("msg_id"));
    }
  }
}

TEST_F(RtmManagerTest, BinaryServerMessageTravelsAsBase64AndTheObserverSeesTheRawSize) {
  LoggedIn();
  auto observer = std::make_shared<RecordingStatsObserver>();
  RunOnWorker([&] {
    manager_->SetMessageObserver(observer);
    manager_->SetServerParams(kSignature, "https://app.example/rtm");
  });
  auto bytes = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{0, 1, 2, 250});
  RunOnWorker([&] { manager_->SendServerBinaryMessage(4, bytes, 0x1'0000'0005LL); });
  std::vector<SentRequest> sent = Requests("p2p");
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(kBusEventSignalingRequestChannel0, sent[0].bus_type);
  EXPECT_EQ(Base64Encode(std::string("\x00\x01\x02\xfa", 4)), sent[0].Body()["msg"].asString());
  EXPECT_TRUE(sent[0].Body()["binary"].asBool());
  EXPECT_EQ(3, sent[0].Body()["type"].asInt());
  ASSERT_FALSE(observer->Notes().empty());
  EXPECT_EQ("sent  " + std::to_string(0x1'0000'0005LL) + " kind 2 binary 1 size 4",
            observer->Notes().back());

  // Its receipt: the server's answer, with the id cut to its low 32 bits.
  Push("p2p", R"({"dir":1,"type":3,"id":4294967301,"err":0,"from":"alice","to":"",)"
              R"("room":"","msg":"server-says-ok","time":1})");
  std::vector<Callback> results = Callbacks(138);
  ASSERT_EQ(1u, results.size());
  EXPECT_EQ(5, results[0].Int("msg_id"));
  EXPECT_EQ(0, results[0].Int("error"));
  auto data = GetArg<OwnedServerMessageData>(results[0].event, "data");
  ASSERT_TRUE(data);
  EXPECT_STREQ("server-says-ok", data->view().message);
  EXPECT_EQ("acked  4294967301 kind 2", observer->Notes().back());
}

TEST_F(RtmManagerTest, ReceivedMessagesAreAnsweredAndDelivered) {
  LoggedIn();
  // A message for this user: a receipt with the push's from and to, then the
  // callback.
  Push("p2p", R"({"ver":3,"dir":0,"type":0,"id":9,"err":0,"from":"bob","to":"alice",)"
              R"("room":"","msg":"hello","time":5,"s2e_time":7,"s2s_time":8,"app":"app-1"})");
  std::vector<SentRequest> receipts = Requests("p2p");
  ASSERT_EQ(1u, receipts.size());
  const Json::Value receipt = receipts[0].Body();
  EXPECT_EQ(1, receipt["dir"].asInt());
  EXPECT_EQ("bob", receipt["from"].asString());
  EXPECT_EQ("alice", receipt["to"].asString());
  EXPECT_EQ("", receipt["msg"].asString());
  EXPECT_EQ(7, receipt["s2e_time"].asInt());
  std::vector<Callback> received = Callbacks(135);
  ASSERT_EQ(1u, received.size());
  EXPECT_EQ("bob", received[0].Text("user_id"));
  EXPECT_EQ("hello", received[0].Text("message"));

  // A receipt of one of ours with err 0 writes no log line.
  const size_t lines = log_.size();
  Push("p2p", R"({"dir":1,"type":0,"id":11,"err":0,"from":"alice","to":"bob","room":"",)"
              R"("msg":"","time":99999999999999})");
  std::vector<Callback> results = Callbacks(137);
  ASSERT_EQ(1u, results.size());
  EXPECT_EQ(0, results[0].Int("error"));
  EXPECT_EQ(lines, log_.size());
  Push("p2p", R"({"dir":1,"type":0,"id":12,"err":404,"from":"alice","to":"carol","room":""})");
  ASSERT_EQ(2u, Callbacks(137).size());
  EXPECT_EQ(404, Callbacks(137).back().Int("error"));
  // Room messages are answered but left to the room.
  Push("p2p", R"({"dir":0,"type":0,"id":13,"from":"bob","to":"alice","room":"r1","msg":"x"})");
  EXPECT_EQ(1u, Callbacks(135).size());
  EXPECT_EQ(2u, Requests("p2p").size());
}

TEST_F(RtmManagerTest, BinaryBodiesAreDeliveredOnlyWhenTheyDecode) {
  LoggedIn();
  const std::string good = Base64Encode(std::string("\x00\xff\x10", 3));
  Push("p2p", R"({"dir":0,"type":0,"id":1,"binary":true,"from":"bob","to":"alice","room":"",)"
              R"("msg":")" + good + R"("})");
  std::vector<Callback> received = Callbacks(136);
  ASSERT_EQ(1u, received.size());
  EXPECT_EQ(3, received[0].Int("size"));
  EXPECT_EQ(std::string("\x00\xff\x10", 3), received[0].Text("message"));
  // A body the strict decoder stops in is not delivered as a cut message.
  for (const char* bad : {"AAE*", "AAEC=", "AA=E", "AAECAw"}) {
    SCOPED_TRACE(bad);
    Push("p2p", R"({"dir":0,"type":0,"id":2,"binary":true,"from":"bob","to":"alice","room":"",)"
                R"("msg":")" + std::string(bad) + R"("})");
    EXPECT_EQ(1u, Callbacks(136).size());
  }
}

TEST(RtmDecodeTest, OutsideRoomDecoderVerdicts) {
  struct Case {
    bool binary;
    bool raw;
    const char* msg;
    bool ok;
    std::string body;
  };
  const Case cases[] = {
      {false, false, "plain", true, "plain"},
      {true, true, "\x01raw", true, "\x01raw"},
      {true, false, "aGk=", true, "hi"},
      {true, false, "", true, ""},
      {true, false, "aGk", false, ""},
      {true, false, "a*k=", false, ""},
      {true, false, "aGk=aGk=", false, ""},
      {true, false, "aGk=AA", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msg);
    signaling::P2pEvent push;
    push.binary = c.binary;
    push.rawMessage = c.raw;
    push.msg = c.msg;
    push.from = "bob";
    const RtmDelivery delivery = DecodeOutsideRoomMessage(push);
    EXPECT_EQ(c.ok, delivery.ok);
    if (c.ok) EXPECT_EQ(c.body, delivery.body);
  }
}

TEST_F(RtmManagerTest, RoomUserMessagesAreRoutedByTheirChannelType) {
  auto request = std::make_shared<sig::P2pRequest>();
  request->ver = 2;
  request->id = 3;
  request->room = "r1";
  request->from = "alice";
  request->to = "bob";
  request->msg = "hi";
  BusEvent event(kBusEventRtmUserMessage, VD_FROM_HERE);
  event.AddArg("request_obj", MakeBusArg(std::shared_ptr<sig::SignalingRequestBase>(request)))
      .AddArg("channel_type", MakeBusArg(int32_t{1}));
  event.Post(context_);
  std::vector<SentRequest> sent = Requests("p2p");
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(kBusEventSignalingRequestChannel1, sent[0].bus_type);
  EXPECT_EQ(2, sent[0].Body()["ver"].asInt());
  EXPECT_EQ("r1", sent[0].Body()["room"].asString());
}

TEST_F(RtmManagerTest, DirectPathMessagesAndProbesGoToTheDirectPath) {
  LoggedIn();
  RunOnWorker([this] { manager_->SendUserMessageOutsideRoom("bob", "direct", 21, 2, 0); });
  ASSERT_TRUE(WaitFor([this] {
    Drain();
    std::lock_guard<std::mutex> lock(mutex_);
    return !direct_.empty();
  }));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ("direct", direct_[0].msg);
    EXPECT_EQ(2, direct_[0].delivery_mode);
    direct_.clear();
  }
  EXPECT_TRUE(Requests("p2p").empty());

  // A qualifying notice starts three probes; one with "is_p2p" false none.
  BusEvent off(kBusEventP2pNotice, VD_FROM_HERE);
  off.AddArg("p2p_state_notify", MakeBusArgWithText(int32_t{1}, "unknow_conversion"))
      .AddArg("is_p2p", MakeBusArg(false));
  off.Post(context_);
  BusEvent on(kBusEventP2pNotice, VD_FROM_HERE);
  on.AddArg("p2p_state_notify", MakeBusArgWithText(int32_t{1}, "unknow_conversion"))
      .AddArg("is_p2p", MakeBusArg(true));
  on.Post(context_);
  ASSERT_TRUE(WaitFor([this] {
    Drain();
    std::lock_guard<std::mutex> lock(mutex_);
    return direct_.size() >= 3;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  Drain();
  std::lock_guard<std::mutex> lock(mutex_);
  ASSERT_EQ(3u, direct_.size());
  for (const RtmMessage& probe : direct_) {
    EXPECT_EQ(100, probe.type);
    EXPECT_EQ(0, probe.dir);
    EXPECT_EQ("alice", probe.from);
  }
}

TEST_F(RtmManagerTest, DestroyedManagerIgnoresLaterEvents) {
  LoggedIn();
  manager_.reset();
  RunOnWorker([this] { DestroyRtmManager(context_); });
  Connect(3);
  Push("p2p", R"({"dir":0,"type":0,"id":9,"from":"bob","to":"alice","room":"","msg":"late"})");
  EXPECT_TRUE(Callbacks(135).empty());
  EXPECT_EQ(1u, Requests("login").size());
}

}  // namespace
}  // namespace vedodado
