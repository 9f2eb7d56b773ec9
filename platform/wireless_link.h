// The wireless link the machine is connected through: the interfaces the
// kernel lists in /proc/net/wireless (link quality and signal level), their
// operational state in /sys/class/net, and the channel frequency from
// nl80211 over generic netlink. Roots and transports are injectable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/route_link.h"
#include "platform/system_info.h"

namespace platform {

struct WirelessLink {
  std::string interface_name;
  int32_t quality = 0;    // link quality as the driver counts it
  int32_t level_dbm = 0;  // signal level; 0 when the driver gives none
};

// Rows of a /proc/net/wireless text after its two header lines.
std::vector<WirelessLink> ParseProcNetWireless(const std::string& text);

// The first wireless interface whose operational state is "up". False with
// `error` "no connected wlan" when there is none.
bool FindConnectedWireless(const SystemRoot& root, WirelessLink* link, std::string* error);

// A NETLINK_GENERIC socket; null when refused.
std::unique_ptr<NetlinkTransport> OpenGenericNetlink();

// Channel frequency in MHz of the named interface (nl80211); 0 when the
// family, the interface or its frequency is unknown.
uint32_t ReadInterfaceFrequencyMhz(NetlinkTransport* transport, const std::string& ifname);

// Parsers of generic-netlink replies, checking every length.
bool ParseFamilyId(const uint8_t* data, size_t size, uint16_t* family_id);
bool ParseInterfaceFrequency(const uint8_t* data, size_t size, const std::string& ifname,
                             uint32_t* mhz);

}  // namespace platform
