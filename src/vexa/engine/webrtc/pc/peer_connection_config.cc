#include "src/vexa/engine/webrtc/pc/peer_connection_config.h"

#include "p2p/base/p2p_transport_channel.h"
#include "webrtc/rtc_base/logging.h"

namespace webrtc {

cricket::IceConfig ParseIceConfig(const RTCConfiguration& c) {
  cricket::IceConfig ice;
  if (c.ice_connection_receiving_timeout != RTCConfiguration::kUndefined) {
    ice.receiving_timeout = c.ice_connection_receiving_timeout;
  }
  if (c.ice_backup_candidate_pair_ping_interval != RTCConfiguration::kUndefined) {
    ice.backup_connection_ping_interval = c.ice_backup_candidate_pair_ping_interval;
  }
  ice.continual_gathering_policy =
      c.continual_gathering_policy == PeerConnectionInterface::GATHER_CONTINUALLY
          ? cricket::GATHER_CONTINUALLY
          : cricket::GATHER_ONCE;
  ice.prioritize_most_likely_candidate_pairs = c.prioritize_most_likely_ice_candidate_pairs;
  ice.presume_writable_when_fully_relayed = c.presume_writable_when_fully_relayed;
  ice.ice_check_interval_strong_connectivity = c.ice_check_interval_strong_connectivity;
  ice.ice_check_interval_weak_connectivity = c.ice_check_interval_weak_connectivity;
  ice.ice_check_min_interval = c.ice_check_min_interval;
  ice.ice_unwritable_timeout = c.ice_unwritable_timeout;
  ice.ice_unwritable_min_checks = c.ice_unwritable_min_checks;
  ice.ice_inactive_timeout = c.ice_inactive_timeout;
  ice.ice_media_timeout = c.ice_media_timeout;
  ice.socket_recv_buffer = c.socket_receive_buffer_size;
  ice.socket_send_buffer = c.socket_send_buffer_size;
  ice.stun_keepalive_interval = c.stun_candidate_keepalive_interval;
  ice.renominate_when_prflx_change = c.renominate_when_prflx_change.value_or(false);
  ice.stable_writable_connection_ping_interval = c.stable_writable_connection_ping_interval;
  ice.weak_or_stabilizing_writable_connection_ping_interval =
      c.weak_or_stabilizing_writable_connection_ping_interval;
  if (c.ice_regather_interval_range) {
    ice.regather_all_networks_interval_range =
        std::make_pair(c.ice_regather_interval_range->min_port,
                       c.ice_regather_interval_range->max_port);
  }
  if (c.network_preference) ice.network_preference = static_cast<int>(*c.network_preference);
  ice.unreliable_as_writable = c.unreliable_as_writable;
  return ice;
}

RTCError ValidateConfiguration(const RTCConfiguration& c) {
  if (c.ice_regather_interval_range &&
      c.continual_gathering_policy == PeerConnectionInterface::GATHER_ONCE) {
    return RTCError(RTCErrorType::INVALID_PARAMETER,
                    "ice_regather_interval_range specified but continual gathering policy is "
                    "GATHER_ONCE");
  }
  const cricket::P2PTransportChannel::ConfigCheck check =
      cricket::P2PTransportChannel::ValidateIceConfig(ParseIceConfig(c));
  if (check.ok()) return RTCError::OK();
  return RTCError(static_cast<RTCErrorType>(check.kind), check.message);
}

uint32_t CandidateFilterForIceTransportsType(PeerConnectionInterface::IceTransportsType type) {
  switch (type) {
    case PeerConnectionInterface::kRelay:
      return cricket::CF_RELAY;
    case PeerConnectionInterface::kNoHost:
      return cricket::CF_ALL & ~cricket::CF_HOST;
    case PeerConnectionInterface::kAll:
      return cricket::CF_ALL;
    default:
      return cricket::CF_NONE;
  }
}

RTCErrorOr<RTCConfiguration> CheckConfigurationChange(const RTCConfiguration& current,
                                                      const RTCConfiguration& requested,
                                                      bool is_closed, bool has_local_description,
                                                      bool has_remote_description) {
  struct Rule {
    bool fails;
    const char* text;
    RTCErrorType type;
  };
  const Rule rules[] = {
      {is_closed, "SetConfiguration: PeerConnection is closed", RTCErrorType::INVALID_STATE},
      {has_local_description &&
           requested.ice_candidate_pool_size != current.ice_candidate_pool_size,
       "Can't change candidate pool size after calling SetLocalDescription",
       RTCErrorType::INVALID_MODIFICATION},
      {has_local_description && requested.use_media_transport != current.use_media_transport,
       "Can't change media_transport after calling SetLocalDescription",
       RTCErrorType::INVALID_MODIFICATION},
      {has_remote_description && requested.use_media_transport != current.use_media_transport,
       "Can't change media_transport after calling SetRemoteDescription",
       RTCErrorType::INVALID_MODIFICATION},
      {has_local_description && requested.use_media_transport_for_data_channels !=
                                    current.use_media_transport_for_data_channels,
       "Can't change media_transport_for_data_channels after calling SetLocalDescription",
       RTCErrorType::INVALID_MODIFICATION},
      {has_remote_description && requested.use_media_transport_for_data_channels !=
                                     current.use_media_transport_for_data_channels,
       "Can't change media_transport_for_data_channels after calling SetRemoteDescription",
       RTCErrorType::INVALID_MODIFICATION},
      {has_local_description && requested.crypto_options != current.crypto_options,
       "Can't change crypto_options after calling SetLocalDescription",
       RTCErrorType::INVALID_MODIFICATION},
  };
  for (const Rule& rule : rules) {
    if (rule.fails) {
      RTC_LOG(LS_ERROR) << rule.text;
      return RTCError(rule.type, rule.text);
    }
  }

  RTCConfiguration modified = current;
  modified.servers = requested.servers;
  modified.type = requested.type;
  modified.ice_candidate_pool_size = requested.ice_candidate_pool_size;
  modified.prune_turn_ports = requested.prune_turn_ports;
  modified.ice_check_interval_strong_connectivity = requested.ice_check_interval_strong_connectivity;
  modified.ice_check_interval_weak_connectivity = requested.ice_check_interval_weak_connectivity;
  modified.ice_check_min_interval = requested.ice_check_min_interval;
  modified.ice_unwritable_timeout = requested.ice_unwritable_timeout;
  modified.ice_unwritable_min_checks = requested.ice_unwritable_min_checks;
  modified.ice_inactive_timeout = requested.ice_inactive_timeout;
  modified.ice_media_timeout = requested.ice_media_timeout;
  modified.stun_candidate_keepalive_interval = requested.stun_candidate_keepalive_interval;
  modified.renominate_when_prflx_change = requested.renominate_when_prflx_change;
  modified.stable_writable_connection_ping_interval =
      requested.stable_writable_connection_ping_interval;
  modified.weak_or_stabilizing_writable_connection_ping_interval =
      requested.weak_or_stabilizing_writable_connection_ping_interval;
  modified.turn_customizer = requested.turn_customizer;
  modified.network_preference = requested.network_preference;
  modified.active_reset_srtp_params = requested.active_reset_srtp_params;
  modified.use_media_transport = requested.use_media_transport;
  modified.use_media_transport_for_data_channels = requested.use_media_transport_for_data_channels;
  modified.unreliable_as_writable = requested.unreliable_as_writable;
  modified.unreliable_writable_mode = requested.unreliable_writable_mode;
  if (!(modified == requested)) {
    RTC_LOG(LS_ERROR) << "Modifying the configuration in an unsupported way";
    return RTCError(RTCErrorType::INVALID_MODIFICATION,
                    "Modifying the configuration in an unsupported way");
  }
  RTCError check = ValidateConfiguration(modified);
  if (!check.ok()) return check;
  if (static_cast<uint32_t>(modified.ice_candidate_pool_size) > 65535u) {
    return RTCError(RTCErrorType::INVALID_RANGE);
  }
  return modified;
}

// The TURN list with the peer connection's certificate verifier in every
// entry.
std::vector<cricket::RelayServerConfig> PcConfigTurnWithVerifier(
    const std::vector<cricket::RelayServerConfig>& turn_servers,
    rtc::SSLCertificateVerifier* verifier) {
  std::vector<cricket::RelayServerConfig> out = turn_servers;
  for (auto& entry : out) entry.tls_cert_verifier = verifier;
  return out;
}

uint32_t InitializePortAllocator_n(cricket::PortAllocator* allocator,
                                   const cricket::ServerAddresses& stun_servers,
                                   const std::vector<cricket::RelayServerConfig>& turn_servers,
                                   const RTCConfiguration& c,
                                   rtc::SSLCertificateVerifier* tls_cert_verifier) {
  uint32_t flags = allocator->flags() | cricket::PORTALLOCATOR_ENABLE_SHARED_SOCKET |
                   cricket::PORTALLOCATOR_ENABLE_IPV6 |
                   cricket::PORTALLOCATOR_ENABLE_IPV6_ON_WIFI;
  // No field trials exist in this build, so only the configuration turns
  // IPv6 off.
  if (c.disable_ipv6) flags &= ~static_cast<uint32_t>(cricket::PORTALLOCATOR_ENABLE_IPV6);
  if (c.disable_ipv6_on_wifi) {
    flags &= ~static_cast<uint32_t>(cricket::PORTALLOCATOR_ENABLE_IPV6_ON_WIFI);
    RTC_LOG(LS_INFO) << "IPv6 candidates on Wi-Fi are disabled";
  }
  if (c.tcp_candidate_policy == PeerConnectionInterface::kTcpCandidatePolicyDisabled) {
    flags |= cricket::PORTALLOCATOR_DISABLE_TCP;
    RTC_LOG(LS_INFO) << "TCP candidates are disabled";
  }
  if (c.candidate_network_policy == PeerConnectionInterface::kCandidateNetworkPolicyLowCost) {
    flags |= cricket::PORTALLOCATOR_DISABLE_COSTLY_NETWORKS;
    RTC_LOG(LS_INFO) << "Do not gather candidates on high-cost networks";
  }
  if (c.disable_link_local_networks) {
    flags |= cricket::PORTALLOCATOR_DISABLE_LINK_LOCAL_NETWORKS;
    RTC_LOG(LS_INFO) << "Disable candidates on link-local network interfaces";
  }
  allocator->set_flags(flags);
  allocator->set_step_delay(50);
  allocator->set_candidate_filter(CandidateFilterForIceTransportsType(c.type));
  allocator->set_max_ipv6_networks(c.max_ipv6_networks);
  allocator->SetConfiguration(stun_servers, PcConfigTurnWithVerifier(turn_servers, tls_cert_verifier),
                              c.ice_candidate_pool_size, c.prune_turn_ports);
  return flags;
}

bool ReconfigurePortAllocator_n(cricket::PortAllocator* allocator,
                                const cricket::ServerAddresses& stun_servers,
                                const std::vector<cricket::RelayServerConfig>& turn_servers,
                                PeerConnectionInterface::IceTransportsType type,
                                int candidate_pool_size, bool prune_turn_ports,
                                bool has_local_description,
                                rtc::SSLCertificateVerifier* tls_cert_verifier) {
  allocator->set_candidate_filter(CandidateFilterForIceTransportsType(type));
  if (has_local_description) allocator->FreezeCandidatePool();
  return allocator->SetConfiguration(stun_servers,
                                     PcConfigTurnWithVerifier(turn_servers, tls_cert_verifier),
                                     candidate_pool_size, prune_turn_ports);
}

}  // namespace webrtc
