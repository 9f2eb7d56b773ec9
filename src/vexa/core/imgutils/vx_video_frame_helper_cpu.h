#pragma once

// The video-frame helper of CPU memory: allocation with aligned planes,
// copies, conversions into I420 and NV12, and crop-and-scale (libyuv for
// filters 0-3, libswscale for filters 4-8).

#include <cstddef>
#include <cstdint>

#include "src/vexa/core/imgutils/vx_video_frame_helper.h"

namespace vexa {

// Plane layout of a CPU block for (pixel format, width, height, alignment).
// Offsets are from the block's data rounded up to the alignment.
struct VXPlaneLayout {
  int32_t planes = 0;
  int32_t stride[3] = {0, 0, 0};
  size_t offset[3] = {0, 0, 0};
  size_t block_size = 0;  // alignment - 1 + bytes of all planes; 0: not laid out
};

// False (block size 0) for formats without a layout or negative sizes.
// `alignment` 0 means 64.
bool ComputePlaneLayout(int32_t pixel_format, int32_t width, int32_t height,
                        int32_t alignment, VXPlaneLayout* layout);

class VXVideoFrameHelperCpu : public VXVideoFrameHelper {
 public:
  int allocate_frame_memory(VXVideoFrame* frame, int32_t memory_kind,
                            VXVideoFrameMemoryPool* pool) const override;
  std::unique_ptr<VXMemory> create_memory(int32_t memory_kind, int32_t pixel_format,
                                          int32_t width, int32_t height, int32_t alignment,
                                          uint64_t device) const override;
  int copy(VXVideoFrame* dst, const VXVideoFrame& src) const override;
  int convert(VXVideoFrame* dst, const VXVideoFrame& src) const override;
  int crop_and_scale(VXVideoFrame* dst, const VXVideoFrame& src, int32_t mode,
                     int32_t filter) const override;
  void fill_black(VXVideoFrame*) const override {}
};

}  // namespace vexa
