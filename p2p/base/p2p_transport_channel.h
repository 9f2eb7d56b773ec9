// The ICE agent for one component of one transport, with a standby pair on
// a second network for redundant sending.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "p2p/base/connection.h"
#include "p2p/base/ice_transport_internal.h"
#include "p2p/base/multi_link_redundancy.h"
#include "p2p/base/port_allocator.h"
#include "p2p/base/regathering_controller.h"
#include "webrtc/rtc_base/async_resolver.h"

namespace rtc {
class Thread;
}

namespace cricket {

class P2PTransportChannel : public IceTransportInternal {
 public:
  // Error kinds of ValidateIceConfig.
  enum class ConfigError { kNone = 0, kInvalidParameter = 3, kInvalidRange = 4 };
  struct ConfigCheck {
    ConfigError kind = ConfigError::kNone;
    std::string message;
    bool ok() const { return kind == ConfigError::kNone; }
  };

  P2PTransportChannel(const std::string& transport_name, int component,
                      PortAllocator* allocator,
                      rtc::AsyncResolverFactory* resolver_factory = nullptr);
  ~P2PTransportChannel() override;

  static ConfigCheck ValidateIceConfig(const IceConfig& config);

  // IceTransportInternal
  const std::string& transport_name() const override { return transport_name_; }
  bool writable() const override { return writable_; }
  bool receiving() const override { return receiving_; }
  int SendPacket(const char* data, size_t len, const rtc::PacketOptions& options,
                 int flags) override;
  int SetOption(rtc::Socket::Option opt, int value) override;
  bool GetOption(rtc::Socket::Option opt, int* value) override;
  int GetError() override { return error_; }
  std::optional<rtc::NetworkRoute> network_route() const override { return network_route_; }
  IceTransportState GetState() const override { return state_; }
  webrtc::IceTransportState GetIceTransportState() const override { return standardized_state_; }
  int component() const override { return component_; }
  IceRole GetIceRole() const override { return ice_role_; }
  void SetIceRole(IceRole role) override;
  void SetIceTiebreaker(uint64_t tiebreaker) override;
  void SetIceParameters(const IceParameters& ice_params) override;
  void SetRemoteIceParameters(const IceParameters& ice_params) override;
  void SetRemoteIceMode(IceMode mode) override { remote_ice_mode_ = mode; }
  void SetIceConfig(const IceConfig& config) override;
  void SetPingIntervalOverride(bool enabled, int interval_ms) override;
  void MaybeStartGathering() override;
  void AddRemoteCandidate(const Candidate& candidate) override;
  void RemoveRemoteCandidate(const Candidate& candidate) override;
  void RemoveAllRemoteCandidates() override { remote_candidates_.clear(); }
  IceGatheringState gathering_state() const override { return gathering_state_; }
  bool GetStats(ConnectionInfos* infos, CandidateStatsList* candidate_stats) override;
  std::optional<int> GetRttEstimate() override;
  const Connection* selected_connection() const override { return selected_connection_; }
  bool strong_writable() const override { return strongly_writable_; }
  void SetMultiLinkConfig(const MultiLinkConfig& config) override;
  MultiLinkConfig GetMultiLinkConfig() const override;

  const IceConfig& config() const { return config_; }
  int DefaultDscpValue() const;
  const std::vector<Connection*>& connections() const { return connections_; }
  const BasicRegatheringController* regathering_controller() const {
    return regathering_controller_.get();
  }
  const Connection* standby_connection() const { return standby_connection_; }
  const std::vector<Port*>& ports() const { return ports_; }
  const std::vector<Port*>& pruned_ports() const { return pruned_ports_; }
  uint64_t tiebreaker() const { return tiebreaker_; }
  std::string ToString() const;

 private:
  struct RemoteCandidate {
    Candidate candidate;
    Port* origin_port;
  };

  rtc::Thread* thread() const { return network_thread_; }
  PortAllocatorSession* allocator_session() const {
    return allocator_sessions_.empty() ? nullptr : allocator_sessions_.back().get();
  }
  // Runs `task` on the network thread unless the channel is gone by then.
  void PostTask(std::function<void()> task, int delay_ms = 0);

  // Gathering, ports, remote candidates and pairs.
  void AddAllocatorSession(std::unique_ptr<PortAllocatorSession> session);
  void OnPortReady(PortAllocatorSession* session, Port* port);
  void OnPortsPruned(PortAllocatorSession* session, const std::vector<Port*>& ports);
  void OnCandidatesReady(PortAllocatorSession* session, const std::vector<Candidate>& candidates);
  void OnCandidatesRemoved(PortAllocatorSession* session,
                           const std::vector<Candidate>& candidates);
  void OnCandidatesAllocationDone(PortAllocatorSession* session);
  void OnUnknownAddress(Port* port, const rtc::SocketAddress& address, ProtocolType proto,
                        StunMessage* stun_msg, const std::string& remote_username,
                        bool port_muxed);
  void OnPortDestroyed(Port* port);
  void OnRoleConflict(Port* port);
  void OnSentPacket(const rtc::SentPacket& sent);
  void OnCandidateResolved(rtc::AsyncResolverInterface* resolver);
  void FinishAddingRemoteCandidate(const Candidate& candidate);
  bool CreateConnections(const Candidate& remote_candidate, Port* origin_port);
  bool CreateConnection(Port* port, const Candidate& remote_candidate, Port* origin_port);
  void AddConnection(Connection* connection);
  bool IsDuplicateRemoteCandidate(const Candidate& candidate) const;
  void RememberRemoteCandidate(const Candidate& candidate, Port* origin_port);
  uint32_t GetRemoteCandidateGeneration(const Candidate& candidate) const;
  const IceParameters* FindRemoteIceFromUfrag(const std::string& ufrag, uint32_t* generation);
  bool IsRemoteCandidatePruned(const Candidate& c) const;
  bool IsPortPruned(const Port* port) const;

  // Connection events.
  void OnReadPacket(Connection* connection, const char* data, size_t len, int64_t packet_time_us);
  void OnConnectionStateChange(Connection* connection);
  void OnConnectionDestroyed(Connection* connection);
  void OnNominated(Connection* connection);
  void OnReadyToSend(Connection* connection);
  void OnConnectionMediaState(Connection* connection, int state, int ms);
  void OnConnectionCheckError(Connection* connection, int code);
  void OnConnectionSendError(Connection* connection, int error);

  // Ranking, switching and pinging.
  bool IsReadyToSend(const Connection* c) const;
  bool PresumedWritable(const Connection* c) const;
  int CompareConnectionStates(const Connection* a, const Connection* b,
                              std::optional<int64_t> threshold, bool* missed) const;
  int CompareCandidatePairNetworks(const Connection* a, const Connection* b) const;
  int CompareConnectionCandidates(const Connection* a, const Connection* b) const;
  int CompareConnections(const Connection* a, const Connection* b,
                         std::optional<int64_t> threshold, bool* missed) const;
  bool ShouldSwitchSelectedConnection(Connection* new_conn, bool* missed) const;
  void RequestSortAndStateUpdate(const std::string& reason);
  void SortConnectionsAndUpdateState(const std::string& reason);
  bool MaybeSwitchSelectedConnection(Connection* new_conn, const std::string& reason);
  void SwitchSelectedConnection(Connection* conn, const std::string& reason);
  void PruneConnections();
  void UpdateState();
  IceTransportState ComputeState() const;
  webrtc::IceTransportState ComputeIceTransportState() const;
  void MaybeStopPortAllocatorSessions();
  void MaybeStartPinging();
  void CheckAndPing();
  bool IsPingable(const Connection* conn, int64_t now) const;
  bool IsBackupConnection(const Connection* conn) const;
  bool WritableConnectionPastPingInterval(const Connection* conn, int64_t now) const;
  int CalculateActiveWritablePingInterval(const Connection* conn, int64_t now) const;
  Connection* FindNextPingableConnection();
  Connection* MostLikelyToWork(Connection* a, Connection* b) const;
  Connection* LeastRecentlyPinged(Connection* a, Connection* b) const;
  void PingConnection(Connection* conn);
  void MarkConnectionPinged(Connection* conn);
  bool GetUseCandidateAttr(Connection* conn, NominationMode mode, IceMode remote_mode) const;
  bool weak() const;
  bool IsNetworkFailureError(int error) const;
  void HandleNetworkFailure();

  // Multi-link.
  bool ShouldSendMultiLink(const rtc::PacketOptions& options) const;
  int SendMultiLinkPacket(const char* data, size_t len, const rtc::PacketOptions& options);
  void OnMultiLinkPacket(Connection* conn, const char* data, size_t len, int64_t packet_time_us);
  void OnCellularEnhancementChanged();
  void ClearStandby(const std::string& message);

  std::string transport_name_;
  int component_;
  PortAllocator* allocator_;
  rtc::AsyncResolverFactory* resolver_factory_;
  rtc::Thread* network_thread_;
  int error_ = 0;
  std::vector<std::unique_ptr<PortAllocatorSession>> allocator_sessions_;
  std::vector<Port*> ports_;
  std::vector<Port*> pruned_ports_;
  std::vector<Connection*> connections_;
  std::set<Connection*> pinged_connections_;
  std::set<Connection*> unpinged_connections_;
  Connection* selected_connection_ = nullptr;
  Connection* standby_connection_ = nullptr;
  std::vector<RemoteCandidate> remote_candidates_;
  bool sort_dirty_ = false;
  bool had_connection_ = false;
  std::map<rtc::Socket::Option, int> options_;
  IceParameters ice_parameters_;
  std::vector<IceParameters> remote_ice_parameters_;
  IceMode remote_ice_mode_ = ICEMODE_FULL;
  IceRole ice_role_ = ICEROLE_UNKNOWN;
  uint64_t tiebreaker_ = 0;
  IceGatheringState gathering_state_ = kIceGatheringNew;
  int64_t last_ping_sent_ms_ = 0;
  IceTransportState state_ = IceTransportState::STATE_INIT;
  webrtc::IceTransportState standardized_state_ = webrtc::IceTransportState::kNew;
  IceConfig config_;
  int last_sent_packet_id_ = -1;
  bool started_pinging_ = false;
  uint32_t nomination_ = 0;
  bool receiving_ = false;
  bool writable_ = false;
  bool strongly_writable_ = false;
  bool has_been_writable_ = false;
  bool unreliable_as_writable_ = false;
  bool ice_switch_fast_when_net_changed_ = false;
  int64_t last_network_refresh_ms_ = 0;
  bool ping_interval_override_enabled_ = false;
  int ping_interval_override_ms_ = 0;
  std::optional<rtc::NetworkRoute> network_route_;
  struct MultiLinkEntry {
    bool has_value = false;
    bool value = false;
    int origin = -1;
  };
  MultiLinkEntry multi_link_[5];
  std::unique_ptr<uint8_t[]> multi_link_send_buffer_;
  uint16_t multi_link_send_seq_ = 0;
  MultiLinkDuplicateWindow multi_link_window_;
  std::vector<std::pair<Candidate, rtc::AsyncResolverInterface*>> resolvers_;
  std::unique_ptr<BasicRegatheringController> regathering_controller_;
  std::shared_ptr<bool> alive_;
};

}  // namespace cricket
