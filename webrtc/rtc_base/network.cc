#include "webrtc/rtc_base/network.h"

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/thread.h"

namespace rtc {
namespace {

enum { MSG_UPDATE_NETWORKS = 1 };

IPAddress TruncateIP(const IPAddress& ip, int length) {
  if (ip.family() == AF_INET) {
    if (length <= 0) return IPAddress(static_cast<uint32_t>(0));
    uint32_t v = ip.v4AddressAsHostOrderInteger();
    uint32_t mask = length >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> length);
    return IPAddress(v & mask);
  }
  if (ip.family() == AF_INET6) {
    in6_addr a = ip.ipv6_address();
    for (int i = 0; i < 16; ++i) {
      int bits = length - i * 8;
      if (bits >= 8) continue;
      a.s6_addr[i] = bits <= 0 ? 0 : static_cast<uint8_t>(a.s6_addr[i] & (0xFF << (8 - bits)));
    }
    return IPAddress(a);
  }
  return IPAddress();
}

int CountMaskBits(const sockaddr* mask) {
  if (!mask) return 0;
  const uint8_t* p = nullptr;
  size_t n = 0;
  if (mask->sa_family == AF_INET) {
    p = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr);
    n = 4;
  } else if (mask->sa_family == AF_INET6) {
    p = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
    n = 16;
  }
  int bits = 0;
  for (size_t i = 0; i < n; ++i) bits += __builtin_popcount(p[i]);
  return bits;
}

bool IsLinkLocal(const IPAddress& ip) {
  if (ip.family() == AF_INET) return (ip.v4AddressAsHostOrderInteger() >> 16) == 0xA9FE;
  if (ip.family() == AF_INET6) {
    in6_addr a = ip.ipv6_address();
    return a.s6_addr[0] == 0xFE && (a.s6_addr[1] & 0xC0) == 0x80;
  }
  return false;
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::string();
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

bool StartsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

}  // namespace

Network::Network(const std::string& name, const std::string& description,
                 const IPAddress& prefix, int prefix_length, AdapterType type)
    : name_(name),
      description_(description),
      prefix_(prefix),
      prefix_length_(prefix_length),
      type_(type) {}

Network::~Network() = default;

std::string Network::key() const {
  std::ostringstream os;
  os << name_ << "%" << prefix_.ToString() << "/" << prefix_length_;
  return os.str();
}

IPAddress Network::GetBestIP() const {
  if (ips_.empty()) return IPAddress();
  if (prefix_.family() == AF_INET6) {
    for (const IPAddress& ip : ips_) {
      if (!IsLinkLocal(ip)) return ip;
    }
  }
  return ips_.front();
}

bool Network::SetIPs(const std::vector<IPAddress>& ips, bool already_changed) {
  bool changed = already_changed || ips.size() != ips_.size();
  if (!changed) {
    for (const IPAddress& ip : ips) {
      if (std::find(ips_.begin(), ips_.end(), ip) == ips_.end()) {
        changed = true;
        break;
      }
    }
  }
  ips_ = ips;
  return changed;
}

void Network::set_type(AdapterType type) {
  if (type_ == type) return;
  type_ = type;
  SignalTypeChanged(this);
}

uint16_t Network::GetCost() const {
  switch (type_) {
    case ADAPTER_TYPE_ETHERNET:
    case ADAPTER_TYPE_LOOPBACK:
      return kNetworkCostMin;
    case ADAPTER_TYPE_WIFI:
      return kNetworkCostLow;
    case ADAPTER_TYPE_CELLULAR:
      return kNetworkCostHigh;
    default:
      return kNetworkCostUnknown;
  }
}

std::string Network::ToString() const {
  std::ostringstream os;
  os << "Net[" << name_ << ":" << prefix_.ToSensitiveString() << "/" << prefix_length_ << ":"
     << AdapterTypeToString(type_) << ":id=" << id_ << "]";
  return os.str();
}

void NetworkManager::GetAnyAddressNetworks(std::vector<const Network*>* networks) {
  if (!ipv4_any_) {
    ipv4_any_ = std::make_unique<Network>("any", "any", GetAnyIP(AF_INET), 0, ADAPTER_TYPE_ANY);
    ipv4_any_->AddIP(GetAnyIP(AF_INET));
  }
  if (!ipv6_any_) {
    ipv6_any_ = std::make_unique<Network>("any", "any", GetAnyIP(AF_INET6), 0, ADAPTER_TYPE_ANY);
    ipv6_any_->AddIP(GetAnyIP(AF_INET6));
  }
  networks->push_back(ipv4_any_.get());
  networks->push_back(ipv6_any_.get());
}

bool NetworkManager::GetDefaultLocalAddress(int, IPAddress*) const { return false; }

NetworkManagerBase::NetworkManagerBase() = default;
NetworkManagerBase::~NetworkManagerBase() = default;

void NetworkManagerBase::GetNetworks(std::vector<const Network*>* networks) const {
  networks->clear();
  for (Network* n : networks_) networks->push_back(n);
}

bool NetworkManagerBase::GetDefaultLocalAddress(int family, IPAddress* ipaddr) const {
  const IPAddress& ip = family == AF_INET ? default_local_ipv4_ : default_local_ipv6_;
  if ((family != AF_INET && family != AF_INET6) || ip.family() != family) return false;
  *ipaddr = ip;
  return true;
}

void NetworkManagerBase::set_default_local_addresses(const IPAddress& ipv4,
                                                     const IPAddress& ipv6) {
  default_local_ipv4_ = ipv4;
  default_local_ipv6_ = ipv6;
}

void NetworkManagerBase::MergeNetworkList(std::vector<std::unique_ptr<Network>> list,
                                          bool* changed) {
  *changed = false;
  // Fold networks of the same key (several addresses of one prefix).
  std::map<std::string, std::unique_ptr<Network>> merged;
  std::vector<std::string> order;
  for (auto& net : list) {
    std::string key = net->key();
    auto it = merged.find(key);
    if (it == merged.end()) {
      order.push_back(key);
      merged[key] = std::move(net);
    } else {
      for (const IPAddress& ip : net->GetIPs()) it->second->AddIP(ip);
    }
  }
  std::vector<Network*> new_networks;
  for (const std::string& key : order) {
    std::unique_ptr<Network>& fresh = merged[key];
    auto existing = networks_map_.find(key);
    if (existing == networks_map_.end()) {
      fresh->set_id(next_id_++);
      Network* raw = fresh.get();
      networks_map_[key] = std::move(fresh);
      new_networks.push_back(raw);
      *changed = true;
    } else {
      Network* net = existing->second.get();
      if (net->SetIPs(fresh->GetIPs(), false)) *changed = true;
      if (net->type() != fresh->type()) {
        net->set_type(fresh->type());
        *changed = true;
      }
      if (!net->active()) *changed = true;
      new_networks.push_back(net);
    }
  }
  for (auto& kv : networks_map_) {
    bool present = std::find(new_networks.begin(), new_networks.end(), kv.second.get()) !=
                   new_networks.end();
    if (!present && kv.second->active()) *changed = true;
    kv.second->set_active(present);
  }
  if (new_networks.size() != networks_.size()) *changed = true;
  networks_ = std::move(new_networks);
}

BasicNetworkManager::BasicNetworkManager() = default;

BasicNetworkManager::~BasicNetworkManager() { StopMonitor(); }

AdapterType BasicNetworkManager::GetAdapterTypeFromName(const std::string& name, unsigned flags,
                                                        const std::string& root) {
  if (flags & IFF_LOOPBACK) return ADAPTER_TYPE_LOOPBACK;
  const std::string dir = root + "/" + name;
  std::string uevent = ReadFileText(dir + "/uevent");
  if (uevent.find("DEVTYPE=wlan") != std::string::npos) return ADAPTER_TYPE_WIFI;
  if (uevent.find("DEVTYPE=wwan") != std::string::npos) return ADAPTER_TYPE_CELLULAR;
  if (!ReadFileText(dir + "/wireless/.").empty() ||
      std::ifstream(dir + "/phy80211/name").good())
    return ADAPTER_TYPE_WIFI;
  if (StartsWith(name, "wwan") || StartsWith(name, "rmnet") || StartsWith(name, "ccmni"))
    return ADAPTER_TYPE_CELLULAR;
  if (StartsWith(name, "tun") || StartsWith(name, "tap") || StartsWith(name, "wg") ||
      StartsWith(name, "ppp") || StartsWith(name, "ipsec") ||
      std::ifstream(dir + "/tun_flags").good())
    return ADAPTER_TYPE_VPN;
  if (StartsWith(name, "wlan") || StartsWith(name, "wl")) return ADAPTER_TYPE_WIFI;
  std::string type = ReadFileText(dir + "/type");
  if (!type.empty() && std::atoi(type.c_str()) == 1) return ADAPTER_TYPE_ETHERNET;
  if (StartsWith(name, "eth") || StartsWith(name, "en")) return ADAPTER_TYPE_ETHERNET;
  return ADAPTER_TYPE_UNKNOWN;
}

void BasicNetworkManager::StartUpdating() {
  thread_ = Thread::Current();
  if (start_count_++ == 0) {
    sent_first_update_ = false;
    StartMonitor();
    if (thread_) thread_->Post(RTC_FROM_HERE, this, MSG_UPDATE_NETWORKS);
  } else if (sent_first_update_ && thread_) {
    // A later starter still hears the current networks.
    thread_->PostTask([this] { SignalNetworksChanged(); });
  }
}

void BasicNetworkManager::StopUpdating() {
  if (start_count_ == 0) return;
  if (--start_count_ == 0) {
    StopMonitor();
    if (thread_) thread_->Clear(this);
  }
}

void BasicNetworkManager::UpdateNetworksOnce() {
  if (thread_) thread_->Post(RTC_FROM_HERE, this, MSG_UPDATE_NETWORKS);
}

void BasicNetworkManager::OnMessage(Message* msg) {
  if (msg->message_id == MSG_UPDATE_NETWORKS) UpdateNetworks();
}

void BasicNetworkManager::UpdateNetworks() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    RTC_LOG(LS_ERROR) << "getifaddrs failed: " << errno;
    SignalError();
    return;
  }
  std::vector<std::unique_ptr<Network>> networks;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_addr || !(it->ifa_flags & IFF_UP)) continue;
    int family = it->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    IPAddress ip;
    int scope = 0;
    if (family == AF_INET) {
      ip = IPAddress(reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr);
    } else {
      auto* sa6 = reinterpret_cast<sockaddr_in6*>(it->ifa_addr);
      ip = IPAddress(sa6->sin6_addr);
      scope = static_cast<int>(sa6->sin6_scope_id);
    }
    int bits = CountMaskBits(it->ifa_netmask);
    AdapterType type = GetAdapterTypeFromName(it->ifa_name, it->ifa_flags, "/sys/class/net");
    auto net = std::make_unique<Network>(it->ifa_name, it->ifa_name, TruncateIP(ip, bits), bits,
                                         type);
    net->set_scope_id(scope);
    net->AddIP(ip);
    networks.push_back(std::move(net));
  }
  freeifaddrs(list);
  bool changed = false;
  MergeNetworkList(std::move(networks), &changed);
  if (changed || !sent_first_update_) {
    sent_first_update_ = true;
    SignalNetworksChanged();
  }
}

void BasicNetworkManager::StartMonitor() {
  if (monitor_.joinable() || !thread_) return;
  netlink_fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (netlink_fd_ < 0) return;
  sockaddr_nl addr = {};
  addr.nl_family = AF_NETLINK;
  addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  if (bind(netlink_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      pipe2(wake_pipe_, O_CLOEXEC) != 0) {
    close(netlink_fd_);
    netlink_fd_ = -1;
    return;
  }
  Thread* target = thread_;
  int fd = netlink_fd_;
  int wake = wake_pipe_[0];
  monitor_ = std::thread([this, target, fd, wake] {
    char buf[8192];
    for (;;) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      if (fds[0].revents & POLLIN) {
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) continue;
        // Any link or address message means the networks may have changed.
        target->Post(RTC_FROM_HERE, this, MSG_UPDATE_NETWORKS);
      }
    }
  });
}

void BasicNetworkManager::StopMonitor() {
  if (monitor_.joinable()) {
    char c = 0;
    (void)!write(wake_pipe_[1], &c, 1);
    monitor_.join();
  }
  for (int* fd : {&netlink_fd_, &wake_pipe_[0], &wake_pipe_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

}  // namespace rtc
