// The join trace of every room join (RoomStats) and the room statistics of
// an engine (RoomStatsManager, engine component 14). A trace reports its
// begin, the 10 s and 60 s time-outs of a join that has not succeeded, and
// its end (success, refusal, abandonment) as join events and log lines.
//
// Threads: joins, leaves and token renewals come from the public calls,
// Success/Fail from the room's acknowledgement handling, ticks from the
// engine's worker queue. The manager's guard comes before a trace's mutex;
// a trace holds its mutex while it reports, so the order is always trace,
// then reporter: the reporter must not call back into the trace.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "rtc/media/room_frame_traces.h"
#include "src/vexa/base/alive_guard.h"
#include "src/vexa/base/quill_basic_timer.h"
#include "src/vexa/base/vx_clock.h"

namespace vedodado {

class EngineContext;
struct RemoteStreamRecord;

enum JoinFailReason : int32_t {
  kJoinFailLeaveRoom = 0,
  kJoinFailAckFailed = 1,
  kJoinFailTokenError = 2,
  kJoinFailSignalingError = 3,
  kJoinFailTimeout10s = 4,
  kJoinFailTimeout60s = 5,
};
// "leave room" .. "timeout 60s"; "invalid" outside 0..5.
const char* JoinFailReasonName(int32_t reason);

// One join event (event 54).
struct JoinRoomReport {
  std::string key;  // room id "_" session id
  int32_t stage = 0;
  uint64_t start_time_ms = 0;
  bool success = false;
  int32_t reason = 0;
  int32_t uptime_s = 0;
  bool no_cached_scene_config = true;
  uint64_t elapsed_ms = 0;
  bool cloud_proxy = false;
};
using JoinRoomSink =
    std::function<void(const std::shared_ptr<EngineContext>&, const JoinRoomReport&)>;
// The event reporter installs the sink; until then a report goes nowhere.
void SetJoinRoomSink(JoinRoomSink sink);
bool SetJoinRoomSinkIfUnset(JoinRoomSink sink);
void ReportJoinRoom(const std::shared_ptr<EngineContext>& context, const JoinRoomReport& report);

// What the traces read of their engine; the engine fills it at install.
struct RoomStatsEnvironment {
  // Monotonic nanoseconds, and nanoseconds since the Unix epoch.
  std::shared_ptr<const vexa::VXClock> monotonic;
  std::shared_ptr<const vexa::VXClock> wall;
  std::function<int32_t()> uptime_s;
  std::function<bool()> cloud_proxy_in_use;
  bool no_cached_scene_config = true;
  // The engine's first-frame traces of a room and user (empty when the
  // engine keeps none).
  std::function<std::shared_ptr<RoomFrameTraces>(const std::string& room_id,
                                                  const std::string& user_id)>
      frame_traces;
};

// What a publisher or subscriber of the room tells the room's trace about
// its negotiation. A publish trace is keyed by user and screen flag, a
// receive trace by stream and user.
struct StreamTraceRecord {
  std::string user_id;
  std::string stream_id;
  std::string event_session_id;
  bool screen = false;
  int32_t state = 0;
  int32_t reason = 0;  // failures only
  int64_t time_ms = 0;  // request traces: wall-clock ms of the request
  // Receive traces: the room's record of the remote stream; null leaves the
  // trace's record as it is.
  std::shared_ptr<const RemoteStreamRecord> stream_info;
};
struct StreamTrace {
  int32_t state = 0;
  bool succeeded = false;
  std::string failure;  // text of the last failure; empty while none
  std::string event_session_id;
  int64_t request_time_ms = 0;  // the last publish or subscribe request; 0 before one
  // Receive traces: the latest record of the remote stream; null before one.
  std::shared_ptr<const RemoteStreamRecord> stream_info;
};
// "leave room" .. "join room ack failed" / "publish mute"; "unknown" outside.
const char* SendStreamFailText(int32_t reason);
const char* RecvStreamFailText(int32_t reason);

class RoomStatsManager;

class RoomStats : public AliveGuard {
 public:
  RoomStats(const RoomStatsManager& manager, std::string room_id, std::string session_id);
  ~RoomStats() override;
  RoomStats(const RoomStats&) = delete;
  RoomStats& operator=(const RoomStats&) = delete;

  void BeginTrace();
  void Success();
  void Fail(int32_t reason);
  void StopTrace();
  // One tick of the trace's timer (every 1000 ms on the worker queue).
  void OnTick();

  // Publish traces: Init adds one unless the user's stream of that screen
  // flag has one; the others change only an existing trace.
  void OnSendStreamInit(const StreamTraceRecord& record);
  void OnSendStreamState(const StreamTraceRecord& record);
  void OnSendStreamSuccess(const StreamTraceRecord& record);
  void OnSendStreamFail(const StreamTraceRecord& record);
  // Receive traces: Init starts or refreshes one.
  void OnRecvStreamInit(const StreamTraceRecord& record);
  void OnRecvStreamState(const StreamTraceRecord& record);
  void OnRecvStreamSuccess(const StreamTraceRecord& record);
  void OnRecvStreamFail(const StreamTraceRecord& record);
  // A publish request was sent for the user's stream of that screen flag.
  void AddSendStreamTrace(const StreamTraceRecord& record);
  // A subscribe request begins a new attempt on the stream's receive trace:
  // the outcome of the earlier attempt is cleared.
  void AddRecvStreamTrace(const StreamTraceRecord& record);
  // The stream's attributes changed: the matching receive trace takes the
  // record's remote stream record; nothing without such a trace.
  void UpdateRecvStreamInfo(const StreamTraceRecord& record);
  std::optional<StreamTrace> SendStreamTrace(const std::string& user_id, bool screen) const;
  std::optional<StreamTrace> RecvStreamTrace(const std::string& stream_id,
                                             const std::string& user_id) const;

  int32_t join_result() const;
  bool timer_running() const { return timer_.IsRunning(); }
  const std::string& key() const { return key_; }

 private:
  uint64_t ElapsedMsLocked() const;
  void ReportLocked(int32_t stage, bool success, int32_t reason, uint64_t elapsed);

  std::shared_ptr<EngineContext> context_;
  std::string room_id_;
  std::string session_id_;
  std::string key_;
  Timer timer_;
  uint64_t start_time_ms_ = 0;
  int32_t join_result_ = 0;
  bool no_cached_scene_config_ = true;
  bool reported_10s_ = false;
  bool reported_60s_ = false;
  mutable std::mutex mutex_;
  int32_t tick_interval_ms_ = 1000;
  int32_t first_timeout_ms_ = 10000;
  int32_t second_timeout_ms_ = 60000;
  int32_t uptime_s_ = 0;
  int64_t start_time_ns_ = 0;
  std::shared_ptr<const vexa::VXClock> monotonic_;
  std::shared_ptr<const vexa::VXClock> wall_;
  std::function<bool()> cloud_proxy_in_use_;
  std::unordered_map<std::string, StreamTrace> send_traces_;  // under mutex_
  std::unordered_map<std::string, StreamTrace> recv_traces_;  // under mutex_
};

class RoomStatsManager : public RoomStatsRegistry {
 public:
  RoomStatsManager(std::shared_ptr<EngineContext> context, RoomStatsEnvironment environment);

  // Registers component 14 unless present.
  static void Install(const std::shared_ptr<EngineContext>& context,
                      RoomStatsEnvironment environment);
  static void Uninstall(const std::shared_ptr<EngineContext>& context);
  static std::weak_ptr<RoomStatsManager> FromContext(const std::shared_ptr<EngineContext>& context);

  bool HasRoomStats(const std::string& room_id, const std::string& session_id);
  std::weak_ptr<RoomStats> CreateRoomStats(const std::string& room_id,
                                           const std::string& session_id);
  std::weak_ptr<RoomStats> FindRoomStats(const std::string& room_id,
                                         const std::string& session_id);
  void RemoveRoomStats(const std::string& room_id, const std::string& session_id);
  void Clear();

  // RoomStatsRegistry: the room's first-frame traces.
  std::shared_ptr<RoomFrameTraces> FindRoomFrameTraces(const std::string& room_id,
                                                       const std::string& user_id) override;

  const std::shared_ptr<EngineContext>& context() const { return context_; }
  const RoomStatsEnvironment& environment() const { return environment_; }

 private:
  std::shared_ptr<EngineContext> context_;
  RoomStatsEnvironment environment_;
  std::unordered_map<std::string, std::shared_ptr<RoomStats>> stats_;
  std::shared_mutex guard_;
};

// The join steps of the public room objects: begins a trace for a new join
// (when component 14 exists and the key has none) and removes it on leave.
void BeginJoinTrace(const std::shared_ptr<EngineContext>& context, const std::string& room_id,
                    const std::string& session_id);
void EndJoinTrace(const std::shared_ptr<EngineContext>& context, const std::string& room_id,
                  const std::string& session_id);
// The room's join acknowledgement: 200 succeeds; 700..799 token error;
// 500..699 retried (no step); an empty raw message or code 0 "ack failed";
// anything else "signaling error".
void OnJoinAcknowledged(const std::shared_ptr<EngineContext>& context, const std::string& room_id,
                        const std::string& session_id, int32_t code, bool raw_message_empty);

}  // namespace vedodado
