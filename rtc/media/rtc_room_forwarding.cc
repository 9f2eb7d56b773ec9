// Forwarding of the local user's streams into other rooms: the
// "forwardStream" requests, their acknowledgement, the destination-room kick
// push and the two forwarding callbacks.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rtc/engine/room_event_sink.h"
#include "rtc/media/rtc_room.h"
#include "rtc/media/rtc_room_requests.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {
namespace {

constexpr char kRtcRoomForwardingTag[] = "Room";
constexpr int32_t kForwardIdle = 0;
constexpr int32_t kForwardRunning = 1;
constexpr int32_t kForwardPaused = 2;
constexpr int32_t kForwardStopping = 3;

constexpr int32_t kForwardEventDisconnected = 0;
constexpr int32_t kForwardEventResent = 1;
constexpr int32_t kForwardEventKicked = 2;
constexpr int32_t kForwardEventUpdated = 3;
constexpr int32_t kForwardEventRefused = 4;

constexpr int32_t kForwardStateStopped = 0;
constexpr int32_t kForwardStateRunning = 1;
constexpr int32_t kForwardStateFailed = 2;

constexpr int32_t kForwardErrorTokenCode = 1202;
constexpr int32_t kForwardErrorOther = 1203;
constexpr int32_t kForwardErrorRemoved = 1204;
constexpr int32_t kForwardErrorOverload = 1205;

int32_t DestinationError(int32_t code) {
  if (code == 400) return kForwardErrorRemoved;
  if (code >= 700 && code <= 799) return kForwardErrorTokenCode;
  return kForwardErrorOther;
}

void RaiseStates(RoomEventSink& sink, const std::vector<ForwardStreamStateRecord>& records) {
  std::vector<ForwardStreamStateInfo> infos(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    infos[i].room_id = records[i].room_id.c_str();
    infos[i].state = records[i].state;
    infos[i].error = records[i].error;
  }
  sink.OnForwardStreamStateChanged(infos.data(), static_cast<uint32_t>(infos.size()));
}

void RaiseEvents(RoomEventSink& sink, const std::vector<ForwardStreamEventRecord>& records) {
  std::vector<ForwardStreamEventInfo> infos(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    infos[i].room_id = records[i].room_id.c_str();
    infos[i].event = records[i].event;
  }
  sink.OnForwardStreamEvent(infos.data(), static_cast<uint32_t>(infos.size()));
}

}  // namespace

#define ROOM_LOG(level) VD_LOG_TAG(level, kRtcRoomForwardingTag)

bool RTCRoom::CanSendForwardRequest() const {
  const int32_t state = room_state_.load();
  return signaling_state_ == 3 && (state == kRoomStateJoinSent || state == kRoomStateJoined);
}

std::shared_ptr<signaling::ForwardStreamRequest> RTCRoom::MakeForwardRequest(int32_t kind) const {
  auto request = std::make_shared<signaling::ForwardStreamRequest>();
  request->roomId = room_id_;
  request->sessionId = session_id_;
  request->forwardKind = kind;
  return request;
}

void RTCRoom::SetForwardDestinations(const ForwardTargets& targets,
                                     signaling::ForwardStreamRequest* request) {
  forward_destinations_.clear();
  for (const auto& [token, room_id] : targets) {
    forward_destinations_[room_id] = {token, room_id};
    request->dstRoomInfos.push_back({room_id, BuildAuthorization(room_id, token)});
  }
}

void RTCRoom::PostForwardRequest(std::shared_ptr<signaling::ForwardStreamRequest> request) {
  if (!CanSendForwardRequest()) {
    ROOM_LOG(kLogWarning) << "forwardStream not sent, room_id:" << room_id_
                          << ", signaling_state:" << signaling_state_
                          << ", room_state:" << room_state_.load();
    return;
  }
  PostSignalingRequest(context_, std::move(request));
}

int32_t RTCRoom::StartForwardStreamToRooms(const ForwardTargets& targets) {
  ROOM_LOG(kLogInfo) << "StartForwardStreamToRooms, room_id:" << room_id_
                     << ", rooms:" << targets.size() << ", forward_state:" << forward_state_;
  if (forward_state_ == kForwardRunning || forward_state_ == kForwardPaused) {
    NotifyForwardStreamEvent(kForwardEventRefused);
    return -1;
  }
  auto request = MakeForwardRequest(signaling::kForwardStart);
  SetForwardDestinations(targets, request.get());
  forward_state_ = kForwardRunning;
  PostForwardRequest(std::move(request));
  return 0;
}

int32_t RTCRoom::UpdateForwardStreamToRooms(const ForwardTargets& targets) {
  ROOM_LOG(kLogInfo) << "UpdateForwardStreamToRooms, room_id:" << room_id_
                     << ", rooms:" << targets.size() << ", forward_state:" << forward_state_;
  if (forward_state_ != kForwardRunning && forward_state_ != kForwardPaused) {
    NotifyForwardStreamEvent(kForwardEventRefused);
    return -1;
  }
  auto request = MakeForwardRequest(signaling::kForwardUpdate);
  SetForwardDestinations(targets, request.get());
  // While paused the new list waits for the resume.
  if (forward_state_ != kForwardPaused) PostForwardRequest(std::move(request));
  return 0;
}

void RTCRoom::StopForwardStreamToRooms() {
  ROOM_LOG(kLogInfo) << "StopForwardStreamToRooms, room_id:" << room_id_
                     << ", forward_state:" << forward_state_;
  forward_destinations_.clear();
  forward_state_ = kForwardStopping;
  PostForwardRequest(MakeForwardRequest(signaling::kForwardStop));
}

void RTCRoom::PauseForwardStreamToAllRooms() {
  ROOM_LOG(kLogInfo) << "PauseForwardStreamToAllRooms, room_id:" << room_id_
                     << ", forward_state:" << forward_state_;
  if (forward_state_ != kForwardRunning) {
    NotifyForwardStreamEvent(kForwardEventRefused);
    return;
  }
  forward_state_ = kForwardPaused;
  PostForwardRequest(MakeForwardRequest(signaling::kForwardStop));
}

void RTCRoom::ResumeForwardStreamToAllRooms() {
  ROOM_LOG(kLogInfo) << "ResumeForwardStreamToAllRooms, room_id:" << room_id_
                     << ", forward_state:" << forward_state_;
  if (forward_state_ != kForwardPaused) {
    NotifyForwardStreamEvent(kForwardEventRefused);
    return;
  }
  forward_state_ = kForwardRunning;
  auto request = MakeForwardRequest(signaling::kForwardStart);
  for (const auto& entry : forward_destinations_) {
    const auto& [token, room_id] = entry.second;
    request->dstRoomInfos.push_back({room_id, BuildAuthorization(room_id, token)});
  }
  PostForwardRequest(std::move(request));
}

void RTCRoom::ResendForwardStream() {
  std::shared_ptr<signaling::ForwardStreamRequest> request;
  if (forward_state_ == kForwardRunning) {
    request = MakeForwardRequest(signaling::kForwardUpdate);
    for (const auto& entry : forward_destinations_) {
      const auto& [token, room_id] = entry.second;
      request->dstRoomInfos.push_back({room_id, BuildAuthorization(room_id, token)});
    }
  } else if (forward_state_ == kForwardPaused || forward_state_ == kForwardStopping) {
    request = MakeForwardRequest(signaling::kForwardStop);
  }
  if (!request || !CanSendForwardRequest()) return;
  // Nothing of the room is touched after the event is raised.
  std::shared_ptr<EngineContext> context = context_;
  NotifyForwardStreamEvent(kForwardEventResent);
  PostSignalingRequest(context, std::move(request));
}

void RTCRoom::NotifyForwardStreamEvent(int32_t event) {
  std::shared_ptr<RoomEventSink> sink = event_sink_.lock();
  if (!sink) return;
  RaiseEvents(*sink, {{"", event}});
}

void RTCRoom::NotifyForwardStreamState(int32_t state, int32_t error) {
  std::shared_ptr<RoomEventSink> sink = event_sink_.lock();
  if (!sink) return;
  RaiseStates(*sink, {{"", state, error}});
}

void RTCRoom::OnSignalingForwardStreamAck(const signaling::ForwardStreamAck& ack,
                                          const signaling::SignalingRequestBase& request) {
  const auto* sent = dynamic_cast<const signaling::ForwardStreamRequest*>(&request);
  if (!sent) return;
  ROOM_LOG(kLogInfo) << "OnSignalingForwardStreamAck, room_id:" << room_id_
                     << ", kind:" << sent->forwardKind << ", code:" << ack.code
                     << ", results:" << ack.forwardStreamResults.size();
  if (ack.code != 200) {
    HandleForwardFailure(ack.code);
    return;
  }
  if (sent->forwardKind == signaling::kForwardStop) {
    if (forward_state_ == kForwardStopping) forward_state_ = kForwardIdle;
    if (ack.forwardStreamResults.empty()) {
      NotifyForwardStreamState(kForwardStateStopped, 0);
      return;
    }
  }
  HandleForwardResults(ack);
}

void RTCRoom::HandleForwardResults(const signaling::ForwardStreamAck& ack) {
  std::shared_ptr<RoomEventSink> sink = event_sink_.lock();
  if (!sink) return;
  std::vector<ForwardStreamStateRecord> states;
  std::vector<ForwardStreamEventRecord> events;
  for (const signaling::ForwardStreamResult& result : ack.forwardStreamResults) {
    if (result.code != 200) {
      states.push_back({result.dstRoomId, kForwardStateFailed, DestinationError(result.code)});
    } else if (result.forwardStreamType == signaling::kForwardResultStart) {
      states.push_back({result.dstRoomId, kForwardStateRunning, 0});
    } else if (result.forwardStreamType == signaling::kForwardResultUpdate) {
      events.push_back({result.dstRoomId, kForwardEventUpdated});
    } else {
      states.push_back({result.dstRoomId, kForwardStateStopped, 0});
    }
  }
  // The sink is held for both calls; the room itself is not touched after them.
  if (!states.empty()) RaiseStates(*sink, states);
  if (!events.empty()) RaiseEvents(*sink, events);
}

void RTCRoom::HandleForwardFailure(int32_t code) {
  std::shared_ptr<RoomEventSink> sink = event_sink_.lock();
  if (!sink) return;
  forward_state_ = kForwardIdle;
  RaiseStates(*sink, {{"", kForwardStateFailed,
                       code == 430 ? kForwardErrorOverload : kForwardErrorOther}});
}

void RTCRoom::OnSignalingForwardDstRoomUserKickEvent(
    const signaling::OnForwardDstRoomUserKickEvent& push) {
  ROOM_LOG(kLogInfo) << "OnSignalingForwardDstRoomUserKickEvent, room_id:" << room_id_
                     << ", dst_room_id:" << push.dstRoomId;
  std::shared_ptr<RoomEventSink> sink = event_sink_.lock();
  if (!sink) return;
  RaiseEvents(*sink, {{push.dstRoomId, kForwardEventKicked}});
  RaiseStates(*sink, {{push.dstRoomId, kForwardStateFailed, kForwardErrorRemoved}});
}

#undef ROOM_LOG

}  // namespace vedodado
