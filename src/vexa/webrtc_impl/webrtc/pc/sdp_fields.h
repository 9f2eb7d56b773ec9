#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cricket {

// Splits at every `delimiter`, keeping empty fields (two delimiters in a row
// give an empty field, a trailing one an empty last field).
inline std::vector<std::string_view> SplitSdpFields(std::string_view text, char delimiter) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(delimiter, start);
    if (at == std::string_view::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

inline bool SdpStartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

inline bool SdpEndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

inline std::string SdpAsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

inline bool SdpContainsIgnoreCase(std::string_view text, std::string_view needle) {
  return SdpAsciiLower(text).find(SdpAsciiLower(needle)) != std::string::npos;
}

}  // namespace cricket
