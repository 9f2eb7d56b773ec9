#include "rtc/stats/rtc_log_room_stats.h"

#include <utility>
#include <vector>

#include "rtc/util/quill_basic_utils.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"

namespace vedodado {
namespace {

constexpr char kRoomStatsTag[] = "Stats";

class RoomStatsWallClock : public vexa::VXClock {
 public:
  int64_t now() const override { return vexa::SystemTimeNanos(); }
};

std::mutex& JoinSinkMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}
JoinRoomSink& JoinSink() {
  static auto* sink = new JoinRoomSink();
  return *sink;
}

}  // namespace

const char* JoinFailReasonName(int32_t reason) {
  static const char* const kNames[] = {"leave room",      "ack failed",  "token error",
                                       "signaling error", "timeout 10s", "timeout 60s"};
  return reason >= 0 && reason <= 5 ? kNames[reason] : "invalid";
}

void SetJoinRoomSink(JoinRoomSink sink) {
  std::lock_guard<std::mutex> lock(JoinSinkMutex());
  JoinSink() = std::move(sink);
}

bool SetJoinRoomSinkIfUnset(JoinRoomSink sink) {
  std::lock_guard<std::mutex> lock(JoinSinkMutex());
  if (JoinSink()) return false;
  JoinSink() = std::move(sink);
  return true;
}

void ReportJoinRoom(const std::shared_ptr<EngineContext>& context, const JoinRoomReport& report) {
  JoinRoomSink sink;
  {
    std::lock_guard<std::mutex> lock(JoinSinkMutex());
    sink = JoinSink();
  }
  if (sink) sink(context, report);
}

// RoomStats --------------------------------------------------------------------

RoomStats::RoomStats(const RoomStatsManager& manager, std::string room_id, std::string session_id)
    : context_(manager.context()),
      room_id_(std::move(room_id)),
      session_id_(std::move(session_id)),
      key_(JoinWithUnderscore(room_id_, session_id_)) {
  const RoomStatsEnvironment& env = manager.environment();
  monotonic_ = env.monotonic ? env.monotonic : std::make_shared<vexa::VXSystemClock>();
  wall_ = env.wall ? env.wall : std::make_shared<RoomStatsWallClock>();
  cloud_proxy_in_use_ = env.cloud_proxy_in_use;
  uptime_s_ = env.uptime_s ? env.uptime_s() : 0;
  no_cached_scene_config_ = env.no_cached_scene_config;
  if (context_) timer_.SetTaskQueue(context_->GetWorkerQueue());
}

RoomStats::~RoomStats() {
  Invalidate();
  timer_.Stop();
}

int32_t RoomStats::join_result() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return join_result_;
}

uint64_t RoomStats::ElapsedMsLocked() const {
  const int64_t elapsed = (monotonic_->now() - start_time_ns_) / 1000000;
  return elapsed > 0 ? static_cast<uint64_t>(elapsed) : 0;
}

void RoomStats::ReportLocked(int32_t stage, bool success, int32_t reason, uint64_t elapsed) {
  JoinRoomReport report;
  report.key = key_;
  report.stage = stage;
  report.start_time_ms = start_time_ms_;
  report.success = success;
  report.reason = reason;
  report.uptime_s = uptime_s_;
  report.no_cached_scene_config = no_cached_scene_config_;
  report.elapsed_ms = elapsed;
  report.cloud_proxy = cloud_proxy_in_use_ && cloud_proxy_in_use_();
  ReportJoinRoom(context_, report);
}

void RoomStats::BeginTrace() {
  std::lock_guard<std::mutex> lock(mutex_);
  start_time_ms_ = static_cast<uint64_t>(wall_->now() / 1000000);
  start_time_ns_ = monotonic_->now();
  ReportLocked(0, true, kJoinFailLeaveRoom, 0);
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::RoomStats::BeginTrace", kRoomStatsTag)
      << "join room begin, start timestamp: " << start_time_ms_;
  const Handle self = GetHandle();
  timer_.Start(
      [self] {
        Ref ref = self.Lock();
        if (ref) ref.As<RoomStats>()->OnTick();
      },
      tick_interval_ms_, /*immediate=*/false);
}

void RoomStats::OnTick() {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t elapsed = ElapsedMsLocked();
  static constexpr char kTickName[] = "vedodado::RoomStats::BeginTrace::<lambda>";
  if (!reported_10s_ && elapsed >= static_cast<uint64_t>(first_timeout_ms_)) {
    reported_10s_ = true;
    ReportLocked(1, false, kJoinFailTimeout10s, elapsed);
    LogMessage(kLogWarning, VD_FROM_HERE, kTickName, kRoomStatsTag)
        << "join room does not success after 10s" << ", start timestamp: " << start_time_ms_;
    return;
  }
  if (!reported_60s_ && elapsed >= static_cast<uint64_t>(second_timeout_ms_)) {
    reported_60s_ = true;
    ReportLocked(1, false, kJoinFailTimeout60s, elapsed);
    LogMessage(kLogWarning, VD_FROM_HERE, kTickName, kRoomStatsTag)
        << "join room does not success after 60s" << ", start timestamp: " << start_time_ms_;
    timer_.Stop();
  }
}

void RoomStats::Success() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (join_result_ != 0) return;
  join_result_ = 1;
  ReportLocked(1, true, kJoinFailLeaveRoom, ElapsedMsLocked());
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::RoomStats::Success", kRoomStatsTag)
      << "join room success, start timestamp: " << start_time_ms_;
  timer_.Stop();
}

void RoomStats::Fail(int32_t reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (join_result_ != 0 || reported_10s_ || reported_60s_) return;
  join_result_ = 2;
  ReportLocked(1, false, reason >= 1 && reason <= 5 ? reason : 0, ElapsedMsLocked());
  LogMessage(kLogError, VD_FROM_HERE, "vedodado::RoomStats::Fail", kRoomStatsTag)
      << "join room fail, reason: " << JoinFailReasonName(reason)
      << ", start timestamp: " << start_time_ms_;
  timer_.Stop();
}

const char* SendStreamFailText(int32_t reason) {
  static const char* const kTexts[] = {"leave room",       "ack failed",
                                       "set answer sdp failed", "ice failed",
                                       "stream failed",    "network reconnected",
                                       "join room ack failed"};
  return reason >= 0 && reason <= 6 ? kTexts[reason] : "unknown";
}

const char* RecvStreamFailText(int32_t reason) {
  static const char* const kTexts[] = {"leave room",           "ack failed",
                                       "set answer sdp failed", "ice failed",
                                       "stream failed",        "network reconnected",
                                       "on stream remove",     "publish mute"};
  return reason >= 0 && reason <= 7 ? kTexts[reason] : "unknown";
}

namespace {

std::string SendTraceKey(const StreamTraceRecord& r) {
  return r.user_id + (r.screen ? "|screen" : "|main");
}
std::string RecvTraceKey(const std::string& stream_id, const std::string& user_id) {
  return stream_id + "|" + user_id;
}

}  // namespace

void RoomStats::OnSendStreamInit(const StreamTraceRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  StreamTrace trace;
  trace.state = record.state;
  trace.event_session_id = record.event_session_id;
  send_traces_.emplace(SendTraceKey(record), std::move(trace));
}

void RoomStats::OnSendStreamState(const StreamTraceRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = send_traces_.find(SendTraceKey(record));
  if (it == send_traces_.end()) return;
  it->second.state = record.state;
  it->second.event_session_id = record.event_session_id;
}

void RoomStats::OnSendStreamSuccess(const StreamTraceRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = send_traces_.find(SendTraceKey(record));
  if (it != send_traces_.end()) it->second.succeeded = true;
}

void RoomStats::OnSendStreamFail(const StreamTraceRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = send_traces_.find(SendTraceKey(record));
  if (it != send_traces_.end()) it->second.failure = SendStreamFailText(record.reason);
}

void RoomStats::OnRecvStreamInit(const StreamTraceRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  StreamTrace& trace = recv_traces_[RecvTraceKey(record.stream_id, record.user_id)];
  trace.state = record.state;
  trace.event_session_id = record.event_session_id;
  if (record.stream_info) trace.stream_info = record.stream_info;
}

void RoomStats::OnRecvStreamState(const StreamTraceRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = recv_traces_.find(RecvTraceKey(record.stream_id, record.user_id));
  if (it == recv_traces_.end()) return;
  it->second.state = record.state;
  it->second.event_session_id = record.event_session_id;
}

void RoomStats::OnRecvStreamSuccess(const StreamTraceRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = recv_traces_.find(RecvTraceKey(record.stream_id, record.user_id));
  if (it == recv_traces_.end()) return;
  it->second.succeeded = true;
  if (record.stream_info) it->second.stream_info = record.stream_info;
}

void RoomStats::OnRecvStreamFail(const StreamTraceRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = recv_traces_.find(RecvTraceKey(record.stream_id, record.user_id));
  if (it != recv_traces_.end()) it->second.failure = RecvStreamFailText(record.reason);
}

void RoomStats::AddSendStreamTrace(const StreamTraceRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  StreamTrace& trace = send_traces_[SendTraceKey(record)];
  trace.event_session_id = record.event_session_id;
  trace.request_time_ms = record.time_ms;
}

void RoomStats::AddRecvStreamTrace(const StreamTraceRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  StreamTrace& trace = recv_traces_[RecvTraceKey(record.stream_id, record.user_id)];
  trace.succeeded = false;
  trace.failure.clear();
  trace.event_session_id = record.event_session_id;
  trace.request_time_ms = record.time_ms;
}

void RoomStats::UpdateRecvStreamInfo(const StreamTraceRecord& record) {
  if (!record.stream_info) return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = recv_traces_.find(RecvTraceKey(record.stream_id, record.user_id));
  if (it != recv_traces_.end()) it->second.stream_info = record.stream_info;
}

std::optional<StreamTrace> RoomStats::SendStreamTrace(const std::string& user_id,
                                                      bool screen) const {
  std::lock_guard<std::mutex> lock(mutex_);
  StreamTraceRecord key;
  key.user_id = user_id;
  key.screen = screen;
  auto it = send_traces_.find(SendTraceKey(key));
  if (it == send_traces_.end()) return std::nullopt;
  return it->second;
}

std::optional<StreamTrace> RoomStats::RecvStreamTrace(const std::string& stream_id,
                                                      const std::string& user_id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = recv_traces_.find(RecvTraceKey(stream_id, user_id));
  if (it == recv_traces_.end()) return std::nullopt;
  return it->second;
}

void RoomStats::StopTrace() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (join_result_ != 0 || reported_10s_ || reported_60s_) return;
  join_result_ = 2;
  ReportLocked(1, false, kJoinFailLeaveRoom, ElapsedMsLocked());
  LogMessage(kLogError, VD_FROM_HERE, "vedodado::RoomStats::StopTrace", kRoomStatsTag)
      << "join room does not success before leave room" << ", start timestamp: "
      << start_time_ms_;
  timer_.Stop();
}

// RoomStatsManager -----------------------------------------------------------

RoomStatsManager::RoomStatsManager(std::shared_ptr<EngineContext> context,
                                   RoomStatsEnvironment environment)
    : context_(std::move(context)), environment_(std::move(environment)) {}

void RoomStatsManager::Install(const std::shared_ptr<EngineContext>& context,
                               RoomStatsEnvironment environment) {
  if (!context || context->HasComponent(kComponentRoomStatistics)) return;
  context->SetComponent<RoomStatsRegistry>(
      kComponentRoomStatistics, std::make_shared<RoomStatsManager>(context, std::move(environment)));
}

void RoomStatsManager::Uninstall(const std::shared_ptr<EngineContext>& context) {
  if (context && context->HasComponent(kComponentRoomStatistics))
    context->RemoveComponent(kComponentRoomStatistics);
}

std::weak_ptr<RoomStatsManager> RoomStatsManager::FromContext(
    const std::shared_ptr<EngineContext>& context) {
  if (!context) return {};
  return std::dynamic_pointer_cast<RoomStatsManager>(
      context->GetComponentAs<RoomStatsRegistry>(kComponentRoomStatistics));
}

bool RoomStatsManager::HasRoomStats(const std::string& room_id, const std::string& session_id) {
  std::shared_lock<std::shared_mutex> lock(guard_);
  return stats_.count(JoinWithUnderscore(room_id, session_id)) != 0;
}

std::weak_ptr<RoomStats> RoomStatsManager::CreateRoomStats(const std::string& room_id,
                                                           const std::string& session_id) {
  auto stats = std::make_shared<RoomStats>(*this, room_id, session_id);
  std::shared_ptr<RoomStats> replaced;
  std::unique_lock<std::shared_mutex> lock(guard_);
  std::shared_ptr<RoomStats>& slot = stats_[stats->key()];
  replaced = std::move(slot);
  slot = stats;
  return stats;
}

std::weak_ptr<RoomStats> RoomStatsManager::FindRoomStats(const std::string& room_id,
                                                         const std::string& session_id) {
  std::shared_lock<std::shared_mutex> lock(guard_);
  auto it = stats_.find(JoinWithUnderscore(room_id, session_id));
  return it != stats_.end() ? std::weak_ptr<RoomStats>(it->second) : std::weak_ptr<RoomStats>();
}

void RoomStatsManager::RemoveRoomStats(const std::string& room_id, const std::string& session_id) {
  std::shared_ptr<RoomStats> removed;
  std::unique_lock<std::shared_mutex> lock(guard_);
  auto it = stats_.find(JoinWithUnderscore(room_id, session_id));
  if (it == stats_.end()) return;
  it->second->StopTrace();
  removed = std::move(it->second);
  stats_.erase(it);
}

void RoomStatsManager::Clear() {
  std::vector<std::shared_ptr<RoomStats>> removed;
  std::unique_lock<std::shared_mutex> lock(guard_);
  for (auto& [key, stats] : stats_) {
    stats->StopTrace();
    removed.push_back(std::move(stats));
  }
  stats_.clear();
}

std::shared_ptr<RoomFrameTraces> RoomStatsManager::FindRoomFrameTraces(const std::string& room_id,
                                                                       const std::string& user_id) {
  return environment_.frame_traces ? environment_.frame_traces(room_id, user_id) : nullptr;
}

void BeginJoinTrace(const std::shared_ptr<EngineContext>& context, const std::string& room_id,
                    const std::string& session_id) {
  std::shared_ptr<RoomStatsManager> manager = RoomStatsManager::FromContext(context).lock();
  if (!manager || manager->HasRoomStats(room_id, session_id)) return;
  if (std::shared_ptr<RoomStats> stats = manager->CreateRoomStats(room_id, session_id).lock())
    stats->BeginTrace();
}

void EndJoinTrace(const std::shared_ptr<EngineContext>& context, const std::string& room_id,
                  const std::string& session_id) {
  if (std::shared_ptr<RoomStatsManager> manager = RoomStatsManager::FromContext(context).lock())
    manager->RemoveRoomStats(room_id, session_id);
}

void OnJoinAcknowledged(const std::shared_ptr<EngineContext>& context, const std::string& room_id,
                        const std::string& session_id, int32_t code, bool raw_message_empty) {
  std::shared_ptr<RoomStatsManager> manager = RoomStatsManager::FromContext(context).lock();
  if (!manager) return;
  std::shared_ptr<RoomStats> stats = manager->FindRoomStats(room_id, session_id).lock();
  if (!stats) return;
  if (code == 0 || raw_message_empty) {
    stats->Fail(kJoinFailAckFailed);
  } else if (code == 200) {
    stats->Success();
  } else if (code >= 700 && code <= 799) {
    stats->Fail(kJoinFailTokenError);
  } else if (code < 500 || code > 699) {
    stats->Fail(kJoinFailSignalingError);
  }
}

}  // namespace vedodado
