#include "rtc/media/quill_rtc_room_signaling_dispatcher.h"

#include <utility>

#include "rtc/media/rtc_room.h"
#include "rtc/media/rtc_server_command_executor.h"
#include "rtc/signaling/signaling_acks.h"
#include "rtc/signaling/signaling_pushes.h"
#include "src/vadadudizevi/impl/core/kit_call.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/guarded_subscription.h"

namespace vedodado {
namespace {

namespace sig = signaling;

constexpr char kAckArg[] = "ack_name";
constexpr char kPushArg[] = "push_name";
constexpr char kRequestArg[] = "request_obj";

// Calls the room's handler with the message as its concrete class; a message
// whose class does not match its type id is dropped.
template <typename Ack, typename Handler>
void CallAck(RTCRoom* room, const sig::SignalingAckBase& ack,
             const sig::SignalingRequestBase& request, Handler handler) {
  if (auto* concrete = dynamic_cast<const Ack*>(&ack)) (room->*handler)(*concrete, request);
}

template <typename Push, typename Handler>
void CallPush(RTCRoom* room, const sig::SignalingEventBase& push, Handler handler) {
  if (auto* concrete = dynamic_cast<const Push*>(&push)) (room->*handler)(*concrete);
}

}  // namespace

RoomSignalingDispatcher::RoomSignalingDispatcher(std::shared_ptr<EngineContext> context,
                                                 RTCRoom* room, std::string room_id)
    : context_(std::move(context)), room_(room), room_id_(std::move(room_id)) {
  listener_name_ = ListenerNameOf(this);
  const AliveGuard::Handle handle = GetHandle();
  SubscribeGuarded(kBusEventSignalingAck, handle, &RoomSignalingDispatcher::DispatchAck, listener_name_, context_);
  SubscribeGuarded(kBusEventSignalingPush, handle, &RoomSignalingDispatcher::DispatchEvent, listener_name_, context_);
}

RoomSignalingDispatcher::~RoomSignalingDispatcher() {
  // Waits for running listener calls and routed tasks; later ones find the
  // dispatcher gone.
  Invalidate();
  UnsubscribeEvent(kBusEventSignalingAck, listener_name_, context_);
  UnsubscribeEvent(kBusEventSignalingPush, listener_name_, context_);
  room_ = nullptr;
  room_id_.clear();
  context_.reset();
}

bool RoomSignalingDispatcher::IsRoutedAck(int type) {
  switch (type) {
    case sig::kAckJoinRoom: case sig::kAckLeaveRoom: case sig::kAckPublish:
    case sig::kAckSubscribe: case sig::kAckUpdateSubscribe: case sig::kAckUnpublish:
    case sig::kAckUnsubscribe: case sig::kAckUpdateStreamAttributes:
    case sig::kAckUpdateUserAttributes: case sig::kAckControlMessage:
    case sig::kAckUpdatePublishStreamChannel: case sig::kAckUpdateSubscribeStreamChannel:
    case sig::kAckForwardStream: case sig::kAckUpdateToken:
      return true;
    default:
      return false;
  }
}

bool RoomSignalingDispatcher::IsRoutedPush(int type) {
  return (type >= 1 && type <= 17) || type == 19 || type == 20 || type == 23 || type == 29 ||
         type == 33;
}

void RoomSignalingDispatcher::DispatchAck(const BusEvent& event) {
  auto ack = GetArg<std::shared_ptr<sig::SignalingAckBase>>(event, kAckArg);
  if (!ack || !*ack) return;
  const int type = (*ack)->GetType();
  if (!IsRoutedAck(type) || !context_) return;
  BusEvent copy(event);
  WeakTaskPoster(context_->GetWorkerQueue(), this, VD_FROM_HERE)
      .Post([this, type, copy = std::move(copy)] { RouteAck(type, copy); });
}

void RoomSignalingDispatcher::DispatchEvent(const BusEvent& event) {
  auto push = GetArg<std::shared_ptr<sig::SignalingEventBase>>(event, kPushArg);
  if (!push || !*push) return;
  const int type = (*push)->GetType();
  if (!IsRoutedPush(type) || !context_) return;
  BusEvent copy(event);
  WeakTaskPoster(context_->GetWorkerQueue(), this, VD_FROM_HERE)
      .Post([this, type, copy = std::move(copy)] { RoutePush(type, copy); });
}

bool RoomSignalingDispatcher::IsForThisRoom(const std::string& room_id,
                                            const std::string& session_id) const {
  if (!room_) return false;
  return room_id == room_id_ && session_id == room_->GetSessionId();
}

void RoomSignalingDispatcher::RouteAck(int type, const BusEvent& event) {
  auto ack = GetArg<std::shared_ptr<sig::SignalingAckBase>>(event, kAckArg);
  auto request = GetArg<std::shared_ptr<sig::SignalingRequestBase>>(event, kRequestArg);
  if (!ack || !*ack || !request || !*request) return;
  const sig::SignalingRequestBase& req = **request;
  if (!IsForThisRoom(req.roomId, req.sessionId)) return;
  const sig::SignalingAckBase& a = **ack;
  RTCRoom* room = room_;
  switch (type) {
    case sig::kAckJoinRoom:
      CallAck<sig::JoinRoomAck>(room, a, req, &RTCRoom::OnSignalingJoinRoomAck);
      break;
    case sig::kAckLeaveRoom:
      CallAck<sig::LeaveRoomAck>(room, a, req, &RTCRoom::OnSignalingLeaveRoomAck);
      break;
    case sig::kAckPublish:
      CallAck<sig::PublishAck>(room, a, req, &RTCRoom::OnSignalingPublishAck);
      break;
    case sig::kAckSubscribe:
      CallAck<sig::SubscribeAck>(room, a, req, &RTCRoom::OnSignalingSubscribeAck);
      break;
    case sig::kAckUpdateSubscribe:
      CallAck<sig::UpdateSubscribeAck>(room, a, req, &RTCRoom::OnSignalingUpdateSubAck);
      break;
    case sig::kAckUnpublish:
      CallAck<sig::UnpublishAck>(room, a, req, &RTCRoom::OnSignalingUnPublishAck);
      break;
    case sig::kAckUnsubscribe:
      CallAck<sig::UnsubscribeAck>(room, a, req, &RTCRoom::OnSignalingUnSubscribeAck);
      break;
    case sig::kAckUpdateStreamAttributes:
      CallAck<sig::UpdateStreamAttributesAck>(room, a, req,
                                              &RTCRoom::OnSignalingUpdateStreamAttrAck);
      break;
    case sig::kAckUpdateUserAttributes:
      CallAck<sig::UpdateUserAttributesAck>(room, a, req, &RTCRoom::OnSignalingUpdateUserAttrAck);
      break;
    case sig::kAckControlMessage:
      CallAck<sig::ControlMessageAck>(room, a, req, &RTCRoom::OnSignalingControlMessageAck);
      break;
    case sig::kAckUpdatePublishStreamChannel:
      CallAck<sig::UpdatePublishStreamChannelAck>(room, a, req,
                                                  &RTCRoom::OnSignalingUpdatePubStreamChannelAck);
      break;
    case sig::kAckUpdateSubscribeStreamChannel:
      CallAck<sig::UpdateSubscribeStreamChannelAck>(
          room, a, req, &RTCRoom::OnSignalingUpdateSubStreamChannelAck);
      break;
    case sig::kAckForwardStream:
      CallAck<sig::ForwardStreamAck>(room, a, req, &RTCRoom::OnSignalingForwardStreamAck);
      break;
    case sig::kAckUpdateToken:
      CallAck<sig::UpdateTokenAck>(room, a, req, &RTCRoom::OnSignalingUpdateTokenAck);
      break;
    default:
      break;
  }
}

void RoomSignalingDispatcher::RoutePush(int type, const BusEvent& event) {
  auto push = GetArg<std::shared_ptr<sig::SignalingEventBase>>(event, kPushArg);
  if (!push || !*push) return;
  const sig::SignalingEventBase& p = **push;
  RTCRoom* room = room_;
  if (type == sig::kPushStreamControlMessage || type == sig::kPushOnForwardDstRoomUserKick ||
      type == sig::kPushOnPushClientConfig) {
    // Room id only: these pushes may name another session of the room.
    if (p.roomId != room_id_ || !room) return;
    if (type == sig::kPushStreamControlMessage) {
      CallPush<sig::StreamControlMessageEvent>(room, p,
                                               &RTCRoom::OnSignalingStreamControlMessageEvent);
    } else if (type == sig::kPushOnForwardDstRoomUserKick) {
      CallPush<sig::OnForwardDstRoomUserKickEvent>(
          room, p, &RTCRoom::OnSignalingForwardDstRoomUserKickEvent);
    }
    if (type == sig::kPushOnPushClientConfig) {
      if (RTCServerCommandExecutor* executor = room->server_command_executor()) {
        if (auto* config = dynamic_cast<const sig::OnPushClientConfigEvent*>(&p)) {
          executor->OnSignalingPushClientConfigEvent(*config);
        }
      }
    }
    return;
  }
  if (!IsForThisRoom(p.roomId, p.sessionId)) return;
  switch (type) {
    case sig::kPushUserConnection:
      CallPush<sig::UserConnectionEvent>(room, p, &RTCRoom::OnSignalingUserAddEvent);
      break;
    case sig::kPushUserConnectionList:
      CallPush<sig::UserConnectionListEvent>(room, p, &RTCRoom::OnSignalingUserAddListEvent);
      break;
    case sig::kPushUserDisconnection:
      CallPush<sig::UserDisconnectionEvent>(room, p, &RTCRoom::OnSignalingUserLeaveEvent);
      break;
    case sig::kPushOnUserTokenWillExpire:
      CallPush<sig::OnUserTokenWillExpireEvent>(room, p, &RTCRoom::OnSignalingUserTokenWillExpire);
      break;
    case sig::kPushUserDisconnectionList:
      CallPush<sig::UserDisconnectionListEvent>(room, p, &RTCRoom::OnSignalingUserLeaveListEvent);
      break;
    case sig::kPushOnUpdateUserAttributes:
      CallPush<sig::OnUpdateUserAttributesEvent>(room, p, &RTCRoom::OnSignalingUserAttrUpdateEvent);
      break;
    case sig::kPushOnAddStream:
      CallPush<sig::OnAddStreamEvent>(room, p, &RTCRoom::OnSignalingStreamAddEvent);
      break;
    case sig::kPushOnAddStreamList:
      CallPush<sig::OnAddStreamListEvent>(room, p, &RTCRoom::OnSignalingStreamAddListEvent);
      break;
    case sig::kPushOnPushStream:
      CallPush<sig::OnPushStreamEvent>(room, p, &RTCRoom::OnSignalingStreamPushEvent);
      break;
    case sig::kPushOnRemoveStream:
      CallPush<sig::OnRemoveStreamEvent>(room, p, &RTCRoom::OnSignalingStreamRemoveEvent);
      break;
    case sig::kPushOnRemoveStreamList:
      CallPush<sig::OnRemoveStreamListEvent>(room, p, &RTCRoom::OnSignalingStreamRemoveListEvent);
      break;
    case sig::kPushStreamFailed:
      CallPush<sig::StreamFailedEvent>(room, p, &RTCRoom::OnSignalingStreamFailEvent);
      break;
    case sig::kPushOnUpdateStreamAttributes:
      CallPush<sig::OnUpdateStreamAttributesEvent>(room, p,
                                                   &RTCRoom::OnSignalingStreamAttrUpdateEvent);
      break;
    case sig::kPushOnUpdateRoomAttributes:
      CallPush<sig::OnUpdateRoomAttributesEvent>(room, p, &RTCRoom::OnSignalingRoomAttrUpdateEvent);
      break;
    case sig::kPushOnPushTrack:
      CallPush<sig::OnPushTrackEvent>(room, p, &RTCRoom::OnSignalingTrackPushEvent);
      break;
    case sig::kPushOnRemoveTrack:
      CallPush<sig::OnRemoveTrackEvent>(room, p, &RTCRoom::OnSignalingTrackRemoveEvent);
      break;
    case sig::kPushPostProcessingMessage:
      CallPush<sig::PostProcessingMessageEvent>(room, p, &RTCRoom::OnSignalingPostProcessingEvent);
      break;
    case sig::kPushEngineControlMessage:
      CallPush<sig::EngineControlMessageEvent>(room, p, &RTCRoom::OnSignalingControlMsgEvent);
      break;
    case sig::kPushOnStreamChannelChange:
      CallPush<sig::OnStreamChannelChangeEvent>(room, p,
                                                &RTCRoom::OnSignalingStreamChannelChangeEvent);
      break;
    default:
      break;
  }
}

}  // namespace vedodado
