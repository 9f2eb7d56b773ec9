#include "webrtc/rtc_base/adapter_type.h"

namespace rtc {

const char* AdapterTypeToString(AdapterType type) {
  switch (type) {
    case ADAPTER_TYPE_ETHERNET:
      return "ethernet";
    case ADAPTER_TYPE_WIFI:
      return "wifi";
    case ADAPTER_TYPE_CELLULAR:
      return "cellular";
    case ADAPTER_TYPE_VPN:
      return "vpn";
    default:
      return "unknown";
  }
}

}  // namespace rtc
