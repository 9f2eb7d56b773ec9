// RTCRoom: the first-frame traces of the local publications and of the
// subscriptions. Every step finds the trace of its stream in the room
// statistics and does nothing when the statistics are gone.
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
  return registry ? registry->FindRoomFrameTraces(room_id, user_id) : nullptr;
}

void RTCRoom::WithSendTrace(bool screen, const std::function<void(SendFrameTrace&)>& step) {
  std::shared_ptr<RoomFrameTraces> traces = GetRoomFrameTraces(context_, room_id_, user_id_);
  if (!traces) return;
  if (SendFrameTrace* trace = traces->FindSendFrameTrace(room_id_, session_id_, user_id_, screen)) {
    step(*trace);
  }
}

namespace {

void RefreshSendTrace(SendFrameTrace& trace, PublisherMediaControl* sender,
                      bool on_demand_publish, bool video_on_demand, bool login,
                      int32_t timeout_ms) {
  trace.AttachSender(sender);
  trace.SetLogin(login);
  trace.SetTimeout(timeout_ms);
  trace.SetPublished(sender != nullptr);
  trace.SetOnDemandPublish(on_demand_publish);
  trace.SetVideoOnDemand(video_on_demand);
}

}  // namespace

void RTCRoom::UpdateMainSendTrace(PublisherMediaControl* sender, bool on_demand_publish,
                                  bool video_on_demand, bool login) {
  std::shared_ptr<RoomFrameTraces> traces = GetRoomFrameTraces(context_, room_id_, user_id_);
  if (!traces) return;
  if (SendFrameTrace* trace = traces->FindSendFrameTrace(room_id_, session_id_, user_id_, false)) {
    RefreshSendTrace(*trace, sender, on_demand_publish, video_on_demand, login,
                     first_frame_timeout_ms_);
    return;
  }
  if (!main_publisher_) return;
  const LocalTrackState audio = main_publisher_->audio_track_state();
  const LocalTrackState video = main_publisher_->video_track_state();
  SendFrameTrace* trace = traces->CreateSendFrameTrace(room_id_, session_id_, user_id_, false);
  if (!trace) return;
  const uint16_t state = publish_state_[0];
  trace->SetLogin(login);
  trace->AttachSender(main_publisher_->media_control());
  trace->SetPublisher(user_role_ == 1);
  trace->SetAudioUnmuted((state & 0xFF) != 0);
  trace->SetAudioEnabled(audio.enabled);
  trace->SetVideoUnmuted((state >> 8) != 0);
  trace->SetVideoEnabled(video.enabled);
  trace->SetAudioDisabled(audio.disabled);
  trace->SetAudioPushing(audio.enabled, 0);
  trace->SetVideoDisabled(video.disabled);
  trace->SetVideoPushing(video.enabled, 0);
  trace->SetAutoPublish(auto_publish_);
  trace->SetPublished(true);
  trace->SetOnDemandPublish(on_demand_publish);
  trace->SetVideoOnDemand(video_on_demand);
  trace->SetObserver(event_sink_);
  trace->SetTimeout(first_frame_timeout_ms_);
  trace->Build();
}

void RTCRoom::UpdateScreenSendTrace(PublisherMediaControl* sender, bool on_demand_publish,
                                    bool video_on_demand, bool login) {
  std::shared_ptr<RoomFrameTraces> traces = GetRoomFrameTraces(context_, room_id_, user_id_);
  if (!traces) return;
  if (SendFrameTrace* trace = traces->FindSendFrameTrace(room_id_, session_id_, user_id_, true)) {
    RefreshSendTrace(*trace, sender, on_demand_publish, video_on_demand, login,
                     first_frame_timeout_ms_);
    return;
  }
  // A screen share sends video only, from the screen capture.
  SendFrameTrace* trace = traces->CreateSendFrameTrace(room_id_, session_id_, user_id_, true);
  if (!trace) return;
  trace->SetLogin(login);
  trace->AttachSender(sender);
  trace->SetPublisher(user_role_ == 1);
  trace->SetAudioUnmuted(false);
  trace->SetAudioEnabled(false);
  trace->SetVideoUnmuted(true);
  trace->SetVideoEnabled(true);
  trace->SetAudioDisabled(false);
  trace->SetAudioPushing(false, 0);
  trace->SetVideoDisabled(true);
  trace->SetVideoPushing(true, 0);
  trace->SetAutoPublish(false);
  trace->SetPublished(screen_publisher_ != nullptr);
  trace->SetOnDemandPublish(on_demand_publish);
  trace->SetVideoOnDemand(video_on_demand);
  trace->SetObserver(event_sink_);
  trace->SetTimeout(first_frame_timeout_ms_);
  trace->Build();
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
                                const SubscribeConfiguration& config,
                                StreamSubscriber* receiver, int32_t reason, bool multi_chat,
                                int32_t start_ms) {
  std::shared_ptr<RoomFrameTraces> traces = GetRoomFrameTraces(context_, room_id_, user_id_);
  if (!traces) return;
  if (RecvFrameTrace* trace =
          traces->FindRecvFrameTrace(room_id_, session_id_, record.user_id, record.screen)) {
    trace->AttachReceiver(receiver);
    trace->SetAccurateVideoStallStats(accurate_video_stall_stats_);
    trace->SetTimeout(first_frame_timeout_ms_);
    trace->SetNetworkType(network_type_);
    trace->SetRemoteRtcSessionId(record.remote_session_id);
    trace->SetRemoteOffset(start_ms);
    trace->SetRemoteEventSessionIds(record.first_frame_session_id);
    trace->SetSubscribed(receiver != nullptr);
    trace->SetMultiChatMode(multi_chat);
    trace->SetStreamId(record.stream_id);
    return;
  }
  RecvFrameTrace* trace =
      traces->CreateRecvFrameTrace(room_id_, session_id_, record.user_id, record.screen);
  if (!trace) return;
  trace->SetLogin(true);
  trace->SetAccurateVideoStallStats(accurate_video_stall_stats_);
  trace->SetNetworkType(network_type_);
  trace->AttachReceiver(receiver);
  trace->SetRemoteAudioUnmuted(record.audio_stream);
  trace->SetAudioEnabled(record.local_audio);
  trace->SetRemoteVideoUnmuted(record.video_stream);
  trace->SetVideoEnabled(record.local_video);
  trace->SetExternalAudioSource(record.external_audio);
  trace->SetAudioPushing(record.local_audio);
  trace->SetExternalVideoSource(record.external_video);
  trace->SetVideoPushing(record.local_video);
  trace->SetAutoSubscribe(auto_subscribe_video_ && auto_subscribe_audio_);
  trace->SetStreamId(record.stream_id);
  trace->SetAudioUnmuted(config.sub_audio);
  trace->SetVideoUnmuted(config.sub_video);
  trace->SetSubscribed(receiver != nullptr);
  trace->SetMultiChatMode(multi_chat);
  trace->SetAudioTrackPushed(true);
  trace->SetObserver(event_sink_);
  trace->SetRemoteRtcSessionId(record.remote_session_id);
  trace->SetRemoteOffset(start_ms);
  trace->SetRemoteEventSessionIds(record.first_frame_session_id);
  trace->SetTimeout(first_frame_timeout_ms_);
  trace->Build(reason);
}

void RTCRoom::UpdateRecvTracesMultiChat() {
  std::shared_ptr<RoomFrameTraces> traces = GetRoomFrameTraces(context_, room_id_, user_id_);
  if (!traces) return;
  for (const auto& [id, record] : remote_streams_) {
    if (RecvFrameTrace* trace =
            traces->FindRecvFrameTrace(room_id_, session_id_, record.user_id, record.screen)) {
      trace->SetMultiChatMode(multi_chat_mode_);
    }
  }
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
