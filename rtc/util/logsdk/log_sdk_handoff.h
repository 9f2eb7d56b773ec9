// The event reporter's hand-off to the log SDK: deny rules, the server-aligned
// clock, and the store that keeps and uploads serialized event-log records.
// The log SDK installs its backend here; while none is installed nothing is
// denied, the server time is 0 and every record is dropped. Any thread may
// call these functions; a call runs on the caller's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vedodado {

class LogSdkBackend {
 public:
  virtual ~LogSdkBackend() = default;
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
  virtual void SetLogLocation(const std::string& /*location*/) {}
  // Creates the per-application state of the deny rules (once per id).
  virtual void RegisterApp(const std::string& /*app_id*/) {}
  // The SOCKS5 proxy of the upload websocket, process-wide.
  virtual void SetWebsocketProxy(const std::string& /*host*/, int32_t /*port*/,
                                 const std::string& /*user*/, const std::string& /*password*/) {}
  virtual void RemoveWebsocketProxy() {}
  // The uploader's websocket URL, its cloud proxies (used when `hosts` is not
  // empty) and the age (seconds) and count limits of stored record files
  // (0 leaves a limit unchanged).
  virtual void SetWebsocketUrl(const std::string& /*url*/) {}
  virtual void SetCloudProxies(const std::vector<std::string>& /*hosts*/,
                               const std::vector<int32_t>& /*ports*/) {}
  virtual void SetExpire(int32_t /*seconds*/, int32_t /*count*/) {}
  // Flushes pending records and wakes the upload loop.
  virtual void Tick() {}
  virtual void WakeUpload() {}
};

// Installs the backend (null uninstalls). Calls already running keep theirs.
void SetLogSdkBackend(std::shared_ptr<LogSdkBackend> backend);
// Installs `backend` only while none is installed; true when it was.
bool SetLogSdkBackendIfUnset(std::shared_ptr<LogSdkBackend> backend);

bool LogSdkIsEventDisabled(const std::string& app_id, int32_t event_id);
bool LogSdkIsFieldDisabled(const std::string& app_id, int32_t event_id, int32_t field);
uint64_t LogSdkServerTimeMs();
void LogSdkRecordEvent(int32_t handle, const std::string& key, int32_t event_id,
                            const std::string& bytes);
void LogSdkSendCommon(int32_t handle, const std::string& device_id, const std::string& bytes);
void LogSdkSendEngineCreate(int32_t handle, const std::string& bytes);
void LogSdkSendEngineDestroy(int32_t handle, const std::string& bytes);
void LogSdkSetUploadSession(const std::string& engine_session_id, bool on);
bool LogSdkHasLogPath();
void LogSdkSetLogLocation(const std::string& location);
void LogSdkRegisterApp(const std::string& app_id);
void LogSdkSetWebsocketProxy(const std::string& host, int32_t port, const std::string& user,
                             const std::string& password);
void LogSdkRemoveWebsocketProxy();
void LogSdkSetWebsocketUrl(const std::string& url);
void LogSdkSetCloudProxies(const std::vector<std::string>& hosts,
                           const std::vector<int32_t>& ports);
void LogSdkSetExpire(int32_t seconds, int32_t count);
void LogSdkTick();
void LogSdkWakeUpload();
void LogSdkWriteLog(int32_t level, const std::string& tag, const std::string& file,
                         int32_t line, const std::string& text);

}  // namespace vedodado
