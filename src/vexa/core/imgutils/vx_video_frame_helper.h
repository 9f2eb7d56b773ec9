#pragma once

// Video-frame helpers: the operations on a frame's pixels that depend on
// where they live. One stateless helper per family of memory kinds.

#include <cstdint>
#include <memory>

namespace vexa {

class VXMemory;
class VXVideoFrame;
class VXVideoFrameMemoryPool;

// Results of the helper operations (the conversions also pass on -1 from
// the conversion library).
enum VXFrameResult : int {
  kVXFrameOk = 0,
  kVXFrameInvalidDestination = 1,
  kVXFrameLibraryFailed = 2,
  kVXFrameNotSupported = 3,
  kVXFrameNoMemory = 4,
};

class VXVideoFrameHelper {
 public:
  virtual ~VXVideoFrameHelper() = default;

  // Gives `frame` memory of `memory_kind` laid out for its geometry, from
  // `pool` when given.
  virtual int allocate_frame_memory(VXVideoFrame* frame, int32_t memory_kind,
                                    VXVideoFrameMemoryPool* pool) const = 0;
  // One block for (pixel format, width, height); alignment 0 means 64.
  virtual std::unique_ptr<VXMemory> create_memory(int32_t memory_kind, int32_t pixel_format,
                                                  int32_t width, int32_t height,
                                                  int32_t alignment, uint64_t device) const = 0;
  virtual int copy(VXVideoFrame* dst, const VXVideoFrame& src) const = 0;
  int convert_from(const VXVideoFrame& src, VXVideoFrame* dst) const { return convert(dst, src); }
  virtual int convert(VXVideoFrame* dst, const VXVideoFrame& src) const = 0;
  virtual int crop_and_scale(VXVideoFrame* dst, const VXVideoFrame& src, int32_t mode,
                             int32_t filter) const = 0;
  virtual void fill_black(VXVideoFrame* frame) const = 0;
};

// The helper of a memory kind: none for 3, the device helpers for 4 and 5
// (Direct3D 11) and 6 (CUDA), the CPU helper for every other kind. The
// helpers live for the whole process.
const VXVideoFrameHelper* GetVideoFrameHelper(int32_t memory_kind);

// Helpers of device memory. No GPU backend exists on this platform: every
// operation answers "not supported" (3), create_memory null, fill_black
// nothing.
class VXVideoFrameHelperD3D11 : public VXVideoFrameHelper {
 public:
  int allocate_frame_memory(VXVideoFrame*, int32_t, VXVideoFrameMemoryPool*) const override;
  std::unique_ptr<VXMemory> create_memory(int32_t, int32_t, int32_t, int32_t, int32_t,
                                          uint64_t) const override;
  int copy(VXVideoFrame*, const VXVideoFrame&) const override;
  // Downloads an NV12 texture (kind 4) into an I420 CPU frame where a
  // Direct3D 11 device exists.
  int convert(VXVideoFrame* dst, const VXVideoFrame& src) const override;
  int crop_and_scale(VXVideoFrame*, const VXVideoFrame&, int32_t, int32_t) const override;
  void fill_black(VXVideoFrame*) const override {}
};

class VXVideoFrameHelperCuda : public VXVideoFrameHelper {
 public:
  int allocate_frame_memory(VXVideoFrame*, int32_t, VXVideoFrameMemoryPool*) const override;
  std::unique_ptr<VXMemory> create_memory(int32_t, int32_t, int32_t, int32_t, int32_t,
                                          uint64_t) const override;
  int copy(VXVideoFrame*, const VXVideoFrame&) const override;
  int convert(VXVideoFrame*, const VXVideoFrame&) const override;
  int crop_and_scale(VXVideoFrame*, const VXVideoFrame&, int32_t, int32_t) const override;
  void fill_black(VXVideoFrame*) const override {}
};

}  // namespace vexa
