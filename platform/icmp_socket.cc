#include "platform/icmp_socket.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

constexpr size_t kIpHeader = 20;

class IcmpDatagramSocket final : public IcmpSocket {
 public:
  ~IcmpDatagramSocket() override { Close(); }

  bool Open(uint16_t identifier) override {
    Close();
    identifier_ = identifier;
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd_ < 0) {
      error_ = errno;
      return false;
    }
    // The bound "port" is the echo identifier the kernel writes and matches.
    // When another socket holds it the kernel picks one; replies still reach
    // only this socket, and Receive restores the caller's identifier.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(identifier);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
      local.sin_port = 0;
      if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        error_ = errno;
        Close();
        return false;
      }
    }
    error_ = 0;
    return true;
  }

  int error() const override { return error_; }

  bool SendTo(const uint8_t* data, size_t size, uint32_t ipv4_address) override {
    if (fd_ < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = ipv4_address;
    return sendto(fd_, data, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof(to)) ==
           static_cast<ssize_t>(size);
  }

  bool SetTtl(int ttl) override {
    if (fd_ < 0 || ttl < 1 || ttl > 255) return false;
    const int on = 1;
    if (setsockopt(fd_, IPPROTO_IP, IP_TTL, &ttl, sizeof(ttl)) != 0) return false;
    if (setsockopt(fd_, IPPROTO_IP, IP_RECVERR, &on, sizeof(on)) != 0) return false;
    errors_wanted_ = true;
    return true;
  }

  int Receive(uint8_t* buffer, size_t capacity, int timeout_ms) override {
    if (fd_ < 0 || capacity <= kIpHeader) return -1;
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, timeout_ms);
    if (ready <= 0) return ready < 0 && errno != EINTR ? -1 : 0;
    if ((p.revents & POLLERR) != 0 && errors_wanted_) return ReceiveError(buffer, capacity);
    sockaddr_in from{};
    socklen_t from_len = sizeof(from);
    const ssize_t n = recvfrom(fd_, buffer + kIpHeader, capacity - kIpHeader, MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &from_len);
    if (n <= 0) return 0;
    const size_t total = kIpHeader + static_cast<size_t>(n);
    std::memset(buffer, 0, kIpHeader);
    buffer[0] = 0x45;  // IPv4, 20-byte header
    buffer[2] = static_cast<uint8_t>(total >> 8);
    buffer[3] = static_cast<uint8_t>(total);
    buffer[8] = 64;
    buffer[9] = IPPROTO_ICMP;
    std::memcpy(buffer + 12, &from.sin_addr, 4);
    if (n >= 8) {
      buffer[kIpHeader + 4] = static_cast<uint8_t>(identifier_ >> 8);
      buffer[kIpHeader + 5] = static_cast<uint8_t>(identifier_);
    }
    return static_cast<int>(total);
  }

  void Close() override {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    errors_wanted_ = false;
  }

 private:
  // One entry of the error queue as a raw socket would deliver the ICMP
  // error; 0 when the entry is not an ICMP error.
  int ReceiveError(uint8_t* buffer, size_t capacity) {
    uint8_t original[512];
    uint8_t control[512];
    sockaddr_in target{};
    iovec iov{original, sizeof(original)};
    msghdr msg{};
    msg.msg_name = &target;
    msg.msg_namelen = sizeof(target);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    const ssize_t n = recvmsg(fd_, &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (n <= 0) return 0;
    const sock_extended_err* error = nullptr;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR) {
        error = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
      }
    }
    if (error == nullptr || error->ee_origin != SO_EE_ORIGIN_ICMP) return 0;
    const auto* offender = reinterpret_cast<const sockaddr_in*>(SO_EE_OFFENDER(error));
    const size_t payload = static_cast<size_t>(n);
    const size_t total = kIpHeader + 8 + kIpHeader + payload;
    if (total > capacity) return 0;
    std::memset(buffer, 0, kIpHeader + 8 + kIpHeader);
    buffer[0] = 0x45;
    buffer[2] = static_cast<uint8_t>(total >> 8);
    buffer[3] = static_cast<uint8_t>(total);
    buffer[8] = 64;
    buffer[9] = IPPROTO_ICMP;
    if (offender->sin_family == AF_INET) std::memcpy(buffer + 12, &offender->sin_addr, 4);
    buffer[kIpHeader] = error->ee_type;
    buffer[kIpHeader + 1] = error->ee_code;
    uint8_t* inner = buffer + kIpHeader + 8;
    const size_t inner_total = kIpHeader + payload;
    inner[0] = 0x45;
    inner[2] = static_cast<uint8_t>(inner_total >> 8);
    inner[3] = static_cast<uint8_t>(inner_total);
    inner[9] = IPPROTO_ICMP;
    std::memcpy(inner + 16, &target.sin_addr, 4);
    std::memcpy(inner + kIpHeader, original, payload);
    if (payload >= 8) {
      inner[kIpHeader + 4] = static_cast<uint8_t>(identifier_ >> 8);
      inner[kIpHeader + 5] = static_cast<uint8_t>(identifier_);
    }
    return static_cast<int>(total);
  }


  int fd_ = -1;
  int error_ = 0;
  uint16_t identifier_ = 0;
  bool errors_wanted_ = false;
};

}  // namespace

std::unique_ptr<IcmpSocket> CreateIcmpDatagramSocket() {
  return std::make_unique<IcmpDatagramSocket>();
}

}  // namespace platform
