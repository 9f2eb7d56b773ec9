// The port-allocator interface: long-lived settings and one gathering run
// (session) per ICE ufrag and password.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "p2p/base/connection_info.h"
#include "p2p/base/port.h"
#include "webrtc/api/candidate.h"
#include "webrtc/rtc_base/proxy_info.h"
#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"

namespace rtc {
class SSLCertificateVerifier;
}  // namespace rtc

namespace rtc {
class NetworkManager;
}

namespace cricket {

using ServerAddresses = std::set<rtc::SocketAddress>;

enum PortAllocatorFlags : uint32_t {
  PORTALLOCATOR_DISABLE_UDP = 0x01,
  PORTALLOCATOR_DISABLE_STUN = 0x02,
  PORTALLOCATOR_DISABLE_RELAY = 0x04,
  PORTALLOCATOR_DISABLE_TCP = 0x08,
  PORTALLOCATOR_ENABLE_IPV6 = 0x40,
  PORTALLOCATOR_ENABLE_SHARED_SOCKET = 0x100,
  PORTALLOCATOR_ENABLE_STUN_RETRANSMIT_ATTRIBUTE = 0x200,
  PORTALLOCATOR_DISABLE_ADAPTER_ENUMERATION = 0x400,
  PORTALLOCATOR_DISABLE_DEFAULT_LOCAL_CANDIDATE = 0x800,
  PORTALLOCATOR_DISABLE_UDP_RELAY = 0x1000,
  PORTALLOCATOR_DISABLE_COSTLY_NETWORKS = 0x2000,
  PORTALLOCATOR_ENABLE_IPV6_ON_WIFI = 0x4000,
  PORTALLOCATOR_ENABLE_ANY_ADDRESS_PORTS = 0x8000,
  PORTALLOCATOR_DISABLE_LINK_LOCAL_NETWORKS = 0x10000,
  PORTALLOCATOR_DISABLE_IPV6_ON_CELLULAR = 0x20000,
};

enum CandidateFilter : uint32_t {
  CF_NONE = 0,
  CF_HOST = 1,
  CF_REFLEXIVE = 2,
  CF_RELAY = 4,
  CF_ALL = 7,
};

enum class IceRegatheringReason {
  NETWORK_CHANGE = 0,
  NETWORK_FAILURE = 1,
  OCCASIONAL_REFRESH = 2,
};

// Credentials and addresses of one relay server.
enum RelayType { RELAY_GTURN = 0, RELAY_TURN = 1 };

struct RelayServerConfig {
  // 0: one relay port for the whole configuration (its first usable
  // address); 1 TURN: one port per address.
  int type = 0;
  std::vector<std::pair<rtc::SocketAddress, ProtocolType>> ports;
  std::string username;
  // Never logged.
  std::string password;
  // Asked about a TLS server the trust store refuses; not owned, not part of
  // the comparison.
  rtc::SSLCertificateVerifier* tls_cert_verifier = nullptr;
  bool operator==(const RelayServerConfig& o) const {
    return type == o.type && ports == o.ports && username == o.username && password == o.password;
  }
};

class PortAllocatorSession : public sigslot::has_slots<> {
 public:
  PortAllocatorSession(const std::string& content_name, int component,
                       const std::string& ice_ufrag, const std::string& ice_pwd, uint32_t flags);
  ~PortAllocatorSession() override;

  uint32_t flags() const { return flags_; }
  void set_flags(uint32_t flags) { flags_ = flags; }
  const std::string& content_name() const { return content_name_; }
  int component() const { return component_; }
  const std::string& ice_ufrag() const { return ice_ufrag_; }
  const std::string& ice_pwd() const { return ice_pwd_; }
  uint32_t generation() const { return generation_; }
  virtual void set_generation(uint32_t generation) { generation_ = generation; }
  bool pooled() const { return pooled_; }

  virtual void SetCandidateFilter(uint32_t filter) = 0;
  virtual void StartGettingPorts() = 0;
  virtual void StopGettingPorts() = 0;
  virtual bool IsGettingPorts() = 0;
  virtual void ClearGettingPorts() = 0;
  virtual bool IsCleared() const { return false; }
  virtual bool IsStopped() const { return false; }
  virtual void RegatherOnFailedNetworks() {}
  virtual void RegatherOnAllNetworks() {}
  virtual void GetCandidateStatsFromReadyPorts(CandidateStatsList* list) const;
  virtual void SetStunKeepaliveIntervalForReadyPorts(const std::optional<int>&) {}
  virtual void set_destroy_on_last_connection(bool v) { destroy_on_last_connection_ = v; }
  bool destroy_on_last_connection() const { return destroy_on_last_connection_; }
  virtual std::vector<Port*> ReadyPorts() const = 0;
  virtual std::vector<Candidate> ReadyCandidates() const = 0;
  virtual bool CandidatesAllocationDone() const = 0;
  virtual void PruneAllPorts() {}

  // Hands a pooled session to its user: new content name, component and ICE
  // credentials for the session and every port it made.
  void SetIceParameters(const std::string& content_name, int component,
                        const std::string& ice_ufrag, const std::string& ice_pwd);

  sigslot::signal2<PortAllocatorSession*, Port*> SignalPortReady;
  sigslot::signal2<PortAllocatorSession*, const std::vector<Port*>&> SignalPortsPruned;
  sigslot::signal2<PortAllocatorSession*, const std::vector<Candidate>&> SignalCandidatesReady;
  sigslot::signal2<PortAllocatorSession*, const std::vector<Candidate>&> SignalCandidatesRemoved;
  sigslot::signal1<PortAllocatorSession*> SignalCandidatesAllocationDone;
  sigslot::signal2<PortAllocatorSession*, IceRegatheringReason> SignalIceRegathering;

 protected:
  uint32_t flags_;
  uint32_t generation_ = 0;
  bool pooled_ = false;
  bool destroy_on_last_connection_ = false;

  virtual void UpdateIceParametersInternal() {}

 private:
  friend class PortAllocator;
  std::string content_name_;
  int component_;
  std::string ice_ufrag_;
  std::string ice_pwd_;
};

class PortAllocator : public sigslot::has_slots<> {
 public:
  PortAllocator();
  ~PortAllocator() override;

  std::unique_ptr<PortAllocatorSession> CreateSession(const std::string& content_name,
                                                      int component,
                                                      const std::string& ice_ufrag,
                                                      const std::string& ice_pwd);
  // The oldest pooled session, re-keyed for its user; none when the pool is
  // empty.
  std::unique_ptr<PortAllocatorSession> TakePooledSession(const std::string& content_name,
                                                          int component,
                                                          const std::string& ice_ufrag,
                                                          const std::string& ice_pwd);
  const PortAllocatorSession* GetPooledSession() const;
  int candidate_pool_size() const { return candidate_pool_size_; }
  size_t pooled_session_count() const { return pooled_sessions_.size(); }
  // Deletes every pooled session.
  void DiscardCandidatePool();
  // Appends the candidates of the pooled sessions' ready ports.
  void GetCandidateStatsFromPooledSessions(CandidateStatsList* list) const;
  // Fixes the pool: from now on configuration changes neither refill nor
  // discard it, and a different pool size is refused.
  void FreezeCandidatePool() { candidate_pool_frozen_ = true; }
  bool candidate_pool_frozen() const { return candidate_pool_frozen_; }

  uint32_t flags() const { return flags_; }
  void set_flags(uint32_t flags) { flags_ = flags; }
  uint16_t min_port() const { return min_port_; }
  uint16_t max_port() const { return max_port_; }
  void SetPortRange(uint16_t min_port, uint16_t max_port) {
    min_port_ = min_port;
    max_port_ = max_port;
  }
  uint32_t candidate_filter() const { return candidate_filter_; }
  // Applies to the sessions made from now on and to the pooled ones.
  void set_candidate_filter(uint32_t filter);
  const ServerAddresses& stun_servers() const { return stun_servers_; }
  const std::vector<RelayServerConfig>& turn_servers() const { return turn_servers_; }
  void SetConfiguration(const ServerAddresses& stun_servers,
                        const std::vector<RelayServerConfig>& turn_servers) {
    SetConfiguration(stun_servers, turn_servers, candidate_pool_size_, prune_turn_ports_);
  }
  // Sets the servers and keeps `candidate_pool_size` sessions gathering ahead
  // of use (on the calling thread). Changed servers discard the pool first.
  // False for a negative pool size, or a changed one once the pool is frozen
  // (nothing changed).
  bool SetConfiguration(const ServerAddresses& stun_servers,
                        const std::vector<RelayServerConfig>& turn_servers,
                        int candidate_pool_size, bool prune_turn_ports);
  const rtc::ProxyInfo& proxy() const { return proxy_; }
  const std::string& user_agent() const { return agent_; }
  void set_proxy(const std::string& agent, const rtc::ProxyInfo& proxy) {
    agent_ = agent;
    proxy_ = proxy;
  }
  int max_ipv6_networks() const { return max_ipv6_networks_; }
  void set_max_ipv6_networks(int n) { max_ipv6_networks_ = n; }
  int step_delay() const { return step_delay_; }
  void set_step_delay(int delay_ms) { step_delay_ = delay_ms; }
  bool prune_turn_ports() const { return prune_turn_ports_; }
  bool allow_tcp_listen() const { return allow_tcp_listen_; }
  void set_allow_tcp_listen(bool v) { allow_tcp_listen_ = v; }

  virtual rtc::NetworkManager* network_manager() const = 0;

 protected:
  virtual PortAllocatorSession* CreateSessionInternal(const std::string& content_name,
                                                      int component,
                                                      const std::string& ice_ufrag,
                                                      const std::string& ice_pwd) = 0;

 private:
  uint32_t flags_ = 0;
  uint16_t min_port_ = 0;
  uint16_t max_port_ = 0;
  uint32_t candidate_filter_ = CF_ALL;
  ServerAddresses stun_servers_;
  std::vector<RelayServerConfig> turn_servers_;
  rtc::ProxyInfo proxy_;
  std::string agent_;
  int max_ipv6_networks_ = 5;
  int step_delay_ = 1000;
  bool prune_turn_ports_ = false;
  bool allow_tcp_listen_ = false;
  int candidate_pool_size_ = 0;
  std::vector<std::unique_ptr<PortAllocatorSession>> pooled_sessions_;
  bool candidate_pool_frozen_ = false;
};

}  // namespace cricket
