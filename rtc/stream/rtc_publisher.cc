#include "rtc/stream/rtc_publisher.h"

#include <utility>

#include "rtc/engine/event_report_entries.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/signaling/signaling_acks.h"
#include "rtc/signaling/signaling_message.h"
#include "rtc/signaling/signaling_pushes.h"
#include "rtc/signaling/signaling_requests.h"
#include "rtc/stream/stream_event_reports.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {

namespace {

using signaling::SignalingAckBase;
using signaling::SignalingEventBase;
using signaling::SignalingRequestBase;

// Signaling events of the push stream's reports.
constexpr int32_t kPublisherEventCallStart = 60;
constexpr int32_t kPublisherEventStartAck = 61;
constexpr int32_t kPublisherEventCallStop = 62;
constexpr int32_t kPublisherEventStopAck = 63;
constexpr int32_t kPublisherEventPushedByOther = 70;

int32_t PublisherReportCode(int32_t code) { return code == 200 ? 0 : code; }

std::string PublisherAppId(const std::shared_ptr<EngineContext>& engine) {
  std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(engine);
  return config ? config->GetAppId() : std::string();
}

}  // namespace

RtcPublisher::RtcPublisher(std::shared_ptr<EngineContext> engine,
                           std::shared_ptr<StreamIdentity> stream,
                           std::weak_ptr<StreamSessionMux> mux)
    : RtcBaseStream(std::move(engine), 0, std::move(stream), std::move(mux)) {
  ListenOnWorker(
      kBusEventSignalingAck,
      [](const BusEvent& event) {
        auto ack = GetArg<std::shared_ptr<SignalingAckBase>>(event, "ack_name");
        if (!ack || !*ack) return false;
        const int type = (*ack)->GetType();
        return type == signaling::kAckStartPushStream || type == signaling::kAckStopPushStream;
      },
      [](RtcBaseStream* self, const BusEvent& event) {
        auto* publisher = static_cast<RtcPublisher*>(self);
        auto ack = GetArg<std::shared_ptr<SignalingAckBase>>(event, "ack_name");
        auto request = GetArg<std::shared_ptr<SignalingRequestBase>>(event, "request_obj");
        if (!ack || !*ack || !request || !*request) return;
        if ((*ack)->GetType() == signaling::kAckStartPushStream) {
          if ((*request)->eventSessionId != publisher->stream()->event_session_id()) return;
          publisher->OnStartPushStreamAck(**ack, **request);
        } else {
          publisher->OnStopPushStreamAck(**ack, **request);
        }
      });
  // "onStreamPushedByOther" is read by the catalogue's push-stream class.
  ListenOnWorker(
      kBusEventSignalingPush,
      [](const BusEvent& event) {
        auto push = GetArg<std::shared_ptr<SignalingEventBase>>(event, "push_name");
        return push && *push && (*push)->GetType() == signaling::kPushOnPushStream;
      },
      [](RtcBaseStream* self, const BusEvent& event) {
        auto push = GetArg<std::shared_ptr<SignalingEventBase>>(event, "push_name");
        if (!push || !*push) return;
        auto* stream_push = dynamic_cast<const signaling::OnPushStreamEvent*>(push->get());
        if (!stream_push) return;
        static_cast<RtcPublisher*>(self)->OnStreamPushedByOther(**push,
                                                                stream_push->stream.streamId);
      });
}

RtcPublisher::~RtcPublisher() { Invalidate(); }

void RtcPublisher::SetMediaStream(std::shared_ptr<LocalMediaStream> media_stream) {
  media_stream_ = std::move(media_stream);
  if (media_stream_) {
    audio_track_ = media_stream_->audio_track();
    video_track_ = media_stream_->video_track();
  }
}

void RtcPublisher::StartPush(const StreamStartParams& params) {
  if (start_params_) return;
  start_params_ = params;
  Start();
}

void RtcPublisher::DropStartParams() {
  start_params_.reset();
  Stop();
}

void RtcPublisher::ReportFirstFrame(int32_t event_type, int32_t media_type, int64_t time_ms,
                                    bool arrived, const std::string& event_session_id) {
  stream_reports::FirstFrameRecord record;
  record.event_type = event_type;
  record.media_type = media_type;
  record.counter = start_counter_;
  record.trace_type = stream_reports::kFirstFramePublish;
  record.time_ms = time_ms;
  record.arrived = arrived;
  record.event_session_id = event_session_id;
  record.source_type = stream_reports::kFirstFrameExternalCapture;
  record.second_flag = true;
  record.stream_id = stream_id();
  stream_reports::ReportRtcFirstFrame(engine_, SessionKey(), record);
}

void RtcPublisher::Start() {
  if (!start_params_ || connection_down_ != 0 || state_ != kIdle) return;
  MarkStarted();
  VD_LOG(kLogInfo) << "RtcPublisher: start, stream_id: " << stream_id()
                   << ", event_session_id: " << stream_->event_session_id();
  if (media_stream_) media_stream_->Start();
  if (std::shared_ptr<StreamSessionMux> mux = mux_.lock()) {
    mux->Publish(stream_, this, audio_track_.get(), video_track_.get(),
                 stream_->event_session_id(), false);
  }
  ++start_counter_;
  ReportFirstFrame(stream_reports::kFirstFrameBeginSend, stream_reports::kFirstFrameAudio,
                   push_start_time_ms_, false, std::string());
  ReportFirstFrame(stream_reports::kFirstFrameBeginSend, stream_reports::kFirstFrameVideo,
                   push_start_time_ms_, false, std::string());
  push_start_time_ms_ = StreamWallClockMs();
  audio_pending_ = true;
  video_pending_ = true;
  if (audio_track_) audio_track_->StartFirstFrameWatch(start_counter_);
  if (video_track_) video_track_->StartFirstFrameWatch(start_counter_);
}

void RtcPublisher::Stop() {
  if (audio_pending_) {
    audio_pending_ = false;
    ReportFirstFrame(stream_reports::kFirstFrameSentEnd, stream_reports::kFirstFrameAudio,
                     push_start_time_ms_, false, std::string());
  }
  if (video_pending_) {
    video_pending_ = false;
    ReportFirstFrame(stream_reports::kFirstFrameSentEnd, stream_reports::kFirstFrameVideo,
                     push_start_time_ms_, false, std::string());
  }
  if (audio_track_) audio_track_->StopFirstFrameWatch();
  if (video_track_) video_track_->StopFirstFrameWatch();
  if (media_stream_) media_stream_->Stop();
  if (std::shared_ptr<StreamSessionMux> mux = mux_.lock()) mux->Unpublish(stream_);
  if (connection_down_ == 0 && state_ >= 2) SendStopRequest();
  state_ = kIdle;
}

void RtcPublisher::SendStartRequest(const std::string& sdp) {
  auto request = std::make_shared<signaling::StartPushStreamRequest>();
  request->connectionId = connection_id_;
  request->appId = PublisherAppId(engine_);
  request->eventSessionId = stream_->event_session_id();
  request->streamId = stream_id();
  request->timestamp = StreamWallClockMs();
  request->authorization = BuildAuthorization(start_params_ ? start_params_->token : std::string());
  request->sdpInfo.sdp = sdp;
  request->sdpInfo.type = "offer";
  request->audio = true;
  request->video = true;
  request->screen = true;
  request->params = BuildClientParams();
  if (audio_track_) audio_track_->FillPushAttributes(request->attributes);
  if (video_track_) video_track_->FillPushAttributes(request->attributes);
  ReportSignaling(0, request->ToMaskedText(), kPublisherEventCallStart, request->eventSessionId,
                  request->streamId);
  PostRequestIfConnected(std::move(request));
}

void RtcPublisher::SendStopRequest() {
  auto request = std::make_shared<signaling::StopPushStreamRequest>();
  request->appId = PublisherAppId(engine_);
  request->streamId = stream_id();
  ReportSignaling(0, request->ToMaskedText(), kPublisherEventCallStop, request->eventSessionId,
                  request->streamId);
  PostRequestIfConnected(std::move(request));
}

void RtcPublisher::OnStartPushStreamAck(const SignalingAckBase& ack,
                                        const SignalingRequestBase& request) {
  const auto* start = dynamic_cast<const signaling::StartPushStreamRequest*>(&request);
  const std::string stream_id_text = start ? start->streamId : std::string();
  VD_LOG(kLogInfo) << "RtcPublisher: startPushStream ack, stream_id: " << stream_id_text
                   << ", code: " << ack.code;
  ReportSignaling(PublisherReportCode(ack.code), ack.messageText, kPublisherEventStartAck,
                  request.eventSessionId, stream_id_text);
  if (ack.code == 200) {
    MarkAnswered();
    if (const auto* answer = dynamic_cast<const signaling::StartPushStreamAck*>(&ack)) {
      HandleAnswer(answer->relayMessage);
    }
  } else if (ack.code >= 500 && ack.code <= 599) {
    RetryWithBackoff(start ? start->sdpInfo.sdp : std::string());
  }
}

void RtcPublisher::OnStopPushStreamAck(const SignalingAckBase& ack,
                                       const SignalingRequestBase& request) {
  const auto* stop = dynamic_cast<const signaling::StopPushStreamRequest*>(&request);
  ReportSignaling(PublisherReportCode(ack.code), request.ToMaskedText(), kPublisherEventStopAck,
                  request.eventSessionId, stop ? stop->streamId : std::string());
}

void RtcPublisher::OnStreamPushedByOther(const SignalingEventBase& push,
                                         const std::string& pushed_stream_id) {
  if (pushed_stream_id != stream_id()) return;
  VD_LOG(kLogInfo) << "RtcPublisher: stream pushed by other, stream_id: " << pushed_stream_id;
  ReportSignaling(0, push.messageText, kPublisherEventPushedByOther, std::string(),
                  pushed_stream_id);
  state_ = kIdle;
  Stop();
  if (observer_) observer_->OnPushStreamStop();
}

void RtcPublisher::DescribeStream(StreamInfoMap& streams) const {
  if (!media_stream_) return;
  if (streams.count(stream_id()) != 0) return;
  StreamInfoRecord record;
  record.room_id = stream_->texts[5];
  record.user_id = stream_->texts[4];
  record.stream_id = stream_id();
  record.session_id = stream_->event_session_id();
  record.publication_id = stream_->texts[7];
  record.is_local = true;
  record.is_screen = stream_->screen == 1;
  record.media_stats = true;
  // Audio sends with both enable values set; video with the first at 0
  // (enabled) and the second set (capturing).
  record.has_audio =
      audio_track_ && audio_track_->EnableValue(0) != 0 && audio_track_->EnableValue(1) != 0;
  record.has_video =
      video_track_ && video_track_->EnableValue(0) == 0 && video_track_->EnableValue(1) != 0;
  streams.emplace(stream_id(), std::move(record));
}

void RtcPublisher::OnMediaResult(int32_t result) {
  event_report::ReportRtcPublish(engine_, std::string(), 0, std::string(), stream_id(),
                                 std::string(), 0, stream_->event_session_id(), MsSinceRequest(),
                                 result != 1 ? 1 : 0, EngineSetting63(), false);
}

void RtcPublisher::OnFirstFrame(int32_t media_kind) {
  bool* pending = media_kind == 1 ? &audio_pending_ : media_kind == 2 ? &video_pending_ : nullptr;
  if (!pending || !*pending) return;
  *pending = false;
  ReportFirstFrame(stream_reports::kFirstFrameSentEnd,
                   media_kind == 1 ? stream_reports::kFirstFrameAudio
                                   : stream_reports::kFirstFrameVideo,
                   push_start_time_ms_, true, stream_->event_session_id());
}

}  // namespace vedodado
