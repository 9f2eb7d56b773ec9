// Resource-version text (from downloaded resource lists) and the narrow/wide
// text conversions: no crash, and the parsed values keep their invariants.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "src/vexa/base/vx_file_log.h"
#include "src/vexa/base/vx_resource_version.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void CheckVersion(const vexa::VXResourceVersion& v) {
  if (!v.is_valid()) {
    Check(v.to_string().empty());
    return;
  }
  Check(v.kind() >= 1 && v.kind() <= 3);
  const int16_t parts[3] = {v.major(), v.minor(), v.patch()};
  for (int i = 0; i < 3; ++i) {
    if (i < v.kind()) {
      Check(parts[i] >= 0);
    } else {
      Check(parts[i] == -1);
    }
  }
  // Printing and parsing again gives the same version.
  Check(vexa::VXResourceVersion(v.to_string()) == v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // The text as one version, and as a request against the comma-separated
  // list it also is.
  const vexa::VXResourceVersion version(text);
  CheckVersion(version);
  const std::vector<std::string> list = vexa::SplitString(text, ",");
  for (const std::string& piece : list) Check(!piece.empty());
  if (!list.empty()) {
    const vexa::VXResourceVersion request(list.front());
    const vexa::VXResourceVersion match = request.find_match(list);
    CheckVersion(match);
    if (match.is_valid()) Check(match.major() == request.major());
  }

  // Conversions: UTF-8 out of any input, stable on a second pass.
  const std::u16string wide = vexa::ToWideString(text, vexa::kCodePageUtf8);
  const std::string narrow = vexa::ToNarrowString(wide, vexa::kCodePageUtf8);
  Check(vexa::ToWideString(narrow, vexa::kCodePageUtf8) == wide);
  Check(vexa::ToNarrowString(wide, vexa::kCodePageUtf8) == narrow);
  return 0;
}
