#include "src/vexa/nodes/network/jitter_buffer/video/vx_video_sei_utils.h"

#include <json/json.h>

#include <algorithm>
#include <string>

#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/vx_json.h"

namespace vexa {

const std::array<uint8_t, 16> kVXSeiFirstUuid = {0x6D, 0xA7, 0x35, 0xBE, 0x67, 0x5A, 0x48, 0x01,
                                                 0xAA, 0x59, 0x3F, 0xA4, 0xC2, 0xC7, 0x13, 0x54};
const std::array<uint8_t, 16> kVXSeiSecondUuid = {0x6D, 0xA7, 0x35, 0xBE, 0x67, 0x5A, 0x48, 0x01,
                                                  0xAA, 0x59, 0x3F, 0xA4, 0xC2, 0xC7, 0x13, 0x55};

namespace {

struct SeiNalSpan {
  size_t offset = 0;
  size_t size = 0;
};

// Annex-B units: each starts after 00 00 01 and runs to the next start code
// (its leading zero excluded) or the end.
std::vector<SeiNalSpan> SeiFindNalUnits(const uint8_t* data, size_t size) {
  std::vector<SeiNalSpan> units;
  if (data == nullptr || size <= 3) return units;
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      starts.push_back(i);
      i += 2;
    }
  }
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t begin = starts[k] + 3;
    size_t end = k + 1 < starts.size() ? starts[k + 1] : size;
    if (k + 1 < starts.size() && end > begin && data[end - 1] == 0) --end;
    units.push_back({begin, end > begin ? end - begin : 0});
  }
  return units;
}

int SeiHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

std::vector<uint8_t> remove_emulation_prevention(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  if (data == nullptr) return out;
  out.reserve(size);
  size_t i = 0;
  while (i < size) {
    if (size - i >= 3 && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 3) {
      out.push_back(0);
      out.push_back(0);
      i += 3;
      continue;
    }
    out.push_back(data[i++]);
  }
  return out;
}

VXSeiPayload parse_sei_payload(const uint8_t* unit, size_t size, int32_t codec_standard) {
  VXSeiPayload result;
  if (unit == nullptr) return result;
  size_t header = 0;
  if (codec_standard == kSeiCodecH264) {
    if (size <= 3 || (unit[0] & 0x1F) != 6) return result;
    header = 1;
  } else if (codec_standard == kSeiCodecQuillVC1 || codec_standard == kSeiCodecQuillVC1Screen) {
    if (size <= 4) return result;
    const int type = (unit[0] >> 1) & 0x3F;
    if (type != 39 && type != 40) return result;
    header = 2;
  } else {
    return result;
  }
  const std::vector<uint8_t> rbsp = remove_emulation_prevention(unit + header, size - header);
  if (rbsp.size() <= 2 || (rbsp[0] != 5 && rbsp[0] != 100)) return result;
  size_t at = 1;
  size_t payload_size = 0;
  while (at < rbsp.size() && rbsp[at] == 0xFF) {
    payload_size += 255;
    ++at;
  }
  if (at >= rbsp.size()) return result;
  payload_size += rbsp[at++];
  const size_t following = rbsp.size() - at;
  if (payload_size >= following) return result;
  const uint8_t* payload = rbsp.data() + at;
  if (payload_size < 16 || following <= 16) {
    result.kind = 3;
    result.data.assign(payload, payload + payload_size);
    return result;
  }
  if (std::equal(kVXSeiFirstUuid.begin(), kVXSeiFirstUuid.end(), payload)) {
    result.kind = 2;
  } else if (std::equal(kVXSeiSecondUuid.begin(), kVXSeiSecondUuid.end(), payload)) {
    result.kind = 1;
  } else {
    result.kind = 3;
    result.data.assign(payload, payload + payload_size);
    return result;
  }
  result.data.assign(payload + 16, payload + payload_size);
  return result;
}

bool extract_sei(VXSeiBytes* first, VXSeiBytes* second, std::vector<VXSeiBytes>* others,
                 const uint8_t* data, size_t size, int32_t codec_standard) {
  if (codec_standard != kSeiCodecH264 && codec_standard != kSeiCodecQuillVC1 &&
      codec_standard != kSeiCodecQuillVC1Screen) {
    VD_LOGW << "unknown codec standard: " << codec_standard;
    return false;
  }
  bool found = false;
  for (const SeiNalSpan& unit : SeiFindNalUnits(data, size)) {
    VXSeiPayload payload = parse_sei_payload(data + unit.offset, unit.size, codec_standard);
    if (payload.kind == 0) continue;
    found = true;
    auto bytes = std::make_shared<std::vector<uint8_t>>(std::move(payload.data));
    if (payload.kind == 2) {
      if (first != nullptr) *first = std::move(bytes);
    } else if (payload.kind == 1) {
      if (second != nullptr) *second = std::move(bytes);
    } else if (others != nullptr) {
      others->push_back(std::move(bytes));
    }
  }
  return found;
}

bool parse_frame_info_sei(std::vector<VXSeiBytes>* others, VXFrameInfoRecord* record,
                          int32_t receive_time) {
  if (others == nullptr) return false;
  bool found = false;
  if (!others->empty() && record != nullptr && others->front() != nullptr) {
    const std::vector<uint8_t>& bytes = *others->front();
    Json::Value document;
    Json::Value info;
    if (JsonParse(std::string(bytes.begin(), bytes.end()), document) &&
        JsonGetObject(document, "recent_frame_info", info)) {
      found = true;
      record->receive_time = receive_time;
      int32_t value = 0;
      if (JsonGetInt(info, "video_fps", value)) record->video_fps = value;
      if (JsonGetInt(info, "audio_sr", value)) record->audio_sample_rate = value;
      std::string text;
      if (JsonGetString(info, "audio_profile", text)) {
        if (text == "LC") record->audio_profile = 2;
        if (text == "HE") record->audio_profile = 5;
        if (text == "HEv2") record->audio_profile = 29;
      }
      if (JsonGetInt(info, "audio_len", value)) record->audio_length = value;
      if (JsonGetString(info, "audio_sig", text)) {
        auto signature = std::make_shared<std::vector<uint8_t>>(20, 0);
        for (size_t i = 0; i < 20 && 2 * i + 1 < text.size(); ++i) {
          (*signature)[i] =
              static_cast<uint8_t>(SeiHexDigit(text[2 * i]) * 16 + SeiHexDigit(text[2 * i + 1]));
        }
        record->audio_signature = std::move(signature);
      }
      if (JsonGetInt(info, "audio_pts", value)) {
        record->audio_pts = static_cast<uint64_t>(static_cast<int64_t>(value));
      }
      if (JsonGetInt(info, "video_pts", value)) record->video_pts = value;
    }
  }
  others->clear();
  return found;
}

}  // namespace vexa
