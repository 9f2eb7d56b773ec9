#include "rtc/util/local_addresses.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace vedodado {

namespace {

bool IsLinkLocal(const in6_addr& a) { return a.s6_addr[0] == 0xFE && (a.s6_addr[1] & 0xC0) == 0x80; }

bool IsHardwareBased(const in6_addr& a) {
  return (a.s6_addr[8] & 0x02) != 0 && a.s6_addr[11] == 0xFF && a.s6_addr[12] == 0xFE;
}

}  // namespace

void AppendUsableAddresses(const struct ifaddrs* list,
                           std::vector<rtc::InterfaceAddress>* addresses) {
  if (!addresses) return;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_RUNNING) == 0) continue;
    if (entry->ifa_addr->sa_family == AF_INET) {
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      addresses->emplace_back(rtc::IPAddress(v4->sin_addr));
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
      if (IsLinkLocal(v6->sin6_addr) || IsHardwareBased(v6->sin6_addr)) continue;
      addresses->emplace_back(rtc::IPAddress(v6->sin6_addr));
    }
  }
}

int32_t IpFamilyOf(const std::vector<rtc::InterfaceAddress>& addresses) {
  int32_t family = 0;
  for (const rtc::InterfaceAddress& address : addresses) {
    if (IPIsAny(address) || IPIsLoopback(address)) continue;
    if (address.family() == AF_INET) {
      if ((address.v4AddressAsHostOrderInteger() >> 16) == 0xA9FE) continue;  // 169.254/16
      if (family == 2) return 3;
      family = 1;
    } else if (address.family() == AF_INET6) {
      if (IsLinkLocal(address.ipv6_address())) continue;
      if (family == 1) return 3;
      family = 2;
    }
  }
  return family;
}

bool GetLocalInterfaceAddresses(std::vector<rtc::InterfaceAddress>* addresses) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  AppendUsableAddresses(list, addresses);
  ::freeifaddrs(list);
  return true;
}

}  // namespace vedodado
