#include "rtc/signaling/signaling_pushes.h"

#include <json/json.h>

#include "rtc/signaling/signaling_json.h"

namespace vedodado::signaling {
namespace {

template <typename Record>
void SignalingPushesReadRecordList(const Json::Value& payload, const char* key, std::vector<Record>& out) {
  const Json::Value& array = JsonMember(payload, key);
  if (!array.isArray()) return;
  for (Json::Value::ArrayIndex i = 0; i < array.size(); ++i) {
    Record record;
    record.FromJson(array[i]);  // a non-object element keeps the defaults
    out.push_back(std::move(record));
  }
}

// The integer 1 gives 1, 2 gives 0, any other integer -1.
void ReadServerMute(const Json::Value& object, const char* key, int32_t& out) {
  int32_t value = 0;
  if (!ReadInt32(object, key, value)) return;
  out = value == 1 ? 1 : value == 2 ? 0 : -1;
}

void ReadRelay(const Json::Value& payload, RelayMessage& out) {
  const Json::Value& relay = JsonMember(payload, "message");
  if (relay.isObject()) out.FromJson(relay);
}

}  // namespace

void UserConnectionEventBase::FromJson(const Json::Value& payload) {
  SignalingEventBase::FromJson(payload);
  ReadString(payload, "type", type);
  ReadString(payload, "tag", tag);
  ReadInt64(payload, "timestamp", timestamp);
  ReadInt32(payload, "code", code);
}

void UserConnectionEvent::FromJson(const Json::Value& payload) {
  UserConnectionEventBase::FromJson(payload);
  client.FromJson(payload);
}

void UserConnectionListEvent::FromJson(const Json::Value& payload) {
  UserConnectionEventBase::FromJson(payload);
  SignalingPushesReadRecordList(payload, "userList", userList);
}

void UserDisconnectionEvent::FromJson(const Json::Value& payload) {
  UserConnectionEventBase::FromJson(payload);
  ReadString(payload, "clientId", clientId);
}

void UserDisconnectionListEvent::FromJson(const Json::Value& payload) {
  UserConnectionEventBase::FromJson(payload);
  SignalingPushesReadRecordList(payload, "userList", userList);
}

void OnUpdateUserAttributesEvent::FromJson(const Json::Value& payload) {
  SignalingEventBase::FromJson(payload);
  ReadString(payload, "clientId", clientId);
  const Json::Value& attributes = JsonMember(payload, "attributes");
  ReadBoolAsInt(attributes, "enableaudio", enableaudio);
  ReadBoolAsInt(attributes, "enablevideo", enablevideo);
  ReadString(attributes, "role", role);
  ReadBoolAsInt(attributes, "muteaudio", muteaudio);
  ReadBoolAsInt(attributes, "mutevideo", mutevideo);
  ReadServerMute(attributes, "serverMuteVideo", serverMuteVideo);
  ReadServerMute(attributes, "serverMuteAudio", serverMuteAudio);
}

void OnAddStreamEvent::FromJson(const Json::Value& payload) {
  SignalingEventBase::FromJson(payload);
  stream.FromJson(payload);
}

void OnAddStreamListEvent::FromJson(const Json::Value& payload) {
  SignalingEventBase::FromJson(payload);
  SignalingPushesReadRecordList(payload, "streamList", streamList);
}

void OnPushStreamEvent::FromJson(const Json::Value& payload) {
  SignalingEventBase::FromJson(payload);
  stream.FromJson(payload);
  ReadRelay(payload, relayMessage);
  ReadString(payload, "eventSessionId", eventSessionId);
}

void OnPushTrackEvent::FromJson(const Json::Value& payload) {
  SignalingEventBase::FromJson(payload);
  stream.FromJson(payload);
  ReadRelay(payload, relayMessage);
  ReadString(payload, "eventSessionId", eventSessionId);
  ReadInt32(payload, "trackType", trackType);
}

void OnRemoveTrackEvent::FromJson(const Json::Value& payload) {
  SignalingEventBase::FromJson(payload);
  ReadRelay(payload, relayMessage);
  ReadString(payload, "clientId", clientId);
  ReadString(payload, "streamId", streamId);
  ReadInt32(payload, "trackType", trackType);
}

void OnRemoveStreamEvent::FromJson(const Json::Value& payload) {
  SignalingEventBase::FromJson(payload);
  ReadString(payload, "streamId", streamId);
  ReadString(payload, "clientId", clientId);
  ReadString(payload, "message", message);
}

void OnRemoveStreamListEvent::FromJson(const Json::Value& payload) {
  SignalingEventBase::FromJson(payload);
  SignalingPushesReadRecordList(payload, "streamList", streamList);
}

void StreamFailedEvent::FromJson(const Json::Value& payload) {
  SignalingEventBase::FromJson(payload);
  ReadString(payload, "eventSessionId", eventSessionId);
  ReadString(payload, "streamId", streamId);
  ReadString(payload, "type", type);
  const Json::Value& failure = JsonMember(payload, "message");
  ReadInt32(failure, "code", code);
  ReadString(failure, "message", message);
}

void OnUpdateStreamAttributesEvent::FromJson(const Json::Value& payload) {
  SignalingEventBase::FromJson(payload);
  ReadString(payload, "streamId", streamId);
  const Json::Value& attributes = JsonMember(payload, "attributes");
  ReadBoolAsInt(attributes, "audiostream", audiostream);
  ReadBoolAsInt(attributes, "videostream", videostream);
  ReadBoolAsInt(attributes, "localaudio", localaudio);
  ReadBoolAsInt(attributes, "localvideo", localvideo);
  ReadBoolAsInt(attributes, "extaudio", extaudio);
  ReadBoolAsInt(attributes, "extvideo", extvideo);
  ReadInt32(attributes, "videoType", videoType);
  const Json::Value& fallback = JsonMember(attributes, "videoFallback");
  ReadString(fallback, "action", videoFallback.action);
  ReadInt32(fallback, "highest_height", videoFallback.highest_height);
  ReadInt32(fallback, "highest_width", videoFallback.highest_width);
  ReadInt32(fallback, "retained_simulcast_layer", videoFallback.retained_simulcast_layer);
  ReadInt32(payload, "elapse", elapse);
  ReadString(attributes, "audioSyncClientId", audioSyncClientId);
  ReadString(payload, "remoteSessionId", remoteSessionId);
  ReadInt64(attributes, "firstFrameSessionId", firstFrameSessionId);
}

void OnUpdateRoomAttributesEvent::FromJson(const Json::Value& payload) {
  SignalingEventBase::FromJson(payload);
  const Json::Value& room = JsonMember(payload, "roomAttributes");
  ReadBool(room, "multiChatMode", multiChatMode);
  ReadBool(room, "userNotifyDisabled", userNotifyDisabled);
}

void PostProcessingMessageEvent::FromJson(const Json::Value& payload) {
  SignalingEventBase::FromJson(payload);
  ReadString(payload, "type", type);
  const Json::Value& body = JsonMember(payload, "body");
  ReadString(body, "url", url);
  ReadString(body, "taskId", taskId);
  ReadString(body, "transcodeUid", transcodeUid);
  ReadInt32(body, "error", error);
  ReadInt64(body, "timestamp", timestamp);
  ReadString(body, "eventType", eventType);
  ReadString(body, "errorMessage", errorMessage);
  ReadString(body, "protocol", protocol);
}

void EngineControlMessageEvent::FromJson(const Json::Value& payload) {
  SignalingEventBase::FromJson(payload);
  controlMessage = CompactText(payload);
}

void OnCustomMessageEvent::FromJson(const Json::Value& payload) {
  SignalingEventBase::FromJson(payload);
  ReadBool(payload, "binary", binary);
  ReadString(payload, "clientId", clientId);
  ReadString(payload, "message", message);
}

void P2pEvent::FromJson(const Json::Value& payload) {
  SignalingEventBase::FromJson(payload);
  ReadInt32(payload, "dir", dir);
  ReadBool(payload, "binary", binary);
  ReadString(payload, "room", room);
  ReadInt64(payload, "id", id);
  const Json::Value& error = JsonMember(payload, "err");
  if (error.isInt64()) {
    err = static_cast<int32_t>(error.asInt64());
  } else if (error.isUInt64()) {
    err = static_cast<int32_t>(error.asUInt64());
  }
  ReadString(payload, "from", from);
  ReadString(payload, "to", to);
  ReadString(payload, "msg", msg);
  ReadInt32(payload, "type", type);
  ReadInt64(payload, "time", time);
  ReadInt64(payload, "s2e_time", s2e_time);
  ReadInt64(payload, "s2s_time", s2s_time);
  ReadString(payload, "app", app);
}

void OnStreamChannelChangeEvent::FromJson(const Json::Value& payload) {
  SignalingEventBase::FromJson(payload);
  ReadString(payload, "clientId", clientId);
  ReadString(payload, "streamId", streamId);
  ReadString(payload, "channelName", channelName);
}

void ConnectionControlMessageEvent::FromJson(const Json::Value& payload) {
  SignalingEventBase::FromJson(payload);
  if (!payload.isObject()) return;
  ReadString(payload, "type", type);
  if (type == "StartP2P") {
    controlKind = kConnectionControlStartP2P;
  } else if (type == "StopP2P") {
    controlKind = kConnectionControlStopP2P;
  }
  const Json::Value& body = JsonMember(payload, "body");
  ReadString(body, "userId", userId);
  ReadString(body, "peerUserId", peerUserId);
  ReadString(body, "p2pSessionId", p2pSessionId);
  ReadString(body, "roomId", roomId);
}

void OnInternalCustomMessageEvent::FromJson(const Json::Value& payload) {
  SignalingEventBase::FromJson(payload);
  if (!payload.isObject()) return;
  ReadString(payload, "fromUserId", fromUserId);
  ReadString(payload, "certFingerprint", certFingerprint);
  ReadString(payload, "eventSessionId", eventSessionId);
  ReadInt32(payload, "messageType", messageType);
  p2pInfo.FromJson(payload);
}

void OnSceneConfigEvent::FromJson(const Json::Value& payload) {
  SignalingEventBase::FromJson(payload);
  ReadObjectText(payload, "multiSceneConfig", multiSceneConfig);
}

void OnNetworkProbeResultEvent::FromJson(const Json::Value& payload) {
  SignalingEventBase::FromJson(payload);
  if (!payload.isObject()) return;
  int32_t number = 0;
  if (ReadInt32(payload, "downlink", number)) downlink = number != 0;
  ReadBool(payload, "uplink", uplink);
  ReadInt32(payload, "bitrate", bitrate);
  ReadInt32(payload, "rtt", rtt);
  ReadDouble(payload, "fraction_lost", fraction_lost);
  ReadInt32(payload, "jitter", jitter);
  ReadInt32(payload, "quality", quality);
}

void OnForwardDstRoomUserKickEvent::FromJson(const Json::Value& payload) {
  SignalingEventBase::FromJson(payload);
  ReadString(payload, "dstRoomId", dstRoomId);
  ReadString(payload, "clientId", clientId);
}

void OnPushClientConfigEvent::FromJson(const Json::Value& payload) {
  SignalingEventBase::FromJson(payload);
  ReadString(payload, "params", params);
}

}  // namespace vedodado::signaling
