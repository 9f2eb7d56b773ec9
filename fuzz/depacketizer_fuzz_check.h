#pragma once

// One run of a NAL-unit depacketizer on fuzz input: it never reads past the
// payload, and the payload it hands on lies inside the packet or within its
// rebuilt unit.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/vexa/nodes/network/rtp_packet/rtp_format/vx_nal_packetizer.h"

template <class Depacketizer, class CodecHeader>
void CheckDepacketizer(const uint8_t* data, size_t size,
                       CodecHeader* (*codec_header)(const vexa::ParsedPayload&)) {
  const std::vector<uint8_t> payload(data, data + size);
  Depacketizer depacketizer;
  vexa::ParsedPayload parsed;
  if (!depacketizer.Parse(&parsed, payload.data(), payload.size())) return;
  const CodecHeader* header = codec_header(parsed);
  if (header == nullptr || header->nalus_length > vexa::kMaxNalusPerPacket) __builtin_trap();
  const bool in_packet = parsed.payload >= payload.data() &&
                         parsed.payload + parsed.payload_length <= payload.data() + payload.size();
  if (!in_packet && parsed.payload_length > vexa::kDepacketizerBufferCapacity) __builtin_trap();
  volatile uint8_t sink = 0;
  for (size_t i = 0; i < parsed.payload_length; ++i) sink ^= parsed.payload[i];
  (void)sink;
}
