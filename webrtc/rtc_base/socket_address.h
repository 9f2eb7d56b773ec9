#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "webrtc/rtc_base/ip_address.h"

struct sockaddr;
struct sockaddr_storage;

namespace rtc {

// A host (numeric address and/or host name) and a port. "Nil" means neither
// a host name nor an address is set and the port is 0.
class SocketAddress {
 public:
  SocketAddress() = default;
  // `hostname` may be a numeric address (then it is also the address).
  SocketAddress(const std::string& hostname, int port);
  SocketAddress(uint32_t ip_as_host_order_integer, int port);
  SocketAddress(const IPAddress& ip, int port);

  void Clear();
  bool IsNil() const;
  // True when the address is known (numeric host or resolved name).
  bool IsComplete() const { return !IPIsUnspec(ip_) && port_ != 0; }

  // Sets the host from text: a numeric address sets the address, anything
  // else is kept as an unresolved host name.
  void SetIP(const std::string& hostname);
  void SetIP(const IPAddress& ip);
  void SetIP(uint32_t ip_as_host_order_integer);
  // Records the address a host name resolved to; the name is kept.
  void SetResolvedIP(const IPAddress& ip) { ip_ = ip; }
  void SetPort(int port);

  const std::string& hostname() const { return hostname_; }
  const IPAddress& ipaddr() const { return ip_; }
  int family() const { return ip_.family(); }
  uint16_t port() const { return port_; }
  int scope_id() const { return scope_id_; }
  void SetScopeID(int id) { scope_id_ = id; }

  // A host name without an address.
  bool IsUnresolvedIP() const { return IPIsUnspec(ip_) && !hostname_.empty(); }
  bool IsAnyIP() const { return IPIsAny(ip_); }
  bool IsLoopbackIP() const;
  bool IsPrivateIP() const { return IPIsPrivate(ip_); }

  // The host as text: the host name when set, else the address ("[...]" for
  // IPv6).
  std::string HostAsURIString() const;
  std::string HostAsSensitiveURIString() const;
  std::string PortAsString() const;
  // "host:port" ("[v6]:port").
  std::string ToString() const;
  // The log-safe form (see IPAddress::ToSensitiveString).
  std::string ToSensitiveString() const;

  // Parses "host:port", "[v6]:port"; false when the text has no port.
  bool FromString(const std::string& str);

  // Equal host (address, or name when either has no address) and port.
  bool operator==(const SocketAddress& other) const;
  bool operator!=(const SocketAddress& other) const { return !(*this == other); }
  bool operator<(const SocketAddress& other) const;
  // Same address and port, host names ignored.
  bool EqualIPs(const SocketAddress& other) const { return ip_ == other.ip_; }
  bool EqualPorts(const SocketAddress& other) const { return port_ == other.port_; }

  // Fills a sockaddr_in/sockaddr_in6 and returns its length (0 without an
  // address).
  size_t ToSockAddrStorage(sockaddr_storage* out) const;
  // The address of an IPv4 socket as an IPv6 socket needs it (mapped).
  size_t ToDualStackSockAddrStorage(sockaddr_storage* out) const;
  bool FromSockAddr(const sockaddr* addr, size_t len);

 private:
  std::string hostname_;
  IPAddress ip_;
  uint16_t port_ = 0;
  int scope_id_ = 0;
  bool literal_ = false;  // hostname_ is the text of ip_
};

std::ostream& operator<<(std::ostream& os, const SocketAddress& addr);

}  // namespace rtc
