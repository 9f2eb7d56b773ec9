#pragma once

// Readers of the few parameter-set and slice-header fields the depacketizers
// need: picture size and parameter-set ids of H.264 and QuillVC1 units. Every
// reader takes the unit's body (after its NAL header), removes emulation
// prevention bytes where the syntax asks for it and never reads past `size`.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vexa {

struct NalSpsInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t sps_id = 0;
  uint32_t vps_id = 0;  // QuillVC1 only
};

// Drops the 0x03 of every 0x00 0x00 0x03 sequence.
std::vector<uint8_t> UnescapeRbsp(const uint8_t* data, size_t size);

std::optional<NalSpsInfo> ParseH264Sps(const uint8_t* data, size_t size);
// pic_parameter_set_id of a slice header; -1 when the bits run out.
int ParseH264PpsIdFromSlice(const uint8_t* data, size_t size);
bool ParseH264PpsIds(const uint8_t* data, size_t size, uint32_t* pps_id, uint32_t* sps_id);

std::optional<NalSpsInfo> ParseQuillVC1Sps(const uint8_t* data, size_t size);
bool ParseQuillVC1SpsIds(const uint8_t* data, size_t size, uint32_t* sps_id, uint32_t* vps_id);
int ParseQuillVC1PpsIdFromSlice(const uint8_t* data, size_t size, uint8_t nal_type);
bool ParseQuillVC1PpsIds(const uint8_t* data, size_t size, uint32_t* pps_id, uint32_t* sps_id);
bool ParseQuillVC1VpsId(const uint8_t* data, size_t size, uint32_t* vps_id);

}  // namespace vexa
