#include "src/vexa/core/vx_video_frame_memory_pool.h"

#include "src/vexa/core/imgutils/vx_video_frame_helper.h"

namespace vexa {

VXVideoFrameMemoryPool::VXVideoFrameMemoryPool(size_t initial_count, size_t max_count,
                                               int32_t memory_kind, int32_t pixel_format,
                                               int32_t width, int32_t height, int32_t alignment,
                                               uint64_t device)
    : VXObjectPool<VXMemory>(max_count, [this] { return create_block(); }),
      memory_kind_(memory_kind),
      pixel_format_(pixel_format),
      width_(width),
      height_(height),
      alignment_(alignment),
      device_(device) {
  create_initial(initial_count);
}

VXVideoFrameMemoryPool::~VXVideoFrameMemoryPool() = default;

std::unique_ptr<VXMemory> VXVideoFrameMemoryPool::create_block() const {
  const VXVideoFrameHelper* helper = GetVideoFrameHelper(memory_kind_);
  if (!helper) return nullptr;
  return helper->create_memory(memory_kind_, pixel_format_, width_, height_, alignment_, device_);
}

}  // namespace vexa
