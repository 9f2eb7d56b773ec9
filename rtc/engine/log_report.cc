#include "rtc/engine/log_report.h"

#include <json/json.h>

#include <chrono>
#include <mutex>
#include <utility>

#include "rtc/engine/event_log_sinks.h"
#include "rtc/engine/log_report_impl.h"
#include "rtc/engine/engine_parameters.h"
#include "rtc/engine/log_sdk_backend.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/util/logsdk/event_reporter.h"
#include "rtc/util/logsdk/log_sdk_handoff.h"
#include "rtc/util/logsdk/src/log_sdk_config.h"
#include "rtc/util/logsdk/src/log_transfer.h"
#include "rtc/util/cache/quill_basic_persistent_cache.h"
#include "rtc/util/platform_info.h"
#include "rtc/util/quill_basic_utils.h"
#include "rtc/util/rtc_room_utils.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {
namespace {

// Source revisions reported in every record; fixed for a build.
constexpr char kSdkGitCommit[] = "0000000000000000000000000000000000000000";
constexpr char kLogSdkGitCommit[] = "0000000000000000000000000000000000000000";

// The built-in upload endpoint: scheme "wss", path "/report".
constexpr char kDefaultLogWebsocketUrl[] = "wss://log-report.corvane.invalid/report";

// Bus announcements of API calls and callbacks, engine- and room-level.
constexpr uint32_t kLogReportEngineApiCall = 0x10001;
constexpr uint32_t kLogReportEngineCallback = 0x10002;
constexpr uint32_t kLogReportRoomApiCall = 0x10003;
constexpr uint32_t kLogReportRoomCallback = 0x10005;

void ApplyWebsocketProxyOf(const std::shared_ptr<VedodAdoConfig>& config) {
  const std::shared_ptr<const ProxySetting> proxy = config ? config->GetSocks5Proxy() : nullptr;
  if (proxy) {
    LogSdkSetWebsocketProxy(proxy->host, proxy->port, proxy->user_name, proxy->password);
  } else {
    LogSdkRemoveWebsocketProxy();
  }
}

int32_t LogReportLevelOfLetter(const std::string& letter) {
  static const char* const kLetters[] = {"D", "T", "I", "W", "E", "N"};
  for (int32_t i = 0; i < 6; ++i) {
    if (letter == kLetters[i]) return i;
  }
  return 1;
}

}  // namespace

LogReport::LogReport(std::shared_ptr<EngineContext> context)
    : context_(std::move(context)),
      handle_(context_ ? context_->handle() : 0),
      listener_name_(ListenerNameOf(this)) {
  event_reporter_ = std::make_shared<EventReporter>(static_cast<int32_t>(handle_ & 0xffffffffu));
  SetDeviceFields();
  event_reporter_->SetCommonRtcAppId(
      GetEngineConfig(context_) ? GetEngineConfig(context_)->GetAppId() : std::string());
  event_reporter_->SetCommonEngineSessionId(GenerateRandomId());
  event_reporter_->SetCommonRtcSdkVersion(CORVANE_SDK_VERSION);
  event_reporter_->SetCommonRomVersion(GetRomVersion());
  const std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context_);
  // The upload's proxy, process-wide in the log SDK.
  ApplyWebsocketProxyOf(config);
  if (config) config->SetLogWebsocketEnabled(websocket_upload_);
  LogSdkSetWebsocketUrl(LogWebsocketUrlOf(context_));
  if (websocket_upload_) {
    const std::string expire = config ? config->GetLogExpireParams() : std::string();
    if (!expire.empty()) ApplyLogExpireParams(expire);
    LogSdkSetUploadSession(event_reporter_->GetCommonEngineSessionId(), true);
    event_reporter_->SendCommonAndEngineCreate();
  }
  SetBuildFields();
  event_reporter_->SetCommonField1316(EnvCode(config ? config->GetEnvKind() : -1));
  {
    const AliveGuard::Handle self = GetHandle();
    LogReportImpl::Instance().RegisterHook(
        static_cast<int64_t>(handle_), [self](std::vector<std::string> records) {
          AliveGuard::Ref ref = self.Lock();
          if (LogReport* report = ref.As<LogReport>()) {
            report->OnRecordsForEngine(std::move(records));
          }
        });
  }
  Subscribe();
  const std::string location = config ? config->GetLogLocation() : std::string();
  if (!location.empty()) {
    LogSdkWriteLog(2, "RTC LOGSDK", __FILE__, __LINE__, location);
    LogSdkSetLogLocation(location);
  }
  LogSdkRegisterApp(config ? config->GetAppId() : std::string());
  if (context_) {
    if (auto dispatcher =
            context_->GetComponentAs<EngineConfigDispatcher>(kComponentEngineSceneDispatcher2)) {
      dispatcher->AddObserver(this);
    }
  }
}

LogReport::~LogReport() {
  Invalidate();
  LogReportImpl::Instance().RemoveMessageHandlers(static_cast<int64_t>(handle_));
  if (context_) {
    if (auto dispatcher =
            context_->GetComponentAs<EngineConfigDispatcher>(kComponentEngineSceneDispatcher2)) {
      dispatcher->RemoveObserver(this);
    }
  }
  Unsubscribe();
  if (websocket_upload_) event_reporter_->SendEngineDestroy();
  LogSdkSetUploadSession(event_reporter_->GetCommonEngineSessionId(), false);
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::LogReport::~LogReport", "LogReport")
      << " ~log report, unregister instance id: " << handle_;
  LogReportImpl::Instance().UnregisterHook(static_cast<int64_t>(handle_));
}

void LogReport::OnEngineConfig(const VXMessage& /*config*/) {}

void LogReport::RegisterMessageHandler(int32_t type, MessageHandler handler) {
  const AliveGuard::Handle self = GetHandle();
  LogReportImpl::Instance().SetMessageDispatcher(
      type, static_cast<int64_t>(handle_), [self, type](int32_t value, const std::string& text) {
        AliveGuard::Ref ref = self.Lock();
        LogReport* report = ref.As<LogReport>();
        if (!report) return;
        RWGuard::SharedScope lock(&report->handlers_guard_);
        auto it = report->handlers_.find(type);
        if (it != report->handlers_.end() && it->second) it->second(value, text);
      });
  RWGuard::Scope lock(&handlers_guard_);
  handlers_[type] = std::move(handler);
}

void LogReport::UnregisterMessageHandler(int32_t type) {
  LogReportImpl::Instance().RemoveMessageDispatcher(type, static_cast<int64_t>(handle_));
  RWGuard::Scope lock(&handlers_guard_);
  handlers_.erase(type);
}

void LogReport::QueueRecoveryFiles(int32_t job_id, const std::vector<std::string>& files) {
  LogTransferUploadFiles(job_id, files);
}

void LogReport::OnRecordsForEngine(std::vector<std::string> records) {
  if (websocket_upload_ || monitor_suppressed_ || records.empty()) return;
  std::string content = "{\"pb_data\":[";
  for (size_t i = 0; i < records.size(); ++i) {
    content += (i ? ",\"" : "\"") + records[i] + "\"";
  }
  content += "]}";
  BusEvent event(kBusEventLogLine, VD_FROM_HERE);
  event.AddArg("log_type", MakeBusArg(std::string("live_webrtc_monitor_log")));
  event.AddArg("log_content", MakeBusArg(content));
  if (context_) event.Post(context_);
}

void LogReport::SetDeviceFields() {
  const std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context_);
  event_reporter_->SetCommonDeviceId(config ? config->GetCachedRtcSid() : std::string());
  event_reporter_->SetCommonField14(3);
  event_reporter_->SetCommonRtcSid(config ? config->GetRtcSid() : std::string());
  event_reporter_->SetCommonAid(config ? config->GetAid() : std::string());
  event_reporter_->SetCommonDeviceModel(GetSystemFamily());
  event_reporter_->SetCommonDeviceBrand(GetSystemManufacturer());
}

void LogReport::SetBuildFields() {
  const std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context_);
  event_reporter_->SetCommonLogSdkGitCommit(kLogSdkGitCommit);
  event_reporter_->SetCommonProjectKey(config ? config->GetProjectKey() : std::string());
  event_reporter_->SetCommonRtcSdkGitCommit(kSdkGitCommit);
  event_reporter_->SetCommonField12(0);
  event_reporter_->SetCommonField13(0);
  event_reporter_->SetCommonCommonExtraInfo(config ? config->GetCommonExtraInfo() : std::string());
  event_reporter_->SetCommonOsVersion(GetOsName());
}

void LogReport::Subscribe() {
  if (!context_) return;
  const AliveGuard::Handle handle = GetHandle();
  auto bind = [handle](void (LogReport::*handler)(const BusEvent&)) {
    return [handle, handler](const BusEvent& event) {
      AliveGuard::Ref ref = handle.Lock();
      if (LogReport* self = ref.As<LogReport>()) (self->*handler)(event);
    };
  };
  SubscribeEvent(kLogReportEngineApiCall, bind(&LogReport::OnEngineCallEvent), listener_name_,
                 context_);
  SubscribeEvent(kLogReportEngineCallback, bind(&LogReport::OnEngineCallEvent), listener_name_,
                 context_);
  SubscribeEvent(kLogReportRoomApiCall, bind(&LogReport::OnRoomCallEvent), listener_name_,
                 context_);
  SubscribeEvent(kLogReportRoomCallback, bind(&LogReport::OnRoomCallEvent), listener_name_,
                 context_);
  SubscribeEvent(kBusEventCacheRead, bind(&LogReport::OnCacheEvent), listener_name_, context_);
  SubscribeEvent(kBusEventCacheWrite, bind(&LogReport::OnCacheEvent), listener_name_, context_);
  // Log lines reach the text log only while the log SDK has a path; without
  // one they pass without taking the guard: a line logged inside a guarded
  // handler of this report comes back here on the same thread.
  SubscribeEvent(kBusEventLogLine,
                 [on_line = bind(&LogReport::OnLogEvent)](const BusEvent& event) {
                   if (LogSdkHasLogPath()) on_line(event);
                 },
                 listener_name_, context_);
}

void LogReport::Unsubscribe() {
  if (!context_) return;
  for (uint32_t type : {kLogReportEngineApiCall, kLogReportEngineCallback, kLogReportRoomApiCall,
                        kLogReportRoomCallback, static_cast<uint32_t>(kBusEventCacheRead),
                        static_cast<uint32_t>(kBusEventCacheWrite),
                        static_cast<uint32_t>(kBusEventLogLine)}) {
    UnsubscribeEvent(type, listener_name_, context_);
  }
}

std::string LogReport::RoomUserKey() const {
  const std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context_);
  return config ? config->GetRoomUserKey() : std::string();
}

void LogReport::OnLogEvent(const BusEvent& event) {
  if (!LogSdkHasLogPath()) return;
  std::shared_ptr<std::string> type = GetArg<std::string>(event, "log_type");
  std::shared_ptr<std::string> content = GetArg<std::string>(event, "log_content");
  if (!type || !content || *type == "live_webrtc_monitor_log") return;
  std::shared_ptr<std::string> level = GetArg<std::string>(event, "log_level");
  LogSdkWriteLog(level ? LogReportLevelOfLetter(*level) : 1, *type, std::string(), 0,
                      *content);
}

void LogReport::OnCacheEvent(const BusEvent& event) {
  std::shared_ptr<std::string> key = GetArg<std::string>(event, "key");
  std::shared_ptr<std::string> value = GetArg<std::string>(event, "value");
  if (!key || !value) return;
  const std::string message = "{\"" + *key + "\":\"" + *value + "\"}";
  event_reporter_->ReportRtcInvokeStatus(
      RoomUserKey(), message, 0,
      event.type() == kBusEventCacheRead ? "PersistentCacheGetValue" : "PersistentCacheSetValue",
      std::string(), 0);
}

void LogReport::OnEngineCallEvent(const BusEvent& event) {
  if (event.args().empty() || !event.args()[0].second) return;
  const std::string name = event.args()[0].second->Text();
  const std::string message = BusArgsParameterText(event, 1);
  if (event.type() == kLogReportEngineApiCall) {
    event_reporter_->ReportRtcSdkApiCall(RoomUserKey(), name, 0, message);
  } else {
    event_reporter_->ReportRtcSdkCallback(RoomUserKey(), name, 0, message);
  }
}

void LogReport::OnRoomCallEvent(const BusEvent& event) {
  const auto& args = event.args();
  if (args.size() < 3 || !args[0].second || !args[1].second || !args[2].second) return;
  const std::string key = JoinWithUnderscore(args[1].second->Text(), args[2].second->Text());
  const std::string message = BusArgsParameterText(event, 3);
  if (event.type() == kLogReportRoomApiCall) {
    event_reporter_->ReportRtcSdkApiCall(key, args[0].second->Text(), 0, message);
  } else {
    event_reporter_->ReportRtcSdkCallback(key, args[0].second->Text(), 0, message);
  }
}

std::string BusArgsParameterText(const BusEvent& event, size_t first) {
  std::string text = "{";
  const auto& args = event.args();
  for (size_t i = first; i < args.size(); ++i) {
    if (i > first) text += ", ";
    text += args[i].first + ": " + (args[i].second ? args[i].second->Text() : std::string());
  }
  return text + "}";
}

std::string LogReport::GetEngineSessionId() const {
  return event_reporter_ ? event_reporter_->GetCommonEngineSessionId() : GenerateRandomId();
}

int32_t LogReport::EnvCode(int32_t env_kind) {
  switch (env_kind) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    default: return 0;
  }
}

void LogReport::SetUploadEnabled(bool enabled) {
  if (switch_locked_ || enabled == websocket_upload_) return;
  if (const std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context_)) {
    config->SetLogWebsocketEnabled(enabled);
  }
  websocket_upload_ = enabled;
  event_reporter_->RunLocked([this, enabled] { ApplyUploadSwitch(enabled); });
}

void LogReport::ApplyUploadSwitch(bool on) {
  if (on) {
    const std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context_);
    const std::string expire = config ? config->GetLogExpireParams() : std::string();
    if (!expire.empty()) ApplyLogExpireParams(expire);
    LogSdkSetUploadSession(event_reporter_->GetCommonEngineSessionId(), true);
    event_reporter_->SendCommonAndEngineCreate();
    event_reporter_->SetCommonRtcSdkVersion(CORVANE_SDK_VERSION);
    SetBuildFields();
    return;
  }
  event_reporter_->SendEngineDestroy();
  SetDeviceFields();
  LogSdkSetUploadSession(event_reporter_->GetCommonEngineSessionId(), false);
}

std::string LogWebsocketUrlOf(const std::shared_ptr<EngineContext>& context) {
  std::string url = kDefaultLogWebsocketUrl;
  const std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context);
  if (!config) return url;
  const std::string configured = config->GetLogSdkWebsocketUrl();
  if (!configured.empty()) url = configured;
  const std::string cached = basic::PersistentCache::GetValue(config->GetAppId() + "log_websocket_url");
  if (!cached.empty()) url = cached;
  return url;
}

void ApplyLogWebsocketUrl(const std::shared_ptr<LogReport>& report) {
  if (report) LogSdkSetWebsocketUrl(LogWebsocketUrlOf(report->context()));
}

void ApplyLogExpireParams(const std::string& text) {
  int32_t seconds = 0;
  int32_t count = 0;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (reader->parse(text.data(), text.data() + text.size(), &root, &errors) && root.isObject()) {
    if (root["log_expire_time"].isInt()) seconds = root["log_expire_time"].asInt();
    if (root["log_expire_nums"].isInt()) count = root["log_expire_nums"].asInt();
  }
  LogSdkSetExpire(seconds, count);
}

void ApplyWebsocketProxy(const std::shared_ptr<LogReport>& report) {
  if (report) ApplyWebsocketProxyOf(GetEngineConfig(report->context()));
}

void ApplyCloudProxies(const std::shared_ptr<LogReport>& report) {
  if (!report) return;
  const std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(report->context());
  if (!config) return;
  LogSdkSetCloudProxies(config->GetCloudProxies(), config->GetCloudProxyPorts());
}

void WakeLogUpload() { LogSdkWakeUpload(); }

void FlushLogUpload() { LogSdkTick(); }

int64_t ElapsedMsBetween(int64_t now_ns, int64_t t_ns) { return (now_ns - t_ns) / 1000000; }

int64_t ElapsedMsSince(int64_t t_ns) {
  const int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
  return ElapsedMsBetween(now_ns, t_ns);
}

void CreateLogReport(const std::shared_ptr<EngineContext>& context) {
  if (!context || context->HasComponent(kComponentLogReport)) return;
  SetLogSdkBackendIfUnset(MakeLogTransferBackend());
  // "rtc.log_path" of the engine parameters names the log SDK's text-log
  // folder.
  static std::once_flag log_path_receiver;
  std::call_once(log_path_receiver, [] {
    EngineParameters::SetLogPathReceiver(
        [](const std::string& path) { GetLogSdkConfig().SetLogPath(path); });
  });
  InstallEventLogSinks();
  {
    const std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context);
    LogReportImpl::Instance(config && config->GetEnableAutoTest());
  }
  context->SetComponent<LogReport>(kComponentLogReport, std::make_shared<LogReport>(context));
}

void ReleaseLogReport(const std::shared_ptr<EngineContext>& context) {
  if (context && context->HasComponent(kComponentLogReport)) {
    context->RemoveComponent(kComponentLogReport);
  }
}

std::shared_ptr<LogReport> GetLogReport(const std::shared_ptr<EngineContext>& context) {
  return context ? context->GetComponentAs<LogReport>(kComponentLogReport) : nullptr;
}

std::shared_ptr<EventReporter> GetEventReporter(const std::shared_ptr<EngineContext>& context) {
  std::shared_ptr<LogReport> report = GetLogReport(context);
  return report ? report->GetEventReporter() : nullptr;
}

}  // namespace vedodado
