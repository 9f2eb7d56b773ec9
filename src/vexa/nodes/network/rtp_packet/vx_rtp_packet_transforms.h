#pragma once

// In-place transforms of media packets: retransmission (RFC 4588) and
// redundancy (RFC 2198) encapsulation, payload replacement for FEC, and the
// stream-event session id.

#include <cstdint>
#include <memory>

#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"

namespace vexa {

enum VXNetPacketType : int32_t {
  kVXPacketFec = 1,
  kVXPacketRetransmission = 2,
  kVXPacketMedia = 4,
  kVXPacketRecoveredByFec = 5,
  kVXPacketRecoveredFromRetransmission = 6,
};

// The original sequence number goes in front of the payload; then the new
// sequence number, SSRC and payload type; packet type 2.
void MakeRtxPacket(VXNetRtpPacket& packet, uint16_t sequence_number, uint32_t rtx_ssrc,
                   uint8_t rtx_payload_type);
// One primary block: the media payload type in front of the payload.
bool AddRedHeader(VXNetRtpPacket& packet, uint8_t red_payload_type);
bool ReplacePayload(VXNetRtpPacket& packet, std::shared_ptr<VXByteMemory> memory);
bool ReplacePayload(VXNetRtpPacket& packet, std::shared_ptr<VXByteMemory> memory, size_t offset,
                    size_t size);
void SetStreamEventSessionId(VXNetRtpPacket& packet, uint16_t id);

}  // namespace vexa
