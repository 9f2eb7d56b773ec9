// Payloads of the reliable messages a peer sends: no crash, and what a parse
// keeps stays within its bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "src/vexa/core/vx_reliable_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string payload(reinterpret_cast<const char*>(data), size);
  vexa::VXOnDemandBitmaskReliableMessage bitmask;
  if (bitmask.parse(payload)) {
    if (bitmask.video_index_kbps().size() != bitmask.video_index_fps().size()) __builtin_trap();
    if (bitmask.video_index_kbps().size() != bitmask.video_index_subscribers().size()) {
      __builtin_trap();
    }
    for (const auto& [index, kbps] : bitmask.video_index_kbps()) {
      if (kbps < 0) __builtin_trap();
    }
  }
  vexa::VXMultiSliceReliableMessage slice;
  const bool ok = slice.parse(payload);
  if (ok != (payload == "true" || payload == "false")) __builtin_trap();
  if (ok && slice.value() != (payload == "true")) __builtin_trap();
  return 0;
}
