// RTCRoom: what the subscriptions tell their receive-frame traces. Every
// step finds the trace of the publishing user's main or screen stream in
// the room statistics and does nothing when the statistics or the trace are
// gone.
#include <functional>
#include <memory>
#include <string>

#include "rtc/media/room_frame_traces.h"
#include "rtc/media/rtc_room.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/quill_basic_engine_context.h"

namespace vedodado {

std::shared_ptr<RoomFrameTraces> GetRoomFrameTraces(const std::shared_ptr<EngineContext>& context,
                                                    const std::string& room_id,
                                                    const std::string& user_id) {
  if (!context) return nullptr;
  std::shared_ptr<RoomStatsRegistry> registry =
      context->GetComponentAs<RoomStatsRegistry>(kComponentRoomStatistics);
  return registry ? registry->FindRoomStats(room_id, user_id) : nullptr;
}

void RTCRoom::WithRecvTrace(const std::string& user_id, bool screen,
                            const std::function<void(RecvFrameTrace&)>& step) {
  std::shared_ptr<RoomFrameTraces> traces = GetRoomFrameTraces(context_, room_id_, user_id_);
  if (!traces) return;
  if (RecvFrameTrace* trace = traces->FindRecvFrameTrace(room_id_, session_id_, user_id, screen)) {
    step(*trace);
  }
}

void RTCRoom::TraceRemoteStream(const RemoteStreamRecord& record,
                                const SubscribeConfiguration& /*config*/,
                                StreamSubscriber* receiver, int32_t reason, bool multi_chat,
                                int32_t start_ms) {
  std::shared_ptr<RoomFrameTraces> traces = GetRoomFrameTraces(context_, room_id_, user_id_);
  if (!traces) return;
  RecvFrameTrace* trace =
      traces->FindRecvFrameTrace(room_id_, session_id_, record.user_id, record.screen);
  if (!trace) {
    trace = traces->CreateRecvFrameTrace(room_id_, session_id_, record.user_id, record.screen);
  }
  if (!trace) return;
  RecvTraceStart start;
  start.stream_id = record.stream_id;
  start.receiver = receiver;
  start.reason = reason;
  start.multi_chat = multi_chat;
  start.start_ms = start_ms;
  start.first_frame_session_id = record.first_frame_session_id;
  start.remote_session_id = record.remote_session_id;
  start.audio_stream = record.audio_stream;
  start.local_audio = record.local_audio;
  start.video_stream = record.video_stream;
  start.local_video = record.local_video;
  start.external_audio = record.external_audio;
  start.external_video = record.external_video;
  start.first_frame_timeout_ms = first_frame_timeout_ms_;
  start.accurate_video_stall_stats = accurate_video_stall_stats_;
  trace->Start(start);
}

void RTCRoom::TraceRemoteStreamElapse(const RemoteStreamRecord& record,
                                      const SubscribeConfiguration& config,
                                      StreamSubscriber* receiver, int32_t reason,
                                      bool multi_chat) {
  // A pushed track starts now: the stream's own elapse does not count.
  const int32_t elapse = reason == 3 ? 0 : record.elapse;
  TraceRemoteStream(record, config, receiver, reason, multi_chat, elapse + GetHalfRtt());
}

void RTCRoom::TraceRemoteMediaFlags(const std::string& user_id, bool screen,
                                    const SubscribeConfiguration& config) {
  WithRecvTrace(user_id, screen, [&](RecvFrameTrace& trace) {
    trace.SetVideoUnmuted(config.sub_video);
    trace.SetAudioUnmuted(config.sub_audio);
  });
}

void RTCRoom::TraceRemoteUnsubscribed(const std::string& user_id, bool screen) {
  WithRecvTrace(user_id, screen, [](RecvFrameTrace& trace) {
    trace.SetSubscribed(false);
    trace.DetachReceiver();
  });
}

void RTCRoom::TraceRemoteVideoMuted(const std::string& user_id, bool screen) {
  WithRecvTrace(user_id, screen, [](RecvFrameTrace& trace) { trace.SetVideoUnmuted(false); });
}

void RTCRoom::TraceRemoteAudioTrack(const std::string& user_id, bool screen, bool pushed) {
  WithRecvTrace(user_id, screen,
                [pushed](RecvFrameTrace& trace) { trace.SetAudioTrackPushed(pushed); });
}

void RTCRoom::TraceRemoteDetach(const std::string& user_id, bool screen) {
  WithRecvTrace(user_id, screen, [](RecvFrameTrace& trace) { trace.DetachReceiver(); });
}

}  // namespace vedodado
