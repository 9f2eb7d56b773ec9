#include "rtc/util/logsdk/log_transfer.h"

#include <mutex>
#include <utility>

namespace vedodado {
namespace {

std::mutex& LogTransferBackendMutex() {
  static auto* m = new std::mutex();
  return *m;
}
std::shared_ptr<LogTransferBackend>& LogTransferBackendSlot() {
  static auto* slot = new std::shared_ptr<LogTransferBackend>();
  return *slot;
}
std::shared_ptr<LogTransferBackend> CurrentLogTransferBackend() {
  std::lock_guard<std::mutex> lock(LogTransferBackendMutex());
  return LogTransferBackendSlot();
}

}  // namespace

void SetLogTransferBackend(std::shared_ptr<LogTransferBackend> backend) {
  std::shared_ptr<LogTransferBackend> previous;
  std::lock_guard<std::mutex> lock(LogTransferBackendMutex());
  previous = std::exchange(LogTransferBackendSlot(), std::move(backend));
}

bool LogTransferIsEventDisabled(const std::string& app_id, int32_t event_id) {
  auto backend = CurrentLogTransferBackend();
  return backend && backend->IsEventDisabled(app_id, event_id);
}

bool LogTransferIsFieldDisabled(const std::string& app_id, int32_t event_id, int32_t field) {
  auto backend = CurrentLogTransferBackend();
  return backend && backend->IsFieldDisabled(app_id, event_id, field);
}

uint64_t LogTransferServerTimeMs() {
  auto backend = CurrentLogTransferBackend();
  return backend ? backend->ServerTimeMs() : 0;
}

void LogTransferRecordEvent(int32_t handle, const std::string& key, int32_t event_id,
                            const std::string& bytes) {
  if (auto backend = CurrentLogTransferBackend()) backend->RecordEvent(handle, key, event_id, bytes);
}

void LogTransferSendCommon(int32_t handle, const std::string& device_id, const std::string& bytes) {
  if (auto backend = CurrentLogTransferBackend()) backend->SendCommon(handle, device_id, bytes);
}

void LogTransferSendEngineCreate(int32_t handle, const std::string& bytes) {
  if (auto backend = CurrentLogTransferBackend()) backend->SendEngineCreate(handle, bytes);
}

void LogTransferSendEngineDestroy(int32_t handle, const std::string& bytes) {
  if (auto backend = CurrentLogTransferBackend()) backend->SendEngineDestroy(handle, bytes);
}

void LogTransferSetUploadSession(const std::string& engine_session_id, bool on) {
  if (auto backend = CurrentLogTransferBackend()) backend->SetUploadSession(engine_session_id, on);
}

bool LogSdkHasLogPath() {
  auto backend = CurrentLogTransferBackend();
  return backend && backend->HasLogPath();
}

void LogTransferWriteLog(int32_t level, const std::string& tag, const std::string& file,
                         int32_t line, const std::string& text) {
  if (auto backend = CurrentLogTransferBackend()) backend->WriteLog(level, tag, file, line, text);
}

}  // namespace vedodado
