// Room and user messages through the public room object: the checks before
// sending, what goes to signaling and to the messaging manager, the results
// from acknowledgements and feedback, and received messages.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rtc/signaling/signaling_pushes.h"
#include "rtc/signaling/signaling_requests.h"
#include "rtc/util/base64.h"
#include "tests/fakes/scripted_signaling.h"
#include "tests/rtc/room/room_test_support.h"

namespace vedodado {
namespace {

using testing::RecordingRoomHandler;
using testing::RoomTestEngine;
using testing::ScriptedSignaling;

// Received messages and results as lines, in arrival order.
class MessageRecorder : public RecordingRoomHandler {
 public:
  void OnRoomMessageReceived(const char* uid, const char* message) override {
    Add(std::string("room text ") + uid + " " + message);
  }
  void OnRoomBinaryMessageReceived(const char* uid, int size, const uint8_t* message) override {
    Add(std::string("room binary ") + uid + " " +
        std::string(reinterpret_cast<const char*>(message), static_cast<size_t>(size)));
  }
  void OnUserMessageReceived(const char* uid, const char* message) override {
    Add(std::string("user text ") + uid + " " + message);
  }
  void OnUserBinaryMessageReceived(const char* uid, int size, const uint8_t* message) override {
    Add(std::string("user binary ") + uid + " " +
        std::string(reinterpret_cast<const char*>(message), static_cast<size_t>(size)));
  }
  void OnUserMessageSendResult(int64_t id, int error) override {
    RecordingRoomHandler::OnUserMessageSendResult(id, error);
    Add("user result " + std::to_string(id) + " " + std::to_string(error));
  }
  void OnRoomMessageSendResult(int64_t id, int error) override {
    RecordingRoomHandler::OnRoomMessageSendResult(id, error);
    Add("room result " + std::to_string(id) + " " + std::to_string(error));
  }
  bool WaitForLine(const std::string& line) {
    return WaitFor([&] {
      for (const auto& l : lines_) {
        if (l == line) return true;
      }
      return false;
    });
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
    cond_.notify_all();
  }
  std::vector<std::string> lines_;
};

class RoomMessagesTest : public ::testing::Test {
 protected:
  RoomMessagesTest() {
    SubscribeEvent(
        kBusEventRtmUserMessage,
        [this](const BusEvent& event) {
          auto request = GetArg<std::shared_ptr<signaling::SignalingRequestBase>>(event,
                                                                                  "request_obj");
          auto channel = GetArg<int32_t>(event, "channel_type");
          std::lock_guard<std::mutex> lock(mutex_);
          if (request && *request) {
            user_messages_.push_back(std::dynamic_pointer_cast<signaling::P2pRequest>(*request));
          }
          if (channel) channels_.push_back(*channel);
        },
        "room_messages_test", engine_.context());
  }
  ~RoomMessagesTest() override {
    UnsubscribeEvent(kBusEventRtmUserMessage, "room_messages_test", engine_.context());
  }

  RtcRoomProxy* JoinedRoom() {
    signaling_.Answer("joinRoom", "{\"code\":200,\"clientsDetail\":[],\"streams\":[]}");
    engine_.ConnectSignaling();
    RtcRoomProxy* room = engine_.CreateRoom("room-m");
    room->SetRtcRoomEventHandler(&handler_);
    JoinUserInfo user{"me", nullptr};
    EXPECT_EQ(0, room->joinRoom("tok", user, JoinRoomConfig{}));
    EXPECT_TRUE(handler_.WaitForStates(1));
    engine_.Flush();
    return room;
  }
  void PostPush(std::shared_ptr<signaling::SignalingEventBase> push) {
    BusEvent event(kBusEventSignalingPush, VD_FROM_HERE);
    event.AddArg("push_name", MakeBusArg(std::move(push)))
        .AddArg("channel_type", MakeBusArg(int32_t{0}));
    event.Post(engine_.context());
    engine_.Flush();
  }
  std::vector<std::shared_ptr<signaling::P2pRequest>> user_messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return user_messages_;
  }

  RoomTestEngine engine_;
  ScriptedSignaling signaling_{engine_.context()};
  MessageRecorder handler_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<signaling::P2pRequest>> user_messages_;
  std::vector<int32_t> channels_;
};

TEST_F(RoomMessagesTest, RefusedSendsAnswerAtOnceAndSendNothing) {
  const std::string limit(65536, 'a');
  const std::string over(65537, 'a');
  const uint8_t bytes[4] = {1, 2, 3, 4};
  struct Case {
    const char* name;
    bool joined;
    std::function<int64_t(RtcRoomProxy*)> send;
    bool user;     // result through OnUserMessageSendResult
    int expected;  // 0: sent, no result
  };
  const std::vector<Case> cases = {
      {"user before join", false, [](RtcRoomProxy* r) { return r->SendUserMessage("p", "hi", 0); },
       true, 100},
      {"peer checked first", false,
       [&](RtcRoomProxy* r) { return r->SendUserMessage("", over.c_str(), 0); }, true, 104},
      {"null peer", true, [](RtcRoomProxy* r) { return r->SendUserMessage(nullptr, "hi", 0); },
       true, 104},
      {"user too long", true,
       [&](RtcRoomProxy* r) { return r->SendUserMessage("p", over.c_str(), 0); }, true, 103},
      {"user at the limit", true,
       [&](RtcRoomProxy* r) { return r->SendUserMessage("p", limit.c_str(), 0); }, true, 0},
      {"user binary negative", true,
       [&](RtcRoomProxy* r) { return r->SendUserBinaryMessage("p", -1, bytes, 0); }, true, 103},
      {"user binary null data", true,
       [](RtcRoomProxy* r) { return r->SendUserBinaryMessage("p", 4, nullptr, 0); }, true, 103},
      {"user binary over", true,
       [&](RtcRoomProxy* r) { return r->SendUserBinaryMessage("p", 65537, bytes, 0); }, true,
       103},
      {"room before join", false, [](RtcRoomProxy* r) { return r->SendRoomMessage("hi"); }, false,
       100},
      {"room too long", true, [&](RtcRoomProxy* r) { return r->SendRoomMessage(over.c_str()); },
       false, 103},
      {"room at the limit", true,
       [&](RtcRoomProxy* r) { return r->SendRoomMessage(limit.c_str()); }, false, 0},
      {"room binary negative", true,
       [&](RtcRoomProxy* r) { return r->SendRoomBinaryMessage(-5, bytes); }, false, 103},
      {"room binary null data", true,
       [](RtcRoomProxy* r) { return r->SendRoomBinaryMessage(4, nullptr); }, false, 103},
  };
  RtcRoomProxy* joined = JoinedRoom();
  RtcRoomProxy* idle = engine_.CreateRoom("room-idle");
  idle->SetRtcRoomEventHandler(&handler_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    handler_.Clear();
    const size_t custom_before = signaling_.Requests("customMessage").size();
    const size_t p2p_before = user_messages().size();
    const int64_t id = c.send(c.joined ? joined : idle);
    engine_.Flush();
    engine_.Flush();
    const bool sent = signaling_.Requests("customMessage").size() > custom_before ||
                      user_messages().size() > p2p_before;
    if (c.expected == 0) {
      EXPECT_TRUE(sent);
      EXPECT_TRUE(handler_.lines().empty());
    } else {
      EXPECT_FALSE(sent);
      const std::string line = std::string(c.user ? "user" : "room") + " result " +
                               std::to_string(id) + " " + std::to_string(c.expected);
      EXPECT_TRUE(handler_.WaitForLine(line));
    }
  }
  idle->DestroyRoom();
  joined->DestroyRoom();
}

TEST_F(RoomMessagesTest, RoomMessagesGoToSignalingAndTheAnswerGivesTheResult) {
  RtcRoomProxy* room = JoinedRoom();
  signaling_.Answer("customMessage", "{\"code\":200}");
  signaling_.Answer("customMessage", "{\"code\":403}");
  const int64_t text_id = room->SendRoomMessage("hello all");
  const uint8_t bytes[2] = {0xfb, 0x01};
  const int64_t binary_id = room->SendRoomBinaryMessage(2, bytes);
  ASSERT_TRUE(handler_.WaitForLine("room result " + std::to_string(text_id) + " 200"));
  ASSERT_TRUE(handler_.WaitForLine("room result " + std::to_string(binary_id) + " 403"));
  const auto sent = signaling_.Requests("customMessage");
  ASSERT_EQ(2u, sent.size());
  auto text = std::dynamic_pointer_cast<signaling::CustomMessageRequest>(sent[0]);
  auto binary = std::dynamic_pointer_cast<signaling::CustomMessageRequest>(sent[1]);
  ASSERT_TRUE(text && binary);
  EXPECT_EQ("room-m", text->roomId);
  EXPECT_EQ(room->GetSessionId(), text->sessionId);
  EXPECT_EQ(32u, text->eventSessionId.size());
  EXPECT_EQ("hello all", text->message);
  EXPECT_FALSE(text->binary);
  EXPECT_EQ(text_id, text->room_message_id);
  EXPECT_EQ(Base64Encode(std::string("\xfb\x01", 2)), binary->message);
  EXPECT_TRUE(binary->binary);
  EXPECT_NE(text->eventSessionId, binary->eventSessionId);

  // An answer to a request of an older session of the room is not ours.
  auto stale = std::make_shared<signaling::CustomMessageRequest>();
  stale->roomId = "room-m";
  stale->sessionId = "older-session";
  stale->room_message_id = 999;
  auto ack = signaling::CreateAck(signaling::kAckCustomMessage);
  ack->FromJson(ScriptedSignaling::Parse("{\"code\":200}"));
  BusEvent event(kBusEventSignalingAck, VD_FROM_HERE);
  event.AddArg("ack_name", MakeBusArg(ack))
      .AddArg("request_obj", MakeBusArg(std::shared_ptr<signaling::SignalingRequestBase>(stale)));
  event.Post(engine_.context());
  engine_.Flush();
  engine_.Flush();
  EXPECT_EQ(2u, handler_.room_results().size());
  room->DestroyRoom();
}

TEST_F(RoomMessagesTest, UserMessagesGoToTheMessagingManagerAndFeedbackGivesTheResult) {
  RtcRoomProxy* room = JoinedRoom();
  const int64_t text_id = room->SendUserMessage("peer", "psst", 7);
  const uint8_t bytes[3] = {'a', 0, 'b'};
  const int64_t binary_id = room->SendUserBinaryMessage("peer", 3, bytes, 0);
  engine_.Flush();
  engine_.Flush();
  const auto sent = user_messages();
  ASSERT_EQ(2u, sent.size());
  ASSERT_TRUE(sent[0] && sent[1]);
  EXPECT_EQ(2, sent[0]->ver);
  EXPECT_EQ(text_id, sent[0]->id);
  EXPECT_EQ(0, sent[0]->dir);
  EXPECT_EQ("app-1", sent[0]->app);
  EXPECT_EQ("room-m", sent[0]->room);
  EXPECT_EQ("me", sent[0]->from);
  EXPECT_EQ("peer", sent[0]->to);
  EXPECT_EQ("psst", sent[0]->msg);
  EXPECT_FALSE(sent[0]->binary);
  EXPECT_EQ(7, sent[0]->config);
  EXPECT_EQ(4, sent[0]->length);
  EXPECT_GT(sent[0]->time, 0);
  // Binary bytes travel unchanged, the zero byte included.
  EXPECT_EQ(std::string("a\0b", 3), sent[1]->msg);
  EXPECT_TRUE(sent[1]->binary);
  EXPECT_EQ(binary_id, sent[1]->id);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ((std::vector<int32_t>{1, 1}), channels_);
  }

  // Feedback on another user's message is not ours; the results of this
  // user's messages follow in order, so the last result proves the first
  // feedback was passed over.
  struct Feedback {
    std::string from;
    int64_t id;
    int err;
  };
  const Feedback feedbacks[] = {
      {"someone-else", text_id, 0},
      {"me", text_id, 0},
      {"me", binary_id, 1201},
  };
  for (const Feedback& f : feedbacks) {
    auto push = std::make_shared<signaling::P2pEvent>();
    push->dir = 1;
    push->room = "room-m";
    push->from = f.from;
    push->to = "peer";
    push->id = f.id;
    push->err = f.err;
    PostPush(push);
  }
  const std::string last = "user result " + std::to_string(binary_id) + " 1201";
  ASSERT_TRUE(handler_.WaitForLine(last));
  EXPECT_EQ((std::vector<std::string>{"user result " + std::to_string(text_id) + " 0", last}),
            handler_.lines());
  room->DestroyRoom();
}

TEST_F(RoomMessagesTest, ReceivedMessagesReachTheHandler) {
  RtcRoomProxy* room = JoinedRoom();
  const std::string session = room->GetSessionId();
  auto custom = [&](const std::string& session_id, bool binary, const std::string& message) {
    auto push = std::make_shared<signaling::OnCustomMessageEvent>();
    push->roomId = "room-m";
    push->sessionId = session_id;
    push->clientId = "u2";
    push->binary = binary;
    push->message = message;
    return push;
  };
  auto p2p = [&](const std::string& room_id, const std::string& to, bool binary, bool raw,
                 const std::string& msg) {
    auto push = std::make_shared<signaling::P2pEvent>();
    push->room = room_id;
    push->from = "u3";
    push->to = to;
    push->binary = binary;
    push->rawMessage = raw;
    push->msg = msg;
    return push;
  };
  struct Case {
    const char* name;
    std::shared_ptr<signaling::SignalingEventBase> push;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"room text", custom(session, false, "hi all"), {"room text u2 hi all"}},
      {"room binary", custom(session, true, Base64Encode("xyz")), {"room binary u2 xyz"}},
      {"room text of another session", custom("other", false, "old"), {}},
      {"p2p to the room", p2p("room-m", "", false, false, "hey"), {"room text u3 hey"}},
      {"p2p binary to the room", p2p("room-m", "", true, false, Base64Encode("b1")),
       {"room binary u3 b1"}},
      {"p2p to me", p2p("room-m", "me", false, false, "just you"), {"user text u3 just you"}},
      {"p2p binary to me", p2p("room-m", "me", true, false, Base64Encode("qq")),
       {"user binary u3 qq"}},
      {"p2p raw bytes to me", p2p("room-m", "me", true, true, "=not base64="),
       {"user binary u3 =not base64="}},
      {"p2p to another user", p2p("room-m", "u4", false, false, "not mine"), {}},
      {"p2p of another room", p2p("room-x", "me", false, false, "elsewhere"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    handler_.Clear();
    PostPush(c.push);
    if (!c.expected.empty()) {
      ASSERT_TRUE(handler_.WaitForLine(c.expected.back()));
    } else {
      // A marker message proves that everything before it was delivered.
      PostPush(custom(session, false, "marker"));
      ASSERT_TRUE(handler_.WaitForLine("room text u2 marker"));
    }
    std::vector<std::string> lines = handler_.lines();
    if (c.expected.empty()) lines.pop_back();
    EXPECT_EQ(c.expected, lines);
  }
  room->DestroyRoom();
}

TEST_F(RoomMessagesTest, MessagesAfterLeavingAreRefused) {
  RtcRoomProxy* room = JoinedRoom();
  room->LeaveRoom();
  const int64_t id = room->SendRoomMessage("late");
  ASSERT_TRUE(handler_.WaitForLine("room result " + std::to_string(id) + " 100"));
  EXPECT_TRUE(signaling_.Requests("customMessage").empty());
  room->DestroyRoom();
}

}  // namespace
}  // namespace vedodado
