// Entry points of the log SDK. The engine's event reporter and log report
// adapter reach the log SDK only through these plain functions; they work
// on one process-wide LogSdkContext built on first use and never destroyed.
// None reports an error.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <set>
#include <string>
#include <vector>

namespace vedodado {

struct PendingEvent {
  int32_t engine_handle = 0;
  std::string record;
};

using LogTransferTask = std::function<void()>;
using LogTransferTaskPoster = std::function<void(LogTransferTask)>;
using LogTransferEventHook = std::function<void(std::list<PendingEvent>&)>;
using LogTransferRecoveryHandler = std::function<void(int32_t, uint16_t, const std::string&)>;

// Record payload: 16-bit big-endian event id, then the record bytes.
std::string BuildRecordPayload(int32_t event_id, const std::string& record);

void LogTransferRecordEvent(int32_t engine_handle, const std::string& app_id, int32_t event_id,
                            std::string record);
void LogTransferSendCommon(int32_t engine_handle, const std::string& device_id,
                           const std::string& record);
void LogTransferSendEngineCreate(int32_t engine_handle, const std::string& record);
void LogTransferSendEngineDestroy(int32_t engine_handle, const std::string& record);

void LogTransferSetWebsocketUpload(const std::string& app_id, bool enable);
void LogTransferSetWebsocketProxy(const std::string& host, int32_t port, const std::string& user,
                                  const std::string& password);
void LogTransferRemoveWebsocketProxy();
void LogTransferSetCloudProxy(const std::vector<std::string>& hosts,
                              const std::vector<int32_t>& ports);
void LogTransferSetKeepConnected(bool keep);
void LogTransferSetHookRecordedEvents(bool hook);
void LogTransferSetEventBatchCount(int32_t count);
void LogTransferSetTaskPoster(LogTransferTaskPoster poster);
void LogTransferSetEventHook(LogTransferEventHook hook);
void LogTransferSetRecoveryHandler(LogTransferRecoveryHandler handler);
void LogTransferSetMessageCompressor(std::function<std::string(const std::string&)> compressor);
void LogTransferSetWebsocketUrl(const std::string& url);
void LogTransferSetBandwidthState(int32_t state);
void LogTransferSetUploadBatchSize(int32_t size);
void LogTransferSetLogExpiry(int32_t expire_time, int32_t expire_count);
void LogTransferSetTextLogMaxSize(int32_t unused, int32_t size_mib);
void LogTransferTick();
void LogTransferReconnectUpload();
void LogTransferWriteLog(int32_t level, const std::string& tag, const std::string& file,
                         const std::string& line, const std::string& message);
void LogTransferFlushTextLog();
void LogTransferUploadFiles(int32_t job_id, const std::vector<std::string>& files);

// Deny rules, server messages and server time.
bool LogTransferIsEventDisabled(const std::string& app_id, int32_t event_id);
bool LogTransferIsFieldDisabled(const std::string& app_id, int32_t event_id, int32_t field_id);
int64_t LogTransferServerTimeMs();
void LogTransferRegisterApp(const std::string& app_id);
void LogTransferSaveDenyRules();
void LogTransferRestoreDenyRules();
void LogTransferSetAllDownSample(const std::set<int32_t>& event_ids);
void LogTransferOnServerMessage(int32_t kind, const std::string& body);
void LogTransferMarkServerTimeRequest();
void LogTransferSetServerTime(uint64_t server_time_ms);

// Observers for tests: the number of pending hooked events, the batch
// threshold, and whether the upload service was started.
size_t LogTransferPendingEventCountForTest();
int32_t LogTransferEventBatchCountForTest();
bool LogTransferUploadStartedForTest();

}  // namespace vedodado
