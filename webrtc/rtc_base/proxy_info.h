#pragma once

#include <string>

#include "webrtc/rtc_base/socket_address.h"

namespace rtc {

enum ProxyType {
  PROXY_NONE = 0,
  PROXY_HTTPS = 1,
  PROXY_SOCKS5 = 2,
};

// Proxy settings of the ICE sockets. Copied whole by value.
struct ProxyInfo {
  ProxyType type = PROXY_NONE;
  // May hold a host name not yet resolved; nil when no proxy is set.
  SocketAddress address;
  std::string autoconfig_url;
  bool autodetect = false;
  std::string bypass_list;
  std::string username;
  // Never logged.
  std::string password;
  bool auto_fallback = false;
  bool enable_dual_proxy = false;
};

}  // namespace rtc
