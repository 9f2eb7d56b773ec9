// Gathers local candidates on every usable network, in three phases per
// network (UDP, relay, TCP), optionally through a SOCKS5 UDP relay.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "p2p/base/packet_socket_factory.h"
#include "p2p/base/port_allocator.h"
#include "p2p/client/relay_port_factory_interface.h"
#include "webrtc/rtc_base/message_handler.h"
#include "webrtc/rtc_base/network.h"

namespace rtc {
class AsyncPacketSocket;
class AsyncSocks5ProxySocket;
class Thread;
}  // namespace rtc

namespace cricket {

class AllocationSequence;
class UDPPort;

class BasicPortAllocator : public PortAllocator {
 public:
  explicit BasicPortAllocator(rtc::NetworkManager* network_manager);
  BasicPortAllocator(rtc::NetworkManager* network_manager,
                     rtc::PacketSocketFactory* socket_factory,
                     const ServerAddresses& stun_servers = ServerAddresses());
  // Relay ports come from `relay_port_factory` (not owned; null: an owned
  // TurnPortFactory).
  BasicPortAllocator(rtc::NetworkManager* network_manager,
                     rtc::PacketSocketFactory* socket_factory,
                     RelayPortFactoryInterface* relay_port_factory);
  // One relay configuration (type 0) of the non-empty relay addresses, with
  // the protocols UDP, TCP and TLS in that order.
  BasicPortAllocator(rtc::NetworkManager* network_manager, const ServerAddresses& stun_servers,
                     const rtc::SocketAddress& relay_udp, const rtc::SocketAddress& relay_tcp,
                     const rtc::SocketAddress& relay_tls);
  // Discards the candidate pool first.
  ~BasicPortAllocator() override;

  // Adapter types whose networks are not used (loopback by default).
  void SetNetworkIgnoreMask(int mask) { network_ignore_mask_ = mask; }
  int network_ignore_mask() const { return network_ignore_mask_; }
#if defined(CORVANE_TEST_HOOKS)
  // Test builds only: use loopback networks too.
  void AllowLoopbackNetworksForTesting() { network_ignore_mask_ = 0; }
#endif

  rtc::NetworkManager* network_manager() const override { return network_manager_; }
  rtc::PacketSocketFactory* socket_factory() const { return socket_factory_; }
  RelayPortFactoryInterface* relay_port_factory() const { return relay_port_factory_; }

 protected:
  PortAllocatorSession* CreateSessionInternal(const std::string& content_name, int component,
                                              const std::string& ice_ufrag,
                                              const std::string& ice_pwd) override;

 private:
  rtc::NetworkManager* network_manager_;
  rtc::PacketSocketFactory* socket_factory_ = nullptr;
  int network_ignore_mask_ = rtc::ADAPTER_TYPE_LOOPBACK;
  std::unique_ptr<RelayPortFactoryInterface> owned_relay_port_factory_ =
      std::make_unique<TurnPortFactory>();
  RelayPortFactoryInterface* relay_port_factory_ = owned_relay_port_factory_.get();
};

// The servers and credentials of one gathering run.
struct PortConfiguration {
  PortConfiguration(const ServerAddresses& stun_servers, const std::string& username,
                    const std::string& password, const rtc::ProxyInfo& proxy);
  ServerAddresses StunServers() const;

  rtc::SocketAddress stun_address;
  ServerAddresses stun_servers;
  std::string username;
  std::string password;
  rtc::ProxyInfo proxy;
  std::vector<RelayServerConfig> relays;
};

class BasicPortAllocatorSession : public PortAllocatorSession, public rtc::MessageHandler {
 public:
  BasicPortAllocatorSession(BasicPortAllocator* allocator, const std::string& content_name,
                            int component, const std::string& ice_ufrag,
                            const std::string& ice_pwd);
  ~BasicPortAllocatorSession() override;

  BasicPortAllocator* allocator() const { return allocator_; }
  rtc::Thread* network_thread() const { return network_thread_; }
  rtc::PacketSocketFactory* socket_factory() const { return socket_factory_; }
  uint32_t candidate_filter() const { return candidate_filter_; }

  void SetCandidateFilter(uint32_t filter) override;
  void StartGettingPorts() override;
  void StopGettingPorts() override;
  bool IsGettingPorts() override { return state_ == SessionState::RUNNING; }
  void ClearGettingPorts() override;
  bool IsCleared() const override { return state_ == SessionState::CLEARED; }
  bool IsStopped() const override { return state_ == SessionState::STOPPED; }
  void RegatherOnFailedNetworks() override;
  void RegatherOnAllNetworks() override;
  void SetStunKeepaliveIntervalForReadyPorts(const std::optional<int>& interval) override;
  std::vector<Port*> ReadyPorts() const override;
  std::vector<Candidate> ReadyCandidates() const override;
  bool CandidatesAllocationDone() const override;
  void PruneAllPorts() override;
  void set_generation(uint32_t generation) override;
  void set_destroy_on_last_connection(bool v) override;
  void OnMessage(rtc::Message* msg) override;

  // Used by the sequences.
  void AddAllocatedPort(Port* port, AllocationSequence* seq, bool prepare_address);
  void OnSequenceComplete(AllocationSequence* seq);
  bool CheckCandidateFilter(const Candidate& c) const;
  static bool IsAllowedByCandidateFilter(const Candidate& c, uint32_t filter);

  // Networks that pass the filters (see the .cc), in the order used.
  std::vector<const rtc::Network*> GetNetworks();

 private:
  enum class SessionState { CLEARED, RUNNING, STOPPED };

  class PortData {
   public:
    enum State { STATE_INPROGRESS = 0, STATE_COMPLETE = 1, STATE_ERROR = 2, STATE_PRUNED = 3 };
    PortData(Port* port, AllocationSequence* seq) : port_(port), sequence_(seq) {}
    Port* port() const { return port_; }
    AllocationSequence* sequence() const { return sequence_; }
    bool has_pairable_candidate() const { return has_pairable_candidate_; }
    void set_has_pairable_candidate(bool v) { has_pairable_candidate_ = v; }
    State state() const { return state_; }
    void set_state(State s) { state_ = s; }
    bool ready() const { return has_pairable_candidate_ && state_ != STATE_ERROR && state_ != STATE_PRUNED; }
    bool inprogress() const { return state_ == STATE_INPROGRESS; }
    bool complete() const { return state_ == STATE_COMPLETE; }
    bool error() const { return state_ == STATE_ERROR; }
    bool pruned() const { return state_ == STATE_PRUNED; }

   private:
    Port* port_;
    AllocationSequence* sequence_;
    bool has_pairable_candidate_ = false;
    State state_ = STATE_INPROGRESS;
  };

  void UpdateIceParametersInternal() override;
  // Prunes the TURN ports of `newly_ready`'s network that rank below the
  // best ready one; true when `newly_ready` itself was pruned.
  bool PruneTurnPorts(Port* newly_ready);
  void GetPortConfigurations();
  void ConfigReady(std::unique_ptr<PortConfiguration> config);
  void AllocatePorts();
  void DoAllocate(bool disable_equivalent_phases);
  void OnNetworksChanged();
  void OnAllocationSequenceObjectsCreated();
  void OnCandidateReady(Port* port, const Candidate& c);
  void OnPortComplete(Port* port);
  void OnPortError(Port* port);
  void OnPortDestroyed(Port* port);
  void MaybeSignalCandidatesAllocationDone();
  void RemovePortsAndCandidates(const std::vector<const rtc::Network*>& networks);
  void Regather(const std::vector<const rtc::Network*>& networks, bool disable_equivalent,
                IceRegatheringReason reason);
  PortData* FindPort(Port* port);
  bool CandidatePairable(const Candidate& c, const Port* port) const;
  Candidate SanitizeCandidate(const Candidate& c) const;
  std::vector<const rtc::Network*> GetFailedNetworks();
  void DeleteEndedSequences();

  BasicPortAllocator* allocator_;
  rtc::Thread* network_thread_;
  std::unique_ptr<rtc::PacketSocketFactory> owned_socket_factory_;
  rtc::PacketSocketFactory* socket_factory_;
  uint32_t candidate_filter_ = CF_ALL;
  SessionState state_ = SessionState::CLEARED;
  bool network_manager_started_ = false;
  bool allocation_started_ = false;
  bool allocation_sequences_created_ = false;
  std::vector<std::unique_ptr<PortConfiguration>> configs_;
  std::vector<AllocationSequence*> sequences_;
  std::vector<PortData> ports_;
  // Ports taken out of the session by regathering or a network change that
  // have not destroyed themselves yet; deleted with the session.
  std::vector<Port*> removed_ports_;
  std::optional<int> stun_keepalive_interval_;
};

// Gathering on one network.
class AllocationSequence : public rtc::MessageHandler, public sigslot::has_slots<> {
 public:
  enum State { kInit = 0, kRunning = 1, kStopped = 2, kCompleted = 3 };
  enum { kPhaseUdp = 0, kPhaseRelay = 1, kPhaseTcp = 2, kNumPhases = 3 };

  AllocationSequence(BasicPortAllocatorSession* session, const rtc::Network* network,
                     PortConfiguration* config, uint32_t flags);
  ~AllocationSequence() override;

  void Init();
  void Start();
  void Stop();
  State state() const { return state_; }
  const rtc::Network* network() const { return network_; }
  const rtc::IPAddress& ip() const { return ip_; }
  PortConfiguration* config() const { return config_; }
  bool network_failed() const { return network_failed_; }
  void set_network_failed() { network_failed_ = true; }
  bool HoldsPorts() const { return udp_port_ != nullptr || !relay_ports_.empty(); }
  void DisableEquivalentPhases(const rtc::Network* network, PortConfiguration* config,
                               uint32_t* flags);
  void OnPortDestroyed(Port* port);
  rtc::AsyncPacketSocket* udp_socket() const { return udp_socket_.get(); }
  rtc::AsyncSocks5ProxySocket* socks5_socket() const { return socks5_socket_.get(); }

  void OnMessage(rtc::Message* msg) override;

  sigslot::signal1<AllocationSequence*> SignalPortAllocationComplete;

 private:
  void CreateUDPPorts();
  void CreateStunPorts();
  void CreateRelayPorts();
  void CreateTCPPorts();
  void InitSocks5UdpProxy();
  void OnSocks5Bound(rtc::AsyncSocks5ProxySocket* socket, const rtc::SocketAddress& relay);
  void OnReadPacket(rtc::AsyncPacketSocket* socket, const char* data, size_t size,
                    const rtc::SocketAddress& remote_addr, const int64_t& packet_time_us);
  bool IsFlagSet(uint32_t flag) const { return (flags_ & flag) != 0; }

  BasicPortAllocatorSession* session_;
  const rtc::Network* network_;
  rtc::IPAddress ip_;
  PortConfiguration* config_;
  uint32_t flags_;
  State state_ = kInit;
  int phase_ = 0;
  std::unique_ptr<rtc::AsyncPacketSocket> udp_socket_;
  std::unique_ptr<rtc::AsyncSocks5ProxySocket> socks5_socket_;
  UDPPort* udp_port_ = nullptr;
  std::vector<Port*> relay_ports_;
  bool network_failed_ = false;
};

}  // namespace cricket
