// Local networks (adapters with their addresses) and their enumeration.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "webrtc/rtc_base/adapter_type.h"
#include "webrtc/rtc_base/ip_address.h"
#include "webrtc/rtc_base/message_handler.h"
#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"

namespace rtc {

class Thread;

// Network cost by adapter type (lower is cheaper).
constexpr uint16_t kNetworkCostMin = 0;
constexpr uint16_t kNetworkCostLow = 10;
constexpr uint16_t kNetworkCostUnknown = 50;
constexpr uint16_t kNetworkCostHigh = 900;

// One network adapter with the addresses of one prefix.
class Network {
 public:
  Network(const std::string& name, const std::string& description,
          const IPAddress& prefix, int prefix_length, AdapterType type = ADAPTER_TYPE_UNKNOWN);
  ~Network();

  const std::string& name() const { return name_; }
  const std::string& description() const { return description_; }
  const IPAddress& prefix() const { return prefix_; }
  int prefix_length() const { return prefix_length_; }
  // name "%" prefix "/" length: identifies the network across enumerations.
  std::string key() const;

  // The first global address, else the first address; none without one.
  IPAddress GetBestIP() const;
  const std::vector<IPAddress>& GetIPs() const { return ips_; }
  void AddIP(const IPAddress& ip) { ips_.push_back(ip); }
  // True when the address list changed.
  bool SetIPs(const std::vector<IPAddress>& ips, bool already_changed);

  AdapterType type() const { return type_; }
  void set_type(AdapterType type);
  AdapterType underlying_type_for_vpn() const { return underlying_type_for_vpn_; }
  uint16_t GetCost() const;

  uint16_t id() const { return id_; }
  void set_id(uint16_t id) { id_ = id; }
  int preference() const { return preference_; }
  void set_preference(int preference) { preference_ = preference; }
  bool active() const { return active_; }
  void set_active(bool active) { active_ = active; }
  int scope_id() const { return scope_id_; }
  void set_scope_id(int id) { scope_id_ = id; }

  // "Net[" name ":" masked prefix "/" length ":" type name ":id=" id "]"
  std::string ToString() const;

  sigslot::signal1<const Network*> SignalTypeChanged;

 private:
  std::string name_;
  std::string description_;
  IPAddress prefix_;
  int prefix_length_;
  std::vector<IPAddress> ips_;
  AdapterType type_;
  AdapterType underlying_type_for_vpn_ = ADAPTER_TYPE_UNKNOWN;
  uint16_t id_ = 0;
  int preference_ = 0;
  bool active_ = true;
  int scope_id_ = 0;
};

// Enumerates networks and reports changes (on the thread that started it).
class NetworkManager {
 public:
  enum EnumerationPermission {
    ENUMERATION_ALLOWED,
    ENUMERATION_BLOCKED,
  };

  virtual ~NetworkManager() = default;

  // Starts enumeration; SignalNetworksChanged follows once networks are known.
  virtual void StartUpdating() = 0;
  virtual void StopUpdating() = 0;
  // Networks known now; owned by the manager, valid until the next change.
  virtual void GetNetworks(std::vector<const Network*>* networks) const = 0;
  // The any-address networks (0.0.0.0 and ::).
  virtual void GetAnyAddressNetworks(std::vector<const Network*>* networks);
  virtual EnumerationPermission enumeration_permission() const { return ENUMERATION_ALLOWED; }
  // Re-enumerates now.
  virtual void UpdateNetworksOnce() {}
  // The address the system would use towards the internet for `family`;
  // false when unknown.
  virtual bool GetDefaultLocalAddress(int family, IPAddress* ipaddr) const;

  sigslot::signal0<> SignalNetworksChanged;
  sigslot::signal0<> SignalError;

 private:
  std::unique_ptr<Network> ipv4_any_;
  std::unique_ptr<Network> ipv6_any_;
};

// Keeps the list of networks and merges new enumerations into it.
class NetworkManagerBase : public NetworkManager {
 public:
  NetworkManagerBase();
  ~NetworkManagerBase() override;

  void GetNetworks(std::vector<const Network*>* networks) const override;
  bool GetDefaultLocalAddress(int family, IPAddress* ipaddr) const override;
  // Either address may be the empty address (unknown).
  void set_default_local_addresses(const IPAddress& ipv4, const IPAddress& ipv6);

 protected:
  // Takes the new list; sets `changed` when networks appeared, went or
  // changed addresses. Networks keep their identity (pointer) across merges;
  // vanished ones stay allocated but inactive.
  void MergeNetworkList(std::vector<std::unique_ptr<Network>> list, bool* changed);

 private:
  std::vector<Network*> networks_;
  std::map<std::string, std::unique_ptr<Network>> networks_map_;
  uint16_t next_id_ = 1;
  IPAddress default_local_ipv4_;
  IPAddress default_local_ipv6_;
};

// Enumerates with getifaddrs; watches rtnetlink for changes. Adapter types
// come from /sys/class/net.
class BasicNetworkManager : public NetworkManagerBase, public MessageHandler {
 public:
  BasicNetworkManager();
  ~BasicNetworkManager() override;

  void StartUpdating() override;
  void StopUpdating() override;
  void UpdateNetworksOnce() override;
  void OnMessage(Message* msg) override;

  // Adapter type of an interface from its name and flags (and /sys/class/net).
  static AdapterType GetAdapterTypeFromName(const std::string& name, unsigned flags,
                                            const std::string& sys_class_net_root);

 private:
  void UpdateNetworks();
  void StartMonitor();
  void StopMonitor();

  Thread* thread_ = nullptr;
  int start_count_ = 0;
  bool sent_first_update_ = false;
  int netlink_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::thread monitor_;
};

}  // namespace rtc
