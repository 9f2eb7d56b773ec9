#include "rtc/stream/stream_negotiation.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>
#include <vector>

#include "rtc/engine/event_report_entries.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/media/pc_session_mux.h"
#include "rtc/media/rtc_room_requests.h"
#include "rtc/signaling/signaling_pushes.h"
#include "rtc/signaling/signaling_records.h"
#include "rtc/util/quill_basic_utils.h"
#include "rtc/util/rtc_event_reports.h"
#include "rtc/util/rtc_room_utils.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/base/vx_clock.h"

namespace vedodado {

int64_t RoomStreamNowNs() { return vexa::SteadyTimeNanos(); }

namespace {

int64_t NegotiationMsSince(int64_t since_ns) {
  if (since_ns == 0) return 0;
  return (RoomStreamNowNs() - since_ns) / 1000000;
}

std::string NegotiationMediaServer(const std::shared_ptr<EngineContext>& context) {
  std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context);
  return config ? config->GetMediaServerIp() : std::string();
}

// Pieces of an SDP attribute line split at spaces and colons.
std::vector<std::string> NegotiationSplitSsrcLine(const std::string& line) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : line) {
    if (c == ' ' || c == ':' || c == '\r') {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      piece.clear();
    } else {
      piece.push_back(c);
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

bool NegotiationReadSsrc(const std::string& text, uint32_t* value) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFull) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// The default resend scheduler: one delayed task on the worker queue.
class WorkerQueueRetryScheduler : public StreamRetryScheduler {
 public:
  explicit WorkerQueueRetryScheduler(std::shared_ptr<EngineContext> context)
      : context_(std::move(context)) {}
  int64_t PostDelayed(int64_t delay_ns, std::function<void()> task) override {
    if (!context_) return -1;
    std::shared_ptr<TaskQueue> queue = context_->GetWorkerQueue().lock();
    if (!queue) return -1;
    const int64_t id = TaskQueue::NewTaskId();
    queue->PostDelayedTask(VD_FROM_HERE, delay_ns, std::move(task), id);
    return id;
  }
  void Cancel(int64_t id) override {
    if (id < 0 || !context_) return;
    if (std::shared_ptr<TaskQueue> queue = context_->GetWorkerQueue().lock()) {
      queue->CancelTask(id);
    }
  }

 private:
  std::shared_ptr<EngineContext> context_;
};

}  // namespace

std::string MediaTypeName(int32_t type) {
  switch (type) {
    case 0:
      return "none";
    case 1:
      return "audio";
    case 2:
      return "video";
    case 3:
      return "both";
    default:
      return std::string();
  }
}

int32_t SignalingEventOf(const std::string& name) {
  static const std::map<std::string, int32_t> kEvents = {
      {"call-publish", 4},
      {"publish", 5},
      {"call-updateStreamAttributes", 6},
      {"updateStreamAttributes", 7},
      {"call-unpublish", 8},
      {"unpublish", 9},
      {"call-subscribe", 10},
      {"subscribe", 11},
      {"call-updateSubscribe", 12},
      {"updateSubscribe", 13},
      {"call-unsubscribe", 14},
      {"unsubscribe", 15},
      {"on-streamFailed", 30},
      {"call-updatePublishStreamChannel", 35},
      {"updatePublishStreamChannel", 36},
  };
  auto it = kEvents.find(name);
  return it == kEvents.end() ? 34 : it->second;
}

OfferSourceSsrcs ExtractSourceSsrcs(const std::string& sdp, const std::string& label) {
  bool video = false;
  std::vector<uint32_t> simulcast;
  std::vector<uint32_t> video_ssrcs;
  std::vector<uint32_t> audio_ssrcs;
  std::map<uint32_t, uint32_t> video_pairs;
  std::map<uint32_t, uint32_t> audio_pairs;
  size_t start = 0;
  while (start < sdp.size()) {
    size_t end = sdp.find('\n', start);
    if (end == std::string::npos) end = sdp.size();
    const std::string line = sdp.substr(start, end - start);
    start = end + 1;
    if (line.find("m=audio") != std::string::npos) video = false;
    if (line.find("m=video") != std::string::npos) video = true;
    if (line.find("a=ssrc-group") != std::string::npos) {
      const std::vector<std::string> pieces = NegotiationSplitSsrcLine(line);
      uint32_t first = 0;
      uint32_t second = 0;
      if (pieces.size() > 3 && pieces[1] == "SIM") {
        if (NegotiationReadSsrc(pieces[2], &first)) simulcast.push_back(first);
      } else if (pieces.size() == 4 && pieces[1] == "FID" &&
                 NegotiationReadSsrc(pieces[2], &first) &&
                 NegotiationReadSsrc(pieces[3], &second)) {
        (video ? video_pairs : audio_pairs)[first] = second;
      }
    } else if (line.find("a=ssrc") != std::string::npos) {
      const std::vector<std::string> pieces = NegotiationSplitSsrcLine(line);
      uint32_t ssrc = 0;
      if (pieces.size() == 5 && pieces[2] == "msid" && pieces[3] == label &&
          NegotiationReadSsrc(pieces[1], &ssrc)) {
        (video ? video_ssrcs : audio_ssrcs).push_back(ssrc);
      }
    }
  }
  OfferSourceSsrcs out;
  auto pairing = [](const std::map<uint32_t, uint32_t>& pairs, uint32_t ssrc) {
    auto it = pairs.find(ssrc);
    return it == pairs.end() ? 0u : it->second;
  };
  bool video_found = false;
  for (uint32_t s : simulcast) {
    if (std::find(video_ssrcs.begin(), video_ssrcs.end(), s) != video_ssrcs.end()) {
      out.video = s;
      out.video_rtx = pairing(video_pairs, s);
      video_found = true;
      break;
    }
  }
  if (!video_found) {
    for (uint32_t s : video_ssrcs) {
      if (video_pairs.count(s) != 0) {
        out.video = s;
        out.video_rtx = video_pairs[s];
        video_found = true;
        break;
      }
    }
  }
  if (!video_found && !video_ssrcs.empty()) out.video = video_ssrcs.front();
  bool audio_found = false;
  for (uint32_t s : audio_ssrcs) {
    if (audio_pairs.count(s) != 0) {
      out.audio = s;
      out.audio_rtx = audio_pairs[s];
      audio_found = true;
      break;
    }
  }
  if (!audio_found && !audio_ssrcs.empty()) out.audio = audio_ssrcs.front();
  return out;
}

StreamNegotiation::StreamNegotiation(std::shared_ptr<EngineContext> context,
                                     std::shared_ptr<StreamIdentity> identity,
                                     std::string direction, int32_t stream_flag,
                                     std::weak_ptr<PCSessionMux> mux,
                                     std::weak_ptr<RoomEventSink> event_sink,
                                     std::string channel_name)
    : engine_context_(std::move(context)),
      identity_(identity ? std::move(identity) : std::make_shared<StreamIdentity>()),
      channel_name_(std::move(channel_name)),
      direction_(std::move(direction)),
      stream_flag_(stream_flag),
      pc_session_mux_(std::move(mux)),
      event_sink_(std::move(event_sink)) {
  retry_scheduler_ = std::make_shared<WorkerQueueRetryScheduler>(engine_context_);
}

StreamNegotiation::~StreamNegotiation() {
  // A running resend finishes first; a queued one is cancelled and, should it
  // already be due, finds the guard cleared.
  Invalidate();
  if (retry_scheduler_ && retry_task_id_ >= 0) retry_scheduler_->Cancel(retry_task_id_);
}

void StreamNegotiation::SetRetryScheduler(std::shared_ptr<StreamRetryScheduler> scheduler) {
  retry_scheduler_ = scheduler ? std::move(scheduler)
                               : std::make_shared<WorkerQueueRetryScheduler>(engine_context_);
}

std::string StreamNegotiation::SessionKey() const {
  return JoinWithUnderscore(Text(kRoomStreamRoomId), Text(kRoomStreamRoomSessionId));
}

std::shared_ptr<RoomStats> StreamNegotiation::LockRoomStats() const {
  std::shared_ptr<RoomStatsManager> manager = RoomStatsManager::FromContext(engine_context_).lock();
  if (!manager) return nullptr;
  return manager->FindRoomStats(Text(kRoomStreamRoomId), Text(kRoomStreamRoomSessionId)).lock();
}

StreamTraceRecord StreamNegotiation::TraceRecord(int32_t reason) const {
  StreamTraceRecord record;
  record.user_id = Text(kRoomStreamUserId);
  record.stream_id = Text(kRoomStreamMediaStreamId);
  record.event_session_id = Text(kRoomStreamEventSessionId);
  record.screen = is_screen();
  record.state = state_;
  record.reason = reason;
  return record;
}

void StreamNegotiation::ReportMediaReady(int32_t media_type) {
  const int64_t elapsed_ms = NegotiationMsSince(request_time_ns_);
  if (direction_ == "up") {
    event_report::ReportRtcPublish(engine_context_, SessionKey(), 0, std::string(),
                                   Text(kRoomStreamMediaStreamId), Text(kRoomStreamUserId), 0,
                                   Text(kRoomStreamEventSessionId), elapsed_ms,
                                   media_type == 2 ? 1 : 0,
                                   NegotiationMediaServer(engine_context_), is_screen());
  } else {
    event_report::ReportRtcSubscribe(engine_context_, SessionKey(), 0, std::string(),
                                     Text(kRoomStreamMediaStreamId), Text(kRoomStreamUserId), 0,
                                     Text(kRoomStreamEventSessionId), elapsed_ms,
                                     media_type != 1 ? 1 : 0,
                                     NegotiationMediaServer(engine_context_), is_screen(),
                                     Text(kRoomStreamAudioSessionId));
  }
}

void StreamNegotiation::SetState(int32_t state) {
  state_ = state;
  NotifyStreamStateChange(state);
}

bool StreamNegotiation::IsNegotiating() const { return LockMux() && state_ != 0; }

void StreamNegotiation::ResetSession() {
  state_ = 0;
  pc_session_mux_.reset();
}

int32_t StreamNegotiation::StopNegotiation() {
  if (IsNegotiating()) ResetSession();
  return 0;
}

int32_t StreamNegotiation::StartCreateSessionDescription() {
  start_time_ns_ = RoomStreamNowNs();
  SetState(1);
  VD_LOG_TAG(kLogError, LogTag()) << "StartCreateSessionDescription, room_id:"
                                  << Text(kRoomStreamRoomId)
                                  << ", user_id:" << Text(kRoomStreamUserId)
                                  << ", event_session_id:" << Text(kRoomStreamEventSessionId)
                                  << ", media_stream_id:" << Text(kRoomStreamMediaStreamId);
  CreateOffer();
  return 0;
}

void StreamNegotiation::OnCreateSessionDescription(const std::string& /*stream_id*/, int32_t code,
                                                   const std::string& message,
                                                   const std::string& /*peer_connection_id*/,
                                                   const std::string& /*event_session_id*/,
                                                   const std::string& /*conn_id*/) {
  VD_LOG_TAG(kLogError, LogTag()) << "OnCreateSessionDescription, room_id:"
                                  << Text(kRoomStreamRoomId)
                                  << ", user_id:" << Text(kRoomStreamUserId)
                                  << ", event_session_id:" << Text(kRoomStreamEventSessionId);
  const int32_t offer_direction = direction_ == "up" ? 0 : (direction_ == "down" ? 1 : 2);
  event_report::ReportRtcCreateOffer(engine_context_, SessionKey(), code != 0 ? 9999 : 0,
                                     offer_direction, Text(kRoomStreamServerId),
                                     Text(kRoomStreamUserId), Text(kRoomStreamEventSessionId),
                                     NegotiationMsSince(start_time_ns_), is_screen());
  VD_LOG_TAG(kLogInfo, "Ostrel") << "rtc_create_offer, room_id:" << Text(kRoomStreamRoomId)
                                 << ", room_session_id: " << Text(kRoomStreamRoomSessionId)
                                 << ", message:" << message;
  local_sdp_time_ns_ = RoomStreamNowNs();
  if (code == 1) OnNegotiationFailed();
}

void StreamNegotiation::OnLocalSdp(const std::string& stream_id, const std::string& sdp,
                                   int32_t /*code*/, const std::string& /*message*/,
                                   const std::string& /*peer_connection_id*/,
                                   const std::string& event_session_id,
                                   const std::string& conn_id) {
  VD_LOG_TAG(kLogError, LogTag()) << "OnLocalSdp, room_id:" << Text(kRoomStreamRoomId)
                                  << ", user_id:" << Text(kRoomStreamUserId)
                                  << ", event_session_id:" << event_session_id
                                  << ", media_stream_id:" << stream_id;
  const std::string& own_id = Text(kRoomStreamMediaStreamId);
  if ((!own_id.empty() && own_id != stream_id) ||
      Text(kRoomStreamEventSessionId) != event_session_id) {
    return;
  }
  conn_id_ = conn_id;
  if (sdp.empty()) return;
  local_sdp_ = sdp;
  SetState(2);
  SendStartRequest();
}

void StreamNegotiation::OnSetSessionDescription(bool is_local, const std::string& /*stream_id*/,
                                                int32_t code, const std::string& message,
                                                const std::string& /*peer_connection_id*/,
                                                const std::string& /*event_session_id*/,
                                                const std::string& /*conn_id*/) {
  event_report::ReportRtcSetDescription(
      engine_context_, SessionKey(), code != 0 ? 9999 : 0, message, is_local ? 1 : 0,
      direction_ == "up" ? 0 : 1, Text(kRoomStreamServerId), Text(kRoomStreamUserId),
      Text(kRoomStreamEventSessionId),
      NegotiationMsSince(is_local ? local_sdp_time_ns_ : remote_sdp_time_ns_),
      NegotiationMediaServer(engine_context_), is_screen(), Text(kRoomStreamAudioSessionId));
  if (is_local) {
    VD_LOG_TAG(kLogError, LogTag()) << "OnSetSessionDescription, room_id:"
                                    << Text(kRoomStreamRoomId)
                                    << ", user_id:" << Text(kRoomStreamUserId)
                                    << ", event_session_id:" << Text(kRoomStreamEventSessionId)
                                    << ", code:" << code << ", message:" << message;
    if (code == 1) OnNegotiationFailed();
    return;
  }
  if (code == 0) {
    SetState(6);
    return;
  }
  NotifySetRemoteAnswerSdpFailed();
  OnNegotiationFailed();
  SetState(0);
  RestartNegotiation();
}

void StreamNegotiation::PrepareSession(const std::string& /*text*/) {
  remote_sdp_applied_ = false;
  if (identity_->texts[kRoomStreamEventSessionId].empty()) {
    identity_->texts[kRoomStreamEventSessionId] = GenerateRandomId();
  }
  if (std::shared_ptr<PCSessionMux> mux = LockMux(); mux && is_screen()) {
    if (direction_ == "up") {
      mux->SetScreenPublishStreamId(Text(kRoomStreamMediaStreamId));
    } else {
      mux->SetScreenSubscribeStreamId(Text(kRoomStreamMediaStreamId));
    }
  }
}

void StreamNegotiation::OnRequestFailed(int32_t code) {
  if (code != 414) return;
  if (std::shared_ptr<PCSessionMux> mux = LockMux()) mux->NotifyRequestRejected();
}

void StreamNegotiation::ApplyRemoteSDP(const signaling::RelayMessage& answer, int32_t track_type,
                                       bool is_dummy) {
  const bool incremental = answer.type == "incranswer";
  if (answer.type != "answer" && !incremental) {
    if (direction_ == "up") {
      VD_LOG_TAG(kLogError, LogTag()) << "ApplyRemoteSDP. sdp type incorrect type:" << answer.type;
    }
    return;
  }
  VD_LOG_TAG(kLogInfo, "Ostrel") << "rtc_recv_answer, room_id:" << Text(kRoomStreamRoomId)
                                 << ", room_session_id:" << Text(kRoomStreamRoomSessionId)
                                 << " message: " << answer.sdp;
  event_report::ReportRtcRecvAnswer(
      engine_context_, SessionKey(), 0, incremental ? 1 : 0,
      static_cast<int64_t>(answer.sequenceId), direction_ == "up" ? 0 : 1,
      Text(kRoomStreamServerId), Text(kRoomStreamUserId), Text(kRoomStreamEventSessionId),
      NegotiationMsSince(request_time_ns_), NegotiationMediaServer(engine_context_), is_screen(),
      Text(kRoomStreamAudioSessionId));
  remote_sdp_time_ns_ = RoomStreamNowNs();
  std::shared_ptr<PCSessionMux> mux = LockMux();
  if (!mux) return;
  remote_sdp_applied_ = true;
  SetState(5);
  mux->SetRemoteSdp(answer.sdp, Text(kRoomStreamMediaStreamId), answer.sequenceId,
                    answer.peerConnectionId, incremental, is_dummy, track_type);
}

void StreamNegotiation::HandleStreamFailed(const signaling::StreamFailedEvent& push) {
  if (push.eventSessionId != Text(kRoomStreamEventSessionId)) {
    VD_LOG_TAG(kLogError, "Room") << "OnSignalingStreamFailEvent. session_id is not right";
    return;
  }
  NotifyStreamFailed();
  ReportRequest(push.code != 0 ? push.code : 9993, "on-streamFailed", push.message, 0);
  SetState(0);
  RestartNegotiation();
}

void StreamNegotiation::HandleIceFailed() {
  NotifyIceFailed();
  OnNegotiationFailed();
}

int32_t StreamNegotiation::RetryRequest(int32_t code) {
  if (local_sdp_.empty()) return 0;
  SetState(2);
  ++retry_count_;
  if (retry_total_ms_ > kRetryBudgetMs) return 0;
  retry_total_ms_ += retry_delay_ms_;
  retry_delay_ms_ = std::min<uint32_t>(retry_delay_ms_ * 2, kMaxRetryDelayMs);
  if (retry_count_ % 3 == 0) OnRequestFailed(code);
  ScheduleRetry();
  return 0;
}

void StreamNegotiation::ScheduleRetry() {
  if (!retry_scheduler_) return;
  if (retry_task_id_ >= 0) retry_scheduler_->Cancel(retry_task_id_);
  AliveGuard::Handle handle = GetHandle();
  retry_task_id_ = retry_scheduler_->PostDelayed(
      static_cast<int64_t>(retry_delay_ms_) * 1000000, [handle]() {
        AliveGuard::Ref ref = handle.Lock();
        if (!ref) return;
        auto* self = ref.As<StreamNegotiation>();
        self->retry_task_id_ = -1;
        self->SendStartRequest();
      });
}

void StreamNegotiation::ResetRetry() {
  retry_delay_ms_ = kFirstRetryDelayMs;
  retry_total_ms_ = 0;
  retry_count_ = 0;
}

int32_t StreamNegotiation::SignalingHalfValue() const {
  std::shared_ptr<PCSessionMux> mux = LockMux();
  return mux ? mux->GetSignalingHalfValue() : 0;
}

void StreamNegotiation::ReportRequest(int32_t code, const std::string& name,
                                      const std::string& message, int64_t extra) {
  SignalingReport report;
  report.key = SessionKey();
  report.code = code;
  report.message = message;
  report.signaling_type = SignalingEventOf(name);
  report.texts[1] = Text(kRoomStreamEventSessionId);
  report.texts[2] = Text(kRoomStreamServerId);
  report.texts[3] = Text(kRoomStreamUserId);
  report.numbers[0] = direction_ == "down" ? 1 : 0;
  report.numbers[1] = static_cast<int32_t>(extra);
  report.numbers[2] = SignalingHalfValue();
  report.numbers[3] = is_screen() ? 1 : 0;
  ReportRtcSignaling(engine_context_, report);
}

void StreamNegotiation::ReportAck(int32_t code, const std::string& ack_stream_id,
                                  const std::string& message, const std::string& name,
                                  const int64_t* sent_time_ns) {
  int32_t reported = code;
  if (code == 0) {
    reported = 9999;
  } else if (code == 200) {
    reported = (name == "publish" && ack_stream_id.empty()) ? 9993 : 0;
  }
  SignalingReport report;
  report.key = SessionKey();
  report.code = reported;
  report.message = message.empty() ? std::string() : message + ", code: " + std::to_string(code);
  report.signaling_type = SignalingEventOf(name);
  report.texts[1] = Text(kRoomStreamEventSessionId);
  report.texts[2] = Text(kRoomStreamServerId);
  report.texts[3] = Text(kRoomStreamUserId);
  report.numbers[0] = direction_ == "down" ? 1 : 0;
  report.numbers[1] =
      static_cast<int32_t>(sent_time_ns ? NegotiationMsSince(*sent_time_ns) : 0);
  report.numbers[2] = SignalingHalfValue();
  report.numbers[3] = is_screen() ? 1 : 0;
  ReportRtcSignaling(engine_context_, report);
}

void StreamNegotiation::PostRequest(std::shared_ptr<signaling::SignalingRequestBase> request) {
  PostSignalingRequest(engine_context_, std::move(request));
}

}  // namespace vedodado
