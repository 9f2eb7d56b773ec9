// Versions of downloadable resources: one to three numeric components
// ("2", "2.1", "2.1.7"), parsed, printed, compared and matched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexa {

// Pieces of `text` between occurrences of `separator`, in order, without the
// empty ones ("1..2." split at "." gives "1" and "2"). An empty separator
// gives the whole text as one piece (none when the text is empty).
std::vector<std::string> SplitString(const std::string& text, const std::string& separator);

class VXResourceVersion {
 public:
  // Invalid: all components -1, kind 0.
  VXResourceVersion() = default;
  // Kind 1, 2 or 3; stored as given, without checks.
  explicit VXResourceVersion(int16_t major) : major_(major), kind_(1) {}
  VXResourceVersion(int16_t major, int16_t minor) : major_(major), minor_(minor), kind_(2) {}
  VXResourceVersion(int16_t major, int16_t minor, int16_t patch)
      : major_(major), minor_(minor), patch_(patch), kind_(3) {}
  // Parsed from text; malformed text gives an invalid version (components
  // read before the fault keep their values).
  explicit VXResourceVersion(const std::string& text);

  VXResourceVersion(const VXResourceVersion&) = default;
  VXResourceVersion& operator=(const VXResourceVersion&) = default;
  // Moving copies the fields and leaves the source invalid (kind 0, its
  // components unchanged).
  VXResourceVersion(VXResourceVersion&& other) noexcept;
  VXResourceVersion& operator=(VXResourceVersion&& other) noexcept;

  int16_t major() const { return major_; }
  int16_t minor() const { return minor_; }
  int16_t patch() const { return patch_; }
  uint8_t kind() const { return kind_; }
  bool is_valid() const { return kind_ != 0; }

  // Same kind and same three components (invalid versions included).
  bool operator==(const VXResourceVersion& other) const;
  // `text` parsed first.
  bool operator==(const std::string& text) const;

  // "" when invalid; else the components joined by ".", up to the first -1.
  std::string to_string() const;

  // The version this request stands for among `available`, or an invalid
  // version. A kind-1 request picks the greatest minor among the kind-2
  // versions of its major (the result has kind 2); a kind-2 or kind-3 request
  // matches an equal version of the list.
  VXResourceVersion find_match(const std::vector<VXResourceVersion>& available) const;
  VXResourceVersion find_match(const std::vector<std::string>& available) const;

 private:
  int16_t major_ = -1;
  int16_t minor_ = -1;
  int16_t patch_ = -1;
  uint8_t kind_ = 0;
};

}  // namespace vexa
