#include "rtc/signaling/signaling_pushes.h"

#include <json/json.h>

#include "rtc/signaling/signaling_fields.h"
#include "rtc/signaling/signaling_json.h"

namespace vedodado::signaling {
namespace {

// The integer 1 gives 1, 2 gives 0, any other integer -1.
void ReadServerMute(const Json::Value& object, const char* key, int32_t& out) {
  int32_t value = 0;
  if (!ReadInt32(object, key, value)) return;
  out = value == 1 ? 1 : value == 2 ? 0 : -1;
}

}  // namespace

namespace fields {

void Fields(FieldReader& v, UserConnectionEventBase& m) {
  v("type", m.type);
  v("tag", m.tag);
  v("timestamp", m.timestamp);
  v("code", m.code);
}

void Fields(FieldReader& v, UserConnectionEvent& m) { v.Inline(m.client); }
void Fields(FieldReader& v, UserConnectionListEvent& m) { v("userList", m.userList); }
void Fields(FieldReader& v, UserDisconnectionEvent& m) { v("clientId", m.clientId); }
void Fields(FieldReader& v, UserDisconnectionListEvent& m) { v("userList", m.userList); }

void Fields(FieldReader& v, OnUpdateUserAttributesEvent& m) {
  v("clientId", m.clientId);
  v.Object("attributes", [&](FieldReader& a) {
    a.TriFlag("enableaudio", m.enableaudio);
    a.TriFlag("enablevideo", m.enablevideo);
    a("role", m.role);
    a.TriFlag("muteaudio", m.muteaudio);
    a.TriFlag("mutevideo", m.mutevideo);
    ReadServerMute(a.object(), "serverMuteVideo", m.serverMuteVideo);
    ReadServerMute(a.object(), "serverMuteAudio", m.serverMuteAudio);
  });
}

void Fields(FieldReader& v, OnAddStreamEvent& m) { v.Inline(m.stream); }
void Fields(FieldReader& v, OnAddStreamListEvent& m) { v("streamList", m.streamList); }

void Fields(FieldReader& v, OnPushStreamEvent& m) {
  v.Inline(m.stream);
  v("message", m.relayMessage);
  v("eventSessionId", m.eventSessionId);
}

void Fields(FieldReader& v, OnPushTrackEvent& m) {
  v.Inline(m.stream);
  v("message", m.relayMessage);
  v("eventSessionId", m.eventSessionId);
  v("trackType", m.trackType);
}

void Fields(FieldReader& v, OnRemoveTrackEvent& m) {
  v("message", m.relayMessage);
  v("clientId", m.clientId);
  v("streamId", m.streamId);
  v("trackType", m.trackType);
}

void Fields(FieldReader& v, OnRemoveStreamEvent& m) {
  v("streamId", m.streamId);
  v("clientId", m.clientId);
  v("message", m.message);
}

void Fields(FieldReader& v, OnRemoveStreamListEvent& m) { v("streamList", m.streamList); }

void Fields(FieldReader& v, StreamFailedEvent& m) {
  v("eventSessionId", m.eventSessionId);
  v("streamId", m.streamId);
  v("type", m.type);
  v.Object("message", [&](FieldReader& failure) {
    failure("code", m.code);
    failure("message", m.message);
  });
}

void Fields(FieldReader& v, OnUpdateStreamAttributesEvent& m) {
  v("streamId", m.streamId);
  v.Object("attributes", [&](FieldReader& a) {
    a.TriFlag("audiostream", m.audiostream);
    a.TriFlag("videostream", m.videostream);
    a.TriFlag("localaudio", m.localaudio);
    a.TriFlag("localvideo", m.localvideo);
    a.TriFlag("extaudio", m.extaudio);
    a.TriFlag("extvideo", m.extvideo);
    a("videoType", m.videoType);
    a("videoFallback", m.videoFallback);
    a("audioSyncClientId", m.audioSyncClientId);
    a("firstFrameSessionId", m.firstFrameSessionId);
  });
  v("elapse", m.elapse);
  v("remoteSessionId", m.remoteSessionId);
}

void Fields(FieldReader& v, OnUpdateRoomAttributesEvent& m) {
  v.Object("roomAttributes", [&](FieldReader& room) {
    room("multiChatMode", m.multiChatMode);
    room("userNotifyDisabled", m.userNotifyDisabled);
  });
}

void Fields(FieldReader& v, PostProcessingMessageEvent& m) {
  v("type", m.type);
  v.Object("body", [&](FieldReader& body) {
    body("url", m.url);
    body("taskId", m.taskId);
    body("transcodeUid", m.transcodeUid);
    body("error", m.error);
    body("timestamp", m.timestamp);
    body("eventType", m.eventType);
    body("errorMessage", m.errorMessage);
    body("protocol", m.protocol);
  });
}

void Fields(FieldReader& v, EngineControlMessageEvent& m) {
  m.controlMessage = CompactText(v.object());
}

void Fields(FieldReader& v, OnCustomMessageEvent& m) {
  v("binary", m.binary);
  v("clientId", m.clientId);
  v("message", m.message);
}

void Fields(FieldReader& v, P2pEvent& m) {
  v("dir", m.dir);
  v("binary", m.binary);
  v("room", m.room);
  v("id", m.id);
  // Any integer, kept to its low 32 bits.
  const Json::Value& error = JsonMember(v.object(), "err");
  if (error.isInt64()) {
    m.err = static_cast<int32_t>(error.asInt64());
  } else if (error.isUInt64()) {
    m.err = static_cast<int32_t>(error.asUInt64());
  }
  v("from", m.from);
  v("to", m.to);
  v("msg", m.msg);
  v("type", m.type);
  v("time", m.time);
  v("s2e_time", m.s2e_time);
  v("s2s_time", m.s2s_time);
  v("app", m.app);
}

void Fields(FieldReader& v, OnStreamChannelChangeEvent& m) {
  v("clientId", m.clientId);
  v("streamId", m.streamId);
  v("channelName", m.channelName);
}

void Fields(FieldReader& v, ConnectionControlMessageEvent& m) {
  v("type", m.type);
  if (m.type == "StartP2P") {
    m.controlKind = kConnectionControlStartP2P;
  } else if (m.type == "StopP2P") {
    m.controlKind = kConnectionControlStopP2P;
  }
  v.Object("body", [&](FieldReader& body) {
    body("userId", m.userId);
    body("peerUserId", m.peerUserId);
    body("p2pSessionId", m.p2pSessionId);
    body("roomId", m.roomId);
  });
}

void Fields(FieldReader& v, OnInternalCustomMessageEvent& m) {
  v("fromUserId", m.fromUserId);
  v("certFingerprint", m.certFingerprint);
  v("eventSessionId", m.eventSessionId);
  v("messageType", m.messageType);
  v.Inline(m.p2pInfo);
}

void Fields(FieldReader& v, OnSceneConfigEvent& m) {
  ReadObjectText(v.object(), "multiSceneConfig", m.multiSceneConfig);
}

void Fields(FieldReader& v, OnNetworkProbeResultEvent& m) {
  int32_t number = 0;
  if (ReadInt32(v.object(), "downlink", number)) m.downlink = number != 0;
  v("uplink", m.uplink);
  v("bitrate", m.bitrate);
  v("rtt", m.rtt);
  v("fraction_lost", m.fraction_lost);
  v("jitter", m.jitter);
  v("quality", m.quality);
}

void Fields(FieldReader& v, OnForwardDstRoomUserKickEvent& m) {
  v("dstRoomId", m.dstRoomId);
  v("clientId", m.clientId);
}

void Fields(FieldReader& v, OnPushClientConfigEvent& m) { v("params", m.params); }

}  // namespace fields

// The base's members first, then the push's own list.
#define SIGNALING_PUSH_READS(Push, Base)               \
  void Push::FromJson(const Json::Value& payload) {    \
    Base::FromJson(payload);                           \
    fields::Read(payload, *this);                      \
  }

SIGNALING_PUSH_READS(UserConnectionEventBase, SignalingEventBase)
SIGNALING_PUSH_READS(UserConnectionEvent, UserConnectionEventBase)
SIGNALING_PUSH_READS(UserConnectionListEvent, UserConnectionEventBase)
SIGNALING_PUSH_READS(UserDisconnectionEvent, UserConnectionEventBase)
SIGNALING_PUSH_READS(UserDisconnectionListEvent, UserConnectionEventBase)
SIGNALING_PUSH_READS(OnUpdateUserAttributesEvent, SignalingEventBase)
SIGNALING_PUSH_READS(OnAddStreamEvent, SignalingEventBase)
SIGNALING_PUSH_READS(OnAddStreamListEvent, SignalingEventBase)
SIGNALING_PUSH_READS(OnPushStreamEvent, SignalingEventBase)
SIGNALING_PUSH_READS(OnPushTrackEvent, SignalingEventBase)
SIGNALING_PUSH_READS(OnRemoveTrackEvent, SignalingEventBase)
SIGNALING_PUSH_READS(OnRemoveStreamEvent, SignalingEventBase)
SIGNALING_PUSH_READS(OnRemoveStreamListEvent, SignalingEventBase)
SIGNALING_PUSH_READS(StreamFailedEvent, SignalingEventBase)
SIGNALING_PUSH_READS(OnUpdateStreamAttributesEvent, SignalingEventBase)
SIGNALING_PUSH_READS(OnUpdateRoomAttributesEvent, SignalingEventBase)
SIGNALING_PUSH_READS(PostProcessingMessageEvent, SignalingEventBase)
SIGNALING_PUSH_READS(EngineControlMessageEvent, SignalingEventBase)
SIGNALING_PUSH_READS(OnCustomMessageEvent, SignalingEventBase)
SIGNALING_PUSH_READS(P2pEvent, SignalingEventBase)
SIGNALING_PUSH_READS(OnStreamChannelChangeEvent, SignalingEventBase)
SIGNALING_PUSH_READS(ConnectionControlMessageEvent, SignalingEventBase)
SIGNALING_PUSH_READS(OnInternalCustomMessageEvent, SignalingEventBase)
SIGNALING_PUSH_READS(OnSceneConfigEvent, SignalingEventBase)
SIGNALING_PUSH_READS(OnNetworkProbeResultEvent, SignalingEventBase)
SIGNALING_PUSH_READS(OnForwardDstRoomUserKickEvent, SignalingEventBase)
SIGNALING_PUSH_READS(OnPushClientConfigEvent, SignalingEventBase)

#undef SIGNALING_PUSH_READS

}  // namespace vedodado::signaling
