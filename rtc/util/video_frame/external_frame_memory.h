#pragma once

// Memory blocks over storage an application handed to buildVideoFrame. Each
// keeps a copy of the build record and, when the last holder lets go, calls
// the record's release function with the address of that copy; the storage
// itself is never freed by the block.

#include <array>
#include <cstdint>
#include <memory>

#include "corvane/rtc_video_frame.h"
#include "src/vexa/base/vx_buffer.h"
#include "src/vexa/base/vx_external_memory.h"

namespace vedodado {

// Calls the record's release function once, on destruction.
class BuildRecordKeeper {
 public:
  explicit BuildRecordKeeper(const VideoFrameBuildRecord& record) : record_(record) {}
  BuildRecordKeeper(const BuildRecordKeeper&) = delete;
  BuildRecordKeeper& operator=(const BuildRecordKeeper&) = delete;
  ~BuildRecordKeeper() {
    if (record_.release) record_.release(&record_);
  }
  const VideoFrameBuildRecord& record() const { return record_; }

 private:
  VideoFrameBuildRecord record_;
};

// Plain memory (kind 1) over plane 0, not owned, size 0.
class VXExternalPlainMemory : public vexa::VXByteMemory {
 public:
  explicit VXExternalPlainMemory(const VideoFrameBuildRecord& record);
  ~VXExternalPlainMemory() override;
  const VideoFrameBuildRecord& record() const { return keeper_.record(); }

 private:
  BuildRecordKeeper keeper_;
};

// OpenGL texture memory (kind 3) answering the record's texture values.
class VXExternalTextureMemory : public vexa::VXClosureMemory {
 public:
  explicit VXExternalTextureMemory(const VideoFrameBuildRecord& record) : keeper_(record) {}

  int32_t width() const { return record().width; }
  int32_t height() const { return record().height; }
  int32_t rotation() const { return record().rotation; }
  uint32_t texture_id() const { return record().texture_id; }
  // The record's pixel format when it names a texture target, else 0.
  int32_t texture_target() const;
  std::array<float, 16> texture_matrix() const;
  void* texture_context() const { return record().texture_context; }
  const VideoFrameBuildRecord& record() const { return keeper_.record(); }

 private:
  BuildRecordKeeper keeper_;
};

// Hardware surface memory (kind 4) over the record's surface object, not owned.
class VXExternalSurfaceMemory : public vexa::VXTextureMemory {
 public:
  explicit VXExternalSurfaceMemory(const VideoFrameBuildRecord& record);
  const VideoFrameBuildRecord& record() const { return keeper_.record(); }

 private:
  BuildRecordKeeper keeper_;
};

// CUDA memory (kind 6) over the record's device pointer, not owned.
class VXExternalCudaMemory : public vexa::VXCudaMemory {
 public:
  explicit VXExternalCudaMemory(const VideoFrameBuildRecord& record);
  const VideoFrameBuildRecord& record() const { return keeper_.record(); }

 private:
  BuildRecordKeeper keeper_;
};

// CUDA memory that owns the record's device pointer and frees it in the
// record's context. The context holder is a base declared before the memory,
// so it outlives the memory's destructor.
struct CudaContextHolderBase {
  vexa::VXCudaContextHolder holder;
};
class VXOwnedCudaMemory : private CudaContextHolderBase, public vexa::VXCudaMemory {
 public:
  explicit VXOwnedCudaMemory(const VideoFrameBuildRecord& record);
};

}  // namespace vedodado
