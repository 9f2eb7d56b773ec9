// Kernel netlink replies and /proc/net/wireless text through the parsers of
// the network-type and WLAN monitors.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/route_link.h"
#include "platform/wireless_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<platform::DefaultRoute> routes;
  std::vector<platform::LinkRecord> links;
  platform::ParseDefaultRoutes(data, size, &routes);
  platform::ParseLinks(data, size, &links);
  platform::IsDumpEnd(data, size, 1);
  uint16_t family = 0;
  platform::ParseFamilyId(data, size, &family);
  uint32_t mhz = 0;
  platform::ParseInterfaceFrequency(data, size, "wlan0", &mhz);
  platform::ParseProcNetWireless(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
