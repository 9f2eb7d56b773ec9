#pragma once

// Splits the "sprop-parameter-sets" format parameter of an H.264 payload
// type (base64 SPS, a comma, base64 PPS) into the two NAL units.

#include <cstdint>
#include <string_view>
#include <vector>

namespace vexa {

class VXNetH264SpropParameterSets {
 public:
  // Strict base64 on both halves; false (logged) on any fault.
  bool decode_sprop(std::string_view text);
  const std::vector<uint8_t>& sps_nalu() const { return sps_; }
  const std::vector<uint8_t>& pps_nalu() const { return pps_; }

 private:
  std::vector<uint8_t> sps_;
  std::vector<uint8_t> pps_;
};

// Strict base64: standard alphabet only, whole padded groups, every
// character consumed. Clears `out` first.
bool DecodeBase64Strict(std::string_view text, std::vector<uint8_t>* out);

}  // namespace vexa
