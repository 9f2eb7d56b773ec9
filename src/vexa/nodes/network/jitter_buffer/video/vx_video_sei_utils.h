#pragma once

// Reading the SEI units of an encoded frame: the user-data SEI payloads that
// carry the engine's side information (two UUIDs), other payloads, and the
// frame-information record ("recent_frame_info", JSON) that a stream-sync
// SEI carries. Pure functions over bytes; every length is checked before it
// is read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "src/vexa/base/vx_video_sei_data.h"

namespace vexa {

// Codec standards.
inline constexpr int32_t kSeiCodecH264 = 0;
inline constexpr int32_t kSeiCodecQuillVC1 = 1;
inline constexpr int32_t kSeiCodecQuillVC1Screen = 5;

// Kind 0 none, 1 second UUID, 2 first UUID, 3 other; `data` follows the UUID
// for kinds 1 and 2 and is the whole payload for kind 3.
struct VXSeiPayload {
  int32_t kind = 0;
  std::vector<uint8_t> data;
};

struct VXFrameInfoRecord {
  int32_t video_fps = 0;
  int64_t video_pts = 0;
  int32_t receive_time = 0;
  int32_t audio_sample_rate = 0;
  int32_t audio_profile = 0;  // AAC object type
  uint64_t audio_pts = 0;
  int32_t audio_length = 0;
  VXSeiBytes audio_signature;  // 20 bytes
};

// The two user-data UUIDs.
extern const std::array<uint8_t, 16> kVXSeiFirstUuid;
extern const std::array<uint8_t, 16> kVXSeiSecondUuid;

// Copies `data` without its emulation-prevention bytes (00 00 03 → 00 00).
std::vector<uint8_t> remove_emulation_prevention(const uint8_t* data, size_t size);

// One NAL unit without start code.
VXSeiPayload parse_sei_payload(const uint8_t* unit, size_t size, int32_t codec_standard);

// Reads every SEI unit of an Annex-B frame: a first-UUID payload replaces
// `first`, a second-UUID payload `second`, others are appended to `others`.
// False for an unknown codec standard or when no payload was found.
bool extract_sei(VXSeiBytes* first, VXSeiBytes* second, std::vector<VXSeiBytes>* others,
                 const uint8_t* data, size_t size, int32_t codec_standard);

// Reads "recent_frame_info" from the first of `others` (JSON) into `record`;
// `others` is emptied in every case. True when the object was found.
bool parse_frame_info_sei(std::vector<VXSeiBytes>* others, VXFrameInfoRecord* record,
                          int32_t receive_time);

}  // namespace vexa
