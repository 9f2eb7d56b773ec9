#include "webrtc/rtc_base/ip_address.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

namespace rtc {

IPAddress::IPAddress(const in_addr& ip4) : family_(AF_INET) {
  u_.ip6 = in6addr_any;
  u_.ip4 = ip4;
}

IPAddress::IPAddress(const in6_addr& ip6) : family_(AF_INET6) { u_.ip6 = ip6; }

IPAddress::IPAddress(uint32_t ip_in_host_byte_order) : family_(AF_INET) {
  u_.ip6 = in6addr_any;
  u_.ip4.s_addr = htonl(ip_in_host_byte_order);
}

size_t IPAddress::Size() const {
  switch (family_) {
    case AF_INET: return sizeof(in_addr);
    case AF_INET6: return sizeof(in6_addr);
  }
  return 0;
}

uint32_t IPAddress::v4AddressAsHostOrderInteger() const {
  return family_ == AF_INET ? ntohl(u_.ip4.s_addr) : 0;
}

std::string IPAddress::ToString() const {
  if (family_ != AF_INET && family_ != AF_INET6) return std::string();
  char buf[INET6_ADDRSTRLEN] = {0};
  const void* src = family_ == AF_INET ? static_cast<const void*>(&u_.ip4)
                                       : static_cast<const void*>(&u_.ip6);
  if (!inet_ntop(family_, src, buf, sizeof(buf))) return std::string();
  return std::string(buf);
}

std::string IPAddress::ToSensitiveString() const {
  if (family_ == AF_INET) {
    std::string text = ToString();
    size_t dot = text.rfind('.');
    return dot == std::string::npos ? text : text.substr(0, dot + 1) + "x";
  }
  if (family_ == AF_INET6) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%x:%x:%x:x:x:x:x:x",
                  (u_.ip6.s6_addr[0] << 8) | u_.ip6.s6_addr[1],
                  (u_.ip6.s6_addr[2] << 8) | u_.ip6.s6_addr[3],
                  (u_.ip6.s6_addr[4] << 8) | u_.ip6.s6_addr[5]);
    return buf;
  }
  return std::string();
}

IPAddress IPAddress::Normalized() const {
  if (family_ != AF_INET6 || !IN6_IS_ADDR_V4MAPPED(&u_.ip6)) return *this;
  in_addr ip4;
  std::memcpy(&ip4.s_addr, &u_.ip6.s6_addr[12], sizeof(ip4.s_addr));
  return IPAddress(ip4);
}

IPAddress IPAddress::AsIPv6Address() const {
  if (family_ != AF_INET) return *this;
  in6_addr v6 = in6addr_any;
  v6.s6_addr[10] = 0xff;
  v6.s6_addr[11] = 0xff;
  std::memcpy(&v6.s6_addr[12], &u_.ip4.s_addr, sizeof(u_.ip4.s_addr));
  return IPAddress(v6);
}

bool IPAddress::operator==(const IPAddress& other) const {
  if (family_ != other.family_) return false;
  if (family_ == AF_INET) return u_.ip4.s_addr == other.u_.ip4.s_addr;
  if (family_ == AF_INET6)
    return std::memcmp(&u_.ip6, &other.u_.ip6, sizeof(in6_addr)) == 0;
  return true;  // both without address
}

bool IPAddress::operator<(const IPAddress& other) const {
  if (family_ != other.family_) {
    // No address first, then IPv4, then IPv6.
    auto rank = [](int f) { return f == AF_INET ? 1 : f == AF_INET6 ? 2 : 0; };
    return rank(family_) < rank(other.family_);
  }
  if (family_ == AF_INET)
    return ntohl(u_.ip4.s_addr) < ntohl(other.u_.ip4.s_addr);
  if (family_ == AF_INET6)
    return std::memcmp(&u_.ip6, &other.u_.ip6, sizeof(in6_addr)) < 0;
  return false;
}

bool IPFromString(const std::string& str, IPAddress* out) {
  if (!out) return false;
  in_addr v4;
  if (inet_pton(AF_INET, str.c_str(), &v4) == 1) {
    *out = IPAddress(v4);
    return true;
  }
  in6_addr v6;
  if (inet_pton(AF_INET6, str.c_str(), &v6) == 1) {
    *out = IPAddress(v6);
    return true;
  }
  return false;
}

bool IPIsAny(const IPAddress& ip) {
  if (ip.family() == AF_INET) return ip.v4AddressAsHostOrderInteger() == 0;
  if (ip.family() == AF_INET6) {
    in6_addr v6 = ip.ipv6_address();
    return IN6_IS_ADDR_UNSPECIFIED(&v6);
  }
  return false;
}

bool IPIsLoopback(const IPAddress& ip) {
  if (ip.family() == AF_INET)
    return (ip.v4AddressAsHostOrderInteger() >> 24) == 127;
  if (ip.family() == AF_INET6) {
    in6_addr v6 = ip.ipv6_address();
    return IN6_IS_ADDR_LOOPBACK(&v6);
  }
  return false;
}

bool IPIsPrivate(const IPAddress& ip) {
  if (IPIsLoopback(ip)) return true;
  if (ip.family() == AF_INET) {
    uint32_t a = ip.v4AddressAsHostOrderInteger();
    return (a >> 24) == 10 || (a >> 20) == 0xAC1 || (a >> 16) == 0xC0A8 ||
           (a >> 16) == 0xA9FE;
  }
  if (ip.family() == AF_INET6) {
    in6_addr v6 = ip.ipv6_address();
    return IN6_IS_ADDR_LINKLOCAL(&v6) || (v6.s6_addr[0] & 0xfe) == 0xfc;
  }
  return false;
}

bool IPIsUnspec(const IPAddress& ip) { return ip.family() == AF_UNSPEC; }

IPAddress GetAnyIP(int family) {
  if (family == AF_INET) return IPAddress(INADDR_ANY);
  if (family == AF_INET6) return IPAddress(in6addr_any);
  return IPAddress();
}

IPAddress GetLoopbackIP(int family) {
  if (family == AF_INET) return IPAddress(INADDR_LOOPBACK);
  if (family == AF_INET6) return IPAddress(in6addr_loopback);
  return IPAddress();
}

}  // namespace rtc
