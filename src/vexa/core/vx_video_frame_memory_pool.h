#pragma once

// Reuse of frame memory: a bounded pool of memory blocks of one geometry,
// created by the video-frame helper of the pool's memory kind.

#include <cstddef>
#include <cstdint>

#include "src/vexa/base/vx_buffer.h"
#include "src/vexa/base/vx_object_pool.h"

namespace vexa {

class VXVideoFrameMemoryPool : public VXObjectPool<VXMemory> {
 public:
  // Creates `initial_count` blocks at once (not limited by max_count).
  VXVideoFrameMemoryPool(size_t initial_count, size_t max_count, int32_t memory_kind,
                         int32_t pixel_format, int32_t width, int32_t height,
                         int32_t alignment = 0, uint64_t device = 0);
  ~VXVideoFrameMemoryPool() override;

  int32_t memory_kind() const { return memory_kind_; }
  int32_t pixel_format() const { return pixel_format_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t alignment() const { return alignment_; }
  uint64_t device() const { return device_; }

 private:
  std::unique_ptr<VXMemory> create_block() const;

  int32_t memory_kind_;
  int32_t pixel_format_;
  int32_t width_;
  int32_t height_;
  int32_t alignment_;
  uint64_t device_;
};

}  // namespace vexa
