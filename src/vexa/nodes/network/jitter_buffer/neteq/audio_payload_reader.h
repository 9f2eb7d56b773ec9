#pragma once

#include <cstddef>
#include <cstdint>

#include "src/vexa/nodes/network/jitter_buffer/neteq/audio_codec_info.h"

namespace vexa {

// Stateless looks into received audio payloads: Opus packet layout, in-band
// FEC, the redundancy header carried in Opus padding, and packet durations.
// Every function checks lengths first; malformed input gives false, 0 or a
// negative value and nothing is read outside the payload.

// Frames in an Opus packet: −1 empty, −4 truncated code-3 packet.
int32_t OpusFrameCount(const uint8_t* payload, size_t size);
// Samples per frame at `sample_rate_hz` from the TOC byte (payload[0]).
int32_t OpusSamplesPerFrame(const uint8_t* payload, int32_t sample_rate_hz);
// One- or two-byte frame length; bytes used, or −1 (out_length −1).
int32_t OpusFrameLength(const uint8_t* bytes, size_t available, int32_t* out_length);
// Padding bytes of a code-3 packet with the padding flag, else 0.
int32_t OpusPaddingLength(const uint8_t* payload, size_t size);
// Whether the first frame carries SILK low-bit-rate redundancy.
bool OpusPacketHasLbrr(const uint8_t* payload, size_t size);

bool HasPaddingRedundancy(const uint8_t* payload, size_t size);
bool HasPaddingFrameCopy(int32_t codec_id, const uint8_t* payload, size_t size, bool enabled);
bool HasRedundantCopy(int32_t codec_id, const uint8_t* payload, size_t size, bool enabled);
// Frames back of the redundant copy: −1 not Opus, 0 none.
int32_t RedundancyDistance(int32_t codec_id, const uint8_t* payload, size_t size, bool enabled);
// Packets of one playout timestamp to decode together (1 or 2).
int32_t FramesToDecode(int32_t codec_id, uint32_t frame_role, const uint8_t* payload, size_t size,
                       bool skip, bool enabled);
// Samples of one packet (of its FEC copy when fec_copy); 0 when unknown or
// implausible.
int32_t PacketDurationSamples(const AudioCodecInfo& info, const uint8_t* payload, size_t size,
                              bool fec_copy, bool enabled);

}  // namespace vexa
