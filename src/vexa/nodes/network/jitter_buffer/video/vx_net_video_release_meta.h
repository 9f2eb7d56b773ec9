#pragma once

// The stream meta of a frame that the video jitter-buffer node releases to
// the decoder.

#include <cstdint>

namespace vexa {

struct VXVideoStreamMeta;
namespace video_coding {
class VXNetEncodedFrame;
}  // namespace video_coding

// SPS size that delta frames repeat from the last key frame.
struct VXVideoReleasedSize {
  int32_t width = 0;
  int32_t height = 0;
};

// Fills `meta` from `frame`. A key frame (no references) stores its SPS size
// in `kept`; every frame's meta takes the kept size. The SEI data is shared
// with the frame, not copied.
void FillReleasedFrameMeta(const video_coding::VXNetEncodedFrame& frame,
                           VXVideoReleasedSize* kept, VXVideoStreamMeta* meta);

}  // namespace vexa
