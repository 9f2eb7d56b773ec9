#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "p2p/base/connection_info.h"
#include "p2p/base/multi_link_config.h"
#include "webrtc/api/candidate.h"
#include "webrtc/p2p/base/packet_transport_internal.h"

namespace cricket {

class Connection;

using Candidates = std::vector<Candidate>;

// ICE component ids.
constexpr int ICE_CANDIDATE_COMPONENT_RTP = 1;
constexpr int ICE_CANDIDATE_COMPONENT_RTCP = 2;
constexpr int ICE_CANDIDATE_COMPONENT_DEFAULT = 1;

enum IceRole { ICEROLE_CONTROLLING = 0, ICEROLE_CONTROLLED, ICEROLE_UNKNOWN };
enum IceMode { ICEMODE_FULL = 0, ICEMODE_LITE };

enum IceGatheringState {
  kIceGatheringNew = 0,
  kIceGatheringGathering,
  kIceGatheringComplete,
};

// The channel's own (legacy) state.
enum class IceTransportState {
  STATE_INIT = 0,
  STATE_CONNECTING = 1,
  STATE_COMPLETED = 2,
  STATE_FAILED = 3,
};

enum ContinualGatheringPolicy { GATHER_ONCE = 0, GATHER_CONTINUALLY };

enum class NominationMode {
  REGULAR = 0,
  AGGRESSIVE = 1,
  SEMI_AGGRESSIVE = 2,
};

// Local or remote ICE credentials.
struct IceParameters {
  IceParameters() = default;
  IceParameters(const std::string& ufrag, const std::string& pwd, bool renomination)
      : ufrag(ufrag), pwd(pwd), renomination(renomination) {}

  std::string ufrag;
  std::string pwd;  // never logged
  bool renomination = false;

  bool operator==(const IceParameters& o) const {
    return ufrag == o.ufrag && pwd == o.pwd && renomination == o.renomination;
  }
  bool operator!=(const IceParameters& o) const { return !(*this == o); }
};

// Configuration of an ICE transport. Unset optionals read as the defaults
// below through their getters.
struct IceConfig {
  static constexpr int kDefaultReceivingTimeout = 2500;
  static constexpr int kDefaultBackupPingInterval = 25000;
  static constexpr int kDefaultStableWritablePingInterval = 2500;
  static constexpr int kDefaultWeakOrStabilizingPingInterval = 900;
  static constexpr int kDefaultSocketBuffer = 8192;
  static constexpr int kDefaultRegatherOnFailedInterval = 300000;
  static constexpr int kDefaultReceivingSwitchingDelay = 1000;
  static constexpr int kDefaultStrongPingInterval = 480;
  static constexpr int kDefaultWeakPingInterval = 48;
  static constexpr int kDefaultMinPingInterval = -1;
  static constexpr int kDefaultUnwritableTimeout = 5000;
  static constexpr int kDefaultUnwritableMinChecks = 5;
  static constexpr int kDefaultInactiveTimeout = 6000;
  static constexpr int kDefaultIceMediaTimeout = 0;
  static constexpr int kDefaultStunKeepaliveInterval = 10000;

  IceConfig();
  IceConfig(int receiving_timeout_ms, int backup_connection_ping_interval,
            ContinualGatheringPolicy gathering_policy,
            bool prioritize_most_likely_candidate_pairs,
            int stable_writable_connection_ping_interval_ms,
            bool presume_writable_when_fully_relayed,
            int regather_on_failed_networks_interval_ms,
            int receiving_switching_delay_ms);
  IceConfig(const IceConfig&);
  IceConfig& operator=(const IceConfig&);
  ~IceConfig();

  std::optional<int> receiving_timeout;
  std::optional<int> backup_connection_ping_interval;
  ContinualGatheringPolicy continual_gathering_policy = GATHER_ONCE;
  bool prioritize_most_likely_candidate_pairs = false;
  std::optional<int> stable_writable_connection_ping_interval;
  std::optional<int> weak_or_stabilizing_writable_connection_ping_interval;
  std::optional<int> socket_recv_buffer;
  std::optional<int> socket_send_buffer;
  bool presume_writable_when_fully_relayed = false;
  std::optional<int> regather_on_failed_networks_interval;
  // (min, max) in ms.
  std::optional<std::pair<int, int>> regather_all_networks_interval_range;
  std::optional<int> receiving_switching_delay;
  NominationMode default_nomination_mode = NominationMode::SEMI_AGGRESSIVE;
  std::optional<int> ice_check_interval_strong_connectivity;
  std::optional<int> ice_check_interval_weak_connectivity;
  std::optional<int> ice_check_min_interval;
  std::optional<int> ice_unwritable_timeout;
  std::optional<int> ice_unwritable_min_checks;
  std::optional<int> ice_inactive_timeout;
  std::optional<int> ice_media_timeout;
  std::optional<int> stun_keepalive_interval;
  bool unreliable_as_writable = false;
  std::optional<bool> ice_switch_fast_when_net_changed;
  bool renominate_when_prflx_change = false;
  std::optional<int> network_preference;

  bool continual_gathering() const {
    return continual_gathering_policy != GATHER_ONCE;
  }
  int receiving_timeout_or_default() const;
  int backup_connection_ping_interval_or_default() const;
  int stable_writable_connection_ping_interval_or_default() const;
  int weak_or_stabilizing_writable_connection_ping_interval_or_default() const;
  int socket_recv_buffer_or_default() const;
  int socket_send_buffer_or_default() const;
  int regather_on_failed_networks_interval_or_default() const;
  int receiving_switching_delay_or_default() const;
  int ice_check_interval_strong_connectivity_or_default() const;
  int ice_check_interval_weak_connectivity_or_default() const;
  int ice_check_min_interval_or_default() const;
  int ice_unwritable_timeout_or_default() const;
  int ice_unwritable_min_checks_or_default() const;
  int ice_inactive_timeout_or_default() const;
  int ice_media_timeout_or_default() const;
  int stun_keepalive_interval_or_default() const;
};

}  // namespace cricket

namespace webrtc {

// ICE transport state in the standard's terms.
enum class IceTransportState {
  kNew = 0,
  kChecking = 1,
  kConnected = 2,
  kCompleted = 3,
  kFailed = 4,
  kDisconnected = 5,
  kClosed = 6,
};

}  // namespace webrtc

namespace cricket {

// One component of one ICE session: gathers candidates, checks pairs and
// carries packets over the selected pair. Besides plain ICE it carries the
// multi-link redundancy settings and events.
class IceTransportInternal : public rtc::PacketTransportInternal {
 public:
  IceTransportInternal();
  ~IceTransportInternal() override;

  virtual std::optional<rtc::NetworkRoute> network_route() const override = 0;
  virtual IceTransportState GetState() const = 0;
  virtual webrtc::IceTransportState GetIceTransportState() const = 0;
  virtual int component() const = 0;
  virtual IceRole GetIceRole() const = 0;
  virtual void SetIceRole(IceRole role) = 0;
  // Only before ports exist.
  virtual void SetIceTiebreaker(uint64_t tiebreaker) = 0;
  virtual void SetIceProtocolType(int /*type*/) {}
  // Same as SetIceParameters / SetRemoteIceParameters without renomination.
  virtual void SetIceCredentials(const std::string& ice_ufrag,
                                 const std::string& ice_pwd);
  virtual void SetRemoteIceCredentials(const std::string& ice_ufrag,
                                       const std::string& ice_pwd);
  virtual void SetIceParameters(const IceParameters& ice_params) = 0;
  virtual void SetRemoteIceParameters(const IceParameters& ice_params) = 0;
  virtual void SetRemoteIceMode(IceMode mode) = 0;
  virtual void SetIceConfig(const IceConfig& config) = 0;
  virtual void SetMetricsObserver(void* /*observer*/) {}
  // While enabled every connection is checked at exactly `interval_ms`.
  virtual void SetPingIntervalOverride(bool enabled, int interval_ms) = 0;
  virtual void MaybeStartGathering() = 0;
  virtual void AddRemoteCandidate(const Candidate& candidate) = 0;
  virtual void RemoveRemoteCandidate(const Candidate& candidate) = 0;
  virtual void RemoveAllRemoteCandidates() = 0;
  virtual IceGatheringState gathering_state() const = 0;
  // One entry per connection, the selected and standby ones marked.
  virtual bool GetStats(ConnectionInfos* candidate_pair_stats_list,
                        CandidateStatsList* candidate_stats_list) = 0;
  // The selected connection's rtt, once it has a sample.
  virtual std::optional<int> GetRttEstimate() = 0;
  virtual const Connection* selected_connection() const = 0;
  virtual bool strong_writable() const = 0;
  virtual void SetMultiLinkConfig(const MultiLinkConfig& config) = 0;
  virtual MultiLinkConfig GetMultiLinkConfig() const = 0;
  // A change of the system's network of the given type. This transport does
  // not react to it; a derived transport may.
  virtual void OnNetworkChangeDetected(int /*network_type*/) {}

  sigslot::signal1<IceTransportInternal*> SignalGatheringState;
  sigslot::signal2<IceTransportInternal*, const Candidate&> SignalCandidateGathered;
  sigslot::signal2<IceTransportInternal*, const Candidates&> SignalCandidatesRemoved;
  sigslot::signal1<IceTransportInternal*> SignalRoleConflict;
  // Carries the remote candidate of the new selected pair.
  sigslot::signal2<IceTransportInternal*, const Candidate&> SignalRouteChange;
  sigslot::signal1<IceTransportInternal*> SignalStateChanged;
  sigslot::signal1<IceTransportInternal*> SignalIceTransportStateChanged;
  // (transport, media state, milliseconds)
  sigslot::signal3<IceTransportInternal*, int, int> SignalIceMediaStateChanged;
  // STUN error code of a check of the selected connection.
  sigslot::signal2<IceTransportInternal*, int> SignalCheckError;
  // Socket error of a send on the selected connection.
  sigslot::signal2<IceTransportInternal*, int> SignalSendError;
  sigslot::signal2<IceTransportInternal*, const MultiLinkConfig&> SignalMultiLinkConfigChanged;
  // (transport, status: 1 set up, 2 lost, 3 replaced, message)
  sigslot::signal3<IceTransportInternal*, int, const std::string&> SignalMultiLinkStatusChanged;
};

// Status values of SignalMultiLinkStatusChanged.
enum MultiLinkStatus {
  kMultiLinkConnected = 1,
  kMultiLinkDisconnected = 2,
  kMultiLinkReplaced = 3,
};

}  // namespace cricket
