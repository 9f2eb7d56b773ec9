#include "rtc/stream/mux_stream_publisher.h"

#include <utility>

#include <json/json.h>

#include "rtc/engine/room_event_sink.h"
#include "rtc/media/pc_session_mux.h"
#include "rtc/signaling/signaling_acks.h"
#include "rtc/signaling/signaling_requests.h"
#include "rtc/util/api_names.h"
#include "rtc/util/quill_basic_utils.h"
#include "rtc/util/rtc_event_reports.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_log.h"
#include "webrtc/rtc_base/time_utils.h"

namespace vedodado {

namespace {

constexpr uint32_t kPublisherApiCallEvent = 0x10001;
constexpr int32_t kPublisherApiMuteLocalVideo = 52;

std::string PublisherIpTypeText(int32_t ip_type) {
  if (ip_type == 0) return std::string();
  if (ip_type == 1) return "ipv4";
  if (ip_type == 2) return "ipv6";
  return "both";
}

}  // namespace

MuxStreamPublisher::MuxStreamPublisher(std::shared_ptr<EngineContext> context,
                                       std::shared_ptr<LocalMediaStream> media_stream,
                                       std::shared_ptr<StreamIdentity> identity,
                                       std::weak_ptr<PCSessionMux> mux,
                                       const StreamPublisherParams& params)
    : NegotiatedRoomStream(context, std::move(identity), "up", params.stream_flag, std::move(mux),
                        params.event_sink, params.channel_name),
      local_media_stream_(std::move(media_stream)),
      stream_owner_(params.owner) {
  if (local_media_stream_) {
    video_track_ = local_media_stream_->video_track();
    audio_track_ = local_media_stream_->audio_track();
  }
  if (audio_track_) audio_track_->SetPublisherObserver(this);
  if (video_track_) video_track_->SetPublisherObserver(this);
  SetRoomJoined(params.in_room);
}

MuxStreamPublisher::~MuxStreamPublisher() {
  // No resend runs any more; a publisher still negotiating withdraws its
  // stream.
  Invalidate();
  StopPublish(true);
  // The tracks are shared with the media manager and may outlive us.
  if (audio_track_) audio_track_->SetPublisherObserver(nullptr);
  if (video_track_) video_track_->SetPublisherObserver(nullptr);
}

void MuxStreamPublisher::LogLine(const char* label, int32_t level) {
  VD_LOG_TAG(level, "StreamPublish") << label << Text(kRoomStreamRoomId)
                                     << ", user_id:" << Text(kRoomStreamUserId)
                                     << ", session_id:" << Text(kRoomStreamRoomSessionId)
                                     << ", event_session_id:" << Text(kRoomStreamEventSessionId);
}

int32_t MuxStreamPublisher::StartPublish() {
  if (state() == 0) {
    RestartNegotiation();
    return 0;
  }
  LogLine("StreamPublisher Start Return, room_id:", kLogError);
  ReportRtcInvokeStatus(engine_context_, Text(kRoomStreamRoomId), std::to_string(state()), 0,
                        "Start::Return", Text(kRoomStreamServerId), 0);
  return -1;
}

void MuxStreamPublisher::RestartNegotiation() {
  PrepareSession(std::string());
  if (local_media_stream_) local_media_stream_->Start();
  StartCreateSessionDescription();
}

void MuxStreamPublisher::CreateOffer() {
  local_sdp_.clear();
  std::shared_ptr<PCSessionMux> mux = LockMux();
  if (!mux || !local_media_stream_) return;
  mux->Unpublish(Text(kRoomStreamMediaStreamId));
  mux->Publish(Text(kRoomStreamMediaStreamId), this,
               dynamic_cast<AudioSendStreamObserver*>(audio_track_.get()),
               dynamic_cast<VideoSendStreamObserver*>(video_track_.get()),
               Text(kRoomStreamEventSessionId), is_screen());
}

void MuxStreamPublisher::SendStartRequest() {
  if (state() != 2) return;
  SetState(3);
  SendPublishMessage();
}

void MuxStreamPublisher::FillAttributes(signaling::StreamDescription& attributes) const {
  attributes.audioSyncClientId = audio_sync_client_id_;
  attributes.audiostream = (media_flags_ & 0xFF) != 0;
  attributes.videostream = (media_flags_ >> 8) != 0;
  if (audio_track_) audio_track_->FillPushAttributes(attributes);
  if (video_track_) video_track_->FillPushAttributes(attributes);
}

void MuxStreamPublisher::SendPublishMessage() {
  LogLine("SendPublishMessage, room_id:", kLogInfo);
  attributes_dirty_ = false;
  auto request = std::make_shared<signaling::PublishRequest>();
  request->connectionId = conn_id_;
  request->roomId = Text(kRoomStreamRoomId);
  request->sessionId = Text(kRoomStreamRoomSessionId);
  request->eventSessionId = Text(kRoomStreamEventSessionId);
  request->audio = true;
  request->video = true;
  request->data = true;
  request->screen = is_screen();
  request->streamId = Text(kRoomStreamServerId);
  request->state = "relay";
  request->ipType = PublisherIpTypeText(ip_type_);
  if (std::shared_ptr<PCSessionMux> mux = LockMux()) {
    request->peerConnectionId = mux->GetPeerConnectionId();
  }
  request->sdpInfo.sdp = local_sdp_;
  request->sdpInfo.type = "offer";
  request->sdpInfo.msid = Text(kRoomStreamMediaStreamId);
  request->sdpInfo.mode = 1;
  FillAttributes(request->attributes);
  request->attributes.channelName = channel_name_;
  if (StreamNegotiation::stream_flag() != 1) {
    request->attributes.streamFlag = StreamNegotiation::stream_flag();
  }
  const OfferSourceSsrcs ssrcs = ExtractSourceSsrcs(local_sdp_, Text(kRoomStreamMediaStreamId));
  request->attributes.sourceSSRCs.audio = ssrcs.audio;
  request->attributes.sourceSSRCs.audioRtx = ssrcs.audio_rtx;
  request->attributes.sourceSSRCs.video = ssrcs.video;
  request->attributes.sourceSSRCs.videoRtx = ssrcs.video_rtx;
  request->attributes.sourceSSRCs.kind = "ssrc";
  request->initStreamId = Text(kRoomStreamMediaStreamId);
  request->sharedClientId = shared_client_id_;
  request->sharedStreamId = shared_stream_id_;
  request_time_ns_ = RoomStreamNowNs();
  ReportRequest(0, "call-publish", JsonToString(request->ToJson()),
                (request_time_ns_ - start_time_ns_) / 1000000);
  if (std::shared_ptr<RoomStats> stats = LockRoomStats()) {
    StreamTraceRecord record = TraceRecord();
    record.time_ms = rtc::TimeUTCMillis();
    stats->AddSendStreamTrace(record);
  }
  if (room_joined_) PostRequest(std::move(request));
}

void MuxStreamPublisher::OnSignalingPublishAck(const signaling::SignalingAckBase& ack,
                                               const signaling::SignalingRequestBase& request) {
  LogLine("OnSignalingPublishAck, room_id:", kLogInfo);
  if (request.eventSessionId != Text(kRoomStreamEventSessionId)) {
    VD_LOG_TAG(kLogError, "StreamPublish")
        << "OnSignalingPublishAck error, room_id:" << Text(kRoomStreamRoomId)
        << ", event_session_id:" << Text(kRoomStreamEventSessionId)
        << ", req event_session_id:" << request.eventSessionId;
    return;
  }
  const auto* publish_ack = dynamic_cast<const signaling::PublishAck*>(&ack);
  const auto* publish_request = dynamic_cast<const signaling::PublishRequest*>(&request);
  SetState(4);
  identity_->texts[kRoomStreamServerId] = publish_ack ? publish_ack->streamId : std::string();
  ReportAck(ack.code, Text(kRoomStreamServerId), ack.messageText, "publish", &request_time_ns_);
  const int32_t code = ack.code;
  if (code == 200) {
    ResetRetry();
    if (attributes_dirty_) SendUpdateStreamAttrMessage();
    if (publish_request && publish_request->attributes.channelName != channel_name_ &&
        room_joined_ && !Text(kRoomStreamServerId).empty()) {
      SendUpdatePublishStreamChannelMessage();
    }
  } else if (code >= 500 && code <= 599) {
    RetryRequest(code);
  }
  // RetryRequest may have resent synchronously only through the scheduler;
  // the stream is still alive here.
  OnRequestFailed(code);
  if (local_media_stream_) local_media_stream_->SetStreamId(Text(kRoomStreamServerId));
  if (code == 427 || code == 428) {
    if (stream_owner_) {
      if (is_screen()) {
        stream_owner_->DropScreenPublisher();
      } else {
        stream_owner_->DropMainPublisher();
      }
    }
    return;
  }
  if (code == 200 && publish_ack && !publish_ack->relayMessage.type.empty()) {
    ApplyRemoteSDP(publish_ack->relayMessage, 3, false);
    remote_sdp_applied_ = true;
  }
}

void MuxStreamPublisher::OnRequestFailed(int32_t code) {
  StreamNegotiation::OnRequestFailed(code);
  std::shared_ptr<RoomEventSink> sink = LockSink();
  if (!sink) return;
  const std::string& room = Text(kRoomStreamRoomId);
  const std::string& user = Text(kRoomStreamUserId);
  int32_t public_code = 0;
  bool warning = false;
  if (code == 200) {
    sink->onStreamPublishSuccess(user.c_str(), is_screen());
    return;
  } else if (code >= 500 && code <= 599) {
    public_code = -2002;
    warning = true;
  } else if (code == 403) {
    public_code = -1002;
  } else if (code == 414) {
    public_code = -2007;
    warning = true;
  } else if (code == 427 || code == 428) {
    public_code = -1080;
  } else {
    return;
  }
  if (warning) {
    sink->onRoomWarning(public_code);
  } else {
    sink->OnError(public_code);
  }
  sink->OnStreamStateChanged(room.c_str(), user.c_str(), public_code, "");
}

void MuxStreamPublisher::OnSignalingUnPublishAck(const signaling::SignalingAckBase& ack,
                                                 const signaling::SignalingRequestBase& request) {
  LogLine("OnSignalingUnPublishAck, room_id:", kLogInfo);
  ReportAck(ack.code, Text(kRoomStreamServerId), ack.messageText, "unpublish",
            &request.sendTime);
}

void MuxStreamPublisher::SendUnPublishMessage() {
  LogLine("SendUnPublishMessage, room_id:", kLogInfo);
  auto request = std::make_shared<signaling::UnpublishRequest>();
  request->roomId = Text(kRoomStreamRoomId);
  request->sessionId = Text(kRoomStreamRoomSessionId);
  request->eventSessionId = Text(kRoomStreamEventSessionId);
  request->streamId = Text(kRoomStreamServerId);
  request->initStreamId = Text(kRoomStreamMediaStreamId);
  ReportRequest(0, "call-unpublish", JsonToString(request->ToJson()), 0);
  PostRequest(std::move(request));
}

int32_t MuxStreamPublisher::StopPublish(bool send_unpublish) {
  if (!IsNegotiating()) return -1;
  if (send_unpublish) SendUnPublishMessage();
  if (std::shared_ptr<PCSessionMux> mux = LockMux()) {
    local_sdp_.clear();
    mux->Unpublish(Text(kRoomStreamMediaStreamId));
  }
  if (local_media_stream_) local_media_stream_->Stop();
  return StopNegotiation();
}

void MuxStreamPublisher::Restart() {
  VD_LOG_TAG(kLogInfo, "StreamPublish") << "Restart.";
  if (state() != 0) {
    if (std::shared_ptr<RoomStats> stats = LockRoomStats()) {
      stats->OnSendStreamFail(TraceRecord(6));
    }
  }
  ForceState(0);
  OnRequestFailed(0);
  RestartNegotiation();
}

void MuxStreamPublisher::OnPublishMediaReady(int32_t media_type) {
  remote_sdp_applied_ = true;
  ReportMediaReady(media_type);
  NotifySuccess();
}

// ----- attributes and channel --------------------------------------------

void MuxStreamPublisher::SetMediaFlags(uint16_t flags) {
  media_flags_ = flags;
  OnTrackAttributesChanged();
}

void MuxStreamPublisher::OnTrackAttributesChanged() {
  if (state() == 3) {
    attributes_dirty_ = true;
  } else if (state() > 3 && room_joined_ && !Text(kRoomStreamServerId).empty()) {
    SendUpdateStreamAttrMessage();
  }
}

void MuxStreamPublisher::SetAudioSyncClientId(const std::string& user_id) {
  if (user_id == audio_sync_client_id_) return;
  audio_sync_client_id_ = user_id;
  if (state() == 3) {
    attributes_dirty_ = true;
  } else if (state() > 3) {
    SendUpdateStreamAttrMessage();
  }
}

void MuxStreamPublisher::SendUpdateStreamAttrMessage() {
  LogLine("SendUpdateStreamAttrMessage, room_id:", kLogInfo);
  attributes_dirty_ = false;
  auto request = std::make_shared<signaling::UpdateStreamAttributesRequest>();
  request->roomId = Text(kRoomStreamRoomId);
  request->sessionId = Text(kRoomStreamRoomSessionId);
  request->eventSessionId = Text(kRoomStreamEventSessionId);
  request->streamId = Text(kRoomStreamServerId);
  FillAttributes(request->attributes);
  if (request->streamId.empty()) return;
  ReportRequest(0, "call-updateStreamAttributes", JsonToString(request->ToJson()), 0);
  PostRequest(std::move(request));
}

void MuxStreamPublisher::OnSignalingUpdateStreamAttrAck(
    const signaling::SignalingAckBase& ack, const signaling::SignalingRequestBase& request) {
  LogLine("OnSignalingUpdateStreamAttrAck, room_id:", kLogInfo);
  ReportAck(ack.code, Text(kRoomStreamServerId), ack.messageText, "updateStreamAttributes",
            &request.sendTime);
  if (ack.code != 428) return;
  if (std::shared_ptr<RoomEventSink> sink = LockSink()) {
    sink->OnError(-1082);
    sink->OnStreamStateChanged(Text(kRoomStreamRoomId).c_str(), Text(kRoomStreamUserId).c_str(),
                               -1082, "");
  }
  if (engine_context_) {
    BusEvent event(kPublisherApiCallEvent, VD_FROM_HERE);
    event.AddArg("api_name", MakeBusArg(ApiNameOf(kPublisherApiMuteLocalVideo)));
    event.AddArg("mute", MakeBusArg(int32_t{1}));
    event.Post(engine_context_);
  }
}

void MuxStreamPublisher::SetChannelName(const std::string& name) {
  if (state() <= 3) {
    channel_name_ = name;
    return;
  }
  if (state() > 6 || name == channel_name_) return;
  channel_name_ = name;
  if (room_joined_ && !Text(kRoomStreamServerId).empty()) {
    SendUpdatePublishStreamChannelMessage();
  }
}

void MuxStreamPublisher::SendUpdatePublishStreamChannelMessage() {
  LogLine("SendUpdatePublishStreamChannelMessage, room_id:", kLogInfo);
  auto request = std::make_shared<signaling::UpdatePublishStreamChannelRequest>();
  request->roomId = Text(kRoomStreamRoomId);
  request->sessionId = Text(kRoomStreamRoomSessionId);
  request->eventSessionId = Text(kRoomStreamEventSessionId);
  request->pubChannel = channel_name_;
  request->streamId = Text(kRoomStreamServerId);
  if (request->streamId.empty()) return;
  ReportRequest(0, "call-updatePublishStreamChannel", JsonToString(request->ToJson()), 0);
  PostRequest(std::move(request));
}

void MuxStreamPublisher::OnSignalingUpdatePubStreamChannelAck(
    const signaling::SignalingAckBase& ack, const signaling::SignalingRequestBase& request) {
  LogLine("OnSignalingUpdatePubStreamChannelAck, room_id:", kLogInfo);
  ReportAck(ack.code, Text(kRoomStreamServerId), ack.messageText, "updatePublishStreamChannel",
            &request.sendTime);
}

// ----- the room's other reads ----------------------------------------------

void MuxStreamPublisher::AddStats(std::map<std::string, std::string>& stats) {
  Json::Value entry(Json::objectValue);
  entry["room_id"] = Text(kRoomStreamRoomId);
  entry["user_id"] = Text(kRoomStreamUserId);
  entry["media_stream_id"] = Text(kRoomStreamMediaStreamId);
  entry["stream_id"] = Text(kRoomStreamServerId);
  entry["event_session_id"] = Text(kRoomStreamEventSessionId);
  entry["is_screen"] = is_screen();
  entry["answer_applied"] = remote_sdp_applied_;
  // Present: the track sends (its enable values), not merely exists.
  entry["audio_present"] = audio_track_unmuted();
  entry["video_present"] = video_track_unmuted();
  entry["join_config"] = join_config_;
  entry["session_id"] = Text(kRoomStreamRoomSessionId);
  stats[Text(kRoomStreamMediaStreamId)] = JsonToString(entry);
}

bool MuxStreamPublisher::audio_track_unmuted() const {
  return audio_track_ && audio_track_->EnableValue(0) != 0 && audio_track_->EnableValue(1) != 0;
}

bool MuxStreamPublisher::video_track_unmuted() const {
  return video_track_ && video_track_->EnableValue(0) == 0 && video_track_->EnableValue(1) != 0;
}

LocalTrackState MuxStreamPublisher::audio_track_state() const {
  LocalTrackState out;
  if (!audio_track_) return out;
  out.enabled = audio_track_->EnableValue(0) != 0;
  out.disabled = audio_track_->EnableValue(1) == 0;
  return out;
}

LocalTrackState MuxStreamPublisher::video_track_state() const {
  LocalTrackState out;
  if (!video_track_) return out;
  out.enabled = video_track_->EnableValue(0) == 0;
  out.disabled = video_track_->EnableValue(1) == 0;
  return out;
}

void MuxStreamPublisher::BeginSendFrameSession(int32_t media_type, uint16_t session_index,
                                               int64_t /*value*/) {
  StreamMediaTrack* track =
      media_type == 1 ? audio_track_.get() : media_type == 2 ? video_track_.get() : nullptr;
  if (track) track->StartFirstFrameWatch(session_index);
}

void MuxStreamPublisher::EndSendFrameSession(int32_t media_type) {
  StreamMediaTrack* track =
      media_type == 1 ? audio_track_.get() : media_type == 2 ? video_track_.get() : nullptr;
  if (track) track->StopFirstFrameWatch();
}

// ----- trace notifications: each logs its line and tells the room's trace.

void MuxStreamPublisher::NotifyInit() {
  LogLine("NotifyInit, room_id:", kLogInfo);
  if (std::shared_ptr<RoomStats> stats = LockRoomStats()) stats->OnSendStreamInit(TraceRecord());
}

void MuxStreamPublisher::NotifySuccess() {
  LogLine("NotifySuccess, room_id:", kLogInfo);
  if (std::shared_ptr<RoomStats> stats = LockRoomStats()) {
    stats->OnSendStreamSuccess(TraceRecord());
  }
}

void MuxStreamPublisher::NotifySetRemoteAnswerSdpFailed() {
  LogLine("NotifySetRemoteAnswerSdpFailed, room_id:", kLogInfo);
  if (std::shared_ptr<RoomStats> stats = LockRoomStats()) stats->OnSendStreamFail(TraceRecord(2));
}

void MuxStreamPublisher::NotifyIceFailed() {
  LogLine("NotifyIceFailed, room_id:", kLogInfo);
  if (std::shared_ptr<RoomStats> stats = LockRoomStats()) stats->OnSendStreamFail(TraceRecord(3));
}

void MuxStreamPublisher::NotifyStreamFailed() {
  LogLine("NotifyStreamFailed, room_id:", kLogInfo);
  if (std::shared_ptr<RoomStats> stats = LockRoomStats()) stats->OnSendStreamFail(TraceRecord(4));
}

void MuxStreamPublisher::NotifyStreamStateChange(int32_t /*state*/) {
  LogLine("NotifyStreamStateChange, room_id:", kLogInfo);
  if (std::shared_ptr<RoomStats> stats = LockRoomStats()) stats->OnSendStreamState(TraceRecord());
}

}  // namespace vedodado
