// The local IP addresses through which the machine can reach a network now.
#pragma once

#include <cstdint>
#include <vector>

#include "webrtc/rtc_base/interface_address.h"

struct ifaddrs;

namespace vedodado {

// Appends the usable addresses of the interfaces that are up; true when the
// system delivered its interface list (also when it held no address).
bool GetLocalInterfaceAddresses(std::vector<rtc::InterfaceAddress>* addresses);

// Which address families the machine reaches networks with: 1 IPv4, 2 IPv6,
// 3 both, 0 none. Unspecified, loopback and link-local addresses count for
// nothing.
int32_t IpFamilyOf(const std::vector<rtc::InterfaceAddress>& addresses);

// The filter itself, over a getifaddrs() list: interfaces up and running;
// IPv4 addresses; IPv6 ones unless link-local (fe80::/10) or built from a
// hardware address (universal/local bit of byte 8 set, bytes 11 and 12
// 0xFF 0xFE).
void AppendUsableAddresses(const struct ifaddrs* list,
                           std::vector<rtc::InterfaceAddress>* addresses);

}  // namespace vedodado
