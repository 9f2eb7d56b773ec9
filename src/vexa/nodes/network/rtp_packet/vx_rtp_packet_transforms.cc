#include "src/vexa/nodes/network/rtp_packet/vx_rtp_packet_transforms.h"

#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"

namespace vexa {

void MakeRtxPacket(VXNetRtpPacket& packet, uint16_t sequence_number, uint32_t rtx_ssrc,
                   uint8_t rtx_payload_type) {
  if (packet.dropped()) return;
  if (packet.PayloadMemory() != nullptr && packet.payload_size() != 0) {
    const uint16_t original = packet.SequenceNumber();
    uint8_t* tail = packet.ExtendHeader(2);
    if (tail == nullptr) return;
    tail[0] = static_cast<uint8_t>(original >> 8);
    tail[1] = static_cast<uint8_t>(original);
  }
  packet.SetSequenceNumber(sequence_number);
  packet.SetSsrc(rtx_ssrc);
  packet.SetPayloadType(rtx_payload_type);
  if (VXRtpMeta* meta = packet.meta()) meta->packet_type = kVXPacketRetransmission;
}

bool AddRedHeader(VXNetRtpPacket& packet, uint8_t red_payload_type) {
  if (packet.dropped()) return false;
  if (packet.PayloadMemory() != nullptr && packet.payload_size() != 0) {
    const uint8_t media_type = packet.PayloadType() & 0x7F;
    uint8_t* tail = packet.ExtendHeader(1);
    if (tail == nullptr) return false;
    tail[0] = media_type;
  }
  packet.SetPayloadType(red_payload_type);
  return !packet.dropped();
}

bool ReplacePayload(VXNetRtpPacket& packet, std::shared_ptr<VXByteMemory> memory) {
  if (!memory) return false;
  const size_t size = memory->size();
  return ReplacePayload(packet, std::move(memory), 0, size);
}

bool ReplacePayload(VXNetRtpPacket& packet, std::shared_ptr<VXByteMemory> memory, size_t offset,
                    size_t size) {
  if (packet.dropped() || !memory) return false;
  if (offset > memory->size() || size > memory->size() - offset) return false;
  if (packet.padding_size() != 0) return false;
  if (packet.capacity() < packet.header_size() + size) return false;
  packet.SetPayloadMemory(std::move(memory), offset, size);
  return true;
}

void SetStreamEventSessionId(VXNetRtpPacket& packet, uint16_t id) {
  if (packet.dropped()) return;
  packet.buffer()->set_meta_id(id);
  if (packet.IdOf(kRtpExtStreamEventSessionId) != 0) {
    SetRtpExtension<StreamEventSessionIdExtension>(packet, StreamEventSessionIdExtension::kSize, id);
  }
}

}  // namespace vexa
