// Options, identity and proxies of the signaling manager.
#include <sstream>
#include <utility>

#include "rtc/engine/vedodado_config.h"
#include "rtc/signaling/signaling_manager.h"
#include "rtc/signaling/signaling_manager_http.h"
#include "rtc/signaling/signaling_proxy_kinds.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"

namespace vedodado {
namespace {

constexpr char kSignalingManagerOptionsTag[] = "Signaling";

std::string HostsText(const std::vector<std::string>& hosts) {
  std::string text;
  for (const std::string& host : hosts) text += host + ";";
  return text;
}

// The proxy as log lines and reports show it: never the password.
std::string ProxyText(const std::shared_ptr<SignalingProxyInfo>& info) {
  if (!info) return std::string();
  std::ostringstream out;
  out << "type:" << info->type << ", host: " << info->host << ", port: " << info->port
      << ", auto_config_url: " << info->auto_config_url
      << ", auto_detect: " << (info->auto_detect ? 1 : 0)
      << ", bypass_list: " << info->bypass_list << ", user_name: " << info->user_name
      << ", password: " << (info->password.empty() ? "" : "***")
      << ", auto_fallback: " << (info->auto_fallback ? 1 : 0)
      << ", enable_dual_proxy: " << (info->enable_dual_proxy ? 1 : 0);
  return out.str();
}

std::shared_ptr<SignalingProxyInfo> ProxyFromSetting(const std::shared_ptr<const ProxySetting>& setting) {
  if (!setting) return nullptr;
  auto info = std::make_shared<SignalingProxyInfo>();
  info->type = SignalingProxyTypeFromSettingKind(setting->type);
  info->host = setting->host;
  info->port = setting->port;
  info->auto_config_url = setting->auto_config_url;
  info->auto_detect = setting->auto_detect;
  info->bypass_list = setting->bypass_list;
  info->user_name = setting->user_name;
  info->password_copy = setting->password_copy;
  info->password = setting->password;
  info->auto_fallback = setting->auto_fallback;
  info->enable_dual_proxy = setting->enable_dual_proxy;
  return info;
}

}  // namespace

int32_t SignalingManager::RefusableSetter(const char* name, const std::string& log_text,
                                          const std::string& report_text) {
  const bool started = started_.load();
  LogMessage(kLogInfo, VD_FROM_HERE, std::string("vedodado::SignalingManager::") + name, kSignalingManagerOptionsTag)
      << log_text << ", started_: " << (started ? 1 : 0);
  if (started) return -1;
  ReportInvokeStatus(report_text, std::string("SignalingManager::") + name, 0);
  return 0;
}

int32_t SignalingManager::SetAppId(const std::string& id) {
  if (RefusableSetter("SetAppId", "SetAppId appId: " + id, id) != 0) return -1;
  context_->SetAppId(id);
  return 0;
}

int32_t SignalingManager::SetDeviceId(const std::string& id) {
  if (RefusableSetter("SetDeviceId", "SetDeviceId deviceId: " + id, id) != 0) return -1;
  context_->SetDeviceId(id);
  return 0;
}

int32_t SignalingManager::SetRtcSid(const std::string& id) {
  if (RefusableSetter("SetRtcSid", "SetRtcSid rtcSid: " + id, id) != 0) return -1;
  context_->SetRtcSid(id);
  return 0;
}

int32_t SignalingManager::SetEnv(int32_t env) {
  const std::string name = SignalingContext::EnvNameOf(env);
  if (RefusableSetter("SetEnv", "SetEnv env: " + name, name) != 0) return -1;
  context_->SetEnv(env);
  return 0;
}

int32_t SignalingManager::SetCustomConfigHosts(const std::vector<std::string>& hosts) {
  const std::string text = HostsText(hosts);
  if (RefusableSetter("SetCustomConfigHosts", "SetCustomConfigHosts hosts: " + text, text) != 0) {
    return -1;
  }
  context_->SetCustomConfigHosts(hosts);
  return 0;
}

int32_t SignalingManager::SetCustomAccessHosts(const std::vector<std::string>& hosts) {
  const std::string text = HostsText(hosts);
  if (RefusableSetter("SetCustomAccessHosts", "SetCustomAccessHosts hosts: " + text, text) != 0) {
    return -1;
  }
  context_->SetCustomAccessHosts(hosts);
  return 0;
}

int32_t SignalingManager::SetDebugAccessHost(const std::string& host) {
  if (RefusableSetter("SetDebugAccessHost", "SetDebugAccessHost hosts: " + host, host) != 0) {
    return -1;
  }
  context_->SetDebugAccessHost(host);
  return 0;
}

int32_t SignalingManager::SetCustomMediaServerIP(const std::string& address) {
  if (RefusableSetter("SetCustomMediaServerIP", "SetCustomMediaServerIP mediaServerIP: " + address,
                      address) != 0) {
    return -1;
  }
  context_->SetExpectedAddr(address);
  return 0;
}

int32_t SignalingManager::SetKaChannel(const std::string& channel) {
  if (RefusableSetter("SetKaChannel", "SetKaChannel channel: " + channel, channel) != 0) return -1;
  context_->SetKaChannel(channel);
  return 0;
}

int32_t SignalingManager::SetEnableKAMedia(bool enable) {
  const std::string flag = enable ? "1" : "0";
  if (RefusableSetter("SetEnableKAMedia", "SetEnableKAMedia: " + flag, flag) != 0) return -1;
  context_->SetEnableKaMedia(enable ? 1 : 0);
  return 0;
}

int32_t SignalingManager::SetPostProcessingInfo(const std::string& role,
                                                const std::string& room_id,
                                                const std::string& user_id) {
  const std::string text = "role: " + role + ", room_id: " + room_id + ", user_id:" + user_id;
  if (RefusableSetter("SetPostProcessingInfo", "SetPostProcessingInfo info: " + text, text) != 0) {
    return -1;
  }
  context_->SetPostProcessingInfo(PostProcessingInfo{role, room_id, user_id});
  return 0;
}

int32_t SignalingManager::SetProxyInfo(const std::shared_ptr<SignalingProxyInfo>& info) {
  const std::string text = ProxyText(info);
  if (RefusableSetter("SetProxyInfo", "SetProxyInfo info: " + text, text) != 0) return -1;
  context_->SetProxyInfo(info);
  return 0;
}

int32_t SignalingManager::SetVendorType(uint32_t type) {
  const bool started = started_.load();
  if (started || type < 2 || type > 255) {
    LogMessage(kLogError, VD_FROM_HERE, "vedodado::SignalingManager::SetVendorType", kSignalingManagerOptionsTag)
        << "SetVendorType failed, type: " << type << ", started_: " << (started ? 1 : 0);
    return -1;
  }
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::SignalingManager::SetVendorType", kSignalingManagerOptionsTag)
      << "SetVendorType, type: " << SignalingContext::VendorNameOf(type);
  ReportInvokeStatus(std::to_string(type), "SignalingManager::SetVendorType", 0);
  context_->SetVendorType(type);
  return 0;
}

int32_t SignalingManager::SetExpectedIdc(const std::string& idc) {
  if (started_.load()) return -1;
  context_->SetExpectedIdc(idc);
  return 0;
}

void SignalingManager::RemoveProxyInfo(int32_t type) {
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::SignalingManager::RemoveProxyInfo", kSignalingManagerOptionsTag)
      << "RemoveProxyInfo type: " << type;
  context_->RemoveProxyInfo(type);
}

void SignalingManager::InitSignalingManager() {
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::SignalingManager::InitSignalingManager",
             kLogTagApiCall)
      << "InitSignalingManager\n";
  if (engine_context_) SetAppId(engine_context_->GetAppId());
  std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(engine_context_);
  if (!config) return;
  SetDeviceId(config->GetCachedRtcSid());
  SetRtcSid(config->GetRtcSid());
  const int32_t env = config->GetEnvKind();
  SetEnv(env == SignalingContext::kEnvKry || env == SignalingContext::kEnvTest
             ? env
             : SignalingContext::kEnvProduct);
  if (auto hosts = config->GetConfigHosts(); !hosts.empty()) SetCustomConfigHosts(hosts);
  if (auto host = config->GetDebugAccessHost(); !host.empty()) SetDebugAccessHost(host);
  if (auto ip = config->GetCustomMediaServerIp(); !ip.empty()) SetCustomMediaServerIP(ip);
  if (auto hosts = config->GetAccessHosts(); !hosts.empty()) SetCustomAccessHosts(hosts);
  // The three slots mirror the registry: a proxy no longer set there goes.
  const std::pair<std::shared_ptr<const ProxySetting>, int32_t> proxies[] = {
      {config->GetSocks5Proxy(), kSignalingProxySocks5},
      {config->GetHttpProxy(), kSignalingProxyHttp},
      {config->GetHttpsProxy(), kSignalingProxyHttps},
  };
  for (const auto& [setting, slot] : proxies) {
    if (setting) {
      SetProxyInfo(ProxyFromSetting(setting));
    } else {
      RemoveProxyInfo(slot);
    }
  }
  SetKaChannel(config->GetKaConfigure());
  SetEnableKAMedia(config->GetEnableKaMedia());
  SetVendorType(config->GetVendorType());
  if (auto info = config->GetPostProcessingInfo()) {
    SetPostProcessingInfo(info->role, info->room_id, info->user_id);
  }
  if (auto idc = config->GetExpectedIdc(); !idc.empty()) SetExpectedIdc(idc);
}

void SignalingManager::ChangeCloudProxy(bool enable, int64_t change_time_ms) {
  cloud_proxy_enabled_.store(enable);
  cloud_proxy_change_time_ms_.store(change_time_ms);
  cloud_proxy_change_mark_.store(true);
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::SignalingManager::ChangeCloudProxy", kSignalingManagerOptionsTag)
      << "Signaling manager change cloud proxy";
  PostToQueue([this] {
    std::shared_ptr<ConnectionManagerInterface> manager = ConnectionManager();
    if (manager) manager->ChangeCloudProxy(cloud_proxy_enabled_.load());
    CancelConfigFetches("cloud_proxy_start_change");
    fetch_jobs_.clear();
    if (std::shared_ptr<ConfigInfoStore> store = InfoStore()) store->Set(SignalingClientConfig());
    if (manager) manager->Start();
  });
}

void SignalingManager::SetMultiLinkConfig(const MultiLinkConfig& config) {
  PostToQueue([this, config] { ApplyMultiLinkConfig(config); });
}

void SignalingManager::ApplyMultiLinkConfig(const MultiLinkConfig& config) {
  multi_link_ = config;
  has_multi_link_ = true;
  if (!started_.load()) return;
  if (auto manager = ConnectionManager()) manager->SetCellularEnhancement(config);
}

void SignalingManager::UpdateSignalingTimeouts(uint64_t interrupt_ms, uint64_t lost_ms) {
  if (interrupt_ms != 0 && interrupt_ms != interrupt_delay_ms_.load()) {
    interrupt_delay_ms_.store(interrupt_ms);
  }
  if (lost_ms != 0 && lost_ms != lost_delay_ms_.load()) lost_delay_ms_.store(lost_ms);
}

}  // namespace vedodado
