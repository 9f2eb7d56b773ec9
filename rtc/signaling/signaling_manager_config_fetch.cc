// The configuration fetch: one HTTPS POST to every configuration host at
// every start of the connection layer; the first answer that parses is
// stored, cached and applied.
#include <json/json.h>

#include <chrono>
#include <utility>

#include "rtc/engine/vedodado_config.h"
#include "rtc/signaling/signaling_json.h"
#include "rtc/signaling/signaling_manager.h"
#include "rtc/signaling/signaling_manager_http.h"
#include "rtc/util/rtc_room_utils.h"
#include "rtc/util/rtc_signaling_reports.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"

namespace vedodado {
namespace {

constexpr char kSignalingManagerConfigFetchConnTag[] = "Conn";
constexpr char kConfigPath[] = "/decision/v1/multi";
constexpr char kSdkVersion[] = "3.45.114";
constexpr char kProductPlatform[] = "Corvane";
constexpr char kPlatformName[] = "linux";
constexpr int32_t kCallbackOnHttpProxyStats = 79;
constexpr const char* kConfigKeys[] = {
    "clientTimeoutConfig", "sctp",           "kcp",
    "ice",                 "p2pSwitchConfig", "interruptStateConfig",
    "transportStatsFreq",  "dataChannelType", "srtpProfile",
    "edgeGetAccess",       "enableHttpQuic",  "enableNetworkDetect",
    "netDetectInfo",       "lanNetDetectInfo", "multi_link"};

}  // namespace

int64_t SignalingManager::SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string SignalingManager::ConfigRequestBody(const std::string& config_id) const {
  Json::Value body(Json::objectValue);
  body["deviceType"] = kPlatformName;
  body["deviceID"] = context_->GetDeviceId();
  body["rtcSID"] = context_->GetRtcSid();
  body["appID"] = context_->GetAppId();
  body["configID"] = config_id;
  body["sdkVersion"] = kSdkVersion;
  std::string ab_label;
  if (std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(engine_context_)) {
    ab_label = config->GetAbLabel();
  }
  body["rtcAbLabel"] = ab_label;
  body["productPlatform"] = kProductPlatform;
  Json::Value keys(Json::arrayValue);
  for (const char* key : kConfigKeys) keys.append(key);
  body["keys"] = std::move(keys);
  return signaling::CompactText(body);
}

void SignalingManager::RequestConfig() {
  if (!fetch_jobs_.empty()) return;
  if (std::shared_ptr<ConfigInfoStore> store = InfoStore()) {
    const int32_t timeout = store->Get().client_timeout_config.get_config_timeout;
    if (timeout >= 3000 && timeout <= 30000) fetch_timeout_ms_ = static_cast<uint32_t>(timeout);
  }
  awaiting_config_ = true;
  const std::vector<std::string> hosts = context_->GetConfigHosts();
  std::shared_ptr<SignalingProxyInfo> proxy = context_->GetProxyInfo(kSignalingProxySocks5);
  if (!proxy) proxy = context_->GetProxyInfo(kSignalingProxyHttp);
  const OwnerToken token = GetToken();
  for (const std::string& host : hosts) {
    ConfigFetchJob job;
    job.host = host;
    job.url = "https://" + host + kConfigPath;
    job.client = http_factory_->CreateClientOnService(http_io_thread_.get());
    job.config_id = GenerateRandomId();
    if (!job.client) continue;
    const std::string id = job.config_id;
    if (proxy) {
      job.client->SetProxyInfo(ToHttpProxy(*proxy));
      job.client->SetProxyEventCallback([token, id](int code) {
        OwnerAccess access = token.Acquire();
        if (access) access.As<SignalingManager>()->OnGetConfigProxyState(id, code);
      });
    }
    job.client->SetPhaseCallback([token, id](const std::string& url, IHttpClient::HttpPhase phase,
                                             int64_t elapse_ms, const std::string& message) {
      OwnerAccess access = token.Acquire();
      if (access) access.As<SignalingManager>()->OnGetConfigPhase(id, url, phase, elapse_ms, message);
    });
    fetch_jobs_[id] = std::move(job);
  }
  SendConfigRequests();
}

void SignalingManager::SendConfigRequests() {
  const OwnerToken token = GetToken();
  for (auto& [id, job] : fetch_jobs_) {
    const std::string body = ConfigRequestBody(id);
    job.start_time_ms = SteadyNowMs();
    LogGetConfigRequest(job, body);
    const std::string config_id = id;
    job.client->Post(
        job.url, body,
        [token, config_id](int code, const std::string& answer) {
          OwnerAccess access = token.Acquire();
          if (access) access.As<SignalingManager>()->GetConfigCallback(config_id, code, answer);
        },
        static_cast<int32_t>(fetch_timeout_ms_));
  }
}

void SignalingManager::GetConfigCallback(const std::string& config_id, int32_t code,
                                         const std::string& body) {
  const int64_t time_ms = SteadyNowMs();
  PostToQueue([this, config_id, code, body, time_ms] {
    auto it = fetch_jobs_.find(config_id);
    if (it == fetch_jobs_.end()) {
      LogMessage(kLogWarning, VD_FROM_HERE, "vedodado::SignalingManager::GetConfigCallback",
                 kSignalingManagerConfigFetchConnTag)
          << "Get config callback, can't find conn_id:" << config_id;
      return;
    }
    if (code == 200) {
      SignalingClientConfig config;
      if (SignalingClientConfig::Parse(config, body)) OnConfigReceived(it->second.host, config);
    }
    LogGetConfigResult(it->second, body, code, time_ms);
    // The client goes on this queue, never on its own thread.
    fetch_jobs_.erase(it);
  });
}

void SignalingManager::OnConfigReceived(const std::string& host,
                                        const SignalingClientConfig& config) {
  if (!awaiting_config_) return;
  awaiting_config_ = false;
  if (std::shared_ptr<ConfigInfoStore> store = InfoStore()) store->Set(config);
  if (!config.multi_link.IsAllOff()) {
    MultiLinkConfig multi_link = config.multi_link;
    multi_link.origin = 3;
    PostToQueue([this, multi_link] { ApplyMultiLinkConfig(multi_link); });
  }
  PublishSignal(kSignalConfigReceived, "network", host);
}

void SignalingManager::OnGetConfigPhase(const std::string& config_id, const std::string& /*url*/,
                                        int32_t phase, int64_t elapse_ms,
                                        const std::string& message) {
  PostToQueue([this, config_id, phase, elapse_ms, message] {
    auto it = fetch_jobs_.find(config_id);
    if (it != fetch_jobs_.end()) LogGetConfigPhase(it->second, phase, elapse_ms, message);
  });
}

void SignalingManager::OnGetConfigProxyState(const std::string& /*config_id*/, int32_t code) {
  PostToQueue([this, code] {
    BusEvent event(kBusEventRoomError, VD_FROM_HERE);
    event.AddArg("callback_name", MakeBusArg(CallbackId{kCallbackOnHttpProxyStats}))
        .AddArg("code", MakeBusArg(code))
        .AddArg("phase", MakeBusArg(std::string("GetConfig")));
    if (engine_context_) event.Post(engine_context_);
  });
}

void SignalingManager::CancelConfigFetches(const char* reason) {
  const int64_t now = SteadyNowMs();
  for (auto& entry : fetch_jobs_) {
    LogGetConfigResult(entry.second, reason, -1, now);
    if (entry.second.client) entry.second.client->Stop();
  }
}

void SignalingManager::LogGetConfigRequest(const ConfigFetchJob& job, const std::string& body) {
  GetConfigReport report;
  report.code = 0;
  report.message = body;
  report.host = job.host;
  report.kind = 0;
  report.config_id = job.config_id;
  report.cloud_proxy = cloud_proxy_enabled_.load() ? 1 : 0;
  ReportRtcGetConfig(engine_context_, report);
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::SignalingManager::LogGetConfigRequest", kSignalingManagerConfigFetchConnTag)
      << "Get config request, url: " << job.url << ", message: " << body;
}

void SignalingManager::LogGetConfigResult(const ConfigFetchJob& job, const std::string& message,
                                          int64_t code, int64_t time_ms) {
  const int64_t elapse = time_ms - job.start_time_ms;
  GetConfigReport report;
  report.code = code;
  report.message = message;
  report.elapse_ms = elapse;
  report.host = job.host;
  report.kind = 1;
  report.config_id = job.config_id;
  report.cloud_proxy = cloud_proxy_enabled_.load() ? 1 : 0;
  ReportRtcGetConfig(engine_context_, report);
  LogMessage line(kLogInfo, VD_FROM_HERE, "vedodado::SignalingManager::LogGetConfigResult",
                  kSignalingManagerConfigFetchConnTag);
  line << "Get config response, url: " << job.url << ", elapse: " << elapse << ", code: " << code;
  if (code != 404) line << ", message: " << message;
}

void SignalingManager::LogGetConfigPhase(const ConfigFetchJob& job, int32_t phase,
                                         int64_t elapse_ms, const std::string& message) {
  std::string proxy_server;
  bool has_proxy = false;
  if (std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(engine_context_)) {
    std::shared_ptr<const ProxySetting> proxy = config->GetHttpProxy();
    if (!proxy) proxy = config->GetSocks5Proxy();
    if (proxy) {
      has_proxy = true;
      proxy_server = proxy->host;
    }
  }
  int32_t proxy_kind = 0;
  if (has_proxy) {
    switch (phase) {
      case 9:
        proxy_kind = 1;
        break;
      case 10:
        proxy_kind = 4;
        break;
      case 11:
        proxy_kind = 5;
        break;
      case 12:
        proxy_kind = 6;
        break;
      default:
        break;
    }
  }
  GetConfigPhaseReport report;
  report.phase = phase;
  report.message = message;
  report.host = job.host;
  report.elapse_ms = elapse_ms;
  report.config_id = job.config_id;
  report.proxy_server = proxy_server;
  report.proxy_phase_kind = proxy_kind;
  report.cloud_proxy = cloud_proxy_enabled_.load() ? 1 : 0;
  ReportRtcGetConfigPhase(engine_context_, report);
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::SignalingManager::LogGetConfigPhase", kSignalingManagerConfigFetchConnTag)
      << "Get config phase, url: " << job.url << ", phase: " << HttpPhaseToString(phase)
      << ", elapse: " << elapse_ms << ", message: " << message;
}

}  // namespace vedodado
