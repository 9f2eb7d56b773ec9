// Small records shared by the signaling manager, its context and the
// connection layer: proxies, the post-processing identity, the multi-link
// setting and the connection signal and state numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "p2p/base/multi_link_config.h"

namespace vedodado {

// Proxy kinds of the signaling layer. The settings registry and the HTTP
// client number the same kinds differently; conversions go by meaning
// (signaling_proxy_kinds.h).
enum SignalingProxyType : int32_t {
  kSignalingProxyHttp = 1,
  kSignalingProxyHttps = 2,
  kSignalingProxySocks5 = 3,
};

// One proxy setting.
struct SignalingProxyInfo {
  int32_t type = 0;
  std::string host;
  uint16_t port = 0;
  std::string auto_config_url;
  bool auto_detect = false;
  std::string bypass_list;
  std::string user_name;
  std::string password_copy;  // filled like password by the settings parser; never read here
  std::string password;
  bool auto_fallback = false;
  bool enable_dual_proxy = false;
};

// Role, room id and user id of a post-processing client.
struct PostProcessingInfo {
  std::string role;
  std::string room_id;
  std::string user_id;
};

// Media kinds allowed on the standby link: the ICE transport's record. Each
// kind is present only when it was given. Origins: 1 set by the
// application, 3 from a fetched configuration, 4 the transport's merged
// state.
using MultiLinkConfig = cricket::MultiLinkConfig;

// "sig_name" values of bus event 0x1000E.
enum ConnectionSignal : int32_t {
  kSignalConnecting = 0,
  kSignalReconnecting = 1,
  kSignalConnected = 2,
  kSignalReconnected = 3,
  kSignalDisconnected = 4,
  kSignalConnectionFailed = 5,
  kSignalConfigReceived = 6,
  kSignalMediaServerAddress = 7,
  kSignalNetworkTypeChanged = 8,
  kSignalInterruptStateChanged = 9,
};

// The manager's view of its connection.
enum ConnectionState : int32_t {
  kConnectionDisconnected = 0,
  kConnectionConnecting = 1,
  kConnectionReconnecting = 2,
  kConnectionConnected = 3,
  kConnectionReconnected = 4,
  kConnectionFailed = 5,
};

// Channel selector of a request.
enum SignalingChannel : int32_t {
  kChannelServer = 0,
  kChannelP2pPreferred = 1,
  kChannelP2pOnly = 2,
};

}  // namespace vedodado
