#include "webrtc/rtc_base/socket_address.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <tuple>

namespace rtc {

SocketAddress::SocketAddress(const std::string& hostname, int port) {
  SetIP(hostname);
  SetPort(port);
}

SocketAddress::SocketAddress(uint32_t ip_as_host_order_integer, int port) {
  SetIP(IPAddress(ip_as_host_order_integer));
  SetPort(port);
}

SocketAddress::SocketAddress(const IPAddress& ip, int port) {
  SetIP(ip);
  SetPort(port);
}

void SocketAddress::Clear() {
  hostname_.clear();
  literal_ = false;
  ip_ = IPAddress();
  port_ = 0;
  scope_id_ = 0;
}

bool SocketAddress::IsNil() const {
  return hostname_.empty() && IPIsUnspec(ip_) && port_ == 0;
}

void SocketAddress::SetIP(const std::string& hostname) {
  hostname_ = hostname;
  literal_ = IPFromString(hostname, &ip_);
  if (!literal_) ip_ = IPAddress();
  scope_id_ = 0;
}

void SocketAddress::SetIP(const IPAddress& ip) {
  hostname_.clear();
  literal_ = false;
  ip_ = ip;
  scope_id_ = 0;
}

void SocketAddress::SetIP(uint32_t ip_as_host_order_integer) {
  SetIP(IPAddress(ip_as_host_order_integer));
}

void SocketAddress::SetPort(int port) {
  port_ = static_cast<uint16_t>(port);
}

bool SocketAddress::IsLoopbackIP() const {
  return IPIsLoopback(ip_) || (IPIsUnspec(ip_) && hostname_ == "localhost");
}

std::string SocketAddress::HostAsURIString() const {
  if (!hostname_.empty() && !literal_) return hostname_;
  if (ip_.family() == AF_INET6) return "[" + ip_.ToString() + "]";
  return ip_.ToString();
}

std::string SocketAddress::HostAsSensitiveURIString() const {
  if (!hostname_.empty() && !literal_) return hostname_;
  if (ip_.family() == AF_INET6) return "[" + ip_.ToSensitiveString() + "]";
  return ip_.ToSensitiveString();
}

std::string SocketAddress::PortAsString() const { return std::to_string(port_); }

std::string SocketAddress::ToString() const {
  return HostAsURIString() + ":" + PortAsString();
}

std::string SocketAddress::ToSensitiveString() const {
  return HostAsSensitiveURIString() + ":" + PortAsString();
}

bool SocketAddress::FromString(const std::string& str) {
  std::string host;
  std::string port;
  if (!str.empty() && str[0] == '[') {
    size_t close = str.find(']');
    if (close == std::string::npos || close + 1 >= str.size() ||
        str[close + 1] != ':')
      return false;
    host = str.substr(1, close - 1);
    port = str.substr(close + 2);
    // Brackets hold IPv6 addresses only: a name in them would not print
    // back to the same text.
    IPAddress v6;
    if (!IPFromString(host, &v6) || v6.family() != AF_INET6) return false;
  } else {
    size_t colon = str.find(':');
    if (colon == std::string::npos || str.find(':', colon + 1) != std::string::npos)
      return false;
    host = str.substr(0, colon);
    port = str.substr(colon + 1);
  }
  if (port.empty() || port.size() > 5) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  long value = std::strtol(port.c_str(), nullptr, 10);
  if (value > 65535) return false;
  SetIP(host);
  SetPort(static_cast<int>(value));
  return true;
}

bool SocketAddress::operator==(const SocketAddress& other) const {
  if (port_ != other.port_) return false;
  if (!IPIsUnspec(ip_) || !IPIsUnspec(other.ip_)) return ip_ == other.ip_;
  return hostname_ == other.hostname_;
}

bool SocketAddress::operator<(const SocketAddress& other) const {
  if (ip_ != other.ip_) return ip_ < other.ip_;
  if (IPIsUnspec(ip_) && hostname_ != other.hostname_)
    return hostname_ < other.hostname_;
  return port_ < other.port_;
}

size_t SocketAddress::ToSockAddrStorage(sockaddr_storage* out) const {
  if (!out) return 0;
  std::memset(out, 0, sizeof(*out));
  if (ip_.family() == AF_INET) {
    auto* sa = reinterpret_cast<sockaddr_in*>(out);
    sa->sin_family = AF_INET;
    sa->sin_port = htons(port_);
    sa->sin_addr = ip_.ipv4_address();
    return sizeof(sockaddr_in);
  }
  if (ip_.family() == AF_INET6) {
    auto* sa = reinterpret_cast<sockaddr_in6*>(out);
    sa->sin6_family = AF_INET6;
    sa->sin6_port = htons(port_);
    sa->sin6_addr = ip_.ipv6_address();
    sa->sin6_scope_id = static_cast<uint32_t>(scope_id_);
    return sizeof(sockaddr_in6);
  }
  return 0;
}

size_t SocketAddress::ToDualStackSockAddrStorage(sockaddr_storage* out) const {
  SocketAddress mapped(*this);
  mapped.ip_ = ip_.AsIPv6Address();
  return mapped.ToSockAddrStorage(out);
}

bool SocketAddress::FromSockAddr(const sockaddr* addr, size_t len) {
  if (!addr) return false;
  if (addr->sa_family == AF_INET && len >= sizeof(sockaddr_in)) {
    const auto* sa = reinterpret_cast<const sockaddr_in*>(addr);
    SetIP(IPAddress(sa->sin_addr));
    SetPort(ntohs(sa->sin_port));
    return true;
  }
  if (addr->sa_family == AF_INET6 && len >= sizeof(sockaddr_in6)) {
    const auto* sa = reinterpret_cast<const sockaddr_in6*>(addr);
    // Peers of a dual-stack socket come as mapped addresses; report them as
    // IPv4.
    SetIP(IPAddress(sa->sin6_addr).Normalized());
    SetPort(ntohs(sa->sin6_port));
    scope_id_ = static_cast<int>(sa->sin6_scope_id);
    return true;
  }
  return false;
}

std::ostream& operator<<(std::ostream& os, const SocketAddress& addr) {
  return os << addr.ToString();
}

}  // namespace rtc
