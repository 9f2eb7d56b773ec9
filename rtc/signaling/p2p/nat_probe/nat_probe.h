// NAT probing: the types shared by the prober, its two probe sessions and
// their owner. The prober classifies how the local NAT maps (same public
// address for every destination or not) and filters (which senders may
// answer) UDP traffic, with STUN Binding Requests against a probe server
// that has two IP addresses and two ports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "webrtc/rtc_base/socket_address.h"

namespace rtc {
class NetworkManager;
class PacketSocketFactory;
class Thread;
}  // namespace rtc

namespace vedodado {

class TaskQueue;

namespace nat_probe {

// STUN attributes of the probe exchange (comprehension-optional range).
constexpr uint16_t kStunAttrOrigin = 0x802F;
constexpr uint16_t STUN_ATTR_REPLY_FROM = 0x8031;
// The ORIGIN text every probe request carries.
extern const char kProbeOrigin[];

enum NatBehaviorType : int32_t {
  kNatUnknown = 0,
  kNatNone = 1,
  kNatEndpointIndependent = 2,
  kNatAddressDependent = 3,
  kNatAddressPortDependent = 4,
};
const char* NatBehaviorName(int32_t type);
// Codes of the NAT probe report: 0, 4, 1, 2, 3.
int32_t NatBehaviorReportCode(int32_t type);

struct NatProbeResult {
  int32_t type = kNatUnknown;
  rtc::SocketAddress local_address;
};

struct NatProbeServerInfo {
  std::string ips[2];
  uint16_t ports[2] = {0, 0};
};

struct NatProbeConfig {
  NatProbeServerInfo server;
  uint16_t min_port = 0;
  uint16_t max_port = 0;
  int32_t unused = 0;
  int32_t probe_timeout_ms = 0;
  bool SinglePort() const { return min_port == max_port && min_port != 0; }
  bool Valid() const;
  std::string ToString() const;
};

class NatProberObserver {
 public:
  virtual ~NatProberObserver() = default;
  virtual void OnMappingProbeSuccess(const NatProbeResult& result) = 0;
  virtual void OnFilterProbeSuccess(const NatProbeResult& result) = 0;
  virtual void OnProbeError(const std::string& reason) = 0;
};

class NatMappingProbeObserver {
 public:
  virtual ~NatMappingProbeObserver() = default;
  virtual void OnMappingProbeSuccess(const NatProbeResult& result) = 0;
};

class NatFilterProbeObserver {
 public:
  virtual ~NatFilterProbeObserver() = default;
  virtual void OnFilterProbeSuccess(const NatProbeResult& result) = 0;
};

// Runs on the owner's task queue; its sessions report there.
class NatProber {
 public:
  virtual ~NatProber() = default;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void SetConfig(const NatProbeConfig& config) = 0;
  virtual void SetObserver(NatProberObserver* observer) = 0;
};

class NatProberFactory {
 public:
  virtual ~NatProberFactory() = default;
  virtual std::unique_ptr<NatProber> Create(std::shared_ptr<TaskQueue> queue,
                                            rtc::Thread* network_thread,
                                            rtc::NetworkManager* network_manager,
                                            rtc::PacketSocketFactory* socket_factory);
};

}  // namespace nat_probe
}  // namespace vedodado
