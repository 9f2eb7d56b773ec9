#include "rtc/stream/mux_stream_subscriber.h"

#include <utility>

#include <json/json.h>

#include "rtc/engine/room_event_sink.h"
#include "rtc/media/room_media_state_notifier.h"
#include "rtc/media/pc_session_mux.h"
#include "rtc/media/room_frame_traces.h"
#include "rtc/signaling/signaling_acks.h"
#include "rtc/signaling/signaling_requests.h"
#include "rtc/util/quill_basic_utils.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/vx_message.h"
#include "webrtc/rtc_base/time_utils.h"

namespace vedodado {

namespace {

std::string SubscriberIpTypeText(int32_t ip_type) {
  if (ip_type == 1) return "ipv4";
  if (ip_type == 2) return "ipv6";
  return "both";
}

// The fields the service's configuration is compared on (the fallback
// option is not one of them).
bool SubscriberConfigsDiffer(const signaling::SubscribeConfig& a,
                             const signaling::SubscribeConfig& b) {
  return a.video != b.video || a.audio != b.audio || a.spatialLayer != b.spatialLayer ||
         a.spatialSubLayer != b.spatialSubLayer || a.priority != b.priority ||
         a.temporalLayer != b.temporalLayer || a.framerate != b.framerate;
}

SubscribeInfo SubscriberInfoOf(bool screen, const signaling::SubscribeConfig& config) {
  SubscribeInfo info{};
  info.is_screen = screen;
  info.sub_video = config.video;
  info.sub_audio = config.audio;
  info.video_index = config.spatialLayer;
  return info;
}

}  // namespace

MuxStreamSubscriber::MuxStreamSubscriber(std::shared_ptr<EngineContext> context,
                                         std::shared_ptr<RemoteMediaStream> media_stream,
                                         std::shared_ptr<StreamIdentity> identity,
                                         std::weak_ptr<PCSessionMux> mux,
                                         const StreamSubscriberParams& params)
    : NegotiatedRoomStream(std::move(context), std::move(identity), "down", params.stream_flag,
                        std::move(mux), params.event_sink, params.record.channel_name),
      media_stream_(std::move(media_stream)),
      stream_owner_(params.owner),
      record_(params.record),
      fallback_option_(params.subscribe_fallback_option) {
  SetRoomJoined(params.in_room);
  if (media_stream_) {
    video_track_ = media_stream_->video_track();
    audio_track_ = media_stream_->audio_track();
  }
  if (audio_track_) audio_track_->SetSubscriberObserver(this);
  if (video_track_) {
    video_track_->SetSubscriberObserver(this);
    video_track_->SetRemoteStreamInfo(record_);
  }
  if (engine_context_) {
    config_dispatcher_ = engine_context_->GetComponentAs<EngineConfigDispatcher>(
        kComponentEngineSceneDispatcher2);
  }
  if (config_dispatcher_) config_dispatcher_->AddObserver(&config_observer_);
}

MuxStreamSubscriber::~MuxStreamSubscriber() {
  Invalidate();
  StopSubscribe(true);
  media_stream_.reset();
  if (config_dispatcher_) config_dispatcher_->RemoveObserver(&config_observer_);
  // The tracks are shared with the media manager and may outlive us.
  if (audio_track_) audio_track_->SetSubscriberObserver(nullptr);
  if (video_track_) video_track_->SetSubscriberObserver(nullptr);
}

void MuxStreamSubscriber::SubscriberConfigObserver::OnEngineConfig(const VXMessage& config) {
  // Item 19: whether update requests also tell the multiplexer about video.
  if (std::optional<bool> report = config.get_bool(19)) {
    owner_->report_video_subscribe_status_ = *report;
  }
}

StreamMediaTrack* MuxStreamSubscriber::TrackOfKind(int32_t kind) const {
  if (kind == 1) return audio_track_.get();
  if (kind == 2) return video_track_.get();
  return nullptr;
}

void MuxStreamSubscriber::SetMediaControlValue(int32_t kind, int32_t value) {
  if (StreamMediaTrack* track = TrackOfKind(kind)) {
    track->SetMediaControlValue(static_cast<uint16_t>(value & 0xFFFF));
  }
}

void MuxStreamSubscriber::ResetMediaControlValue(int32_t kind) {
  if (StreamMediaTrack* track = TrackOfKind(kind)) track->ResetMediaControlValue();
}

void MuxStreamSubscriber::AddTimeSinceStamp(int32_t kind) {
  if (kind == 2 && video_track_) video_track_->AddTimeSinceStamp();
}

void MuxStreamSubscriber::TakeTimeStamp(int32_t kind) {
  if (kind == 2 && video_track_) video_track_->TakeTimeStamp();
}

void MuxStreamSubscriber::SetVideoReceiveMode(int32_t mode) {
  if (!video_track_) return;
  video_track_->SetReceiveMode(mode == 1 || mode == 2 ? mode : 0);
}

void MuxStreamSubscriber::ApplyRemoteSDP(const signaling::RelayMessage& answer, int32_t track_type,
                                         bool is_dummy) {
  if (std::shared_ptr<PCSessionMux> mux = LockMux()) {
    const int32_t selection = media_stream_ ? media_stream_->VideoDecoderSelection() : 0;
    if (selection != 0) {
      mux->SetStreamVideoDecoderConfig(Text(kRoomStreamMediaStreamId), selection);
    }
  }
  StreamNegotiation::ApplyRemoteSDP(answer, track_type, is_dummy);
}

void MuxStreamSubscriber::OnNegotiationFailed() {
  MediaStateObserver* tracker = stream_owner_ ? stream_owner_->remote_media_state_tracker() : nullptr;
  if (!tracker) return;
  // Each requested media kind fails on the tracker's result of that kind.
  if (sent_config_.video) {
    tracker->OnRemoteVideoSubscribeResult(record_.user_id, Text(kRoomStreamMediaStreamId), false);
  }
  if (sent_config_.audio) {
    tracker->OnRemoteAudioSubscribeResult(record_.user_id, Text(kRoomStreamMediaStreamId), false);
  }
}

void MuxStreamSubscriber::LogLine(const char* label, const std::string* raw_msg) {
  VD_LOG_TAG(kLogInfo, "StreamSubscribe")
      << label << Text(kRoomStreamRoomId) << ", user_id:" << Text(kRoomStreamUserId)
      << ", session_id:" << Text(kRoomStreamRoomSessionId)
      << ", event_session_id:" << Text(kRoomStreamEventSessionId)
      << (raw_msg ? ", ack.raw_msg:" : "") << (raw_msg ? *raw_msg : std::string());
}

signaling::SubscribeConfig MuxStreamSubscriber::ReadTrackConfig() const {
  signaling::SubscribeConfig config;
  if (audio_track_) audio_track_->FillPullConfig(config);
  if (video_track_) video_track_->FillPullConfig(config);
  return config;
}

void MuxStreamSubscriber::GiveTracksConfig(const SubscribeConfiguration& config,
                                           int32_t media_type) {
  if (audio_track_ && (media_type & 1) != 0) {
    audio_track_->SetSubscribePreference(config.sub_audio, config.sub_video, config.video_index);
  }
  if (video_track_ && (media_type & 2) != 0) {
    video_track_->SetSubscribePreference(config.sub_audio, config.sub_video, config.video_index);
  }
}

int32_t MuxStreamSubscriber::Subscribe(const SubscribeConfiguration& config, int32_t media_type) {
  if (state() != 0) {
    UpdateSubscribeConfig(config);
    return -1;
  }
  if (std::shared_ptr<RoomEventSink> sink = LockSink()) {
    sink->onSubscribe(record_.user_id.c_str(), false);
  }
  media_mask_ = static_cast<uint32_t>(media_type);
  GiveTracksConfig(config, 3);
  RestartNegotiation();
  return 0;
}

void MuxStreamSubscriber::RestartNegotiation() {
  PrepareSession(std::string());
  StartCreateSessionDescription();
}

void MuxStreamSubscriber::PrepareSession(const std::string& text) {
  StreamNegotiation::PrepareSession(text);
  if (std::shared_ptr<RoomFrameTraces> traces = GetRoomFrameTraces(
          engine_context_, Text(kRoomStreamRoomId), Text(kRoomStreamLocalUserId))) {
    if (RecvFrameTrace* trace =
            traces->FindRecvFrameTrace(Text(kRoomStreamRoomId), Text(kRoomStreamRoomSessionId),
                                       Text(kRoomStreamUserId), StreamNegotiation::is_screen())) {
      trace->SetPcSessionId(Text(kRoomStreamEventSessionId));
    }
  }
  if (media_stream_) {
    media_stream_->SetStreamId(Text(kRoomStreamMediaStreamId));
    media_stream_->Start();
  }
  if (std::shared_ptr<PCSessionMux> mux = LockMux()) {
    mux->GetExistingRtpReceiver(Text(kRoomStreamMediaStreamId),
                                dynamic_cast<AudioReceiveStreamObserver*>(audio_track_.get()),
                                dynamic_cast<VideoReceiveStreamObserver*>(video_track_.get()));
  }
}

void MuxStreamSubscriber::CreateOffer() {
  std::shared_ptr<PCSessionMux> mux = LockMux();
  if (!mux || Text(kRoomStreamMediaStreamId).empty()) return;
  if (!local_sdp_.empty()) {
    local_sdp_.clear();
    mux->Unsubscribe(Text(kRoomStreamMediaStreamId));
  }
  mux->Subscribe(Text(kRoomStreamMediaStreamId), this,
                 dynamic_cast<AudioReceiveStreamObserver*>(audio_track_.get()),
                 dynamic_cast<VideoReceiveStreamObserver*>(video_track_.get()),
                 Text(kRoomStreamEventSessionId));
}

void MuxStreamSubscriber::SendStartRequest() {
  if (state() != 2) return;
  SetState(3);
  SendSubscribeMessage(true, true);
}

void MuxStreamSubscriber::SendSubscribeMessage(bool video, bool audio) {
  LogLine("SendSubscribeMessage, room_id:");
  sent_config_ = ReadTrackConfig();
  auto request = std::make_shared<signaling::SubscribeRequest>();
  request->roomId = Text(kRoomStreamRoomId);
  request->sessionId = Text(kRoomStreamRoomSessionId);
  request->eventSessionId = Text(kRoomStreamEventSessionId);
  request->audio = record_.audio && (media_mask_ & 1) != 0 && audio;
  request->video = record_.video && (media_mask_ & 2) != 0 && video;
  request->data = true;
  request->screen = record_.screen;
  request->streamId = Text(kRoomStreamMediaStreamId);
  request->ipType = SubscriberIpTypeText(ip_type_);
  if (std::shared_ptr<PCSessionMux> mux = LockMux()) {
    request->peerConnectionId = mux->GetPeerConnectionId();
  }
  request->sdpInfo.sdp = local_sdp_;
  request->sdpInfo.type = "offer";
  request->sdpInfo.mode = 1;
  request->config = sent_config_;
  request->config.fallbackOption = fallback_option_;
  VD_LOG_TAG(kLogInfo, "StreamSubscribe")
      << "SendSubscribeMessage, video_index:" << sent_config_.spatialLayer
      << ", sub_video_index: " << sent_config_.spatialSubLayer
      << ", is screen:" << StreamNegotiation::is_screen();
  request_time_ns_ = RoomStreamNowNs();
  subscribe_time_ms_ = request_time_ns_ / 1000000;
  if (audio_track_) audio_track_->SetSubscribeTime(subscribe_time_ms_);
  if (video_track_) video_track_->SetSubscribeTime(subscribe_time_ms_);
  ReportRequest(0, "call-subscribe", JsonToString(request->ToJson()),
                (request_time_ns_ - start_time_ns_) / 1000000);
  if (std::shared_ptr<RoomStats> stats = LockRoomStats()) {
    StreamTraceRecord record = TraceRecord();
    record.time_ms = rtc::TimeUTCMillis();
    stats->AddRecvStreamTrace(record);
  }
  if (room_joined_) PostRequest(std::move(request));
  if (video_track_) video_track_->ReapplySelectedVideoLayer();
}

void MuxStreamSubscriber::SendUnSubscribeMessage(bool unsub_video, bool unsub_audio) {
  VD_LOG_TAG(kLogInfo, "StreamSubscribe")
      << "SendUnSubscribeMessage, room_id:" << Text(kRoomStreamRoomId)
      << ", unsub_video:" << unsub_video << ", unsub_audio:" << unsub_audio;
  auto request = std::make_shared<signaling::UnsubscribeRequest>();
  request->roomId = Text(kRoomStreamRoomId);
  request->sessionId = Text(kRoomStreamRoomSessionId);
  request->eventSessionId = Text(kRoomStreamEventSessionId);
  request->streamId = record_.stream_id;
  request->video = unsub_video;
  request->audio = unsub_audio;
  ReportRequest(0, "call-unsubscribe", Text(kRoomStreamMediaStreamId), 0);
  PostRequest(std::move(request));
}

void MuxStreamSubscriber::OnSignalingSubscribeAck(const signaling::SignalingAckBase& ack,
                                                  const signaling::SignalingRequestBase& request) {
  LogLine("OnSignalingSubscribeAck, room_id:", &ack.messageText);
  if (request.eventSessionId != Text(kRoomStreamEventSessionId)) return;
  const auto* subscribe_ack = dynamic_cast<const signaling::SubscribeAck*>(&ack);
  const auto* subscribe_request = dynamic_cast<const signaling::SubscribeRequest*>(&request);
  const signaling::SubscribeConfig requested =
      subscribe_request ? subscribe_request->config : signaling::SubscribeConfig();
  SetState(4);
  ReportAck(ack.code, std::string(), ack.messageText, "subscribe", &request_time_ns_);
  const int32_t code = ack.code;
  const SubscribeInfo info = SubscriberInfoOf(StreamNegotiation::is_screen(), requested);
  if (code >= 500 && code <= 599) {
    RetryRequest(code);
  } else if (code == 200) {
    ResetRetry();
    if (!Text(kRoomStreamMediaStreamId).empty()) {
      if (std::shared_ptr<RoomEventSink> sink = LockSink()) {
        sink->onStreamSubscribed(0, record_.user_id.c_str(), info);
      }
    }
    if (SubscriberConfigsDiffer(sent_config_, requested)) SendUpdateSubscribeMessage();
  } else if (code == 425) {
    if (std::shared_ptr<RoomEventSink> sink = LockSink()) {
      sink->onStreamSubscribed(3, record_.user_id.c_str(), info);
      sink->OnError(-1070);
      sink->OnStreamStateChanged(Text(kRoomStreamRoomId).c_str(), record_.user_id.c_str(), -1070,
                                 "");
    }
  }
  OnRequestFailed(code);
  if (code == 200 && subscribe_ack && !subscribe_ack->relayMessage.type.empty() &&
      (media_mask_ & 2) != 0) {
    ApplyRemoteSDP(subscribe_ack->relayMessage, 3, false);
  } else if (code == 425 && stream_owner_) {
    stream_owner_->OnSubscribeRefused(Text(kRoomStreamMediaStreamId));
  }
}

void MuxStreamSubscriber::OnRequestFailed(int32_t code) {
  StreamNegotiation::OnRequestFailed(code);
  std::shared_ptr<RoomEventSink> sink = LockSink();
  if (!sink) return;
  int32_t public_code = 0;
  bool warning = true;
  if (code >= 500 && code <= 599) {
    public_code = -2004;
  } else if (code == 403) {
    public_code = -1003;
    warning = false;
  } else if (code == 404) {
    public_code = -2003;
  } else if (code == 414) {
    public_code = -2007;
  } else {
    return;
  }
  OnNegotiationFailed();
  if (warning) {
    sink->onRoomWarning(public_code);
  } else {
    sink->OnError(public_code);
  }
  sink->OnStreamStateChanged(Text(kRoomStreamRoomId).c_str(), record_.user_id.c_str(),
                             public_code, "");
}

void MuxStreamSubscriber::OnSignalingUnSubscribeAck(
    const signaling::SignalingAckBase& ack, const signaling::SignalingRequestBase& request) {
  LogLine("OnSignalingUnSubscribeAck, room_id:", &ack.messageText);
  ReportAck(ack.code, std::string(), ack.messageText, "unsubscribe", &request.sendTime);
}

void MuxStreamSubscriber::OnSignalingPushStream(int32_t media_type,
                                                const SubscribeConfiguration& config,
                                                const signaling::RelayMessage& message,
                                                const std::string& event_session_id) {
  VD_LOG_TAG(kLogInfo, "StreamSubscribe") << "OnSignalingPushStream, room_id:"
                                          << Text(kRoomStreamRoomId)
                                          << ", media_type:" << media_type;
  std::shared_ptr<PCSessionMux> mux = LockMux();
  if (!mux || Text(kRoomStreamMediaStreamId).empty()) {
    VD_LOG_TAG(kLogError, "StreamSubscribe") << "OnSignalingPushStream error, stream_id:"
                                             << Text(kRoomStreamMediaStreamId);
    return;
  }
  // The state changes without a notification.
  StreamNegotiation::ForceState(4);
  request_time_ns_ = RoomStreamNowNs();
  if (media_type == 1) identity_->texts[kRoomStreamAudioSessionId] = event_session_id;
  SyncSubscribeConfig(media_type, config);
  PrepareSession(event_session_id);
  mux->AddSubscribeStream(Text(kRoomStreamMediaStreamId), this,
                          dynamic_cast<AudioReceiveStreamObserver*>(audio_track_.get()),
                          dynamic_cast<VideoReceiveStreamObserver*>(video_track_.get()),
                          Text(kRoomStreamEventSessionId));
  media_mask_ |= static_cast<uint32_t>(media_type);
  ApplyRemoteSDP(message, media_type, false);
}

void MuxStreamSubscriber::OnSignalingAddSubTrack(int32_t media_type,
                                                 const signaling::RelayMessage& message,
                                                 const std::string& event_session_id) {
  VD_LOG_TAG(kLogInfo, "StreamSubscribe") << "OnSignalingAddSubTrack, room_id:"
                                          << Text(kRoomStreamRoomId)
                                          << ", media_type:" << media_type;
  if (!LockMux() || Text(kRoomStreamMediaStreamId).empty()) {
    VD_LOG_TAG(kLogError, "StreamSubscribe") << "OnSignalingAddSubTrack error, stream_id:"
                                             << Text(kRoomStreamMediaStreamId);
    return;
  }
  media_mask_ |= static_cast<uint32_t>(media_type);
  identity_->texts[kRoomStreamAudioSessionId] = event_session_id;
  ApplyRemoteSDP(message, media_type, false);
}

void MuxStreamSubscriber::OnSignalingRemoveSubTrack(int32_t media_type,
                                                    const signaling::RelayMessage& message) {
  VD_LOG_TAG(kLogInfo, "StreamSubscribe") << "OnSignalingRemoveSubTrack, room_id:"
                                          << Text(kRoomStreamRoomId)
                                          << ", media_type:" << media_type;
  if (!LockMux() || Text(kRoomStreamMediaStreamId).empty()) {
    VD_LOG_TAG(kLogError, "StreamSubscribe") << "OnSignalingRemoveSubTrack error, stream_id:"
                                             << Text(kRoomStreamMediaStreamId);
    return;
  }
  media_mask_ &= ~static_cast<uint32_t>(media_type);
  ApplyRemoteSDP(message, media_type, true);
  identity_->texts[kRoomStreamAudioSessionId].clear();
}

int32_t MuxStreamSubscriber::StopSubscribe(bool send_unsubscribe) {
  if (!IsNegotiating()) return -1;
  if (std::shared_ptr<PCSessionMux> mux = LockMux()) {
    local_sdp_.clear();
    mux->Unsubscribe(Text(kRoomStreamMediaStreamId));
  }
  if (std::shared_ptr<RoomEventSink> sink = LockSink()) {
    sink->onUnSubscribe(record_.user_id.c_str(), true);
  }
  if (send_unsubscribe) {
    SendUnSubscribeMessage((media_mask_ & 2) != 0, (media_mask_ & 1) != 0);
  }
  if (media_stream_) media_stream_->Stop();
  return StopNegotiation();
}

int32_t MuxStreamSubscriber::SubscribeVideoWithOffer(const SubscribeConfiguration& config,
                                                     const std::string& offer) {
  if (offer.empty() || (media_mask_ & 2) != 0) {
    UpdateSubscribeConfig(config);
    return 0;
  }
  if (media_stream_) media_stream_->Start();
  local_sdp_ = offer;
  media_mask_ |= 2;
  GiveTracksConfig(config, 3);
  SendSubscribeMessage(true, false);
  return 0;
}

void MuxStreamSubscriber::RemoveVideoSubscription() {
  media_mask_ &= ~2u;
  SendUnSubscribeMessage(true, false);
  if (std::shared_ptr<PCSessionMux> mux = LockMux()) {
    signaling::RelayMessage removal;
    removal.type = "answer";
    removal.peerConnectionId = mux->GetPeerConnectionId();
    removal.sequenceId = 0;
    ApplyRemoteSDP(removal, 2, true);
  }
  if (media_stream_) media_stream_->Stop();
}

// ----- subscribe configuration ---------------------------------------------

void MuxStreamSubscriber::UpdateSubscribeConfig(const SubscribeConfiguration& config) {
  VD_LOG_TAG(kLogInfo, "StreamSubscribe")
      << "UpdateSubscribeConfig, sub_video:" << config.sub_video
      << ", sub_audio:" << config.sub_audio << ", video_index:" << config.video_index
      << ", priority:" << config.priority << ", svc_layer:" << config.svc_layer
      << ", frame_rate:" << config.frame_rate << ", sub_video_index:" << config.sub_video_index
      << ", sub_width:" << config.sub_width << ", sub_height:" << config.sub_height;
  GiveTracksConfig(config, 3);
  if (state() < 3) return;
  const signaling::SubscribeConfig fresh = ReadTrackConfig();
  if (!SubscriberConfigsDiffer(fresh, sent_config_)) return;
  sent_config_ = fresh;
  SendUpdateSubscribeMessage();
}

void MuxStreamSubscriber::SyncSubscribeConfig(int32_t media_type,
                                              const SubscribeConfiguration& config) {
  VD_LOG_TAG(kLogInfo, "StreamSubscribe")
      << "SyncSubscribeConfig, sub_video:" << config.sub_video
      << ", sub_audio:" << config.sub_audio << ", video_index:" << config.video_index
      << ", priority:" << config.priority << ", svc_layer:" << config.svc_layer
      << ", frame_rate:" << config.frame_rate << ", sub_video_index:" << config.sub_video_index
      << ", sub_width:" << config.sub_width << ", sub_height:" << config.sub_height
      << ", media_type:" << media_type;
  GiveTracksConfig(config, media_type);
  if (media_type != 3 || state() <= 3) return;
  sent_config_ = ReadTrackConfig();
  SendUpdateSubscribeMessage();
}

void MuxStreamSubscriber::OnTrackSubscribeConfigChanged() {
  const signaling::SubscribeConfig fresh = ReadTrackConfig();
  if (state() < 4) return;
  sent_config_ = fresh;
  SendUpdateSubscribeMessage();
}

void MuxStreamSubscriber::SendUpdateSubscribeMessage() {
  auto request = std::make_shared<signaling::UpdateSubscribeRequest>();
  request->roomId = Text(kRoomStreamRoomId);
  request->sessionId = Text(kRoomStreamRoomSessionId);
  request->eventSessionId = Text(kRoomStreamEventSessionId);
  request->streamList.push_back(Text(kRoomStreamMediaStreamId));
  request->config = sent_config_;
  request->config.fallbackOption = -1;
  VD_LOG_TAG(kLogInfo, "StreamSubscribe")
      << "SendUpdateSubscribeMesage, room_id:" << Text(kRoomStreamRoomId)
      << ", framerate:" << sent_config_.framerate << ", video_index:" << sent_config_.spatialLayer
      << ", sub_video_index:" << sent_config_.spatialSubLayer
      << ", is screen:" << StreamNegotiation::is_screen();
  ReportRequest(0, "call-updateSubscribe", JsonToString(request->ToJson()), 0);
  const bool video = request->config.video;
  if (room_joined_) PostRequest(std::move(request));
  if (report_video_subscribe_status_) {
    if (std::shared_ptr<PCSessionMux> mux = LockMux()) {
      mux->OnVideoSubscribeStatusUpdated(Text(kRoomStreamMediaStreamId), video);
    }
  }
  if (video_track_) {
    video_track_->ReapplySelectedVideoLayer();
    video_track_->UpdateSubscribeVideoParams2Vexa();
  }
}

void MuxStreamSubscriber::OnSignalingUpdateSubAck(const signaling::SignalingAckBase& ack,
                                                  const signaling::SignalingRequestBase& request) {
  const auto* update = dynamic_cast<const signaling::UpdateSubscribeRequest*>(&request);
  const signaling::SubscribeConfig requested =
      update ? update->config : signaling::SubscribeConfig();
  VD_LOG_TAG(kLogInfo, "StreamSubscribe")
      << "OnSignalingUpdateSubAck, room_id:" << Text(kRoomStreamRoomId)
      << ", user_id:" << Text(kRoomStreamUserId)
      << ", session_id:" << Text(kRoomStreamRoomSessionId)
      << ", event_session_id: " << Text(kRoomStreamEventSessionId)
      << ", ack.raw_msg:" << ack.messageText << ", req.video_index:" << requested.spatialLayer
      << ", req.svc_layer:" << requested.temporalLayer << ", req.framerate:" << requested.framerate;
  SubscribeInfo info = SubscriberInfoOf(StreamNegotiation::is_screen(), requested);
  info.priority = requested.priority;
  const int64_t sent = request.sendTime;
  ReportAck(ack.code, std::string(), ack.messageText, "updateSubscribe", &sent);
  if (ack.code >= 500 && ack.code <= 599) {
    SendUpdateSubscribeMessage();
  } else if (ack.code == 200 && !Text(kRoomStreamMediaStreamId).empty()) {
    if (std::shared_ptr<RoomEventSink> sink = LockSink()) {
      sink->onStreamSubscribed(0, record_.user_id.c_str(), info);
    }
  }
  OnRequestFailed(ack.code);
}

// ----- the room's other calls ------------------------------------------------

void MuxStreamSubscriber::UpdateStreamArribute(const RemoteStreamRecord& record) {
  VD_LOG_TAG(kLogInfo, "StreamSubscribe")
      << "UpdateRemoteStreamArribute, room_id:" << Text(kRoomStreamRoomId)
      << ", arr.stream_id:" << Text(kRoomStreamMediaStreamId);
  record_ = record;
  if (video_track_) video_track_->SetRemoteStreamInfo(record_);
  if (std::shared_ptr<RoomStats> stats = LockRoomStats()) {
    stats->UpdateRecvStreamInfo(RecvTraceRecord());
  }
}

void MuxStreamSubscriber::EnableAudioTrack(bool enable) {
  audio_enabled_ = enable;
  if (audio_track_) {
    audio_track_->SetSubscribePreference(enable, (media_mask_ & 2) != 0, sent_config_.spatialLayer);
  }
}

void MuxStreamSubscriber::SetSpeaking(bool speaking, int32_t level) {
  speaking_ = speaking;
  speaking_level_ = level;
}

void MuxStreamSubscriber::SetAudioSyncPair(const std::string& audio_user_id,
                                           const std::string& audio_stream_id) {
  audio_sync_user_id_ = audio_user_id;
  audio_sync_stream_id_ = audio_stream_id;
}

void MuxStreamSubscriber::OnSubscribeMediaReady(int32_t kind) {
  remote_sdp_applied_ = true;
  ReportMediaReady(kind);
  NotifySuccess();
}

void MuxStreamSubscriber::AddStats(std::map<std::string, std::string>& stats) {
  Json::Value entry(Json::objectValue);
  entry["room_id"] = Text(kRoomStreamRoomId);
  entry["local_user_id"] = Text(kRoomStreamLocalUserId);
  entry["session_id"] = Text(kRoomStreamRoomSessionId);
  entry["media_stream_id"] = Text(kRoomStreamMediaStreamId);
  entry["stream_id"] = record_.stream_id;
  entry["user_id"] = record_.user_id;
  entry["event_session_id"] = Text(kRoomStreamEventSessionId);
  entry["is_screen"] = StreamNegotiation::is_screen();
  entry["answer_applied"] = remote_sdp_applied_;
  entry["join_config"] = join_config_;
  entry["audio"] = record_.audio_stream && record_.local_audio && sent_config_.audio;
  entry["video"] = record_.video_stream && record_.local_video && sent_config_.video;
  entry["direction"] = 1;
  entry["receive_counters"] = 0;
  entry["remote_audio_off"] = record_.audio_stream ? 0 : 1;
  entry["audio_unsubscribed"] = sent_config_.audio ? 0 : 1;
  entry["media_mask"] = media_mask_;
  if (video_track_) video_track_->FillStreamStats(entry);
  if (audio_track_) audio_track_->FillStreamStats(entry);
  stats[stream_id()] = JsonToString(entry);
}

// ----- trace notifications: each logs its line and tells the room's trace.

void MuxStreamSubscriber::NotifyInit() {
  LogLine("NotifyInit, room_id:");
  if (std::shared_ptr<RoomStats> stats = LockRoomStats()) {
    stats->OnRecvStreamInit(RecvTraceRecord());
  }
}

void MuxStreamSubscriber::NotifySuccess() {
  LogLine("NotifySuccess, room_id:");
  if (std::shared_ptr<RoomStats> stats = LockRoomStats()) {
    stats->OnRecvStreamSuccess(RecvTraceRecord());
  }
}

void MuxStreamSubscriber::NotifySetRemoteAnswerSdpFailed() {
  LogLine("NotifySetRemoteAnswerSdpFailed, room_id:");
  if (std::shared_ptr<RoomStats> stats = LockRoomStats()) stats->OnRecvStreamFail(TraceRecord(2));
}

void MuxStreamSubscriber::NotifyIceFailed() {
  LogLine("NotifyIceFailed, room_id:");
  if (std::shared_ptr<RoomStats> stats = LockRoomStats()) stats->OnRecvStreamFail(TraceRecord(3));
}

void MuxStreamSubscriber::NotifyStreamFailed() {
  LogLine("NotifyStreamFailed, room_id:");
  if (std::shared_ptr<RoomStats> stats = LockRoomStats()) stats->OnRecvStreamFail(TraceRecord(4));
}

void MuxStreamSubscriber::NotifyStreamStateChange(int32_t /*state*/) {
  LogLine("NotifyStreamStateChange, room_id:");
  if (std::shared_ptr<RoomStats> stats = LockRoomStats()) {
    stats->OnRecvStreamState(RecvTraceRecord());
  }
}

StreamTraceRecord MuxStreamSubscriber::RecvTraceRecord() const {
  StreamTraceRecord record = TraceRecord();
  record.stream_info = std::make_shared<const RemoteStreamRecord>(record_);
  return record;
}

}  // namespace vedodado
