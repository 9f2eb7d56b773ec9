#pragma once

// Generic payload format: a one-byte header (key frame, first packet,
// extended header with a 15-bit frame number) before each piece of a frame.

#include <array>
#include <vector>

#include "src/vexa/nodes/network/rtp_packet/rtp_format/vx_rtp_format.h"

namespace vexa {

constexpr uint8_t kGenericKeyFrameBit = 0x01;
constexpr uint8_t kGenericFirstPacketBit = 0x02;
constexpr uint8_t kGenericExtendedHeaderBit = 0x04;

class VXNetRtpPacketizerGeneric : public VXNetRtpPacketizer {
 public:
  VXNetRtpPacketizerGeneric(const uint8_t* data, size_t size, PayloadSizeLimits limits,
                            int32_t frame_type);

  size_t NumPackets() const override { return payload_sizes_.size() - current_packet_; }
  bool NextPacket(VXNetRtpPacketToSend* packet) override;

 private:
  std::array<uint8_t, 3> header_{};
  size_t header_size_ = 1;
  const uint8_t* remaining_data_;
  size_t remaining_size_;
  std::vector<int> payload_sizes_;
  size_t current_packet_ = 0;
};

class VXNetRtpDepacketizerGeneric : public VXNetRtpDepacketizer {
 public:
  bool Parse(ParsedPayload* parsed, const uint8_t* data, size_t size) override;
};

}  // namespace vexa
