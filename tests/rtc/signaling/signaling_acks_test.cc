// Every acknowledgement read from a sample body and checked field by field.
#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "rtc/signaling/signaling_acks.h"
#include "rtc/signaling/signaling_json.h"

namespace vedodado::signaling {
namespace {

Json::Value Parse(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(ParseJson(text, value)) << text;
  return value;
}

std::shared_ptr<SignalingAckBase> Read(int type, const std::string& text) {
  std::shared_ptr<SignalingAckBase> ack = CreateAck(type);
  if (ack) ack->FromJson(Parse(text));
  return ack;
}

const std::string kBase = R"("code":200,"roomId":"r1","sessionId":"s1","eventSessionId":"e1")";

struct AckCase {
  int type;
  std::string body;  // members beside the base ones
  std::function<void(const SignalingAckBase&)> check;
};

template <typename T>
const T& As(const SignalingAckBase& ack) {
  const T* typed = dynamic_cast<const T*>(&ack);
  EXPECT_NE(nullptr, typed);
  static const T empty;
  return typed ? *typed : empty;
}

void CheckRelay(const RelayMessage& relay) {
  EXPECT_EQ("answer", relay.type);
  EXPECT_EQ("v=0", relay.sdp);
  EXPECT_EQ("pc1", relay.peerConnectionId);
  EXPECT_EQ(4, relay.sequenceId);
}
const std::string kRelay =
    R"("relayMessage":{"type":"answer","sdp":"v=0","peerConnectionId":"pc1","sequenceId":4})";

std::vector<AckCase> Cases() {
  std::vector<AckCase> cases;
  for (int plain : {2, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21, 24, 26, 27, 28}) {
    cases.push_back({plain, R"("streamId":"ignored")", [](const SignalingAckBase&) {}});
  }
  cases.push_back(
      {kAckJoinRoom,
       R"("clientId":"me","msIP":"10.0.0.1","clientExist":true,"callId":"call",)"
       R"("clientsDetail":[{"clientId":"a","attributes":{"role":"host","enableaudio":false}},)"
       R"({"clientId":"me"},{"clientId":"b"}],)"
       R"("streams":[{"clientId":"a","streamId":"sa","audio":true,"attributes":{"streamFlag":0}},)"
       R"({"clientId":"me","streamId":"sm"}],"pingList":["p1",3,"p2"],)"
       R"("roomAttributes":{"multiChatMode":true,"bigRoomMode":true,"userNotifyDisabled":true,)"
       R"("serverMuteAudio":1},"attributes":{"serverMuteAudio":1,"serverMuteVideo":0},)"
       R"("config":{"srtp":true,"roomClients":9,"multiChatMode":false,)"
       R"("engine_core_indicators":{"first_frame_timeout":15000}})",
       [](const SignalingAckBase& ack) {
         const auto& join = As<JoinRoomAck>(ack);
         EXPECT_EQ("me", join.clientId);
         EXPECT_EQ("10.0.0.1", join.msIP);
         EXPECT_TRUE(join.clientExist);
         EXPECT_EQ("call", join.callId);
         ASSERT_EQ(2u, join.clientsDetail.size());
         EXPECT_EQ("a", join.clientsDetail[0].clientId);
         EXPECT_EQ("host", join.clientsDetail[0].attributes.role);
         EXPECT_FALSE(join.clientsDetail[0].attributes.enableaudio);
         EXPECT_EQ("b", join.clientsDetail[1].clientId);
         ASSERT_EQ(2u, join.streams.size());
         EXPECT_EQ("sa", join.streams[0].streamId);
         EXPECT_TRUE(join.streams[0].audio);
         EXPECT_EQ(1, join.streams[0].attributes.streamFlag);
         EXPECT_EQ("main", join.streams[0].attributes.channelName);
         EXPECT_EQ("sm", join.streams[1].streamId);
         EXPECT_EQ((std::vector<std::string>{"p1", "p2"}), join.pingList);
         EXPECT_TRUE(join.multiChatMode);
         EXPECT_TRUE(join.bigRoomMode);
         EXPECT_TRUE(join.userNotifyDisabled);
         EXPECT_EQ(1, join.serverMuteAudio);
         EXPECT_EQ(0, join.serverMuteVideo);
         EXPECT_EQ(
             R"({"engine_core_indicators":{"first_frame_timeout":15000},"multiChatMode":false,)"
             R"("roomClients":2,"srtp":true})"
             "\n",
             join.config);
         EXPECT_TRUE(join.roomConfig.srtp);
         EXPECT_FALSE(join.roomConfig.multiChatMode);
         EXPECT_EQ(15000, join.roomConfig.first_frame_timeout);
       }});
  cases.push_back({kAckPublish, R"("streamId":"st1","msIP":"10.0.0.2",)" + kRelay,
                   [](const SignalingAckBase& ack) {
                     const auto& publish = As<PublishAck>(ack);
                     EXPECT_EQ("st1", publish.streamId);
                     EXPECT_EQ("10.0.0.2", publish.msIP);
                     CheckRelay(publish.relayMessage);
                   }});
  cases.push_back({kAckSubscribe, R"("streamId":"st1","msIP":"10.0.0.3",)" + kRelay,
                   [](const SignalingAckBase& ack) {
                     const auto& subscribe = As<SubscribeAck>(ack);
                     EXPECT_EQ("10.0.0.3", subscribe.msIP);
                     CheckRelay(subscribe.relayMessage);
                   }});
  cases.push_back({kAckGetPeerOnlineStatus, R"("peerUserId":"u2","status":3)",
                   [](const SignalingAckBase& ack) {
                     const auto& status = As<GetPeerOnlineStatusAck>(ack);
                     EXPECT_EQ("u2", status.peerUserId);
                     EXPECT_EQ(3, status.status);
                   }});
  cases.push_back(
      {kAckForwardStream,
       R"("forwardStreamResults":[{"code":200,"dstRoomId":"d1","forwardStreamType":"update"},)"
       R"(null,{"code":403,"dstRoomId":"d2","forwardStreamType":"Start"}])",
       [](const SignalingAckBase& ack) {
         const auto& forward = As<ForwardStreamAck>(ack);
         ASSERT_EQ(3u, forward.forwardStreamResults.size());
         EXPECT_EQ(200, forward.forwardStreamResults[0].code);
         EXPECT_EQ("d1", forward.forwardStreamResults[0].dstRoomId);
         EXPECT_EQ(kForwardResultUpdate, forward.forwardStreamResults[0].forwardStreamType);
         EXPECT_EQ(0, forward.forwardStreamResults[1].code);
         EXPECT_EQ(403, forward.forwardStreamResults[2].code);
         EXPECT_EQ(0, forward.forwardStreamResults[2].forwardStreamType);
       }});
  for (int start : {kAckStartPushStream, kAckStartPullStream}) {
    cases.push_back({start,
                     R"("message":"ok","config":{"b":1,"a":2,"fakeVideo":true},)" + kRelay,
                     [start](const SignalingAckBase& ack) {
                       const auto& check = [](const auto& typed) {
                         EXPECT_EQ("ok", typed.message);
                         EXPECT_EQ(R"({"a":2,"b":1,"fakeVideo":true})"
                                   "\n",
                                   typed.config);
                         EXPECT_TRUE(typed.roomConfig.fakeVideo);
                         CheckRelay(typed.relayMessage);
                       };
                       if (start == kAckStartPushStream) {
                         check(As<StartPushStreamAck>(ack));
                       } else {
                         check(As<StartPullStreamAck>(ack));
                       }
                     }});
  }
  cases.push_back({kAckGetClientConfig,
                   R"("config":{"z":{"y":1}},"clientSceneConfig":{"multiSceneConfig":{"s":[1]}})",
                   [](const SignalingAckBase& ack) {
                     const auto& config = As<GetClientConfigAck>(ack);
                     EXPECT_EQ("{\"z\":{\"y\":1}}\n", config.config);
                     EXPECT_EQ("{\"s\":[1]}\n", config.multiSceneConfig);
                   }});
  return cases;
}

TEST(SignalingAckCatalogue, EverySampleReadsFieldByField) {
  std::set<int> covered;
  for (const AckCase& c : Cases()) {
    SCOPED_TRACE("ack type " + std::to_string(c.type));
    const std::string text = "{" + kBase + "," + c.body + "}";
    std::shared_ptr<SignalingAckBase> ack = Read(c.type, text);
    ASSERT_NE(nullptr, ack);
    EXPECT_EQ(c.type, ack->GetType());
    EXPECT_EQ(200, ack->code);
    EXPECT_EQ("r1", ack->roomId);
    EXPECT_EQ("s1", ack->sessionId);
    EXPECT_EQ("e1", ack->eventSessionId);
    EXPECT_EQ(CompactText(Parse(text)), ack->messageText);
    c.check(*ack);
    covered.insert(c.type);
    EXPECT_NE(0, RequestTypeOfAck(c.type));
  }
  // Every id from 1 to 29 but 10 has a class, and the table covers them all.
  std::set<int> expected;
  for (int id = 1; id <= 29; ++id) {
    if (id != 10) expected.insert(id);
  }
  EXPECT_EQ(expected, covered);
  EXPECT_EQ(nullptr, CreateAck(10));
  EXPECT_EQ(nullptr, CreateAck(0));
  EXPECT_EQ(nullptr, CreateAck(30));
}

TEST(SignalingAckCatalogue, OnlyCodeLeavesEveryOwnFieldAtItsDefault) {
  for (int type = 1; type <= 29; ++type) {
    std::shared_ptr<SignalingAckBase> ack = Read(type, R"({"code":200})");
    if (type == 10) {
      EXPECT_EQ(nullptr, ack);
      continue;
    }
    ASSERT_NE(nullptr, ack);
    EXPECT_EQ(200, ack->code);
    EXPECT_EQ("", ack->eventSessionId);
  }
  const auto join = std::static_pointer_cast<JoinRoomAck>(Read(kAckJoinRoom, R"({"code":200})"));
  EXPECT_EQ(-1, join->serverMuteAudio);
  EXPECT_EQ(-1, join->serverMuteVideo);
  EXPECT_EQ("", join->config);
  EXPECT_EQ(10000, join->roomConfig.first_frame_timeout);
  EXPECT_TRUE(join->clientsDetail.empty());
}

TEST(SignalingAckCatalogue, CodeTakesOnlyIntegralNumbersInRange) {
  const struct {
    const char* code;
    int32_t expected;
  } cases[] = {{"200", 200}, {"200.0", 200}, {"\"200\"", 0}, {"4294967296", 0},
               {"-1", -1},   {"200.5", 0},   {"true", 0},    {"null", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    auto ack = Read(kAckLeaveRoom, std::string(R"({"code":)") + c.code + "}");
    EXPECT_EQ(c.expected, ack->code);
  }
}

TEST(SignalingAckCatalogue, JoinEdgeCases) {
  // No clientId: the entries without one are the ones dropped.
  auto join = std::static_pointer_cast<JoinRoomAck>(
      Read(kAckJoinRoom, R"({"clientsDetail":[{"clientId":"a"},{},null,7],"config":{}})"));
  ASSERT_EQ(1u, join->clientsDetail.size());
  EXPECT_EQ("a", join->clientsDetail[0].clientId);
  EXPECT_EQ("{\"roomClients\":1}\n", join->config);

  // Server mutes only inside "roomAttributes" are not taken; a string
  // "roomAttributes" leaves the room flags; mistyped flags are not converted.
  join = std::static_pointer_cast<JoinRoomAck>(Read(
      kAckJoinRoom,
      R"({"roomAttributes":"x","attributes":[1],"clientExist":"true","streams":{"a":1}})"));
  EXPECT_FALSE(join->multiChatMode);
  EXPECT_EQ(-1, join->serverMuteAudio);
  EXPECT_FALSE(join->clientExist);
  EXPECT_TRUE(join->streams.empty());

  // A "config" that is not an object: no text, room configuration defaults.
  join = std::static_pointer_cast<JoinRoomAck>(Read(kAckJoinRoom, R"({"config":"srtp"})"));
  EXPECT_EQ("", join->config);
  EXPECT_FALSE(join->roomConfig.srtp);

  auto scene = std::static_pointer_cast<GetClientConfigAck>(
      Read(kAckGetClientConfig, R"({"clientSceneConfig":{"other":{}}})"));
  EXPECT_EQ("", scene->multiSceneConfig);
}

}  // namespace
}  // namespace vedodado::signaling
