// Proxy kinds across layers. The signaling layer numbers them 1 HTTP,
// 2 HTTPS, 3 SOCKS5; the settings registry (the "rtc.proxy_info" parameter)
// and the HTTP client number them 1 HTTPS, 2 SOCKS5, 3 HTTP. Each layer keeps
// its numbers; these convert by meaning. Unknown kinds give 0.
#pragma once

#include <cstdint>

namespace vedodado {

int32_t SignalingProxyTypeFromSettingKind(int32_t setting_kind);
int32_t SettingKindFromSignalingProxyType(int32_t signaling_type);

}  // namespace vedodado
