// Bounds-checked walks over netlink messages and their attributes.
#pragma once

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform {
namespace netlink_walk {

// Walks the messages of a buffer, checking each header against the rest.
template <typename Fn>
inline void ForEachMessage(const uint8_t* data, size_t size, Fn fn) {
  size_t offset = 0;
  while (size - offset >= sizeof(nlmsghdr)) {
    nlmsghdr header;
    std::memcpy(&header, data + offset, sizeof(header));
    if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > size - offset) return;
    if (!fn(header, data + offset + sizeof(nlmsghdr), header.nlmsg_len - sizeof(nlmsghdr))) return;
    const size_t step = NLMSG_ALIGN(header.nlmsg_len);
    if (step > size - offset) return;
    offset += step;
  }
}

// Calls fn(type, payload, length) for each attribute after `fixed` bytes.
template <typename Fn>
inline void ForEachAttribute(const uint8_t* body, size_t size, size_t fixed, Fn fn) {
  if (fixed > size) return;
  size_t offset = NLMSG_ALIGN(fixed);
  while (offset < size && size - offset >= sizeof(rtattr)) {
    rtattr attr;
    std::memcpy(&attr, body + offset, sizeof(attr));
    if (attr.rta_len < sizeof(rtattr) || attr.rta_len > size - offset) return;
    fn(attr.rta_type, body + offset + RTA_LENGTH(0), attr.rta_len - RTA_LENGTH(0));
    const size_t step = RTA_ALIGN(attr.rta_len);
    if (step > size - offset) return;
    offset += step;
  }
}

}  // namespace netlink_walk
}  // namespace platform
