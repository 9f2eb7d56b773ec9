#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace rtc {

// An IPv4 or IPv6 address, or none (family AF_UNSPEC).
class IPAddress {
 public:
  IPAddress() { u_.ip6 = in6addr_any; }
  explicit IPAddress(const in_addr& ip4);
  explicit IPAddress(const in6_addr& ip6);
  // An IPv4 address in host byte order (0x7F000001 is 127.0.0.1).
  explicit IPAddress(uint32_t ip_in_host_byte_order);

  int family() const { return family_; }
  // Bytes of the address: 4, 16, or 0 without an address.
  size_t Size() const;
  in_addr ipv4_address() const { return u_.ip4; }
  in6_addr ipv6_address() const { return u_.ip6; }
  // The IPv4 address in host byte order; 0 for other families.
  uint32_t v4AddressAsHostOrderInteger() const;

  // "192.0.2.1", "2001:db8::1"; "" without an address.
  std::string ToString() const;
  // Log-safe form: the last IPv4 octet and the last five IPv6 groups are
  // hidden ("192.0.2.x", "2001:db8:0:x:x:x:x:x").
  std::string ToSensitiveString() const;

  // An IPv4-mapped IPv6 address becomes the IPv4 address.
  IPAddress Normalized() const;
  // An IPv4 address becomes its IPv4-mapped IPv6 form.
  IPAddress AsIPv6Address() const;

  bool operator==(const IPAddress& other) const;
  bool operator!=(const IPAddress& other) const { return !(*this == other); }
  bool operator<(const IPAddress& other) const;

 private:
  int family_ = AF_UNSPEC;
  union {
    in_addr ip4;
    in6_addr ip6;
  } u_;
};

// Parses a numeric IPv4 or IPv6 address. False (and `out` untouched) when
// the text is not one.
bool IPFromString(const std::string& str, IPAddress* out);
bool IPIsAny(const IPAddress& ip);       // 0.0.0.0 or ::
bool IPIsLoopback(const IPAddress& ip);  // 127/8 or ::1
bool IPIsPrivate(const IPAddress& ip);   // loopback, link-local, RFC 1918, fc00::/7
bool IPIsUnspec(const IPAddress& ip);    // no address
// The "any" address of a family; no address for other families.
IPAddress GetAnyIP(int family);
IPAddress GetLoopbackIP(int family);

}  // namespace rtc
