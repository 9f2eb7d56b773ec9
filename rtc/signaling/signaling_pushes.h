// Every push (signaling event) the service sends unasked. Members are named
// after their keys; the comment names the member object a key sits in when
// it is not at the top of the payload.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtc/signaling/signaling_message.h"
#include "rtc/signaling/signaling_records.h"

namespace vedodado::signaling {

// A push with a fixed type id and name.
template <int kType>
struct NamedEvent : SignalingEventBase {
  int GetType() const override { return kType; }
  std::string GetName() const override;
};

// Pushes without members of their own (consumers use the raw payload text).
using OnUserTokenWillExpireEvent = NamedEvent<kPushOnUserTokenWillExpire>;
using StreamControlMessageEvent = NamedEvent<kPushStreamControlMessage>;

// The base of the four user-presence pushes.
struct UserConnectionEventBase : SignalingEventBase {
  void FromJson(const Json::Value& payload) override;

  std::string type;
  std::string tag;
  int64_t timestamp = 0;
  int32_t code = 0;
};

template <int kType>
struct NamedPresenceEvent : UserConnectionEventBase {
  int GetType() const override { return kType; }
  std::string GetName() const override;
};

// Its RoomClient keys ("clientId", "attributes") stand at the top.
struct UserConnectionEvent : NamedPresenceEvent<kPushUserConnection> {
  void FromJson(const Json::Value& payload) override;
  RoomClient client;
};

struct UserConnectionListEvent : NamedPresenceEvent<kPushUserConnectionList> {
  void FromJson(const Json::Value& payload) override;
  std::vector<RoomClient> userList;
};

struct UserDisconnectionEvent : NamedPresenceEvent<kPushUserDisconnection> {
  void FromJson(const Json::Value& payload) override;
  std::string clientId;
};

struct UserDisconnectionListEvent : NamedPresenceEvent<kPushUserDisconnectionList> {
  void FromJson(const Json::Value& payload) override;
  std::vector<DisconnectedUserInfo> userList;
};

struct OnUpdateUserAttributesEvent : NamedEvent<kPushOnUpdateUserAttributes> {
  void FromJson(const Json::Value& payload) override;

  std::string clientId;
  int32_t enableaudio = -1;  // "attributes"; true 1, false 0
  int32_t enablevideo = -1;  // "attributes"
  std::string role;          // "attributes"
  int32_t muteaudio = -1;    // "attributes"
  int32_t mutevideo = -1;    // "attributes"
  // "attributes"; the integer 1 gives 1, 2 gives 0, any other -1.
  int32_t serverMuteVideo = -1;
  int32_t serverMuteAudio = -1;
};

// Its StreamInfo keys stand at the top.
struct OnAddStreamEvent : NamedEvent<kPushOnAddStream> {
  void FromJson(const Json::Value& payload) override;
  StreamInfo stream;
};

struct OnAddStreamListEvent : NamedEvent<kPushOnAddStreamList> {
  void FromJson(const Json::Value& payload) override;
  std::vector<StreamInfo> streamList;
};

// Also reads "onStreamPushedByOther".
struct OnPushStreamEvent : NamedEvent<kPushOnPushStream> {
  void FromJson(const Json::Value& payload) override;
  StreamInfo stream;          // from the top
  RelayMessage relayMessage;  // "message"
  std::string eventSessionId;
};

struct OnPushTrackEvent : NamedEvent<kPushOnPushTrack> {
  void FromJson(const Json::Value& payload) override;
  StreamInfo stream;
  RelayMessage relayMessage;  // "message"
  std::string eventSessionId;
  int32_t trackType = 2;
};

struct OnRemoveTrackEvent : NamedEvent<kPushOnRemoveTrack> {
  void FromJson(const Json::Value& payload) override;
  RelayMessage relayMessage;  // "message"
  std::string clientId;
  std::string streamId;
  int32_t trackType = 2;
};

struct OnRemoveStreamEvent : NamedEvent<kPushOnRemoveStream> {
  void FromJson(const Json::Value& payload) override;
  std::string streamId;
  std::string clientId;
  std::string message;
};

struct OnRemoveStreamListEvent : NamedEvent<kPushOnRemoveStreamList> {
  void FromJson(const Json::Value& payload) override;
  std::vector<RemovedStreamInfo> streamList;
};

struct StreamFailedEvent : NamedEvent<kPushStreamFailed> {
  void FromJson(const Json::Value& payload) override;
  std::string eventSessionId;
  std::string streamId;
  std::string type;     // "publish" or "subscribe"
  int32_t code = 0;     // "message"
  std::string message;  // "message"."message"
};

struct OnUpdateStreamAttributesEvent : NamedEvent<kPushOnUpdateStreamAttributes> {
  void FromJson(const Json::Value& payload) override;
  std::string streamId;
  int32_t audiostream = -1;  // "attributes"; true 1, false 0
  int32_t videostream = -1;
  int32_t localaudio = -1;
  int32_t localvideo = -1;
  int32_t extaudio = -1;
  int32_t extvideo = -1;
  int32_t videoType = 0;        // "attributes"
  VideoFallback videoFallback;  // "attributes"."videoFallback"
  int32_t elapse = 0;
  std::string audioSyncClientId;  // "attributes"
  std::string remoteSessionId;
  int64_t firstFrameSessionId = -1;  // "attributes"
};

struct OnUpdateRoomAttributesEvent : NamedEvent<kPushOnUpdateRoomAttributes> {
  void FromJson(const Json::Value& payload) override;
  bool multiChatMode = false;       // "roomAttributes"
  bool userNotifyDisabled = false;  // "roomAttributes"
};

struct PostProcessingMessageEvent : NamedEvent<kPushPostProcessingMessage> {
  void FromJson(const Json::Value& payload) override;
  std::string type;
  std::string url;  // this and the rest: "body"
  std::string taskId;
  std::string transcodeUid;
  int32_t error = 0;
  int64_t timestamp = 0;
  std::string eventType;
  std::string errorMessage;
  std::string protocol;
};

// The whole payload as compact text.
struct EngineControlMessageEvent : NamedEvent<kPushEngineControlMessage> {
  void FromJson(const Json::Value& payload) override;
  std::string controlMessage;
};

// "message" is Base64 text when "binary" is set; stored unchanged.
struct OnCustomMessageEvent : NamedEvent<kPushOnCustomMessage> {
  void FromJson(const Json::Value& payload) override;
  bool binary = false;
  std::string clientId;  // the sending user
  std::string message;
};

// One real-time message. The binary frame reader fills the members itself,
// including the two extras, and sets rawMessage ("msg" holds the bytes).
struct P2pEvent : NamedEvent<kPushP2p> {
  void FromJson(const Json::Value& payload) override;
  int32_t extra1 = 0;
  int32_t dir = 0;
  bool binary = false;
  std::string room;
  int64_t id = 0;
  int32_t err = 0;  // any JSON integer, kept to its low 32 bits
  std::string from;
  std::string to;
  std::string msg;
  int32_t type = 0;
  int64_t time = 0;
  int64_t s2e_time = 0;
  int64_t s2s_time = 0;
  std::string app;
  int32_t extra2 = 0;
  bool rawMessage = false;
};

struct OnStreamChannelChangeEvent : NamedEvent<kPushOnStreamChannelChange> {
  void FromJson(const Json::Value& payload) override;
  std::string clientId;
  std::string streamId;
  std::string channelName;
};

enum ConnectionControlKind : int32_t {
  kConnectionControlNone = 0,
  kConnectionControlStartP2P = 1,  // "StartP2P"
  kConnectionControlStopP2P = 2,   // "StopP2P"
};

// A "roomId" inside "body" replaces the room id of the top.
struct ConnectionControlMessageEvent : NamedEvent<kPushConnectionControlMessage> {
  void FromJson(const Json::Value& payload) override;
  int32_t controlKind = kConnectionControlNone;
  std::string type;
  std::string userId;        // "body"
  std::string peerUserId;    // "body"
  std::string p2pSessionId;  // "body"
};

struct OnInternalCustomMessageEvent : NamedEvent<kPushOnInternalCustomMessage> {
  void FromJson(const Json::Value& payload) override;
  std::string fromUserId;
  std::string certFingerprint;
  std::string eventSessionId;
  int32_t messageType = 0;
  P2PInfo p2pInfo;  // its keys stand at the top
};

struct OnSceneConfigEvent : NamedEvent<kPushOnSceneConfig> {
  void FromJson(const Json::Value& payload) override;
  std::string multiSceneConfig;  // compact text; empty when not an object
};

struct OnNetworkProbeResultEvent : NamedEvent<kPushOnNetworkProbeResult> {
  void FromJson(const Json::Value& payload) override;
  bool downlink = false;  // from an integer: not 0
  bool uplink = false;
  int32_t bitrate = 0;
  int32_t rtt = 0;
  double fraction_lost = 0.0;
  int32_t jitter = 0;
  int32_t quality = 0;
};

struct OnForwardDstRoomUserKickEvent : NamedEvent<kPushOnForwardDstRoomUserKick> {
  void FromJson(const Json::Value& payload) override;
  std::string dstRoomId;
  std::string clientId;
};

struct OnPushClientConfigEvent : NamedEvent<kPushOnPushClientConfig> {
  void FromJson(const Json::Value& payload) override;
  std::string params;  // a JSON string, stored unchanged
};

template <int kType>
std::string NamedEvent<kType>::GetName() const {
  return PushNameOf(kType);
}

template <int kType>
std::string NamedPresenceEvent<kType>::GetName() const {
  return PushNameOf(kType);
}

}  // namespace vedodado::signaling
