// The HTTP client as the configuration fetch uses it: the engine's
// asynchronous client on the manager's own I/O service, with the signaling
// layer's proxy record converted by meaning to the client's.
#pragma once

#include <memory>
#include <string>

#include "rtc/signaling/signaling_proxy_kinds.h"
#include "rtc/signaling/signaling_types.h"
#include "rtc/util/http_client/async_http_client.h"

namespace vedodado {

inline std::unique_ptr<HttpClientFactory> MakeDefaultHttpClientFactory() {
  return std::make_unique<HttpClientFactory>();
}

// The client's proxy record (types 1 HTTPS, 2 SOCKS5, 3 HTTP).
inline ProxySetting ToHttpProxy(const SignalingProxyInfo& info) {
  ProxySetting setting;
  setting.type = SettingKindFromSignalingProxyType(info.type);
  setting.host = info.host;
  setting.port = info.port;
  setting.auto_config_url = info.auto_config_url;
  setting.auto_detect = info.auto_detect;
  setting.bypass_list = info.bypass_list;
  setting.user_name = info.user_name;
  setting.password = info.password;
  setting.password_copy = info.password_copy;
  setting.auto_fallback = info.auto_fallback;
  setting.enable_dual_proxy = info.enable_dual_proxy;
  return setting;
}

}  // namespace vedodado
