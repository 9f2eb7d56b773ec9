#include "platform/route_link.h"

#include "platform/netlink_walk.h"

#include <fcntl.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {

using netlink_walk::ForEachAttribute;
using netlink_walk::ForEachMessage;

namespace {

constexpr size_t kRouteLinkReceiveBuffer = 32768;

class RouteNetlinkSocket : public NetlinkTransport {
 public:
  RouteNetlinkSocket(int fd, int wake_fd) : fd_(fd), wake_fd_(wake_fd) {}
  ~RouteNetlinkSocket() override {
    ::close(fd_);
    ::close(wake_fd_);
  }
  bool Send(const void* data, size_t size) override {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    const ssize_t sent = ::sendto(fd_, data, size, 0, reinterpret_cast<sockaddr*>(&kernel),
                                  sizeof(kernel));
    return sent == static_cast<ssize_t>(size);
  }
  ssize_t Receive(uint8_t* buffer, size_t capacity, int timeout_ms) override {
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      const int ready = ::poll(fds, 2, timeout_ms);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (ready == 0 || (fds[1].revents & POLLIN)) return 0;
      sockaddr_nl from{};
      socklen_t from_len = sizeof(from);
      const ssize_t got = ::recvfrom(fd_, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&from),
                                     &from_len);
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        // A full receive buffer loses events; the next read re-reads anyway.
        // Events were lost to a full socket buffer: answer one no-op message
        // so the reader looks again.
        if (errno == ENOBUFS && capacity >= sizeof(nlmsghdr)) {
          nlmsghdr noop{};
          noop.nlmsg_len = sizeof(noop);
          noop.nlmsg_type = NLMSG_NOOP;
          std::memcpy(buffer, &noop, sizeof(noop));
          return static_cast<ssize_t>(sizeof(noop));
        }
        return -1;
      }
      // Only the kernel (port 0) speaks on this socket.
      if (from.nl_pid != 0) continue;
      return got;
    }
  }
  void Interrupt() override {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof(one));
  }

 private:
  int fd_;
  int wake_fd_;
};

bool ReadU32(const uint8_t* payload, size_t length, uint32_t* out) {
  if (length < sizeof(uint32_t)) return false;
  std::memcpy(out, payload, sizeof(uint32_t));
  return true;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::unique_ptr<NetlinkTransport> OpenRouteNetlink(uint32_t groups) {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return nullptr;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = groups;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
    ::close(fd);
    return nullptr;
  }
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<RouteNetlinkSocket>(fd, wake);
}

uint32_t RouteWatchGroups() { return RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE; }

void ParseDefaultRoutes(const uint8_t* data, size_t size, std::vector<DefaultRoute>* routes) {
  if (!data || !routes) return;
  ForEachMessage(data, size, [routes](const nlmsghdr& header, const uint8_t* body, size_t length) {
    if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR) return false;
    if (header.nlmsg_type != RTM_NEWROUTE || length < sizeof(rtmsg)) return true;
    rtmsg route;
    std::memcpy(&route, body, sizeof(route));
    if (route.rtm_dst_len != 0 || route.rtm_type != RTN_UNICAST) return true;
    uint32_t table = route.rtm_table;
    DefaultRoute found;
    bool has_oif = false;
    ForEachAttribute(body, length, sizeof(rtmsg),
                     [&](uint16_t type, const uint8_t* payload, size_t size_of) {
                       uint32_t value = 0;
                       if (!ReadU32(payload, size_of, &value)) return;
                       if (type == RTA_OIF) {
                         found.ifindex = static_cast<int32_t>(value);
                         has_oif = true;
                       } else if (type == RTA_PRIORITY) {
                         found.metric = value;
                       } else if (type == RTA_TABLE) {
                         table = value;
                       }
                     });
    if (table == RT_TABLE_MAIN && has_oif && found.ifindex > 0) routes->push_back(found);
    return true;
  });
}

void ParseLinks(const uint8_t* data, size_t size, std::vector<LinkRecord>* links) {
  if (!data || !links) return;
  ForEachMessage(data, size, [links](const nlmsghdr& header, const uint8_t* body, size_t length) {
    if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR) return false;
    if (header.nlmsg_type != RTM_NEWLINK || length < sizeof(ifinfomsg)) return true;
    ifinfomsg info;
    std::memcpy(&info, body, sizeof(info));
    LinkRecord link;
    link.ifindex = info.ifi_index;
    link.arphrd_type = info.ifi_type;
    link.flags = info.ifi_flags;
    ForEachAttribute(body, length, sizeof(ifinfomsg),
                     [&link](uint16_t type, const uint8_t* payload, size_t size_of) {
                       if (type != IFLA_IFNAME) return;
                       const size_t n = strnlen(reinterpret_cast<const char*>(payload), size_of);
                       link.name.assign(reinterpret_cast<const char*>(payload), n);
                     });
    links->push_back(std::move(link));
    return true;
  });
}

bool IsDumpEnd(const uint8_t* data, size_t size, uint32_t seq) {
  bool end = false;
  if (!data) return false;
  ForEachMessage(data, size, [&end, seq](const nlmsghdr& header, const uint8_t*, size_t) {
    if (header.nlmsg_seq == seq &&
        (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR)) {
      end = true;
      return false;
    }
    return true;
  });
  return end;
}

// ----- RouteLinkReader -------------------------------------------------------

RouteLinkReader::RouteLinkReader(std::unique_ptr<NetlinkTransport> transport,
                                 std::string sysfs_root)
    : transport_(std::move(transport)), sysfs_root_(std::move(sysfs_root)) {}

bool RouteLinkReader::Dump(uint16_t type, uint8_t family, std::vector<uint8_t>* reply) {
  struct {
    nlmsghdr header;
    rtgenmsg body;
    uint8_t pad[3];
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
  request.header.nlmsg_type = type;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = ++seq_;
  request.body.rtgen_family = family;
  if (!transport_ || !transport_->Send(&request, request.header.nlmsg_len)) return false;
  std::vector<uint8_t> buffer(kRouteLinkReceiveBuffer);
  // A dump that never ends (a broken peer) is cut after a bounded number of
  // datagrams and a quiet second.
  for (int datagrams = 0; datagrams < 4096; ++datagrams) {
    const ssize_t got = transport_->Receive(buffer.data(), buffer.size(), 1000);
    if (got <= 0) return false;
    const size_t size = static_cast<size_t>(got);
    reply->insert(reply->end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(size));
    if (IsDumpEnd(buffer.data(), size, seq_)) return true;
  }
  return false;
}

bool RouteLinkReader::Read(RouteLink* link) {
  *link = RouteLink();
  std::vector<uint8_t> routes_reply;
  std::vector<DefaultRoute> routes;
  if (!Dump(RTM_GETROUTE, AF_INET, &routes_reply)) return false;
  ParseDefaultRoutes(routes_reply.data(), routes_reply.size(), &routes);
  if (routes.empty()) {
    routes_reply.clear();
    if (!Dump(RTM_GETROUTE, AF_INET6, &routes_reply)) return false;
    ParseDefaultRoutes(routes_reply.data(), routes_reply.size(), &routes);
  }
  if (routes.empty()) return true;
  const DefaultRoute best = *std::min_element(
      routes.begin(), routes.end(),
      [](const DefaultRoute& a, const DefaultRoute& b) { return a.metric < b.metric; });

  std::vector<uint8_t> links_reply;
  if (!Dump(RTM_GETLINK, AF_UNSPEC, &links_reply)) return false;
  std::vector<LinkRecord> links;
  ParseLinks(links_reply.data(), links_reply.size(), &links);
  auto it = std::find_if(links.begin(), links.end(),
                         [&best](const LinkRecord& l) { return l.ifindex == best.ifindex; });
  if (it == links.end() || it->name.empty()) return true;
  if ((it->flags & IFF_UP) == 0 || (it->flags & IFF_RUNNING) == 0) return true;
  // Interface names never hold "/", so the path stays inside the class folder.
  if (it->name.find('/') != std::string::npos || it->name == "." || it->name == "..") return true;

  link->interface_name = it->name;
  const std::string base = sysfs_root_ + "/sys/class/net/" + it->name;
  if (PathExists(base + "/wireless") || PathExists(base + "/phy80211")) {
    link->kind = LinkKind::kWifi;
    link->adapter_type = 71;
  } else if (it->arphrd_type == ARPHRD_ETHER) {
    link->kind = LinkKind::kWired;
    link->adapter_type = 6;
  } else {
    link->kind = LinkKind::kOther;
    link->adapter_type = it->arphrd_type;
  }
  return true;
}

// ----- RouteLinkWatcher ------------------------------------------------------

struct RouteLinkWatcher::Shared {
  std::unique_ptr<NetlinkTransport> events;
  std::mutex reader_mutex;
  std::unique_ptr<RouteLinkReader> reader;
  Callback on_change;
  std::atomic<bool> stop{false};
  std::thread thread;
  RouteLink last;

  RouteLink Read() {
    std::lock_guard<std::mutex> lock(reader_mutex);
    RouteLink link;
    if (reader) reader->Read(&link);
    return link;
  }

  static void Run(std::shared_ptr<Shared> self) {
    std::vector<uint8_t> buffer(kRouteLinkReceiveBuffer);
    while (!self->stop.load()) {
      const ssize_t got = self->events->Receive(buffer.data(), buffer.size(), -1);
      if (self->stop.load()) break;
      if (got < 0) break;
      if (got == 0) continue;
      // Drain what else is queued so a burst costs one read.
      while (!self->stop.load() && self->events->Receive(buffer.data(), buffer.size(), 0) > 0) {
      }
      if (self->stop.load()) break;
      const RouteLink now = self->Read();
      if (now.kind == self->last.kind && now.adapter_type == self->last.adapter_type) continue;
      self->last = now;
      if (self->on_change) self->on_change(now);
    }
  }
};

RouteLinkWatcher::RouteLinkWatcher(std::unique_ptr<NetlinkTransport> events,
                                   std::unique_ptr<RouteLinkReader> reader, Callback on_change)
    : shared_(std::make_shared<Shared>()) {
  shared_->events = std::move(events);
  shared_->reader = std::move(reader);
  shared_->on_change = std::move(on_change);
  // The first answer is read here, so changes after construction are seen.
  shared_->last = shared_->Read();
  if (shared_->events) shared_->thread = std::thread(&Shared::Run, shared_);
}

RouteLinkWatcher::~RouteLinkWatcher() {
  shared_->stop.store(true);
  if (shared_->events) shared_->events->Interrupt();
  if (!shared_->thread.joinable()) return;
  if (shared_->thread.get_id() == std::this_thread::get_id()) {
    // Destroyed from its own callback: the thread ends on its own and keeps
    // the shared state alive until then.
    shared_->thread.detach();
  } else {
    shared_->thread.join();
  }
}

RouteLink RouteLinkWatcher::Current() { return shared_->Read(); }

std::unique_ptr<RouteLinkWatcher> RouteLinkWatcher::CreateLive(Callback on_change) {
  auto reader = std::make_unique<RouteLinkReader>(OpenRouteNetlink(0), std::string());
  return std::make_unique<RouteLinkWatcher>(OpenRouteNetlink(RouteWatchGroups()),
                                            std::move(reader), std::move(on_change));
}

}  // namespace platform
