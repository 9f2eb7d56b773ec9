#include "src/vexa/base/vx_external_memory.h"

#include "platform/gpu_device.h"
#include "platform/gpu_device.h"

namespace vexa {

// ---- VXClosureMemory ----

VXClosureMemory::~VXClosureMemory() {
  if (owns_ && release_callback_) release_callback_(nullptr, 0, this);
}

void VXClosureMemory::set_release_closure(ReleaseClosure closure) {
  owns_ = true;
  closure_ = std::move(closure);
  release_callback_ = &VXClosureMemory::RunClosure;
}

void VXClosureMemory::RunClosure(void*, uint64_t, void* context) {
  auto* self = static_cast<VXClosureMemory*>(context);
  if (self->closure_) self->closure_(self);
}

// ---- VXTextureMemory ----

VXTextureMemory::VXTextureMemory(platform::ComUnknown* texture, bool owns,
                                 void* release_context)
    : texture_(texture) {
  owns_ = owns;
  release_context_ = release_context;
}

VXTextureMemory::~VXTextureMemory() {
  if (!owns_) return;
  if (release_callback_) {
    release_callback_(texture_, 1, release_context_);
  } else if (texture_) {
    texture_->Release();
  }
}

// ---- VXCudaMemory ----

VXCudaMemory::VXCudaMemory(uint64_t device_ptr, uint64_t size, bool owns,
                           void* release_context)
    : device_ptr_(device_ptr), size_(size) {
  owns_ = owns;
  release_context_ = release_context;
}

VXCudaMemory::~VXCudaMemory() {
  if (!owns_) return;
  if (release_callback_) {
    release_callback_(reinterpret_cast<void*>(device_ptr_), size_, release_context_);
    return;
  }
  auto* holder = static_cast<VXCudaContextHolder*>(release_context_);
  platform::CudaFreeDeviceMemory(holder ? holder->cuda_context : nullptr, device_ptr_);
}

}  // namespace vexa
