#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_h264_sprop_parameter_sets.h"

#include <string>

#include "rtc/util/base64.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vexa {

bool DecodeBase64Strict(std::string_view text, std::vector<uint8_t>* out) {
  out->clear();
  if (text.size() % 4 != 0) return false;
  size_t pad = 0;
  while (pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  if (pad > 2) return false;
  // The decoder stops at its first fault: a short result means one.
  const std::string bytes = vedodado::Base64DecodeStrict(text);
  if (bytes.size() != text.size() / 4 * 3 - pad) return false;
  out->assign(bytes.begin(), bytes.end());
  return true;
}

bool VXNetH264SpropParameterSets::decode_sprop(std::string_view text) {
  const size_t comma = text.find(',');
  VD_LOGI << "Parsing sprop \"" << std::string(text) << "\"";
  if (comma == 0 || comma == std::string_view::npos || comma >= text.size() - 1) {
    VD_LOGW << "Invalid seperator position " << static_cast<uint64_t>(comma) << " *"
            << std::string(text) << "*";
    return false;
  }
  if (!DecodeBase64Strict(text.substr(0, comma), &sps_)) {
    VD_LOGW << "Failed to decode sprop/sps *" << std::string(text) << "*";
    return false;
  }
  if (!DecodeBase64Strict(text.substr(comma + 1), &pps_)) {
    VD_LOGW << "Failed to decode sprop/pps *" << std::string(text) << "*";
    return false;
  }
  return true;
}

}  // namespace vexa
