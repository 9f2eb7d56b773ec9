// FailReportManager: tells the service how every publication and every
// subscription of the engine ended. Pending entries (one per request sent)
// are reported as failures when their attempt fails, or when their room is
// left or the engine shuts down before they succeeded; statistics entries
// (one per published stream and one per subscribed remote user) are reported
// once when their room is left or the engine shuts down.
//
// One per engine, owned by the room configuration manager; rooms, publishers
// and subscribers hold weak references. Every call runs on the worker queue,
// so nothing here is locked.
//
// The first-frame traces are not part of this build: the manager keeps no
// trace lists, no trace time-out timers and no capture-session or
// peer-to-peer listeners.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vedodado {

class EngineContext;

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

class FailReportManager {
 public:
  explicit FailReportManager(std::shared_ptr<EngineContext> context);
  virtual ~FailReportManager();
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

  size_t pending_publish_count() const { return pending_publishes_.size(); }
  size_t pending_subscribe_count() const { return pending_subscribes_.size(); }

 private:
  void ReportPendingPublish(const PublishReportInfo& entry);
  void ReportPendingSubscribe(const SubscribeReportInfo& entry);
  void ReportPublishStat(const PublishReportInfo& entry);
  void ReportSubscribeStat(const SubscribeReportInfo& entry);

  std::vector<PublishReportInfo> pending_publishes_;
  std::vector<SubscribeReportInfo> pending_subscribes_;
  std::vector<PublishReportInfo> publish_stats_;
  std::vector<SubscribeReportInfo> subscribe_stats_;
  int32_t ice_connection_state_ = 6;
  std::shared_ptr<EngineContext> context_;
};

}  // namespace vedodado
