// SEI reading on arbitrary frame bytes: every payload found stays within the
// input, and the frame-information reader takes whatever the other payloads
// hold.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/vexa/nodes/network/jitter_buffer/video/vx_video_sei_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t standards[] = {vexa::kSeiCodecH264, vexa::kSeiCodecQuillVC1,
                               vexa::kSeiCodecQuillVC1Screen};
  const int32_t standard = standards[data[0] % 3];
  vexa::VXSeiBytes first;
  vexa::VXSeiBytes second;
  std::vector<vexa::VXSeiBytes> others;
  vexa::extract_sei(&first, &second, &others, data + 1, size - 1, standard);
  for (const vexa::VXSeiBytes& payload : others) {
    if (payload == nullptr || payload->size() > size) __builtin_trap();
  }
  vexa::VXFrameInfoRecord record;
  vexa::parse_frame_info_sei(&others, &record, 0);
  if (!others.empty()) __builtin_trap();
  if (record.audio_signature != nullptr && record.audio_signature->size() != 20) __builtin_trap();
  vexa::parse_sei_payload(data + 1, size - 1, standard);
  return 0;
}
