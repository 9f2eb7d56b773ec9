// The log report, engine component 8: owns the engine's event reporter, fills
// the common fields every event record of the engine carries and registers
// the engine session with the log SDK for upload. Created on the worker queue
// with the engine's components, removed with them; the event reporter guards
// its own state, so the report wrappers may use it from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "src/vexa/base/alive_guard.h"

namespace vedodado {

class BusEvent;
class EngineContext;
class EventReporter;

// Listens on its engine's bus (log lines, persistent-cache reads and writes,
// API-call and callback announcements) and records what it hears; its
// listeners run on the posting thread and only while the log report lives.
class LogReport : public AliveGuard {
 public:
  explicit LogReport(std::shared_ptr<EngineContext> context);
  virtual ~LogReport();
  LogReport(const LogReport&) = delete;
  LogReport& operator=(const LogReport&) = delete;

  std::shared_ptr<EventReporter> GetEventReporter() const { return event_reporter_; }
  std::string GetEngineSessionId() const;
  // Common field 1316 from the environment kind: 0 → 1, 1 → 2, 2 → 3, else 0.
  static int32_t EnvCode(int32_t env_kind);
  // Switches the websocket upload of the engine's records on or off, with no
  // event recorded in between.
  void SetUploadEnabled(bool enabled);
  bool upload_enabled() const { return websocket_upload_; }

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
};

// "name: text" of each bus argument from `first` on, joined by ", ", in braces.
std::string BusArgsParameterText(const BusEvent& event, size_t first);

// Component 8 of the context: made once (a second call keeps the first),
// removed, looked up (empty when absent).
void CreateLogReport(const std::shared_ptr<EngineContext>& context);
void ReleaseLogReport(const std::shared_ptr<EngineContext>& context);
std::shared_ptr<LogReport> GetLogReport(const std::shared_ptr<EngineContext>& context);
// The reporter of the context's log report; empty without one.
std::shared_ptr<EventReporter> GetEventReporter(const std::shared_ptr<EngineContext>& context);

}  // namespace vedodado
