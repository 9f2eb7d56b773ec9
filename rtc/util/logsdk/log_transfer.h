// The event reporter's hand-off to the log SDK: deny rules, the server-aligned
// clock, and the store that keeps and uploads serialized event-log records.
// The log SDK installs its backend here; while none is installed nothing is
// denied, the server time is 0 and every record is dropped. Any thread may
// call these functions; a call runs on the caller's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vedodado {

class LogTransferBackend {
 public:
  virtual ~LogTransferBackend() = default;
  // Deny rules of the service for an application id.
  virtual bool IsEventDisabled(const std::string& app_id, int32_t event_id) = 0;
  virtual bool IsFieldDisabled(const std::string& app_id, int32_t event_id, int32_t field) = 0;
  // Server time last learned plus the local time elapsed since; 0 while unknown.
  virtual uint64_t ServerTimeMs() = 0;
  // One serialized event record of an engine session (the engine session id
  // is `key`); stored only while that id is registered for upload.
  virtual void RecordEvent(int32_t handle, const std::string& key, int32_t event_id,
                           const std::string& bytes) = 0;
  virtual void SendCommon(int32_t handle, const std::string& device_id,
                          const std::string& bytes) = 0;
  virtual void SendEngineCreate(int32_t handle, const std::string& bytes) = 0;
  virtual void SendEngineDestroy(int32_t handle, const std::string& bytes) = 0;
  // Registers (on) or unregisters (off) an engine session id for upload.
  virtual void SetUploadSession(const std::string& engine_session_id, bool on) = 0;
  // The log SDK's own text log: whether it has a log path, and one line.
  virtual bool HasLogPath() { return false; }
  virtual void WriteLog(int32_t /*level*/, const std::string& /*tag*/, const std::string& /*file*/,
                        int32_t /*line*/, const std::string& /*text*/) {}
};

// Installs the backend (null uninstalls). Calls already running keep theirs.
void SetLogTransferBackend(std::shared_ptr<LogTransferBackend> backend);

bool LogTransferIsEventDisabled(const std::string& app_id, int32_t event_id);
bool LogTransferIsFieldDisabled(const std::string& app_id, int32_t event_id, int32_t field);
uint64_t LogTransferServerTimeMs();
void LogTransferRecordEvent(int32_t handle, const std::string& key, int32_t event_id,
                            const std::string& bytes);
void LogTransferSendCommon(int32_t handle, const std::string& device_id, const std::string& bytes);
void LogTransferSendEngineCreate(int32_t handle, const std::string& bytes);
void LogTransferSendEngineDestroy(int32_t handle, const std::string& bytes);
void LogTransferSetUploadSession(const std::string& engine_session_id, bool on);
bool LogSdkHasLogPath();
void LogTransferWriteLog(int32_t level, const std::string& tag, const std::string& file,
                         int32_t line, const std::string& text);

}  // namespace vedodado
