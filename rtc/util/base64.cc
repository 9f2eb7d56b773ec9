#include "rtc/util/base64.h"

#include <cstdint>

namespace vedodado {
namespace {

constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0..63 for alphabet characters, -1 otherwise.
int DecodeChar(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) |
                       (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                       static_cast<uint8_t>(bytes[i + 2]);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::string Base64DecodeStrict(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t bits = 0;
  int bit_count = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    // Every group must be complete: missing padding is a fault.
    if (text.size() - pos < 4) break;
    const std::string_view group = text.substr(pos, 4);
    int pad = 0;
    if (group[3] == '=') pad = (group[2] == '=') ? 2 : 1;
    bool fault = false;
    for (int k = 0; k < 4 - pad; ++k) {
      const int v = DecodeChar(group[k]);
      if (v < 0) {
        fault = true;
        break;
      }
      bits = (bits << 6) | static_cast<uint32_t>(v);
      bit_count += 6;
      if (bit_count >= 8) {
        bit_count -= 8;
        out.push_back(static_cast<char>((bits >> bit_count) & 0xff));
      }
    }
    if (fault) break;
    pos += 4;
    bits = 0;
    bit_count = 0;
    // Padding needs at least two data characters and ends the text.
    if (pad > 0) break;
  }
  return out;
}

}  // namespace vedodado
