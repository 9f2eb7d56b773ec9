#include "rtc/engine/log_sdk_backend.h"

#include <cstdint>
#include <string>
#include <vector>

#include "rtc/util/logsdk/log_sdk_handoff.h"
#include "rtc/util/logsdk/src/log_transfer.h"

namespace vedodado {
namespace {

class LogTransferBackend : public LogSdkBackend {
 public:
  bool IsEventDisabled(const std::string& app_id, int32_t event_id) override {
    return LogTransferIsEventDisabled(app_id, event_id);
  }
  bool IsFieldDisabled(const std::string& app_id, int32_t event_id, int32_t field) override {
    return LogTransferIsFieldDisabled(app_id, event_id, field);
  }
  uint64_t ServerTimeMs() override {
    const int64_t ms = LogTransferServerTimeMs();
    return ms > 0 ? static_cast<uint64_t>(ms) : 0;
  }
  // The session key is the id the upload was switched on for.
  void RecordEvent(int32_t handle, const std::string& key, int32_t event_id,
                   const std::string& bytes) override {
    LogTransferRecordEvent(handle, key, event_id, bytes);
  }
  void SendCommon(int32_t handle, const std::string& device_id, const std::string& bytes) override {
    LogTransferSendCommon(handle, device_id, bytes);
  }
  void SendEngineCreate(int32_t handle, const std::string& bytes) override {
    LogTransferSendEngineCreate(handle, bytes);
  }
  void SendEngineDestroy(int32_t handle, const std::string& bytes) override {
    LogTransferSendEngineDestroy(handle, bytes);
  }
  void SetUploadSession(const std::string& engine_session_id, bool on) override {
    LogTransferSetWebsocketUpload(engine_session_id, on);
  }
  void WriteLog(int32_t level, const std::string& tag, const std::string& file, int32_t line,
                const std::string& text) override {
    LogTransferWriteLog(level, tag, file, std::to_string(line), text);
  }
  void RegisterApp(const std::string& app_id) override { LogTransferRegisterApp(app_id); }
  void SetWebsocketProxy(const std::string& host, int32_t port, const std::string& user,
                         const std::string& password) override {
    LogTransferSetWebsocketProxy(host, port, user, password);
  }
  void RemoveWebsocketProxy() override { LogTransferRemoveWebsocketProxy(); }
  void SetWebsocketUrl(const std::string& url) override { LogTransferSetWebsocketUrl(url); }
  void SetCloudProxies(const std::vector<std::string>& hosts,
                       const std::vector<int32_t>& ports) override {
    LogTransferSetCloudProxy(hosts, ports);
  }
  void SetExpire(int32_t seconds, int32_t count) override {
    LogTransferSetLogExpiry(seconds, count);
  }
  void Tick() override { LogTransferTick(); }
  void WakeUpload() override { LogTransferReconnectUpload(); }
};

}  // namespace

std::shared_ptr<LogSdkBackend> MakeLogTransferBackend() {
  return std::make_shared<LogTransferBackend>();
}

}  // namespace vedodado
