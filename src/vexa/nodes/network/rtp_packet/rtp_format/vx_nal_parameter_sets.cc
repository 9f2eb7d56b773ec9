#include "src/vexa/nodes/network/rtp_packet/rtp_format/vx_nal_parameter_sets.h"

#include "webrtc/rtc_base/bit_buffer.h"

namespace vexa {

namespace {

// Bounds that keep the picture size arithmetic far from overflow.
constexpr uint32_t kMaxMacroblocks = 4096;
constexpr uint32_t kMaxLumaSamples = 65535;

bool SkipScalingList(rtc::BitBuffer& bits, int size) {
  int32_t last_scale = 8;
  int32_t next_scale = 8;
  for (int j = 0; j < size; ++j) {
    if (next_scale != 0) {
      int32_t delta;
      if (!bits.ReadSignedExponentialGolomb(delta)) return false;
      if (delta < -128 || delta > 127) return false;
      next_scale = (last_scale + delta + 256) % 256;
    }
    last_scale = next_scale == 0 ? last_scale : next_scale;
  }
  return true;
}

std::optional<NalSpsInfo> ParseH264SpsRbsp(const std::vector<uint8_t>& rbsp) {
  rtc::BitBuffer bits(rbsp.data(), rbsp.size());
  NalSpsInfo sps;
  uint8_t profile, constraints, level;
  if (!bits.ReadUInt8(profile) || !bits.ReadUInt8(constraints) || !bits.ReadUInt8(level)) {
    return std::nullopt;
  }
  if (!bits.ReadExponentialGolomb(sps.sps_id) || sps.sps_id > 31) return std::nullopt;
  uint32_t chroma_format_idc = 1;
  uint32_t separate_colour_plane = 0;
  uint32_t value;
  switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86:
    case 118: case 128: case 138: case 139: case 134: case 135: {
      if (!bits.ReadExponentialGolomb(chroma_format_idc) || chroma_format_idc > 3) {
        return std::nullopt;
      }
      if (chroma_format_idc == 3 && !bits.ReadBits(1, separate_colour_plane)) return std::nullopt;
      if (!bits.ReadExponentialGolomb(value) || !bits.ReadExponentialGolomb(value)) {
        return std::nullopt;  // bit depths
      }
      uint32_t scaling_present;
      if (!bits.ReadBits(1, value) || !bits.ReadBits(1, scaling_present)) return std::nullopt;
      if (scaling_present) {
        const int lists = chroma_format_idc == 3 ? 12 : 8;
        for (int i = 0; i < lists; ++i) {
          uint32_t list_present;
          if (!bits.ReadBits(1, list_present)) return std::nullopt;
          if (list_present && !SkipScalingList(bits, i < 6 ? 16 : 64)) return std::nullopt;
        }
      }
      break;
    }
    default: break;
  }
  uint32_t poc_type;
  if (!bits.ReadExponentialGolomb(value) || !bits.ReadExponentialGolomb(poc_type)) {
    return std::nullopt;
  }
  if (poc_type == 0) {
    if (!bits.ReadExponentialGolomb(value)) return std::nullopt;
  } else if (poc_type == 1) {
    int32_t offset;
    uint32_t cycle;
    if (!bits.ReadBits(1, value) || !bits.ReadSignedExponentialGolomb(offset) ||
        !bits.ReadSignedExponentialGolomb(offset) || !bits.ReadExponentialGolomb(cycle) ||
        cycle > 255) {
      return std::nullopt;
    }
    for (uint32_t i = 0; i < cycle; ++i) {
      if (!bits.ReadSignedExponentialGolomb(offset)) return std::nullopt;
    }
  } else if (poc_type > 2) {
    return std::nullopt;
  }
  uint32_t width_mbs, height_units, frame_mbs_only;
  if (!bits.ReadExponentialGolomb(value) || !bits.ReadBits(1, value) ||
      !bits.ReadExponentialGolomb(width_mbs) || !bits.ReadExponentialGolomb(height_units) ||
      !bits.ReadBits(1, frame_mbs_only)) {
    return std::nullopt;
  }
  if (width_mbs >= kMaxMacroblocks || height_units >= kMaxMacroblocks) return std::nullopt;
  if (!frame_mbs_only && !bits.ReadBits(1, value)) return std::nullopt;
  uint32_t cropping;
  if (!bits.ReadBits(1, value) || !bits.ReadBits(1, cropping)) return std::nullopt;
  uint32_t crop[4] = {0, 0, 0, 0};
  if (cropping) {
    for (auto& c : crop) {
      if (!bits.ReadExponentialGolomb(c) || c > kMaxLumaSamples) return std::nullopt;
    }
  }
  const uint32_t chroma_array_type = separate_colour_plane ? 0 : chroma_format_idc;
  uint32_t crop_x = 1;
  uint32_t crop_y = 2 - frame_mbs_only;
  if (chroma_array_type != 0) {
    crop_x = chroma_format_idc == 3 ? 1 : 2;
    crop_y = (chroma_format_idc == 1 ? 2 : 1) * (2 - frame_mbs_only);
  }
  const int64_t width = 16 * int64_t{width_mbs + 1} - int64_t{crop_x} * (crop[0] + crop[1]);
  const int64_t height = 16 * int64_t{2 - frame_mbs_only} * (height_units + 1) -
                         int64_t{crop_y} * (crop[2] + crop[3]);
  if (width <= 0 || height <= 0 || width > kMaxLumaSamples || height > kMaxLumaSamples) {
    return std::nullopt;
  }
  sps.width = static_cast<uint32_t>(width);
  sps.height = static_cast<uint32_t>(height);
  return sps;
}

bool SkipProfileTierLevel(rtc::BitBuffer& bits, uint32_t max_sub_layers_minus1) {
  // General profile (88 bits) and level (8 bits).
  if (!bits.ConsumeBits(96)) return false;
  uint32_t profile_present[8] = {};
  uint32_t level_present[8] = {};
  for (uint32_t i = 0; i < max_sub_layers_minus1; ++i) {
    if (!bits.ReadBits(1, profile_present[i]) || !bits.ReadBits(1, level_present[i])) return false;
  }
  if (max_sub_layers_minus1 > 0 && !bits.ConsumeBits(2 * (8 - max_sub_layers_minus1))) {
    return false;
  }
  for (uint32_t i = 0; i < max_sub_layers_minus1; ++i) {
    if (profile_present[i] && !bits.ConsumeBits(88)) return false;
    if (level_present[i] && !bits.ConsumeBits(8)) return false;
  }
  return true;
}

// Reads up to and including sps_seq_parameter_set_id.
bool ReadQuillVC1SpsHead(rtc::BitBuffer& bits, NalSpsInfo& sps) {
  uint32_t max_sub_layers_minus1, nesting;
  if (!bits.ReadBits(4, sps.vps_id) || !bits.ReadBits(3, max_sub_layers_minus1) ||
      !bits.ReadBits(1, nesting)) {
    return false;
  }
  if (max_sub_layers_minus1 > 6) return false;
  if (!SkipProfileTierLevel(bits, max_sub_layers_minus1)) return false;
  return bits.ReadExponentialGolomb(sps.sps_id) && sps.sps_id <= 15;
}

bool ReadTwoIds(const uint8_t* data, size_t size, uint32_t* first, uint32_t* second) {
  if (data == nullptr || first == nullptr || second == nullptr) return false;
  const std::vector<uint8_t> rbsp = UnescapeRbsp(data, size);
  rtc::BitBuffer bits(rbsp.data(), rbsp.size());
  return bits.ReadExponentialGolomb(*first) && bits.ReadExponentialGolomb(*second);
}

}  // namespace

std::vector<uint8_t> UnescapeRbsp(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  if (data == nullptr) return out;
  out.reserve(size);
  size_t zeros = 0;
  for (size_t i = 0; i < size; ++i) {
    if (zeros >= 2 && data[i] == 0x03) {
      zeros = 0;
      continue;
    }
    zeros = data[i] == 0 ? zeros + 1 : 0;
    out.push_back(data[i]);
  }
  return out;
}

std::optional<NalSpsInfo> ParseH264Sps(const uint8_t* data, size_t size) {
  if (data == nullptr) return std::nullopt;
  return ParseH264SpsRbsp(UnescapeRbsp(data, size));
}

int ParseH264PpsIdFromSlice(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> rbsp = UnescapeRbsp(data, size);
  rtc::BitBuffer bits(rbsp.data(), rbsp.size());
  uint32_t first_mb, slice_type, pps_id;
  if (!bits.ReadExponentialGolomb(first_mb) || !bits.ReadExponentialGolomb(slice_type) ||
      !bits.ReadExponentialGolomb(pps_id) || pps_id > 255) {
    return -1;
  }
  return static_cast<int>(pps_id);
}

bool ParseH264PpsIds(const uint8_t* data, size_t size, uint32_t* pps_id, uint32_t* sps_id) {
  return ReadTwoIds(data, size, pps_id, sps_id);
}

std::optional<NalSpsInfo> ParseQuillVC1Sps(const uint8_t* data, size_t size) {
  if (data == nullptr) return std::nullopt;
  const std::vector<uint8_t> rbsp = UnescapeRbsp(data, size);
  rtc::BitBuffer bits(rbsp.data(), rbsp.size());
  NalSpsInfo sps;
  if (!ReadQuillVC1SpsHead(bits, sps)) return std::nullopt;
  uint32_t chroma_format_idc, value = 0;
  if (!bits.ReadExponentialGolomb(chroma_format_idc) || chroma_format_idc > 3) return std::nullopt;
  if (chroma_format_idc == 3 && !bits.ReadBits(1, value)) return std::nullopt;
  uint32_t width, height, window;
  if (!bits.ReadExponentialGolomb(width) || !bits.ReadExponentialGolomb(height) ||
      !bits.ReadBits(1, window)) {
    return std::nullopt;
  }
  if (width == 0 || height == 0 || width > kMaxLumaSamples || height > kMaxLumaSamples) {
    return std::nullopt;
  }
  uint32_t crop[4] = {0, 0, 0, 0};
  if (window) {
    for (auto& c : crop) {
      if (!bits.ReadExponentialGolomb(c) || c > kMaxLumaSamples) return std::nullopt;
    }
  }
  const uint32_t sub_width = (chroma_format_idc == 1 || chroma_format_idc == 2) ? 2 : 1;
  const uint32_t sub_height = chroma_format_idc == 1 ? 2 : 1;
  const int64_t w = int64_t{width} - int64_t{sub_width} * (crop[0] + crop[1]);
  const int64_t h = int64_t{height} - int64_t{sub_height} * (crop[2] + crop[3]);
  if (w <= 0 || h <= 0) return std::nullopt;
  sps.width = static_cast<uint32_t>(w);
  sps.height = static_cast<uint32_t>(h);
  return sps;
}

bool ParseQuillVC1SpsIds(const uint8_t* data, size_t size, uint32_t* sps_id, uint32_t* vps_id) {
  if (data == nullptr || sps_id == nullptr || vps_id == nullptr) return false;
  const std::vector<uint8_t> rbsp = UnescapeRbsp(data, size);
  rtc::BitBuffer bits(rbsp.data(), rbsp.size());
  NalSpsInfo sps;
  if (!ReadQuillVC1SpsHead(bits, sps)) return false;
  *sps_id = sps.sps_id;
  *vps_id = sps.vps_id;
  return true;
}

int ParseQuillVC1PpsIdFromSlice(const uint8_t* data, size_t size, uint8_t nal_type) {
  const std::vector<uint8_t> rbsp = UnescapeRbsp(data, size);
  rtc::BitBuffer bits(rbsp.data(), rbsp.size());
  uint32_t flag, pps_id;
  if (!bits.ReadBits(1, flag)) return -1;
  if (nal_type >= 16 && nal_type <= 23 && !bits.ReadBits(1, flag)) return -1;
  if (!bits.ReadExponentialGolomb(pps_id) || pps_id > 63) return -1;
  return static_cast<int>(pps_id);
}

bool ParseQuillVC1PpsIds(const uint8_t* data, size_t size, uint32_t* pps_id, uint32_t* sps_id) {
  return ReadTwoIds(data, size, pps_id, sps_id);
}

bool ParseQuillVC1VpsId(const uint8_t* data, size_t size, uint32_t* vps_id) {
  if (data == nullptr || size == 0 || vps_id == nullptr) return false;
  *vps_id = data[0] >> 4;
  return true;
}

}  // namespace vexa
