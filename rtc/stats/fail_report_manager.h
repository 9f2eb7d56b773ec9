// FailReportManager: tells the service how every publication and every
// subscription of the engine ended. Pending entries (one per request sent)
// are reported as failures when their attempt fails, or when their room is
// left or the engine shuts down before they succeeded; statistics entries
// (one per published stream and one per subscribed remote user) are reported
// once when their room is left or the engine shuts down.
//
// It also owns the first-frame traces of every room: the rooms add them and
// look them up here, two one-second timers end every trace part that has run
// for its time-out, and two bus events feed the traces the capture session
// ids of the local devices and the peer-to-peer state.
//
// One per engine, owned by the room configuration manager; rooms, publishers
// and subscribers hold weak references. Every call runs on the worker queue,
// so nothing here is locked; only the two bus listeners run on the posting
// thread, and they only post to the worker queue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtc/media/room_frame_traces.h"
#include "src/vexa/base/alive_guard.h"
#include "src/vexa/base/quill_basic_timer.h"

namespace vedodado {

class BusEvent;
class EngineContext;
class TaskQueue;

// The four flags of a remote stream's description that decide whether it
// was sending.
struct RemoteSendState {
  bool audio_unmuted = false;
  bool video_unmuted = false;
  bool audio_enabled = false;
  bool video_enabled = false;
};

struct PublishReportInfo {
  std::string room_id;
  std::string session_id;
  std::string user_id;
  int32_t result = 0;  // 1 after success
  int32_t state = 0;
  int32_t is_screen = 0;
  std::string event_session_id;
  uint64_t request_time_ms = 0;
  std::string reason;
  bool succeeded = false;
  bool request_stamped = false;
};

struct SubscribeReportInfo {
  std::string room_id;
  std::string session_id;
  int32_t status = 2;  // 2 undecided, 1 succeeded, 0 failed
  int32_t state = 0;
  std::string media_stream_id;
  std::string user_id;
  std::string event_session_id;
  uint64_t request_time_ms = 0;
  std::string reason;
  bool succeeded = false;
  std::string reason_detail;
  bool request_stamped = false;
  RemoteSendState remote_stream;

  // reason[":" detail]; empty whenever the reason is.
  std::string FullReason() const;
  bool IsRemoteSending() const;
  // An undecided entry whose remote stream was sending counts as failed.
  int32_t EffectiveStatus() const;
};

// Reason codes of the reports, from the failure texts (exact, case-sensitive).
// Unknown texts give 7 (publish) and 8 (subscribe).
const char* PublishFailReasonName(int32_t code);
int32_t PublishFailReasonFromName(const std::string& name);
const char* SubscribeFailReasonName(int32_t code);
int32_t SubscribeFailReasonFromName(const std::string& name);

class FailReportManager : public AliveGuard {
 public:
  static constexpr int32_t kTraceCheckIntervalMs = 1000;

  explicit FailReportManager(std::shared_ptr<EngineContext> context);
  ~FailReportManager() override;
  FailReportManager(const FailReportManager&) = delete;
  FailReportManager& operator=(const FailReportManager&) = delete;

  // Publish side, from the stream publishers.
  void OnPublishInit(const PublishReportInfo& info);
  void OnPublishStateChange(const PublishReportInfo& info);
  void OnPublishRequestSent(const PublishReportInfo& info);
  void OnPublishSuccess(const PublishReportInfo& info);
  void OnPublishFail(const PublishReportInfo& info);

  // Subscribe side, from the stream subscribers and the room.
  virtual void OnSubscribeSuccess(const SubscribeReportInfo& info);
  virtual void OnSubscribeFail(const SubscribeReportInfo& info);
  virtual void OnSubscribeInit(const SubscribeReportInfo& info);
  virtual void OnSubscribeStateChange(const SubscribeReportInfo& info);
  void OnSubscribeRequestSent(const SubscribeReportInfo& info);
  void OnStreamAttributeUpdate(const SubscribeReportInfo& info);

  // The room leaves: reports and drops that room's unfinished attempts and
  // its statistics entries; other rooms stay untouched.
  void ReportRoomPendingFailures(const std::string& room_id, const std::string& session_id);
  // Engine shutdown: reports every room's unfinished attempts and statistics
  // and empties every list.
  void ReportPendingFailures();
  // The ICE connection state of the latest change; 6 is ignored.
  void SetIceConnectionState(int32_t state);
  int32_t ice_connection_state() const { return ice_connection_state_; }

  // Engine start-up, once: binds both trace timers to the worker queue,
  // starts them and subscribes the capture-session and peer-to-peer
  // listeners (which post their work to that queue).
  void Start(std::weak_ptr<TaskQueue> worker_queue);

  // First-frame traces. The pointers found stay valid until the trace is
  // removed (user or room leave, shutdown, or the manager's end).
  void AddSendFrameTrace(std::unique_ptr<SendFrameTrace> trace);
  void AddRecvFrameTrace(std::unique_ptr<RecvFrameTrace> trace);
  SendFrameTrace* FindSendFrameTrace(const std::string& room_id, const std::string& session_id,
                                     const std::string& user_id, bool screen) const;
  RecvFrameTrace* FindRecvFrameTrace(const std::string& room_id, const std::string& session_id,
                                     const std::string& user_id, bool screen) const;
  // A remote user left: its main and screen traces end their running parts
  // with "user_leave" and go.
  void RemoveUserRecvFrameTraces(const std::string& room_id, const std::string& session_id,
                                 const std::string& user_id);

  // The timer ticks: end every trace part that has run for its time-out.
  void CheckSendFrameTraceTimeouts();
  void CheckRecvFrameTraceTimeouts();
  // The bus events' handlers, on the worker queue.
  void OnCaptureSessionEvent(const BusEvent& event);
  void OnP2PStateEvent(const BusEvent& event);

  size_t pending_publish_count() const { return pending_publishes_.size(); }
  size_t pending_subscribe_count() const { return pending_subscribes_.size(); }

 private:
  void ReportPendingPublish(const PublishReportInfo& entry);
  void ReportPendingSubscribe(const SubscribeReportInfo& entry);
  void ReportPublishStat(const PublishReportInfo& entry);
  void ReportSubscribeStat(const SubscribeReportInfo& entry);
  void RemoveRoomTraces(const std::string& room_id, const std::string& session_id);
  // Subscribes a listener that copies the event and posts `handler` with
  // the copy to the worker queue, guarded by this manager's liveness.
  void ListenAndPost(uint32_t type, std::weak_ptr<TaskQueue> worker_queue,
                     void (FailReportManager::*handler)(const BusEvent&));

  std::vector<PublishReportInfo> pending_publishes_;
  std::vector<SubscribeReportInfo> pending_subscribes_;
  std::vector<PublishReportInfo> publish_stats_;
  std::vector<SubscribeReportInfo> subscribe_stats_;
  std::vector<std::unique_ptr<SendFrameTrace>> send_frame_traces_;
  std::vector<std::unique_ptr<RecvFrameTrace>> recv_frame_traces_;
  Timer send_trace_timer_;
  Timer recv_trace_timer_;
  int32_t trace_check_interval_ms_ = kTraceCheckIntervalMs;
  std::string audio_capture_session_id_;
  std::string video_capture_session_id_;
  int32_t ice_connection_state_ = 6;
  std::shared_ptr<EngineContext> context_;
};

}  // namespace vedodado
