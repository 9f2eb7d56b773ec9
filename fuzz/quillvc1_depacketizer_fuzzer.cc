// QuillVC1 RTP payloads: the depacketizer never reads past the payload and the
// payload it hands on lies inside the packet or its rebuilt unit.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/vexa/nodes/network/rtp_packet/rtp_format/rtp_format_quillvc1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> payload(data, data + size);
  vexa::VXNetRtpDepacketizerQuillVC1 depacketizer;
  vexa::ParsedPayload parsed;
  if (!depacketizer.Parse(&parsed, payload.data(), payload.size())) return 0;
  const auto& header = *parsed.video.quillvc1_header;
  if (header.nalus_length > vexa::kMaxNalusPerPacket) __builtin_trap();
  const bool in_packet = parsed.payload >= payload.data() &&
                         parsed.payload + parsed.payload_length <= payload.data() + payload.size();
  if (!in_packet && parsed.payload_length > vexa::kDepacketizerBufferCapacity) __builtin_trap();
  volatile uint8_t sink = 0;
  for (size_t i = 0; i < parsed.payload_length; ++i) sink ^= parsed.payload[i];
  (void)sink;
  return 0;
}
