// ICMP echo over IPv4 without privileges: the Linux stand-in for a raw ICMP
// socket. The backing is an ICMP datagram socket (SOCK_DGRAM, IPPROTO_ICMP),
// which the kernel grants to the groups of net.ipv4.ping_group_range. The
// kernel hands such a socket the ICMP message only and routes replies by the
// echo identifier; Receive puts a 20-byte IPv4 header (protocol 1, the
// sender's address) in front and keeps the caller's identifier, so callers
// read datagrams as a raw socket would give them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class IcmpSocket {
 public:
  virtual ~IcmpSocket() = default;
  // Opens the socket for echo requests carrying `identifier`. False when the
  // system refuses (error() tells why: an errno value).
  virtual bool Open(uint16_t identifier) = 0;
  virtual int error() const = 0;
  // Sends one ICMP message to the IPv4 address (network byte order).
  virtual bool SendTo(const uint8_t* data, size_t size, uint32_t ipv4_address) = 0;
  // Waits at most timeout_ms for one datagram; its size (IPv4 header
  // included), 0 when none came, -1 on an error.
  virtual int Receive(uint8_t* buffer, size_t capacity, int timeout_ms) = 0;
  virtual void Close() = 0;
  // Sets the TTL of later requests and asks for the ICMP errors they cause
  // (time exceeded, unreachable) to come back through Receive, as a raw
  // socket would hand them: IPv4 header from the reporting node, the ICMP
  // error header, then the original IPv4 header and ICMP message. False when
  // the backing cannot do this.
  virtual bool SetTtl(int ttl) {
    (void)ttl;
    return false;
  }
};

using IcmpSocketFactory = std::function<std::unique_ptr<IcmpSocket>()>;

// The ICMP datagram socket of this system.
std::unique_ptr<IcmpSocket> CreateIcmpDatagramSocket();

}  // namespace platform
