// Every request the engine sends to its signaling service. Members are
// named after their body keys; ToJson builds the body from them and changes
// nothing. Bodies that start with the common fields say so.
//
// Credentials ("Authorization", "token", "Token", "dstToken") pass through
// unchanged; logs and reports use SignalingRequestBase::ToMaskedText.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtc/signaling/signaling_message.h"
#include "rtc/signaling/signaling_records.h"

namespace vedodado::signaling {

// "Bearer " + token when the token is not empty, else "Basic " + Base64 of
// "a:b:c" (app id, room id, user id for a room).
std::string BuildAuthorization(const std::string& token, const std::string& appId,
                               const std::string& middle, const std::string& userId);

// Options of the join.
struct JoinRoomOptions {
  bool enableAutoSubscribe = true;
  int32_t subFallbackOption = -1;  // always written
  bool enableUnBundleMode = true;
  bool enableBigRoomMode = true;
  bool enableP2P = true;
  bool requireP2P = false;
  bool supportSipStream = false;
  bool needUserListAndCb = false;
  bool needStreamCallback = false;
  bool isQuillVc1Transcoder = false;
  bool enableSceneConfigV2 = true;
  bool disableKAMedia = false;
  bool supportTokenExpireCallBack = true;  // always written
};

// "joinRoom" for a room session's first join, "reconnected" for later ones.
// No common fields: "eventSessionId" only when not empty.
struct JoinRoomRequest : SignalingRequestBase {
  int GetType() const override { return kRequestJoinRoom; }
  std::string GetName() const override { return name; }
  Json::Value ToJson() const override;

  std::string name = "joinRoom";
  std::string authorization;
  UserInfo userAttributes;
  std::string controlMessage;  // written parsed, only when it parses
  std::string trunkServerAddr;
  std::string mediaServerAddr;
  int64_t timestamp = 0;  // ms since 1970
  SdpInfo sdpInfo;        // written when its sdp is not empty
  ClientParams params;
  JoinRoomOptions options;
  std::vector<std::string> subChannels;  // "channelInfo", when not empty
};

struct LeaveRoomRequest : SignalingRequestBase {
  int GetType() const override { return kRequestLeaveRoom; }
  std::string GetName() const override { return "leaveRoom"; }
  Json::Value ToJson() const override;

  std::string authorization;
};

struct PublishRequest : SignalingRequestBase {
  int GetType() const override { return kRequestPublish; }
  std::string GetName() const override { return "publish"; }
  Json::Value ToJson() const override;

  bool audio = false;
  bool video = false;
  bool data = false;
  bool screen = false;
  std::string state;
  std::string streamId;
  std::string ipType;  // "ipv4", "ipv6" or "both"
  std::string expectedMSAddr;
  std::string peerConnectionId;
  FeedbackInfo feedbackInfo;  // written when both texts are not empty
  SdpInfo sdpInfo;
  StreamDescription attributes;
  std::string initStreamId;
  std::string sharedClientId;
  std::string sharedStreamId;
};

struct SubscribeRequest : SignalingRequestBase {
  int GetType() const override { return kRequestSubscribe; }
  std::string GetName() const override { return "subscribe"; }
  Json::Value ToJson() const override;

  bool audio = false;
  bool video = false;
  bool screen = false;
  bool data = false;
  std::string streamId;
  std::string ipType;
  std::string expectedMSAddr;
  std::string peerConnectionId;
  FeedbackInfo feedbackInfo;
  SdpInfo sdpInfo;
  SubscribeConfig config;
};

struct UpdateSubscribeRequest : SignalingRequestBase {
  int GetType() const override { return kRequestUpdateSubscribe; }
  std::string GetName() const override { return "updateSubscribe"; }
  Json::Value ToJson() const override;

  SubscribeConfig config;
  std::vector<std::string> streamList;
};

struct UnpublishRequest : SignalingRequestBase {
  int GetType() const override { return kRequestUnpublish; }
  std::string GetName() const override { return "unpublish"; }
  Json::Value ToJson() const override;

  std::string streamId;
  std::string initStreamId;
};

struct UnsubscribeRequest : SignalingRequestBase {
  int GetType() const override { return kRequestUnsubscribe; }
  std::string GetName() const override { return "unsubscribe"; }
  Json::Value ToJson() const override;

  std::string streamId;
  bool audio = true;
  bool video = true;
};

struct UpdateStreamAttributesRequest : SignalingRequestBase {
  int GetType() const override { return kRequestUpdateStreamAttributes; }
  std::string GetName() const override { return "updateStreamAttributes"; }
  Json::Value ToJson() const override;

  std::string streamId;
  StreamDescription attributes;
};

// Tri-state members: -1 leaves the key out.
struct UpdateUserAttributesRequest : SignalingRequestBase {
  int GetType() const override { return kRequestUpdateUserAttributes; }
  std::string GetName() const override { return "updateUserAttributes"; }
  Json::Value ToJson() const override;

  int32_t enableaudio = -1;  // true when 1
  int32_t enablevideo = -1;  // true when 1
  std::string role;
  std::string extra_info;
  int32_t muteaudio = -1;           // true when 1
  int32_t mutevideo = -1;           // true when 1
  int32_t supportStreamFlags = -1;  // the value
  int32_t enableUnBundleMode = -1;  // true when not 0
};

// The body is the control text itself with the common fields and "taskId"
// added (they overwrite members of the same names).
struct ControlMessageRequest : SignalingRequestBase {
  ControlMessageRequest() = default;
  // Keeps the text; takes "transcodeMeta"."transcode"."url" as the URL.
  explicit ControlMessageRequest(std::string text);
  int GetType() const override { return kRequestControlMessage; }
  std::string GetName() const override { return "controlMessage"; }
  Json::Value ToJson() const override;

  std::string message;
  std::string taskId;
  std::string url;  // for the sender; not written
};

struct CustomMessageRequest : SignalingRequestBase {
  int GetType() const override { return kRequestCustomMessage; }
  std::string GetName() const override { return "customMessage"; }
  Json::Value ToJson() const override;

  std::string message;  // Base64 text for a binary message
  bool binary = false;
  int64_t room_message_id = 0;
};

// A user-to-user message ("dir" 0) or its receipt ("dir" 1). No common fields.
struct P2pRequest : SignalingRequestBase {
  int GetType() const override { return kRequestP2p; }
  std::string GetName() const override { return "p2p"; }
  Json::Value ToJson() const override;

  int32_t ver = 2;
  int64_t id = 0;
  int32_t dir = 0;
  int32_t type = 0;
  int32_t err = 0;
  bool binary = false;
  int64_t time = 0;  // sender's steady clock, ms
  int64_t s2e_time = 0;
  int64_t s2s_time = 0;
  std::string app;
  std::string room;
  std::string from;
  std::string to;
  std::string msg;
  // Not written: the values the messaging manager reads beside the body (1,
  // the message length in bytes, the application's message configuration
  // that picks the sending path, 0).
  int32_t carrier = 1;
  int32_t length = 0;
  int32_t config = 0;
  int32_t reserved = 0;
};

struct UpdatePublishStreamChannelRequest : SignalingRequestBase {
  int GetType() const override { return kRequestUpdatePublishStreamChannel; }
  std::string GetName() const override { return "updatePublishStreamChannel"; }
  Json::Value ToJson() const override;

  std::string pubChannel;
  std::string streamId;
};

struct UpdateSubscribeStreamChannelRequest : SignalingRequestBase {
  int GetType() const override { return kRequestUpdateSubscribeStreamChannel; }
  std::string GetName() const override { return "updateSubscribeStreamChannel"; }
  Json::Value ToJson() const override;

  std::vector<std::string> subChannels;
};

// No common fields.
struct ReportMessageRequest : SignalingRequestBase {
  ReportMessageRequest() = default;
  ReportMessageRequest(std::string room, std::string kind, std::string text);
  int GetType() const override { return kRequestReportMessage; }
  std::string GetName() const override { return "reportMessage"; }
  Json::Value ToJson() const override;

  std::string userId;
  std::string appId;
  std::string type;     // "P2PSuccess", "P2PFail" or "P2PStop"
  std::string message;  // "body"."message"
};

// No common fields; the P2P keys sit flat in the body.
struct InternalCustomMessageRequest : SignalingRequestBase {
  int GetType() const override { return kRequestInternalCustomMessage; }
  std::string GetName() const override { return "internalCustomMessage"; }
  Json::Value ToJson() const override;

  std::string userId;
  std::string appId;
  int32_t messageType = 0;
  std::vector<std::string> peerUserIdList;  // written when not empty
  P2PInfo p2pInfo;
};

// The device description of a messaging login ("params").
struct LoginParams {
  std::string deviceModel;
  std::string deviceManufacturer;
  std::string deviceApi;
  std::string deviceType;
  std::string sdkVersion;
  std::string deviceId;
  std::string appId;
  std::string rtcSid;
  std::string userId;
  std::string businessId;
  std::string cpuType;
  std::string gpuType;
  int32_t memorySize = 0;
  int32_t rtsVersion = 0;
};

struct LoginRequest : SignalingRequestBase {
  int GetType() const override { return kRequestLogin; }
  std::string GetName() const override { return "login"; }
  Json::Value ToJson() const override;

  std::string token;  // "Token"
  int64_t timestamp = 0;
  std::string loginSessionId;
  LoginParams params;
};

struct LogoutRequest : SignalingRequestBase {
  int GetType() const override { return kRequestLogout; }
  std::string GetName() const override { return "logout"; }
  Json::Value ToJson() const override;

  std::string token;  // "Token"
  std::string userId;
  std::string loginSessionId;
  std::string appId;
};

struct RegisterAsServerRequest : SignalingRequestBase {
  int GetType() const override { return kRequestRegisterAsServer; }
  std::string GetName() const override { return "registerAsServer"; }
  Json::Value ToJson() const override;

  std::string loginSessionId;
  std::string userId;
  std::string appId;
  std::string serverName;
};

struct SetServerParamsRequest : SignalingRequestBase {
  int GetType() const override { return kRequestSetServerParams; }
  std::string GetName() const override { return "setServerParams"; }
  Json::Value ToJson() const override;

  std::string userId;
  std::string loginSessionId;
  std::string appId;
  std::string signature;
  std::string url;
};

struct GetPeerOnlineStatusRequest : SignalingRequestBase {
  int GetType() const override { return kRequestGetPeerOnlineStatus; }
  std::string GetName() const override { return "getPeerOnlineStatus"; }
  Json::Value ToJson() const override;

  std::string userId;
  std::string loginSessionId;
  std::string appId;
  std::string peerUserId;
};

struct StartNetworkProbeRequest : SignalingRequestBase {
  int GetType() const override { return kRequestStartNetworkProbe; }
  std::string GetName() const override { return "startNetworkProbe"; }
  Json::Value ToJson() const override;

  std::string appId;
  std::string rtcSid;
  bool uplink = false;
  bool downlink = false;
  int32_t uplinkBitrate = 0;
  int32_t downlinkBitrate = 0;
};

struct StopNetworkProbeRequest : SignalingRequestBase {
  int GetType() const override { return kRequestStopNetworkProbe; }
  std::string GetName() const override { return "stopNetworkProbe"; }
  Json::Value ToJson() const override;

  std::string appId;
};

struct ForwardDestination {
  std::string dstRoomId;
  std::string dstToken;
};

// Forward kinds of the request (0 start, 1 stop, 2 update).
enum ForwardStreamKind : int32_t {
  kForwardStart = 0,
  kForwardStop = 1,
  kForwardUpdate = 2,
};

struct ForwardStreamRequest : SignalingRequestBase {
  int GetType() const override { return kRequestForwardStream; }
  std::string GetName() const override { return "forwardStream"; }
  Json::Value ToJson() const override;

  int32_t forwardKind = kForwardStart;
  std::vector<ForwardDestination> dstRoomInfos;  // not written for stop
};

struct StartPushStreamRequest : SignalingRequestBase {
  int GetType() const override { return kRequestStartPushStream; }
  std::string GetName() const override { return "startPushStream"; }
  Json::Value ToJson() const override;

  std::string appId;
  std::string streamId;
  std::string authorization;
  int64_t timestamp = 0;
  SdpInfo sdpInfo;
  ClientParams params;
  StreamDescription attributes;
  bool audio = false;
  bool video = false;
  bool screen = false;
};

struct StopPushStreamRequest : SignalingRequestBase {
  int GetType() const override { return kRequestStopPushStream; }
  std::string GetName() const override { return "stopPushStream"; }
  Json::Value ToJson() const override;

  std::string appId;
  std::string streamId;
};

struct StartPullStreamRequest : SignalingRequestBase {
  int GetType() const override { return kRequestStartPullStream; }
  std::string GetName() const override { return "startPullStream"; }
  Json::Value ToJson() const override;

  std::string appId;
  std::string streamId;
  std::string authorization;
  int64_t timestamp = 0;
  SdpInfo sdpInfo;
  ClientParams params;
  SubscribeConfig config;
  bool audio = false;
  bool video = false;
  bool screen = false;
};

struct UpdatePullStreamRequest : SignalingRequestBase {
  int GetType() const override { return kRequestUpdatePullStream; }
  std::string GetName() const override { return "updatePullStream"; }
  Json::Value ToJson() const override;

  std::string appId;
  std::string streamId;
  SubscribeConfig config;
};

struct StopPullStreamRequest : SignalingRequestBase {
  int GetType() const override { return kRequestStopPullStream; }
  std::string GetName() const override { return "stopPullStream"; }
  Json::Value ToJson() const override;

  std::string appId;
  std::string streamId;
};

struct UpdateTokenRequest : SignalingRequestBase {
  int GetType() const override { return kRequestUpdateToken; }
  std::string GetName() const override { return "updateToken"; }
  Json::Value ToJson() const override;

  std::string token;  // the credential built from the new token
  std::string appId;
  std::string userId;
};

struct GetClientConfigRequest : SignalingRequestBase {
  int GetType() const override { return kRequestGetClientConfig; }
  std::string GetName() const override { return "getClientConfig"; }
  Json::Value ToJson() const override;

  std::string appId;
  std::string userId;
  std::string channelProfile;  // the room's channel profile; not written
};

}  // namespace vedodado::signaling
