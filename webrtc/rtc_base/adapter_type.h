#pragma once

namespace rtc {

// Kinds of network adapter. Bit values, so sets of kinds can be masks.
enum AdapterType {
  ADAPTER_TYPE_UNKNOWN = 0,
  ADAPTER_TYPE_ETHERNET = 1 << 0,
  ADAPTER_TYPE_WIFI = 1 << 1,
  ADAPTER_TYPE_CELLULAR = 1 << 2,
  ADAPTER_TYPE_VPN = 1 << 3,
  ADAPTER_TYPE_LOOPBACK = 1 << 4,
  ADAPTER_TYPE_ANY = 1 << 5,
};

// "ethernet", "wifi", "cellular", "vpn"; every other kind is "unknown".
const char* AdapterTypeToString(AdapterType type);

}  // namespace rtc
