// A STUN server for the NAT probes on 127.0.0.1 and 127.0.0.2, each with
// two ports: it answers Binding Requests with XOR-MAPPED-ADDRESS and honours
// REPLY-FROM (answers from the address named), unless a test withholds the
// answers a filtering NAT would drop. Its thread stops with the object.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "rtc/signaling/p2p/nat_probe/nat_probe.h"
#include "webrtc/api/transport/stun.h"
#include "webrtc/rtc_base/socket_address.h"

namespace corvane_test {

// A UDP port p that is free, with p + 1, on 127.0.0.1 and 127.0.0.2 (0
// when none was found).
inline bool UdpPortFree(const char* ip, uint16_t port) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  inet_pton(AF_INET, ip, &addr.sin_addr);
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  close(fd);
  return ok;
}

inline uint16_t FreeUdpPortPair() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    const uint16_t port = ntohs(addr.sin_port);
    if (port < 1024 || port > 65000) continue;
    const uint16_t next = static_cast<uint16_t>(port + 1);
    if (UdpPortFree("127.0.0.1", port) && UdpPortFree("127.0.0.1", next) &&
        UdpPortFree("127.0.0.2", port) && UdpPortFree("127.0.0.2", next)) {
      return port;
    }
  }
  return 0;
}

// Answers Binding Requests on 127.0.0.1 and 127.0.0.2, each on two ports,
// with XOR-MAPPED-ADDRESS; a request with REPLY-FROM is answered from the
// named address, unless the test withholds change-IP or change-port answers
// (what a filtering NAT would drop). Its thread stops with the object.
class ReplyFromStunServer {
 public:
  struct Options {
    bool answer_plain = true;
    bool answer_change_ip = true;
    bool answer_change_port = true;
  };

  ReplyFromStunServer(uint16_t port, Options options) : port_(port), options_(options) {
    const char* ips[2] = {"127.0.0.1", "127.0.0.2"};
    for (int i = 0; i < 4; ++i) {
      fds_[i] = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(static_cast<uint16_t>(port + (i % 2)));
      inet_pton(AF_INET, ips[i / 2], &addr.sin_addr);
      if (bind(fds_[i], reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) ok_ = false;
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~ReplyFromStunServer() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_) close(fd);
  }
  bool ok() const { return ok_; }
  int change_requests() const { return change_requests_.load(); }

 private:
  int SocketFor(const rtc::SocketAddress& address) const {
    const std::string ip = address.ipaddr().ToString();
    const int ip_index = ip == "127.0.0.1" ? 0 : ip == "127.0.0.2" ? 1 : -1;
    const int port_index = address.port() == port_ ? 0 : address.port() == port_ + 1 ? 1 : -1;
    if (ip_index < 0 || port_index < 0) return -1;
    return fds_[ip_index * 2 + port_index];
  }
  void Run() {
    while (!stop_) {
      pollfd polls[4];
      for (int i = 0; i < 4; ++i) polls[i] = pollfd{fds_[i], POLLIN, 0};
      if (poll(polls, 4, 50) <= 0) continue;
      for (int i = 0; i < 4; ++i) {
        if (!(polls[i].revents & POLLIN)) continue;
        char buffer[1500];
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        const ssize_t n = recvfrom(fds_[i], buffer, sizeof(buffer), 0,
                                   reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) continue;
        Answer(i, buffer, static_cast<size_t>(n), from);
      }
    }
  }
  void Answer(int index, const char* data, size_t size, const sockaddr_in& from) {
    cricket::StunMessage request;
    if (!request.Read(reinterpret_cast<const uint8_t*>(data), size) ||
        request.type() != cricket::STUN_BINDING_REQUEST) {
      return;
    }
    int out = fds_[index];
    const auto* reply_from = static_cast<const cricket::StunByteStringAttribute*>(
        request.GetAttribute(vedodado::nat_probe::STUN_ATTR_REPLY_FROM));
    sockaddr_in received{};
    socklen_t len = sizeof(received);
    getsockname(fds_[index], reinterpret_cast<sockaddr*>(&received), &len);
    if (reply_from != nullptr) {
      const std::string& v = reply_from->GetString();
      if (v.size() != 8 || v[1] != 1) return;
      char ip[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, v.data() + 4, ip, sizeof(ip));
      const uint16_t port = static_cast<uint16_t>((static_cast<uint8_t>(v[2]) << 8) |
                                                  static_cast<uint8_t>(v[3]));
      const rtc::SocketAddress named(ip, port);
      change_requests_++;
      const bool ip_changed = named.ipaddr().ToString() != "127.0.0.1" ||
                              received.sin_addr.s_addr != htonl(INADDR_LOOPBACK);
      if (ip_changed && !options_.answer_change_ip) return;
      if (!ip_changed && !options_.answer_change_port) return;
      out = SocketFor(named);
      if (out < 0) return;
    } else if (!options_.answer_plain) {
      return;
    }
    char ip[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &from.sin_addr, ip, sizeof(ip));
    cricket::StunMessage response(cricket::STUN_BINDING_RESPONSE, request.transaction_id());
    response.AddAttribute(std::make_unique<cricket::StunXorAddressAttribute>(
        cricket::STUN_ATTR_XOR_MAPPED_ADDRESS, rtc::SocketAddress(ip, ntohs(from.sin_port))));
    const std::string bytes = response.Write();
    sendto(out, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&from),
           sizeof(from));
  }

  uint16_t port_;
  Options options_;
  std::array<int, 4> fds_{};
  bool ok_ = true;
  std::atomic<bool> stop_{false};
  std::atomic<int> change_requests_{0};
  std::thread thread_;
};

}  // namespace corvane_test
