#include "rtc/signaling/signaling_proxy_kinds.h"

#include "rtc/engine/vedodado_config_types.h"
#include "rtc/signaling/signaling_types.h"

namespace vedodado {

int32_t SignalingProxyTypeFromSettingKind(int32_t setting_kind) {
  switch (setting_kind) {
    case kProxyHttp:
      return kSignalingProxyHttp;
    case kProxyHttps:
      return kSignalingProxyHttps;
    case kProxySocks5:
      return kSignalingProxySocks5;
    default:
      return 0;
  }
}

int32_t SettingKindFromSignalingProxyType(int32_t signaling_type) {
  switch (signaling_type) {
    case kSignalingProxyHttp:
      return kProxyHttp;
    case kSignalingProxyHttps:
      return kProxyHttps;
    case kSignalingProxySocks5:
      return kProxySocks5;
    default:
      return kProxyNone;
  }
}

}  // namespace vedodado
