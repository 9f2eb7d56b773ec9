// Getting access: one batch of HTTPS requests (access hosts, cached dispatch
// domains, or the debug host of test builds) and KCP requests to cached
// proxy nodes; the answers fill the access cache and, in a foreground batch,
// open channels; the answer codes decide whether access is blocked.
#include <json/json.h>

#include <chrono>
#include <utility>

#include "rtc/engine/vedodado_config.h"
#include "rtc/signaling/ice_connection_manager.h"
#include "rtc/signaling/ice_connection_manager_internal.h"
#include "rtc/signaling/signaling_context.h"
#include "rtc/signaling/signaling_json.h"
#include "rtc/signaling/signaling_manager_http.h"
#include "rtc/util/http_client/async_http_client.h"
#include "rtc/util/icmp_pinger/icmp_pinger.h"
#include "rtc/util/rtc_room_utils.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/base/task_monitor.h"

namespace vedodado {
namespace {

using connection_internal::ConnLog;
using connection_internal::kConnTag;
using connection_internal::NowMs;
constexpr char kAccessPath[] = "/dispatch/v1/AccessInfo?Action=GetAccessInfo";
constexpr int64_t kCancelledCode = -10012;

}  // namespace

AccessRequestInfo ICEConnectionManager::AccessRequest::Info() const {
  AccessRequestInfo info;
  info.id = id;
  info.connect_session_id = connect_session_id;
  info.is_update = is_update;
  info.host = host;
  info.ip = ip;
  info.url = url;
  info.proxy_host = proxy_host;
  info.send_time = send_time;
  return info;
}

void ICEConnectionManager::CancelAccessRequests() {
  for (auto& [id, request] : http_requests_) {
    if (request.http) request.http->Stop();
  }
  for (auto& [id, request] : kcp_requests_) {
    if (request.kcp) request.kcp->ResetClient();
  }
  http_requests_.clear();
  kcp_requests_.clear();
  store_domains_ = store_proxy_nodes_ = store_nodes_ = store_report_domains_ =
      store_stun_servers_ = true;
}

void ICEConnectionManager::LogCancelledAccessRequests(uint32_t reason) {
  const std::string name = ConnectionEventKindName(reason);
  const int64_t now = NowMs();
  for (const auto& [id, request] : http_requests_) {
    LogGetAccessEvent(engine_context_, log_state_, request.Info(), kCancelledCode, name,
                      static_cast<int32_t>(now - request.send_time), 1);
  }
  for (const auto& [id, request] : kcp_requests_) {
    LogGetAccessEvent(engine_context_, log_state_, request.Info(), kCancelledCode, name,
                      static_cast<int32_t>(now - request.send_time), 3);
  }
}

void ICEConnectionManager::UpdateAccessInfo(bool is_update) {
  if (access_blocked_ || !signaling_context_) return;
  CancelAccessRequests();
  last_access_update_ = NowMs();
  foreground_batch_ = !is_update;
  std::string debug_host = signaling_context_->GetDebugAccessHost();
#if !defined(CORVANE_TEST_HOOKS)
  if (!debug_host.empty()) {
    ConnLog(kLogWarning, "vedodado::ICEConnectionManager::UpdateAccessInfo")
        << "Debug access host ignored in this build";
    signaling_context_->SetDebugAccessHost("");
    debug_host.clear();
  }
#endif
  if (!debug_host.empty()) {
    AddHttpAccessRequest(debug_host, "", "http://" + debug_host + "/test/token");
    signaling_context_->SetDebugAccessHost("");
  } else if (access_cache_->HasDispatchDomains()) {
    AddDispatchDomainRequests(is_update ? 2 : 6);
    if (!is_update) AddRandomAccessHostRequest();
  } else {
    for (const std::string& host : signaling_context_->GetAccessHosts()) {
      AddHttpAccessRequest(host, "", "https://" + host + kAccessPath);
    }
  }
  const std::string batch_id = GenerateRandomId();
  for (auto& [id, request] : http_requests_) {
    request.connect_session_id = batch_id;
    request.is_update = is_update;
  }
  if (!is_update && Config().edge_get_access && !log_state_.cloud_proxy) {
    AddKcpAccessRequests(batch_id);
  }
  GetAccessFromServer();
}

void ICEConnectionManager::AddDispatchDomainRequests(int32_t maximum) {
  int32_t filed = 0;
  for (const AccessDomain& domain : access_cache_->GetDispatchDomains().domains) {
    for (AccessProtocol protocol : domain.protocols) {
      if (protocol != AccessProtocol::kHttps) continue;
      if (!log_state_.cloud_proxy) {
        for (const std::string& address : domain.dns_result) {
          if (filed >= maximum) return;
          AddHttpAccessRequest(domain.host, address, "https://" + address + domain.path);
          ++filed;
        }
      }
      if (filed >= maximum) return;
      AddHttpAccessRequest(domain.host, "", "https://" + domain.host + domain.path);
      ++filed;
      if (filed >= maximum) return;
    }
  }
}

void ICEConnectionManager::AddRandomAccessHostRequest() {
  const HostList hosts = signaling_context_->GetAccessHosts();
  if (hosts.empty()) return;
  const std::string& host = hosts[static_cast<size_t>(WallClockMs()) % hosts.size()];
  const std::string url = "https://" + host + kAccessPath;
  for (const auto& [id, request] : http_requests_) {
    if (request.url == url) return;
  }
  AddHttpAccessRequest(host, "", url);
}

void ICEConnectionManager::AddHttpAccessRequest(const std::string& host, const std::string& ip,
                                                const std::string& url) {
  if (!http_factory_) return;
  AccessRequest request;
  request.id = GenerateRandomId();
  request.host = host;
  request.ip = ip;
  request.url = url;
  request.http = http_io_ ? http_factory_->CreateClientOnService(http_io_) : nullptr;
  if (!request.http) request.http = http_factory_->CreateClient(false);
  if (!request.http) return;
  std::shared_ptr<SignalingProxyInfo> proxy = signaling_context_->GetProxyInfo(kSignalingProxyHttp);
  if (!proxy) proxy = signaling_context_->GetProxyInfo(kSignalingProxyHttps);
  const OwnerToken token = GetToken();
  const std::string id = request.id;
  if (proxy) {
    request.http->SetProxyInfo(ToHttpProxy(*proxy));
    request.proxy_host = proxy->host;
    request.http->SetProxyEventCallback([token](int code) {
      OwnerAccess access = token.Acquire();
      if (!access) return;
      auto* self = access.As<ICEConnectionManager>();
      self->Post([self, code] { self->ReportHttpProxyStats(code); });
    });
  }
  request.http->SetPhaseCallback(
      [token, id](const std::string& url, IHttpClient::HttpPhase phase, int64_t elapsed,
                  const std::string& text) {
        OwnerAccess access = token.Acquire();
        if (!access) return;
        auto* self = access.As<ICEConnectionManager>();
        self->Post([self, id, url, phase, elapsed, text] {
          self->HttpPhaseCallback(id, url, phase, elapsed, text);
        });
      });
  http_requests_.emplace(id, std::move(request));
}

void ICEConnectionManager::AddKcpAccessRequests(const std::string& connect_session_id) {
  for (const ProxyNode& node : access_cache_->GetProxyNodes().nodes) {
    AccessRequest request;
    request.id = GenerateRandomId();
    request.kcp_request.ip = node.ip;
    request.kcp_request.port = node.port;
    request.kcp_request.request_id = request.id;
    request.kcp_request.token = node.token;
    request.kcp_request.msg_key = node.msg_key;
    request.host = node.ip;
    request.ip = node.ip;
    request.url = "kcp://" + node.ip + ":" + std::to_string(node.port);
    request.connect_session_id = connect_session_id;
    request.kcp = kcp_client_factory_->Create(queue_, kcp_session_.get(), network_thread_.get());
    if (!request.kcp) continue;
    const std::string id = request.id;
    kcp_requests_.emplace(id, std::move(request));
  }
}

void ICEConnectionManager::GetAccessFromServer() {
  Json::Value body(Json::objectValue);
  body["appID"] = signaling_context_->GetAppId();
  body["deviceID"] = signaling_context_->GetDeviceId();
  body["rtcSID"] = signaling_context_->GetRtcSid();
  body["os"] = "windows";
  body["sdkVersion"] = CORVANE_SDK_VERSION;
  body["productPlatform"] = "Corvane";
  body["enableCloudProxy"] = log_state_.cloud_proxy;
  Json::Value feedback;
  if (feedback_.BuildFeedbackInfo(feedback)) body["feedbackInfo"] = feedback;
  if (std::shared_ptr<PostProcessingInfo> info = signaling_context_->GetPostProcessingInfo()) {
    body["role"] = info->role;
    body["roomID"] = info->room_id;
    body["userID"] = info->user_id;
  }
  if (!signaling_context_->GetExpectedAddr().empty()) {
    body["expectedAddr"] = signaling_context_->GetExpectedAddr();
  }
  if (!signaling_context_->GetExpectedIdc().empty()) {
    body["expectedIDC"] = signaling_context_->GetExpectedIdc();
  }
  std::shared_ptr<VedodAdoConfig> settings = GetEngineConfig(engine_context_);
  body["isOversea"] = settings ? settings->GetVendorOversea() : false;
  body["rtcAbLabel"] = settings ? settings->GetAbLabel() : std::string();
  body["disableKAMedia"] = signaling_context_->GetEnableKaMedia() == 0;
  if (settings) {
    if (auto range = settings->GetIceP2sPortRange()) {
      body["cloudGameUserIP"] = range->ip;
      ConnLog(kLogInfo, "vedodado::ICEConnectionManager::GetAccessFromServer")
          << "Ice connection p2s ip: " << range->ip;
    }
  }
  const OwnerToken token = GetToken();
  int32_t index = 0;
  for (auto& [id, request] : http_requests_) {
    body["connectSessionID"] = request.connect_session_id;
    body["queryIndex"] = index++;
    const std::string text = signaling::CompactText(body);
    request.send_time = NowMs();
    request.http->Post(
        request.url, request.host, text,
        [token, id = id](int code, const std::string& answer) {
          OwnerAccess access = token.Acquire();
          if (!access) return;
          auto* self = access.As<ICEConnectionManager>();
          const int64_t receipt = NowMs();
          self->Post([self, id, code, answer, receipt] {
            self->HttpGetAccessCallback(id, code, answer, receipt);
          });
        },
        static_cast<int>(get_access_timeout_));
    LogGetAccessEvent(engine_context_, log_state_, request.Info(), 0, text, 0, 0);
  }
  index = 0;
  for (auto& [id, request] : kcp_requests_) {
    body["connectSessionID"] = request.connect_session_id;
    body["queryIndex"] = index++;
    const std::string text = signaling::CompactText(body);
    request.send_time = NowMs();
    request.kcp->Start(
        request.kcp_request, text,
        [token, id = id](int32_t code, const std::string& answer) {
          OwnerAccess access = token.Acquire();
          if (!access) return;
          auto* self = access.As<ICEConnectionManager>();
          const int64_t receipt = NowMs();
          self->Post([self, id, code, answer, receipt] {
            self->KcpGetAccessCallback(id, code, answer, receipt);
          });
        },
        static_cast<int32_t>(get_access_timeout_));
    LogGetAccessEvent(engine_context_, log_state_, request.Info(), 0, text, 0, 2);
  }
  feedback_.Clear();
}

void ICEConnectionManager::HttpGetAccessCallback(const std::string& id, int32_t code,
                                                 const std::string& answer, int64_t receipt_ms) {
  auto it = http_requests_.find(id);
  if (it == http_requests_.end()) {
    ConnLog(kLogWarning, "vedodado::ICEConnectionManager::HttpGetAccessCallback")
        << "Http get access callback, no connection id: " << id;
    return;
  }
  const std::string masked = MaskAccessAnswerText(answer);
  LogGetAccessEvent(engine_context_, log_state_, it->second.Info(), code, masked,
                    static_cast<int32_t>(receipt_ms - it->second.send_time), 1);
  const bool is_update = it->second.is_update;
  // The client may still be on its own stack; release it on a later task.
  std::shared_ptr<IHttpClient> client(std::move(it->second.http));
  http_requests_.erase(it);
  Post([client] {});
  OnGetAccessResponse(code, answer, is_update);
  AfterAccessAnswer(is_update, masked);
}

void ICEConnectionManager::KcpGetAccessCallback(const std::string& id, int32_t code,
                                                const std::string& answer, int64_t receipt_ms) {
  auto it = kcp_requests_.find(id);
  if (it == kcp_requests_.end()) {
    ConnLog(kLogWarning, "vedodado::ICEConnectionManager::KcpGetAccessCallback")
        << "KCP get access callback, no connection id: " << id;
    return;
  }
  const std::string masked = MaskAccessAnswerText(answer);
  LogGetAccessEvent(engine_context_, log_state_, it->second.Info(), code, masked,
                    static_cast<int32_t>(receipt_ms - it->second.send_time), 3);
  std::shared_ptr<KcpGetAccessClient> client(std::move(it->second.kcp));
  kcp_requests_.erase(it);
  Post([client] {});
  OnGetAccessResponse(code, answer, false);
  AfterAccessAnswer(false, masked);
}

void ICEConnectionManager::AfterAccessAnswer(bool is_update, const std::string& masked) {
  if (is_update || !http_requests_.empty() || !kcp_requests_.empty()) return;
  if (CurrentChannel() || !connecting_.empty()) return;
  Retry(kConnEventGetAccessFailed, masked, false);
}

void ICEConnectionManager::HttpPhaseCallback(const std::string& id, const std::string& url,
                                             int32_t phase, int64_t elapsed,
                                             const std::string& text) {
  auto it = http_requests_.find(id);
  if (it == http_requests_.end()) {
    ConnLog(kLogWarning, "vedodado::ICEConnectionManager::HttpPhaseCallback")
        << "Http get access phase, no client: " << url;
    return;
  }
  LogHttpGetAccessPhase(engine_context_, log_state_, it->second.Info(), phase, elapsed, text);
}

void ICEConnectionManager::OnGetAccessResponse(int32_t code, const std::string& answer,
                                               bool is_update) {
  Json::Value root;
  const bool parsed = signaling::ParseJson(answer, root);
  ConnLog(kLogInfo, "vedodado::ICEConnectionManager::OnGetAccessResponse")
      << "Get access response parse result: " << (parsed ? 1 : 0);
  if (parsed && root.isObject() && root["code"].isInt()) answer_codes_.push_back(root["code"].asInt());
  if (http_requests_.empty() && kcp_requests_.empty()) {
    if (!is_update) EvaluateAccessCodes();
    answer_codes_.clear();
  }
  if (code < 200 || code > 299 || !parsed || !root.isObject()) return;
  const int64_t now = WallClockSeconds();
  AccessDomainList domains;
  if (domains.ReadDispatchDomains(root) && !domains.domains.empty()) {
    domains.update_ts = now;
    if (store_domains_) {
      store_domains_ = false;
      access_cache_->SaveDispatchDomains(domains);
    }
  }
  ProxyNodeList proxies;
  if (proxies.FromJson(root) && !proxies.nodes.empty()) {
    proxies.update_ts = now;
    if (store_proxy_nodes_) {
      store_proxy_nodes_ = false;
      access_cache_->SaveProxyNodes(proxies);
    }
  }
  AccessDomainList reports;
  if (reports.ReadReportDomains(root) && !reports.domains.empty()) {
    reports.update_ts = now;
    if (store_report_domains_) {
      store_report_domains_ = false;
      access_cache_->SaveReportDomains(reports);
    }
  }
  StunServerList stun;
  if (stun.FromJson(root) && !stun.servers.empty()) {
    stun.update_ts = now;
    if (store_stun_servers_) {
      store_stun_servers_ = false;
      access_cache_->SaveStunServers(stun);
    }
  }
  AccessNodesInfo nodes;
  if (nodes.FromJson(root) && !nodes.nodes.empty()) {
    nodes.update_ts = now;
    OnGetAccessNodesInfo(nodes, is_update);
  }
}

void ICEConnectionManager::EvaluateAccessCodes() {
  if (answer_codes_.empty()) {
    all_201_rounds_ = 0;
    return;
  }
  bool has_200 = false;
  bool all_201 = true;
  bool has_4xx = false;
  for (int32_t code : answer_codes_) {
    has_200 |= code == 200;
    all_201 &= code == 201;
    has_4xx |= code >= 400 && code <= 499;
  }
  if (has_200) {
    all_201_rounds_ = 0;
  } else if (all_201) {
    if (++all_201_rounds_ >= 3) {
      all_201_rounds_ = 0;
      access_blocked_ = true;
    }
  } else {
    all_201_rounds_ = 0;
    if (has_4xx) access_blocked_ = true;
  }
}

void ICEConnectionManager::OnGetAccessNodesInfo(const AccessNodesInfo& info, bool is_update) {
  if (!store_nodes_) return;
  store_nodes_ = false;
  access_cache_->SaveNodes(info);
  if (is_update) return;
  if (!info.ping_list.empty()) {
    if (!pinger_) pinger_ = std::make_unique<StreamServerPingManager>(engine_context_);
    pinger_->StartIcmpPing(info.ping_list);
  }
  if (log_state_.strict_check) {
    if (CurrentChannel() && connected_) {
      ConnLog(kLogInfo, "vedodado::ICEConnectionManager::OnGetAccessNodesInfo")
          << "OnGetAccessNodesInfo, connect_to_invalid_ms succeeded";
    } else {
      ConnLog(kLogInfo, "vedodado::ICEConnectionManager::OnGetAccessNodesInfo")
          << "OnGetAccessNodesInfo, retry due to the failure of connect_to_invalid_ms";
      Retry(kConnEventStopConnectToInvalidMs, "stop_connect_to_invalid_ms", true);
    }
    return;
  }
  if (!CurrentChannel() && connecting_.empty()) OpenChannels();
}

void ICEConnectionManager::ReportHttpProxyStats(int32_t code) {
  if (!engine_context_) return;
  BusEvent event(kBusEventRoomError, VD_FROM_HERE);
  event.AddArg("callback_name", MakeBusArg(CallbackId{79}))
      .AddArg("code", MakeBusArg(code))
      .AddArg("phase", MakeBusArg(std::string("GetAccess")));
  event.Post(engine_context_);
}

}  // namespace vedodado
