#include "platform/wireless_link.h"

#include <linux/genetlink.h>
#include <linux/nl80211.h>
#include <sys/socket.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/netlink_walk.h"

namespace platform {

using netlink_walk::ForEachAttribute;
using netlink_walk::ForEachMessage;

namespace {

constexpr size_t kWirelessLinkReceiveBuffer = 32768;

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::string text(65536, '\0');
  in.read(&text[0], static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

// Sends one generic-netlink request and collects the reply datagrams up to
// the end of the dump or the first acknowledgement.
bool Transact(NetlinkTransport* transport, uint16_t type, uint16_t flags, uint8_t cmd,
              const std::vector<uint8_t>& attrs, uint32_t seq, std::vector<uint8_t>* reply) {
  std::vector<uint8_t> request(NLMSG_LENGTH(GENL_HDRLEN), 0);
  request.insert(request.end(), attrs.begin(), attrs.end());
  nlmsghdr header{};
  header.nlmsg_len = static_cast<uint32_t>(request.size());
  header.nlmsg_type = type;
  header.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | flags);
  header.nlmsg_seq = seq;
  std::memcpy(request.data(), &header, sizeof(header));
  genlmsghdr genl{};
  genl.cmd = cmd;
  genl.version = 1;
  std::memcpy(request.data() + NLMSG_HDRLEN, &genl, sizeof(genl));
  if (!transport->Send(request.data(), request.size())) return false;
  std::vector<uint8_t> buffer(kWirelessLinkReceiveBuffer);
  for (int datagrams = 0; datagrams < 1024; ++datagrams) {
    const ssize_t got = transport->Receive(buffer.data(), buffer.size(), 1000);
    if (got <= 0) return false;
    const size_t size = static_cast<size_t>(got);
    reply->insert(reply->end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(size));
    bool end = (flags & NLM_F_DUMP) == 0;
    ForEachMessage(buffer.data(), size, [&end](const nlmsghdr& h, const uint8_t*, size_t) {
      if (h.nlmsg_type == NLMSG_DONE || h.nlmsg_type == NLMSG_ERROR) end = true;
      return true;
    });
    if (end) return true;
  }
  return false;
}

void AppendAttribute(std::vector<uint8_t>* out, uint16_t type, const void* data, size_t size) {
  nlattr attr{};
  attr.nla_len = static_cast<uint16_t>(NLA_HDRLEN + size);
  attr.nla_type = type;
  const size_t start = out->size();
  out->resize(start + NLA_ALIGN(NLA_HDRLEN + size), 0);
  std::memcpy(out->data() + start, &attr, sizeof(attr));
  std::memcpy(out->data() + start + NLA_HDRLEN, data, size);
}

class GenericNetlinkSocket : public NetlinkTransport {
 public:
  explicit GenericNetlinkSocket(int fd) : fd_(fd) {}
  ~GenericNetlinkSocket() override { ::close(fd_); }
  bool Send(const void* data, size_t size) override {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(fd_, data, size, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) ==
           static_cast<ssize_t>(size);
  }
  ssize_t Receive(uint8_t* buffer, size_t capacity, int timeout_ms) override {
    timeval tv{};
    if (timeout_ms <= 0) timeout_ms = 1;
    tv.tv_sec = timeout_ms / 1000;
    tv.tv_usec = (timeout_ms % 1000) * 1000;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    for (;;) {
      sockaddr_nl from{};
      socklen_t from_len = sizeof(from);
      const ssize_t got = ::recvfrom(fd_, buffer, capacity, 0,
                                     reinterpret_cast<sockaddr*>(&from), &from_len);
      if (got < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
      if (from.nl_pid != 0) continue;
      return got;
    }
  }
  void Interrupt() override {}

 private:
  int fd_;
};

}  // namespace

std::vector<WirelessLink> ParseProcNetWireless(const std::string& text) {
  std::vector<WirelessLink> links;
  std::istringstream in(text);
  std::string line;
  int row = 0;
  while (std::getline(in, line)) {
    if (row++ < 2) continue;  // two header lines
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    WirelessLink link;
    const size_t begin = line.find_first_not_of(' ');
    if (begin == std::string::npos || begin >= colon) continue;
    link.interface_name = line.substr(begin, colon - begin);
    std::istringstream fields(line.substr(colon + 1));
    std::string status, quality, level;
    if (!(fields >> status >> quality >> level)) continue;
    link.quality = static_cast<int32_t>(std::strtol(quality.c_str(), nullptr, 10));
    link.level_dbm = static_cast<int32_t>(std::strtol(level.c_str(), nullptr, 10));
    links.push_back(link);
  }
  return links;
}

bool FindConnectedWireless(const SystemRoot& root, WirelessLink* link, std::string* error) {
  for (const WirelessLink& candidate : ParseProcNetWireless(ReadSmallFile(root.path("/proc/net/wireless")))) {
    if (candidate.interface_name.find('/') != std::string::npos) continue;
    std::string state =
        ReadSmallFile(root.path("/sys/class/net/" + candidate.interface_name + "/operstate"));
    state = state.substr(0, state.find('\n'));
    if (state != "up") continue;
    *link = candidate;
    return true;
  }
  if (error) *error = "no connected wlan";
  return false;
}

std::unique_ptr<NetlinkTransport> OpenGenericNetlink() {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_GENERIC);
  if (fd < 0) return nullptr;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<GenericNetlinkSocket>(fd);
}

bool ParseFamilyId(const uint8_t* data, size_t size, uint16_t* family_id) {
  bool found = false;
  if (!data) return false;
  ForEachMessage(data, size, [&](const nlmsghdr& h, const uint8_t* body, size_t length) {
    if (h.nlmsg_type != GENL_ID_CTRL) return h.nlmsg_type != NLMSG_DONE;
    ForEachAttribute(body, length, GENL_HDRLEN,
                     [&](uint16_t type, const uint8_t* payload, size_t n) {
                       if ((type & NLA_TYPE_MASK) != CTRL_ATTR_FAMILY_ID || n < 2) return;
                       std::memcpy(family_id, payload, 2);
                       found = true;
                     });
    return !found;
  });
  return found;
}

bool ParseInterfaceFrequency(const uint8_t* data, size_t size, const std::string& ifname,
                             uint32_t* mhz) {
  bool found = false;
  if (!data) return false;
  ForEachMessage(data, size, [&](const nlmsghdr& h, const uint8_t* body, size_t length) {
    if (h.nlmsg_type == NLMSG_DONE || h.nlmsg_type == NLMSG_ERROR) return false;
    if (h.nlmsg_type < NLMSG_MIN_TYPE) return true;
    std::string name;
    uint32_t freq = 0;
    ForEachAttribute(body, length, GENL_HDRLEN,
                     [&](uint16_t type, const uint8_t* payload, size_t n) {
                       type &= NLA_TYPE_MASK;
                       if (type == NL80211_ATTR_IFNAME) {
                         name.assign(reinterpret_cast<const char*>(payload),
                                     strnlen(reinterpret_cast<const char*>(payload), n));
                       } else if (type == NL80211_ATTR_WIPHY_FREQ && n >= 4) {
                         std::memcpy(&freq, payload, 4);
                       }
                     });
    if (name == ifname && freq != 0) {
      *mhz = freq;
      found = true;
      return false;
    }
    return true;
  });
  return found;
}

uint32_t ReadInterfaceFrequencyMhz(NetlinkTransport* transport, const std::string& ifname) {
  if (!transport) return 0;
  static const char kFamily[] = NL80211_GENL_NAME;
  std::vector<uint8_t> attrs;
  AppendAttribute(&attrs, CTRL_ATTR_FAMILY_NAME, kFamily, sizeof(kFamily));
  std::vector<uint8_t> reply;
  if (!Transact(transport, GENL_ID_CTRL, 0, CTRL_CMD_GETFAMILY, attrs, 1, &reply)) return 0;
  uint16_t family = 0;
  if (!ParseFamilyId(reply.data(), reply.size(), &family) || family == 0) return 0;
  reply.clear();
  if (!Transact(transport, family, NLM_F_DUMP, NL80211_CMD_GET_INTERFACE, {}, 2, &reply)) {
    return 0;
  }
  uint32_t mhz = 0;
  return ParseInterfaceFrequency(reply.data(), reply.size(), ifname, &mhz) ? mhz : 0;
}

}  // namespace platform
