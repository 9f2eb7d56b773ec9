// Which kind of link the machine reaches the Internet through, from the
// kernel's routing netlink (rtnetlink): the default route with the lowest
// metric names an interface, whose link type and wireless directory in
// /sys/class/net decide wired, Wi-Fi or other. A watcher follows link and
// route changes and calls back when the kind changes.
//
// The netlink sockets sit behind NetlinkTransport so tests can feed
// rtnetlink-shaped messages; the sysfs root is injectable.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class LinkKind { kNone = 0, kWired = 1, kWifi = 2, kOther = 3 };

struct RouteLink {
  LinkKind kind = LinkKind::kNone;
  // Adapter type in the engine's numbering: 6 Ethernet, 71 IEEE 802.11,
  // otherwise the kernel's ARPHRD_* link type; 0 when no link was matched.
  uint32_t adapter_type = 0;
  std::string interface_name;
};

// One netlink route socket.
class NetlinkTransport {
 public:
  virtual ~NetlinkTransport() = default;
  // Sends one complete request message.
  virtual bool Send(const void* data, size_t size) = 0;
  // Receives one datagram: its size, 0 when interrupted or nothing came in
  // timeout_ms (-1: wait until either), -1 on failure.
  virtual ssize_t Receive(uint8_t* buffer, size_t capacity, int timeout_ms) = 0;
  // Wakes a pending Receive (and every later one) with 0.
  virtual void Interrupt() = 0;
};

// A NETLINK_ROUTE socket; `groups` is the multicast mask to join (0 for a
// request socket). Null when the kernel refuses the socket.
std::unique_ptr<NetlinkTransport> OpenRouteNetlink(uint32_t groups);
// Groups the watcher listens to: link, IPv4 and IPv6 route changes.
uint32_t RouteWatchGroups();

struct DefaultRoute {
  int32_t ifindex = 0;
  uint32_t metric = 0;
};
struct LinkRecord {
  int32_t ifindex = 0;
  uint16_t arphrd_type = 0;
  uint32_t flags = 0;
  std::string name;
};

// Parse a buffer of rtnetlink messages (a dump reply or an event datagram),
// checking every length. Route parsing keeps unicast default routes of the
// main table that name an output interface.
void ParseDefaultRoutes(const uint8_t* data, size_t size, std::vector<DefaultRoute>* routes);
void ParseLinks(const uint8_t* data, size_t size, std::vector<LinkRecord>* links);
// True when the buffer holds NLMSG_DONE or NLMSG_ERROR for `seq`.
bool IsDumpEnd(const uint8_t* data, size_t size, uint32_t seq);

// Reads the route to the Internet through a request transport.
class RouteLinkReader {
 public:
  // sysfs_root: prefix before "/sys/class/net/..."; empty for the live system.
  RouteLinkReader(std::unique_ptr<NetlinkTransport> transport, std::string sysfs_root);
  // False when the transport failed; `link` then says kNone.
  bool Read(RouteLink* link);

 private:
  bool Dump(uint16_t type, uint8_t family, std::vector<uint8_t>* reply);
  std::unique_ptr<NetlinkTransport> transport_;
  std::string sysfs_root_;
  uint32_t seq_ = 0;
};

// Follows changes on its own thread: after each batch of events it reads the
// link again and calls `on_change` (on that thread) when the kind or the
// adapter differ from the last answer. Destroying the watcher stops the
// thread; it may be destroyed from inside on_change.
class RouteLinkWatcher {
 public:
  using Callback = std::function<void(const RouteLink&)>;
  // Null transports: the watcher reads nothing and answers kNone.
  RouteLinkWatcher(std::unique_ptr<NetlinkTransport> events, std::unique_ptr<RouteLinkReader> reader,
                   Callback on_change);
  ~RouteLinkWatcher();
  RouteLinkWatcher(const RouteLinkWatcher&) = delete;
  RouteLinkWatcher& operator=(const RouteLinkWatcher&) = delete;

  // The link read now (on the caller's thread).
  RouteLink Current();

  // The live system: rtnetlink sockets and /sys.
  static std::unique_ptr<RouteLinkWatcher> CreateLive(Callback on_change);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace platform
