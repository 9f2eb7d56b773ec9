#include "src/vexa/nodes/network/rtcp/vx_rtcp_packet.h"

#include <cstring>

namespace vexa {

std::vector<uint8_t> RtcpPacket::Build() const {
  std::vector<uint8_t> bytes(BlockLength());
  size_t index = 0;
  if (!Create(bytes.data(), &index, bytes.size(), nullptr) || index != bytes.size()) {
    bytes.clear();
  }
  return bytes;
}

bool RtcpPacket::Build(size_t max_length, const PacketReadyCallback& callback) const {
  if (max_length > kWorkingBufferSize) max_length = kWorkingBufferSize;
  uint8_t buffer[kWorkingBufferSize];
  size_t index = 0;
  if (!Create(buffer, &index, max_length, callback) || index == 0) return false;
  if (callback) callback(buffer, index);
  return true;
}

void RtcpPacket::CreateHeader(size_t count_or_format, uint8_t packet_type, size_t length_field,
                              uint8_t* buffer, size_t* index) {
  buffer[*index] = static_cast<uint8_t>(0x80 | (count_or_format & 0x1F));
  buffer[*index + 1] = packet_type;
  buffer[*index + 2] = static_cast<uint8_t>(length_field >> 8);
  buffer[*index + 3] = static_cast<uint8_t>(length_field);
  *index += kHeaderLength;
}

size_t RtcpPacket::HeaderLength() const {
  const size_t length = BlockLength();
  return length < kHeaderLength ? 0 : (length - kHeaderLength) / 4;
}

bool RtcpPacket::OnBufferFull(uint8_t* buffer, size_t* index, const PacketReadyCallback& callback) {
  if (*index == 0) return false;
  if (!callback) return false;
  callback(buffer, *index);
  *index = 0;
  return true;
}

void RtcpPacket::AssignBytes(std::vector<uint8_t>& buffer, const uint8_t* data, size_t length) {
  if (data == nullptr || length == 0) {
    buffer.clear();
    return;
  }
  buffer.assign(data, data + length);
}

size_t CompoundPacket::BlockLength() const {
  size_t length = 0;
  for (const RtcpPacket* member : members_) length += member->BlockLength();
  return length;
}

bool CompoundPacket::Create(uint8_t* buffer, size_t* index, size_t max_length,
                            const PacketReadyCallback& callback) const {
  for (const RtcpPacket* member : members_) {
    if (!member->Create(buffer, index, max_length, callback)) return false;
  }
  return true;
}

}  // namespace vexa
