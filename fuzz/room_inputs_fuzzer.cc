// The room's handling of application texts: id checks, the cut of the extra
// information and the JSON check of the cloud-rendering text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rtc/media/rtc_room_requests.h"
#include "rtc/util/rtc_room_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t limit = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::string cut = vedodado::TruncateUtf8(text, limit);
  if (cut.size() > limit && text.size() > limit) std::abort();
  if (text.compare(0, cut.size(), cut) != 0) std::abort();
  // A cut inside the text ends before a character's first byte (or, for
  // invalid text, exactly at the limit).
  if (cut.size() < text.size()) {
    const auto next = static_cast<unsigned char>(text[cut.size()]);
    if ((next & 0xC0) == 0x80 && cut.size() != limit) std::abort();
    if (limit - cut.size() > 3) std::abort();
  }

  const std::string id = text.substr(0, text.find('\0'));
  const int32_t valid = vedodado::IsValidRtcId(id.c_str());
  if (valid != 0 && valid != -1) std::abort();
  if (valid == 0 && (id.empty() || id.size() > 128)) std::abort();

  (void)vedodado::IsValidJson(text);
  return 0;
}
