#include "rtc/util/logsdk/log_sdk_handoff.h"

#include <mutex>
#include <utility>

namespace vedodado {
namespace {

std::mutex& LogSdkBackendMutex() {
  static auto* m = new std::mutex();
  return *m;
}
std::shared_ptr<LogSdkBackend>& LogSdkBackendSlot() {
  static auto* slot = new std::shared_ptr<LogSdkBackend>();
  return *slot;
}
std::shared_ptr<LogSdkBackend> CurrentLogSdkBackend() {
  std::lock_guard<std::mutex> lock(LogSdkBackendMutex());
  return LogSdkBackendSlot();
}

}  // namespace

void SetLogSdkBackend(std::shared_ptr<LogSdkBackend> backend) {
  std::shared_ptr<LogSdkBackend> previous;
  std::lock_guard<std::mutex> lock(LogSdkBackendMutex());
  previous = std::exchange(LogSdkBackendSlot(), std::move(backend));
}

bool SetLogSdkBackendIfUnset(std::shared_ptr<LogSdkBackend> backend) {
  std::lock_guard<std::mutex> lock(LogSdkBackendMutex());
  if (LogSdkBackendSlot()) return false;
  LogSdkBackendSlot() = std::move(backend);
  return true;
}

bool LogSdkIsEventDisabled(const std::string& app_id, int32_t event_id) {
  auto backend = CurrentLogSdkBackend();
  return backend && backend->IsEventDisabled(app_id, event_id);
}

bool LogSdkIsFieldDisabled(const std::string& app_id, int32_t event_id, int32_t field) {
  auto backend = CurrentLogSdkBackend();
  return backend && backend->IsFieldDisabled(app_id, event_id, field);
}

uint64_t LogSdkServerTimeMs() {
  auto backend = CurrentLogSdkBackend();
  return backend ? backend->ServerTimeMs() : 0;
}

void LogSdkRecordEvent(int32_t handle, const std::string& key, int32_t event_id,
                            const std::string& bytes) {
  if (auto backend = CurrentLogSdkBackend()) backend->RecordEvent(handle, key, event_id, bytes);
}

void LogSdkSendCommon(int32_t handle, const std::string& device_id, const std::string& bytes) {
  if (auto backend = CurrentLogSdkBackend()) backend->SendCommon(handle, device_id, bytes);
}

void LogSdkSendEngineCreate(int32_t handle, const std::string& bytes) {
  if (auto backend = CurrentLogSdkBackend()) backend->SendEngineCreate(handle, bytes);
}

void LogSdkSendEngineDestroy(int32_t handle, const std::string& bytes) {
  if (auto backend = CurrentLogSdkBackend()) backend->SendEngineDestroy(handle, bytes);
}

void LogSdkSetUploadSession(const std::string& engine_session_id, bool on) {
  if (auto backend = CurrentLogSdkBackend()) backend->SetUploadSession(engine_session_id, on);
}

bool LogSdkHasLogPath() {
  auto backend = CurrentLogSdkBackend();
  return backend && backend->HasLogPath();
}

void LogSdkWriteLog(int32_t level, const std::string& tag, const std::string& file,
                         int32_t line, const std::string& text) {
  if (auto backend = CurrentLogSdkBackend()) backend->WriteLog(level, tag, file, line, text);
}

void LogSdkSetLogLocation(const std::string& location) {
  if (auto backend = CurrentLogSdkBackend()) backend->SetLogLocation(location);
}

void LogSdkRegisterApp(const std::string& app_id) {
  if (auto backend = CurrentLogSdkBackend()) backend->RegisterApp(app_id);
}

void LogSdkSetWebsocketProxy(const std::string& host, int32_t port, const std::string& user,
                             const std::string& password) {
  if (auto backend = CurrentLogSdkBackend()) backend->SetWebsocketProxy(host, port, user, password);
}

void LogSdkRemoveWebsocketProxy() {
  if (auto backend = CurrentLogSdkBackend()) backend->RemoveWebsocketProxy();
}

void LogSdkSetWebsocketUrl(const std::string& url) {
  if (auto backend = CurrentLogSdkBackend()) backend->SetWebsocketUrl(url);
}

void LogSdkSetCloudProxies(const std::vector<std::string>& hosts,
                           const std::vector<int32_t>& ports) {
  if (auto backend = CurrentLogSdkBackend()) backend->SetCloudProxies(hosts, ports);
}

void LogSdkSetExpire(int32_t seconds, int32_t count) {
  if (auto backend = CurrentLogSdkBackend()) backend->SetExpire(seconds, count);
}

void LogSdkTick() {
  if (auto backend = CurrentLogSdkBackend()) backend->Tick();
}

void LogSdkWakeUpload() {
  if (auto backend = CurrentLogSdkBackend()) backend->WakeUpload();
}

}  // namespace vedodado
