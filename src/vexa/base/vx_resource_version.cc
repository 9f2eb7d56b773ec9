#include "src/vexa/base/vx_resource_version.h"

#include <cerrno>
#include <cstdlib>

#include "webrtc/rtc_base/logging.h"

namespace vexa {
namespace {

constexpr long kMaxComponent = 32767;

// Reads a decimal integer from the start of `piece` the way the standard
// text-to-integer conversion does (leading white space and a sign accepted,
// reading stops at the first non-digit). False when the piece does not start
// with a number or the number does not fit in 32 bits.
bool LeadingInt32(const std::string& piece, long* out) {
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(piece.c_str(), &end, 10);
  if (end == piece.c_str()) return false;
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return false;
  *out = value;
  return true;
}

}  // namespace

std::vector<std::string> SplitString(const std::string& text, const std::string& separator) {
  std::vector<std::string> pieces;
  if (separator.empty()) {
    if (!text.empty()) pieces.push_back(text);
    return pieces;
  }
  size_t start = 0;
  while (start <= text.size()) {
    size_t next = text.find(separator, start);
    if (next == std::string::npos) next = text.size();
    if (next > start) pieces.push_back(text.substr(start, next - start));
    start = next + separator.size();
  }
  return pieces;
}

VXResourceVersion::VXResourceVersion(const std::string& text) {
  const std::vector<std::string> pieces = SplitString(text, ".");
  if (pieces.empty() || pieces.size() > 3) {
    RTC_LOG(LS_ERROR) << "invalid version string";
    return;
  }
  int16_t* components[3] = {&major_, &minor_, &patch_};
  for (size_t i = 0; i < pieces.size(); ++i) {
    long value = 0;
    if (!LeadingInt32(pieces[i], &value) || value < 0 || value > kMaxComponent) {
      kind_ = 0;
      return;
    }
    *components[i] = static_cast<int16_t>(value);
  }
  kind_ = static_cast<uint8_t>(pieces.size());
}

VXResourceVersion::VXResourceVersion(VXResourceVersion&& other) noexcept
    : major_(other.major_), minor_(other.minor_), patch_(other.patch_), kind_(other.kind_) {
  other.kind_ = 0;
}

VXResourceVersion& VXResourceVersion::operator=(VXResourceVersion&& other) noexcept {
  major_ = other.major_;
  minor_ = other.minor_;
  patch_ = other.patch_;
  kind_ = other.kind_;
  // Self-move leaves the object invalid too, as any move does to its source.
  other.kind_ = 0;
  return *this;
}

bool VXResourceVersion::operator==(const VXResourceVersion& other) const {
  return kind_ == other.kind_ && major_ == other.major_ && minor_ == other.minor_ &&
         patch_ == other.patch_;
}

bool VXResourceVersion::operator==(const std::string& text) const {
  return *this == VXResourceVersion(text);
}

std::string VXResourceVersion::to_string() const {
  if (!is_valid()) return "";
  std::string out;
  for (int16_t component : {major_, minor_, patch_}) {
    if (component == -1) break;
    if (!out.empty()) out += '.';
    out += std::to_string(component);
  }
  return out;
}

VXResourceVersion VXResourceVersion::find_match(
    const std::vector<VXResourceVersion>& available) const {
  if (!is_valid()) return VXResourceVersion();
  if (kind_ == 1) {
    bool found = false;
    int16_t best_minor = 0;
    for (const VXResourceVersion& v : available) {
      if (v.kind_ != 2 || v.major_ != major_) continue;
      if (!found || v.minor_ > best_minor) best_minor = v.minor_;
      found = true;
    }
    if (!found) return VXResourceVersion();
    return VXResourceVersion(major_, best_minor);
  }
  for (const VXResourceVersion& v : available) {
    if (*this == v) return *this;
  }
  return VXResourceVersion();
}

VXResourceVersion VXResourceVersion::find_match(const std::vector<std::string>& available) const {
  std::vector<VXResourceVersion> versions;
  versions.reserve(available.size());
  for (const std::string& text : available) versions.emplace_back(text);
  return find_match(versions);
}

}  // namespace vexa
