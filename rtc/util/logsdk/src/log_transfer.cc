#include "rtc/util/logsdk/src/log_transfer.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "rtc/util/logsdk/src/log_recovery.h"
#include "rtc/util/logsdk/src/log_sdk_config.h"
#include "rtc/util/logsdk/src/log_server_messages.pb.h"
#include "rtc/util/logsdk/src/record/event_tracking_handler.h"
#include "rtc/util/logsdk/src/record/record_file.h"
#include "rtc/util/logsdk/src/record/record_folders.h"
#include "rtc/util/logsdk/src/text_log.h"
#include "rtc/util/logsdk/src/upload/upload_messages.h"
#include "rtc/util/logsdk/src/upload/upload_service.h"

namespace vedodado {

namespace {

constexpr const char kLogTransferFile[] = "log_transfer";

struct DenyRules {
  std::unordered_set<int32_t> disabled_events;
  std::unordered_map<int32_t, std::unordered_set<int32_t>> disabled_fields;
};

struct HookedEvent {
  bool recorded = false;
  std::string app_id;
  int32_t event_id = 0;
  std::shared_ptr<const std::string> record;
  int32_t engine_handle = 0;
};

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

struct LogSdkContext {
  std::recursive_mutex mutex;
  std::list<PendingEvent> pending_events;
  std::vector<uint16_t> pending_event_ids;
  LogTransferTaskPoster task_poster;
  LogTransferEventHook event_hook;
  int32_t event_batch_count = 20;
  std::unordered_map<std::string, DenyRules> deny_rules;
  std::unordered_map<std::string, DenyRules> saved_deny_rules;
  LogRecoveryManager recovery;
  TextLog text_log;
  std::atomic<bool> upload_started{false};
  bool hook_recorded_events = false;
  RecordWriterRegistry writers;
  LogTransferRecoveryHandler recovery_handler;
  std::set<std::string> websocket_apps;
  std::map<uint32_t, bool> handled_jobs;
  std::mutex time_mutex;
  int64_t time_mark_ns = 0;
  uint64_t server_time_ms = 0;
  UploadService upload;
};

static LogSdkContext& GetLogSdkContext() {
  static LogSdkContext* context = new LogSdkContext();
  return *context;
}

std::string BuildRecordPayload(int32_t event_id, const std::string& record) {
  std::string payload;
  payload.reserve(record.size() + 2);
  payload.push_back(static_cast<char>((event_id >> 8) & 0xFF));
  payload.push_back(static_cast<char>(event_id & 0xFF));
  payload += record;
  return payload;
}

static void LogTransferRecordLocked(LogSdkContext& c, int32_t event_id,
                                    const std::string& record) {
  EventTrackingHandler::Instance().ApplyDeferredMemoryPressure();
  std::string payload = BuildRecordPayload(event_id, record);
  int r = c.writers.Write(1, payload);
  if (r == 0) return;
  r = c.writers.WriteToMemoryFile(payload);
  if (r == 0) return;
  std::string text = "RecordFile : record memory failed , reason : " + std::to_string(r) + " " +
                     FileUtil::GetLastErrorText();
  c.text_log.Write(4, "RTC LOGSDK", kLogTransferFile, std::to_string(__LINE__), text);
  c.upload.SendNotice(TEXT, 0, text);
}

static void DeliverPendingEvent(const HookedEvent& event) {
  LogSdkContext& c = GetLogSdkContext();
  std::lock_guard<std::recursive_mutex> g(c.mutex);
  if (!event.recorded && c.websocket_apps.count(event.app_id) != 0) {
    LogTransferRecordLocked(c, event.event_id, *event.record);
  }
  c.pending_events.push_back(PendingEvent{event.engine_handle, *event.record});
  c.pending_event_ids.push_back(static_cast<uint16_t>(event.event_id & 0xFFFF));
  if (static_cast<uint32_t>(c.pending_events.size()) >= static_cast<uint32_t>(c.event_batch_count)) {
    if (c.event_hook) c.event_hook(c.pending_events);
    c.pending_events.clear();
    c.pending_event_ids.clear();
  }
}

static void FlushPendingEvents() {
  LogSdkContext& c = GetLogSdkContext();
  std::lock_guard<std::recursive_mutex> g(c.mutex);
  if (c.event_hook) c.event_hook(c.pending_events);
  c.pending_events.clear();
  c.pending_event_ids.clear();
}

void LogTransferRecordEvent(int32_t engine_handle, const std::string& app_id, int32_t event_id,
                            std::string record) {
  LogSdkContext& c = GetLogSdkContext();
  std::lock_guard<std::recursive_mutex> g(c.mutex);
  bool recorded = false;
  if (c.websocket_apps.count(app_id) != 0) {
    LogTransferRecordLocked(c, event_id, record);
    if (!c.upload_started.exchange(true)) {
      c.upload.SetServerMessageCallback(
          [](int32_t kind, const std::string& body) { LogTransferOnServerMessage(kind, body); });
      c.upload.Start();
    }
    if (!c.hook_recorded_events) return;
    recorded = true;
  }
  if (c.task_poster) {
    HookedEvent event;
    event.recorded = recorded;
    event.app_id = app_id;
    event.event_id = event_id;
    event.record = std::make_shared<const std::string>(std::move(record));
    event.engine_handle = engine_handle;
    c.task_poster([event] { DeliverPendingEvent(event); });
  }
}

void LogTransferSendCommon(int32_t, const std::string& device_id, const std::string& record) {
  LogSdkContext& c = GetLogSdkContext();
  std::lock_guard<std::recursive_mutex> g(c.mutex);
  c.upload.SendCommon(device_id, record);
  c.recovery.SetDeviceId(device_id);
}

void LogTransferSendEngineCreate(int32_t engine_handle, const std::string& record) {
  LogSdkContext& c = GetLogSdkContext();
  std::lock_guard<std::recursive_mutex> g(c.mutex);
  c.upload.SendEngineCreate(engine_handle, record);
}

void LogTransferSendEngineDestroy(int32_t engine_handle, const std::string& record) {
  LogSdkContext& c = GetLogSdkContext();
  std::lock_guard<std::recursive_mutex> g(c.mutex);
  c.upload.SendEngineDestory(engine_handle, record);
}

void LogTransferSetWebsocketUpload(const std::string& app_id, bool enable) {
  LogSdkContext& c = GetLogSdkContext();
  std::lock_guard<std::recursive_mutex> g(c.mutex);
  if (enable) {
    if (!c.websocket_apps.insert(app_id).second) return;
  } else {
    if (c.websocket_apps.erase(app_id) == 0) return;
  }
  if (c.websocket_apps.empty() && c.upload_started.load()) {
    c.upload.Stop();
    c.upload_started = false;
  }
  if (!c.websocket_apps.empty()) {
    size_t i = 0;
    for (const PendingEvent& event : c.pending_events) {
      int32_t id = i < c.pending_event_ids.size() ? c.pending_event_ids[i] : 0;
      LogTransferRecordLocked(c, id, event.record);
      ++i;
    }
  }
}

#define LOG_TRANSFER_LOCKED(body)                               \
  do {                                                          \
    LogSdkContext& c = GetLogSdkContext();                      \
    std::lock_guard<std::recursive_mutex> lock_guard(c.mutex); \
    body;                                                       \
  } while (0)

void LogTransferSetWebsocketProxy(const std::string& host, int32_t port, const std::string& user,
                                  const std::string& password) {
  LOG_TRANSFER_LOCKED(c.upload.SetWebsocketProxy(host, port, user, password));
}
void LogTransferRemoveWebsocketProxy() { LOG_TRANSFER_LOCKED(c.upload.RemoveWebsocketProxy()); }
void LogTransferSetCloudProxy(const std::vector<std::string>& hosts,
                              const std::vector<int32_t>& ports) {
  LOG_TRANSFER_LOCKED(c.upload.SetCloudProxy(!hosts.empty(), hosts, ports));
}
void LogTransferSetKeepConnected(bool keep) { LOG_TRANSFER_LOCKED(c.upload.SetKeepConnected(keep)); }
void LogTransferSetHookRecordedEvents(bool hook) { LOG_TRANSFER_LOCKED(c.hook_recorded_events = hook); }
void LogTransferSetEventBatchCount(int32_t count) { LOG_TRANSFER_LOCKED(c.event_batch_count = count); }
void LogTransferSetTaskPoster(LogTransferTaskPoster poster) {
  LOG_TRANSFER_LOCKED(c.task_poster = std::move(poster));
}
void LogTransferSetEventHook(LogTransferEventHook hook) {
  LOG_TRANSFER_LOCKED(c.event_hook = std::move(hook));
}
void LogTransferSetRecoveryHandler(LogTransferRecoveryHandler handler) {
  LOG_TRANSFER_LOCKED(if (!c.recovery_handler) c.recovery_handler = std::move(handler));
}
void LogTransferSetMessageCompressor(std::function<std::string(const std::string&)> compressor) {
  LOG_TRANSFER_LOCKED(GetLogSdkConfig().SetMessageCompressor(std::move(compressor)));
}
void LogTransferSetWebsocketUrl(const std::string& url) {
  LOG_TRANSFER_LOCKED(GetLogSdkConfig().SetLogWebsocketUrl(url));
}
void LogTransferSetBandwidthState(int32_t state) {
  LOG_TRANSFER_LOCKED(GetLogSdkConfig().SetBandwidthState(state));
}
void LogTransferSetUploadBatchSize(int32_t size) {
  LOG_TRANSFER_LOCKED(GetLogSdkConfig().SetUploadBatchSize(static_cast<uint32_t>(size)));
}
void LogTransferSetLogExpiry(int32_t expire_time, int32_t expire_count) {
  LOG_TRANSFER_LOCKED({
    if (expire_time != 0) GetLogSdkConfig().SetLogExpireTime(static_cast<uint32_t>(expire_time));
    if (expire_count != 0) GetLogSdkConfig().SetLogExpireNums(static_cast<uint32_t>(expire_count));
    PruneReadyFolder(GetReadyDir());
  });
}
void LogTransferSetTextLogMaxSize(int32_t unused, int32_t size_mib) {
  LOG_TRANSFER_LOCKED(c.text_log.SetLimits(unused, static_cast<uint32_t>(size_mib)));
}
void LogTransferTick() {
  LOG_TRANSFER_LOCKED({
    EventTrackingHandler::Instance().ApplyDeferredMemoryPressure();
    if (c.upload_started.load()) c.upload.MarkSendDue();
    if (!c.pending_events.empty() && c.task_poster) c.task_poster([] { FlushPendingEvents(); });
  });
}
void LogTransferReconnectUpload() { LOG_TRANSFER_LOCKED(c.upload.RequestReconnect()); }

#undef LOG_TRANSFER_LOCKED

void LogTransferWriteLog(int32_t level, const std::string& tag, const std::string& file,
                         const std::string& line, const std::string& message) {
  GetLogSdkContext().text_log.Write(level, tag, file, line, message);
}

void LogTransferFlushTextLog() { GetLogSdkContext().text_log.Flush(false); }

void LogTransferUploadFiles(int32_t job_id, const std::vector<std::string>& files) {
  GetLogSdkContext().recovery.AddJob(static_cast<uint32_t>(job_id), files, true);
}

bool LogTransferIsEventDisabled(const std::string& app_id, int32_t event_id) {
  LogSdkContext& c = GetLogSdkContext();
  std::lock_guard<std::recursive_mutex> g(c.mutex);
  auto it = c.deny_rules.find(app_id);
  return it != c.deny_rules.end() && it->second.disabled_events.count(event_id) != 0;
}

bool LogTransferIsFieldDisabled(const std::string& app_id, int32_t event_id, int32_t field_id) {
  LogSdkContext& c = GetLogSdkContext();
  std::lock_guard<std::recursive_mutex> g(c.mutex);
  auto it = c.deny_rules.find(app_id);
  if (it == c.deny_rules.end()) return false;
  auto fields = it->second.disabled_fields.find(event_id);
  return fields != it->second.disabled_fields.end() && fields->second.count(field_id) != 0;
}

void LogTransferRegisterApp(const std::string& app_id) {
  LogSdkContext& c = GetLogSdkContext();
  std::lock_guard<std::recursive_mutex> g(c.mutex);
  c.deny_rules.try_emplace(app_id);
}

void LogTransferSaveDenyRules() {
  LogSdkContext& c = GetLogSdkContext();
  std::lock_guard<std::recursive_mutex> g(c.mutex);
  c.saved_deny_rules = c.deny_rules;
}

void LogTransferRestoreDenyRules() {
  LogSdkContext& c = GetLogSdkContext();
  std::lock_guard<std::recursive_mutex> g(c.mutex);
  c.deny_rules = c.saved_deny_rules;
}

void LogTransferSetAllDownSample(const std::set<int32_t>& event_ids) {
  LogSdkContext& c = GetLogSdkContext();
  std::lock_guard<std::recursive_mutex> g(c.mutex);
  for (auto& [app, rules] : c.deny_rules) {
    rules.disabled_events = std::unordered_set<int32_t>(event_ids.begin(), event_ids.end());
  }
  if (event_ids.size() > 20) c.upload.SendNotice(TEXT, 0, "set all down sample");
}

static void ApplyServerConfig(LogSdkContext& c, const std::string& body) {
  ConfigFromServer config;
  if (!config.ParseFromString(body)) {
    c.text_log.Write(4, "RTC LOGSDK", kLogTransferFile, std::to_string(__LINE__),
                     "parse config error");
    return;
  }
  if (!config.has_rtc_app_id()) return;
  if (config.has_event_batch_count()) {
    std::lock_guard<std::recursive_mutex> g(c.mutex);
    c.event_batch_count = config.event_batch_count();
  }
  DenyRules rules;
  for (const auto& [event_id, rule] : config.event_deny_configs()) {
    if (rule.deny_type() == EventDenyConfig::EVENT) {
      c.text_log.Write(2, "RTC LOGSDK DISABLE EVENT", kLogTransferFile, std::to_string(__LINE__),
                       std::to_string(event_id));
      rules.disabled_events.insert(event_id);
    } else if (rule.deny_type() == EventDenyConfig::FIELDLIST) {
      c.text_log.Write(2, "RTC LOGSDK DISABLE FIELD IN EVENT", kLogTransferFile,
                       std::to_string(__LINE__), std::to_string(event_id));
      for (const auto& [field_id, unused] : rule.field_list()) {
        c.text_log.Write(2, "RTC LOGSDK DISABLE FIELD", kLogTransferFile,
                         std::to_string(__LINE__), std::to_string(field_id));
        rules.disabled_fields[event_id].insert(field_id);
      }
    }
  }
  std::lock_guard<std::recursive_mutex> g(c.mutex);
  c.deny_rules[config.rtc_app_id()] = std::move(rules);
}

static void ApplyLogRecovery(LogSdkContext& c, const std::string& body) {
  LogRecovery request;
  if (!request.ParseFromString(body)) {
    c.text_log.Write(4, "RTC LOGSDK", kLogTransferFile, std::to_string(__LINE__),
                     "parse log salvage failed");
    return;
  }
  c.recovery.SetUploadUrl(request.upload_url());
  uint32_t job_id = static_cast<uint32_t>(request.job_id());
  if (c.handled_jobs.count(job_id) != 0) return;
  c.handled_jobs[job_id] = true;
  int32_t value = request.upload_value();
  if (request.upload_type() == LogRecovery::SIZE) {
    value = static_cast<int32_t>(static_cast<uint32_t>(value) * 1024u);
  }
  c.recovery.SetJobUploadParams(job_id, request.upload_type(), value);
  std::string receipt_body;
  for (int shift = 24; shift >= 0; shift -= 8) {
    receipt_body.push_back(static_cast<char>((job_id >> shift) & 0xFF));
  }
  c.upload.SendNotice(RECOVERY_RECEIPT, 0, receipt_body);
  if (request.recovery_type() != LogRecovery::LOG) {
    std::lock_guard<std::recursive_mutex> g(c.mutex);
    if (c.recovery_handler) {
      c.recovery_handler(request.job_id(), static_cast<uint16_t>(request.recovery_type() & 0xFFFF),
                         request.parameter());
    }
    return;
  }
  c.text_log.Flush(true);
  std::vector<std::string> files = c.recovery.SelectTextLogs(request.start_time(), request.end_time());
  c.recovery.AddJob(job_id, files, false);
}

static void ApplyServerTime(LogSdkContext& c, uint64_t t) {
  if (t == 0) return;
  std::lock_guard<std::mutex> g(c.time_mutex);
  if (c.server_time_ms != 0) return;
  int64_t now = SteadyNowNs();
  c.server_time_ms = t + static_cast<uint64_t>((now - c.time_mark_ns) / 1000000 / 2);
  c.time_mark_ns = now;
}

void LogTransferOnServerMessage(int32_t kind, const std::string& body) {
  LogSdkContext& c = GetLogSdkContext();
  if (kind == SERVER_CONFIG) {
    ApplyServerConfig(c, body);
  } else if (kind == LOG_RECOVERY) {
    ApplyLogRecovery(c, body);
  } else if (kind == SERVER_TIME) {
    if (body.size() < 8) return;
    uint64_t t = 0;
    for (int i = 0; i < 8; ++i) t = (t << 8) | static_cast<uint8_t>(body[i]);
    ApplyServerTime(c, t);
  }
}

void LogTransferSetServerTime(uint64_t server_time_ms) {
  ApplyServerTime(GetLogSdkContext(), server_time_ms);
}

void LogTransferMarkServerTimeRequest() {
  LogSdkContext& c = GetLogSdkContext();
  std::lock_guard<std::mutex> g(c.time_mutex);
  if (c.server_time_ms == 0) c.time_mark_ns = SteadyNowNs();
}

int64_t LogTransferServerTimeMs() {
  LogSdkContext& c = GetLogSdkContext();
  std::lock_guard<std::mutex> g(c.time_mutex);
  if (c.server_time_ms == 0) return 0;
  return static_cast<int64_t>(c.server_time_ms) + (SteadyNowNs() - c.time_mark_ns) / 1000000;
}

size_t LogTransferPendingEventCountForTest() {
  LogSdkContext& c = GetLogSdkContext();
  std::lock_guard<std::recursive_mutex> g(c.mutex);
  return c.pending_events.size();
}

int32_t LogTransferEventBatchCountForTest() {
  LogSdkContext& c = GetLogSdkContext();
  std::lock_guard<std::recursive_mutex> g(c.mutex);
  return c.event_batch_count;
}

bool LogTransferUploadStartedForTest() { return GetLogSdkContext().upload_started.load(); }

}  // namespace vedodado
