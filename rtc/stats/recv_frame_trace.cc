#include "rtc/stats/recv_frame_trace.h"

#include <utility>

#include "corvane/rtc_defines.h"
#include "rtc/engine/room_event_sink.h"
#include "rtc/util/quill_basic_utils.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/task_monitor.h"

namespace vedodado {
namespace {

constexpr char kRecvTraceTag[] = "Stats";
constexpr int32_t kRecvBeginCodes[] = {0, 2, 7, 8, 3, 9, 4, 5, 10};
constexpr int32_t kRecvStopCodes[] = {7, 2, 8, 9, 3, 10, 4, 5, 0, 11};

int32_t RecvBeginCode(int32_t r) { return r >= 0 && r <= 8 ? kRecvBeginCodes[r] : 0; }
int32_t RecvStopCode(int32_t r) { return r >= 0 && r <= 9 ? kRecvStopCodes[r] : 7; }
bool RecvReasonIsLocal(int32_t r) { return r < 4 || r == kRecvBeginP2P; }

const char* RecvTraceMediumText(int32_t kind) {
  return kind == RoomRecvFrameTrace::kKindAudio    ? "audio"
         : kind == RoomRecvFrameTrace::kKindScreen ? "screen video"
                                                   : "video";
}

bool RecvTraceStore(bool& flag, bool value) {
  if (flag == value) return false;
  flag = value;
  return true;
}

}  // namespace

const char* RecvFrameBeginReasonName(int32_t reason) {
  static const char* const kNames[] = {"login",  "unmute",        "subscribe", "push_track", "enable",
                                       "remote_unmute", "push", "publish",   "p2p"};
  return reason >= 0 && reason <= 8 ? kNames[reason] : "invalid";
}

const char* RecvFrameStopReasonName(int32_t reason) {
  static const char* const kNames[] = {"leave_room", "mute",        "unsubscribe", "remove_track",
                                       "disable",    "remote_mute", "stop_push",   "unpublish",
                                       "timeout",    "user_leave"};
  return reason >= 0 && reason <= 9 ? kNames[reason] : "invalid";
}

RoomRecvFrameTrace::RoomRecvFrameTrace(std::shared_ptr<EngineContext> context, std::string room_id,
                                       std::string session_id, std::string stream_user_id,
                                       bool screen)
    : context_(std::move(context)),
      room_id_(std::move(room_id)),
      session_id_(std::move(session_id)),
      stream_user_id_(std::move(stream_user_id)),
      screen_(screen),
      key_(JoinWithUnderscore(room_id_, session_id_)) {}

uint16_t RoomRecvFrameTrace::IdOf(uint64_t c) const {
  if (c == 0) return 0;
  const uint64_t m = c % static_cast<uint64_t>(id_modulus_);
  return static_cast<uint16_t>(m == 0 ? id_modulus_ : m);
}

bool RoomRecvFrameTrace::AudioTimedOut(int64_t now_ms) const {
  return now_ms - audio_.begin_time_ms >= timeout_ms_;
}

bool RoomRecvFrameTrace::VideoTimedOut(int64_t now_ms) const {
  return now_ms - video_.begin_time_ms >= timeout_ms_;
}

bool RoomRecvFrameTrace::Receiving(int32_t kind) const {
  const bool base = login_ && (auto_subscribe_ || subscribed_);
  switch (kind) {
    case kKindAudio:
      return base && (!multi_chat_ || push_track_) && remote_audio_unmuted_ && audio_unmuted_ &&
             (external_audio_ ? audio_pushing_ : audio_enabled_);
    case kKindVideo:
      return base && remote_video_unmuted_ && video_unmuted_ &&
             (external_video_ ? video_pushing_ : video_enabled_);
    case kKindScreen:
      return base && remote_video_unmuted_ && video_pushing_;
    default:
      return false;
  }
}

void RoomRecvFrameTrace::Notify(int32_t kind, uint16_t id, int32_t state) {
  std::shared_ptr<RoomEventSink> observer = observer_.lock();
  if (!observer) return;
  const std::string id_text = std::to_string(id);
  UserMetadata user;
  user.user_id = stream_user_id_.c_str();
  user.meta_data = id_text.c_str();
  if (kind == kKindAudio) {
    observer->OnAudioFramePlayStateChanged(user, state);
  } else if (kind == kKindScreen) {
    observer->OnScreenVideoFramePlayStateChanged(user, state);
  } else {
    observer->OnVideoFramePlayStateChanged(user, state);
  }
}

void RoomRecvFrameTrace::SendBeginRecvFrameEvent(int32_t kind, int32_t reason) {
  if (kind == kKindAll) {
    BeginOne(kKindAudio, reason);
    BeginOne(VideoKind(), reason);
    return;
  }
  BeginOne(kind, reason);
}

void RoomRecvFrameTrace::BeginOne(int32_t kind, int32_t reason) {
  if (!Receiving(kind)) return;
  Medium& m = MediumOf(kind);
  m.running = m.begins >= m.conclusions;
  ++m.begins;
  m.local_begin = RecvReasonIsLocal(reason);
  if (m.local_begin || m.counter == 0) ++m.counter;
  m.begin_time_ms = WallClockMs();
  m.begin_reason = reason;
  const uint16_t id = IdOf(m.counter);
  FirstFrameInfo info;
  info.stage = MakeStatsOptional(2);
  info.media_type = MakeStatsOptional(MediaType(kind));
  info.begin_reason = MakeStatsOptional(RecvBeginCode(reason));
  info.event_session_id = MakeStatsOptional<uint32_t>(id);
  info.stream_user_id = MakeStatsOptional(stream_user_id_);
  info.event_session_cycle =
      MakeStatsOptional(static_cast<int32_t>(m.counter / static_cast<uint64_t>(id_modulus_)));
  info.remote_rtc_session_id = MakeStatsOptional(remote_rtc_session_id_);
  info.remote_offset_ms = MakeStatsOptional(m.local_begin ? 0 : m.remote_offset_ms);
  info.remote_event_session_id = MakeStatsOptional<uint32_t>(m.remote_id);
  ReportRtcFirstFrame(context_, FirstFrameEvent::kFirstFrame, key_, info);
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::RecvFrameTrace::SendBeginRecvFrameEvent",
             kRecvTraceTag)
      << "begin recv " << RecvTraceMediumText(kind) << " frame, stream_user_id: "
      << stream_user_id_ << ", event_session_id: " << id
      << ", because of: " << RecvFrameBeginReasonName(reason);
  if (sink_) sink_->SetEventSessionId(kind == kKindAudio ? 1 : 2, id);
  Notify(kind, id, 0);
}

void RoomRecvFrameTrace::SendStopRecvFrameEvent(int32_t kind, int32_t reason) {
  if (kind == kKindAll) {
    StopOne(kKindAudio, reason);
    StopOne(VideoKind(), reason);
    return;
  }
  StopOne(kind, reason);
}

void RoomRecvFrameTrace::StopOne(int32_t kind, int32_t reason) {
  Medium& m = MediumOf(kind);
  const uint16_t id = IdOf(m.counter);
  m.running = false;
  ++m.conclusions;
  m.last_concluded = std::to_string(id) + "_" + std::to_string(m.remote_id);
  FirstFrameInfo info;
  info.stage = MakeStatsOptional(3);
  info.media_type = MakeStatsOptional(MediaType(kind));
  info.begin_reason = MakeStatsOptional(RecvBeginCode(m.begin_reason));
  info.event_session_id = MakeStatsOptional<uint32_t>(id);
  info.remote_event_session_id = MakeStatsOptional<uint32_t>(m.remote_id);
  info.begin_time_ms = MakeStatsOptional(m.begin_time_ms);
  info.success = MakeStatsOptional(false);
  info.stream_user_id = MakeStatsOptional(stream_user_id_);
  info.event_session_cycle =
      MakeStatsOptional(static_cast<int32_t>(m.counter / static_cast<uint64_t>(id_modulus_)));
  info.stop_reason = MakeStatsOptional(RecvStopCode(reason));
  info.remote_rtc_session_id = MakeStatsOptional(remote_rtc_session_id_);
  if (reason == 8) info.stop_detail = MakeStatsOptional(static_cast<uint32_t>(timeout_ms_));
  info.pc_session_id = MakeStatsOptional(pc_session_id_);
  ReportRtcFirstFrame(context_, FirstFrameEvent::kFirstFrame, key_, info);
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::RecvFrameTrace::SendStopRecvFrameEvent",
             kRecvTraceTag)
      << "failed recv " << RecvTraceMediumText(kind) << " frame, stream_user_id: "
      << stream_user_id_ << ", event_session_id: " << id
      << ", remote_event_session_id: " << m.remote_id
      << ", because of: " << RecvFrameStopReasonName(reason);
  if (sink_ && id != 0) sink_->ClearEventSessionId(kind == kKindAudio ? 1 : 2);
  Notify(kind, id, 2);
}

void RoomRecvFrameTrace::StopRunning(int32_t kind, int32_t reason) {
  if (kind == kKindAll) {
    StopRunning(kKindAudio, reason);
    StopRunning(VideoKind(), reason);
    return;
  }
  if (MediumOf(kind).running) StopOne(kind, reason);
}

void RoomRecvFrameTrace::StopTrace(int32_t part, RecvFrameStopReason reason) {
  const int32_t kind = part == kFrameTraceAudio ? kKindAudio
                       : part == kFrameTraceVideo ? VideoKind()
                                                  : kKindAll;
  SendStopRecvFrameEvent(kind, reason);
}

void RoomRecvFrameTrace::OnRecvFrameSuccess(int32_t type, uint16_t local_id, uint16_t remote_id) {
  if (type != 1 && type != 2) return;
  const int32_t kind = type == 1 ? kKindAudio : VideoKind();
  if (type == 2 && video_expectation_ && network_type_ != 0 && sink_) sink_->OnVideoExpected();
  Medium& m = MediumOf(kind);
  if (local_id == 0 || remote_id == 0) {
    m.running = false;
    return;
  }
  const std::string key = std::to_string(local_id) + "_" + std::to_string(remote_id);
  if (key == m.last_concluded) {
    m.running = false;
    return;
  }
  m.remote_id = remote_id;
  m.running = false;
  ++m.conclusions;
  m.last_concluded = key;
  const uint16_t id = IdOf(m.counter);
  FirstFrameInfo info;
  info.stage = MakeStatsOptional(3);
  info.media_type = MakeStatsOptional(MediaType(kind));
  info.begin_reason = MakeStatsOptional(RecvBeginCode(m.begin_reason));
  info.event_session_id = MakeStatsOptional<uint32_t>(id);
  info.remote_event_session_id = MakeStatsOptional<uint32_t>(remote_id);
  info.begin_time_ms = MakeStatsOptional(m.begin_time_ms);
  info.success = MakeStatsOptional(true);
  info.stream_user_id = MakeStatsOptional(stream_user_id_);
  info.event_session_cycle =
      MakeStatsOptional(static_cast<int32_t>(m.counter / static_cast<uint64_t>(id_modulus_)));
  info.remote_rtc_session_id = MakeStatsOptional(remote_rtc_session_id_);
  info.remote_offset_ms = MakeStatsOptional(m.local_begin ? 0 : m.remote_offset_ms);
  info.pc_session_id = MakeStatsOptional(pc_session_id_);
  ReportRtcFirstFrame(context_, FirstFrameEvent::kFirstFrame, key_, info);
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::RecvFrameTrace::OnRecvFrameSuccess", kRecvTraceTag)
      << "recv " << RecvTraceMediumText(kind) << " frame success, stream_user_id: "
      << stream_user_id_ << ", event_session_id: " << m.counter
      << ", remote_event_session_id: " << remote_id;
  Notify(kind, id, 1);
}

void RoomRecvFrameTrace::Milestone(FirstFrameEvent event, int32_t type, uint16_t local_id,
                                   uint16_t remote_id) {
  if (local_id == 0 || remote_id == 0) return;
  FirstFrameInfo info;
  info.media_type = MakeStatsOptional(type == 1 ? 0 : type == 2 ? (screen_ ? 2 : 1) : 0);
  info.stream_user_id = MakeStatsOptional(stream_user_id_);
  info.event_session_id = MakeStatsOptional<uint32_t>(IdOf(type == 1 ? audio_.counter : video_.counter));
  info.pc_session_id = MakeStatsOptional(pc_session_id_);
  info.remote_event_session_id = MakeStatsOptional<uint32_t>(remote_id);
  info.remote_rtc_session_id = MakeStatsOptional(remote_rtc_session_id_);
  ReportRtcFirstFrame(context_, event, key_, info);
}

void RoomRecvFrameTrace::ReportRecvFirstPacket(int32_t type, uint16_t l, uint16_t r) {
  Milestone(FirstFrameEvent::kRecvFirstPacket, type, l, r);
}
void RoomRecvFrameTrace::ReportRecvFirstFrame(int32_t type, uint16_t l, uint16_t r) {
  Milestone(FirstFrameEvent::kRecvFirstFrame, type, l, r);
}
void RoomRecvFrameTrace::ReportDecodeFirstFrame(int32_t type, uint16_t l, uint16_t r) {
  Milestone(FirstFrameEvent::kDecodeFirstFrame, type, l, r);
}

void RoomRecvFrameTrace::CheckExpectedVideo() {
  if (!video_expectation_) return;
  if (login_ && VideoReceiving() && network_type_ != 0) return;
  if (sink_) sink_->OnVideoNotExpected();
}

void RoomRecvFrameTrace::SetLogin(bool v) {
  if (!RecvTraceStore(login_, v)) return;
  if (v) {
    if (!suspended_) SendBeginRecvFrameEvent(kKindAll, kRecvBeginLogin);
  } else {
    StopRunning(kKindAll, kRecvStopLeaveRoom);
  }
}

void RoomRecvFrameTrace::SetSubscribed(bool v) {
  if (auto_subscribe_) return;
  if (!RecvTraceStore(subscribed_, v)) return;
  if (v) {
    if (!suspended_) SendBeginRecvFrameEvent(kKindAll, kRecvBeginSubscribe);
  } else {
    StopRunning(kKindAll, kRecvStopUnsubscribe);
  }
}

void RoomRecvFrameTrace::SetAudioTrackPushed(bool v) {
  if (!RecvTraceStore(push_track_, v)) return;
  if (v) {
    if (!suspended_ && !screen_) SendBeginRecvFrameEvent(kKindAudio, kRecvBeginPushTrack);
  } else {
    StopRunning(kKindAudio, kRecvStopRemoveTrack);
  }
}

void RoomRecvFrameTrace::SetRemoteAudioUnmuted(bool v) {
  if (!RecvTraceStore(audio_unmuted_, v)) return;
  if (v) {
    if (!suspended_) SendBeginRecvFrameEvent(kKindAudio, kRecvBeginRemoteUnmute);
  } else {
    StopRunning(kKindAudio, kRecvStopRemoteMute);
  }
}

void RoomRecvFrameTrace::SetAudioEnabled(bool v) {
  if (!RecvTraceStore(audio_enabled_, v)) return;
  if (v) {
    if (!suspended_) SendBeginRecvFrameEvent(kKindAudio, kRecvBeginEnable);
  } else {
    StopRunning(kKindAudio, kRecvStopDisable);
  }
}

void RoomRecvFrameTrace::SetRemoteVideoUnmuted(bool v) {
  if (!RecvTraceStore(video_unmuted_, v)) return;
  if (v) {
    if (!suspended_) SendBeginRecvFrameEvent(kKindVideo, kRecvBeginRemoteUnmute);
    return;
  }
  StopRunning(kKindVideo, kRecvStopRemoteMute);
  if (!suspended_) CheckExpectedVideo();
}

void RoomRecvFrameTrace::SetVideoEnabled(bool v) {
  if (!RecvTraceStore(video_enabled_, v)) return;
  if (v) {
    if (!suspended_) SendBeginRecvFrameEvent(kKindVideo, kRecvBeginEnable);
    return;
  }
  StopRunning(kKindVideo, kRecvStopDisable);
  if (!suspended_) CheckExpectedVideo();
}

void RoomRecvFrameTrace::SetAudioPushing(bool v) {
  if (!external_audio_) return;
  if (!RecvTraceStore(audio_pushing_, v)) return;
  if (v) {
    if (!suspended_) SendBeginRecvFrameEvent(kKindAudio, kRecvBeginPush);
  } else {
    StopRunning(kKindAudio, kRecvStopStopPush);
  }
}

void RoomRecvFrameTrace::SetVideoPushing(bool v) {
  if (!external_video_) return;
  if (!RecvTraceStore(video_pushing_, v)) return;
  if (v) {
    if (!suspended_) SendBeginRecvFrameEvent(VideoKind(), kRecvBeginPush);
    return;
  }
  StopRunning(VideoKind(), kRecvStopStopPush);
  if (!suspended_) CheckExpectedVideo();
}

void RoomRecvFrameTrace::SetAudioUnmuted(bool v) {
  if (!RecvTraceStore(remote_audio_unmuted_, v)) return;
  if (v) {
    if (!suspended_) SendBeginRecvFrameEvent(kKindAudio, kRecvBeginUnmute);
  } else {
    StopRunning(kKindAudio, kRecvStopMute);
  }
}

void RoomRecvFrameTrace::SetVideoUnmuted(bool v) {
  if (!RecvTraceStore(remote_video_unmuted_, v)) return;
  if (v) {
    if (!suspended_) SendBeginRecvFrameEvent(VideoKind(), kRecvBeginUnmute);
    return;
  }
  StopRunning(VideoKind(), kRecvStopMute);
  if (!suspended_) CheckExpectedVideo();
}

void RoomRecvFrameTrace::SetP2P(bool v) {
  if (!RecvTraceStore(p2p_, v)) return;
  if (v && !suspended_) {
    SendBeginRecvFrameEvent(kKindAll, kRecvBeginP2P);
    return;
  }
  for (Medium* m : {&audio_, &video_}) {
    if (m->running && m->begin_reason == kRecvBeginP2P) m->running = false;
  }
}

void RoomRecvFrameTrace::SetStreamId(const std::string& stream_id) {
  if (!stream_id_.empty() && !stream_id.empty()) return;
  stream_id_ = stream_id;
  if (!stream_id_.empty()) {
    if (!suspended_) SendBeginRecvFrameEvent(kKindAll, kRecvBeginPublish);
    return;
  }
  StopRunning(kKindAll, kRecvStopUnpublish);
}

void RoomRecvFrameTrace::SetNetworkType(int32_t t) {
  if (t == network_type_) return;
  network_type_ = t;
  if (suspended_) return;
  if (t == 0) {
    CheckExpectedVideo();
  } else if (video_expectation_ && VideoReceiving() && sink_) {
    sink_->OnVideoExpected();
  }
}

void RoomRecvFrameTrace::SetRemoteOffset(int32_t offset_ms) {
  if (!audio_.running) audio_.remote_offset_ms = offset_ms;
  if (!video_.running) video_.remote_offset_ms = offset_ms;
}

void RoomRecvFrameTrace::SetRemoteEventSessionIds(int64_t v) {
  if (v == 0) return;
  video_.remote_id = static_cast<uint16_t>(v % 100000);
  audio_.remote_id = static_cast<uint16_t>(v / 100000);
}

void RoomRecvFrameTrace::SetAttributes(const RecvTraceAttributes& a) {
  SetRemoteOffset(a.start_ms);
  SetRemoteEventSessionIds(a.first_frame_session_id);
  SetExternalAudioSource(a.external_audio);
  SetExternalVideoSource(a.external_video);
  SetRemoteAudioUnmuted(a.audio_stream);
  SetAudioEnabled(a.local_audio);
  SetAudioPushing(a.external_audio_capturing);
  SetRemoteVideoUnmuted(a.video_stream);
  SetVideoEnabled(a.local_video);
  SetVideoPushing(a.external_video_capturing);
}

void RoomRecvFrameTrace::SetEventSessionSink(RecvEventSessionSink* sink) {
  sink_ = sink;
  if (!sink_) return;
  const uint16_t video_id = IdOf(video_.counter);
  if (video_id != video_.applied) sink_->SetEventSessionId(2, video_id);
  const uint16_t audio_id = IdOf(audio_.counter);
  if (audio_id != audio_.applied) sink_->SetEventSessionId(1, audio_id);
}

void RoomRecvFrameTrace::SetAppliedEventSessionId(int32_t type, uint16_t id) {
  if (type == 1) audio_.applied = id;
  if (type == 2 && !screen_) video_.applied = id;
}

void RoomRecvFrameTrace::Build(int32_t reason) {
  suspended_ = false;
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::RecvFrameTrace::Build", kRecvTraceTag)
      << "recv frame trace" << ", stream_user_id: " << stream_user_id_ << ", screen: " << screen_
      << ", login: " << login_ << ", auto subscribe: " << auto_subscribe_
      << ", stream_id: " << stream_id_ << ", unmute audio: " << audio_unmuted_
      << ", enable audio: " << audio_enabled_ << ", unmute video: " << video_unmuted_
      << ", enable video: " << video_enabled_ << ", external audio source: " << external_audio_
      << ", external video source: " << external_video_ << ", push audio: " << audio_pushing_
      << ", push video: " << video_pushing_ << ", unmute remote audio: " << remote_audio_unmuted_
      << ", unmute remote video: " << remote_video_unmuted_ << ", multi chat mode: " << multi_chat_
      << ", push track: " << push_track_;
  if (!screen_) SendBeginRecvFrameEvent(kKindAudio, reason);
  SendBeginRecvFrameEvent(VideoKind(), reason);
}

}  // namespace vedodado
