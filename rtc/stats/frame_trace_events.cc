#include "rtc/stats/frame_trace_events.h"

#include "rtc/stats/recv_frame_trace.h"
#include "rtc/stats/send_frame_trace.h"

namespace vedodado {

void SendFrameTraceEvents::on_event(uint32_t media_kind, std::unique_ptr<SenderEvent> event) {
  const auto* session = dynamic_cast<const webrtc::SenderSessionEvent*>(event.get());
  if (session == nullptr || !finder_) return;
  RoomSendFrameTrace* trace = finder_();
  if (trace == nullptr) return;
  const int32_t type = static_cast<int32_t>(media_kind);
  const uint16_t id = session->event_session_id;
  switch (session->kind) {
    case webrtc::kFirstFrameCaptured:
      trace->ReportEncodeFirstFrame(type, id);
      break;
    case webrtc::kFirstFrameEncoded:
      trace->ReportFirstFrameEncoded(type, id);
      break;
    case webrtc::kFirstPacketSent:
      trace->ReportSendFirstPacket(type, id);
      break;
    case webrtc::kFirstFrameSent:
      trace->OnSendFrameSuccess(type, id);
      break;
    default:
      break;
  }
}

void RecvFrameTraceEvents::on_event(uint32_t media_kind, std::unique_ptr<ReceiverEvent> event) {
  if (event == nullptr || !finder_) return;
  // The local id is the subscription's, the remote one the publisher's.
  uint16_t local = 0;
  uint16_t remote = 0;
  if (const auto* first = dynamic_cast<const webrtc::FirstFrameDecodedEvent*>(event.get())) {
    local = first->subscribe_event_session_id;
    remote = first->event_session_id;
  } else if (const auto* surface =
                 dynamic_cast<const webrtc::FirstExternalSurfaceFrameDecodedEvent*>(event.get())) {
    local = surface->subscribe_event_session_id;
    remote = surface->event_session_id;
  } else {
    return;
  }
  const int32_t kind = event->kind;
  if (kind != webrtc::kFirstPacketReceived && kind != webrtc::kFirstKeyFrameReceived &&
      kind != webrtc::kFirstFrameDecoded && kind != webrtc::kFirstExternalSurfaceFrameDecoded) {
    return;
  }
  RoomRecvFrameTrace* trace = finder_();
  if (trace == nullptr) return;
  const int32_t type = static_cast<int32_t>(media_kind);
  if (kind == webrtc::kFirstPacketReceived) {
    trace->ReportRecvFirstPacket(type, local, remote);
  } else if (kind == webrtc::kFirstKeyFrameReceived) {
    trace->ReportRecvFirstFrame(type, local, remote);
  } else {
    trace->ReportDecodeFirstFrame(type, local, remote);
    trace->OnRecvFrameSuccess(type, local, remote);
  }
}

}  // namespace vedodado
