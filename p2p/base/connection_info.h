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
