#pragma once

// QuillVC1 payload format: two-byte NAL headers, aggregation packets (type
// 48) and fragmentation units (type 49) in the layout of RFC 7798.

#include <memory>
#include <vector>

#include "src/vexa/base/vx_buffer.h"
#include "src/vexa/nodes/network/rtp_packet/rtp_format/vx_nal_packetizer.h"

namespace vexa {

class VXNetRtpPacketizerQuillVC1 : public VXNalUnitPacketizer {
 public:
  VXNetRtpPacketizerQuillVC1(const uint8_t* data, size_t size, const PayloadSizeLimits& limits,
                             const std::vector<NalUnitSpan>& nal_units);

 private:
  uint16_t HeaderOf(const Fragment& fragment) const override;
  bool WriteAggregate(VXNetRtpPacketToSend* packet) override;
  void WriteFragmentHeader(uint8_t* out, const PacketUnit& unit) const override;

  std::vector<Fragment> input_fragments_;
};

class VXNetRtpDepacketizerQuillVC1 : public VXNalUnitDepacketizer {
 public:
  bool Parse(ParsedPayload* parsed, const uint8_t* data, size_t size) override;

 private:
  bool ParseFu(ParsedPayload* parsed, const uint8_t* data, size_t size);
  bool ParseApOrSingle(ParsedPayload* parsed, const uint8_t* data, size_t size);

};

}  // namespace vexa
