#pragma once

// The peer connection's configuration rules and its ICE set-up, as plain
// functions over the configuration record: the check made at
// initialisation and on every change, the fields a change may touch, the
// mapping to the ICE transport configuration, and the port allocator's
// set-up and reconfiguration. The allocator functions run on the network
// thread; the others read only their arguments and run anywhere.

#include <cstdint>
#include <vector>

#include "p2p/base/ice_transport_internal.h"
#include "p2p/base/port_allocator.h"
#include "webrtc/api/peer_connection_interface.h"
#include "webrtc/api/rtc_error.h"

namespace webrtc {

using RTCConfiguration = PeerConnectionInterface::RTCConfiguration;

// The ICE transport configuration made from `configuration`; settings it
// leaves unset keep the ICE transport's defaults.
cricket::IceConfig ParseIceConfig(const RTCConfiguration& configuration);

// No error when `configuration` may be used.
RTCError ValidateConfiguration(const RTCConfiguration& configuration);

// The candidate filter of an ICE transport type: relay 4, no-host 6, all 7,
// none or an unknown value 0.
uint32_t CandidateFilterForIceTransportsType(PeerConnectionInterface::IceTransportsType type);

// The checks of a configuration change that come before the new values are
// applied: on success the current configuration with the modifiable fields
// of `requested` copied in; otherwise the error (type and text) to report.
RTCErrorOr<RTCConfiguration> CheckConfigurationChange(const RTCConfiguration& current,
                                                      const RTCConfiguration& requested,
                                                      bool is_closed, bool has_local_description,
                                                      bool has_remote_description);

// One-time set-up of a new connection's allocator (network thread); every
// TURN entry gets `tls_cert_verifier` (may be null). Answers the flags it
// set.
uint32_t InitializePortAllocator_n(cricket::PortAllocator* allocator,
                                   const cricket::ServerAddresses& stun_servers,
                                   const std::vector<cricket::RelayServerConfig>& turn_servers,
                                   const RTCConfiguration& configuration,
                                   rtc::SSLCertificateVerifier* tls_cert_verifier = nullptr);

// The allocator step of a configuration change (network thread); the pool
// is frozen first when a local description had been applied.
bool ReconfigurePortAllocator_n(cricket::PortAllocator* allocator,
                                const cricket::ServerAddresses& stun_servers,
                                const std::vector<cricket::RelayServerConfig>& turn_servers,
                                PeerConnectionInterface::IceTransportsType type,
                                int candidate_pool_size, bool prune_turn_ports,
                                bool has_local_description,
                                rtc::SSLCertificateVerifier* tls_cert_verifier = nullptr);

}  // namespace webrtc
