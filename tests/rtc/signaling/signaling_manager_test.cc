// The signaling manager's send path, acknowledgement and push routing,
// lifecycle and credential masking, driven through the engine's bus and the
// connection-manager double.
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "rtc/signaling/signaling_acks.h"
#include "rtc/signaling/signaling_json.h"
#include "rtc/signaling/signaling_pushes.h"
#include "rtc/signaling/signaling_requests.h"
#include "rtc/util/rtc_event_reports.h"
#include "rtc/util/rtc_signaling_reports.h"
#include "src/vexa/base/bus_event_types.h"
#include "tests/fakes/log_capture.h"
#include "tests/rtc/signaling/signaling_test_support.h"

namespace vedodado::testing {
namespace {

using signaling::JoinRoomRequest;
using signaling::LeaveRoomRequest;
using signaling::SignalingAckBase;
using signaling::SignalingEventBase;
using signaling::SignalingRequestBase;

std::shared_ptr<SignalingRequestBase> RequestOf(const BusEvent& event) {
  auto value = GetArg<std::shared_ptr<SignalingRequestBase>>(event, "request_obj");
  return value ? *value : nullptr;
}

std::shared_ptr<JoinRoomRequest> MakeJoin(const std::string& token) {
  auto join = std::make_shared<JoinRoomRequest>();
  join->roomId = "room1";
  join->sessionId = "session1";
  join->authorization = "Bearer " + token;
  join->sdpInfo.sdp = "v=0\r\na=ice-pwd:" + token + "pwd\r\n";
  join->sdpInfo.type = "offer";
  return join;
}

// Invoke-status and signaling reports as texts, for greps.
struct ReportTexts : SignalingManagerReportSink {
  std::mutex mu;
  std::vector<std::string> texts;
  void Add(std::string text) {
    std::lock_guard<std::mutex> lock(mu);
    texts.push_back(std::move(text));
  }
  void OnSendSignaling(const std::shared_ptr<EngineContext>&, const std::string& key, int32_t a,
                       int32_t b, int32_t c, int32_t d, int32_t e) override {
    Add("send " + key + " " + std::to_string(a) + " " + std::to_string(b) + " " +
        std::to_string(c) + " " + std::to_string(d) + " " + std::to_string(e));
  }
  void OnGetConfig(const std::shared_ptr<EngineContext>&, const GetConfigReport& r) override {
    Add("config " + r.message + " " + r.host);
  }
  void OnGetConfigPhase(const std::shared_ptr<EngineContext>&,
                        const GetConfigPhaseReport& r) override {
    Add("phase " + r.message + " " + r.proxy_server);
  }
};

class SignalingManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetInvokeStatusSink([this](const std::shared_ptr<EngineContext>&, const InvokeStatusReport& r) {
      std::lock_guard<std::mutex> lock(reports_->mu);
      invoke_.push_back(r);
    });
    SetSignalingManagerReportSink(reports_);
  }
  void TearDown() override {
    SetInvokeStatusSink(nullptr);
    SetSignalingManagerReportSink(nullptr);
  }
  std::vector<InvokeStatusReport> Invokes() {
    std::lock_guard<std::mutex> lock(reports_->mu);
    return invoke_;
  }

  LogCapture log_;
  std::shared_ptr<ReportTexts> reports_ = std::make_shared<ReportTexts>();
  std::vector<InvokeStatusReport> invoke_;
  SignalingEngine engine_;
};

TEST_F(SignalingManagerTest, RequestEventsReachTheConnectionLayerOnTheirChannels) {
  engine_.Make();
  engine_.Start();
  struct Case {
    uint32_t event;
    int32_t channel;
  };
  const Case cases[] = {{kBusEventSignalingRequest, 0},
                        {kBusEventSignalingRequestChannel0, 0},
                        {kBusEventSignalingRequestChannel1, 1},
                        {kBusEventSignalingRequestChannel2, 2}};
  size_t count = 0;
  for (const Case& c : cases) {
    auto leave = std::make_shared<LeaveRoomRequest>();
    leave->roomId = "room" + std::to_string(count);
    engine_.Post(c.event, "request_obj", MakeBusArg(std::shared_ptr<SignalingRequestBase>(leave)));
    ASSERT_TRUE(engine_.state_->WaitSent(++count)) << std::hex << c.event;
    const fakes::SentSignalingMessage sent = engine_.state_->Sent().back();
    EXPECT_EQ("leaveRoom", sent.name);
    EXPECT_EQ(c.channel, sent.channel) << std::hex << c.event;
    EXPECT_EQ(signaling::CompactText(leave->ToJson()), sent.text);
    EXPECT_TRUE(static_cast<bool>(sent.ack));
    EXPECT_FALSE(static_cast<bool>(sent.report)) << "only joins carry a send report";
  }
}

TEST_F(SignalingManagerTest, JoinIsStampedSentAndItsAckComesBackWithTheSameRequest) {
  engine_.Make();
  engine_.Start();
  {
    std::lock_guard<std::mutex> lock(engine_.state_->mu);
    engine_.state_->rtt_ms = 15;
  }
  BusRecorder bus(engine_.context_, {kBusEventSignalingAck});
  std::shared_ptr<JoinRoomRequest> join = MakeJoin("tok");
  engine_.Post(kBusEventSignalingRequest, "request_obj",
               MakeBusArg(std::shared_ptr<SignalingRequestBase>(join)));
  ASSERT_TRUE(engine_.state_->WaitSent(1));
  fakes::SentSignalingMessage sent = engine_.state_->Sent().front();
  EXPECT_EQ("joinRoom", sent.name);
  EXPECT_EQ(0, sent.channel);
  EXPECT_EQ(7, join->elapse) << "half the round-trip estimate, truncated";
  EXPECT_GT(join->sendTime, 0);
  Json::Value body;
  ASSERT_TRUE(signaling::ParseJson(sent.text, body));
  EXPECT_EQ(7, body["elapse"].asInt());
  ASSERT_TRUE(sent.ack && sent.report);

  // The connection layer calls the closures on the signaling queue.
  engine_.OnQueue([&] {
    sent.ack("{\"code\":200,\"roomId\":\"room1\"}");
    sent.report(true, 4, 5, 6);
  });
  ASSERT_TRUE(bus.WaitFor(kBusEventSignalingAck, 1));
  const BusEvent event = bus.Events(kBusEventSignalingAck).front();
  ASSERT_EQ(2u, event.args().size());
  EXPECT_EQ("ack_name", event.args()[0].first);
  EXPECT_EQ("request_obj", event.args()[1].first);
  EXPECT_EQ("Obj", event.args()[0].second->Text());
  auto ack = GetArg<std::shared_ptr<SignalingAckBase>>(event, "ack_name");
  ASSERT_TRUE(ack && *ack);
  EXPECT_EQ(signaling::kAckJoinRoom, (*ack)->GetType());
  EXPECT_NE(nullptr, std::dynamic_pointer_cast<signaling::JoinRoomAck>(*ack));
  EXPECT_EQ(200, (*ack)->code);
  EXPECT_EQ(join.get(), RequestOf(event).get()) << "the very request object";
  std::lock_guard<std::mutex> lock(reports_->mu);
  EXPECT_EQ(std::vector<std::string>{"send room1_session1 1 2 4 5 6"}, reports_->texts);
}

TEST_F(SignalingManagerTest, InvalidAckTextIsLoggedAndNotPublished) {
  engine_.Make();
  engine_.Start();
  BusRecorder bus(engine_.context_, {kBusEventSignalingAck});
  engine_.Post(kBusEventSignalingRequest, "request_obj",
               MakeBusArg(std::shared_ptr<SignalingRequestBase>(std::make_shared<LeaveRoomRequest>())));
  ASSERT_TRUE(engine_.state_->WaitSent(1));
  const fakes::SentSignalingMessage sent = engine_.state_->Sent().front();
  for (const std::string text : {"[1,2]", "not json"}) {
    engine_.OnQueue([&] { sent.ack(text); });
    EXPECT_EQ(1u, log_.Matching("Signaling message receive invalid ack, message: " + text).size());
  }
  engine_.OnQueue([] {});
  EXPECT_TRUE(bus.Events(kBusEventSignalingAck).empty());
}

TEST_F(SignalingManagerTest, PushesArePublishedByNameWithTheirChannel) {
  engine_.Make();
  engine_.Start();
  BusRecorder bus(engine_.context_, {kBusEventSignalingPush});
  struct Case {
    std::string name;
    int32_t channel;
    int expected_type;  // 0: nothing published
    std::string expected_name;
  };
  const Case cases[] = {
      {"onAddStream", 0, signaling::kPushOnAddStream, "onAddStream"},
      {"onAddStream", 1, signaling::kPushOnAddStream, "onAddStream"},
      {"onStreamPushedByOther", 0, signaling::kPushOnPushStream, "onPushStream"},
      {"OnAddStream", 0, 0, ""},
      {"connectionControlMessage", 0, 0, ""},
      {"VXMediaMsg", 0, 0, ""},
  };
  size_t published = 0;
  for (const Case& c : cases) {
    engine_.OnQueue([&] { engine_.manager_->OnSignalingMessage(c.name, "{\"roomId\":\"r\"}", c.channel); });
    std::vector<BusEvent> events = bus.Events(kBusEventSignalingPush);
    if (c.expected_type == 0) {
      EXPECT_EQ(published, events.size()) << c.name;
      continue;
    }
    ASSERT_EQ(++published, events.size()) << c.name;
    const BusEvent& event = events.back();
    EXPECT_EQ("push_name", event.args()[0].first);
    EXPECT_EQ("channel_type", event.args()[1].first);
    EXPECT_EQ(std::to_string(c.channel), event.args()[1].second->Text());
    auto push = GetArg<std::shared_ptr<SignalingEventBase>>(event, "push_name");
    ASSERT_TRUE(push && *push);
    EXPECT_EQ(c.expected_type, (*push)->GetType());
    EXPECT_EQ(c.expected_name, (*push)->GetName());
    EXPECT_EQ("r", (*push)->roomId);
  }
  engine_.OnQueue([&] { engine_.manager_->OnSignalingMessage("onAddStream", "{oops", 0); });
  EXPECT_EQ(1u, log_.Matching("Signaling message receive invalid event, message: {oops").size());
  EXPECT_EQ(published, bus.Events(kBusEventSignalingPush).size());
}

TEST_F(SignalingManagerTest, RequestsOutsideTheStartedStateAreRefusedAndLogged) {
  SignalingManager& manager = engine_.Make();
  auto leave = std::make_shared<LeaveRoomRequest>();
  EXPECT_EQ(-1, manager.SendSignalingMessage(leave, 0));
  engine_.Post(kBusEventSignalingRequest, "request_obj",
               MakeBusArg(std::shared_ptr<SignalingRequestBase>(leave)));
  EXPECT_EQ(2u, log_.Matching("Signaling message refused, manager not started, type: leaveRoom").size());
  engine_.Start();
  EXPECT_EQ(0, manager.SendSignalingMessage(leave, 0));
  ASSERT_TRUE(engine_.state_->WaitSent(1));
  manager.Stop();
  EXPECT_EQ(-1, manager.SendSignalingMessage(leave, 0));
  engine_.OnQueue([] {});
  EXPECT_EQ(1u, engine_.state_->Sent().size());
  EXPECT_EQ(1, engine_.state_->stops);
  // A new start makes a new connection manager in place of the old one.
  engine_.Start();
  EXPECT_EQ(2, engine_.state_->created);
  EXPECT_EQ(1, engine_.state_->destroyed);
  EXPECT_EQ(2, engine_.state_->starts);
}

TEST_F(SignalingManagerTest, RequestForAnotherConnectionIsDroppedWithOneErrorAndReport) {
  engine_.Make();
  engine_.Start();
  {
    std::lock_guard<std::mutex> lock(engine_.state_->mu);
    engine_.state_->connection_id = "B";
  }
  auto leave = std::make_shared<LeaveRoomRequest>();
  leave->connectionId = "A";
  EXPECT_EQ(0, engine_.manager_->SendSignalingMessage(leave, 0));
  engine_.OnQueue([] {});
  EXPECT_TRUE(engine_.state_->Sent().empty());
  const std::string text = "message connection id: A, current connection id: B";
  EXPECT_EQ(1u, log_.Matching("Signaling message send error, message: " + text).size());
  std::vector<InvokeStatusReport> invokes;
  for (const InvokeStatusReport& r : Invokes()) {
    if (r.api_name == "SendSignalingMessageImpl") invokes.push_back(r);
  }
  ASSERT_EQ(1u, invokes.size());
  EXPECT_EQ(text, invokes[0].message);
  EXPECT_EQ("SendSignalingMessageImpl", invokes[0].api_name);
  // The matching id goes out.
  leave->connectionId = "B";
  engine_.manager_->SendSignalingMessage(leave, 0);
  EXPECT_TRUE(engine_.state_->WaitSent(1));
}

// The default factory makes the real connection manager; without access
// hosts it reaches no node, so requests find no current channel.
TEST_F(SignalingManagerTest, DefaultConnectionLayerWithoutHostsSendsNothing) {
  SignalingManager& manager = engine_.Make(/*with_connection_layer=*/false);
  engine_.Start();
  EXPECT_TRUE(manager.IsStarted());
  EXPECT_EQ(0, manager.SendSignalingMessage(std::make_shared<LeaveRoomRequest>(), 0));
  engine_.OnQueue([] {});
  EXPECT_EQ(0, manager.GetRttEstimate());
  EXPECT_EQ(0, manager.QueryDataChannel());
  EXPECT_EQ(0, manager.GetChannelMode());
  EXPECT_EQ(nullptr, manager.GetChannelInfo());
}

TEST_F(SignalingManagerTest, TokenNeverReachesALogLineOrReport) {
  const std::string token = "SeCrEtToKeN42";
  engine_.Make();
  engine_.Start();
  BusRecorder bus(engine_.context_, {kBusEventSignalingAck});
  engine_.Post(kBusEventSignalingRequest, "request_obj",
               MakeBusArg(std::shared_ptr<SignalingRequestBase>(MakeJoin(token))));
  auto update = std::make_shared<signaling::UpdateTokenRequest>();
  update->token = token;
  update->connectionId = "other";  // refused: the error line and report carry no token
  engine_.Post(kBusEventSignalingRequest, "request_obj",
               MakeBusArg(std::shared_ptr<SignalingRequestBase>(update)));
  ASSERT_TRUE(engine_.state_->WaitSent(1));
  const fakes::SentSignalingMessage sent = engine_.state_->Sent().front();
  EXPECT_NE(std::string::npos, sent.text.find(token)) << "the wire carries the credential";
  engine_.OnQueue([&] {
    sent.ack("{\"code\":200,\"token\":\"" + token + "\"}");
    sent.ack("{\"Token\":\"" + token + "\"");  // not JSON: logged as invalid
    engine_.manager_->OnSignalingMessage("onUserTokenWillExpire",
                                         "{\"dstToken\":\"" + token + "\"}", 0);
  });
  ASSERT_TRUE(bus.WaitFor(kBusEventSignalingAck, 1));
  size_t lines = 0;
  for (const CapturedLine& line : log_.Lines()) {
    ++lines;
    EXPECT_EQ(std::string::npos, line.text.find(token)) << line.text;
  }
  EXPECT_GE(lines, 4u);
  EXPECT_FALSE(log_.Matching("Signaling message send, type: joinRoom").empty());
  EXPECT_FALSE(log_.Matching("\"Authorization\":\"***\"").empty());
  for (const InvokeStatusReport& r : Invokes()) {
    EXPECT_EQ(std::string::npos, r.message.find(token)) << r.message;
  }
  std::lock_guard<std::mutex> lock(reports_->mu);
  for (const std::string& text : reports_->texts) {
    EXPECT_EQ(std::string::npos, text.find(token)) << text;
  }
}

TEST_F(SignalingManagerTest, LogProceduresLeaveOutCustomAndPeerMessages) {
  SignalingManager& manager = engine_.Make();
  struct Case {
    std::string name;
    bool send_line;
    bool ack_line;
    bool event_line;
  };
  const Case cases[] = {{"customMessage", false, false, true},
                        {"p2p", false, true, false},
                        {"onCustomMessage", true, true, false},
                        {"customMessages", true, true, true}};
  for (const Case& c : cases) {
    LogCapture log;
    manager.LogSendSignalingMsg(c.name, "{}");
    manager.LogRecvSignalingMsgAck(c.name, "{}", "r", "s", 0);
    manager.LogRecvSignalingEvent(c.name, "{}");
    EXPECT_EQ(c.send_line, !log.Matching("Signaling message send, type: " + c.name + ",").empty())
        << c.name;
    EXPECT_EQ(c.ack_line, !log.Matching("Signaling message ack, type: " + c.name + ",").empty())
        << c.name;
    EXPECT_EQ(c.event_line,
              !log.Matching("Signaling message event receive, type: " + c.name + ",").empty())
        << c.name;
  }
}

TEST_F(SignalingManagerTest, RelaysFollowRegistrations) {
  engine_.Make();
  engine_.Start();
  BusRecorder bus(engine_.context_, {kBusEventAckRelay, kBusEventPushRelay, kBusEventSignalingAck});
  engine_.Post(kBusEventRegisterAckRelay, "register_type", MakeBusArg(int32_t{1}));
  engine_.Post(kBusEventRegisterAckRelay, "register_type", MakeBusArg(int32_t{1}));
  engine_.Post(kBusEventRegisterPushRelay, "register_type", MakeBusArg(std::string("userConnection")));
  engine_.Post(kBusEventSignalingRequest, "request_obj",
               MakeBusArg(std::shared_ptr<SignalingRequestBase>(MakeJoin("t"))));
  engine_.Post(kBusEventSignalingRequest, "request_obj",
               MakeBusArg(std::shared_ptr<SignalingRequestBase>(std::make_shared<LeaveRoomRequest>())));
  ASSERT_TRUE(engine_.state_->WaitSent(2));
  const std::vector<fakes::SentSignalingMessage> sent = engine_.state_->Sent();
  engine_.OnQueue([&] {
    for (const auto& s : sent) s.ack("{\"code\":200}");
    engine_.manager_->OnSignalingMessage("userConnection", "{\"a\":1}", 0);
    engine_.manager_->OnSignalingMessage("userDisconnection", "{}", 0);
  });
  std::vector<BusEvent> acks = bus.Events(kBusEventAckRelay);
  ASSERT_EQ(1u, acks.size()) << "type 1 only, registered once";
  EXPECT_EQ("1", FindBusArg(acks[0], "sig_name")->Text());
  EXPECT_EQ("{\"code\":200}", *GetArg<std::string>(acks[0], "push_name"));
  std::vector<BusEvent> pushes = bus.Events(kBusEventPushRelay);
  ASSERT_EQ(1u, pushes.size());
  EXPECT_EQ("userConnection", *GetArg<std::string>(pushes[0], "sig_name"));
  EXPECT_EQ(2u, bus.Events(kBusEventSignalingAck).size());
}

TEST_F(SignalingManagerTest, JoinBeginningRestartsAConnectionManagerThatGaveUp) {
  engine_.Make();
  engine_.Post(kBusEventRoomJoin, "none", MakeBusArg(int32_t{0}));  // before start: nothing
  engine_.Start();
  {
    std::lock_guard<std::mutex> lock(engine_.state_->mu);
    engine_.state_->restart_on_join = true;
  }
  BusEvent(kBusEventRoomJoin, VD_FROM_HERE).Post(engine_.context_);
  engine_.OnQueue([] {});
  BusEvent(kBusEventRoomJoin, VD_FROM_HERE).Post(engine_.context_);
  engine_.OnQueue([] {});
  std::lock_guard<std::mutex> lock(engine_.state_->mu);
  EXPECT_EQ(2, engine_.state_->restart_checks);
  EXPECT_EQ(2, engine_.state_->starts) << "the first start and one restart";
}

}  // namespace
}  // namespace vedodado::testing
