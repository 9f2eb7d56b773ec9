// Every request body written from a filled record, compared with its exact
// compact text (keys in byte order, optional members left out).
#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "rtc/signaling/signaling_json.h"
#include "rtc/signaling/signaling_requests.h"
#include "tests/rtc/signaling/catalogue_test_support.h"

namespace vedodado::signaling {
namespace {

using catalogue_test::WithCommon;

// Bodies of records used by several requests.
const std::string kDefaultAttributes =
    R"({"audioSyncClientId":"","audiostream":false,"extaudio":false,"extvideo":false,)"
    R"("firstFrameSessionId":0,"localaudio":false,"localvideo":false,"videoType":0,)"
    R"("videostream":false})";
const std::string kDefaultConfig =
    R"({"enableMediaType":{"audio":false,"video":false},"priority":0,"qualityLayer":)"
    R"({"framerate":0,"spatialLayer":0,"spatialSubLayer":-1,"temporalLayer":0}})";
const std::string kCommon = R"("elapse":7,"eventSessionId":"e1")";
const std::string kRoomSession = R"("roomId":"r1","sessionId":"s1")";

struct RequestCase {
  const char* label;
  std::function<std::shared_ptr<SignalingRequestBase>()> make;
  int type;
  const char* name;
  std::string body;
};

std::vector<RequestCase> Cases() {
  std::vector<RequestCase> cases;
  cases.push_back({"join, every member set",
                   [] {
                     auto r = WithCommon<JoinRoomRequest>();
                     r->name = "reconnected";
                     r->authorization = "Bearer sekrit-join";
                     r->userAttributes.role = "host";
                     r->controlMessage = "[1,2]";
                     r->trunkServerAddr = "t:1";
                     r->mediaServerAddr = "m:2";
                     r->timestamp = 1700000000000;
                     r->sdpInfo.sdp = "v=0\r\na=ice-pwd:sekrit-ice\r\n";
                     r->sdpInfo.type = "offer";
                     r->params.deviceType = "linux";
                     r->params.appId = "app";
                     r->params.memorySize = 8;
                     r->options.requireP2P = true;
                     r->subChannels = {"c1", "c2"};
                     return r;
                   },
                   1, "reconnected",
                   R"({"Authorization":"Bearer sekrit-join","_mediaServerAddr":"m:2",)"
                   R"("_trunkServerAddr":"t:1","channelInfo":{"subChannels":["c1","c2"]},)"
                   R"("controlMessage":[1,2],"elapse":7,"eventSessionId":"e1","options":)"
                   R"({"enableAutoSubscribe":true,"enableBigRoomMode":true,"enableP2P":true,)"
                   R"("enableSceneConfigV2":true,"enableUnBundleMode":true,"requireP2P":true,)"
                   R"("subFallbackOption":-1,"supportTokenExpireCallBack":true},"params":)"
                   R"({"appId":"app","audioPerfProfile":"0","deviceType":"linux","memorySize":8},)"
                   R"("roomId":"r1","sdpInfo":{"mode":1,"sdp":"v=0\r\na=ice-pwd:sekrit-ice\r\n",)"
                   R"("type":"offer"},"sessionId":"s1","timestamp":1700000000000,)"
                   R"("userAttributes":{"enableaudio":true,"enablevideo":true,"role":"host"}})"});
  cases.push_back({"join, defaults: no event session, bad control text, no sdp or channels",
                   [] {
                     auto r = std::make_shared<JoinRoomRequest>();
                     r->roomId = "r1";
                     r->controlMessage = "{bad";
                     r->options.supportTokenExpireCallBack = false;
                     return r;
                   },
                   1, "joinRoom",
                   R"({"Authorization":"","elapse":0,"options":{"enableAutoSubscribe":true,)"
                   R"("enableBigRoomMode":true,"enableP2P":true,"enableSceneConfigV2":true,)"
                   R"("enableUnBundleMode":true,"subFallbackOption":-1,)"
                   R"("supportTokenExpireCallBack":false},"params":{"audioPerfProfile":"0",)"
                   R"("memorySize":0},"roomId":"r1","sessionId":"","timestamp":0,)"
                   R"("userAttributes":{"enableaudio":true,"enablevideo":true,"role":"normalUser"}})"});
  cases.push_back({"leave",
                   [] {
                     auto r = WithCommon<LeaveRoomRequest>();
                     r->authorization = "Basic sekrit-leave";
                     return r;
                   },
                   2, "leaveRoom",
                   R"({"Authorization":"Basic sekrit-leave",)" + kCommon + "," + kRoomSession +
                       "}"});
  cases.push_back({"leave, empty ids still written",
                   [] { return std::make_shared<LeaveRoomRequest>(); }, 2, "leaveRoom",
                   R"({"Authorization":"","elapse":0,"eventSessionId":"","roomId":"","sessionId":""})"});
  cases.push_back(
      {"publish, feedback without message left out",
       [] {
         auto r = WithCommon<PublishRequest>();
         r->audio = r->video = r->data = true;
         r->state = "relay";
         r->streamId = "st1";
         r->ipType = "ipv4";
         r->peerConnectionId = "pc1";
         r->feedbackInfo.msIP = "1.2.3.4";
         r->sdpInfo.sdp = "v=0";
         r->sdpInfo.type = "offer";
         StreamDescription& a = r->attributes;
         a.audiostream = a.videostream = true;
         a.channelName = "main";
         a.streamFlag = 3;
         a.videoDescriptions.push_back({15, 640, 360, 800});
         a.subVideoDescriptions.emplace_back();
         a.sourceSSRCs.kind = "ssrc";
         a.sourceSSRCs.audio = 11;
         a.sourceSSRCs.video = 22;
         a.videoFallback.action = "drop";
         a.videoFallback.highest_height = 720;
         a.videoFallback.highest_width = 1280;
         r->initStreamId = "st1";
         return r;
       },
       3, "publish",
       R"({"attributes":{"audioSyncClientId":"","audiostream":true,"channelName":"main",)"
       R"("extaudio":false,"extvideo":false,"firstFrameSessionId":0,"localaudio":false,)"
       R"("localvideo":false,"sourceSSRCs":{"audio":11,"audioRtx":0,"video":[22],"videoRtx":[]},)"
       R"("streamFlag":3,"subVideoDescriptions":[{"framerate":0,"height":0,"maxkbps":0,)"
       R"("sub_index":4294967295,"video_index":4294967295,"width":0}],"videoDescriptions":)"
       R"([{"framerate":15,"height":360,"maxkbps":800,"width":640}],"videoFallback":)"
       R"({"action":"drop","highest_height":720,"highest_width":1280,"retained_simulcast_layer":0},)"
       R"("videoType":0,"videostream":true},"audio":true,"data":true,)" +
           kCommon +
           R"(,"initStreamId":"st1","ipType":"ipv4","peerConnectionId":"pc1","roomId":"r1",)"
           R"("screen":false,"sdpInfo":{"mode":1,"sdp":"v=0","type":"offer"},"sessionId":"s1",)"
           R"("state":"relay","streamId":"st1","video":true})"});
  cases.push_back(
      {"subscribe",
       [] {
         auto r = WithCommon<SubscribeRequest>();
         r->audio = r->data = true;
         r->streamId = "st2";
         r->ipType = "both";
         r->expectedMSAddr = "ms:1";
         r->feedbackInfo = {"1.2.3.4", "slow"};
         r->sdpInfo.sdp = "v=0";
         r->sdpInfo.type = "offer";
         r->config.video = r->config.audio = true;
         r->config.spatialLayer = 1;
         r->config.fallbackOption = 2;
         r->config.framerate = 30;
         return r;
       },
       4, "subscribe",
       R"({"audio":true,"config":{"enableMediaType":{"audio":true,"video":true},)"
       R"("fallbackOption":2,"priority":0,"qualityLayer":{"framerate":30,"spatialLayer":1,)"
       R"("spatialSubLayer":-1,"temporalLayer":0}},"data":true,)" +
           kCommon +
           R"(,"expectedMSAddr":"ms:1","feedbackInfo":{"message":"slow","msIP":"1.2.3.4"},)"
           R"("ipType":"both","roomId":"r1","screen":false,"sdpInfo":{"mode":1,"sdp":"v=0",)"
           R"("type":"offer"},"sessionId":"s1","streamId":"st2","video":false})"});
  cases.push_back({"update subscribe",
                   [] {
                     auto r = WithCommon<UpdateSubscribeRequest>();
                     r->streamList = {"a", "b"};
                     return r;
                   },
                   5, "updateSubscribe",
                   R"({"config":)" + kDefaultConfig + "," + kCommon + "," + kRoomSession +
                       R"(,"streamList":["a","b"]})"});
  cases.push_back({"unpublish",
                   [] {
                     auto r = WithCommon<UnpublishRequest>();
                     r->streamId = "st1";
                     r->initStreamId = "i1";
                     return r;
                   },
                   6, "unpublish",
                   "{" + kCommon + R"(,"initStreamId":"i1",)" + kRoomSession +
                       R"(,"streamId":"st1"})"});
  cases.push_back({"unsubscribe, media flags default to true",
                   [] {
                     auto r = WithCommon<UnsubscribeRequest>();
                     r->streamId = "st2";
                     return r;
                   },
                   7, "unsubscribe",
                   R"({"audio":true,)" + kCommon + "," + kRoomSession +
                       R"(,"streamId":"st2","video":true})"});
  cases.push_back({"update stream attributes",
                   [] {
                     auto r = WithCommon<UpdateStreamAttributesRequest>();
                     r->streamId = "st1";
                     return r;
                   },
                   8, "updateStreamAttributes",
                   R"({"attributes":)" + kDefaultAttributes + "," + kCommon + "," +
                       kRoomSession + R"(,"streamId":"st1"})"});
  cases.push_back({"update user attributes, tri-state members",
                   [] {
                     auto r = WithCommon<UpdateUserAttributesRequest>();
                     r->enableaudio = 2;
                     r->enableUnBundleMode = 2;
                     r->role = "host";
                     r->muteaudio = 1;
                     r->supportStreamFlags = 5;
                     return r;
                   },
                   9, "updateUserAttributes",
                   R"({"attributes":{"enableUnBundleMode":true,"enableaudio":false,)"
                   R"("muteaudio":true,"role":"host","supportStreamFlags":5},)" +
                       kCommon + "," + kRoomSession + "}"});
  cases.push_back({"update user attributes, nothing changed",
                   [] { return WithCommon<UpdateUserAttributesRequest>(); }, 9,
                   "updateUserAttributes",
                   R"({"attributes":{},)" + kCommon + "," + kRoomSession + "}"});
  cases.push_back(
      {"control message, request values overwrite the text's",
       [] {
         auto r = WithCommon<ControlMessageRequest>();
         *r = ControlMessageRequest(
             R"({"taskId":"old","roomId":"x","elapse":99,)"
             R"("transcodeMeta":{"transcode":{"url":"rtmp://u"}}})");
         r->roomId = "r1";
         r->sessionId = "s1";
         r->eventSessionId = "e1";
         r->elapse = 7;
         r->taskId = "t1";
         return r;
       },
       10, "controlMessage",
       "{" + kCommon + "," + kRoomSession +
           R"(,"taskId":"t1","transcodeMeta":{"transcode":{"url":"rtmp://u"}}})"});
  cases.push_back({"custom message",
                   [] {
                     auto r = WithCommon<CustomMessageRequest>();
                     r->message = "aGk=";
                     r->binary = true;
                     r->room_message_id = 9;
                     return r;
                   },
                   11, "customMessage",
                   R"({"binary":true,)" + kCommon +
                       R"(,"message":"aGk=","roomId":"r1","room_message_id":9,"sessionId":"s1"})"});
  cases.push_back({"p2p message, no common fields",
                   [] {
                     auto r = WithCommon<P2pRequest>();
                     r->id = 5;
                     r->type = 1;
                     r->time = 1000;
                     r->app = "app";
                     r->room = "r1";
                     r->from = "u1";
                     r->to = "u2";
                     r->msg = "hi";
                     return r;
                   },
                   12, "p2p",
                   R"({"app":"app","binary":false,"dir":0,"err":0,"from":"u1","id":5,"msg":"hi",)"
                   R"("room":"r1","s2e_time":0,"s2s_time":0,"time":1000,"to":"u2","type":1,"ver":2})"});
  cases.push_back({"update publish stream channel",
                   [] {
                     auto r = WithCommon<UpdatePublishStreamChannelRequest>();
                     r->pubChannel = "ch";
                     r->streamId = "st1";
                     return r;
                   },
                   13, "updatePublishStreamChannel",
                   "{" + kCommon + R"(,"pubChannel":"ch",)" + kRoomSession +
                       R"(,"streamId":"st1"})"});
  cases.push_back({"update subscribe stream channel, empty list",
                   [] { return WithCommon<UpdateSubscribeStreamChannelRequest>(); }, 14,
                   "updateSubscribeStreamChannel",
                   "{" + kCommon + "," + kRoomSession + R"(,"subChannels":[]})"});
  cases.push_back({"report message",
                   [] {
                     auto r = std::make_shared<ReportMessageRequest>("r1", "P2PFail", "ice failed");
                     r->userId = "u1";
                     r->appId = "app";
                     r->eventSessionId = "e1";
                     r->sessionId = "not-written";
                     return r;
                   },
                   15, "reportMessage",
                   R"({"appId":"app","body":{"message":"ice failed"},"eventSessionId":"e1",)"
                   R"("roomId":"r1","type":"P2PFail","userId":"u1"})"});
  cases.push_back(
      {"internal custom message, P2P keys flat in the body",
       [] {
         auto r = WithCommon<InternalCustomMessageRequest>();
         r->userId = "u1";
         r->appId = "app";
         r->messageType = 1;
         r->peerUserIdList = {"u2"};
         r->p2pInfo.p2pSessionId = "ps";
         r->p2pInfo.p2pConnectionId = "pc";
         r->p2pInfo.p2pEnableSdes = true;
         r->p2pInfo.candidate = {"c1"};
         return r;
       },
       16, "internalCustomMessage",
       R"({"EnableSmoothOnNetworkChange":false,"appId":"app","candidate":["c1"],)"
       R"("eventSessionId":"e1","messageType":1,"p2pConnectionId":"pc","p2pEnableSdes":true,)"
       R"("p2pEnableSmoothSwitch":false,"p2pSessionId":"ps","p2pVersion":3,)"
       R"("peerUserIdList":["u2"],"roomId":"r1","switchP2pByNetworkQuality":false,)"
       R"("switchSfuByNetworkQuality":false,"userId":"u1"})"});
  cases.push_back({"internal custom message, empty peer list left out",
                   [] { return std::make_shared<InternalCustomMessageRequest>(); }, 16,
                   "internalCustomMessage",
                   R"({"EnableSmoothOnNetworkChange":false,"appId":"","eventSessionId":"",)"
                   R"("messageType":0,"p2pConnectionId":"","p2pEnableSdes":false,)"
                   R"("p2pEnableSmoothSwitch":false,"p2pSessionId":"","p2pVersion":3,"roomId":"",)"
                   R"("switchP2pByNetworkQuality":false,"switchSfuByNetworkQuality":false,"userId":""})"});
  cases.push_back(
      {"login",
       [] {
         auto r = WithCommon<LoginRequest>();
         r->token = "sekrit-login";
         r->timestamp = 1700000000000;
         r->loginSessionId = "ls";
         r->params.deviceType = "linux";
         r->params.appId = "app";
         r->params.userId = "u1";
         r->params.memorySize = 16;
         r->params.rtsVersion = 1;
         return r;
       },
       20, "login",
       R"({"Token":"sekrit-login","loginSessionId":"ls","params":{"appId":"app","businessId":"",)"
       R"("cpuType":"","deviceApi":"","deviceId":"","deviceManufacturer":"","deviceModel":"",)"
       R"("deviceType":"linux","gpuType":"","memorySize":16,"rtcSid":"","rtsVersion":1,)"
       R"("sdkVersion":"","userId":"u1"},"timestamp":1700000000000})"});
  cases.push_back({"logout",
                   [] {
                     auto r = WithCommon<LogoutRequest>();
                     r->token = "sekrit-logout";
                     r->userId = "u1";
                     r->loginSessionId = "ls";
                     r->appId = "app";
                     return r;
                   },
                   21, "logout",
                   R"({"Token":"sekrit-logout","appId":"app","loginSessionId":"ls","userId":"u1"})"});
  cases.push_back({"register as server",
                   [] {
                     auto r = WithCommon<RegisterAsServerRequest>();
                     r->loginSessionId = "ls";
                     r->userId = "u1";
                     r->appId = "app";
                     r->serverName = "srv";
                     return r;
                   },
                   22, "registerAsServer",
                   R"({"appId":"app","loginSessionId":"ls","serverName":"srv","userId":"u1"})"});
  cases.push_back(
      {"set server params",
       [] {
         auto r = WithCommon<SetServerParamsRequest>();
         r->userId = "u1";
         r->loginSessionId = "ls";
         r->appId = "app";
         // The server signature is a credential: masked like the tokens.
         r->signature = "sekrit-sig";
         r->url = "https://a";
         return r;
       },
       23, "setServerParams",
       R"({"appId":"app","loginSessionId":"ls","signature":"sekrit-sig","url":"https://a",)"
       R"("userId":"u1"})"});
  cases.push_back({"get peer online status",
                   [] {
                     auto r = WithCommon<GetPeerOnlineStatusRequest>();
                     r->userId = "u1";
                     r->loginSessionId = "ls";
                     r->appId = "app";
                     r->peerUserId = "u2";
                     return r;
                   },
                   24, "getPeerOnlineStatus",
                   R"({"appId":"app","loginSessionId":"ls","peerUserId":"u2","userId":"u1"})"});
  cases.push_back({"start network probe",
                   [] {
                     auto r = WithCommon<StartNetworkProbeRequest>();
                     r->appId = "app";
                     r->rtcSid = "sid";
                     r->uplink = true;
                     r->uplinkBitrate = 500;
                     r->downlinkBitrate = 800;
                     return r;
                   },
                   25, "startNetworkProbe",
                   R"({"appId":"app","downlink":false,"downlinkBitrate":800,"rtcSid":"sid",)"
                   R"("uplink":true,"uplinkBitrate":500})"});
  cases.push_back({"stop network probe",
                   [] {
                     auto r = WithCommon<StopNetworkProbeRequest>();
                     r->appId = "app";
                     return r;
                   },
                   26, "stopNetworkProbe", R"({"appId":"app"})"});
  cases.push_back({"forward stream, start with two rooms",
                   [] {
                     auto r = WithCommon<ForwardStreamRequest>();
                     r->dstRoomInfos = {{"d1", "sekrit-k1"}, {"d2", "sekrit-k2"}};
                     return r;
                   },
                   27, "forwardStream",
                   R"({"dstRoomInfos":[{"dstRoomId":"d1","dstToken":"sekrit-k1"},)"
                   R"({"dstRoomId":"d2","dstToken":"sekrit-k2"}],"forwardStreamType":"start",)"
                   R"("roomId":"r1"})"});
  cases.push_back({"forward stream, stop has no rooms",
                   [] {
                     auto r = WithCommon<ForwardStreamRequest>();
                     r->forwardKind = kForwardStop;
                     r->dstRoomInfos = {{"d1", "sekrit-k1"}};
                     return r;
                   },
                   27, "forwardStream", R"({"forwardStreamType":"stop","roomId":"r1"})"});
  cases.push_back({"forward stream, unknown kind has no type",
                   [] {
                     auto r = WithCommon<ForwardStreamRequest>();
                     r->forwardKind = 5;
                     return r;
                   },
                   27, "forwardStream", R"({"dstRoomInfos":[],"roomId":"r1"})"});
  cases.push_back({"start push stream",
                   [] {
                     auto r = WithCommon<StartPushStreamRequest>();
                     r->appId = "app";
                     r->streamId = "st";
                     r->authorization = "Bearer sekrit-push";
                     r->timestamp = 5;
                     r->audio = true;
                     return r;
                   },
                   28, "startPushStream",
                   R"({"Authorization":"Bearer sekrit-push","appId":"app","attributes":)" +
                       kDefaultAttributes + R"(,"audio":true,)" + kCommon +
                       R"(,"params":{"audioPerfProfile":"0","memorySize":0},"roomId":"r1",)"
                       R"("screen":false,"sdpInfo":{"mode":1},"sessionId":"s1","streamId":"st",)"
                       R"("timestamp":5,"video":false})"});
  cases.push_back({"stop push stream",
                   [] {
                     auto r = WithCommon<StopPushStreamRequest>();
                     r->appId = "app";
                     r->streamId = "st";
                     return r;
                   },
                   29, "stopPushStream",
                   R"({"appId":"app",)" + kCommon + "," + kRoomSession + R"(,"streamId":"st"})"});
  cases.push_back({"start pull stream",
                   [] {
                     auto r = WithCommon<StartPullStreamRequest>();
                     r->appId = "app";
                     r->streamId = "st";
                     r->authorization = "Bearer sekrit-pull";
                     r->timestamp = 5;
                     r->video = true;
                     return r;
                   },
                   30, "startPullStream",
                   R"({"Authorization":"Bearer sekrit-pull","appId":"app","audio":false,"config":)" +
                       kDefaultConfig + "," + kCommon +
                       R"(,"params":{"audioPerfProfile":"0","memorySize":0},"roomId":"r1",)"
                       R"("screen":false,"sdpInfo":{"mode":1},"sessionId":"s1","streamId":"st",)"
                       R"("timestamp":5,"video":true})"});
  cases.push_back({"update pull stream",
                   [] {
                     auto r = WithCommon<UpdatePullStreamRequest>();
                     r->appId = "app";
                     r->streamId = "st";
                     return r;
                   },
                   31, "updatePullStream",
                   R"({"appId":"app","config":)" + kDefaultConfig + "," + kCommon + "," +
                       kRoomSession + R"(,"streamId":"st"})"});
  cases.push_back({"stop pull stream",
                   [] {
                     auto r = WithCommon<StopPullStreamRequest>();
                     r->appId = "app";
                     r->streamId = "st";
                     return r;
                   },
                   32, "stopPullStream",
                   R"({"appId":"app",)" + kCommon + "," + kRoomSession + R"(,"streamId":"st"})"});
  cases.push_back({"update token",
                   [] {
                     auto r = WithCommon<UpdateTokenRequest>();
                     r->token = "Bearer sekrit-new";
                     r->appId = "app";
                     r->userId = "u1";
                     return r;
                   },
                   33, "updateToken",
                   R"({"appId":"app",)" + kCommon + "," + kRoomSession +
                       R"(,"token":"Bearer sekrit-new","userId":"u1"})"});
  cases.push_back({"get client config",
                   [] {
                     auto r = WithCommon<GetClientConfigRequest>();
                     r->appId = "app";
                     r->userId = "u1";
                     return r;
                   },
                   41, "getClientConfig",
                   R"({"appId":"app",)" + kCommon + "," + kRoomSession + R"(,"userId":"u1"})"});
  return cases;
}

TEST(SignalingRequestCatalogue, EveryBodyMatchesItsGoldenText) {
  std::set<int> covered;
  for (const RequestCase& c : Cases()) {
    SCOPED_TRACE(c.label);
    std::shared_ptr<SignalingRequestBase> request = c.make();
    EXPECT_EQ(c.type, request->GetType());
    EXPECT_EQ(c.name, request->GetName());
    const std::string text = CompactText(request->ToJson());
    EXPECT_EQ(c.body + "\n", text);
    // ToJson has no side effects: a second call gives the same body.
    EXPECT_EQ(text, CompactText(request->ToJson()));
    // Credentials never reach the masked form; everything else does.
    const std::string masked = request->ToMaskedText();
    EXPECT_EQ(std::string::npos, masked.find("sekrit")) << masked;
    if (text.find("sekrit") == std::string::npos) {
      EXPECT_EQ(text, masked);
    }
    // The index agrees with the class.
    const RequestKind* kind = FindRequestKind(c.type);
    ASSERT_NE(nullptr, kind);
    if (c.type != kRequestJoinRoom) {
      EXPECT_STREQ(kind->name, c.name);
    }
    covered.insert(c.type);
  }
  std::set<int> indexed;
  for (const RequestKind& kind : kRequestKinds) indexed.insert(kind.type);
  EXPECT_EQ(31u, indexed.size());
  EXPECT_EQ(indexed, covered);
}

TEST(SignalingRequestCatalogue, MaskedTextKeepsTheShapeAndHidesEveryCredential) {
  auto join = WithCommon<JoinRoomRequest>();
  join->authorization = "Bearer sekrit-join";
  join->sdpInfo.sdp = "v=0\r\na=ice-ufrag:uf\r\na=ice-pwd:sekrit-ice\r\n"
                      "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:sekritKey|2^31\r\n";
  Json::Value masked;
  ASSERT_TRUE(ParseJson(join->ToMaskedText(), masked));
  EXPECT_EQ("***", masked["Authorization"].asString());
  EXPECT_EQ("v=0\r\na=ice-ufrag:uf\r\na=ice-pwd:***\r\n"
            "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:***|2^31\r\n",
            masked["sdpInfo"]["sdp"].asString());
  EXPECT_EQ("r1", masked["roomId"].asString());
}

TEST(SignalingRequestCatalogue, ControlMessageTakesTheUrlAndSurvivesNonObjectTexts) {
  ControlMessageRequest with_url(R"({"transcodeMeta":{"transcode":{"url":"rtmp://u"}}})");
  EXPECT_EQ("rtmp://u", with_url.url);
  ControlMessageRequest url_not_text(R"({"transcodeMeta":{"transcode":{"url":5}}})");
  EXPECT_EQ("", url_not_text.url);
  // Not an object: the parsed value goes out unchanged; unparsable text
  // gives an empty object.
  EXPECT_EQ("[1,2]\n", CompactText(ControlMessageRequest("[1,2]").ToJson()));
  EXPECT_EQ("{}\n", CompactText(ControlMessageRequest("{oops").ToJson()));
}

TEST(SignalingRequestCatalogue, AuthorizationForms) {
  EXPECT_EQ("Bearer tok", BuildAuthorization("tok", "a", "r", "u"));
  // "a:r:u" in standard Base64.
  EXPECT_EQ("Basic YTpyOnU=", BuildAuthorization("", "a", "r", "u"));
  EXPECT_EQ("Basic YTo6dQ==", BuildAuthorization("", "a", "", "u"));
}

}  // namespace
}  // namespace vedodado::signaling
