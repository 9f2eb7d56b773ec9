// Golden texts of the catalogue with every member away from its default:
// each request body, each record read back and written again, each push and
// acknowledgement read into its members. A key written or read under the
// wrong name, into the wrong member, with the wrong number kind or under the
// wrong condition changes a text here.
#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "rtc/signaling/signaling_acks.h"
#include "rtc/signaling/signaling_json.h"
#include "rtc/signaling/signaling_pushes.h"
#include "rtc/signaling/signaling_requests.h"
#include "tests/rtc/signaling/catalogue_test_support.h"

namespace vedodado::signaling::catalogue_golden {
namespace {

using catalogue_test::ParseOrFail;
using catalogue_test::WithCommon;

// A test-side listing of members, so that a read lands visibly in its member.
Json::Value Members(std::initializer_list<std::pair<const char*, Json::Value>> members) {
  Json::Value out(Json::objectValue);
  for (const auto& [key, value] : members) out[key] = value;
  return out;
}

Json::Value Texts(const std::vector<std::string>& texts) { return StringArray(texts); }

template <typename Record>
Json::Value List(const std::vector<Record>& records) {
  Json::Value out(Json::arrayValue);
  for (const Record& record : records) out.append(record.ToJson());
  return out;
}

// ---- Records every request is made of, filled away from their defaults ----

ClientParams FullParams() {
  ClientParams p;
  p.deviceType = "dt";
  p.deviceApi = "da";
  p.cpuType = "cpu";
  p.deviceModel = "dm";
  p.sdkVersion = "sv";
  p.deviceId = "did";
  p.rtcSid = "sid";
  p.appId = "app";
  p.roomId = "pr";
  p.userId = "pu";
  p.supportedCodecs = {"h264", "vp8"};
  p.supportedAudioCodecs = {"opus"};
  p.channelProfile = "cp";
  p.deviceManufacturer = "mf";
  p.businessId = "bid";
  p.gpuType = "gpu";
  p.memorySize = 4096;
  p.fgLabels = "fg";
  p.serviceType = "st";
  p.isOversea = true;
  p.rtcAbLabel = "ab";
  p.cloudGameUserIP = "1.1.1.1";
  p.enableCloudProxy = true;
  p.rtsVersion = 3;
  return p;
}

StreamDescription FullAttributes() {
  StreamDescription a;
  a.audiostream = true;
  a.videostream = true;
  a.localaudio = true;
  a.localvideo = true;
  a.extaudio = true;
  a.extvideo = true;
  a.firstFrameSessionId = 9007199254740993;
  a.videoFallback = {"drop", 720, 1280, 2};
  a.sourceSSRCs = {101, 102, 103, 104, "ssrc"};
  a.videoDescriptions = {{30, 1280, 720, 1500}, {15, 640, 360, 600}};
  a.subVideoDescriptions = {{0, 1, 15, 320, 180, 200}};
  a.channelName = "chn";
  a.audioSyncClientId = "sync";
  a.streamFlag = 6;
  a.videoType = 2;
  return a;
}

SubscribeConfig FullConfig() {
  SubscribeConfig c;
  c.video = true;
  c.audio = true;
  c.spatialLayer = 2;
  c.spatialSubLayer = 1;
  c.fallbackOption = 3;
  c.priority = 4;
  c.temporalLayer = 5;
  c.framerate = 24;
  return c;
}

SdpInfo FullSdp() { return {"v=0", "offer", "ms", 2}; }

UserInfo FullUser() {
  UserInfo u;
  u.role = "host";
  u.teamId = "team";
  u.sendMode = 2;
  u.recvMode = 3;
  u.muteaudio = true;
  u.mutevideo = true;
  u.extra_info = "extra";
  u.supportStreamFlags = 7;
  return u;
}


const std::string kCommon = R"("elapse":7,"eventSessionId":"e1")";
const std::string kFullParams =
    R"({"appId":"app","audioPerfProfile":"0","businessId":"bid","channelProfile":"cp",)"
    R"("cloudGameUserIP":"1.1.1.1","cpuType":"cpu","deviceApi":"da","deviceId":"did",)"
    R"("deviceManufacturer":"mf","deviceModel":"dm","deviceType":"dt","enableCloudProxy":true,)"
    R"("fgLabels":"fg","gpuType":"gpu","isOversea":true,"memorySize":4096,"roomId":"pr",)"
    R"("rtcAbLabel":"ab","rtcSid":"sid","rtsVersion":3,"sdkVersion":"sv","serviceType":"st",)"
    R"("supportedAudioCodecs":["opus"],"supportedCodecs":["h264","vp8"],"userId":"pu"})";
const std::string kFullAttributes =
    R"({"audioSyncClientId":"sync","audiostream":true,"channelName":"chn","extaudio":true,)"
    R"("extvideo":true,"firstFrameSessionId":9007199254740993,"localaudio":true,)"
    R"("localvideo":true,"sourceSSRCs":{"audio":101,"audioRtx":102,"video":[103],)"
    R"("videoRtx":[104]},"streamFlag":6,"subVideoDescriptions":[{"framerate":15,"height":180,)"
    R"("maxkbps":200,"sub_index":1,"video_index":0,"width":320}],"videoDescriptions":)"
    R"([{"framerate":30,"height":720,"maxkbps":1500,"width":1280},{"framerate":15,)"
    R"("height":360,"maxkbps":600,"width":640}],"videoFallback":{"action":"drop",)"
    R"("highest_height":720,"highest_width":1280,"retained_simulcast_layer":2},)"
    R"("videoType":2,"videostream":true})";
const std::string kFullConfig =
    R"({"enableMediaType":{"audio":true,"video":true},"fallbackOption":3,"priority":4,)"
    R"("qualityLayer":{"framerate":24,"spatialLayer":2,"spatialSubLayer":1,"temporalLayer":5}})";
const std::string kFullSdp = R"({"mode":2,"msid":"ms","sdp":"v=0","type":"offer"})";

struct RequestCase {
  const char* label;
  std::function<std::shared_ptr<SignalingRequestBase>()> make;
  std::string body;
};

std::vector<RequestCase> RequestCases() {
  std::vector<RequestCase> cases;
  cases.push_back(
      {"join, every member and option flipped",
       [] {
         auto r = WithCommon<JoinRoomRequest>();
         r->authorization = "Bearer tok";
         r->userAttributes = FullUser();
         r->controlMessage = R"({"k":1})";
         r->trunkServerAddr = "t:1";
         r->mediaServerAddr = "m:2";
         r->timestamp = 1700000000000;
         r->sdpInfo = FullSdp();
         r->params = FullParams();
         JoinRoomOptions& o = r->options;
         o.enableAutoSubscribe = false;
         o.subFallbackOption = 2;
         o.enableUnBundleMode = false;
         o.enableBigRoomMode = false;
         o.enableP2P = false;
         o.requireP2P = true;
         o.supportSipStream = true;
         o.needUserListAndCb = true;
         o.needStreamCallback = true;
         o.isQuillVc1Transcoder = true;
         o.enableSceneConfigV2 = false;
         o.disableKAMedia = true;
         o.supportTokenExpireCallBack = false;
         r->subChannels = {"c1"};
         return r;
       },
       R"({"Authorization":"Bearer tok","_mediaServerAddr":"m:2","_trunkServerAddr":"t:1",)"
       R"("channelInfo":{"subChannels":["c1"]},"controlMessage":{"k":1},)" +
           kCommon + R"(,"options":{"disableKAMedia":true,"isQuillVc1Transcoder":true,)"
                     R"("needStreamCallback":true,"needUserListAndCb":true,"requireP2P":true,)"
                     R"("subFallbackOption":2,"supportSipStream":true,)"
                     R"("supportTokenExpireCallBack":false},"params":)" +
           kFullParams + R"(,"roomId":"r1","sdpInfo":)" + kFullSdp +
           R"(,"sessionId":"s1","timestamp":1700000000000,"userAttributes":)"
           R"({"enableaudio":true,"enablevideo":true,"extra_info":"extra","muteaudio":true,)"
           R"("mutevideo":true,"recvMode":3,"role":"host","sendMode":2,"supportStreamFlags":7,)"
           R"("teamId":"team"}})"});
  cases.push_back({"leave",
                   [] {
                     auto r = WithCommon<LeaveRoomRequest>();
                     r->authorization = "Basic x";
                     return r;
                   },
                   R"({"Authorization":"Basic x",)" + kCommon +
                       R"(,"roomId":"r1","sessionId":"s1"})"});
  cases.push_back(
      {"publish, every member set",
       [] {
         auto r = WithCommon<PublishRequest>();
         r->audio = r->video = r->data = r->screen = true;
         r->state = "relay";
         r->streamId = "st1";
         r->ipType = "ipv6";
         r->expectedMSAddr = "ms:1";
         r->peerConnectionId = "pc1";
         r->feedbackInfo = {"1.2.3.4", "slow"};
         r->sdpInfo = FullSdp();
         r->attributes = FullAttributes();
         r->initStreamId = "i1";
         r->sharedClientId = "sc";
         r->sharedStreamId = "ss";
         return r;
       },
       R"({"attributes":)" + kFullAttributes + R"(,"audio":true,"data":true,)" + kCommon +
           R"(,"expectedMSAddr":"ms:1","feedbackInfo":{"message":"slow","msIP":"1.2.3.4"},)"
           R"("initStreamId":"i1","ipType":"ipv6","peerConnectionId":"pc1","roomId":"r1",)"
           R"("screen":true,"sdpInfo":)" +
           kFullSdp +
           R"(,"sessionId":"s1","sharedClientId":"sc","sharedStreamId":"ss","state":"relay",)"
           R"("streamId":"st1","video":true})"});
  cases.push_back(
      {"subscribe, every member set",
       [] {
         auto r = WithCommon<SubscribeRequest>();
         r->audio = r->video = r->screen = r->data = true;
         r->streamId = "st2";
         r->ipType = "both";
         r->expectedMSAddr = "ms:2";
         r->peerConnectionId = "pc2";
         r->feedbackInfo = {"5.6.7.8", "lost"};
         r->sdpInfo = FullSdp();
         r->config = FullConfig();
         return r;
       },
       R"({"audio":true,"config":)" + kFullConfig + R"(,"data":true,)" + kCommon +
           R"(,"expectedMSAddr":"ms:2","feedbackInfo":{"message":"lost","msIP":"5.6.7.8"},)"
           R"("ipType":"both","peerConnectionId":"pc2","roomId":"r1","screen":true,"sdpInfo":)" +
           kFullSdp + R"(,"sessionId":"s1","streamId":"st2","video":true})"});
  cases.push_back({"subscribe, feedback without its address left out",
                   [] {
                     auto r = WithCommon<SubscribeRequest>();
                     r->feedbackInfo.message = "lost";
                     return r;
                   },
                   R"({"audio":false,"config":{"enableMediaType":{"audio":false,"video":false},)"
                   R"("priority":0,"qualityLayer":{"framerate":0,"spatialLayer":0,)"
                   R"("spatialSubLayer":-1,"temporalLayer":0}},"data":false,)" +
                       kCommon +
                       R"(,"roomId":"r1","screen":false,"sdpInfo":{"mode":1},"sessionId":"s1",)"
                       R"("video":false})"});
  cases.push_back({"update subscribe",
                   [] {
                     auto r = WithCommon<UpdateSubscribeRequest>();
                     r->config = FullConfig();
                     r->streamList = {"a"};
                     return r;
                   },
                   R"({"config":)" + kFullConfig + "," + kCommon +
                       R"(,"roomId":"r1","sessionId":"s1","streamList":["a"]})"});
  cases.push_back({"unsubscribe, media flags off",
                   [] {
                     auto r = WithCommon<UnsubscribeRequest>();
                     r->streamId = "st";
                     r->audio = r->video = false;
                     return r;
                   },
                   R"({"audio":false,)" + kCommon +
                       R"(,"roomId":"r1","sessionId":"s1","streamId":"st","video":false})"});
  cases.push_back({"update stream attributes, every attribute set",
                   [] {
                     auto r = WithCommon<UpdateStreamAttributesRequest>();
                     r->streamId = "st";
                     r->attributes = FullAttributes();
                     return r;
                   },
                   R"({"attributes":)" + kFullAttributes + "," + kCommon +
                       R"(,"roomId":"r1","sessionId":"s1","streamId":"st"})"});
  cases.push_back({"update user attributes, every member set",
                   [] {
                     auto r = WithCommon<UpdateUserAttributesRequest>();
                     r->enableaudio = 1;
                     r->enablevideo = 0;
                     r->role = "audience";
                     r->extra_info = "x";
                     r->muteaudio = 0;
                     r->mutevideo = 1;
                     r->supportStreamFlags = 0;
                     r->enableUnBundleMode = 0;
                     return r;
                   },
                   R"({"attributes":{"enableUnBundleMode":false,"enableaudio":true,)"
                   R"("enablevideo":false,"extra_info":"x","muteaudio":false,"mutevideo":true,)"
                   R"("role":"audience","supportStreamFlags":0},)" +
                       kCommon + R"(,"roomId":"r1","sessionId":"s1"})"});
  cases.push_back({"custom message, text",
                   [] {
                     auto r = WithCommon<CustomMessageRequest>();
                     r->message = "hi";
                     r->room_message_id = 9007199254740993;
                     return r;
                   },
                   R"({"binary":false,)" + kCommon +
                       R"(,"message":"hi","roomId":"r1","room_message_id":9007199254740993,)"
                       R"("sessionId":"s1"})"});
  cases.push_back({"p2p, every member set",
                   [] {
                     auto r = WithCommon<P2pRequest>();
                     r->ver = 3;
                     r->id = 9007199254740993;
                     r->dir = 1;
                     r->type = 2;
                     r->err = -4;
                     r->binary = true;
                     r->time = 11;
                     r->s2e_time = 12;
                     r->s2s_time = 13;
                     r->app = "a";
                     r->room = "r";
                     r->from = "f";
                     r->to = "t";
                     r->msg = "m";
                     r->carrier = 5;
                     r->length = 6;
                     r->config = 7;
                     r->reserved = 8;
                     return r;
                   },
                   R"({"app":"a","binary":true,"dir":1,"err":-4,"from":"f","id":9007199254740993,)"
                   R"("msg":"m","room":"r","s2e_time":12,"s2s_time":13,"time":11,"to":"t",)"
                   R"("type":2,"ver":3})"});
  cases.push_back({"update subscribe stream channel",
                   [] {
                     auto r = WithCommon<UpdateSubscribeStreamChannelRequest>();
                     r->subChannels = {"a", "b"};
                     return r;
                   },
                   "{" + kCommon + R"(,"roomId":"r1","sessionId":"s1","subChannels":["a","b"]})"});
  cases.push_back({"internal custom message, every P2P member set",
                   [] {
                     auto r = WithCommon<InternalCustomMessageRequest>();
                     r->userId = "u";
                     r->appId = "a";
                     r->messageType = 3;
                     r->peerUserIdList = {"p1", "p2"};
                     P2PInfo& i = r->p2pInfo;
                     i.p2pSessionId = "ps";
                     i.p2pConnectionId = "pc";
                     i.p2pVersion = 4000000000u;
                     i.p2pEnableSmoothSwitch = true;
                     i.EnableSmoothOnNetworkChange = true;
                     i.p2pEnableSdes = true;
                     i.switchP2pByNetworkQuality = true;
                     i.switchSfuByNetworkQuality = true;
                     i.candidate = {"c1", "c2"};
                     return r;
                   },
                   R"({"EnableSmoothOnNetworkChange":true,"appId":"a","candidate":["c1","c2"],)"
                   R"("eventSessionId":"e1","messageType":3,"p2pConnectionId":"pc",)"
                   R"("p2pEnableSdes":true,"p2pEnableSmoothSwitch":true,"p2pSessionId":"ps",)"
                   R"("p2pVersion":4000000000,"peerUserIdList":["p1","p2"],"roomId":"r1",)"
                   R"("switchP2pByNetworkQuality":true,"switchSfuByNetworkQuality":true,)"
                   R"("userId":"u"})"});
  cases.push_back({"login, every device member set",
                   [] {
                     auto r = WithCommon<LoginRequest>();
                     r->token = "tk";
                     r->timestamp = 5;
                     r->loginSessionId = "ls";
                     r->params = {"dm", "mf", "da", "dt", "sv", "did", "app", "sid",
                                  "u",  "b",  "cpu", "gpu", 64, 2};
                     return r;
                   },
                   R"({"Token":"tk","loginSessionId":"ls","params":{"appId":"app",)"
                   R"("businessId":"b","cpuType":"cpu","deviceApi":"da","deviceId":"did",)"
                   R"("deviceManufacturer":"mf","deviceModel":"dm","deviceType":"dt",)"
                   R"("gpuType":"gpu","memorySize":64,"rtcSid":"sid","rtsVersion":2,)"
                   R"("sdkVersion":"sv","userId":"u"},"timestamp":5})"});
  cases.push_back({"start network probe, both links",
                   [] {
                     auto r = WithCommon<StartNetworkProbeRequest>();
                     r->appId = "a";
                     r->rtcSid = "s";
                     r->uplink = r->downlink = true;
                     r->uplinkBitrate = 1;
                     r->downlinkBitrate = 2;
                     return r;
                   },
                   R"({"appId":"a","downlink":true,"downlinkBitrate":2,"rtcSid":"s",)"
                   R"("uplink":true,"uplinkBitrate":1})"});
  cases.push_back({"forward stream, update",
                   [] {
                     auto r = WithCommon<ForwardStreamRequest>();
                     r->forwardKind = kForwardUpdate;
                     r->dstRoomInfos = {{"d1", "k1"}};
                     return r;
                   },
                   R"({"dstRoomInfos":[{"dstRoomId":"d1","dstToken":"k1"}],)"
                   R"("forwardStreamType":"update","roomId":"r1"})"});
  cases.push_back({"start push stream, every member set",
                   [] {
                     auto r = WithCommon<StartPushStreamRequest>();
                     r->appId = "a";
                     r->streamId = "st";
                     r->authorization = "Bearer x";
                     r->timestamp = 6;
                     r->sdpInfo = FullSdp();
                     r->params = FullParams();
                     r->attributes = FullAttributes();
                     r->audio = r->video = r->screen = true;
                     return r;
                   },
                   R"({"Authorization":"Bearer x","appId":"a","attributes":)" + kFullAttributes +
                       R"(,"audio":true,)" + kCommon + R"(,"params":)" + kFullParams +
                       R"(,"roomId":"r1","screen":true,"sdpInfo":)" + kFullSdp +
                       R"(,"sessionId":"s1","streamId":"st","timestamp":6,"video":true})"});
  cases.push_back({"start pull stream, every member set",
                   [] {
                     auto r = WithCommon<StartPullStreamRequest>();
                     r->appId = "a";
                     r->streamId = "st";
                     r->authorization = "Bearer y";
                     r->timestamp = 7;
                     r->sdpInfo = FullSdp();
                     r->params = FullParams();
                     r->config = FullConfig();
                     r->audio = r->video = r->screen = true;
                     return r;
                   },
                   R"({"Authorization":"Bearer y","appId":"a","audio":true,"config":)" +
                       kFullConfig + "," + kCommon + R"(,"params":)" + kFullParams +
                       R"(,"roomId":"r1","screen":true,"sdpInfo":)" + kFullSdp +
                       R"(,"sessionId":"s1","streamId":"st","timestamp":7,"video":true})"});
  cases.push_back({"update pull stream",
                   [] {
                     auto r = WithCommon<UpdatePullStreamRequest>();
                     r->appId = "a";
                     r->streamId = "st";
                     r->config = FullConfig();
                     return r;
                   },
                   R"({"appId":"a","config":)" + kFullConfig + "," + kCommon +
                       R"(,"roomId":"r1","sessionId":"s1","streamId":"st"})"});
  cases.push_back({"get client config, profile not written",
                   [] {
                     auto r = WithCommon<GetClientConfigRequest>();
                     r->appId = "a";
                     r->userId = "u";
                     r->channelProfile = "cp";
                     return r;
                   },
                   R"({"appId":"a",)" + kCommon +
                       R"(,"roomId":"r1","sessionId":"s1","userId":"u"})"});
  return cases;
}

TEST(SignalingCatalogueGolden, RequestBodiesWithEveryMemberSet) {
  for (const RequestCase& c : RequestCases()) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.body + "\n", CompactText(c.make()->ToJson()));
  }
}

// ---- Records: read a text whose every key is set, write it again ----------

struct RecordCase {
  const char* label;
  std::function<std::string(const Json::Value&)> readThenWrite;
  std::string text;     // read
  std::string written;  // written after the read; empty: the text itself
};

template <typename Record>
std::function<std::string(const Json::Value&)> RoundTrip() {
  return [](const Json::Value& value) {
    Record record;
    record.FromJson(value);
    return CompactText(record.ToJson());
  };
}

std::vector<RecordCase> RecordCases() {
  return {
      {"video description", RoundTrip<VideoDescription>(),
       R"({"framerate":30,"height":720,"maxkbps":1500,"width":1280})", ""},
      {"sub-video description", RoundTrip<SubVideoDescription>(),
       R"({"framerate":15,"height":180,"maxkbps":200,"sub_index":1,"video_index":2,"width":320})",
       ""},
      {"source SSRCs: kind is not on the wire, so the record is written bare",
       RoundTrip<SourceSSRCs>(), R"({"audio":101,"audioRtx":102,"video":[103],"videoRtx":[104]})",
       ""},
      {"stream description: fallback and SSRCs are not read back",
       RoundTrip<StreamDescription>(), kFullAttributes,
       R"({"audioSyncClientId":"sync","audiostream":true,"channelName":"chn","extaudio":true,)"
       R"("extvideo":true,"firstFrameSessionId":9007199254740993,"localaudio":true,)"
       R"("localvideo":true,"streamFlag":6,"subVideoDescriptions":[{"framerate":15,)"
       R"("height":180,"maxkbps":200,"sub_index":1,"video_index":0,"width":320}],)"
       R"("videoDescriptions":[{"framerate":30,"height":720,"maxkbps":1500,"width":1280},)"
       R"({"framerate":15,"height":360,"maxkbps":600,"width":640}],"videoType":2,)"
       R"("videostream":true})"},
      {"stream info: elapse and remote session are read only", RoundTrip<StreamInfo>(),
       R"({"attributes":{"audioSyncClientId":"","audiostream":true,"channelName":"c",)"
       R"("extaudio":false,"extvideo":false,"firstFrameSessionId":5,"localaudio":false,)"
       R"("localvideo":false,"streamFlag":2,"videoType":1,"videostream":false},"audio":true,)"
       R"("clientId":"u","data":true,"elapse":9,"isReady":true,"remoteSessionId":"rs",)"
       R"("screen":true,"streamId":"s","video":true})",
       R"({"attributes":{"audioSyncClientId":"","audiostream":true,"channelName":"c",)"
       R"("extaudio":false,"extvideo":false,"firstFrameSessionId":5,"localaudio":false,)"
       R"("localvideo":false,"streamFlag":2,"videoType":1,"videostream":false},"audio":true,)"
       R"("clientId":"u","data":true,"isReady":true,"screen":true,"streamId":"s","video":true})"},
      {"user: server mutes are read only", RoundTrip<UserInfo>(),
       R"({"enableaudio":true,"enablevideo":true,"extra_info":"x","muteaudio":true,)"
       R"("mutevideo":true,"recvMode":3,"role":"host","sendMode":2,"serverMuteAudio":1,)"
       R"("serverMuteVideo":0,"supportStreamFlags":7,"teamId":"t"})",
       R"({"enableaudio":true,"enablevideo":true,"extra_info":"x","muteaudio":true,)"
       R"("mutevideo":true,"recvMode":3,"role":"host","sendMode":2,"supportStreamFlags":7,)"
       R"("teamId":"t"})"},
      {"room client", RoundTrip<RoomClient>(),
       R"({"attributes":{"enableaudio":true,"enablevideo":true,"role":"guest","teamId":"t"},)"
       R"("clientId":"u"})",
       ""},
      {"subscribe config", RoundTrip<SubscribeConfig>(), kFullConfig, ""},
      {"sdp info: mode is written, never read", RoundTrip<SdpInfo>(), kFullSdp,
       R"({"mode":1,"msid":"ms","sdp":"v=0","type":"offer"})"},
      {"relay message", RoundTrip<RelayMessage>(),
       R"({"peerConnectionId":"pc","sdp":"v=0","sequenceId":3,"type":"answer"})", ""},
      {"feedback", RoundTrip<FeedbackInfo>(), R"({"message":"m","msIP":"1.2.3.4"})", ""},
      {"P2P state", RoundTrip<P2PInfo>(),
       R"({"EnableSmoothOnNetworkChange":true,"candidate":["c1"],"p2pConnectionId":"pc",)"
       R"("p2pEnableSdes":true,"p2pEnableSmoothSwitch":true,"p2pSessionId":"ps",)"
       R"("p2pVersion":4000000000,"switchP2pByNetworkQuality":true,)"
       R"("switchSfuByNetworkQuality":true})",
       ""},
  };
}

TEST(SignalingCatalogueGolden, RecordsReadBackEveryKey) {
  for (const RecordCase& c : RecordCases()) {
    SCOPED_TRACE(c.label);
    const std::string& expected = c.written.empty() ? c.text : c.written;
    EXPECT_EQ(expected + "\n", c.readThenWrite(ParseOrFail(c.text)));
  }
}

TEST(SignalingCatalogueGolden, WriteOnlyRecords) {
  VideoFallback fallback{"keep", 1, 2, 3};
  EXPECT_EQ(R"({"action":"keep","highest_height":1,"highest_width":2,)"
            R"("retained_simulcast_layer":3})"
            "\n",
            CompactText(fallback.ToJson()));
  EXPECT_EQ(kFullParams + "\n", CompactText(FullParams().ToJson()));
}

TEST(SignalingCatalogueGolden, ReadOnlyRecordsTakeEveryKey) {
  RemovedStreamInfo removed;
  removed.FromJson(ParseOrFail(R"({"streamId":"s","clientId":"c","message":"m"})"));
  DisconnectedUserInfo gone;
  gone.FromJson(ParseOrFail(R"({"clientId":"c","tag":"t","code":-2})"));
  ForwardStreamResult result;
  result.FromJson(ParseOrFail(R"({"code":403,"dstRoomId":"d","forwardStreamType":"update"})"));
  RoomConfig config;
  config.FromJson(ParseOrFail(
      R"({"config":{"_abtest_vid":"v","_device_policy_id":"p","srtp":true,"fakeVideo":true,)"
      R"("multiChatMode":true,"mute_replace_unsub":true,"engine_VPM":{"ondemand":)"
      R"({"enable":true,"default":0}},"engine_VNM":{"net_quality_report":)"
      R"({"network_quality_priority":3}},"subChannel_volume":{"volume_Indicate_Interval":300,)"
      R"("channel_switch_delay":20,"volume_scale":0.5},"engine_core_indicators":)"
      R"({"accurate_video_stall_stats":true,"first_frame_timeout":4000,)"
      R"("push_video_timeout":7000,"push_audio_timeout":6000}}})"));
  const Json::Value dump = Members({
      {"removed", Members({{"streamId", removed.streamId},
                           {"clientId", removed.clientId},
                           {"message", removed.message}})},
      {"gone", Members({{"clientId", gone.clientId}, {"tag", gone.tag}, {"code", gone.code}})},
      {"result", Members({{"code", result.code},
                          {"dstRoomId", result.dstRoomId},
                          {"forwardStreamType", result.forwardStreamType}})},
      {"config", Members({{"_abtest_vid", config._abtest_vid},
                          {"_device_policy_id", config._device_policy_id},
                          {"srtp", config.srtp},
                          {"fakeVideo", config.fakeVideo},
                          {"network_quality_priority", config.network_quality_priority},
                          {"multiChatMode", config.multiChatMode},
                          {"volume_Indicate_Interval", config.volume_Indicate_Interval},
                          {"channel_switch_delay", config.channel_switch_delay},
                          {"volume_scale", config.volume_scale},
                          {"mute_replace_unsub", config.mute_replace_unsub},
                          {"ondemand_enable", config.ondemand_enable},
                          {"ondemand_default", config.ondemand_default},
                          {"accurate_video_stall_stats", config.accurate_video_stall_stats},
                          {"first_frame_timeout", config.first_frame_timeout},
                          {"push_audio_timeout", config.push_audio_timeout},
                          {"push_video_timeout", config.push_video_timeout}})},
  });
  EXPECT_EQ(
      R"({"config":{"_abtest_vid":"v","_device_policy_id":"p","accurate_video_stall_stats":true,)"
      R"("channel_switch_delay":20,"fakeVideo":true,"first_frame_timeout":4000,)"
      R"("multiChatMode":true,"mute_replace_unsub":true,"network_quality_priority":3,)"
      R"("ondemand_default":false,"ondemand_enable":1,"push_audio_timeout":6000,)"
      R"("push_video_timeout":7000,"srtp":true,"volume_Indicate_Interval":300,)"
      R"("volume_scale":0.5},"gone":{"clientId":"c","code":-2,"tag":"t"},"removed":)"
      R"({"clientId":"c","message":"m","streamId":"s"},"result":{"code":403,"dstRoomId":"d",)"
      R"("forwardStreamType":3}})"
      "\n",
      CompactText(dump));
}

// ---- Pushes and acknowledgements: every key lands in its own member --------

struct ReadCase {
  const char* label;
  std::string payload;
  std::function<Json::Value(const Json::Value&)> readAndList;
  std::string listed;
};

template <typename Message>
std::function<Json::Value(const Json::Value&)> ReadInto(
    std::function<Json::Value(const Message&)> list) {
  return [list](const Json::Value& payload) {
    Message message;
    message.FromJson(payload);
    return list(message);
  };
}

const std::string kFullStream =
    R"("clientId":"u2","streamId":"st","data":true,"audio":true,"video":true,"screen":true,)"
    R"("isReady":true,"elapse":12,"remoteSessionId":"rs","attributes":{"videostream":true,)"
    R"("streamFlag":4,"channelName":"ch"})";
const std::string kFullRelay =
    R"({"type":"offer","sdp":"v=0","peerConnectionId":"pc","sequenceId":2})";

std::vector<ReadCase> ReadCases() {
  std::vector<ReadCase> cases;
  cases.push_back(
      {"user connection", R"({"type":"join","tag":"t","timestamp":5,"code":3,"clientId":"u",)"
                          R"("attributes":{"role":"host","teamId":"tm"}})",
       ReadInto<UserConnectionEvent>([](const UserConnectionEvent& e) {
         return Members({{"type", e.type},
                         {"tag", e.tag},
                         {"timestamp", e.timestamp},
                         {"code", e.code},
                         {"client", e.client.ToJson()}});
       }),
       R"({"client":{"attributes":{"enableaudio":true,"enablevideo":true,"role":"host",)"
       R"("teamId":"tm"},"clientId":"u"},"code":3,"tag":"t","timestamp":5,"type":"join"})"});
  cases.push_back({"user disconnection list",
                   R"({"userList":[{"clientId":"a","tag":"k","code":4}],"type":"leave"})",
                   ReadInto<UserDisconnectionListEvent>([](const UserDisconnectionListEvent& e) {
                     Json::Value users(Json::arrayValue);
                     for (const DisconnectedUserInfo& u : e.userList) {
                       users.append(Members({{"clientId", u.clientId}, {"tag", u.tag},
                                             {"code", u.code}}));
                     }
                     return Members({{"type", e.type}, {"userList", users}});
                   }),
       R"({"type":"leave","userList":[{"clientId":"a","code":4,"tag":"k"}]})"});
  cases.push_back(
      {"user attributes update", R"({"clientId":"u","attributes":{"enableaudio":false,)"
                                 R"("enablevideo":true,"role":"r","muteaudio":true,)"
                                 R"("mutevideo":false,"serverMuteVideo":1,"serverMuteAudio":2}})",
       ReadInto<OnUpdateUserAttributesEvent>([](const OnUpdateUserAttributesEvent& e) {
         return Members({{"clientId", e.clientId},
                         {"enableaudio", e.enableaudio},
                         {"enablevideo", e.enablevideo},
                         {"role", e.role},
                         {"muteaudio", e.muteaudio},
                         {"mutevideo", e.mutevideo},
                         {"serverMuteVideo", e.serverMuteVideo},
                         {"serverMuteAudio", e.serverMuteAudio}});
       }),
       R"({"clientId":"u","enableaudio":0,"enablevideo":1,"muteaudio":1,"mutevideo":0,)"
       R"("role":"r","serverMuteAudio":0,"serverMuteVideo":1})"});
  cases.push_back({"stream pushed, with relay", "{" + kFullStream + R"(,"message":)" + kFullRelay +
                                                    R"(,"eventSessionId":"es"})",
                   ReadInto<OnPushStreamEvent>([](const OnPushStreamEvent& e) {
                     return Members({{"stream", e.stream.ToJson()},
                                     {"elapse", e.stream.elapse},
                                     {"remoteSessionId", e.stream.remoteSessionId},
                                     {"relay", e.relayMessage.ToJson()},
                                     {"eventSessionId", e.eventSessionId}});
                   }),
       R"({"elapse":12,"eventSessionId":"es","relay":{"peerConnectionId":"pc",)"
       R"("sdp":"v=0","sequenceId":2,"type":"offer"},"remoteSessionId":"rs",)"
       R"("stream":{"attributes":{"audioSyncClientId":"","audiostream":false,)"
       R"("channelName":"ch","extaudio":false,"extvideo":false,"firstFrameSessionId":0,)"
       R"("localaudio":false,"localvideo":false,"streamFlag":4,"videoType":0,)"
       R"("videostream":true},"audio":true,"clientId":"u2","data":true,"isReady":true,)"
       R"("screen":true,"streamId":"st","video":true}})"});
  cases.push_back({"track removed", R"({"message":)" + kFullRelay +
                                        R"(,"clientId":"c","streamId":"s","trackType":1})",
                   ReadInto<OnRemoveTrackEvent>([](const OnRemoveTrackEvent& e) {
                     return Members({{"relay", e.relayMessage.ToJson()},
                                     {"clientId", e.clientId},
                                     {"streamId", e.streamId},
                                     {"trackType", e.trackType}});
                   }),
       R"({"clientId":"c","relay":{"peerConnectionId":"pc","sdp":"v=0","sequenceId":2,)"
       R"("type":"offer"},"streamId":"s","trackType":1})"});
  cases.push_back(
      {"stream attributes update",
       R"({"streamId":"st","elapse":9,"remoteSessionId":"rs","attributes":{"audiostream":true,)"
       R"("videostream":false,"localaudio":true,"localvideo":false,"extaudio":true,)"
       R"("extvideo":false,"videoType":2,"audioSyncClientId":"sync","firstFrameSessionId":8,)"
       R"("videoFallback":{"action":"drop","highest_height":360,"highest_width":640,)"
       R"("retained_simulcast_layer":1}}})",
       ReadInto<OnUpdateStreamAttributesEvent>([](const OnUpdateStreamAttributesEvent& e) {
         return Members({{"streamId", e.streamId},
                         {"audiostream", e.audiostream},
                         {"videostream", e.videostream},
                         {"localaudio", e.localaudio},
                         {"localvideo", e.localvideo},
                         {"extaudio", e.extaudio},
                         {"extvideo", e.extvideo},
                         {"videoType", e.videoType},
                         {"videoFallback", e.videoFallback.ToJson()},
                         {"elapse", e.elapse},
                         {"audioSyncClientId", e.audioSyncClientId},
                         {"remoteSessionId", e.remoteSessionId},
                         {"firstFrameSessionId", e.firstFrameSessionId}});
       }),
       R"({"audioSyncClientId":"sync","audiostream":1,"elapse":9,"extaudio":1,)"
       R"("extvideo":0,"firstFrameSessionId":8,"localaudio":1,"localvideo":0,)"
       R"("remoteSessionId":"rs","streamId":"st","videoFallback":{"action":"drop",)"
       R"("highest_height":360,"highest_width":640,"retained_simulcast_layer":1},)"
       R"("videoType":2,"videostream":0})"});
  cases.push_back(
      {"post processing", R"({"type":"ty","body":{"url":"u","taskId":"t","transcodeUid":"tu",)"
                          R"("error":3,"timestamp":4,"eventType":"ev","errorMessage":"em",)"
                          R"("protocol":"p"}})",
       ReadInto<PostProcessingMessageEvent>([](const PostProcessingMessageEvent& e) {
         return Members({{"type", e.type},
                         {"url", e.url},
                         {"taskId", e.taskId},
                         {"transcodeUid", e.transcodeUid},
                         {"error", e.error},
                         {"timestamp", e.timestamp},
                         {"eventType", e.eventType},
                         {"errorMessage", e.errorMessage},
                         {"protocol", e.protocol}});
       }),
       R"({"error":3,"errorMessage":"em","eventType":"ev","protocol":"p","taskId":"t",)"
       R"("timestamp":4,"transcodeUid":"tu","type":"ty","url":"u"})"});
  cases.push_back(
      {"internal custom message", R"({"fromUserId":"f","certFingerprint":"fp",)"
                                  R"("eventSessionId":"es","messageType":2,"p2pSessionId":"ps",)"
                                  R"("p2pConnectionId":"pc","p2pVersion":5,"p2pEnableSdes":true,)"
                                  R"("EnableSmoothOnNetworkChange":true,"candidate":["c"]})",
       ReadInto<OnInternalCustomMessageEvent>([](const OnInternalCustomMessageEvent& e) {
         return Members({{"fromUserId", e.fromUserId},
                         {"certFingerprint", e.certFingerprint},
                         {"eventSessionId", e.eventSessionId},
                         {"messageType", e.messageType},
                         {"p2pInfo", e.p2pInfo.ToJson()}});
       }),
       R"({"certFingerprint":"fp","eventSessionId":"es","fromUserId":"f","messageType":2,)"
       R"("p2pInfo":{"EnableSmoothOnNetworkChange":true,"candidate":["c"],"p2pConnectionId":"pc",)"
       R"("p2pEnableSdes":true,"p2pEnableSmoothSwitch":false,"p2pSessionId":"ps",)"
       R"("p2pVersion":5,"switchP2pByNetworkQuality":false,"switchSfuByNetworkQuality":false}})"});
  cases.push_back(
      {"network probe result", R"({"downlink":1,"uplink":true,"bitrate":1,"rtt":2,)"
                               R"("fraction_lost":0.5,"jitter":3,"quality":4})",
       ReadInto<OnNetworkProbeResultEvent>([](const OnNetworkProbeResultEvent& e) {
         return Members({{"downlink", e.downlink},
                         {"uplink", e.uplink},
                         {"bitrate", e.bitrate},
                         {"rtt", e.rtt},
                         {"fraction_lost", e.fraction_lost},
                         {"jitter", e.jitter},
                         {"quality", e.quality}});
       }),
       R"({"bitrate":1,"downlink":true,"fraction_lost":0.5,"jitter":3,"quality":4,)"
       R"("rtt":2,"uplink":true})"});
  cases.push_back(
      {"join answer", R"({"code":200,"clientId":"me","msIP":"m","clientExist":true,"callId":"c",)"
                      R"("clientsDetail":[{"clientId":"me"},{"clientId":"u2"}],"streams":[{)" +
                          kFullStream +
                          R"(}],"pingList":["p1"],"roomAttributes":{"multiChatMode":true,)"
                          R"("bigRoomMode":true,"userNotifyDisabled":true},"attributes":)"
                          R"({"serverMuteAudio":1,"serverMuteVideo":0},"config":{"srtp":true}})",
       ReadInto<JoinRoomAck>([](const JoinRoomAck& a) {
         return Members({{"code", a.code},
                         {"clientId", a.clientId},
                         {"msIP", a.msIP},
                         {"clientExist", a.clientExist},
                         {"callId", a.callId},
                         {"clientsDetail", List(a.clientsDetail)},
                         {"streams", List(a.streams)},
                         {"pingList", Texts(a.pingList)},
                         {"multiChatMode", a.multiChatMode},
                         {"bigRoomMode", a.bigRoomMode},
                         {"userNotifyDisabled", a.userNotifyDisabled},
                         {"serverMuteAudio", a.serverMuteAudio},
                         {"serverMuteVideo", a.serverMuteVideo},
                         {"config", a.config},
                         {"srtp", a.roomConfig.srtp}});
       }),
       R"({"bigRoomMode":true,"callId":"c","clientExist":true,"clientId":"me",)"
       R"("clientsDetail":[{"attributes":{"enableaudio":true,"enablevideo":true,)"
       R"("role":"normalUser"},"clientId":"u2"}],"code":200,"config":"{\"roomClients\":1,)"
       R"(\"srtp\":true}\n","msIP":"m","multiChatMode":true,"pingList":["p1"],)"
       R"("serverMuteAudio":1,"serverMuteVideo":0,"srtp":true,"streams":[{"attributes":)"
       R"({"audioSyncClientId":"",)"
       R"("audiostream":false,"channelName":"ch","extaudio":false,"extvideo":false,)"
       R"("firstFrameSessionId":0,"localaudio":false,"localvideo":false,"streamFlag":4,)"
       R"("videoType":0,"videostream":true},"audio":true,"clientId":"u2","data":true,)"
       R"("isReady":true,"screen":true,"streamId":"st","video":true}],)"
       R"("userNotifyDisabled":true})"});
  cases.push_back({"publish answer",
                   R"({"streamId":"s","msIP":"m","relayMessage":)" + kFullRelay + "}",
                   ReadInto<PublishAck>([](const PublishAck& a) {
                     return Members({{"streamId", a.streamId},
                                     {"msIP", a.msIP},
                                     {"relay", a.relayMessage.ToJson()}});
                   }),
       R"({"msIP":"m","relay":{"peerConnectionId":"pc","sdp":"v=0","sequenceId":2,)"
       R"("type":"offer"},"streamId":"s"})"});
  cases.push_back({"start pull answer", R"({"message":"ok","config":{"fakeVideo":true},)"
                                        R"("relayMessage":)" +
                                            kFullRelay + "}",
                   ReadInto<StartPullStreamAck>([](const StartPullStreamAck& a) {
                     return Members({{"message", a.message},
                                     {"config", a.config},
                                     {"fakeVideo", a.roomConfig.fakeVideo},
                                     {"relay", a.relayMessage.ToJson()}});
                   }),
       R"({"config":"{\"fakeVideo\":true}\n","fakeVideo":true,"message":"ok",)"
       R"("relay":{"peerConnectionId":"pc","sdp":"v=0","sequenceId":2,"type":"offer"}})"});
  cases.push_back({"client config answer", R"({"config":{"b":1,"a":2},"clientSceneConfig":)"
                                           R"({"multiSceneConfig":{"s":true}}})",
                   ReadInto<GetClientConfigAck>([](const GetClientConfigAck& a) {
                     return Members({{"config", a.config},
                                     {"multiSceneConfig", a.multiSceneConfig}});
                   }),
       R"({"config":"{\"a\":2,\"b\":1}\n","multiSceneConfig":"{\"s\":true}\n"})"});
  return cases;
}

TEST(SignalingCatalogueGolden, ReadsLandInTheirMembers) {
  for (const ReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.listed + "\n", CompactText(c.readAndList(ParseOrFail(c.payload))));
  }
}

}  // namespace
}  // namespace vedodado::signaling::catalogue_golden
