#include "rtc/signaling/signaling_acks.h"

#include <json/json.h>

#include <utility>

#include "rtc/signaling/signaling_fields.h"
#include "rtc/signaling/signaling_json.h"

namespace vedodado::signaling {
namespace fields {

// The local user's own entry is left out of the room's users.
void Fields(FieldReader& v, JoinRoomAck& m) {
  v("clientId", m.clientId);
  v("msIP", m.msIP);
  v("clientExist", m.clientExist);
  v("callId", m.callId);
  std::vector<RoomClient> clients;
  v("clientsDetail", clients);
  for (RoomClient& client : clients) {
    if (client.clientId != m.clientId) m.clientsDetail.push_back(std::move(client));
  }
  v("streams", m.streams);
  v("pingList", m.pingList);
  v.Object("roomAttributes", [&](FieldReader& room) {
    room("multiChatMode", m.multiChatMode);
    room("bigRoomMode", m.bigRoomMode);
    room("userNotifyDisabled", m.userNotifyDisabled);
  });
  v.Object("attributes", [&](FieldReader& user) {
    user("serverMuteAudio", m.serverMuteAudio);
    user("serverMuteVideo", m.serverMuteVideo);
  });
  const Json::Value& room_config = JsonMember(v.object(), "config");
  if (room_config.isObject()) {
    Json::Value copy(room_config);
    copy["roomClients"] = static_cast<Json::Int>(m.clientsDetail.size());
    m.config = CompactText(copy);
  }
  m.roomConfig.FromJson(v.object());
}

// The answer of a stream request comes under "relayMessage" or, from some
// services, under "message"; the first one that holds a type wins.
void ReadStreamAnswer(FieldReader& v, RelayMessage& answer) {
  v("relayMessage", answer);
  if (answer.type.empty()) {
    answer = RelayMessage();
    v("message", answer);
  }
}

void Fields(FieldReader& v, PublishAck& m) {
  v("streamId", m.streamId);
  ReadStreamAnswer(v, m.relayMessage);
  v("msIP", m.msIP);
}

void Fields(FieldReader& v, SubscribeAck& m) {
  ReadStreamAnswer(v, m.relayMessage);
  v("msIP", m.msIP);
}

void Fields(FieldReader& v, GetPeerOnlineStatusAck& m) {
  v("peerUserId", m.peerUserId);
  v("status", m.status);
}

void Fields(FieldReader& v, ForwardStreamAck& m) {
  v("forwardStreamResults", m.forwardStreamResults);
}

template <int kType>
void Fields(FieldReader& v, StartStreamAck<kType>& m) {
  v("message", m.message);
  v("relayMessage", m.relayMessage);
  ReadObjectText(v.object(), "config", m.config);
  m.roomConfig.FromJson(v.object());
}

void Fields(FieldReader& v, GetClientConfigAck& m) {
  ReadObjectText(v.object(), "config", m.config);
  ReadObjectText(JsonMember(v.object(), "clientSceneConfig"), "multiSceneConfig",
                 m.multiSceneConfig);
}

}  // namespace fields

#define SIGNALING_ACK_READS(Ack)                    \
  void Ack::FromJson(const Json::Value& payload) {  \
    SignalingAckBase::FromJson(payload);            \
    fields::Read(payload, *this);                   \
  }

SIGNALING_ACK_READS(JoinRoomAck)
SIGNALING_ACK_READS(PublishAck)
SIGNALING_ACK_READS(SubscribeAck)
SIGNALING_ACK_READS(GetPeerOnlineStatusAck)
SIGNALING_ACK_READS(ForwardStreamAck)
SIGNALING_ACK_READS(GetClientConfigAck)

#undef SIGNALING_ACK_READS

template <int kType>
void StartStreamAck<kType>::FromJson(const Json::Value& payload) {
  SignalingAckBase::FromJson(payload);
  fields::Read(payload, *this);
}

template struct StartStreamAck<kAckStartPushStream>;
template struct StartStreamAck<kAckStartPullStream>;

}  // namespace vedodado::signaling
