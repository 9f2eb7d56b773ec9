#include "rtc/signaling/net_detect/http_detector.h"

#include <chrono>
#include <utility>

#include "rtc/signaling/net_detect/net_detect_reports.h"
#include "rtc/util/quill_basic_utils.h"
#include "rtc/util/rtc_room_utils.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"

namespace vedodado {
namespace {

constexpr char kHttpDetectorConnTag[] = "Conn";
constexpr int32_t kDetectMethodHttps = 1;

int64_t HttpDetectorSteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Key of a phase in the record's phases; null for the phases not recorded.
const char* PhaseKey(int32_t phase) {
  switch (phase) {
    case IHttpClient::kDnsResolved: return "dns_resolved";
    case IHttpClient::kTcpConnected: return "tcp_connected";
    case IHttpClient::kTlsHandshaked: return "tls_handshaked";
    case IHttpClient::kContentSent: return "content_sent";
    case IHttpClient::kServerResponse: return "server_response";
    case IHttpClient::kProxyConnecting: return "proxy_connecting";
    case IHttpClient::kProxyConnected: return "proxy_connected";
    case IHttpClient::kProxyTunnelComplete: return "proxy_tunnel_complete";
    case IHttpClient::kProxyFailed: return "proxy_failed";
    default: return nullptr;
  }
}

}  // namespace

HttpDetector::HttpDetector(std::shared_ptr<EngineContext> context, std::shared_ptr<TaskQueue> queue,
                           HttpClientFactory* factory, HttpIoService* factory_arg,
                           uint32_t interval_ms)
    : queue_(std::move(queue)),
      factory_(factory),
      factory_arg_(factory_arg),
      interval_ms_(interval_ms),
      context_(std::move(context)) {}

HttpDetector::~HttpDetector() {
  // No queued task may run while the table goes.
  Invalidate();
  context_.reset();
  table_.clear();
}

std::string HttpDetector::HostFromUrl(const std::string& url) {
  static const std::string kHttps = "https://";
  std::string rest = url;
  if (url.size() >= kHttps.size() && url.compare(0, kHttps.size(), kHttps) == 0) {
    rest = url.substr(kHttps.size());
  }
  const size_t slash = rest.find('/');
  return slash == std::string::npos ? rest : rest.substr(0, slash);
}

bool HttpDetector::Start(uint32_t timeout_ms, const std::vector<std::string>& urls,
                         const std::optional<ProxyInfo>& proxy) {
  if (!queue_) return false;
  if (has_started_ && HttpDetectorSteadyMs() - last_start_time_ < static_cast<int64_t>(interval_ms_)) {
    return false;
  }
  if (urls.empty()) return false;
  for (const std::string& url : urls) AddRequest(url, proxy);
  last_start_time_ = HttpDetectorSteadyMs();
  has_started_ = true;
  const std::string group = GenerateRandomId();
  for (auto& [config_id, record] : table_) {
    record.group_config_id = group;
    record.start_time = HttpDetectorSteadyMs();
    if (record.client) {
      OwnerToken token = GetHandle();
      const std::string id = config_id;
      record.client->Get(
          record.url, record.host,
          [token, id](int code, const std::string& text) {
            OwnerAccess access = token.Lock();
            if (access) access.As<HttpDetector>()->HttpDetectResultCallback(id, code, text);
          },
          static_cast<int>(timeout_ms));
    }
    LogHttpDetectRequest(record);
  }
  return true;
}

void HttpDetector::AddRequest(const std::string& url, const std::optional<ProxyInfo>& proxy) {
  HttpDetectRecord record;
  record.config_id = GenerateRandomId();
  record.host = HostFromUrl(url);
  record.url = url;
  if (factory_) {
    if (factory_arg_) record.client = factory_->CreateClientOnService(factory_arg_);
    if (!record.client) record.client = factory_->CreateClient(false);
  }
  if (record.client) {
    if (proxy) record.client->SetProxyInfo(*proxy);
    record.client->SetProxyEventCallback([](int) {});
    OwnerToken token = GetHandle();
    const std::string id = record.config_id;
    record.client->SetPhaseCallback(
        [token, id](const std::string&, IHttpClient::HttpPhase phase, int64_t elapsed,
                    const std::string&) {
          OwnerAccess access = token.Lock();
          if (access) {
            access.As<HttpDetector>()->HttpDetectPhaseCallback(id, phase,
                                                               static_cast<int32_t>(elapsed));
          }
        });
  }
  const std::string key = record.config_id;
  table_[key] = std::move(record);
}

void HttpDetector::HttpDetectPhaseCallback(const std::string& config_id, int32_t phase,
                                           int32_t elapsed_ms) {
  if (!queue_) return;
  queue_->PostTask(VD_FROM_HERE, MakeGuardedTask(this, [this, config_id, phase, elapsed_ms] {
                     auto it = table_.find(config_id);
                     if (it == table_.end()) {
                       LogMessage(kLogWarning, VD_FROM_HERE,
                                  "vedodado::HttpDetector::HttpDetectPhaseCallback", kHttpDetectorConnTag)
                           << "Net detect phase callback, detect_method: HTTPS, no configure id: "
                           << config_id;
                       return;
                     }
                     if (const char* key = PhaseKey(phase)) {
                       it->second.phases[key] = elapsed_ms;
                     }
                   }));
}

void HttpDetector::HttpDetectResultCallback(const std::string& config_id, int32_t code,
                                            const std::string& text) {
  const int64_t received = HttpDetectorSteadyMs();
  if (!queue_) return;
  queue_->PostTask(VD_FROM_HERE, MakeGuardedTask(this, [this, config_id, received, code, text] {
                     auto it = table_.find(config_id);
                     if (it == table_.end()) {
                       LogMessage(kLogWarning, VD_FROM_HERE,
                                  "vedodado::HttpDetector::HttpDetectResultCallback", kHttpDetectorConnTag)
                           << "Net detect result callback, detect_method: HTTPS, no configure id: "
                           << config_id;
                       return;
                     }
                     LogHttpDetectResult(it->second, code, text, received - it->second.start_time);
                     // The client finished its request: it may go with the record.
                     table_.erase(it);
                   }));
}

void HttpDetector::LogHttpDetectRequest(const HttpDetectRecord& record) {
  ReportRtcNetDetectEvent(context_, kDetectMethodHttps, record.host, 1, record.config_id,
                          record.group_config_id, 0, "", "", 0);
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::HttpDetector::LogHttpDetectRequest", kHttpDetectorConnTag)
      << "Net detect request, detect_method: HTTPS, host: " << record.host
      << ", url: " << record.url << ", config_id: " << record.config_id
      << ", group_config_id: " << record.group_config_id;
}

void HttpDetector::LogHttpDetectResult(const HttpDetectRecord& record, int32_t code,
                                       const std::string& text, int64_t elapsed_ms) {
  const std::string phases = JsonToString(record.phases);
  const std::string reason = code == 200 ? std::string("Http Detect Succeed!") : text;
  ReportRtcNetDetectEvent(context_, kDetectMethodHttps, record.host, 2, record.config_id,
                          record.group_config_id, code, reason, phases, elapsed_ms);
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::HttpDetector::LogHttpDetectResult", kHttpDetectorConnTag)
      << "Net detect response, detect_method: HTTPS, host: " << record.host
      << ", url: " << record.url << ", config_id: " << record.config_id
      << ", group_config_id: " << record.group_config_id << ", code: " << code
      << ", reason: " << reason << ", elapse: " << elapsed_ms;
}

}  // namespace vedodado
