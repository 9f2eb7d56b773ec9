#include "src/vexa/core/imgutils/vx_video_frame_helper.h"

#include "src/vexa/base/vx_buffer.h"
#include "src/vexa/core/imgutils/vx_video_frame_helper_cpu.h"

namespace vexa {

const VXVideoFrameHelper* GetVideoFrameHelper(int32_t memory_kind) {
  // Never destroyed: frames may be released during static destruction.
  static const auto* cpu = new VXVideoFrameHelperCpu;
  static const auto* d3d11 = new VXVideoFrameHelperD3D11;
  static const auto* cuda = new VXVideoFrameHelperCuda;
  switch (memory_kind) {
    case kVXMemoryClosure:
      return nullptr;
    case kVXMemoryD3D11Texture:
    case kVXMemoryD3D11Alt:
      return d3d11;
    case kVXMemoryCuda:
      return cuda;
    default:
      return cpu;
  }
}

// ---- Direct3D 11: no device on this platform ----

int VXVideoFrameHelperD3D11::allocate_frame_memory(VXVideoFrame*, int32_t,
                                                   VXVideoFrameMemoryPool*) const {
  return kVXFrameNotSupported;
}
std::unique_ptr<VXMemory> VXVideoFrameHelperD3D11::create_memory(int32_t, int32_t, int32_t,
                                                                 int32_t, int32_t,
                                                                 uint64_t) const {
  return nullptr;
}
int VXVideoFrameHelperD3D11::copy(VXVideoFrame*, const VXVideoFrame&) const {
  return kVXFrameNotSupported;
}
int VXVideoFrameHelperD3D11::convert(VXVideoFrame*, const VXVideoFrame&) const {
  // The texture download needs a Direct3D 11 device, which no frame here
  // can carry.
  return kVXFrameNotSupported;
}
int VXVideoFrameHelperD3D11::crop_and_scale(VXVideoFrame*, const VXVideoFrame&, int32_t,
                                            int32_t) const {
  return kVXFrameNotSupported;
}

// ---- CUDA: every operation is unsupported ----

int VXVideoFrameHelperCuda::allocate_frame_memory(VXVideoFrame*, int32_t,
                                                  VXVideoFrameMemoryPool*) const {
  return kVXFrameNotSupported;
}
std::unique_ptr<VXMemory> VXVideoFrameHelperCuda::create_memory(int32_t, int32_t, int32_t,
                                                                int32_t, int32_t,
                                                                uint64_t) const {
  return nullptr;
}
int VXVideoFrameHelperCuda::copy(VXVideoFrame*, const VXVideoFrame&) const {
  return kVXFrameNotSupported;
}
int VXVideoFrameHelperCuda::convert(VXVideoFrame*, const VXVideoFrame&) const {
  return kVXFrameNotSupported;
}
int VXVideoFrameHelperCuda::crop_and_scale(VXVideoFrame*, const VXVideoFrame&, int32_t,
                                           int32_t) const {
  return kVXFrameNotSupported;
}

}  // namespace vexa
