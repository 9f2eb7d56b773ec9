#include "rtc/signaling/signaling_acks.h"

#include <json/json.h>

#include "rtc/signaling/signaling_json.h"

namespace vedodado::signaling {
namespace {

// "relayMessage", when it is an object.
void ReadRelayMessage(const Json::Value& payload, RelayMessage& out) {
  const Json::Value& relay = JsonMember(payload, "relayMessage");
  if (relay.isObject()) out.FromJson(relay);
}

// Calls `read` on each element of an array member. An element that is not an
// object reads as one without members (lookups in it find nothing).
template <typename Read>
void ForEachRecord(const Json::Value& payload, const char* key, Read read) {
  const Json::Value& array = JsonMember(payload, key);
  if (!array.isArray()) return;
  for (Json::Value::ArrayIndex i = 0; i < array.size(); ++i) {
    read(array[i]);
  }
}

}  // namespace

void JoinRoomAck::FromJson(const Json::Value& payload) {
  SignalingAckBase::FromJson(payload);
  ReadString(payload, "clientId", clientId);
  ReadString(payload, "msIP", msIP);
  ReadBool(payload, "clientExist", clientExist);
  ReadString(payload, "callId", callId);
  ForEachRecord(payload, "clientsDetail", [this](const Json::Value& element) {
    RoomClient client;
    client.FromJson(element);
    if (client.clientId != clientId) clientsDetail.push_back(std::move(client));
  });
  ForEachRecord(payload, "streams", [this](const Json::Value& element) {
    StreamInfo stream;
    stream.FromJson(element);
    streams.push_back(std::move(stream));
  });
  ReadStringList(payload, "pingList", pingList);
  const Json::Value& room = JsonMember(payload, "roomAttributes");
  ReadBool(room, "multiChatMode", multiChatMode);
  ReadBool(room, "bigRoomMode", bigRoomMode);
  ReadBool(room, "userNotifyDisabled", userNotifyDisabled);
  const Json::Value& user = JsonMember(payload, "attributes");
  ReadInt32(user, "serverMuteAudio", serverMuteAudio);
  ReadInt32(user, "serverMuteVideo", serverMuteVideo);
  const Json::Value& room_config = JsonMember(payload, "config");
  if (room_config.isObject()) {
    Json::Value copy(room_config);
    copy["roomClients"] = static_cast<Json::Int>(clientsDetail.size());
    config = CompactText(copy);
  }
  roomConfig.FromJson(payload);
}

void PublishAck::FromJson(const Json::Value& payload) {
  SignalingAckBase::FromJson(payload);
  ReadString(payload, "streamId", streamId);
  ReadRelayMessage(payload, relayMessage);
  ReadString(payload, "msIP", msIP);
}

void SubscribeAck::FromJson(const Json::Value& payload) {
  SignalingAckBase::FromJson(payload);
  ReadRelayMessage(payload, relayMessage);
  ReadString(payload, "msIP", msIP);
}

void GetPeerOnlineStatusAck::FromJson(const Json::Value& payload) {
  SignalingAckBase::FromJson(payload);
  ReadString(payload, "peerUserId", peerUserId);
  ReadInt32(payload, "status", status);
}

void ForwardStreamAck::FromJson(const Json::Value& payload) {
  SignalingAckBase::FromJson(payload);
  ForEachRecord(payload, "forwardStreamResults", [this](const Json::Value& element) {
    ForwardStreamResult result;
    result.FromJson(element);
    forwardStreamResults.push_back(std::move(result));
  });
}

template <int kType>
void StartStreamAck<kType>::FromJson(const Json::Value& payload) {
  SignalingAckBase::FromJson(payload);
  ReadString(payload, "message", message);
  ReadRelayMessage(payload, relayMessage);
  ReadObjectText(payload, "config", config);
  roomConfig.FromJson(payload);
}

template struct StartStreamAck<kAckStartPushStream>;
template struct StartStreamAck<kAckStartPullStream>;

void GetClientConfigAck::FromJson(const Json::Value& payload) {
  SignalingAckBase::FromJson(payload);
  ReadObjectText(payload, "config", config);
  ReadObjectText(JsonMember(payload, "clientSceneConfig"), "multiSceneConfig", multiSceneConfig);
}

}  // namespace vedodado::signaling
