// Object factories of the catalogue index.
#include <json/json.h>

#include <memory>

#include "rtc/signaling/signaling_acks.h"
#include "rtc/signaling/signaling_message.h"
#include "rtc/signaling/signaling_pushes.h"

namespace vedodado::signaling {

std::shared_ptr<SignalingAckBase> CreateAck(int ackType) {
  switch (ackType) {
    case kAckJoinRoom: return std::make_shared<JoinRoomAck>();
    case kAckLeaveRoom: return std::make_shared<LeaveRoomAck>();
    case kAckPublish: return std::make_shared<PublishAck>();
    case kAckSubscribe: return std::make_shared<SubscribeAck>();
    case kAckUpdateSubscribe: return std::make_shared<UpdateSubscribeAck>();
    case kAckUnpublish: return std::make_shared<UnpublishAck>();
    case kAckUnsubscribe: return std::make_shared<UnsubscribeAck>();
    case kAckUpdateStreamAttributes: return std::make_shared<UpdateStreamAttributesAck>();
    case kAckUpdateUserAttributes: return std::make_shared<UpdateUserAttributesAck>();
    case kAckControlMessage: return std::make_shared<ControlMessageAck>();
    case kAckCustomMessage: return std::make_shared<CustomMessageAck>();
    case kAckUpdatePublishStreamChannel:
      return std::make_shared<UpdatePublishStreamChannelAck>();
    case kAckUpdateSubscribeStreamChannel:
      return std::make_shared<UpdateSubscribeStreamChannelAck>();
    case kAckLogin: return std::make_shared<LoginAck>();
    case kAckLogout: return std::make_shared<LogoutAck>();
    case kAckRegisterAsServer: return std::make_shared<RegisterAsServerAck>();
    case kAckSetServerParams: return std::make_shared<SetServerParamsAck>();
    case kAckGetPeerOnlineStatus: return std::make_shared<GetPeerOnlineStatusAck>();
    case kAckStartNetworkProbe: return std::make_shared<StartNetworkProbeAck>();
    case kAckStopNetworkProbe: return std::make_shared<StopNetworkProbeAck>();
    case kAckForwardStream: return std::make_shared<ForwardStreamAck>();
    case kAckStartPushStream: return std::make_shared<StartPushStreamAck>();
    case kAckStopPushStream: return std::make_shared<StopPushStreamAck>();
    case kAckStartPullStream: return std::make_shared<StartPullStreamAck>();
    case kAckUpdatePullStream: return std::make_shared<UpdatePullStreamAck>();
    case kAckStopPullStream: return std::make_shared<StopPullStreamAck>();
    case kAckUpdateToken: return std::make_shared<UpdateTokenAck>();
    case kAckGetClientConfig: return std::make_shared<GetClientConfigAck>();
    default: return nullptr;
  }
}

std::shared_ptr<SignalingEventBase> CreatePush(std::string_view name) {
  int type = 0;
  for (const PushKind& kind : kPushKinds) {
    if (name == kind.name) type = kind.type;
  }
  switch (type) {
    case kPushUserConnection: return std::make_shared<UserConnectionEvent>();
    case kPushUserConnectionList: return std::make_shared<UserConnectionListEvent>();
    case kPushUserDisconnection: return std::make_shared<UserDisconnectionEvent>();
    case kPushOnUserTokenWillExpire: return std::make_shared<OnUserTokenWillExpireEvent>();
    case kPushUserDisconnectionList: return std::make_shared<UserDisconnectionListEvent>();
    case kPushOnUpdateUserAttributes: return std::make_shared<OnUpdateUserAttributesEvent>();
    case kPushOnAddStream: return std::make_shared<OnAddStreamEvent>();
    case kPushOnAddStreamList: return std::make_shared<OnAddStreamListEvent>();
    case kPushOnPushStream: return std::make_shared<OnPushStreamEvent>();
    case kPushOnRemoveStream: return std::make_shared<OnRemoveStreamEvent>();
    case kPushOnRemoveStreamList: return std::make_shared<OnRemoveStreamListEvent>();
    case kPushStreamControlMessage: return std::make_shared<StreamControlMessageEvent>();
    case kPushStreamFailed: return std::make_shared<StreamFailedEvent>();
    case kPushOnUpdateStreamAttributes:
      return std::make_shared<OnUpdateStreamAttributesEvent>();
    case kPushOnUpdateRoomAttributes: return std::make_shared<OnUpdateRoomAttributesEvent>();
    case kPushOnPushTrack: return std::make_shared<OnPushTrackEvent>();
    case kPushOnRemoveTrack: return std::make_shared<OnRemoveTrackEvent>();
    case kPushPostProcessingMessage: return std::make_shared<PostProcessingMessageEvent>();
    case kPushEngineControlMessage: return std::make_shared<EngineControlMessageEvent>();
    case kPushOnCustomMessage: return std::make_shared<OnCustomMessageEvent>();
    case kPushP2p: return std::make_shared<P2pEvent>();
    case kPushOnStreamChannelChange: return std::make_shared<OnStreamChannelChangeEvent>();
    case kPushConnectionControlMessage:
      return std::make_shared<ConnectionControlMessageEvent>();
    case kPushOnInternalCustomMessage: return std::make_shared<OnInternalCustomMessageEvent>();
    case kPushOnSceneConfig: return std::make_shared<OnSceneConfigEvent>();
    case kPushOnNetworkProbeResult: return std::make_shared<OnNetworkProbeResultEvent>();
    case kPushOnForwardDstRoomUserKick:
      return std::make_shared<OnForwardDstRoomUserKickEvent>();
    case kPushOnPushClientConfig: return std::make_shared<OnPushClientConfigEvent>();
    default: return nullptr;
  }
}

}  // namespace vedodado::signaling
