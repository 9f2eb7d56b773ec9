// Who the engine is and where it connects when it talks to the signaling
// service: identity, environment, host lists, proxies and the connection
// options the access layer needs. One per signaling manager; written only
// while the manager is not started, read on "rtc_signaling_queue". No lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtc/signaling/signaling_types.h"

namespace vedodado {

using HostList = std::vector<std::string>;

// Built-in host lists of the three environment kinds. The project has no
// built-in hosts: deployments name them through the parameters, so every list
// is empty unless a deployment hands its own lists to the context.
struct BuiltInHosts {
  HostList config[3];
  HostList access[3];
};

class SignalingContext {
 public:
  enum EnvKind : int32_t { kEnvProduct = 0, kEnvKry = 1, kEnvTest = 2 };

  explicit SignalingContext(BuiltInHosts built_in = BuiltInHosts());
  virtual ~SignalingContext();
  SignalingContext(const SignalingContext&) = delete;
  SignalingContext& operator=(const SignalingContext&) = delete;

  void SetEnv(int32_t kind) { env_ = kind; }
  void SetAppId(const std::string& id) { app_id_ = id; }
  void SetDeviceId(const std::string& id) { device_id_ = id; }
  void SetRtcSid(const std::string& id) { rtc_sid_ = id; }
  void SetCustomConfigHosts(const HostList& hosts) { custom_config_hosts_ = hosts; }
  void SetCustomAccessHosts(const HostList& hosts) { custom_access_hosts_ = hosts; }
  void SetDebugAccessHost(const std::string& host) { debug_access_host_ = host; }
  void SetExpectedAddr(const std::string& addr) { expected_addr_ = addr; }
  void SetKaChannel(const std::string& channel) { ka_channel_ = channel; }
  void SetVendorType(uint32_t type) { vendor_type_ = type; }
  void SetExpectedIdc(const std::string& idc) { expected_idc_ = idc; }
  void SetEnableKaMedia(int32_t enable) { enable_ka_media_ = enable; }
  void SetPostProcessingInfo(const PostProcessingInfo& info);
  // Puts the record into the slot of its type (1, 2 or 3); an empty record or
  // another type changes nothing.
  void SetProxyInfo(const std::shared_ptr<SignalingProxyInfo>& info);
  void RemoveProxyInfo(int32_t type);

  const std::string& GetAppId() const { return app_id_; }
  const std::string& GetDeviceId() const { return device_id_; }
  const std::string& GetRtcSid() const { return rtc_sid_; }
  int32_t GetEnv() const { return env_; }
  std::string GetEnvName() const { return EnvNameOf(env_); }
  static std::string EnvNameOf(int32_t kind);
  // The custom list when not empty, else the built-in list of the kind (kind
  // 1 kry, 2 test, any other value product).
  HostList GetConfigHosts() const;
  HostList GetAccessHosts() const;
  const HostList& GetCustomConfigHosts() const { return custom_config_hosts_; }
  const HostList& GetCustomAccessHosts() const { return custom_access_hosts_; }
  const std::string& GetDebugAccessHost() const { return debug_access_host_; }
  const std::string& GetExpectedAddr() const { return expected_addr_; }
  const std::string& GetExpectedIdc() const { return expected_idc_; }
  const std::string& GetKaChannel() const { return ka_channel_; }
  uint32_t GetVendorType() const { return vendor_type_; }
  std::string GetVendorName() const { return VendorNameOf(vendor_type_); }
  static std::string VendorNameOf(uint32_t type);
  int32_t GetEnableKaMedia() const { return enable_ka_media_; }
  std::shared_ptr<PostProcessingInfo> GetPostProcessingInfo() const { return post_processing_; }
  // Empty when the slot is empty or the type is not 1, 2 or 3.
  std::shared_ptr<SignalingProxyInfo> GetProxyInfo(int32_t type) const;
  static std::string GetCacheScope() { return "default"; }

 private:
  static int32_t HostIndex(int32_t kind);
  std::shared_ptr<SignalingProxyInfo>* SlotOf(int32_t type);

  int32_t env_ = kEnvProduct;
  std::string app_id_ = "unknown";
  std::string device_id_ = "unknown";
  std::string rtc_sid_;
  BuiltInHosts built_in_;
  HostList custom_config_hosts_;
  HostList custom_access_hosts_;
  std::string debug_access_host_;
  std::string expected_addr_;
  std::string ka_channel_;
  uint32_t vendor_type_ = 0;
  std::shared_ptr<PostProcessingInfo> post_processing_;
  std::string expected_idc_;
  std::shared_ptr<SignalingProxyInfo> socks5_proxy_;
  std::shared_ptr<SignalingProxyInfo> http_proxy_;
  std::shared_ptr<SignalingProxyInfo> https_proxy_;
  int32_t enable_ka_media_ = 1;
};

}  // namespace vedodado
