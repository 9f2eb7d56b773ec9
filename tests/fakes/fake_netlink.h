// A scripted rtnetlink: a "world" of links and default routes that answers
// route and link dump requests with kernel-shaped messages, and an event
// socket whose datagrams the test pushes.
#pragma once

#include <net/if.h>
#include <net/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/route_link.h"

namespace vedodado::test {

inline void AppendAttr(std::vector<uint8_t>* out, uint16_t type, const void* data, size_t size) {
  rtattr attr{};
  attr.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
  attr.rta_type = type;
  const size_t start = out->size();
  out->resize(start + RTA_SPACE(size), 0);
  std::memcpy(out->data() + start, &attr, sizeof(attr));
  std::memcpy(out->data() + start + RTA_LENGTH(0), data, size);
}

// One message: header, fixed part, attributes; nlmsg_len set.
inline std::vector<uint8_t> MakeMessage(uint16_t type, uint32_t seq, const void* fixed,
                                        size_t fixed_size, const std::vector<uint8_t>& attrs) {
  std::vector<uint8_t> out(NLMSG_LENGTH(0), 0);
  out.resize(NLMSG_ALIGN(out.size() + fixed_size), 0);
  std::memcpy(out.data() + NLMSG_LENGTH(0), fixed, fixed_size);
  out.insert(out.end(), attrs.begin(), attrs.end());
  nlmsghdr header{};
  header.nlmsg_len = static_cast<uint32_t>(out.size());
  header.nlmsg_type = type;
  header.nlmsg_flags = NLM_F_MULTI;
  header.nlmsg_seq = seq;
  std::memcpy(out.data(), &header, sizeof(header));
  out.resize(NLMSG_ALIGN(out.size()), 0);
  return out;
}

inline std::vector<uint8_t> MakeRoute(uint32_t seq, int32_t oif, uint32_t metric,
                                      uint8_t family = AF_INET, uint8_t dst_len = 0,
                                      uint32_t table = RT_TABLE_MAIN) {
  rtmsg route{};
  route.rtm_family = family;
  route.rtm_dst_len = dst_len;
  route.rtm_table = static_cast<uint8_t>(table < 256 ? table : RT_TABLE_UNSPEC);
  route.rtm_type = RTN_UNICAST;
  std::vector<uint8_t> attrs;
  uint32_t value = static_cast<uint32_t>(oif);
  AppendAttr(&attrs, RTA_OIF, &value, sizeof(value));
  AppendAttr(&attrs, RTA_PRIORITY, &metric, sizeof(metric));
  AppendAttr(&attrs, RTA_TABLE, &table, sizeof(table));
  return MakeMessage(RTM_NEWROUTE, seq, &route, sizeof(route), attrs);
}

inline std::vector<uint8_t> MakeLink(uint32_t seq, int32_t index, uint16_t arphrd,
                                     uint32_t flags, const std::string& name) {
  ifinfomsg info{};
  info.ifi_family = AF_UNSPEC;
  info.ifi_index = index;
  info.ifi_type = arphrd;
  info.ifi_flags = flags;
  std::vector<uint8_t> attrs;
  AppendAttr(&attrs, IFLA_IFNAME, name.c_str(), name.size() + 1);
  return MakeMessage(RTM_NEWLINK, seq, &info, sizeof(info), attrs);
}

inline std::vector<uint8_t> MakeDone(uint32_t seq) {
  int32_t zero = 0;
  return MakeMessage(NLMSG_DONE, seq, &zero, sizeof(zero), {});
}

struct FakeLink {
  int32_t index;
  uint16_t arphrd;
  uint32_t flags;
  std::string name;
};
struct FakeRoute {
  int32_t oif;
  uint32_t metric;
  uint8_t family = AF_INET;
};

// The state both fake sockets share.
struct FakeNetlinkWorld {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<FakeLink> links;
  std::vector<FakeRoute> routes;
  std::deque<std::vector<uint8_t>> events;
  int dump_requests = 0;
  bool interrupted = false;

  void Set(std::vector<FakeLink> new_links, std::vector<FakeRoute> new_routes) {
    std::lock_guard<std::mutex> lock(mutex);
    links = std::move(new_links);
    routes = std::move(new_routes);
  }
  // Queues one event datagram (a route change notification).
  void PushEvent() {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(MakeRoute(0, 1, 0));
    cv.notify_all();
  }
};

class FakeNetlinkSocket : public platform::NetlinkTransport {
 public:
  FakeNetlinkSocket(std::shared_ptr<FakeNetlinkWorld> world, bool events)
      : world_(std::move(world)), events_(events) {}

  bool Send(const void* data, size_t size) override {
    if (events_ || size < NLMSG_LENGTH(sizeof(rtgenmsg))) return false;
    nlmsghdr header;
    std::memcpy(&header, data, sizeof(header));
    rtgenmsg gen;
    std::memcpy(&gen, static_cast<const uint8_t*>(data) + NLMSG_LENGTH(0), sizeof(gen));
    std::lock_guard<std::mutex> lock(world_->mutex);
    ++world_->dump_requests;
    std::vector<uint8_t> reply;
    if (header.nlmsg_type == RTM_GETROUTE) {
      for (const FakeRoute& r : world_->routes) {
        if (r.family != gen.rtgen_family) continue;
        auto m = MakeRoute(header.nlmsg_seq, r.oif, r.metric, r.family);
        reply.insert(reply.end(), m.begin(), m.end());
      }
      // A host route that must not count as a default route.
      auto host = MakeRoute(header.nlmsg_seq, 99, 0, gen.rtgen_family, 24);
      reply.insert(reply.end(), host.begin(), host.end());
    } else if (header.nlmsg_type == RTM_GETLINK) {
      for (const FakeLink& l : world_->links) {
        auto m = MakeLink(header.nlmsg_seq, l.index, l.arphrd, l.flags, l.name);
        reply.insert(reply.end(), m.begin(), m.end());
      }
    } else {
      return false;
    }
    // Two datagrams, as a kernel dump may come.
    pending_.push_back(reply);
    pending_.push_back(MakeDone(header.nlmsg_seq));
    return true;
  }

  ssize_t Receive(uint8_t* buffer, size_t capacity, int timeout_ms) override {
    if (!events_) {
      if (pending_.empty()) return 0;
      std::vector<uint8_t> next = std::move(pending_.front());
      pending_.pop_front();
      if (next.size() > capacity) return -1;
      std::memcpy(buffer, next.data(), next.size());
      return static_cast<ssize_t>(next.size());
    }
    std::unique_lock<std::mutex> lock(world_->mutex);
    auto ready = [this]() { return world_->interrupted || !world_->events.empty(); };
    if (timeout_ms < 0) {
      world_->cv.wait(lock, ready);
    } else if (!world_->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) {
      return 0;
    }
    if (world_->interrupted) return 0;
    std::vector<uint8_t> next = std::move(world_->events.front());
    world_->events.pop_front();
    std::memcpy(buffer, next.data(), std::min(next.size(), capacity));
    return static_cast<ssize_t>(std::min(next.size(), capacity));
  }

  void Interrupt() override {
    std::lock_guard<std::mutex> lock(world_->mutex);
    world_->interrupted = true;
    world_->cv.notify_all();
  }

 private:
  std::shared_ptr<FakeNetlinkWorld> world_;
  bool events_;
  std::deque<std::vector<uint8_t>> pending_;
};

}  // namespace vedodado::test
