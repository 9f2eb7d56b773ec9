#include "rtc/signaling/signaling_requests.h"

#include <json/json.h>

#include <string>
#include <utility>

#include "rtc/signaling/signaling_fields.h"
#include "rtc/signaling/signaling_json.h"
#include "rtc/util/base64.h"

namespace vedodado::signaling {

std::string BuildAuthorization(const std::string& token, const std::string& appId,
                               const std::string& middle, const std::string& userId) {
  if (!token.empty()) return "Bearer " + token;
  return "Basic " + Base64Encode(appId + ":" + middle + ":" + userId);
}

namespace fields {

// "roomId", "sessionId", "eventSessionId" (also when empty) and "elapse".
void Common(FieldWriter& v, const SignalingRequestBase& m) { m.WriteCommonFields(v.object()); }

void Fields(FieldWriter& v, const JoinRoomOptions& o) {
  v("enableAutoSubscribe", o.enableAutoSubscribe, kIfSet);
  v("subFallbackOption", o.subFallbackOption);
  v("enableUnBundleMode", o.enableUnBundleMode, kIfSet);
  v("enableBigRoomMode", o.enableBigRoomMode, kIfSet);
  v("enableP2P", o.enableP2P, kIfSet);
  v("requireP2P", o.requireP2P, kIfSet);
  v("supportSipStream", o.supportSipStream, kIfSet);
  v("needUserListAndCb", o.needUserListAndCb, kIfSet);
  v("needStreamCallback", o.needStreamCallback, kIfSet);
  v("isQuillVc1Transcoder", o.isQuillVc1Transcoder, kIfSet);
  v("enableSceneConfigV2", o.enableSceneConfigV2, kIfSet);
  v("disableKAMedia", o.disableKAMedia, kIfSet);
  v("supportTokenExpireCallBack", o.supportTokenExpireCallBack);
}

void Fields(FieldWriter& v, const JoinRoomRequest& m) {
  v("roomId", m.roomId);
  v("sessionId", m.sessionId);
  v("eventSessionId", m.eventSessionId, kIfSet);
  v("elapse", m.elapse);
  v("Authorization", m.authorization);
  v("userAttributes", m.userAttributes);
  Json::Value control;
  if (!m.controlMessage.empty() && ParseJson(m.controlMessage, control)) {
    v.object()["controlMessage"] = std::move(control);
  }
  v("_trunkServerAddr", m.trunkServerAddr, kIfSet);
  v("_mediaServerAddr", m.mediaServerAddr, kIfSet);
  v("timestamp", m.timestamp);
  v("sdpInfo", m.sdpInfo, kIfSet);
  v("params", m.params);
  v("options", m.options);
  if (!m.subChannels.empty()) {
    v.Object("channelInfo", [&](FieldWriter& channel) { channel("subChannels", m.subChannels); });
  }
}

void Fields(FieldWriter& v, const LeaveRoomRequest& m) {
  Common(v, m);
  v("Authorization", m.authorization);
}

// The members publishing and subscribing share.
template <typename Request>
void MediaStreamFields(FieldWriter& v, const Request& m) {
  Common(v, m);
  v("audio", m.audio);
  v("video", m.video);
  v("data", m.data);
  v("screen", m.screen);
  v("streamId", m.streamId, kIfSet);
  v("ipType", m.ipType, kIfSet);
  v("expectedMSAddr", m.expectedMSAddr, kIfSet);
  v("peerConnectionId", m.peerConnectionId, kIfSet);
  v("feedbackInfo", m.feedbackInfo, kIfSet);
  v("sdpInfo", m.sdpInfo);
}

void Fields(FieldWriter& v, const PublishRequest& m) {
  MediaStreamFields(v, m);
  v("state", m.state, kIfSet);
  v("attributes", m.attributes);
  v("initStreamId", m.initStreamId);
  v("sharedClientId", m.sharedClientId, kIfSet);
  v("sharedStreamId", m.sharedStreamId, kIfSet);
}

void Fields(FieldWriter& v, const SubscribeRequest& m) {
  MediaStreamFields(v, m);
  v("config", m.config);
}

void Fields(FieldWriter& v, const UpdateSubscribeRequest& m) {
  Common(v, m);
  v("config", m.config);
  v("streamList", m.streamList);
}

void Fields(FieldWriter& v, const UnpublishRequest& m) {
  Common(v, m);
  v("streamId", m.streamId);
  v("initStreamId", m.initStreamId);
}

void Fields(FieldWriter& v, const UnsubscribeRequest& m) {
  Common(v, m);
  v("streamId", m.streamId);
  v("audio", m.audio);
  v("video", m.video);
}

void Fields(FieldWriter& v, const UpdateStreamAttributesRequest& m) {
  Common(v, m);
  v("streamId", m.streamId);
  v("attributes", m.attributes);
}

void Fields(FieldWriter& v, const UpdateUserAttributesRequest& m) {
  Common(v, m);
  v.Object("attributes", [&](FieldWriter& a) {
    a.TriFlag("enableaudio", m.enableaudio);
    a.TriFlag("enablevideo", m.enablevideo);
    a("role", m.role, kIfSet);
    a("extra_info", m.extra_info, kIfSet);
    a.TriFlag("muteaudio", m.muteaudio);
    a.TriFlag("mutevideo", m.mutevideo);
    a("supportStreamFlags", m.supportStreamFlags, kUnlessMinusOne);
    // True for any value but 0.
    if (m.enableUnBundleMode != -1) a("enableUnBundleMode", m.enableUnBundleMode != 0);
  });
}

void Fields(FieldWriter& v, const CustomMessageRequest& m) {
  Common(v, m);
  v("message", m.message);
  v("binary", m.binary);
  v("room_message_id", m.room_message_id);
}

void Fields(FieldWriter& v, const P2pRequest& m) {
  v("ver", m.ver);
  v("id", m.id);
  v("dir", m.dir);
  v("type", m.type);
  v("err", m.err);
  v("binary", m.binary);
  v("time", m.time);
  v("s2e_time", m.s2e_time);
  v("s2s_time", m.s2s_time);
  v("app", m.app);
  v("room", m.room);
  v("from", m.from);
  v("to", m.to);
  v("msg", m.msg);
}

void Fields(FieldWriter& v, const UpdatePublishStreamChannelRequest& m) {
  Common(v, m);
  v("pubChannel", m.pubChannel);
  v("streamId", m.streamId);
}

void Fields(FieldWriter& v, const UpdateSubscribeStreamChannelRequest& m) {
  Common(v, m);
  v("subChannels", m.subChannels);
}

void Fields(FieldWriter& v, const ReportMessageRequest& m) {
  v("userId", m.userId);
  v("appId", m.appId);
  v("eventSessionId", m.eventSessionId);
  v("roomId", m.roomId);
  v("type", m.type);
  v.Object("body", [&](FieldWriter& body) { body("message", m.message); });
}

void Fields(FieldWriter& v, const InternalCustomMessageRequest& m) {
  v("userId", m.userId);
  v("appId", m.appId);
  v("messageType", m.messageType);
  v("roomId", m.roomId);
  v("eventSessionId", m.eventSessionId);
  v("peerUserIdList", m.peerUserIdList, kIfSet);
  v.Inline(m.p2pInfo);
}

void Fields(FieldWriter& v, const LoginParams& p) {
  v("deviceModel", p.deviceModel);
  v("deviceManufacturer", p.deviceManufacturer);
  v("deviceApi", p.deviceApi);
  v("deviceType", p.deviceType);
  v("sdkVersion", p.sdkVersion);
  v("deviceId", p.deviceId);
  v("appId", p.appId);
  v("rtcSid", p.rtcSid);
  v("userId", p.userId);
  v("businessId", p.businessId);
  v("cpuType", p.cpuType);
  v("gpuType", p.gpuType);
  v("memorySize", p.memorySize);
  v("rtsVersion", p.rtsVersion);
}

void Fields(FieldWriter& v, const LoginRequest& m) {
  v("Token", m.token);
  v("timestamp", m.timestamp);
  v("loginSessionId", m.loginSessionId);
  v("params", m.params);
}

void Fields(FieldWriter& v, const LogoutRequest& m) {
  v("Token", m.token);
  v("userId", m.userId);
  v("loginSessionId", m.loginSessionId);
  v("appId", m.appId);
}

void Fields(FieldWriter& v, const RegisterAsServerRequest& m) {
  v("loginSessionId", m.loginSessionId);
  v("userId", m.userId);
  v("appId", m.appId);
  v("serverName", m.serverName);
}

void Fields(FieldWriter& v, const SetServerParamsRequest& m) {
  v("userId", m.userId);
  v("loginSessionId", m.loginSessionId);
  v("appId", m.appId);
  v("signature", m.signature);
  v("url", m.url);
}

void Fields(FieldWriter& v, const GetPeerOnlineStatusRequest& m) {
  v("userId", m.userId);
  v("loginSessionId", m.loginSessionId);
  v("appId", m.appId);
  v("peerUserId", m.peerUserId);
}

void Fields(FieldWriter& v, const StartNetworkProbeRequest& m) {
  v("appId", m.appId);
  v("rtcSid", m.rtcSid);
  v("uplink", m.uplink);
  v("downlink", m.downlink);
  v("uplinkBitrate", m.uplinkBitrate);
  v("downlinkBitrate", m.downlinkBitrate);
}

void Fields(FieldWriter& v, const StopNetworkProbeRequest& m) { v("appId", m.appId); }

void Fields(FieldWriter& v, const ForwardDestination& d) {
  v("dstRoomId", d.dstRoomId);
  v("dstToken", d.dstToken);
}

// An unknown kind has no "forwardStreamType"; a stop names no rooms.
void Fields(FieldWriter& v, const ForwardStreamRequest& m) {
  static constexpr const char* kKinds[] = {"start", "stop", "update"};
  v("roomId", m.roomId);
  if (m.forwardKind >= kForwardStart && m.forwardKind <= kForwardUpdate) {
    v("forwardStreamType", std::string(kKinds[m.forwardKind]));
  }
  if (m.forwardKind != kForwardStop) v("dstRoomInfos", m.dstRoomInfos);
}

// The members the engine-level push and pull starts share.
template <typename Request>
void StartStreamFields(FieldWriter& v, const Request& m) {
  Common(v, m);
  v("appId", m.appId);
  v("streamId", m.streamId);
  v("Authorization", m.authorization);
  v("timestamp", m.timestamp);
  v("sdpInfo", m.sdpInfo);
  v("params", m.params);
  v("audio", m.audio);
  v("video", m.video);
  v("screen", m.screen);
}

void Fields(FieldWriter& v, const StartPushStreamRequest& m) {
  StartStreamFields(v, m);
  v("attributes", m.attributes);
}

void Fields(FieldWriter& v, const StartPullStreamRequest& m) {
  StartStreamFields(v, m);
  v("config", m.config);
}

void Fields(FieldWriter& v, const UpdatePullStreamRequest& m) {
  Common(v, m);
  v("appId", m.appId);
  v("streamId", m.streamId);
  v("config", m.config);
}

// The two stops have one body.
template <typename Request>
void StopStreamFields(FieldWriter& v, const Request& m) {
  Common(v, m);
  v("appId", m.appId);
  v("streamId", m.streamId);
}
void Fields(FieldWriter& v, const StopPushStreamRequest& m) { StopStreamFields(v, m); }
void Fields(FieldWriter& v, const StopPullStreamRequest& m) { StopStreamFields(v, m); }

void Fields(FieldWriter& v, const UpdateTokenRequest& m) {
  Common(v, m);
  v("token", m.token);
  v("appId", m.appId);
  v("userId", m.userId);
}

void Fields(FieldWriter& v, const GetClientConfigRequest& m) {
  Common(v, m);
  v("appId", m.appId);
  v("userId", m.userId);
}

}  // namespace fields

#define SIGNALING_REQUEST_BODY(Request) \
  Json::Value Request::ToJson() const { return fields::WriteObject(*this); }

SIGNALING_REQUEST_BODY(JoinRoomRequest)
SIGNALING_REQUEST_BODY(LeaveRoomRequest)
SIGNALING_REQUEST_BODY(PublishRequest)
SIGNALING_REQUEST_BODY(SubscribeRequest)
SIGNALING_REQUEST_BODY(UpdateSubscribeRequest)
SIGNALING_REQUEST_BODY(UnpublishRequest)
SIGNALING_REQUEST_BODY(UnsubscribeRequest)
SIGNALING_REQUEST_BODY(UpdateStreamAttributesRequest)
SIGNALING_REQUEST_BODY(UpdateUserAttributesRequest)
SIGNALING_REQUEST_BODY(CustomMessageRequest)
SIGNALING_REQUEST_BODY(P2pRequest)
SIGNALING_REQUEST_BODY(UpdatePublishStreamChannelRequest)
SIGNALING_REQUEST_BODY(UpdateSubscribeStreamChannelRequest)
SIGNALING_REQUEST_BODY(ReportMessageRequest)
SIGNALING_REQUEST_BODY(InternalCustomMessageRequest)
SIGNALING_REQUEST_BODY(LoginRequest)
SIGNALING_REQUEST_BODY(LogoutRequest)
SIGNALING_REQUEST_BODY(RegisterAsServerRequest)
SIGNALING_REQUEST_BODY(SetServerParamsRequest)
SIGNALING_REQUEST_BODY(GetPeerOnlineStatusRequest)
SIGNALING_REQUEST_BODY(StartNetworkProbeRequest)
SIGNALING_REQUEST_BODY(StopNetworkProbeRequest)
SIGNALING_REQUEST_BODY(ForwardStreamRequest)
SIGNALING_REQUEST_BODY(StartPushStreamRequest)
SIGNALING_REQUEST_BODY(StopPushStreamRequest)
SIGNALING_REQUEST_BODY(StartPullStreamRequest)
SIGNALING_REQUEST_BODY(UpdatePullStreamRequest)
SIGNALING_REQUEST_BODY(StopPullStreamRequest)
SIGNALING_REQUEST_BODY(UpdateTokenRequest)
SIGNALING_REQUEST_BODY(GetClientConfigRequest)

#undef SIGNALING_REQUEST_BODY

ControlMessageRequest::ControlMessageRequest(std::string text) : message(std::move(text)) {
  Json::Value parsed;
  if (!ParseJson(message, parsed)) return;
  const Json::Value& transcode = JsonMember(JsonMember(parsed, "transcodeMeta"), "transcode");
  ReadString(transcode, "url", url);
}

// The control text itself with the common fields and "taskId" set over it.
Json::Value ControlMessageRequest::ToJson() const {
  Json::Value body;
  if (!ParseJson(message, body)) return Json::Value(Json::objectValue);
  if (body.isObject()) {
    fields::FieldWriter v(body);
    fields::Common(v, *this);
    v("taskId", taskId);
  }
  return body;
}

ReportMessageRequest::ReportMessageRequest(std::string room, std::string kind, std::string text)
    : type(std::move(kind)), message(std::move(text)) {
  roomId = std::move(room);
}

}  // namespace vedodado::signaling
