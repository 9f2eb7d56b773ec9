// Every push read from a sample payload and checked field by field.
#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "rtc/signaling/signaling_json.h"
#include "rtc/signaling/signaling_pushes.h"

namespace vedodado::signaling {
namespace {

Json::Value Parse(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(ParseJson(text, value)) << text;
  return value;
}

std::shared_ptr<SignalingEventBase> Read(const std::string& name, const std::string& text) {
  std::shared_ptr<SignalingEventBase> push = CreatePush(name);
  if (push) push->FromJson(Parse(text));
  return push;
}

template <typename T>
const T& As(const SignalingEventBase& push) {
  const T* typed = dynamic_cast<const T*>(&push);
  EXPECT_NE(nullptr, typed);
  static const T empty;
  return typed ? *typed : empty;
}

const std::string kBase = R"("roomId":"r1","sessionId":"s1","messageId":"m1")";
const std::string kStream =
    R"("clientId":"u2","streamId":"st","audio":true,"video":true,"isReady":true,)"
    R"("elapse":12,"remoteSessionId":"rs","attributes":{"videostream":true,"streamFlag":4,)"
    R"("channelName":"","sourceSSRCs":{"audio":1,"video":[5,6]}})";

void CheckStream(const StreamInfo& stream) {
  EXPECT_EQ("u2", stream.clientId);
  EXPECT_EQ("st", stream.streamId);
  EXPECT_TRUE(stream.audio);
  EXPECT_TRUE(stream.video);
  EXPECT_FALSE(stream.screen);
  EXPECT_TRUE(stream.isReady);
  EXPECT_EQ(12, stream.elapse);
  EXPECT_EQ("rs", stream.remoteSessionId);
  EXPECT_TRUE(stream.attributes.videostream);
  EXPECT_EQ(4, stream.attributes.streamFlag);
  EXPECT_EQ("", stream.attributes.channelName);
  EXPECT_EQ(1u, stream.attributes.sourceSSRCs.audio);
  EXPECT_EQ(5u, stream.attributes.sourceSSRCs.video);
}

const std::string kRelay =
    R"("message":{"type":"offer","sdp":"v=0","peerConnectionId":"pc","sequenceId":2})";
void CheckRelay(const RelayMessage& relay) {
  EXPECT_EQ("offer", relay.type);
  EXPECT_EQ("v=0", relay.sdp);
  EXPECT_EQ("pc", relay.peerConnectionId);
  EXPECT_EQ(2, relay.sequenceId);
}

void CheckPresence(const UserConnectionEventBase& presence) {
  EXPECT_EQ("join", presence.type);
  EXPECT_EQ("t", presence.tag);
  EXPECT_EQ(1700000000000, presence.timestamp);
  EXPECT_EQ(3, presence.code);
}
const std::string kPresence = R"("type":"join","tag":"t","timestamp":1700000000000,"code":3)";

struct PushCase {
  const char* name;
  int type;
  std::string body;  // members beside the base ones
  std::function<void(const SignalingEventBase&)> check;
};

std::vector<PushCase> Cases() {
  std::vector<PushCase> cases;
  cases.push_back({"userConnection", 1,
                   kPresence + R"(,"clientId":"u2","attributes":{"role":"audience","sendMode":2})",
                   [](const SignalingEventBase& p) {
                     const auto& e = As<UserConnectionEvent>(p);
                     CheckPresence(e);
                     EXPECT_EQ("u2", e.client.clientId);
                     EXPECT_EQ("audience", e.client.attributes.role);
                     EXPECT_EQ(2, e.client.attributes.sendMode);
                   }});
  cases.push_back({"userConnectionList", 2,
                   kPresence + R"(,"userList":[{"clientId":"a"},{"clientId":"b"}])",
                   [](const SignalingEventBase& p) {
                     const auto& e = As<UserConnectionListEvent>(p);
                     CheckPresence(e);
                     ASSERT_EQ(2u, e.userList.size());
                     EXPECT_EQ("a", e.userList[0].clientId);
                     EXPECT_EQ("b", e.userList[1].clientId);
                   }});
  cases.push_back({"userDisconnection", 3, kPresence + R"(,"clientId":"gone")",
                   [](const SignalingEventBase& p) {
                     const auto& e = As<UserDisconnectionEvent>(p);
                     CheckPresence(e);
                     EXPECT_EQ("gone", e.clientId);
                   }});
  cases.push_back({"onUserTokenWillExpire", 4, R"("x":1)", [](const SignalingEventBase&) {}});
  cases.push_back(
      {"userDisconnectionList", 5,
       kPresence + R"(,"userList":[{"clientId":"a","tag":"kick","code":42},{"code":"42"}])",
       [](const SignalingEventBase& p) {
         const auto& e = As<UserDisconnectionListEvent>(p);
         CheckPresence(e);
         ASSERT_EQ(2u, e.userList.size());
         EXPECT_EQ("a", e.userList[0].clientId);
         EXPECT_EQ("kick", e.userList[0].tag);
         EXPECT_EQ(42, e.userList[0].code);
         EXPECT_EQ(0, e.userList[1].code);
       }});
  cases.push_back({"onUpdateUserAttributes", 6,
                   R"("clientId":"u2","attributes":{"enableaudio":true,"enablevideo":false,)"
                   R"("role":"host","muteaudio":1,"serverMuteVideo":2,"serverMuteAudio":1})",
                   [](const SignalingEventBase& p) {
                     const auto& e = As<OnUpdateUserAttributesEvent>(p);
                     EXPECT_EQ("u2", e.clientId);
                     EXPECT_EQ(1, e.enableaudio);
                     EXPECT_EQ(0, e.enablevideo);
                     EXPECT_EQ("host", e.role);
                     EXPECT_EQ(-1, e.muteaudio);  // a number is not a flag
                     EXPECT_EQ(-1, e.mutevideo);
                     EXPECT_EQ(0, e.serverMuteVideo);
                     EXPECT_EQ(1, e.serverMuteAudio);
                   }});
  cases.push_back({"onAddStream", 7, kStream, [](const SignalingEventBase& p) {
                     CheckStream(As<OnAddStreamEvent>(p).stream);
                   }});
  cases.push_back({"onAddStreamList", 8, R"("streamList":[null,{)" + kStream + "}]",
                   [](const SignalingEventBase& p) {
                     const auto& e = As<OnAddStreamListEvent>(p);
                     ASSERT_EQ(2u, e.streamList.size());
                     EXPECT_EQ("", e.streamList[0].streamId);
                     EXPECT_EQ(-1, e.streamList[0].attributes.streamFlag);
                     CheckStream(e.streamList[1]);
                   }});
  for (const char* name : {"onPushStream", "onStreamPushedByOther"}) {
    cases.push_back({name, 9, kStream + "," + kRelay + R"(,"eventSessionId":"es")",
                     [](const SignalingEventBase& p) {
                       const auto& e = As<OnPushStreamEvent>(p);
                       EXPECT_EQ("onPushStream", e.GetName());
                       CheckStream(e.stream);
                       CheckRelay(e.relayMessage);
                       EXPECT_EQ("es", e.eventSessionId);
                     }});
  }
  cases.push_back({"onRemoveStream", 10, R"("streamId":"st","clientId":"u2","message":"bye")",
                   [](const SignalingEventBase& p) {
                     const auto& e = As<OnRemoveStreamEvent>(p);
                     EXPECT_EQ("st", e.streamId);
                     EXPECT_EQ("u2", e.clientId);
                     EXPECT_EQ("bye", e.message);
                   }});
  cases.push_back({"onRemoveStreamList", 11,
                   R"("streamList":[{"streamId":"a","clientId":"u","message":"m"},3])",
                   [](const SignalingEventBase& p) {
                     const auto& e = As<OnRemoveStreamListEvent>(p);
                     ASSERT_EQ(2u, e.streamList.size());
                     EXPECT_EQ("a", e.streamList[0].streamId);
                     EXPECT_EQ("u", e.streamList[0].clientId);
                     EXPECT_EQ("m", e.streamList[0].message);
                     EXPECT_EQ("", e.streamList[1].streamId);
                   }});
  cases.push_back({"streamControlMessage", 12, R"("x":1)", [](const SignalingEventBase&) {}});
  cases.push_back({"streamFailed", 13,
                   R"("eventSessionId":"es","streamId":"st","type":"publish",)"
                   R"("message":{"code":503,"message":"busy"})",
                   [](const SignalingEventBase& p) {
                     const auto& e = As<StreamFailedEvent>(p);
                     EXPECT_EQ("es", e.eventSessionId);
                     EXPECT_EQ("st", e.streamId);
                     EXPECT_EQ("publish", e.type);
                     EXPECT_EQ(503, e.code);
                     EXPECT_EQ("busy", e.message);
                   }});
  cases.push_back(
      {"onUpdateStreamAttributes", 14,
       R"("streamId":"st","elapse":9,"remoteSessionId":"rs","attributes":{"audiostream":true,)"
       R"("videostream":false,"localaudio":1,"videoType":2,"audioSyncClientId":"sync",)"
       R"("firstFrameSessionId":123456789012,"highest_width":5,"videoFallback":{"action":"drop",)"
       R"("highest_height":360,"highest_width":640,"retained_simulcast_layer":1}})",
       [](const SignalingEventBase& p) {
         const auto& e = As<OnUpdateStreamAttributesEvent>(p);
         EXPECT_EQ("st", e.streamId);
         EXPECT_EQ(1, e.audiostream);
         EXPECT_EQ(0, e.videostream);
         EXPECT_EQ(-1, e.localaudio);
         EXPECT_EQ(-1, e.localvideo);
         EXPECT_EQ(-1, e.extaudio);
         EXPECT_EQ(-1, e.extvideo);
         EXPECT_EQ(2, e.videoType);
         EXPECT_EQ("drop", e.videoFallback.action);
         EXPECT_EQ(360, e.videoFallback.highest_height);
         EXPECT_EQ(640, e.videoFallback.highest_width);
         EXPECT_EQ(1, e.videoFallback.retained_simulcast_layer);
         EXPECT_EQ(9, e.elapse);
         EXPECT_EQ("sync", e.audioSyncClientId);
         EXPECT_EQ("rs", e.remoteSessionId);
         EXPECT_EQ(123456789012, e.firstFrameSessionId);
       }});
  cases.push_back({"onUpdateRoomAttributes", 15,
                   R"("roomAttributes":{"multiChatMode":true,"userNotifyDisabled":true})",
                   [](const SignalingEventBase& p) {
                     const auto& e = As<OnUpdateRoomAttributesEvent>(p);
                     EXPECT_TRUE(e.multiChatMode);
                     EXPECT_TRUE(e.userNotifyDisabled);
                   }});
  cases.push_back({"onPushTrack", 16,
                   kStream + "," + kRelay + R"(,"eventSessionId":"es","trackType":1)",
                   [](const SignalingEventBase& p) {
                     const auto& e = As<OnPushTrackEvent>(p);
                     CheckStream(e.stream);
                     CheckRelay(e.relayMessage);
                     EXPECT_EQ("es", e.eventSessionId);
                     EXPECT_EQ(1, e.trackType);
                   }});
  cases.push_back({"onRemoveTrack", 17, kRelay + R"(,"clientId":"u2","streamId":"st")",
                   [](const SignalingEventBase& p) {
                     const auto& e = As<OnRemoveTrackEvent>(p);
                     CheckRelay(e.relayMessage);
                     EXPECT_EQ("u2", e.clientId);
                     EXPECT_EQ("st", e.streamId);
                     EXPECT_EQ(2, e.trackType);  // absent: 2
                   }});
  cases.push_back({"postProcessingMessage", 19,
                   R"("type":"transcodeStatusCallback","body":{"url":"rtmp://x","taskId":"t",)"
                   R"("transcodeUid":7,"error":1090,"timestamp":1700000000001,"eventType":"ev",)"
                   R"("errorMessage":"bad","protocol":"rtmp"})",
                   [](const SignalingEventBase& p) {
                     const auto& e = As<PostProcessingMessageEvent>(p);
                     EXPECT_EQ("transcodeStatusCallback", e.type);
                     EXPECT_EQ("rtmp://x", e.url);
                     EXPECT_EQ("t", e.taskId);
                     EXPECT_EQ("", e.transcodeUid);
                     EXPECT_EQ(1090, e.error);
                     EXPECT_EQ(1700000000001, e.timestamp);
                     EXPECT_EQ("ev", e.eventType);
                     EXPECT_EQ("bad", e.errorMessage);
                     EXPECT_EQ("rtmp", e.protocol);
                   }});
  cases.push_back({"engineControlMessage", 20, R"("b":1,"a":"x")",
                   [](const SignalingEventBase& p) {
                     EXPECT_EQ(
                         R"({"a":"x","b":1,"messageId":"m1","roomId":"r1","sessionId":"s1"})"
                         "\n",
                         As<EngineControlMessageEvent>(p).controlMessage);
                   }});
  cases.push_back({"onCustomMessage", 21, R"("binary":true,"clientId":"u2","message":"aGk=")",
                   [](const SignalingEventBase& p) {
                     const auto& e = As<OnCustomMessageEvent>(p);
                     EXPECT_TRUE(e.binary);
                     EXPECT_EQ("u2", e.clientId);
                     EXPECT_EQ("aGk=", e.message);
                   }});
  cases.push_back({"p2p", 22,
                   R"("dir":1,"binary":false,"room":"r1","id":9007199254740993,"err":-3,)"
                   R"("from":"u1","to":"u2","msg":"hi","type":4,"time":1000,"s2e_time":5,)"
                   R"("s2s_time":6,"app":"app")",
                   [](const SignalingEventBase& p) {
                     const auto& e = As<P2pEvent>(p);
                     EXPECT_EQ(1, e.dir);
                     EXPECT_FALSE(e.binary);
                     EXPECT_EQ("r1", e.room);
                     EXPECT_EQ(9007199254740993, e.id);
                     EXPECT_EQ(-3, e.err);
                     EXPECT_EQ("u1", e.from);
                     EXPECT_EQ("u2", e.to);
                     EXPECT_EQ("hi", e.msg);
                     EXPECT_EQ(4, e.type);
                     EXPECT_EQ(1000, e.time);
                     EXPECT_EQ(5, e.s2e_time);
                     EXPECT_EQ(6, e.s2s_time);
                     EXPECT_EQ("app", e.app);
                     EXPECT_FALSE(e.rawMessage);
                   }});
  cases.push_back({"onStreamChannelChange", 23,
                   R"("clientId":"u2","streamId":"st","channelName":"ch")",
                   [](const SignalingEventBase& p) {
                     const auto& e = As<OnStreamChannelChangeEvent>(p);
                     EXPECT_EQ("u2", e.clientId);
                     EXPECT_EQ("st", e.streamId);
                     EXPECT_EQ("ch", e.channelName);
                   }});
  cases.push_back({"connectionControlMessage", 24,
                   R"("type":"StartP2P","body":{"userId":"u1","peerUserId":"u2",)"
                   R"("p2pSessionId":"ps","roomId":"r9"})",
                   [](const SignalingEventBase& p) {
                     const auto& e = As<ConnectionControlMessageEvent>(p);
                     EXPECT_EQ(kConnectionControlStartP2P, e.controlKind);
                     EXPECT_EQ("StartP2P", e.type);
                     EXPECT_EQ("u1", e.userId);
                     EXPECT_EQ("u2", e.peerUserId);
                     EXPECT_EQ("ps", e.p2pSessionId);
                     EXPECT_EQ("r9", e.roomId);  // "body" wins over the top
                   }});
  cases.push_back({"onInternalCustomMessage", 25,
                   R"("fromUserId":"u2","certFingerprint":"fp","eventSessionId":"es",)"
                   R"("messageType":2,"p2pSessionId":"ps","p2pVersion":4,)"
                   R"("candidate":["c",null,true,5,[1],{}])",
                   [](const SignalingEventBase& p) {
                     const auto& e = As<OnInternalCustomMessageEvent>(p);
                     EXPECT_EQ("u2", e.fromUserId);
                     EXPECT_EQ("fp", e.certFingerprint);
                     EXPECT_EQ("es", e.eventSessionId);
                     EXPECT_EQ(2, e.messageType);
                     EXPECT_EQ("ps", e.p2pInfo.p2pSessionId);
                     EXPECT_EQ(4u, e.p2pInfo.p2pVersion);
                     EXPECT_EQ((std::vector<std::string>{"c", "", "true", "5"}),
                               e.p2pInfo.candidate);
                   }});
  cases.push_back({"onSceneConfig", 27, R"("multiSceneConfig":{"scene":{"k":true}})",
                   [](const SignalingEventBase& p) {
                     EXPECT_EQ("{\"scene\":{\"k\":true}}\n",
                               As<OnSceneConfigEvent>(p).multiSceneConfig);
                   }});
  cases.push_back({"onNetworkProbeResult", 28,
                   R"("downlink":2,"uplink":true,"bitrate":800,"rtt":40,"fraction_lost":0.25,)"
                   R"("jitter":3,"quality":1)",
                   [](const SignalingEventBase& p) {
                     const auto& e = As<OnNetworkProbeResultEvent>(p);
                     EXPECT_TRUE(e.downlink);
                     EXPECT_TRUE(e.uplink);
                     EXPECT_EQ(800, e.bitrate);
                     EXPECT_EQ(40, e.rtt);
                     EXPECT_DOUBLE_EQ(0.25, e.fraction_lost);
                     EXPECT_EQ(3, e.jitter);
                     EXPECT_EQ(1, e.quality);
                   }});
  cases.push_back({"onForwardDstRoomUserKick", 29, R"("dstRoomId":"d1","clientId":"u2")",
                   [](const SignalingEventBase& p) {
                     const auto& e = As<OnForwardDstRoomUserKickEvent>(p);
                     EXPECT_EQ("d1", e.dstRoomId);
                     EXPECT_EQ("u2", e.clientId);
                   }});
  cases.push_back({"onPushClientConfig", 33, R"("params":"{\"a\": 1}")",
                   [](const SignalingEventBase& p) {
                     EXPECT_EQ("{\"a\": 1}", As<OnPushClientConfigEvent>(p).params);
                   }});
  return cases;
}

TEST(SignalingPushCatalogue, EverySampleReadsFieldByField) {
  std::set<std::string> covered;
  for (const PushCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string text = "{" + kBase + "," + c.body + "}";
    std::shared_ptr<SignalingEventBase> push = Read(c.name, text);
    ASSERT_NE(nullptr, push);
    EXPECT_EQ(c.type, push->GetType());
    EXPECT_EQ(PushNameOf(c.type), push->GetName());
    if (c.type != kPushConnectionControlMessage) {
      EXPECT_EQ("r1", push->roomId);
    }
    EXPECT_EQ("s1", push->sessionId);
    EXPECT_EQ("m1", push->messageId);
    EXPECT_EQ(CompactText(Parse(text)), push->messageText);
    c.check(*push);
    covered.insert(c.name);
  }
  std::set<std::string> indexed;
  for (const PushKind& kind : kPushKinds) indexed.insert(kind.name);
  EXPECT_EQ(29u, indexed.size());
  EXPECT_EQ(indexed, covered);
  EXPECT_EQ(nullptr, CreatePush("gameMessage"));
  EXPECT_EQ(nullptr, CreatePush(""));
}

TEST(SignalingPushCatalogue, EmptyPayloadKeepsDefaultsAndCatalogueConstants) {
  for (const PushKind& kind : kPushKinds) {
    SCOPED_TRACE(kind.name);
    std::shared_ptr<SignalingEventBase> push = Read(kind.name, "{}");
    ASSERT_NE(nullptr, push);
    EXPECT_EQ(kind.type, push->GetType());
    EXPECT_EQ("{}\n", push->messageText);
  }
  auto track = std::static_pointer_cast<OnPushTrackEvent>(Read("onPushTrack", "{}"));
  EXPECT_EQ(2, track->trackType);
  EXPECT_EQ(-1, track->stream.attributes.streamFlag);
  auto attributes = std::static_pointer_cast<OnUpdateStreamAttributesEvent>(
      Read("onUpdateStreamAttributes", "{}"));
  EXPECT_EQ(-1, attributes->firstFrameSessionId);
  EXPECT_EQ(-1, attributes->videoFallback.highest_width);
}

TEST(SignalingPushCatalogue, ValueKindRules) {
  const struct {
    const char* payload;
    int32_t mute;   // serverMuteAudio
    int32_t audio;  // enableaudio
  } mutes[] = {{R"({"attributes":{"serverMuteAudio":1,"enableaudio":true}})", 1, 1},
               {R"({"attributes":{"serverMuteAudio":2,"enableaudio":false}})", 0, 0},
               {R"({"attributes":{"serverMuteAudio":0,"enableaudio":1}})", -1, -1},
               {R"({"attributes":{"serverMuteAudio":"1"}})", -1, -1},
               {R"({"attributes":{"serverMuteAudio":5.0}})", -1, -1},
               {R"({"serverMuteAudio":1,"enableaudio":true})", -1, -1}};
  for (const auto& c : mutes) {
    SCOPED_TRACE(c.payload);
    auto e = std::static_pointer_cast<OnUpdateUserAttributesEvent>(
        Read("onUpdateUserAttributes", c.payload));
    EXPECT_EQ(c.mute, e->serverMuteAudio);
    EXPECT_EQ(c.audio, e->enableaudio);
  }

  const struct {
    const char* payload;
    bool downlink;
    bool uplink;
    int32_t rtt;
  } probes[] = {{R"({"downlink":1,"uplink":1,"rtt":5.0})", true, false, 5},
                {R"({"downlink":0,"uplink":false,"rtt":5.5})", false, false, 0},
                {R"({"downlink":true,"rtt":"5"})", false, false, 0}};
  for (const auto& c : probes) {
    SCOPED_TRACE(c.payload);
    auto e = std::static_pointer_cast<OnNetworkProbeResultEvent>(
        Read("onNetworkProbeResult", c.payload));
    EXPECT_EQ(c.downlink, e->downlink);
    EXPECT_EQ(c.uplink, e->uplink);
    EXPECT_EQ(c.rtt, e->rtt);
  }

  const struct {
    const char* payload;
    int32_t kind;
    const char* roomId;
  } controls[] = {{R"({"type":"StopP2P","roomId":"top"})", 2, "top"},
                  {R"({"type":"startp2p"})", 0, ""},
                  {R"({"type":"StartP2P "})", 0, ""},
                  {R"({"roomId":"top","body":"x"})", 0, "top"}};
  for (const auto& c : controls) {
    SCOPED_TRACE(c.payload);
    auto e = std::static_pointer_cast<ConnectionControlMessageEvent>(
        Read("connectionControlMessage", c.payload));
    EXPECT_EQ(c.kind, e->controlKind);
    EXPECT_EQ(c.roomId, e->roomId);
  }

  // Lists that are not arrays stay empty; mistyped member objects are skipped.
  auto list = std::static_pointer_cast<OnAddStreamListEvent>(
      Read("onAddStreamList", R"({"streamList":{"a":{}}})"));
  EXPECT_TRUE(list->streamList.empty());
  auto failed = std::static_pointer_cast<StreamFailedEvent>(
      Read("streamFailed", R"({"message":"busy","code":5})"));
  EXPECT_EQ("", failed->message);
  EXPECT_EQ(0, failed->code);
  // "err" takes any integer; out of 32 bits it keeps the low bits.
  auto p2p = std::static_pointer_cast<P2pEvent>(Read("p2p", R"({"err":4294967297,"type":1.5})"));
  EXPECT_EQ(1, p2p->err);
  EXPECT_EQ(0, p2p->type);
}

TEST(SignalingPushCatalogue, PeerClassesIgnoreNonObjectPayloads) {
  for (const char* name : {"connectionControlMessage", "onInternalCustomMessage",
                           "onNetworkProbeResult", "p2p", "onAddStream"}) {
    SCOPED_TRACE(name);
    for (const char* text : {"[1,2]", "null", "\"x\"", "7"}) {
      std::shared_ptr<SignalingEventBase> push = Read(name, text);
      ASSERT_NE(nullptr, push);
      EXPECT_EQ("", push->roomId);
    }
  }
  OnInternalCustomMessageEvent copy;
  copy.FromJson(Parse(R"({"fromUserId":"u","candidate":["a"]})"));
  OnInternalCustomMessageEvent copied = copy;
  OnInternalCustomMessageEvent moved = std::move(copy);
  EXPECT_EQ("u", copied.fromUserId);
  EXPECT_EQ(std::vector<std::string>{"a"}, moved.p2pInfo.candidate);
}

}  // namespace
}  // namespace vedodado::signaling
