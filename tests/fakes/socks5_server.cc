#include "tests/fakes/socks5_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace fakes {
namespace {

// A session that sees no traffic for this long ends by itself.
constexpr int kIdleTimeoutMs = 30000;

constexpr uint8_t kNoAcceptableMethod = 0xFF;
constexpr uint8_t kRepGeneralFailure = 1;
constexpr uint8_t kRepNotAllowed = 2;
constexpr uint8_t kRepHostUnreachable = 4;
constexpr uint8_t kRepConnectionRefused = 5;
constexpr uint8_t kRepCommandNotSupported = 7;
constexpr uint8_t kRepAddressTypeNotSupported = 8;

bool IsLoopback(const in_addr& a) { return (ntohl(a.s_addr) >> 24) == 127; }

bool SameEndpoint(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// VER REP RSV ATYP=1 BND.ADDR BND.PORT
Socks5Server::Bytes Reply(uint8_t rep, const sockaddr_in& bound) {
  Socks5Server::Bytes r = {5, rep, 0, 1};
  const auto* a = reinterpret_cast<const uint8_t*>(&bound.sin_addr.s_addr);
  r.insert(r.end(), a, a + 4);
  const auto* p = reinterpret_cast<const uint8_t*>(&bound.sin_port);
  r.insert(r.end(), p, p + 2);
  return r;
}

sockaddr_in LocalName(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof(a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return a;
}

}  // namespace

sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

Socks5Server::Socks5Server(Options options) : options_(std::move(options)) {}

Socks5Server::~Socks5Server() {
  stopping_ = true;
  if (wake_fd_ >= 0) {
    const uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof(one));
  }
  {
    // Taking the lock orders the flag before any waiter's predicate check.
    std::lock_guard<std::mutex> lock(mu_);
  }
  cv_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
  if (listen_fd_ >= 0) close(listen_fd_);
  if (wake_fd_ >= 0) close(wake_fd_);
}

bool Socks5Server::Start() {
  wake_fd_ = eventfd(0, EFD_CLOEXEC);
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (wake_fd_ < 0 || listen_fd_ < 0) return false;
  const int on = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in addr = LoopbackAddress(0);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      listen(listen_fd_, 8) != 0) {
    return false;
  }
  port_ = ntohs(LocalName(listen_fd_).sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void Socks5Server::AcceptLoop() {
  while (!Stopping()) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents & POLLIN) {
      const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard<std::mutex> lock(mu_);
      ++sessions_;
      workers_.emplace_back([this, fd] {
        Serve(fd);
        close(fd);
        std::lock_guard<std::mutex> lock(mu_);
        ++sessions_ended_;
        cv_.notify_all();
      });
    }
  }
}

bool Socks5Server::ReadExact(int fd, uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int r = poll(fds, 2, kIdleTimeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || fds[1].revents != 0) return false;
    const ssize_t k = recv(fd, out + got, n - got, 0);
    if (k <= 0) return false;
    got += static_cast<size_t>(k);
  }
  return true;
}

bool Socks5Server::WriteAll(int fd, const uint8_t* data, size_t n) {
  size_t sent = 0;
  while (sent < n) {
    const ssize_t k = send(fd, data + sent, n - sent, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    sent += static_cast<size_t>(k);
  }
  return true;
}

bool Socks5Server::SendReply(int fd, const Bytes& reply, size_t split) {
  if (split == 0 || split >= reply.size()) return WriteAll(fd, reply.data(), reply.size());
  if (!WriteAll(fd, reply.data(), split) || !WaitForResume(fd)) return false;
  return WriteAll(fd, reply.data() + split, reply.size() - split);
}

bool Socks5Server::WaitForResume(int fd) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kIdleTimeoutMs);
  std::unique_lock<std::mutex> lock(mu_);
  while (!resumed_) {
    if (Stopping() || std::chrono::steady_clock::now() > deadline) return false;
    cv_.wait_for(lock, std::chrono::milliseconds(10));
    // A client that went away while we hold back ends the session.
    pollfd p = {fd, POLLRDHUP, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return false;
  }
  resumed_ = false;
  return true;
}

void Socks5Server::Resume() {
  std::lock_guard<std::mutex> lock(mu_);
  resumed_ = true;
  cv_.notify_all();
}

void Socks5Server::Serve(int fd) {
  // Greeting: VER NMETHODS METHODS.
  uint8_t head[2];
  if (!ReadExact(fd, head, 2) || head[0] != 5) return;
  Bytes greeting(head, head + 2);
  greeting.resize(2 + head[1]);
  if (!ReadExact(fd, greeting.data() + 2, head[1])) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    greeting_ = greeting;
  }
  if (options_.close_at == CloseAt::kOnGreeting) return;

  const uint8_t wanted = options_.require_auth ? 2 : 0;
  uint8_t method = kNoAcceptableMethod;
  for (size_t i = 2; i < greeting.size(); ++i) {
    if (greeting[i] == wanted) method = wanted;
  }
  const Bytes method_reply = options_.method_reply_override.empty()
                                 ? Bytes{5, method}
                                 : options_.method_reply_override;
  if (options_.close_at == CloseAt::kMidMethodReply) {
    WriteAll(fd, method_reply.data(), 1);
    return;
  }
  if (!SendReply(fd, method_reply, options_.method_reply_split)) return;
  if (method == kNoAcceptableMethod) return;

  if (method == 2) {
    // RFC 1929: VER ULEN UNAME PLEN PASSWD.
    uint8_t ver_ulen[2];
    if (!ReadExact(fd, ver_ulen, 2)) return;
    std::string user(ver_ulen[1], '\0');
    if (!ReadExact(fd, reinterpret_cast<uint8_t*>(user.data()), user.size())) return;
    uint8_t plen = 0;
    if (!ReadExact(fd, &plen, 1)) return;
    std::string password(plen, '\0');
    if (!ReadExact(fd, reinterpret_cast<uint8_t*>(password.data()), password.size())) return;
    {
      std::lock_guard<std::mutex> lock(mu_);
      auth_request_.assign(ver_ulen, ver_ulen + 2);
      auth_request_.insert(auth_request_.end(), user.begin(), user.end());
      auth_request_.push_back(plen);
      auth_request_.insert(auth_request_.end(), password.begin(), password.end());
    }
    if (options_.close_at == CloseAt::kOnAuth) return;
    const bool ok =
        ver_ulen[0] == 1 && user == options_.user && password == options_.password;
    const Bytes status = {1, static_cast<uint8_t>(ok ? 0 : 1)};
    if (!WriteAll(fd, status.data(), status.size()) || !ok) return;
  }

  // Request: VER CMD RSV ATYP DST.ADDR DST.PORT.
  uint8_t req[4];
  if (!ReadExact(fd, req, 4)) return;
  Bytes request(req, req + 4);
  Bytes addr;
  if (req[3] == 1 || req[3] == 4) {
    addr.resize(req[3] == 1 ? 4 : 16);
    if (!ReadExact(fd, addr.data(), addr.size())) return;
  } else if (req[3] == 3) {
    uint8_t len = 0;
    if (!ReadExact(fd, &len, 1)) return;
    addr.resize(len);
    if (!ReadExact(fd, addr.data(), len)) return;
    request.push_back(len);
  } else {
    WriteAll(fd, Reply(kRepAddressTypeNotSupported, sockaddr_in{}).data(), 10);
    return;
  }
  uint8_t port_bytes[2];
  if (!ReadExact(fd, port_bytes, 2)) return;
  request.insert(request.end(), addr.begin(), addr.end());
  request.insert(request.end(), port_bytes, port_bytes + 2);
  {
    std::lock_guard<std::mutex> lock(mu_);
    command_request_ = request;
  }
  if (options_.close_at == CloseAt::kOnCommand || req[0] != 5) return;

  auto refuse = [&](uint8_t rep) { WriteAll(fd, Reply(rep, sockaddr_in{}).data(), 10); };
  if (options_.command_rep != 0) return refuse(options_.command_rep);

  auto send_command_reply = [&](const sockaddr_in& bound) {
    if (options_.hold_command_reply && !WaitForResume(fd)) return false;
    Bytes reply = options_.command_reply_override.empty() ? Reply(0, bound)
                                                          : options_.command_reply_override;
    reply.insert(reply.end(), options_.after_command_reply.begin(),
                 options_.after_command_reply.end());
    return SendReply(fd, reply, options_.command_reply_split);
  };

  if (req[1] == 1) {  // CONNECT, loopback targets only
    sockaddr_in target{};
    target.sin_family = AF_INET;
    std::memcpy(&target.sin_port, port_bytes, 2);
    if (req[3] == 1) {
      std::memcpy(&target.sin_addr.s_addr, addr.data(), 4);
      if (!IsLoopback(target.sin_addr)) return refuse(kRepNotAllowed);
    } else if (req[3] == 3) {
      const std::string host(addr.begin(), addr.end());
      if (host != "localhost") return refuse(kRepHostUnreachable);
      target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    } else {
      return refuse(kRepAddressTypeNotSupported);
    }
    const int out = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (out < 0) return refuse(kRepGeneralFailure);
    if (connect(out, reinterpret_cast<sockaddr*>(&target), sizeof(target)) != 0) {
      close(out);
      return refuse(kRepConnectionRefused);
    }
    if (send_command_reply(LocalName(out))) RelayTcp(fd, out);
    close(out);
    return;
  }
  if (req[1] == 3) {  // UDP ASSOCIATE
    const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local = LoopbackAddress(0);
    if (udp < 0 || bind(udp, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
      if (udp >= 0) close(udp);
      return refuse(kRepGeneralFailure);
    }
    const sockaddr_in bound = LocalName(udp);
    {
      std::lock_guard<std::mutex> lock(mu_);
      relay_fd_ = udp;
      relay_port_ = ntohs(bound.sin_port);
    }
    if (send_command_reply(bound)) RelayUdp(fd, udp);
    std::lock_guard<std::mutex> lock(mu_);
    if (relay_fd_ == udp) relay_fd_ = -1;
    close(udp);
    return;
  }
  refuse(kRepCommandNotSupported);
}

void Socks5Server::RelayTcp(int client_fd, int target_fd) {
  uint8_t buf[4096];
  while (!Stopping()) {
    pollfd fds[3] = {{client_fd, POLLIN, 0}, {target_fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int r = poll(fds, 3, kIdleTimeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || fds[2].revents != 0) return;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t k = recv(fds[i].fd, buf, sizeof(buf), 0);
      if (k <= 0 || !WriteAll(fds[1 - i].fd, buf, static_cast<size_t>(k))) return;
    }
  }
}

void Socks5Server::RelayUdp(int client_fd, int udp_fd) {
  // The client announced no address; its first valid datagram names it.
  bool client_known = false;
  sockaddr_in client{};
  uint8_t buf[65536];
  while (!Stopping()) {
    pollfd fds[3] = {{client_fd, POLLIN, 0}, {udp_fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int r = poll(fds, 3, kIdleTimeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || fds[2].revents != 0) return;
    if (fds[0].revents != 0) {
      // The association lasts as long as the control connection.
      if (recv(client_fd, buf, sizeof(buf), 0) <= 0) return;
    }
    if (fds[1].revents == 0) continue;
    sockaddr_in from{};
    socklen_t from_len = sizeof(from);
    const ssize_t k =
        recvfrom(udp_fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &from_len);
    if (k < 0 || !IsLoopback(from.sin_addr)) continue;
    const size_t n = static_cast<size_t>(k);
    const bool from_client = client_known ? SameEndpoint(from, client) : true;
    if (from_client) {
      // RSV(2) FRAG ATYP=1 ADDR(4) PORT(2) payload; no fragments, IPv4 only.
      if (n < 10 || buf[0] != 0 || buf[1] != 0 || buf[2] != 0 || buf[3] != 1) continue;
      sockaddr_in dest{};
      dest.sin_family = AF_INET;
      std::memcpy(&dest.sin_addr.s_addr, buf + 4, 4);
      std::memcpy(&dest.sin_port, buf + 8, 2);
      if (!IsLoopback(dest.sin_addr)) continue;
      client = from;
      client_known = true;
      sendto(udp_fd, buf + 10, n - 10, 0, reinterpret_cast<sockaddr*>(&dest), sizeof(dest));
      std::lock_guard<std::mutex> lock(mu_);
      forwarded_.push_back({dest, Bytes(buf + 10, buf + n)});
      cv_.notify_all();
    } else {
      Bytes framed = {0, 0, 0, 1};
      const auto* a = reinterpret_cast<const uint8_t*>(&from.sin_addr.s_addr);
      framed.insert(framed.end(), a, a + 4);
      const auto* p = reinterpret_cast<const uint8_t*>(&from.sin_port);
      framed.insert(framed.end(), p, p + 2);
      framed.insert(framed.end(), buf, buf + n);
      sendto(udp_fd, framed.data(), framed.size(), 0, reinterpret_cast<sockaddr*>(&client),
             sizeof(client));
    }
  }
}

Socks5Server::Bytes Socks5Server::greeting() const {
  std::lock_guard<std::mutex> lock(mu_);
  return greeting_;
}
Socks5Server::Bytes Socks5Server::auth_request() const {
  std::lock_guard<std::mutex> lock(mu_);
  return auth_request_;
}
Socks5Server::Bytes Socks5Server::command_request() const {
  std::lock_guard<std::mutex> lock(mu_);
  return command_request_;
}
int Socks5Server::sessions() const {
  std::lock_guard<std::mutex> lock(mu_);
  return sessions_;
}
std::vector<Socks5Server::Datagram> Socks5Server::forwarded() const {
  std::lock_guard<std::mutex> lock(mu_);
  return forwarded_;
}
uint16_t Socks5Server::relay_port() const {
  std::lock_guard<std::mutex> lock(mu_);
  return relay_port_;
}

bool Socks5Server::WaitForForwarded(size_t count, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [&] { return forwarded_.size() >= count; });
}

bool Socks5Server::WaitForSessionsEnded(int count, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [&] { return sessions_ended_ >= count; });
}

bool Socks5Server::SendFromRelay(const sockaddr_in& to, const Bytes& bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  if (relay_fd_ < 0) return false;
  return sendto(relay_fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                sizeof(to)) == static_cast<ssize_t>(bytes.size());
}

}  // namespace fakes
