#include "p2p/base/ice_transport_internal.h"

namespace cricket {

ConnectionInfo::ConnectionInfo() = default;
ConnectionInfo::ConnectionInfo(const ConnectionInfo&) = default;
ConnectionInfo& ConnectionInfo::operator=(const ConnectionInfo&) = default;
ConnectionInfo::~ConnectionInfo() = default;

IceConfig::IceConfig() = default;

IceConfig::IceConfig(int receiving_timeout_ms, int backup_connection_ping_interval,
                     ContinualGatheringPolicy gathering_policy,
                     bool prioritize_most_likely_candidate_pairs,
                     int stable_writable_connection_ping_interval_ms,
                     bool presume_writable_when_fully_relayed,
                     int regather_on_failed_networks_interval_ms,
                     int receiving_switching_delay_ms)
    : receiving_timeout(receiving_timeout_ms),
      backup_connection_ping_interval(backup_connection_ping_interval),
      continual_gathering_policy(gathering_policy),
      prioritize_most_likely_candidate_pairs(prioritize_most_likely_candidate_pairs),
      stable_writable_connection_ping_interval(stable_writable_connection_ping_interval_ms),
      presume_writable_when_fully_relayed(presume_writable_when_fully_relayed),
      regather_on_failed_networks_interval(regather_on_failed_networks_interval_ms),
      receiving_switching_delay(receiving_switching_delay_ms) {}

IceConfig::IceConfig(const IceConfig&) = default;
IceConfig& IceConfig::operator=(const IceConfig&) = default;
IceConfig::~IceConfig() = default;

int IceConfig::receiving_timeout_or_default() const {
  return receiving_timeout.value_or(kDefaultReceivingTimeout);
}
int IceConfig::backup_connection_ping_interval_or_default() const {
  return backup_connection_ping_interval.value_or(kDefaultBackupPingInterval);
}
int IceConfig::stable_writable_connection_ping_interval_or_default() const {
  return stable_writable_connection_ping_interval.value_or(
      kDefaultStableWritablePingInterval);
}
int IceConfig::weak_or_stabilizing_writable_connection_ping_interval_or_default() const {
  return weak_or_stabilizing_writable_connection_ping_interval.value_or(
      kDefaultWeakOrStabilizingPingInterval);
}
int IceConfig::socket_recv_buffer_or_default() const {
  return socket_recv_buffer.value_or(kDefaultSocketBuffer);
}
int IceConfig::socket_send_buffer_or_default() const {
  return socket_send_buffer.value_or(kDefaultSocketBuffer);
}
int IceConfig::regather_on_failed_networks_interval_or_default() const {
  return regather_on_failed_networks_interval.value_or(
      kDefaultRegatherOnFailedInterval);
}
int IceConfig::receiving_switching_delay_or_default() const {
  return receiving_switching_delay.value_or(kDefaultReceivingSwitchingDelay);
}
int IceConfig::ice_check_interval_strong_connectivity_or_default() const {
  return ice_check_interval_strong_connectivity.value_or(kDefaultStrongPingInterval);
}
int IceConfig::ice_check_interval_weak_connectivity_or_default() const {
  return ice_check_interval_weak_connectivity.value_or(kDefaultWeakPingInterval);
}
int IceConfig::ice_check_min_interval_or_default() const {
  return ice_check_min_interval.value_or(kDefaultMinPingInterval);
}
int IceConfig::ice_unwritable_timeout_or_default() const {
  return ice_unwritable_timeout.value_or(kDefaultUnwritableTimeout);
}
int IceConfig::ice_unwritable_min_checks_or_default() const {
  return ice_unwritable_min_checks.value_or(kDefaultUnwritableMinChecks);
}
int IceConfig::ice_inactive_timeout_or_default() const {
  return ice_inactive_timeout.value_or(kDefaultInactiveTimeout);
}
int IceConfig::ice_media_timeout_or_default() const {
  return ice_media_timeout.value_or(kDefaultIceMediaTimeout);
}
int IceConfig::stun_keepalive_interval_or_default() const {
  return stun_keepalive_interval.value_or(kDefaultStunKeepaliveInterval);
}

IceTransportInternal::IceTransportInternal() = default;
IceTransportInternal::~IceTransportInternal() = default;

void IceTransportInternal::SetIceCredentials(const std::string& ice_ufrag,
                                             const std::string& ice_pwd) {
  SetIceParameters(IceParameters(ice_ufrag, ice_pwd, false));
}

void IceTransportInternal::SetRemoteIceCredentials(const std::string& ice_ufrag,
                                                   const std::string& ice_pwd) {
  SetRemoteIceParameters(IceParameters(ice_ufrag, ice_pwd, false));
}

}  // namespace cricket
