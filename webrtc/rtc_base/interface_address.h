// An IP address of a local interface together with its IPv6 address flags.
#pragma once

#include "webrtc/rtc_base/ip_address.h"

namespace rtc {

class InterfaceAddress : public IPAddress {
 public:
  InterfaceAddress() = default;
  explicit InterfaceAddress(const IPAddress& ip, int ipv6_flags = 0)
      : IPAddress(ip), ipv6_flags_(ipv6_flags) {}

  int ipv6_flags() const { return ipv6_flags_; }

  bool operator==(const InterfaceAddress& other) const {
    return ipv6_flags_ == other.ipv6_flags_ && IPAddress::operator==(other);
  }
  bool operator!=(const InterfaceAddress& other) const { return !(*this == other); }

 private:
  int ipv6_flags_ = 0;
};

}  // namespace rtc
