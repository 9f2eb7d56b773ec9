#include "webrtc/rtc_base/physical_socket_server.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "webrtc/rtc_base/async_socket.h"
#include "webrtc/rtc_base/logging.h"

namespace rtc {

// One non-blocking socket of a PhysicalSocketServer.
//
// Readiness is level-triggered. Read interest stays on while the user reads
// in its read-event handler; a read event the user leaves unread turns read
// interest off until the next Recv/RecvFrom/Accept, so an unread socket does
// not spin the loop. Write interest is on only while a connect is in
// progress or after a send would have blocked.
class PhysicalSocket : public AsyncSocket {
 public:
  PhysicalSocket(PhysicalSocketServer* ss, int fd, int family, int type,
                 ConnState state);
  ~PhysicalSocket() override;

  SocketAddress GetLocalAddress() const override;
  SocketAddress GetRemoteAddress() const override;
  int Bind(const SocketAddress& addr) override;
  int Connect(const SocketAddress& addr) override;
  int Send(const void* pv, size_t cb) override;
  int SendTo(const void* pv, size_t cb, const SocketAddress& addr) override;
  int Recv(void* pv, size_t cb, int64_t* timestamp) override;
  int RecvFrom(void* pv, size_t cb, SocketAddress* paddr,
               int64_t* timestamp) override;
  int Listen(int backlog) override;
  AsyncSocket* Accept(SocketAddress* paddr) override;
  int Close() override;
  int GetError() const override { return error_; }
  void SetError(int error) override { error_ = error; }
  ConnState GetState() const override { return state_; }
  int GetOption(Option opt, int* value) override;
  int SetOption(Option opt, int value) override;

  void OnEvent(uint32_t events);
  int fd() const { return fd_; }

 private:
  enum : uint32_t { kRead = 1, kWrite = 2, kConnect = 4, kAccept = 8 };

  void Enable(uint32_t events) { SetEvents(enabled_ | events); }
  void Disable(uint32_t events) { SetEvents(enabled_ & ~events); }
  void SetEvents(uint32_t events);
  int Fail();  // records errno as the socket error; returns -1
  size_t ToSockAddr(const SocketAddress& addr, sockaddr_storage* out) const;
  bool TranslateOption(Option opt, int* level, int* name) const;
  void SignalClosed(int err);

  PhysicalSocketServer* ss_;
  int fd_;
  const int family_;
  const int type_;
  uint64_t key_ = 0;
  int error_ = 0;
  ConnState state_;
  bool listening_ = false;
  uint32_t enabled_ = 0;
  bool watched_ = false;
  uint64_t reads_ = 0;  // Recv/RecvFrom/Accept calls, to spot unread events
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// ---------------------------------------------------------------------------

PhysicalSocket::PhysicalSocket(PhysicalSocketServer* ss, int fd, int family,
                               int type, ConnState state)
    : ss_(ss), fd_(fd), family_(family), type_(type), state_(state) {
  key_ = ss_->Add(this);
  if (type_ == SOCK_DGRAM || state_ == CS_CONNECTED) Enable(kRead);
}

PhysicalSocket::~PhysicalSocket() {
  *alive_ = false;
  Close();
  ss_->Remove(key_);
}

void PhysicalSocket::SetEvents(uint32_t events) {
  enabled_ = events;
  if (fd_ < 0) return;
  uint32_t epoll_events = 0;
  if (enabled_ & (kRead | kAccept)) epoll_events |= EPOLLIN;
  if (enabled_ & (kWrite | kConnect)) epoll_events |= EPOLLOUT;
  ss_->Update(key_, fd_, epoll_events, &watched_);
}

int PhysicalSocket::Fail() {
  error_ = SocketErrorFromErrno(errno);
  return -1;
}

size_t PhysicalSocket::ToSockAddr(const SocketAddress& addr,
                                  sockaddr_storage* out) const {
  // An IPv6 socket reaches IPv4 peers through mapped addresses.
  if (family_ == AF_INET6 && addr.family() == AF_INET)
    return addr.ToDualStackSockAddrStorage(out);
  return addr.ToSockAddrStorage(out);
}

SocketAddress PhysicalSocket::GetLocalAddress() const {
  SocketAddress address;
  sockaddr_storage storage;
  socklen_t len = sizeof(storage);
  if (fd_ >= 0 &&
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &len) == 0) {
    address.FromSockAddr(reinterpret_cast<sockaddr*>(&storage), len);
  }
  return address;
}

SocketAddress PhysicalSocket::GetRemoteAddress() const {
  SocketAddress address;
  sockaddr_storage storage;
  socklen_t len = sizeof(storage);
  if (fd_ >= 0 &&
      ::getpeername(fd_, reinterpret_cast<sockaddr*>(&storage), &len) == 0) {
    address.FromSockAddr(reinterpret_cast<sockaddr*>(&storage), len);
  }
  return address;
}

int PhysicalSocket::Bind(const SocketAddress& addr) {
  sockaddr_storage storage;
  size_t len = ToSockAddr(addr, &storage);
  if (len == 0) {
    error_ = SOCKET_EADDRNOTAVAIL;
    return -1;
  }
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&storage),
             static_cast<socklen_t>(len)) < 0)
    return Fail();
  return 0;
}

int PhysicalSocket::Connect(const SocketAddress& addr) {
  if (state_ != CS_CLOSED) {
    error_ = SOCKET_EALREADY;
    return -1;
  }
  SocketAddress target = addr;
  if (target.IsUnresolvedIP()) {
    // Host names are resolved here, synchronously, on the socket's thread.
    addrinfo hints{};
    hints.ai_family = family_;
    hints.ai_socktype = type_;
    addrinfo* result = nullptr;
    if (::getaddrinfo(target.hostname().c_str(), nullptr, &hints, &result) != 0 ||
        !result) {
      error_ = SOCKET_EHOSTUNREACH;
      return -1;
    }
    SocketAddress resolved;
    resolved.FromSockAddr(result->ai_addr, result->ai_addrlen);
    ::freeaddrinfo(result);
    target.SetResolvedIP(resolved.ipaddr());
  }
  sockaddr_storage storage;
  size_t len = ToSockAddr(target, &storage);
  if (len == 0) {
    error_ = SOCKET_EADDRNOTAVAIL;
    return -1;
  }
  int rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&storage),
                     static_cast<socklen_t>(len));
  if (rc < 0 && errno != EINPROGRESS) return Fail();
  if (type_ == SOCK_DGRAM) {
    state_ = CS_CONNECTED;
    return 0;
  }
  // Stream sockets report the outcome through the connect or close event.
  state_ = CS_CONNECTING;
  Enable(kConnect);
  return 0;
}

int PhysicalSocket::Send(const void* pv, size_t cb) {
  ssize_t sent = ::send(fd_, pv, cb, MSG_NOSIGNAL);
  if (sent < 0) {
    Fail();
    if (IsBlockingError(error_)) Enable(kWrite);
    return -1;
  }
  if (static_cast<size_t>(sent) < cb) Enable(kWrite);
  return static_cast<int>(sent);
}

int PhysicalSocket::SendTo(const void* pv, size_t cb,
                           const SocketAddress& addr) {
  sockaddr_storage storage;
  size_t len = ToSockAddr(addr, &storage);
  if (len == 0) {
    error_ = SOCKET_EADDRNOTAVAIL;
    return -1;
  }
  ssize_t sent = ::sendto(fd_, pv, cb, MSG_NOSIGNAL,
                          reinterpret_cast<sockaddr*>(&storage),
                          static_cast<socklen_t>(len));
  if (sent < 0) {
    Fail();
    if (IsBlockingError(error_)) Enable(kWrite);
    return -1;
  }
  return static_cast<int>(sent);
}

int PhysicalSocket::Recv(void* pv, size_t cb, int64_t* timestamp) {
  ++reads_;
  if (timestamp) *timestamp = -1;
  if (!(enabled_ & kRead) && fd_ >= 0) Enable(kRead);
  ssize_t received = ::recv(fd_, pv, cb, 0);
  if (received < 0) return Fail();
  if (received == 0 && cb > 0 && type_ == SOCK_STREAM) {
    // End of stream: the close event follows from the loop.
    error_ = SOCKET_EWOULDBLOCK;
    return -1;
  }
  return static_cast<int>(received);
}

int PhysicalSocket::RecvFrom(void* pv, size_t cb, SocketAddress* paddr,
                             int64_t* timestamp) {
  ++reads_;
  if (timestamp) *timestamp = -1;
  if (!(enabled_ & kRead) && fd_ >= 0) Enable(kRead);
  sockaddr_storage storage;
  socklen_t len = sizeof(storage);
  ssize_t received = ::recvfrom(fd_, pv, cb, 0,
                                reinterpret_cast<sockaddr*>(&storage), &len);
  if (received < 0) return Fail();
  if (paddr) {
    paddr->Clear();
    paddr->FromSockAddr(reinterpret_cast<sockaddr*>(&storage), len);
  }
  if (received == 0 && cb > 0 && type_ == SOCK_STREAM) {
    error_ = SOCKET_EWOULDBLOCK;
    return -1;
  }
  return static_cast<int>(received);
}

int PhysicalSocket::Listen(int backlog) {
  if (::listen(fd_, backlog) < 0) return Fail();
  listening_ = true;
  state_ = CS_CONNECTING;
  Enable(kAccept);
  return 0;
}

AsyncSocket* PhysicalSocket::Accept(SocketAddress* paddr) {
  ++reads_;
  if (listening_) Enable(kAccept);
  sockaddr_storage storage;
  socklen_t len = sizeof(storage);
  int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&storage), &len,
                     SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    Fail();
    return nullptr;
  }
  if (paddr) {
    paddr->Clear();
    paddr->FromSockAddr(reinterpret_cast<sockaddr*>(&storage), len);
  }
  return new PhysicalSocket(ss_, fd, family_, SOCK_STREAM, CS_CONNECTED);
}

int PhysicalSocket::Close() {
  if (fd_ < 0) return 0;
  SetEvents(0);
  int rc = ::close(fd_);
  fd_ = -1;
  state_ = CS_CLOSED;
  listening_ = false;
  return rc < 0 ? Fail() : 0;
}

bool PhysicalSocket::TranslateOption(Option opt, int* level, int* name) const {
  const bool v6 = family_ == AF_INET6;
  switch (opt) {
    case OPT_DONTFRAGMENT:
      *level = v6 ? IPPROTO_IPV6 : IPPROTO_IP;
      *name = v6 ? IPV6_MTU_DISCOVER : IP_MTU_DISCOVER;
      return true;
    case OPT_RCVBUF:
      *level = SOL_SOCKET;
      *name = SO_RCVBUF;
      return true;
    case OPT_SNDBUF:
      *level = SOL_SOCKET;
      *name = SO_SNDBUF;
      return true;
    case OPT_NODELAY:
      *level = IPPROTO_TCP;
      *name = TCP_NODELAY;
      return true;
    case OPT_IPV6_V6ONLY:
      *level = IPPROTO_IPV6;
      *name = IPV6_V6ONLY;
      return v6;
    case OPT_DSCP:
      *level = v6 ? IPPROTO_IPV6 : IPPROTO_IP;
      *name = v6 ? IPV6_TCLASS : IP_TOS;
      return true;
    case OPT_RTP_SENDTIME_EXTN_ID:
      return false;
  }
  return false;
}

int PhysicalSocket::GetOption(Option opt, int* value) {
  int level = 0;
  int name = 0;
  if (!value || !TranslateOption(opt, &level, &name)) {
    error_ = SOCKET_ENOPROTOOPT;
    return -1;
  }
  int raw = 0;
  socklen_t len = sizeof(raw);
  if (::getsockopt(fd_, level, name, &raw, &len) < 0) return Fail();
  if (opt == OPT_DONTFRAGMENT) {
    *value = (raw != IP_PMTUDISC_DONT) ? 1 : 0;
  } else if (opt == OPT_DSCP) {
    *value = raw >> 2;
  } else {
    *value = raw;
  }
  return 0;
}

int PhysicalSocket::SetOption(Option opt, int value) {
  int level = 0;
  int name = 0;
  if (!TranslateOption(opt, &level, &name)) {
    error_ = SOCKET_ENOPROTOOPT;
    return -1;
  }
  int raw = value;
  if (opt == OPT_DONTFRAGMENT) raw = value ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
  if (opt == OPT_DSCP) raw = value << 2;
  if (::setsockopt(fd_, level, name, &raw, sizeof(raw)) < 0) return Fail();
  return 0;
}

void PhysicalSocket::SignalClosed(int err) {
  state_ = CS_CLOSED;
  error_ = err;
  SetEvents(0);
  SignalCloseEvent(this, err);
}

void PhysicalSocket::OnEvent(uint32_t events) {
  std::shared_ptr<bool> alive = alive_;  // a handler may delete the socket
  const bool failed = events & (EPOLLERR | EPOLLHUP);

  if (state_ == CS_CONNECTING && !listening_) {
    if (!(events & EPOLLOUT) && !failed) return;
    int so_error = 0;
    socklen_t len = sizeof(so_error);
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &so_error, &len);
    Disable(kConnect);
    if (so_error == 0 && !(events & EPOLLHUP)) {
      state_ = CS_CONNECTED;
      Enable(kRead);
      SignalConnectEvent(this);
    } else {
      SignalClosed(SocketErrorFromErrno(so_error ? so_error : ECONNREFUSED));
    }
    return;
  }

  if (listening_) {
    if ((events & EPOLLIN) && (enabled_ & kAccept)) {
      const uint64_t reads = reads_;
      SignalReadEvent(this);
      if (*alive && reads_ == reads) Disable(kAccept);
    }
    return;
  }

  if (type_ == SOCK_DGRAM && (events & EPOLLERR)) {
    // Clear a pending ICMP error so that it does not fire again.
    int so_error = 0;
    socklen_t len = sizeof(so_error);
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &so_error, &len);
  }

  if ((enabled_ & kRead) && (events & (EPOLLIN | EPOLLHUP | EPOLLERR))) {
    if (type_ == SOCK_STREAM) {
      char byte;
      ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
      if (n == 0) {
        SignalClosed(0);
        return;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        SignalClosed(SocketErrorFromErrno(errno));
        return;
      }
      if (n > 0) {
        const uint64_t reads = reads_;
        SignalReadEvent(this);
        if (!*alive) return;
        if (reads_ == reads) Disable(kRead);
      }
    } else if (events & EPOLLIN) {
      const uint64_t reads = reads_;
      SignalReadEvent(this);
      if (!*alive) return;
      if (reads_ == reads) Disable(kRead);
    }
  }

  if (fd_ >= 0 && (enabled_ & kWrite) && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
    Disable(kWrite);
    SignalWriteEvent(this);
    return;
  }

  if (fd_ >= 0 && failed && type_ == SOCK_STREAM && state_ == CS_CONNECTED &&
      !(enabled_ & kRead)) {
    // Hang-up while nobody watches for reads: report it as a close.
    int so_error = 0;
    socklen_t len = sizeof(so_error);
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &so_error, &len);
    SignalClosed(SocketErrorFromErrno(so_error));
  }
}

// ---------------------------------------------------------------------------

PhysicalSocketServer::PhysicalSocketServer() {
  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  wakeup_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (epoll_fd_ < 0 || wakeup_fd_ < 0) {
    RTC_LOG_ERR(LS_ERROR) << "PhysicalSocketServer: epoll or eventfd failed";
    return;
  }
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = 0;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wakeup_fd_, &ev);
}

PhysicalSocketServer::~PhysicalSocketServer() {
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
  if (wakeup_fd_ >= 0) ::close(wakeup_fd_);
}

AsyncSocket* PhysicalSocketServer::CreateAsyncSocket(int family, int type) {
  if (epoll_fd_ < 0) return nullptr;
  if ((family != AF_INET && family != AF_INET6) ||
      (type != SOCK_DGRAM && type != SOCK_STREAM))
    return nullptr;
  int fd = ::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    RTC_LOG_ERR(LS_ERROR) << "socket() failed";
    return nullptr;
  }
  return new PhysicalSocket(this, fd, family, type, Socket::CS_CLOSED);
}

uint64_t PhysicalSocketServer::Add(PhysicalSocket* socket) {
  std::lock_guard<std::mutex> lock(mutex_);
  uint64_t key = next_key_++;
  sockets_[key] = socket;
  return key;
}

void PhysicalSocketServer::Remove(uint64_t key) {
  std::lock_guard<std::mutex> lock(mutex_);
  sockets_.erase(key);
}

void PhysicalSocketServer::Update(uint64_t key, int fd, uint32_t events,
                                  bool* watched) {
  if (epoll_fd_ < 0) return;
  if (events == 0) {
    // Unwatched descriptors are removed: epoll would report hang-ups of an
    // idle socket on every wait.
    if (*watched) ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
    *watched = false;
    return;
  }
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = key;
  if (::epoll_ctl(epoll_fd_, *watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev) == 0) {
    *watched = true;
  } else {
    RTC_LOG_ERR(LS_ERROR) << "epoll_ctl failed";
  }
}

void PhysicalSocketServer::DrainWakeUp() {
  uint64_t value;
  while (::read(wakeup_fd_, &value, sizeof(value)) > 0) {
  }
}

void PhysicalSocketServer::WakeUp() {
  if (wakeup_fd_ < 0) return;
  uint64_t one = 1;
  ssize_t rc = ::write(wakeup_fd_, &one, sizeof(one));
  (void)rc;
}

bool PhysicalSocketServer::Wait(int cms, bool process_io) {
  if (epoll_fd_ < 0 || wakeup_fd_ < 0) {
    if (cms != 0) ::poll(nullptr, 0, cms);
    return true;
  }
  if (!process_io) {
    pollfd pfd{wakeup_fd_, POLLIN, 0};
    if (::poll(&pfd, 1, cms) > 0) DrainWakeUp();
    return true;
  }
  epoll_event events[64];
  int n = ::epoll_wait(epoll_fd_, events, 64, cms);
  for (int i = 0; i < n; ++i) {
    const uint64_t key = events[i].data.u64;
    if (key == 0) {
      DrainWakeUp();
      continue;
    }
    PhysicalSocket* socket = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = sockets_.find(key);
      if (it != sockets_.end()) socket = it->second;
    }
    // Looked up per event: an earlier handler may have destroyed it.
    if (socket) socket->OnEvent(events[i].events);
  }
  return true;
}

}  // namespace rtc
