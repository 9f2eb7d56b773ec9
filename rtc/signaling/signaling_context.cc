#include "rtc/signaling/signaling_context.h"

#include <utility>

namespace vedodado {

SignalingContext::SignalingContext(BuiltInHosts built_in) : built_in_(std::move(built_in)) {}

SignalingContext::~SignalingContext() = default;

std::string SignalingContext::EnvNameOf(int32_t kind) {
  switch (kind) {
    case kEnvProduct:
      return "product";
    case kEnvKry:
      return "kry";
    case kEnvTest:
      return "test";
    default:
      return "unknown";
  }
}

std::string SignalingContext::VendorNameOf(uint32_t type) {
  switch (type) {
    case 2:
      return "rtc";
    case 3:
      return "pellam_rtc";
    case 4:
      return "pellam_pre";
    case 240:
      return "test_pre";
    case 241:
      return "test_brenmor";
    case 255:
      return "test_default";
    default:
      return std::string();
  }
}

int32_t SignalingContext::HostIndex(int32_t kind) {
  return kind == kEnvKry || kind == kEnvTest ? kind : kEnvProduct;
}

HostList SignalingContext::GetConfigHosts() const {
  if (!custom_config_hosts_.empty()) return custom_config_hosts_;
  return built_in_.config[HostIndex(env_)];
}

HostList SignalingContext::GetAccessHosts() const {
  if (!custom_access_hosts_.empty()) return custom_access_hosts_;
  return built_in_.access[HostIndex(env_)];
}

void SignalingContext::SetPostProcessingInfo(const PostProcessingInfo& info) {
  post_processing_ = std::make_shared<PostProcessingInfo>(info);
}

std::shared_ptr<SignalingProxyInfo>* SignalingContext::SlotOf(int32_t type) {
  switch (type) {
    case kSignalingProxySocks5:
      return &socks5_proxy_;
    case kSignalingProxyHttp:
      return &http_proxy_;
    case kSignalingProxyHttps:
      return &https_proxy_;
    default:
      return nullptr;
  }
}

void SignalingContext::SetProxyInfo(const std::shared_ptr<SignalingProxyInfo>& info) {
  if (!info) return;
  if (std::shared_ptr<SignalingProxyInfo>* slot = SlotOf(info->type)) *slot = info;
}

void SignalingContext::RemoveProxyInfo(int32_t type) {
  if (std::shared_ptr<SignalingProxyInfo>* slot = SlotOf(type)) slot->reset();
}

std::shared_ptr<SignalingProxyInfo> SignalingContext::GetProxyInfo(int32_t type) const {
  switch (type) {
    case kSignalingProxySocks5:
      return socks5_proxy_;
    case kSignalingProxyHttp:
      return http_proxy_;
    case kSignalingProxyHttps:
      return https_proxy_;
    default:
      return nullptr;
  }
}

}  // namespace vedodado
