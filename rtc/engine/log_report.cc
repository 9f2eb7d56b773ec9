#include "rtc/engine/log_report.h"

#include <utility>

#include "rtc/engine/event_log_sinks.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/util/logsdk/event_reporter.h"
#include "rtc/util/logsdk/log_transfer.h"
#include "rtc/util/platform_info.h"
#include "rtc/util/rtc_room_utils.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {
namespace {

// Source revisions reported in every record; fixed for a build.
constexpr char kSdkGitCommit[] = "0000000000000000000000000000000000000000";
constexpr char kLogSdkGitCommit[] = "0000000000000000000000000000000000000000";

}  // namespace

LogReport::LogReport(std::shared_ptr<EngineContext> context)
    : context_(std::move(context)), handle_(context_ ? context_->handle() : 0) {
  event_reporter_ = std::make_shared<EventReporter>(static_cast<int32_t>(handle_ & 0xffffffffu));
  SetDeviceFields();
  event_reporter_->SetCommonRtcAppId(
      GetEngineConfig(context_) ? GetEngineConfig(context_)->GetAppId() : std::string());
  event_reporter_->SetCommonEngineSessionId(GenerateRandomId());
  event_reporter_->SetCommonRtcSdkVersion(CORVANE_SDK_VERSION);
  event_reporter_->SetCommonRomVersion(GetRomVersion());
  if (websocket_upload_) {
    LogTransferSetUploadSession(event_reporter_->GetCommonEngineSessionId(), true);
    event_reporter_->SendCommonAndEngineCreate();
  }
  SetBuildFields();
  const std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context_);
  event_reporter_->SetCommonField1316(EnvCode(config ? config->GetEnvKind() : -1));
}

LogReport::~LogReport() {
  if (websocket_upload_) event_reporter_->SendEngineDestroy();
  LogTransferSetUploadSession(event_reporter_->GetCommonEngineSessionId(), false);
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::LogReport::~LogReport", "LogReport")
      << " ~log report, unregister instance id: " << handle_;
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
  if (enabled == websocket_upload_) return;
  websocket_upload_ = enabled;
  event_reporter_->RunLocked([this, enabled] { ApplyUploadSwitch(enabled); });
}

void LogReport::ApplyUploadSwitch(bool on) {
  if (on) {
    LogTransferSetUploadSession(event_reporter_->GetCommonEngineSessionId(), true);
    event_reporter_->SendCommonAndEngineCreate();
    event_reporter_->SetCommonRtcSdkVersion(CORVANE_SDK_VERSION);
    SetBuildFields();
    return;
  }
  event_reporter_->SendEngineDestroy();
  SetDeviceFields();
  LogTransferSetUploadSession(event_reporter_->GetCommonEngineSessionId(), false);
}

void CreateLogReport(const std::shared_ptr<EngineContext>& context) {
  if (!context || context->HasComponent(kComponentLogReport)) return;
  InstallEventLogSinks();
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
