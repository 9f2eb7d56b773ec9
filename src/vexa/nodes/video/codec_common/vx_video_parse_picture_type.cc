#include "src/vexa/nodes/video/codec_common/vx_video_parse_picture_type.h"

#include "src/vexa/base/vx_video_codec_info.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

std::vector<VXNaluIndex> find_nalu_indices(const uint8_t* data, size_t size) {
  std::vector<VXNaluIndex> units;
  if (data == nullptr || size <= 3) return units;
  const size_t end = size - 3;
  for (size_t i = 0; i < end;) {
    if (data[i + 2] > 1) {
      i += 3;
    } else if (data[i + 2] == 1) {
      if (data[i + 1] == 0 && data[i] == 0) {
        VXNaluIndex unit;
        unit.start_offset = (i > 0 && data[i - 1] == 0) ? i - 1 : i;
        unit.payload_offset = i + 3;
        units.push_back(unit);
      }
      i += 3;
    } else {
      ++i;
    }
  }
  for (size_t k = 0; k < units.size(); ++k) {
    const size_t next = k + 1 < units.size() ? units[k + 1].start_offset : size;
    units[k].payload_size = next - units[k].payload_offset;
  }
  return units;
}

int32_t parse_picture_type(uint8_t codec_standard, const uint8_t* data, size_t size) {
  if (codec_standard != kVXVideoCodecH264 && codec_standard != kVXVideoCodecQuillVC1) {
    RTC_LOG(LS_ERROR) << "unknown codec standard: " << VXVideoCodecName(codec_standard);
    return kVXPictureTypeInvalid;
  }
  std::vector<VXNaluIndex> units = find_nalu_indices(data, size);
  // Bytes without a start code are one empty fragment.
  if (units.empty()) units.push_back({0, 0, 0});
  const bool h264 = codec_standard == kVXVideoCodecH264;
  bool has_vps = h264;
  bool has_sps = false;
  bool has_pps = false;
  bool has_idr = false;
  for (const VXNaluIndex& unit : units) {
    if (unit.payload_offset >= size) {
      RTC_LOG(LS_ERROR) << "offset of fragmentation is invalid: " << unit.payload_offset;
      return kVXPictureTypeInvalid;
    }
    if (unit.payload_size == 0) {
      RTC_LOG(LS_ERROR) << "length of fragmentation is invalid: " << unit.payload_size;
      return kVXPictureTypeInvalid;
    }
    const uint8_t first = data[unit.payload_offset];
    if (h264) {
      switch (first & 0x1F) {
        case 5: has_idr = true; break;
        case 7: has_sps = true; break;
        case 8: has_pps = true; break;
        default: break;
      }
    } else {
      const int type = (first >> 1) & 0x3F;
      if (type >= 16 && type <= 21) has_idr = true;
      if (type == 32) has_vps = true;
      if (type == 33) has_sps = true;
      if (type == 34) has_pps = true;
    }
  }
  if (has_vps && has_sps && has_pps && has_idr) return kVXPictureTypeKey;
  if (!has_sps && !has_pps && !has_idr && (h264 || !has_vps)) return kVXPictureTypeDelta;
  RTC_LOG(LS_ERROR) << "found incomplete idr slices with codec standard: "
                    << VXVideoCodecName(codec_standard) << ", has_vps: " << has_vps
                    << ", has_sps: " << has_sps << ", has_pps: " << has_pps
                    << ", has_idr: " << has_idr;
  return kVXPictureTypeInvalid;
}

}  // namespace vexa
