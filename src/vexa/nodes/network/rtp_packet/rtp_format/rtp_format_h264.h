#pragma once

// H.264 payload format (RFC 6184, packetization modes 0 and 1): single NAL
// unit packets, STAP-A aggregates and FU-A fragments.

#include <memory>
#include <vector>

#include "src/vexa/base/vx_buffer.h"
#include "src/vexa/nodes/network/rtp_packet/rtp_format/vx_nal_packetizer.h"

namespace vexa {

class VXNetRtpPacketizerH264 : public VXNalUnitPacketizer {
 public:
  // `fragments` point into the caller's frame, which outlives the packetizer.
  VXNetRtpPacketizerH264(std::vector<Fragment> fragments, const PayloadSizeLimits& limits);

 private:
  uint16_t HeaderOf(const Fragment& fragment) const override;
  bool WriteAggregate(VXNetRtpPacketToSend* packet) override;
  void WriteFragmentHeader(uint8_t* out, const PacketUnit& unit) const override;

  std::vector<Fragment> input_fragments_;
  int32_t packetization_mode_;
};

class RtpDepacketizerH264 : public VXNalUnitDepacketizer {
 public:
  bool Parse(ParsedPayload* parsed, const uint8_t* data, size_t size) override;

 private:
  bool ParseFuA(ParsedPayload* parsed, const uint8_t* data, size_t size);
  bool ParseAggregateOrSingle(ParsedPayload* parsed, const uint8_t* data, size_t size);

};

}  // namespace vexa
