#pragma once

// MPEG-4 AudioSpecificConfig (ISO/IEC 14496-3) for AAC: the out-of-band LATM
// StreamMuxConfig text of an "MP4A-LATM" format (RFC 6416, "config") and the
// raw configuration bytes an AAC decoder opens with.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexa {

struct Mpeg4AudioConfig {
  // 2 AAC LC, 5 SBR (HE-AAC), 29 PS (HE-AAC v2); others are carried as is.
  int32_t object_type = 0;
  // Output rate in Hz; for 5 and 29 the rate after SBR (twice the core).
  int32_t sample_rate = 0;
  int32_t channels = 0;
  bool operator==(const Mpeg4AudioConfig&) const = default;
};

// Lower-case hexadecimal StreamMuxConfig of one program and layer; whole
// bytes only. A channel count without a channel configuration (7, or more
// than 8) is written as configuration 0.
std::string BuildLatmConfigText(const Mpeg4AudioConfig& config);

// Reads object type, sample rate and channels from a "config" text; `out`
// is written only on success.
bool ParseLatmConfigText(std::string_view text, Mpeg4AudioConfig* out);

// Writes the 2-byte (AAC LC) or 4-byte (SBR, PS) AudioSpecificConfig for
// 48000 or 44100 Hz, mono or stereo (PS: stereo only) into `out`, which must
// hold 4 bytes and is zeroed first. Returns the bytes written; 0 when the
// configuration is not supported (or `out_size` is below 4).
size_t BuildAacDecoderConfig(const Mpeg4AudioConfig& config, uint8_t* out,
                             size_t out_size);

}  // namespace vexa
