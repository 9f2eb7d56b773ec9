#pragma once

// Memory blocks that wrap storage the engine did not allocate: memory given
// back by a closure (kind 3), a GPU texture (kind 4) and CUDA device memory
// (kind 6). Each gives its storage back exactly once, when the last holder
// of the block lets go.

#include <cstdint>
#include <functional>

#include "src/vexa/base/vx_buffer.h"

namespace platform {
class ComUnknown;
}

namespace vexa {

class VXClosureMemory : public VXMemory {
 public:
  using ReleaseClosure = std::function<void(VXMemory*)>;

  VXClosureMemory() = default;
  ~VXClosureMemory() override;

  int32_t kind() const override { return kVXMemoryClosure; }

  // Takes ownership of the storage: destroying the block calls `closure`
  // once with the block. Replaces an earlier closure.
  void set_release_closure(ReleaseClosure closure);

 private:
  static void RunClosure(void* data, uint64_t size, void* context);

  ReleaseClosure closure_;
};

class VXTextureMemory : public VXMemory {
 public:
  VXTextureMemory(platform::ComUnknown* texture, bool owns, void* release_context);
  ~VXTextureMemory() override;

  int32_t kind() const override { return kVXMemoryD3D11Texture; }
  platform::ComUnknown* texture() const { return texture_; }

 private:
  platform::ComUnknown* texture_;
};

// Holder of the CUDA context in which device memory was allocated; its
// producer may extend it.
struct VXCudaContextHolder {
  void* cuda_context = nullptr;
};

class VXCudaMemory : public VXMemory {
 public:
  // `release_context` points to a VXCudaContextHolder (or is null).
  VXCudaMemory(uint64_t device_ptr, uint64_t size, bool owns, void* release_context);
  ~VXCudaMemory() override;

  int32_t kind() const override { return kVXMemoryCuda; }
  uint64_t device_ptr() const { return device_ptr_; }
  uint64_t size() const { return size_; }

 private:
  uint64_t device_ptr_;
  uint64_t size_;
};

}  // namespace vexa
