#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "webrtc/api/candidate.h"

namespace cricket {

class Connection;

// Check state of a candidate pair.
enum class IceCandidatePairState {
  WAITING = 0,
  IN_PROGRESS = 1,
  SUCCEEDED = 2,
  FAILED = 3,
};

// Classes of packets a connection counts.
enum PacketClass {
  kPacketClassNone = -1,
  kPacketClassRtp = 0,
  kPacketClassRtcp = 1,
  kPacketClassKcp = 2,    // first byte 199
  kPacketClassByte19 = 3, // first byte 19
  kPacketClassDtls = 4,
  kPacketClassCount = 5,
};

// Per-class packet counts of one direction.
struct PacketClassCounters {
  struct Counts {
    uint64_t packets = 0;
    uint64_t bytes = 0;
    uint64_t marked_packets = 0;
  };
  Counts classes[kPacketClassCount];
  uint64_t largest_size = 0;
  int largest_class = kPacketClassNone;
};

// A candidate pair described by small integers, for the ICE event log.
// Each field is 0 for anything its table does not name.
struct CandidatePairDescription {
  int local_candidate_type = 0;   // local 1, stun 2, prflx 3, relay 4
  int local_relay_protocol = 0;   // udp 1, tcp 2, ssltcp 3, tls 4
  int local_network_type = 0;     // ethernet 1, loopback 2, wifi 3, vpn 4, cellular 5
  int local_address_family = 0;   // IPv4 1, IPv6 2
  int remote_candidate_type = 0;
  int remote_address_family = 0;
  int candidate_pair_protocol = 0;  // the local candidate's protocol
  bool operator==(const CandidatePairDescription& o) const {
    return local_candidate_type == o.local_candidate_type &&
           local_relay_protocol == o.local_relay_protocol &&
           local_network_type == o.local_network_type &&
           local_address_family == o.local_address_family &&
           remote_candidate_type == o.remote_candidate_type &&
           remote_address_family == o.remote_address_family &&
           candidate_pair_protocol == o.candidate_pair_protocol;
  }
};

// Statistics of one candidate pair.
struct ConnectionInfo {
  ConnectionInfo();
  ConnectionInfo(const ConnectionInfo&);
  ConnectionInfo& operator=(const ConnectionInfo&);
  ~ConnectionInfo();

  bool best_connection = false;
  bool standby_connection = false;
  bool writable = false;
  bool connected = false;
  bool receiving = false;
  bool timeout = false;
  bool new_connection = false;
  size_t rtt = 0;
  uint64_t sent_total_bytes = 0;
  uint64_t sent_bytes_second = 0;
  uint64_t sent_discarded_packets = 0;
  uint64_t sent_total_packets = 0;
  uint64_t sent_ping_requests_total = 0;
  uint64_t sent_ping_requests_before_first_response = 0;
  uint64_t sent_ping_responses = 0;
  uint64_t recv_total_bytes = 0;
  uint64_t recv_bytes_second = 0;
  uint64_t recv_total_packets = 0;
  uint64_t recv_ping_requests = 0;
  uint64_t recv_ping_responses = 0;
  double check_loss_rate = 0.0;
  Candidate local_candidate;
  Candidate remote_candidate;
  const Connection* key = nullptr;
  IceCandidatePairState state = IceCandidatePairState::WAITING;
  uint64_t priority = 0;
  bool nominated = false;
  uint64_t total_round_trip_time_ms = 0;
  std::optional<uint32_t> current_round_trip_time_ms;
  PacketClassCounters sent_classes;
  PacketClassCounters recv_classes;
  std::string description;
};

using ConnectionInfos = std::vector<ConnectionInfo>;

// Statistics of one local candidate.
struct CandidateStats {
  Candidate candidate;
};

using CandidateStatsList = std::vector<CandidateStats>;

}  // namespace cricket
