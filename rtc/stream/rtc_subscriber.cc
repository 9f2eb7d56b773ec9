#include "rtc/stream/rtc_subscriber.h"

#include <utility>

#include "rtc/engine/event_report_entries.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/signaling/signaling_acks.h"
#include "rtc/signaling/signaling_message.h"
#include "rtc/signaling/signaling_requests.h"
#include "rtc/stream/stream_event_reports.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"

namespace vedodado {

namespace {

using signaling::SignalingAckBase;
using signaling::SignalingRequestBase;

constexpr int32_t kSubscriberEventCallStart = 64;
constexpr int32_t kSubscriberEventStartAck = 65;
constexpr int32_t kSubscriberEventCallStop = 66;
constexpr int32_t kSubscriberEventStopAck = 67;
constexpr int32_t kSubscriberEventCallUpdate = 68;
constexpr int32_t kSubscriberEventUpdateAck = 69;

int32_t SubscriberReportCode(int32_t code) { return code == 200 ? 0 : code; }

std::string SubscriberAppId(const std::shared_ptr<EngineContext>& engine) {
  std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(engine);
  return config ? config->GetAppId() : std::string();
}

// The "streamId" of a pull request of any kind.
std::string PullRequestStreamId(const SignalingRequestBase& request) {
  if (const auto* r = dynamic_cast<const signaling::StartPullStreamRequest*>(&request)) {
    return r->streamId;
  }
  if (const auto* r = dynamic_cast<const signaling::UpdatePullStreamRequest*>(&request)) {
    return r->streamId;
  }
  if (const auto* r = dynamic_cast<const signaling::StopPullStreamRequest*>(&request)) {
    return r->streamId;
  }
  return std::string();
}

}  // namespace

RtcSubscriber::RtcSubscriber(std::shared_ptr<EngineContext> engine,
                             std::shared_ptr<StreamIdentity> stream,
                             std::weak_ptr<StreamSessionMux> mux)
    : RtcBaseStream(std::move(engine), 1, std::move(stream), std::move(mux)) {
  ListenOnWorker(
      kBusEventSignalingAck,
      [](const BusEvent& event) {
        auto ack = GetArg<std::shared_ptr<SignalingAckBase>>(event, "ack_name");
        if (!ack || !*ack) return false;
        const int type = (*ack)->GetType();
        return type == signaling::kAckStartPullStream || type == signaling::kAckUpdatePullStream ||
               type == signaling::kAckStopPullStream;
      },
      [](RtcBaseStream* self, const BusEvent& event) {
        auto* subscriber = static_cast<RtcSubscriber*>(self);
        auto ack = GetArg<std::shared_ptr<SignalingAckBase>>(event, "ack_name");
        auto request = GetArg<std::shared_ptr<SignalingRequestBase>>(event, "request_obj");
        if (!ack || !*ack || !request || !*request) return;
        const SignalingAckBase& a = **ack;
        const SignalingRequestBase& r = **request;
        const bool current = r.eventSessionId == subscriber->stream()->event_session_id();
        switch (a.GetType()) {
          case signaling::kAckStartPullStream:
            if (current) subscriber->OnStartPullStreamAck(a, r);
            break;
          case signaling::kAckUpdatePullStream:
            if (current) {
              subscriber->ReportSignaling(SubscriberReportCode(a.code), a.messageText,
                                          kSubscriberEventUpdateAck, r.eventSessionId,
                                          PullRequestStreamId(r));
            }
            break;
          default:
            subscriber->ReportSignaling(SubscriberReportCode(a.code), r.ToMaskedText(),
                                        kSubscriberEventStopAck, r.eventSessionId,
                                        PullRequestStreamId(r));
            break;
        }
      });
}

RtcSubscriber::~RtcSubscriber() { Invalidate(); }

void RtcSubscriber::SetMediaStream(std::shared_ptr<RemoteMediaStream> media_stream) {
  media_stream_ = std::move(media_stream);
  if (media_stream_) {
    audio_track_ = media_stream_->audio_track();
    video_track_ = media_stream_->video_track();
  }
}

void RtcSubscriber::UpdatePullConfig(const PullChoice& choice) {
  const bool audio = choice.audio != 0;
  const bool video = choice.video != 0;
  if (audio_track_) audio_track_->SetSubscribePreference(audio, video, choice.layer);
  if (video_track_) video_track_->SetSubscribePreference(audio, video, choice.layer);
  signaling::SubscribeConfig fresh;
  if (audio_track_) audio_track_->FillPullConfig(fresh);
  if (video_track_) video_track_->FillPullConfig(fresh);
  if (fresh.video == pull_config_.video && fresh.audio == pull_config_.audio &&
      fresh.spatialLayer == pull_config_.spatialLayer) {
    return;
  }
  pull_config_ = fresh;
  if (connection_down_ == 0 && state_ >= 2) SendUpdateRequest();
}

void RtcSubscriber::StartPull(const StreamStartParams& params) {
  if (start_params_) return;
  start_params_ = params;
  Start();
}

void RtcSubscriber::DropStartParams() {
  start_params_.reset();
  Stop();
}

void RtcSubscriber::ReportFirstFrame(int32_t event_type, int32_t media_type, bool arrived,
                                     const std::string& event_session_id) {
  stream_reports::FirstFrameRecord record;
  record.event_type = event_type;
  record.media_type = media_type;
  record.counter = start_counter_;
  record.trace_type = stream_reports::kFirstFrameSubscribe;
  record.time_ms = pull_start_time_ms_;
  record.arrived = arrived;
  record.event_session_id = event_session_id;
  record.second_flag = true;
  record.stream_id = stream_id();
  stream_reports::ReportRtcFirstFrame(engine_, SessionKey(), record);
}

void RtcSubscriber::Start() {
  if (!start_params_ || connection_down_ != 0 || state_ != kIdle) return;
  MarkStarted();
  if (media_stream_) media_stream_->Start();
  if (std::shared_ptr<StreamSessionMux> mux = mux_.lock()) {
    mux->GetExistingRtpReceiver(stream_, audio_track_.get(), video_track_.get());
    mux->Subscribe(stream_, this, audio_track_.get(), video_track_.get(),
                   stream_->event_session_id());
  }
  ++start_counter_;
  ReportFirstFrame(stream_reports::kFirstFrameBeginRecv, stream_reports::kFirstFrameAudio, false,
                   std::string());
  ReportFirstFrame(stream_reports::kFirstFrameBeginRecv, stream_reports::kFirstFrameVideo, false,
                   std::string());
  pull_start_time_ms_ = StreamWallClockMs();
  audio_pending_ = true;
  video_pending_ = true;
  if (audio_track_) audio_track_->StartFirstFrameWatch(start_counter_);
  if (video_track_) video_track_->StartFirstFrameWatch(start_counter_);
}

void RtcSubscriber::Stop() {
  if (audio_pending_) {
    audio_pending_ = false;
    ReportFirstFrame(stream_reports::kFirstFrameRecvEnd, stream_reports::kFirstFrameAudio, false,
                     std::string());
  }
  if (video_pending_) {
    video_pending_ = false;
    ReportFirstFrame(stream_reports::kFirstFrameRecvEnd, stream_reports::kFirstFrameVideo, false,
                     std::string());
  }
  if (audio_track_) audio_track_->StopFirstFrameWatch();
  if (video_track_) video_track_->StopFirstFrameWatch();
  if (media_stream_) media_stream_->Stop();
  if (std::shared_ptr<StreamSessionMux> mux = mux_.lock()) mux->Unsubscribe(stream_);
  if (connection_down_ == 0 && state_ >= 2) SendStopRequest();
  state_ = kIdle;
}

void RtcSubscriber::SendStartRequest(const std::string& sdp) {
  auto request = std::make_shared<signaling::StartPullStreamRequest>();
  request->connectionId = connection_id_;
  request->appId = SubscriberAppId(engine_);
  request->eventSessionId = stream_->event_session_id();
  request->streamId = stream_id();
  request->timestamp = StreamWallClockMs();
  request->authorization = BuildAuthorization(start_params_ ? start_params_->token : std::string());
  request->sdpInfo.sdp = sdp;
  request->sdpInfo.type = "offer";
  request->params = BuildClientParams();
  request->config = pull_config_;
  request->audio = true;
  request->video = true;
  request->screen = true;
  ReportSignaling(0, request->ToMaskedText(), kSubscriberEventCallStart, request->eventSessionId,
                  request->streamId);
  PostRequestIfConnected(std::move(request));
}

void RtcSubscriber::SendUpdateRequest() {
  auto request = std::make_shared<signaling::UpdatePullStreamRequest>();
  request->connectionId = connection_id_;
  request->appId = SubscriberAppId(engine_);
  request->eventSessionId = stream_->event_session_id();
  request->streamId = stream_id();
  request->config = pull_config_;
  ReportSignaling(0, request->ToMaskedText(), kSubscriberEventCallUpdate, request->eventSessionId,
                  request->streamId);
  PostRequestIfConnected(std::move(request));
}

void RtcSubscriber::SendStopRequest() {
  auto request = std::make_shared<signaling::StopPullStreamRequest>();
  request->appId = SubscriberAppId(engine_);
  request->eventSessionId = stream_->event_session_id();
  request->streamId = stream_id();
  ReportSignaling(0, request->ToMaskedText(), kSubscriberEventCallStop, request->eventSessionId,
                  request->streamId);
  PostRequestIfConnected(std::move(request));
}

void RtcSubscriber::OnStartPullStreamAck(const SignalingAckBase& ack,
                                         const SignalingRequestBase& request) {
  const auto* start = dynamic_cast<const signaling::StartPullStreamRequest*>(&request);
  const std::string pulled = start ? start->streamId : std::string();
  ReportSignaling(SubscriberReportCode(ack.code), ack.messageText, kSubscriberEventStartAck,
                  request.eventSessionId, pulled);
  BusEvent callback(kBusEventRoomError, VD_FROM_HERE);
  callback.AddArg("callback_name", MakeBusArg(CallbackId{kPlayPublicStreamResultCallback}))
      .AddArg("public_stream_id", MakeBusArg(pulled))
      .AddArg("error_code", MakeBusArg(ack.code));
  callback.Post(engine_);
  if (ack.code == 200) {
    MarkAnswered();
    if (const auto* answer = dynamic_cast<const signaling::StartPullStreamAck*>(&ack)) {
      HandleAnswer(answer->relayMessage);
    }
  } else if (ack.code >= 500 && ack.code <= 599) {
    RetryWithBackoff(start ? start->sdpInfo.sdp : std::string());
  }
}

void RtcSubscriber::DescribeStream(StreamInfoMap& streams) const {
  StreamInfoRecord& record = streams[stream_id()];
  record.room_id = stream_->texts[5];
  record.user_id = stream_->texts[6];
  record.stream_id = stream_id();
  record.session_id = stream_->event_session_id();
  record.is_local = false;
  record.is_screen = false;
  record.media_stats = true;
  record.has_audio = true;
  record.has_video = true;
  if (video_track_) video_track_->FillDescription(record);
  if (audio_track_) audio_track_->FillDescription(record);
}

void RtcSubscriber::OnMediaResult(int32_t result) {
  event_report::ReportRtcSubscribe(engine_, std::string(), 0, std::string(), stream_id(),
                                   std::string(), 0, stream_->event_session_id(), MsSinceRequest(),
                                   result != 1 ? 1 : 0, EngineSetting63(), false, std::string());
}

void RtcSubscriber::OnFirstFrame(int32_t media_kind) {
  bool* pending = media_kind == 1 ? &audio_pending_ : media_kind == 2 ? &video_pending_ : nullptr;
  if (!pending || !*pending) return;
  *pending = false;
  ReportFirstFrame(stream_reports::kFirstFrameRecvEnd,
                   media_kind == 1 ? stream_reports::kFirstFrameAudio
                                   : stream_reports::kFirstFrameVideo,
                   true, stream_->event_session_id());
}

}  // namespace vedodado
