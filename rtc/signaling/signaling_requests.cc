#include "rtc/signaling/signaling_requests.h"

#include <json/json.h>

#include <utility>

#include "rtc/signaling/signaling_json.h"
#include "rtc/util/base64.h"

namespace vedodado::signaling {
namespace {

Json::Value Object() { return Json::Value(Json::objectValue); }

Json::Value Int64(int64_t value) { return Json::Value(static_cast<Json::Int64>(value)); }

// "feedbackInfo" only when both of its texts are set.
void WriteFeedback(Json::Value& body, const FeedbackInfo& feedback) {
  if (!feedback.msIP.empty() && !feedback.message.empty()) {
    body["feedbackInfo"] = feedback.ToJson();
  }
}

}  // namespace

std::string BuildAuthorization(const std::string& token, const std::string& appId,
                               const std::string& middle, const std::string& userId) {
  if (!token.empty()) return "Bearer " + token;
  return "Basic " + Base64Encode(appId + ":" + middle + ":" + userId);
}

Json::Value JoinRoomRequest::ToJson() const {
  Json::Value body = Object();
  body["roomId"] = roomId;
  body["sessionId"] = sessionId;
  SetStringIfNotEmpty(body, "eventSessionId", eventSessionId);
  body["elapse"] = elapse;
  body["Authorization"] = authorization;
  body["userAttributes"] = userAttributes.ToJson();
  if (!controlMessage.empty()) {
    Json::Value parsed;
    if (ParseJson(controlMessage, parsed)) body["controlMessage"] = parsed;
  }
  SetStringIfNotEmpty(body, "_trunkServerAddr", trunkServerAddr);
  SetStringIfNotEmpty(body, "_mediaServerAddr", mediaServerAddr);
  body["timestamp"] = Int64(timestamp);
  if (!sdpInfo.sdp.empty()) body["sdpInfo"] = sdpInfo.ToJson();
  body["params"] = params.ToJson();

  const JoinRoomOptions& o = options;
  Json::Value json = Object();
  SetBoolIfTrue(json, "enableAutoSubscribe", o.enableAutoSubscribe);
  json["subFallbackOption"] = o.subFallbackOption;
  SetBoolIfTrue(json, "enableUnBundleMode", o.enableUnBundleMode);
  SetBoolIfTrue(json, "enableBigRoomMode", o.enableBigRoomMode);
  SetBoolIfTrue(json, "enableP2P", o.enableP2P);
  SetBoolIfTrue(json, "requireP2P", o.requireP2P);
  SetBoolIfTrue(json, "supportSipStream", o.supportSipStream);
  SetBoolIfTrue(json, "needUserListAndCb", o.needUserListAndCb);
  SetBoolIfTrue(json, "needStreamCallback", o.needStreamCallback);
  SetBoolIfTrue(json, "isQuillVc1Transcoder", o.isQuillVc1Transcoder);
  SetBoolIfTrue(json, "enableSceneConfigV2", o.enableSceneConfigV2);
  SetBoolIfTrue(json, "disableKAMedia", o.disableKAMedia);
  json["supportTokenExpireCallBack"] = o.supportTokenExpireCallBack;
  body["options"] = json;

  if (!subChannels.empty()) body["channelInfo"]["subChannels"] = StringArray(subChannels);
  return body;
}

Json::Value LeaveRoomRequest::ToJson() const {
  Json::Value body = Object();
  WriteCommonFields(body);
  body["Authorization"] = authorization;
  return body;
}

Json::Value PublishRequest::ToJson() const {
  Json::Value body = Object();
  WriteCommonFields(body);
  body["audio"] = audio;
  body["video"] = video;
  body["data"] = data;
  body["screen"] = screen;
  SetStringIfNotEmpty(body, "state", state);
  SetStringIfNotEmpty(body, "streamId", streamId);
  SetStringIfNotEmpty(body, "ipType", ipType);
  SetStringIfNotEmpty(body, "expectedMSAddr", expectedMSAddr);
  SetStringIfNotEmpty(body, "peerConnectionId", peerConnectionId);
  WriteFeedback(body, feedbackInfo);
  body["sdpInfo"] = sdpInfo.ToJson();
  body["attributes"] = attributes.ToJson();
  body["initStreamId"] = initStreamId;
  SetStringIfNotEmpty(body, "sharedClientId", sharedClientId);
  SetStringIfNotEmpty(body, "sharedStreamId", sharedStreamId);
  return body;
}

Json::Value SubscribeRequest::ToJson() const {
  Json::Value body = Object();
  WriteCommonFields(body);
  body["audio"] = audio;
  body["video"] = video;
  body["screen"] = screen;
  body["data"] = data;
  SetStringIfNotEmpty(body, "streamId", streamId);
  SetStringIfNotEmpty(body, "ipType", ipType);
  SetStringIfNotEmpty(body, "expectedMSAddr", expectedMSAddr);
  SetStringIfNotEmpty(body, "peerConnectionId", peerConnectionId);
  WriteFeedback(body, feedbackInfo);
  body["sdpInfo"] = sdpInfo.ToJson();
  body["config"] = config.ToJson();
  return body;
}

Json::Value UpdateSubscribeRequest::ToJson() const {
  Json::Value body = Object();
  WriteCommonFields(body);
  body["config"] = config.ToJson();
  body["streamList"] = StringArray(streamList);
  return body;
}

Json::Value UnpublishRequest::ToJson() const {
  Json::Value body = Object();
  WriteCommonFields(body);
  body["streamId"] = streamId;
  body["initStreamId"] = initStreamId;
  return body;
}

Json::Value UnsubscribeRequest::ToJson() const {
  Json::Value body = Object();
  WriteCommonFields(body);
  body["streamId"] = streamId;
  body["audio"] = audio;
  body["video"] = video;
  return body;
}

Json::Value UpdateStreamAttributesRequest::ToJson() const {
  Json::Value body = Object();
  WriteCommonFields(body);
  body["streamId"] = streamId;
  body["attributes"] = attributes.ToJson();
  return body;
}

Json::Value UpdateUserAttributesRequest::ToJson() const {
  Json::Value body = Object();
  WriteCommonFields(body);
  Json::Value json = Object();
  if (enableaudio != -1) json["enableaudio"] = enableaudio == 1;
  if (enablevideo != -1) json["enablevideo"] = enablevideo == 1;
  SetStringIfNotEmpty(json, "role", role);
  SetStringIfNotEmpty(json, "extra_info", extra_info);
  if (muteaudio != -1) json["muteaudio"] = muteaudio == 1;
  if (mutevideo != -1) json["mutevideo"] = mutevideo == 1;
  if (supportStreamFlags != -1) json["supportStreamFlags"] = supportStreamFlags;
  if (enableUnBundleMode != -1) json["enableUnBundleMode"] = enableUnBundleMode != 0;
  body["attributes"] = json;
  return body;
}

ControlMessageRequest::ControlMessageRequest(std::string text) : message(std::move(text)) {
  Json::Value parsed;
  if (!ParseJson(message, parsed)) return;
  const Json::Value& transcode = JsonMember(JsonMember(parsed, "transcodeMeta"), "transcode");
  ReadString(transcode, "url", url);
}

Json::Value ControlMessageRequest::ToJson() const {
  Json::Value body;
  if (!ParseJson(message, body)) return Object();
  if (body.isObject()) {
    WriteCommonFields(body);
    body["taskId"] = taskId;
  }
  return body;
}

Json::Value CustomMessageRequest::ToJson() const {
  Json::Value body = Object();
  WriteCommonFields(body);
  body["message"] = message;
  body["binary"] = binary;
  body["room_message_id"] = Int64(room_message_id);
  return body;
}

Json::Value P2pRequest::ToJson() const {
  Json::Value body = Object();
  body["ver"] = ver;
  body["id"] = Int64(id);
  body["dir"] = dir;
  body["type"] = type;
  body["err"] = err;
  body["binary"] = binary;
  body["time"] = Int64(time);
  body["s2e_time"] = Int64(s2e_time);
  body["s2s_time"] = Int64(s2s_time);
  body["app"] = app;
  body["room"] = room;
  body["from"] = from;
  body["to"] = to;
  body["msg"] = msg;
  return body;
}

Json::Value UpdatePublishStreamChannelRequest::ToJson() const {
  Json::Value body = Object();
  WriteCommonFields(body);
  body["pubChannel"] = pubChannel;
  body["streamId"] = streamId;
  return body;
}

Json::Value UpdateSubscribeStreamChannelRequest::ToJson() const {
  Json::Value body = Object();
  WriteCommonFields(body);
  body["subChannels"] = StringArray(subChannels);
  return body;
}

ReportMessageRequest::ReportMessageRequest(std::string room, std::string kind, std::string text)
    : type(std::move(kind)), message(std::move(text)) {
  roomId = std::move(room);
}

Json::Value ReportMessageRequest::ToJson() const {
  Json::Value body = Object();
  body["userId"] = userId;
  body["appId"] = appId;
  body["eventSessionId"] = eventSessionId;
  body["roomId"] = roomId;
  body["type"] = type;
  body["body"]["message"] = message;
  return body;
}

Json::Value InternalCustomMessageRequest::ToJson() const {
  Json::Value body = Object();
  body["userId"] = userId;
  body["appId"] = appId;
  body["messageType"] = messageType;
  body["roomId"] = roomId;
  body["eventSessionId"] = eventSessionId;
  if (!peerUserIdList.empty()) body["peerUserIdList"] = StringArray(peerUserIdList);
  p2pInfo.WriteTo(&body);
  return body;
}

Json::Value LoginRequest::ToJson() const {
  Json::Value body = Object();
  body["Token"] = token;
  body["timestamp"] = Int64(timestamp);
  body["loginSessionId"] = loginSessionId;
  Json::Value& p = body["params"];
  p["deviceModel"] = params.deviceModel;
  p["deviceManufacturer"] = params.deviceManufacturer;
  p["deviceApi"] = params.deviceApi;
  p["deviceType"] = params.deviceType;
  p["sdkVersion"] = params.sdkVersion;
  p["deviceId"] = params.deviceId;
  p["appId"] = params.appId;
  p["rtcSid"] = params.rtcSid;
  p["userId"] = params.userId;
  p["businessId"] = params.businessId;
  p["cpuType"] = params.cpuType;
  p["gpuType"] = params.gpuType;
  p["memorySize"] = params.memorySize;
  p["rtsVersion"] = params.rtsVersion;
  return body;
}

Json::Value LogoutRequest::ToJson() const {
  Json::Value body = Object();
  body["Token"] = token;
  body["userId"] = userId;
  body["loginSessionId"] = loginSessionId;
  body["appId"] = appId;
  return body;
}

Json::Value RegisterAsServerRequest::ToJson() const {
  Json::Value body = Object();
  body["loginSessionId"] = loginSessionId;
  body["userId"] = userId;
  body["appId"] = appId;
  body["serverName"] = serverName;
  return body;
}

Json::Value SetServerParamsRequest::ToJson() const {
  Json::Value body = Object();
  body["userId"] = userId;
  body["loginSessionId"] = loginSessionId;
  body["appId"] = appId;
  body["signature"] = signature;
  body["url"] = url;
  return body;
}

Json::Value GetPeerOnlineStatusRequest::ToJson() const {
  Json::Value body = Object();
  body["userId"] = userId;
  body["loginSessionId"] = loginSessionId;
  body["appId"] = appId;
  body["peerUserId"] = peerUserId;
  return body;
}

Json::Value StartNetworkProbeRequest::ToJson() const {
  Json::Value body = Object();
  body["appId"] = appId;
  body["rtcSid"] = rtcSid;
  body["uplink"] = uplink;
  body["downlink"] = downlink;
  body["uplinkBitrate"] = uplinkBitrate;
  body["downlinkBitrate"] = downlinkBitrate;
  return body;
}

Json::Value StopNetworkProbeRequest::ToJson() const {
  Json::Value body = Object();
  body["appId"] = appId;
  return body;
}

Json::Value ForwardStreamRequest::ToJson() const {
  Json::Value body = Object();
  body["roomId"] = roomId;
  switch (forwardKind) {
    case kForwardStart: body["forwardStreamType"] = "start"; break;
    case kForwardStop: body["forwardStreamType"] = "stop"; break;
    case kForwardUpdate: body["forwardStreamType"] = "update"; break;
    default: break;
  }
  if (forwardKind != kForwardStop) {
    Json::Value rooms(Json::arrayValue);
    for (const ForwardDestination& destination : dstRoomInfos) {
      Json::Value room = Object();
      room["dstRoomId"] = destination.dstRoomId;
      room["dstToken"] = destination.dstToken;
      rooms.append(room);
    }
    body["dstRoomInfos"] = rooms;
  }
  return body;
}

Json::Value StartPushStreamRequest::ToJson() const {
  Json::Value body = Object();
  WriteCommonFields(body);
  body["appId"] = appId;
  body["streamId"] = streamId;
  body["Authorization"] = authorization;
  body["timestamp"] = Int64(timestamp);
  body["sdpInfo"] = sdpInfo.ToJson();
  body["params"] = params.ToJson();
  body["attributes"] = attributes.ToJson();
  body["audio"] = audio;
  body["video"] = video;
  body["screen"] = screen;
  return body;
}

Json::Value StopPushStreamRequest::ToJson() const {
  Json::Value body = Object();
  WriteCommonFields(body);
  body["appId"] = appId;
  body["streamId"] = streamId;
  return body;
}

Json::Value StartPullStreamRequest::ToJson() const {
  Json::Value body = Object();
  WriteCommonFields(body);
  body["appId"] = appId;
  body["streamId"] = streamId;
  body["Authorization"] = authorization;
  body["timestamp"] = Int64(timestamp);
  body["sdpInfo"] = sdpInfo.ToJson();
  body["params"] = params.ToJson();
  body["config"] = config.ToJson();
  body["audio"] = audio;
  body["video"] = video;
  body["screen"] = screen;
  return body;
}

Json::Value UpdatePullStreamRequest::ToJson() const {
  Json::Value body = Object();
  WriteCommonFields(body);
  body["appId"] = appId;
  body["streamId"] = streamId;
  body["config"] = config.ToJson();
  return body;
}

Json::Value StopPullStreamRequest::ToJson() const {
  Json::Value body = Object();
  WriteCommonFields(body);
  body["appId"] = appId;
  body["streamId"] = streamId;
  return body;
}

Json::Value UpdateTokenRequest::ToJson() const {
  Json::Value body = Object();
  WriteCommonFields(body);
  body["token"] = token;
  body["appId"] = appId;
  body["userId"] = userId;
  return body;
}

Json::Value GetClientConfigRequest::ToJson() const {
  Json::Value body = Object();
  WriteCommonFields(body);
  body["appId"] = appId;
  body["userId"] = userId;
  return body;
}

}  // namespace vedodado::signaling
