// The log report, engine component 8: owns the engine's event reporter, fills
// the common fields every event record of the engine carries and registers
// the engine session with the log SDK for upload. Created on the worker queue
// with the engine's components, removed with them; the event reporter guards
// its own state, so the report wrappers may use it from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rtc/engine/stats_report_sources.h"
#include "src/vexa/base/alive_guard.h"
#include "src/vexa/base/rw_guard.h"

namespace vedodado {

class BusEvent;
class EngineContext;
class EventReporter;

// Listens on its engine's bus (log lines, persistent-cache reads and writes,
// API-call and callback announcements) and records what it hears; its
// listeners run on the posting thread and only while the log report lives.
// It observes the engine's scene configuration and does nothing with it.
class LogReport : public AliveGuard, public EngineConfigObserver {
 public:
  // A typed value from the log SDK: (value, text).
  using MessageHandler = std::function<void(int32_t, const std::string&)>;

  explicit LogReport(std::shared_ptr<EngineContext> context);
  virtual ~LogReport();
  LogReport(const LogReport&) = delete;
  LogReport& operator=(const LogReport&) = delete;

  std::shared_ptr<EventReporter> GetEventReporter() const { return event_reporter_; }
  const std::shared_ptr<EngineContext>& context() const { return context_; }
  std::string GetEngineSessionId() const;
  // Common field 1316 from the environment kind: 0 → 1, 1 → 2, 2 → 3, else 0.
  static int32_t EnvCode(int32_t env_kind);
  // Switches the websocket upload of the engine's records on or off, with no
  // event recorded in between.
  void SetUploadEnabled(bool enabled);
  bool upload_enabled() const { return websocket_upload_; }

  void OnEngineConfig(const VXMessage& config) override;
  // The engine's handler of typed values of one type from the log SDK.
  void RegisterMessageHandler(int32_t type, MessageHandler handler);
  void UnregisterMessageHandler(int32_t type);
  // Hands a log-recovery job's files to the log SDK.
  void QueueRecoveryFiles(int32_t job_id, const std::vector<std::string>& files);
  // The engine's hook: the base64 texts of its pending records.
  void OnRecordsForEngine(std::vector<std::string> records);

 private:
  void SetDeviceFields();
  void SetBuildFields();
  void ApplyUploadSwitch(bool on);
  void Subscribe();
  void Unsubscribe();
  std::string RoomUserKey() const;
  void OnLogEvent(const BusEvent& event);
  void OnCacheEvent(const BusEvent& event);
  void OnEngineCallEvent(const BusEvent& event);
  void OnRoomCallEvent(const BusEvent& event);

  std::shared_ptr<EventReporter> event_reporter_;
  std::shared_ptr<EngineContext> context_;
  const uint64_t handle_;
  bool websocket_upload_ = true;
  const std::string listener_name_;
  // Hook lists are dropped while set; set for the whole life of the object.
  bool monitor_suppressed_ = true;
  // SetUploadEnabled does nothing while set; never set.
  bool switch_locked_ = false;
  RWGuard handlers_guard_;
  std::map<int32_t, MessageHandler> handlers_;
};

// "name: text" of each bus argument from `first` on, joined by ", ", in braces.
std::string BusArgsParameterText(const BusEvent& event, size_t first);

// Uploader settings of the log SDK for the log report's engine.
// The websocket URL: the cached "<app id>log_websocket_url" value, else the
// engine's "rtc.log_sdk_websocket_url", else the built-in endpoint.
std::string LogWebsocketUrlOf(const std::shared_ptr<EngineContext>& context);
void ApplyLogWebsocketUrl(const std::shared_ptr<LogReport>& report);
// "rtc.log_expire_params": {"log_expire_time": seconds, "log_expire_nums": files};
// a member that is missing or not an integer counts as 0 (limit unchanged).
void ApplyLogExpireParams(const std::string& text);
void ApplyWebsocketProxy(const std::shared_ptr<LogReport>& report);
void ApplyCloudProxies(const std::shared_ptr<LogReport>& report);
void WakeLogUpload();
// Flushes the log SDK's pending records once.
void FlushLogUpload();

// Milliseconds from the monotonic time stamp t_ns (steady clock, ns) to now,
// truncated; ElapsedMsBetween is the same against a given now_ns.
int64_t ElapsedMsSince(int64_t t_ns);
int64_t ElapsedMsBetween(int64_t now_ns, int64_t t_ns);

// Component 8 of the context: made once (a second call keeps the first),
// removed, looked up (empty when absent).
void CreateLogReport(const std::shared_ptr<EngineContext>& context);
void ReleaseLogReport(const std::shared_ptr<EngineContext>& context);
std::shared_ptr<LogReport> GetLogReport(const std::shared_ptr<EngineContext>& context);
// The reporter of the context's log report; empty without one.
std::shared_ptr<EventReporter> GetEventReporter(const std::shared_ptr<EngineContext>& context);

}  // namespace vedodado
