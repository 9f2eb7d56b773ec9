#pragma once

// The picture type of one encoded video frame in Annex-B form, read from the
// NAL unit types alone: H.264 (type = first byte & 0x1F) and QuillVC1 (type
// = (first byte >> 1) & 0x3F). Pure functions over byte spans; every read is
// bounded by the span.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexa {

struct VXNaluIndex {
  size_t start_offset = 0;    // of the start code
  size_t payload_offset = 0;  // first byte after the start code
  size_t payload_size = 0;
};

// Units begin at each start code 00 00 01 (with a zero byte before it, the
// four-byte code) and run to the next start code or the end; three bytes or
// fewer hold no unit.
std::vector<VXNaluIndex> find_nalu_indices(const uint8_t* data, size_t size);

inline constexpr int32_t kVXPictureTypeInvalid = 0;
inline constexpr int32_t kVXPictureTypeKey = 1;
inline constexpr int32_t kVXPictureTypeDelta = 2;

// `codec_standard`: 0 H.264, 1 QuillVC1. A key frame carries its parameter
// sets (VPS for QuillVC1, SPS, PPS) and an IDR slice; a delta frame none of
// them. Anything in between, data without a start code or another codec
// standard is invalid (logged).
int32_t parse_picture_type(uint8_t codec_standard, const uint8_t* data, size_t size);

}  // namespace vexa
