// The room's user attributes sent to the server: the mute-all attributes and
// the answer to "updateUserAttributes".
#include <utility>

#include "rtc/media/rtc_room.h"
#include "rtc/media/rtc_room_requests.h"
#include "rtc/util/rtc_event_reports.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {

bool RTCRoom::PostUserAttributes(std::shared_ptr<signaling::UpdateUserAttributesRequest> request) {
  const int32_t state = room_state_.load();
  if (!request || signaling_state_ != 3 ||
      (state != kRoomStateJoinSent && state != kRoomStateJoined)) {
    return false;
  }
  request->roomId = room_id_;
  request->sessionId = session_id_;
  PostSignalingRequest(context_, std::move(request));
  return true;
}

void RTCRoom::SendMuteAllRemoteAudioAttribute(bool mute) {
  auto request = std::make_shared<signaling::UpdateUserAttributesRequest>();
  request->muteaudio = mute ? 1 : 0;
  PostUserAttributes(std::move(request));
}

void RTCRoom::SendMuteAllRemoteVideoAttribute(bool mute) {
  auto request = std::make_shared<signaling::UpdateUserAttributesRequest>();
  request->mutevideo = mute ? 1 : 0;
  PostUserAttributes(std::move(request));
}

void RTCRoom::OnSignalingUpdateUserAttrAck(const signaling::UpdateUserAttributesAck& ack,
                                           const signaling::SignalingRequestBase&) {
  const int32_t code = ack.code == 0 ? 9993 : ack.code == 200 ? 0 : ack.code;
  SignalingReport report;
  report.key = SessionKey();
  report.code = code;
  report.message = ack.messageText;
  report.signaling_type = 17;
  ReportRtcSignaling(context_, report);
  VD_LOG_TAG(kLogInfo, "Room") << "OnSignalingUpdateUserAttrAck. room_id_" << room_id_
                               << ", user_id:" << user_id_ << ", session_id:" << session_id_
                               << ", raw_msg:" << ack.messageText << ", notify_code:" << code;
}

}  // namespace vedodado
