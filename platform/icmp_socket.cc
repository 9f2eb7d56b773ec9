#include "platform/icmp_socket.h"

#include <arpa/inet.h>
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

  int Receive(uint8_t* buffer, size_t capacity, int timeout_ms) override {
    if (fd_ < 0 || capacity <= kIpHeader) return -1;
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, timeout_ms);
    if (ready <= 0) return ready < 0 && errno != EINTR ? -1 : 0;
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
  }

 private:
  int fd_ = -1;
  int error_ = 0;
  uint16_t identifier_ = 0;
};

}  // namespace

std::unique_ptr<IcmpSocket> CreateIcmpDatagramSocket() {
  return std::make_unique<IcmpDatagramSocket>();
}

}  // namespace platform
