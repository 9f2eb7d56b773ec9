#include "rtc/stats/send_frame_trace.h"

#include <utility>

#include "corvane/rtc_defines.h"
#include "rtc/engine/room_event_sink.h"
#include "rtc/util/quill_basic_utils.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/task_monitor.h"

namespace vedodado {
namespace {

constexpr char kSendTraceTag[] = "Stats";
constexpr int32_t kSendBeginCodes[] = {0, 1, 2, 3, 4, 5, 6, 10};
constexpr int32_t kSendStopCodes[] = {7, 1, 2, 3, 4, 5, 6, 0};

int32_t SendBeginCode(int32_t r) { return r >= 0 && r <= 7 ? kSendBeginCodes[r] : 0; }
int32_t SendStopCode(int32_t r) { return r >= 0 && r <= 7 ? kSendStopCodes[r] : 7; }

const char* SendTraceMediumText(int32_t kind) {
  return kind == RoomSendFrameTrace::kKindAudio    ? "audio"
         : kind == RoomSendFrameTrace::kKindScreen ? "screen video"
                                                   : "video";
}

}  // namespace

const char* SendFrameBeginReasonName(int32_t reason) {
  static const char* const kNames[] = {"login",   "publisher", "unmute",   "enable",
                                       "push",    "publish",   "ondemand", "p2p"};
  return reason >= 0 && reason <= 7 ? kNames[reason] : "invalid";
}

const char* SendFrameStopReasonName(int32_t reason) {
  static const char* const kNames[] = {"leave_room", "audience",  "mute",     "disable",
                                       "stop_push",  "unpublish", "nodemand", "timeout"};
  return reason >= 0 && reason <= 7 ? kNames[reason] : "invalid";
}

RoomSendFrameTrace::RoomSendFrameTrace(std::shared_ptr<EngineContext> context, std::string room_id,
                                       std::string session_id, std::string user_id, bool screen)
    : context_(std::move(context)),
      room_id_(std::move(room_id)),
      session_id_(std::move(session_id)),
      user_id_(std::move(user_id)),
      screen_(screen),
      key_(JoinWithUnderscore(room_id_, session_id_)) {}

uint16_t RoomSendFrameTrace::EventSessionId(uint64_t c) const {
  if (c == 0) return 0;
  const uint64_t m = c % static_cast<uint64_t>(id_modulus_);
  return static_cast<uint16_t>(m == 0 ? id_modulus_ : m);
}

int32_t RoomSendFrameTrace::EventSessionCycle(uint64_t c) const {
  return static_cast<int32_t>(c / static_cast<uint64_t>(id_modulus_));
}

int32_t RoomSendFrameTrace::KindOfType(int32_t type) const {
  return type == 1 ? kKindAudio : type == 2 ? VideoKind() : kKindAll;
}

bool RoomSendFrameTrace::AudioTimedOut(int64_t now_ms) const {
  return now_ms - audio_.begin_time_ms >= timeout_ms_;
}

bool RoomSendFrameTrace::VideoTimedOut(int64_t now_ms) const {
  return now_ms - video_.begin_time_ms >= timeout_ms_;
}

bool RoomSendFrameTrace::Sending(int32_t kind) const {
  const bool base = login_ && publisher_;
  switch (kind) {
    case kKindAudio:
      return base && (auto_publish_ || published_) && audio_unmuted_ &&
             (external_audio_ ? audio_pushing_ : audio_enabled_);
    case kKindVideo:
      return base && (auto_publish_ || published_) && (!on_demand_publish_ || on_demand_) &&
             video_unmuted_ && (external_video_ ? video_pushing_ : video_enabled_);
    case kKindScreen:
      return base && published_ && (!on_demand_publish_ || on_demand_) && video_pushing_;
    default:
      return false;
  }
}

int32_t RoomSendFrameTrace::ReportedMediaType(int32_t kind) const {
  return kind == kKindAudio ? 0 : kind == kKindScreen ? 2 : 1;
}

int32_t RoomSendFrameTrace::SourceType(int32_t kind) const {
  return (kind == kKindAudio ? external_audio_ : external_video_) ? 2 : 1;
}

void RoomSendFrameTrace::NotifyObserver(int32_t kind, uint16_t id, int32_t state) {
  std::shared_ptr<RoomEventSink> observer = observer_.lock();
  if (!observer) return;
  const std::string id_text = std::to_string(id);
  UserMetadata user;
  user.user_id = user_id_.c_str();
  user.meta_data = id_text.c_str();
  if (kind == kKindAudio) {
    observer->OnAudioFrameSendStateChanged(user, state);
  } else if (kind == kKindScreen) {
    observer->OnScreenVideoFrameSendStateChanged(user, state);
  } else {
    observer->OnVideoFrameSendStateChanged(user, state);
  }
}

void RoomSendFrameTrace::SendBeginSendFrameEvent(int32_t kind, int32_t reason) {
  if (kind == kKindAll) {
    BeginOne(VideoKind(), reason);
    BeginOne(kKindAudio, reason);
    return;
  }
  BeginOne(kind, reason);
}

void RoomSendFrameTrace::BeginOne(int32_t kind, int32_t reason) {
  if (!Sending(kind)) return;
  Medium& m = MediumOf(kind);
  ++m.counter;
  m.running = true;
  m.begin_time_ms = WallClockMs();
  m.begin_reason = reason;
  const uint16_t id = EventSessionId(m.counter);
  FirstFrameInfo info;
  info.stage = MakeStatsOptional(0);
  info.media_type = MakeStatsOptional(ReportedMediaType(kind));
  info.begin_reason = MakeStatsOptional(SendBeginCode(reason));
  info.event_session_id = MakeStatsOptional<uint32_t>(id);
  info.event_session_cycle = MakeStatsOptional(EventSessionCycle(m.counter));
  info.source_type = MakeStatsOptional(SourceType(kind));
  ReportRtcFirstFrame(context_, FirstFrameEvent::kFirstFrame, key_, info);
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::SendFrameTrace::SendBeginSendFrameEvent",
             kSendTraceTag)
      << "begin send " << SendTraceMediumText(kind) << " frame, event_session_id: " << id
      << ", because of: " << SendFrameBeginReasonName(reason);
  if (sink_) sink_->SetEventSessionId(kind == kKindAudio ? 1 : 2, id);
  NotifyObserver(kind, id, 0);
}

void RoomSendFrameTrace::SendStopSendFrameEvent(int32_t kind, int32_t reason, int32_t code) {
  if (kind == kKindAll) {
    StopOne(kKindAudio, reason, 0);
    StopOne(VideoKind(), reason, 0);
    return;
  }
  StopOne(kind, reason, code);
}

void RoomSendFrameTrace::StopOne(int32_t kind, int32_t reason, int32_t code) {
  Medium& m = MediumOf(kind);
  const uint16_t id = EventSessionId(m.counter);
  m.running = false;
  if (id == m.last_concluded) return;
  m.last_concluded = id;
  FirstFrameInfo info;
  info.stage = MakeStatsOptional(1);
  info.media_type = MakeStatsOptional(ReportedMediaType(kind));
  info.begin_reason = MakeStatsOptional(SendBeginCode(m.begin_reason));
  info.event_session_id = MakeStatsOptional<uint32_t>(id);
  info.event_session_cycle = MakeStatsOptional(EventSessionCycle(m.counter));
  info.begin_time_ms = MakeStatsOptional(m.begin_time_ms);
  info.success = MakeStatsOptional(false);
  info.stop_reason = MakeStatsOptional(SendStopCode(reason));
  if (reason == kSendStopTimeout) info.stop_detail = MakeStatsOptional(static_cast<uint32_t>(timeout_ms_));
  if (reason == kSendStopStopPush) info.stop_detail = MakeStatsOptional(static_cast<uint32_t>(code));
  info.pc_session_id = MakeStatsOptional(pc_session_id_);
  info.capture_session_id =
      MakeStatsOptional(kind == kKindAudio ? audio_capture_session_id_ : video_capture_session_id_);
  info.source_type = MakeStatsOptional(SourceType(kind));
  ReportRtcFirstFrame(context_, FirstFrameEvent::kFirstFrame, key_, info);
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::SendFrameTrace::SendStopSendFrameEvent",
             kSendTraceTag)
      << "failed send " << SendTraceMediumText(kind) << " frame, event_session_id: " << id
      << ", because of: " << SendFrameStopReasonName(reason);
  if (sink_) sink_->ClearEventSessionId(kind == kKindAudio ? 1 : 2);
  NotifyObserver(kind, id, 2);
}

void RoomSendFrameTrace::OnSendFrameSuccess(int32_t type, uint16_t id) {
  if (type != 1 && type != 2) return;
  const int32_t kind = KindOfType(type);
  Medium& m = MediumOf(kind);
  m.running = false;
  if (id == 0 || id == m.last_concluded) return;
  m.last_concluded = id;
  FirstFrameInfo info;
  info.stage = MakeStatsOptional(1);
  info.media_type = MakeStatsOptional(ReportedMediaType(kind));
  info.begin_reason = MakeStatsOptional(SendBeginCode(m.begin_reason));
  info.event_session_id = MakeStatsOptional<uint32_t>(id);
  info.success = MakeStatsOptional(true);
  info.begin_time_ms = MakeStatsOptional(m.begin_time_ms);
  info.event_session_cycle = MakeStatsOptional(EventSessionCycle(m.counter));
  info.pc_session_id = MakeStatsOptional(pc_session_id_);
  info.capture_session_id =
      MakeStatsOptional(kind == kKindAudio ? audio_capture_session_id_ : video_capture_session_id_);
  info.source_type = MakeStatsOptional(SourceType(kind));
  ReportRtcFirstFrame(context_, FirstFrameEvent::kFirstFrame, key_, info);
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::SendFrameTrace::OnSendFrameSuccess", kSendTraceTag)
      << "send " << SendTraceMediumText(kind) << " frame success, event_session_id: " << m.counter;
  NotifyObserver(kind, id, 1);
}

void RoomSendFrameTrace::OnTraceTimeout(int32_t type) {
  SendStopSendFrameEvent(KindOfType(type), kSendStopTimeout, 0);
}

void RoomSendFrameTrace::ConditionLost(int32_t kind, int32_t reason, int32_t code) {
  const bool audio = kind == kKindAll || kind == kKindAudio;
  const bool video = kind != kKindAudio;
  if (audio) {
    if (audio_.running) {
      StopOne(kKindAudio, reason, code);
    } else if (sink_) {
      sink_->ClearEventSessionId(1);
    }
  }
  if (video && video_.running) StopOne(kind == kKindAll ? VideoKind() : kind, reason, code);
}

namespace {

// Stores a condition; true when it changed.
bool SendTraceStore(bool& flag, bool value) {
  if (flag == value) return false;
  flag = value;
  return true;
}

}  // namespace

void RoomSendFrameTrace::SetLogin(bool v) {
  if (!SendTraceStore(login_, v)) return;
  if (v) {
    if (!suspended_) SendBeginSendFrameEvent(kKindAll, kSendBeginLogin);
  } else {
    ConditionLost(kKindAll, kSendStopLeaveRoom, 0);
  }
}

void RoomSendFrameTrace::SetPublisher(bool v) {
  if (!SendTraceStore(publisher_, v)) return;
  if (v) {
    if (!suspended_) SendBeginSendFrameEvent(kKindAll, kSendBeginPublisher);
  } else {
    ConditionLost(kKindAll, kSendStopAudience, 0);
  }
}

void RoomSendFrameTrace::SetAudioUnmuted(bool v) {
  if (!SendTraceStore(audio_unmuted_, v)) return;
  if (v) {
    if (!suspended_) SendBeginSendFrameEvent(kKindAudio, kSendBeginUnmute);
  } else {
    ConditionLost(kKindAudio, kSendStopMute, 0);
  }
}

void RoomSendFrameTrace::SetAudioEnabled(bool v) {
  if (!SendTraceStore(audio_enabled_, v)) return;
  if (v) {
    if (!suspended_) SendBeginSendFrameEvent(kKindAudio, kSendBeginEnable);
  } else {
    ConditionLost(kKindAudio, kSendStopDisable, 0);
  }
}

void RoomSendFrameTrace::SetVideoUnmuted(bool v) {
  if (!SendTraceStore(video_unmuted_, v)) return;
  if (v) {
    if (!suspended_) SendBeginSendFrameEvent(kKindVideo, kSendBeginUnmute);
  } else {
    ConditionLost(kKindVideo, kSendStopMute, 0);
  }
}

void RoomSendFrameTrace::SetVideoEnabled(bool v) {
  if (!SendTraceStore(video_enabled_, v)) return;
  if (v) {
    if (!suspended_) SendBeginSendFrameEvent(kKindVideo, kSendBeginEnable);
  } else {
    ConditionLost(kKindVideo, kSendStopDisable, 0);
  }
}

void RoomSendFrameTrace::SetAudioPushing(bool v, int32_t code) {
  if (!SendTraceStore(audio_pushing_, v)) return;
  if (v) {
    if (!suspended_) SendBeginSendFrameEvent(kKindAudio, kSendBeginPush);
  } else {
    ConditionLost(kKindAudio, kSendStopStopPush, code);
  }
}

void RoomSendFrameTrace::SetVideoPushing(bool v, int32_t code) {
  if (!SendTraceStore(video_pushing_, v)) return;
  if (v) {
    if (!suspended_) SendBeginSendFrameEvent(VideoKind(), kSendBeginPush);
  } else {
    ConditionLost(VideoKind(), kSendStopStopPush, code);
  }
}

void RoomSendFrameTrace::SetPublished(bool v) {
  if (auto_publish_) return;
  if (!SendTraceStore(published_, v)) return;
  if (v) {
    if (!suspended_) SendBeginSendFrameEvent(kKindAll, kSendBeginPublish);
  } else {
    ConditionLost(kKindAll, kSendStopUnpublish, 0);
  }
}

void RoomSendFrameTrace::SetVideoOnDemand(bool v) {
  if (!on_demand_publish_) return;
  if (!SendTraceStore(on_demand_, v)) return;
  if (v) {
    if (!suspended_) SendBeginSendFrameEvent(VideoKind(), kSendBeginOnDemand);
  } else {
    ConditionLost(VideoKind(), kSendStopNoDemand, 0);
  }
}

void RoomSendFrameTrace::SetExternalAudioSource(bool v) {
  if (!SendTraceStore(external_audio_, v)) return;
  if (audio_.running) {
    StopOne(kKindAudio, v ? kSendStopDisable : kSendStopStopPush, 0);
  } else if (sink_) {
    sink_->ClearEventSessionId(1);
  }
  if (v) {
    audio_enabled_ = false;
  } else {
    audio_pushing_ = false;
  }
}

void RoomSendFrameTrace::SetExternalVideoSource(bool v) {
  if (!SendTraceStore(external_video_, v)) return;
  if (video_.running) StopOne(kKindVideo, v ? kSendStopDisable : kSendStopStopPush, 0);
  if (v) {
    video_enabled_ = false;
  } else {
    video_pushing_ = false;
  }
}

void RoomSendFrameTrace::SetP2P(bool v) {
  if (!SendTraceStore(p2p_, v)) return;
  if (v && !suspended_) {
    SendBeginSendFrameEvent(kKindAll, kSendBeginP2P);
    return;
  }
  for (Medium* m : {&audio_, &video_}) {
    if (m->running && m->begin_reason == kSendBeginP2P) m->running = false;
  }
}

void RoomSendFrameTrace::SetEventSessionSink(EventSessionSink* sink) {
  sink_ = sink;
  if (!sink_) return;
  const uint16_t video_id = EventSessionId(video_.counter);
  if (video_id != video_.applied) sink_->SetEventSessionId(2, video_id);
  const uint16_t audio_id = EventSessionId(audio_.counter);
  if (audio_id != audio_.applied) sink_->SetEventSessionId(1, audio_id);
}

void RoomSendFrameTrace::SetAppliedEventSessionId(int32_t type, uint16_t id) {
  if (type == 1) audio_.applied = id;
  if (type == 2 && !screen_) video_.applied = id;
}

void RoomSendFrameTrace::Milestone(FirstFrameEvent event, int32_t type, uint16_t id) {
  if (id == 0) return;
  FirstFrameInfo info;
  info.media_type = MakeStatsOptional(type == 2 ? (screen_ ? 2 : 1) : 0);
  info.event_session_id = MakeStatsOptional<uint32_t>(id);
  info.pc_session_id = MakeStatsOptional(pc_session_id_);
  ReportRtcFirstFrame(context_, event, key_, info);
}

void RoomSendFrameTrace::ReportFirstFrameEncoded(int32_t type, uint16_t id) {
  Milestone(FirstFrameEvent::kFirstFrameEncoded, type, id);
}

void RoomSendFrameTrace::ReportEncodeFirstFrame(int32_t type, uint16_t id) {
  Milestone(FirstFrameEvent::kEncodeFirstFrame, type, id);
}

void RoomSendFrameTrace::ReportSendFirstPacket(int32_t type, uint16_t id) {
  Milestone(FirstFrameEvent::kSendFirstPacket, type, id);
}

void RoomSendFrameTrace::Build() {
  suspended_ = false;
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::SendFrameTrace::Build", kSendTraceTag)
      << "send frame trace" << ", screen: " << screen_ << ", login: " << login_
      << ", publisher: " << publisher_ << ", unmute audio: " << audio_unmuted_
      << ", enable audio: " << audio_enabled_ << ", unmute video: " << video_unmuted_
      << ", enable video: " << video_enabled_ << ", external audio source: " << external_audio_
      << ", external video source: " << external_video_ << ", push audio: " << audio_pushing_
      << ", push_video: " << video_pushing_ << ", auto publish: " << auto_publish_
      << ", ondemand publish: " << on_demand_publish_ << ", ondemand: " << on_demand_;
  if (!screen_) SendBeginSendFrameEvent(kKindAudio, kSendBeginLogin);
  SendBeginSendFrameEvent(VideoKind(), kSendBeginLogin);
}

}  // namespace vedodado
