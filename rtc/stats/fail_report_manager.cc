#include "rtc/stats/fail_report_manager.h"

#include <algorithm>
#include <utility>

#include "rtc/stats/stream_outcome_reports.h"
#include "rtc/util/quill_basic_utils.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/base/source_location.h"
#include "src/vexa/base/task_monitor.h"

namespace vedodado {
namespace {

constexpr const char* kPublishReasons[] = {"leave room",          "ack failed",
                                           "set answer sdp failed", "ice failed",
                                           "stream failed",       "network reconnected",
                                           "join room ack failed"};
constexpr int32_t kPublishOtherReason = 7;

constexpr const char* kSubscribeReasons[] = {"leave room",
                                             "ack failed",
                                             "set answer sdp failed",
                                             "ice failed",
                                             "stream failed",
                                             "network reconnected",
                                             "on stream remove",
                                             "publish mute",
                                             nullptr,
                                             "on stream remove:client unpublished",
                                             "on stream remove:publish failed",
                                             "on stream remove:stream removed",
                                             "on stream remove:client disconnected",
                                             "on stream remove:client republish"};
constexpr int32_t kSubscribeOtherReason = 8;
constexpr int32_t kSubscribePublishMute = 7;

bool SamePublishedStream(const PublishReportInfo& a, const PublishReportInfo& b) {
  return a.room_id == b.room_id && a.session_id == b.session_id && a.user_id == b.user_id &&
         (a.is_screen != 0) == (b.is_screen != 0);
}

bool SameSubscribedUser(const SubscribeReportInfo& a, const SubscribeReportInfo& b) {
  return a.room_id == b.room_id && a.session_id == b.session_id && a.user_id == b.user_id;
}

bool SameSubscribeAttempt(const SubscribeReportInfo& a, const SubscribeReportInfo& b) {
  return a.media_stream_id == b.media_stream_id && a.user_id == b.user_id &&
         a.event_session_id == b.event_session_id;
}

template <typename Info>
bool OfRoom(const Info& info, const std::string& room_id, const std::string& session_id) {
  return info.room_id == room_id && info.session_id == session_id;
}

template <typename Info>
std::string RoomKey(const Info& info) {
  return JoinWithUnderscore(info.room_id, info.session_id);
}

template <typename Trace>
bool OfRoomJoin(const Trace& trace, const std::string& room_id, const std::string& session_id) {
  return trace.room_id() == room_id && trace.session_id() == session_id;
}

// Moves the traces of one room join out of `traces`.
template <typename Trace>
std::vector<std::unique_ptr<Trace>> TakeRoomJoinTraces(std::vector<std::unique_ptr<Trace>>* traces,
                                                       const std::string& room_id,
                                                       const std::string& session_id) {
  std::vector<std::unique_ptr<Trace>> taken;
  for (auto it = traces->begin(); it != traces->end();) {
    if (OfRoomJoin(**it, room_id, session_id)) {
      taken.push_back(std::move(*it));
      it = traces->erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

// The trace of one stream: its room join, the user whose stream it follows
// (`user_of`) and the screen flag.
template <typename Trace>
Trace* FindStreamTrace(const std::vector<std::unique_ptr<Trace>>& traces,
                       const std::string& room_id, const std::string& session_id,
                       const std::string& user_id, bool screen,
                       const std::string& (Trace::*user_of)() const) {
  for (const auto& trace : traces) {
    if (OfRoomJoin(*trace, room_id, session_id) && ((*trace).*user_of)() == user_id &&
        trace->screen() == screen) {
      return trace.get();
    }
  }
  return nullptr;
}

int32_t ReportedState(int32_t state) { return state >= 0 && state <= 5 ? state : 6; }
int32_t ReportedIceState(int32_t state) { return state >= 0 && state <= 6 ? state : 7; }

}  // namespace

std::string SubscribeReportInfo::FullReason() const {
  if (reason.empty()) return std::string();
  if (reason_detail.empty()) return reason;
  return reason + ":" + reason_detail;
}

bool SubscribeReportInfo::IsRemoteSending() const {
  return (remote_stream.audio_unmuted && remote_stream.audio_enabled) ||
         (remote_stream.video_unmuted && remote_stream.video_enabled);
}

int32_t SubscribeReportInfo::EffectiveStatus() const {
  return status == 2 && IsRemoteSending() ? 0 : status;
}

const char* PublishFailReasonName(int32_t code) {
  if (code < 0 || code >= static_cast<int32_t>(std::size(kPublishReasons))) return "unknown";
  return kPublishReasons[code];
}

int32_t PublishFailReasonFromName(const std::string& name) {
  for (int32_t code = 0; code < static_cast<int32_t>(std::size(kPublishReasons)); ++code) {
    if (name == kPublishReasons[code]) return code;
  }
  return kPublishOtherReason;
}

const char* SubscribeFailReasonName(int32_t code) {
  if (code < 0 || code > kSubscribePublishMute) return "unknown";
  return kSubscribeReasons[code];
}

int32_t SubscribeFailReasonFromName(const std::string& name) {
  for (int32_t code = 0; code < static_cast<int32_t>(std::size(kSubscribeReasons)); ++code) {
    if (kSubscribeReasons[code] != nullptr && name == kSubscribeReasons[code]) return code;
  }
  return kSubscribeOtherReason;
}

FailReportManager::FailReportManager(std::shared_ptr<EngineContext> context)
    : context_(std::move(context)) {}

FailReportManager::~FailReportManager() {
  // Ticks, listeners and posted handlers that run now finish first; later
  // ones find the manager gone.
  Invalidate();
}

// ----- publish side -----

void FailReportManager::OnPublishInit(const PublishReportInfo& info) {
  for (const PublishReportInfo& entry : publish_stats_) {
    if (SamePublishedStream(entry, info)) return;
  }
  publish_stats_.push_back(info);
}

void FailReportManager::OnPublishStateChange(const PublishReportInfo& info) {
  for (PublishReportInfo& entry : publish_stats_) {
    if (SamePublishedStream(entry, info)) entry.state = info.state;
  }
}

void FailReportManager::OnPublishRequestSent(const PublishReportInfo& info) {
  pending_publishes_.push_back(info);
  for (PublishReportInfo& entry : publish_stats_) {
    if (SamePublishedStream(entry, info) && !entry.request_stamped) {
      entry.request_stamped = true;
      entry.request_time_ms = info.request_time_ms;
    }
  }
}

void FailReportManager::OnPublishSuccess(const PublishReportInfo& info) {
  for (PublishReportInfo& entry : pending_publishes_) {
    if (entry.event_session_id == info.event_session_id) entry.succeeded = true;
  }
  for (PublishReportInfo& entry : publish_stats_) {
    if (SamePublishedStream(entry, info)) {
      entry.result = 1;
      entry.reason.clear();
    }
  }
}

void FailReportManager::OnPublishFail(const PublishReportInfo& info) {
  const std::string key = RoomKey(info);
  const int32_t reason = PublishFailReasonFromName(info.reason);
  for (auto it = pending_publishes_.begin(); it != pending_publishes_.end();) {
    if (it->event_session_id != info.event_session_id) {
      ++it;
      continue;
    }
    ReportRtcPublishFail(context_, key, it->is_screen != 0 ? 1 : 0, info.event_session_id,
                         it->request_time_ms, reason, it->succeeded ? 1 : 0);
    it = pending_publishes_.erase(it);
  }
  for (PublishReportInfo& entry : publish_stats_) {
    if (SamePublishedStream(entry, info)) {
      entry.result = 0;
      entry.reason = info.reason;
    }
  }
}

// ----- subscribe side -----

void FailReportManager::OnSubscribeInit(const SubscribeReportInfo& info) {
  for (const SubscribeReportInfo& entry : subscribe_stats_) {
    if (SameSubscribedUser(entry, info)) return;
  }
  subscribe_stats_.push_back(info);
}

void FailReportManager::OnSubscribeStateChange(const SubscribeReportInfo& info) {
  for (SubscribeReportInfo& entry : subscribe_stats_) {
    if (SameSubscribedUser(entry, info)) entry.state = info.state;
  }
}

void FailReportManager::OnSubscribeRequestSent(const SubscribeReportInfo& info) {
  pending_subscribes_.push_back(info);
  for (SubscribeReportInfo& entry : subscribe_stats_) {
    if (SameSubscribedUser(entry, info) && !entry.request_stamped) {
      entry.request_stamped = true;
      entry.request_time_ms = info.request_time_ms;
      entry.remote_stream = info.remote_stream;
    }
  }
}

void FailReportManager::OnSubscribeSuccess(const SubscribeReportInfo& info) {
  for (SubscribeReportInfo& entry : pending_subscribes_) {
    if (SameSubscribeAttempt(entry, info)) entry.succeeded = true;
  }
  for (SubscribeReportInfo& entry : subscribe_stats_) {
    if (SameSubscribedUser(entry, info)) {
      entry.status = 1;
      entry.reason.clear();
    }
  }
}

void FailReportManager::OnStreamAttributeUpdate(const SubscribeReportInfo& info) {
  for (SubscribeReportInfo& entry : pending_subscribes_) {
    if (SameSubscribeAttempt(entry, info)) entry.remote_stream = info.remote_stream;
  }
  for (SubscribeReportInfo& entry : subscribe_stats_) {
    if (SameSubscribedUser(entry, info)) entry.remote_stream = info.remote_stream;
  }
}

void FailReportManager::OnSubscribeFail(const SubscribeReportInfo& info) {
  const std::string key = RoomKey(info);
  const std::string full_reason = info.FullReason();
  const int32_t reason = SubscribeFailReasonFromName(full_reason);
  for (auto it = pending_subscribes_.begin(); it != pending_subscribes_.end();) {
    if (!SameSubscribeAttempt(*it, info)) {
      ++it;
      continue;
    }
    ReportRtcSubscribeFail(context_, key, info.media_stream_id, info.user_id,
                           info.event_session_id, it->request_time_ms, reason,
                           it->succeeded ? 1 : 0);
    it = pending_subscribes_.erase(it);
  }
  for (SubscribeReportInfo& entry : subscribe_stats_) {
    if (SameSubscribedUser(entry, info)) {
      entry.status = 0;
      entry.reason = full_reason;
    }
  }
}

// ----- room and engine -----

void FailReportManager::ReportPendingPublish(const PublishReportInfo& entry) {
  ReportRtcPublishFail(context_, RoomKey(entry), entry.is_screen != 0 ? 1 : 0,
                       entry.event_session_id, entry.request_time_ms, 0, 0);
}

void FailReportManager::ReportPendingSubscribe(const SubscribeReportInfo& entry) {
  ReportRtcSubscribeFail(context_, RoomKey(entry), entry.media_stream_id, entry.user_id,
                         entry.event_session_id, entry.request_time_ms,
                         entry.IsRemoteSending() ? 0 : kSubscribePublishMute, 0);
}

void FailReportManager::ReportPublishStat(const PublishReportInfo& entry) {
  const int32_t reason =
      entry.result != 0
          ? kPublishOtherReason
          : PublishFailReasonFromName(entry.reason.empty() ? kPublishReasons[0] : entry.reason);
  ReportRtcPublishStat(context_, RoomKey(entry), entry.result == 1 ? 0 : 1,
                       entry.is_screen != 0 ? 1 : 0, ReportedState(entry.state),
                       ReportedIceState(ice_connection_state_), entry.request_time_ms, reason);
}

void FailReportManager::ReportSubscribeStat(const SubscribeReportInfo& entry) {
  const int32_t status = entry.EffectiveStatus();
  int32_t reason = kSubscribeOtherReason;
  if (status == 0) {
    const std::string full = entry.FullReason();
    reason = SubscribeFailReasonFromName(full.empty() ? kSubscribeReasons[0] : full);
  }
  const uint32_t outcome = status == 1 ? 0 : status == 0 ? 1 : 2;
  ReportRtcSubscribeStat(context_, RoomKey(entry), outcome, ReportedState(entry.state),
                         ReportedIceState(ice_connection_state_), entry.request_time_ms, reason,
                         entry.user_id);
}

void FailReportManager::ReportRoomPendingFailures(const std::string& room_id,
                                                  const std::string& session_id) {
  for (auto it = pending_publishes_.begin(); it != pending_publishes_.end();) {
    if (OfRoom(*it, room_id, session_id) && !it->succeeded) {
      ReportPendingPublish(*it);
      it = pending_publishes_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = pending_subscribes_.begin(); it != pending_subscribes_.end();) {
    if (OfRoom(*it, room_id, session_id) && !it->succeeded) {
      ReportPendingSubscribe(*it);
      it = pending_subscribes_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = publish_stats_.begin(); it != publish_stats_.end();) {
    if (OfRoom(*it, room_id, session_id)) {
      ReportPublishStat(*it);
      it = publish_stats_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = subscribe_stats_.begin(); it != subscribe_stats_.end();) {
    if (OfRoom(*it, room_id, session_id)) {
      ReportSubscribeStat(*it);
      it = subscribe_stats_.erase(it);
    } else {
      ++it;
    }
  }
  RemoveRoomTraces(room_id, session_id);
}

void FailReportManager::RemoveRoomTraces(const std::string& room_id,
                                         const std::string& session_id) {
  // Taken out of the lists before they are destroyed: a trace's destructor
  // never sees a list it is still in.
  auto send_gone = TakeRoomJoinTraces(&send_frame_traces_, room_id, session_id);
  auto recv_gone = TakeRoomJoinTraces(&recv_frame_traces_, room_id, session_id);
}

void FailReportManager::ReportPendingFailures() {
  for (const PublishReportInfo& entry : pending_publishes_) {
    if (!entry.succeeded) ReportPendingPublish(entry);
  }
  for (const SubscribeReportInfo& entry : pending_subscribes_) {
    if (!entry.succeeded) ReportPendingSubscribe(entry);
  }
  pending_publishes_.clear();
  pending_subscribes_.clear();
  for (const PublishReportInfo& entry : publish_stats_) ReportPublishStat(entry);
  for (const SubscribeReportInfo& entry : subscribe_stats_) ReportSubscribeStat(entry);
  publish_stats_.clear();
  subscribe_stats_.clear();
  send_trace_timer_.Stop();
  recv_trace_timer_.Stop();
  std::vector<std::unique_ptr<SendFrameTrace>> send_gone;
  send_gone.swap(send_frame_traces_);
  send_gone.clear();
  std::vector<std::unique_ptr<RecvFrameTrace>> recv_gone;
  recv_gone.swap(recv_frame_traces_);
  recv_gone.clear();
}

void FailReportManager::SetIceConnectionState(int32_t state) {
  if (state != 6) ice_connection_state_ = state;
}

// ----- first-frame traces -----

void FailReportManager::Start(std::weak_ptr<TaskQueue> worker_queue) {
  send_trace_timer_.SetTaskQueue(worker_queue);
  recv_trace_timer_.SetTaskQueue(worker_queue);
  send_trace_timer_.Start(MakeGuardedTask(this, [this]() { CheckSendFrameTraceTimeouts(); }),
                          trace_check_interval_ms_, false);
  recv_trace_timer_.Start(MakeGuardedTask(this, [this]() { CheckRecvFrameTraceTimeouts(); }),
                          trace_check_interval_ms_, false);
  ListenAndPost(kBusEventCaptureSession, worker_queue, &FailReportManager::OnCaptureSessionEvent);
  ListenAndPost(kBusEventP2pNotice, worker_queue, &FailReportManager::OnP2PStateEvent);
}

void FailReportManager::ListenAndPost(uint32_t type, std::weak_ptr<TaskQueue> worker_queue,
                                      void (FailReportManager::*handler)(const BusEvent&)) {
  // Never unsubscribed: once the manager is gone the listener does nothing.
  SubscribeEvent(
      type,
      [self = GetHandle(), worker_queue = std::move(worker_queue), handler](const BusEvent& event) {
        AliveGuard::Ref ref = self.Lock();
        if (!ref) return;
        std::shared_ptr<TaskQueue> queue = worker_queue.lock();
        if (!queue) return;
        FailReportManager* manager = ref.As<FailReportManager>();
        queue->PostTask(VD_FROM_HERE, MakeGuardedTask(manager, [manager, handler, event]() {
                          (manager->*handler)(event);
                        }));
      },
      ListenerNameOf(this), context_);
}

void FailReportManager::AddSendFrameTrace(std::unique_ptr<SendFrameTrace> trace) {
  if (!trace) return;
  if (!trace->screen()) {
    trace->SetAudioCaptureSessionId(audio_capture_session_id_);
    trace->SetVideoCaptureSessionId(video_capture_session_id_);
  }
  send_frame_traces_.push_back(std::move(trace));
}

void FailReportManager::AddRecvFrameTrace(std::unique_ptr<RecvFrameTrace> trace) {
  if (trace) recv_frame_traces_.push_back(std::move(trace));
}

SendFrameTrace* FailReportManager::FindSendFrameTrace(const std::string& room_id,
                                                      const std::string& session_id,
                                                      const std::string& user_id,
                                                      bool screen) const {
  return FindStreamTrace(send_frame_traces_, room_id, session_id, user_id, screen,
                         &SendFrameTrace::user_id);
}

RecvFrameTrace* FailReportManager::FindRecvFrameTrace(const std::string& room_id,
                                                      const std::string& session_id,
                                                      const std::string& user_id,
                                                      bool screen) const {
  return FindStreamTrace(recv_frame_traces_, room_id, session_id, user_id, screen,
                         &RecvFrameTrace::stream_user_id);
}

void FailReportManager::RemoveUserRecvFrameTraces(const std::string& room_id,
                                                  const std::string& session_id,
                                                  const std::string& user_id) {
  for (size_t i = 0; i < recv_frame_traces_.size();) {
    if (!OfRoomJoin(*recv_frame_traces_[i], room_id, session_id) ||
        recv_frame_traces_[i]->stream_user_id() != user_id) {
      ++i;
      continue;
    }
    // Out of the list first, so that what the stop reports cannot reach it.
    std::unique_ptr<RecvFrameTrace> trace = std::move(recv_frame_traces_[i]);
    recv_frame_traces_.erase(recv_frame_traces_.begin() + static_cast<std::ptrdiff_t>(i));
    if (trace->audio_running()) trace->StopTrace(kFrameTraceAudio, kRecvStopUserLeave);
    if (trace->video_running()) trace->StopTrace(kFrameTraceVideo, kRecvStopUserLeave);
  }
}

void FailReportManager::CheckSendFrameTraceTimeouts() {
  const int64_t now = WallClockMs();
  // By index: what a stop reports may add a trace.
  for (size_t i = 0; i < send_frame_traces_.size(); ++i) {
    SendFrameTrace* trace = send_frame_traces_[i].get();
    if (trace->audio_running() && trace->AudioTimedOut(now)) {
      trace->OnTraceTimeout(kFrameTraceAudio);
    }
    if (trace->video_running() && trace->VideoTimedOut(now)) {
      trace->OnTraceTimeout(kFrameTraceVideo);
    }
  }
}

void FailReportManager::CheckRecvFrameTraceTimeouts() {
  const int64_t now = WallClockMs();
  for (size_t i = 0; i < recv_frame_traces_.size(); ++i) {
    RecvFrameTrace* trace = recv_frame_traces_[i].get();
    if (trace->audio_running() && trace->AudioTimedOut(now)) {
      trace->StopTrace(kFrameTraceAudio, kRecvStopTimeout);
    }
    if (trace->video_running() && trace->VideoTimedOut(now)) {
      trace->StopTrace(kFrameTraceVideo, kRecvStopTimeout);
    }
  }
}

void FailReportManager::OnCaptureSessionEvent(const BusEvent& event) {
  std::shared_ptr<int32_t> media_type = GetArg<int32_t>(event, "media_type");
  std::shared_ptr<std::string> id = GetArg<std::string>(event, "capture_session_id");
  if (!media_type || !id) return;
  if (*media_type != 0 && *media_type != 1) return;
  const bool audio = *media_type == 0;
  for (size_t i = 0; i < send_frame_traces_.size(); ++i) {
    SendFrameTrace* trace = send_frame_traces_[i].get();
    if (trace->screen()) continue;
    if (audio) {
      trace->SetAudioCaptureSessionId(*id);
    } else {
      trace->SetVideoCaptureSessionId(*id);
    }
  }
  (audio ? audio_capture_session_id_ : video_capture_session_id_) = *id;
}

void FailReportManager::OnP2PStateEvent(const BusEvent& event) {
  std::shared_ptr<int32_t> state = GetArg<int32_t>(event, "p2p_state_notify");
  std::shared_ptr<bool> p2p = GetArg<bool>(event, "is_p2p");
  if (!state || *state != 1 || !p2p) return;
  for (size_t i = 0; i < recv_frame_traces_.size(); ++i) recv_frame_traces_[i]->SetP2P(*p2p);
  for (size_t i = 0; i < send_frame_traces_.size(); ++i) send_frame_traces_[i]->SetP2P(*p2p);
}

}  // namespace vedodado
