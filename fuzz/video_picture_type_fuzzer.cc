// Encoded video frames from the application: NAL unit search and the
// picture type over arbitrary bytes, for both codec standards. The first
// byte picks the codec standard; the units found must lie inside the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "src/vexa/nodes/video/codec_common/vx_video_parse_picture_type.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t codec = data[0] & 1;
  const uint8_t* body = data + 1;
  const size_t length = size - 1;
  const std::vector<vexa::VXNaluIndex> units = vexa::find_nalu_indices(body, length);
  for (const vexa::VXNaluIndex& unit : units) {
    if (unit.start_offset > unit.payload_offset || unit.payload_offset > length ||
        unit.payload_size > length - unit.payload_offset) {
      std::abort();
    }
  }
  const int32_t type = vexa::parse_picture_type(codec, body, length);
  if (type < 0 || type > 2) std::abort();
  return 0;
}
