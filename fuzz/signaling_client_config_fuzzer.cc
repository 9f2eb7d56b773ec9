// The signaling client configuration reader over arbitrary text (the
// configuration service's answer and the cached copy). A text the reader
// takes must write back to a text that reads to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rtc/signaling/signaling_client_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  vedodado::SignalingClientConfig record;
  if (!vedodado::SignalingClientConfig::Parse(record, text)) return 0;
  const std::string written = vedodado::SignalingClientConfig::ToJson(record);
  vedodado::SignalingClientConfig again;
  if (!vedodado::SignalingClientConfig::Parse(again, written)) std::abort();
  if (vedodado::SignalingClientConfig::ToJson(again) != written) std::abort();
  return 0;
}
