#include "src/vexa/core/imgutils/vx_video_frame_helper_cpu.h"

#include <libyuv/convert.h>
#include <libyuv/convert_from.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <memory>
#include <new>

#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/core/vx_video_frame.h"
#include "src/vexa/core/vx_video_frame_memory_pool.h"

namespace vexa {
namespace {

constexpr int32_t kDefaultAlignment = 64;

size_t AlignUp(size_t value, size_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

bool IsPacked32(int32_t format) {
  return format == kVXPixelARGB || format == kVXPixelBGRA || format == kVXPixelRGBA;
}

// libswscale flags of filters 4..8.
int SwsFlagsOf(int32_t filter) {
  switch (filter) {
    case 4: return SWS_FAST_BILINEAR;  // 1
    case 5: return SWS_BILINEAR;       // 2
    case 6: return SWS_BICUBIC;        // 4
    case 7: return SWS_GAUSS;          // 128
    case 8: return SWS_LANCZOS;        // 512
    default: return 0;
  }
}

bool IsLibyuvFilter(int32_t filter) { return filter >= 0 && filter <= 3; }
bool IsSwsFilter(int32_t filter) { return filter >= 4 && filter <= 8; }

struct Planes {
  const uint8_t* data[3] = {nullptr, nullptr, nullptr};
  int stride[3] = {0, 0, 0};
};

struct DstPlanes {
  uint8_t* data[3] = {nullptr, nullptr, nullptr};
  int stride[3] = {0, 0, 0};
};

int SwsScale(const Planes& src, int sw, int sh, AVPixelFormat format, const DstPlanes& dst,
             int dw, int dh, int32_t filter) {
  SwsContext* context =
      sws_getContext(sw, sh, format, dw, dh, format, SwsFlagsOf(filter), nullptr, nullptr, nullptr);
  if (!context) return kVXFrameLibraryFailed;
  const int rows = sws_scale(context, src.data, src.stride, 0, sh, dst.data, dst.stride);
  sws_freeContext(context);
  return rows < 0 ? kVXFrameLibraryFailed : kVXFrameOk;
}

int ScaleI420(const Planes& src, int sw, int sh, const DstPlanes& dst, int dw, int dh,
              int32_t filter) {
  if (IsLibyuvFilter(filter)) {
    const int rc = libyuv::I420Scale(src.data[0], src.stride[0], src.data[1], src.stride[1],
                                     src.data[2], src.stride[2], sw, sh, dst.data[0],
                                     dst.stride[0], dst.data[1], dst.stride[1], dst.data[2],
                                     dst.stride[2], dw, dh, static_cast<libyuv::FilterMode>(filter));
    return rc != 0 ? kVXFrameLibraryFailed : kVXFrameOk;
  }
  if (IsSwsFilter(filter)) return SwsScale(src, sw, sh, AV_PIX_FMT_YUV420P, dst, dw, dh, filter);
  return kVXFrameNotSupported;
}

int ScaleNV12(const Planes& src, int sw, int sh, const DstPlanes& dst, int dw, int dh,
              int32_t filter) {
  if (IsSwsFilter(filter)) return SwsScale(src, sw, sh, AV_PIX_FMT_NV12, dst, dw, dh, filter);
  if (!IsLibyuvFilter(filter)) return kVXFrameNotSupported;

  const int scw = (sw + 1) / 2, sch = (sh + 1) / 2;
  const int dcw = (dw + 1) / 2, dch = (dh + 1) / 2;
  const size_t src_chroma = static_cast<size_t>(scw) * sch;
  const size_t dst_chroma = static_cast<size_t>(dcw) * dch;
  std::unique_ptr<uint8_t[]> temp(new (std::nothrow) uint8_t[2 * (src_chroma + dst_chroma)]);
  if (!temp) return kVXFrameNoMemory;
  uint8_t* su = temp.get();
  uint8_t* sv = su + src_chroma;
  uint8_t* du = sv + src_chroma;
  uint8_t* dv = du + dst_chroma;

  libyuv::SplitUVPlane(src.data[1], src.stride[1], su, scw, sv, scw, scw, sch);
  const int rc = libyuv::I420Scale(src.data[0], src.stride[0], su, scw, sv, scw, sw, sh,
                                   dst.data[0], dst.stride[0], du, dcw, dv, dcw, dw, dh,
                                   static_cast<libyuv::FilterMode>(filter));
  if (rc != 0) return kVXFrameLibraryFailed;
  libyuv::MergeUVPlane(du, dcw, dv, dcw, dst.data[1], dst.stride[1], dcw, dch);
  return kVXFrameOk;
}

int Scale32(int32_t format, const Planes& src, int sw, int sh, const DstPlanes& dst, int dw,
            int dh, int32_t filter) {
  if (IsLibyuvFilter(filter)) {
    const int rc = libyuv::ARGBScale(src.data[0], src.stride[0], sw, sh, dst.data[0],
                                     dst.stride[0], dw, dh,
                                     static_cast<libyuv::FilterMode>(filter));
    return rc != 0 ? kVXFrameLibraryFailed : kVXFrameOk;
  }
  if (!IsSwsFilter(filter)) return kVXFrameNotSupported;
  AVPixelFormat av_format;
  switch (format) {
    case kVXPixelARGB: av_format = AV_PIX_FMT_ARGB; break;
    case kVXPixelBGRA: av_format = AV_PIX_FMT_BGRA; break;
    case kVXPixelRGBA: av_format = AV_PIX_FMT_RGBA; break;
    default: return kVXFrameNotSupported;
  }
  return SwsScale(src, sw, sh, av_format, dst, dw, dh, filter);
}

Planes SourcePlanes(const VXVideoFrame& frame) {
  Planes p;
  for (int i = 0; i < 3; ++i) {
    p.data[i] = frame.plane_data(i);
    p.stride[i] = frame.plane_stride(i);
  }
  return p;
}

DstPlanes DestinationPlanes(const VXVideoFrame& frame) {
  DstPlanes p;
  for (int i = 0; i < 3; ++i) {
    p.data[i] = frame.plane_data(i);
    p.stride[i] = frame.plane_stride(i);
  }
  return p;
}

bool HasPlanes(const VXVideoFrame& frame) {
  const int32_t planes = VXVideoFrame::PlaneCount(frame.pixel_format());
  for (int i = 0; i < planes; ++i) {
    if (!frame.plane_data(i) || frame.plane_stride(i) == 0) return false;
  }
  return true;
}

void CopyRows(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int row_bytes,
              int rows) {
  libyuv::CopyPlane(src, src_stride, dst, dst_stride, row_bytes, rows);
}

// Makes `dst` show the pixels of `src`'s first block.
void ShareMemory(VXVideoFrame* dst, const VXVideoFrame& src) {
  dst->replace_memory(src.first_memory());
  for (int i = 0; i < 3; ++i) {
    dst->set_plane_data(i, src.plane_data(i));
    dst->set_plane_stride(i, src.plane_stride(i));
  }
}

}  // namespace

bool ComputePlaneLayout(int32_t format, int32_t width, int32_t height, int32_t alignment,
                        VXPlaneLayout* layout) {
  *layout = VXPlaneLayout();
  if (width < 0 || height < 0) return false;
  const size_t a = alignment > 0 ? static_cast<size_t>(alignment) : kDefaultAlignment;
  if ((a & (a - 1)) != 0) return false;  // not a power of two
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  const size_t ch = (h + 1) / 2;
  size_t bytes = 0;
  switch (format) {
    case kVXPixelI420: {
      const size_t sy = AlignUp(w, 2 * a);
      const size_t su = AlignUp((w + 1) / 2, a);
      layout->planes = 3;
      layout->stride[0] = static_cast<int32_t>(sy);
      layout->stride[1] = layout->stride[2] = static_cast<int32_t>(su);
      layout->offset[1] = sy * h;
      layout->offset[2] = layout->offset[1] + su * ch;
      bytes = h * sy + 2 * ch * su;
      break;
    }
    case kVXPixelNV12:
    case kVXPixelNV21: {
      const size_t s = AlignUp(w, a);
      layout->planes = 2;
      layout->stride[0] = layout->stride[1] = static_cast<int32_t>(s);
      layout->offset[1] = s * h;
      bytes = s * (h + ch);
      break;
    }
    case kVXPixelARGB:
    case kVXPixelBGRA:
    case kVXPixelRGBA:
    case kVXPixelRGB24:
    case kVXPixelYUY2: {
      const size_t bpp = format == kVXPixelRGB24 ? 3 : (format == kVXPixelYUY2 ? 2 : 4);
      const size_t s = AlignUp(bpp * w, a);
      layout->planes = 1;
      layout->stride[0] = static_cast<int32_t>(s);
      bytes = h * s;
      break;
    }
    default:
      return false;
  }
  if (layout->stride[0] < 0 || layout->stride[1] < 0) {  // wider than a stride can say
    *layout = VXPlaneLayout();
    return false;
  }
  layout->block_size = a - 1 + bytes;
  return true;
}

std::unique_ptr<VXMemory> VXVideoFrameHelperCpu::create_memory(int32_t /*memory_kind*/,
                                                               int32_t pixel_format,
                                                               int32_t width, int32_t height,
                                                               int32_t alignment,
                                                               uint64_t /*device*/) const {
  VXPlaneLayout layout;
  ComputePlaneLayout(pixel_format, width, height, alignment, &layout);
  auto block = std::make_unique<VXByteMemory>(layout.block_size);
  if (!block->data()) {
    VD_LOGE << "new VXByteMemory error!";
    return nullptr;
  }
  block->set_size(block->capacity());
  return block;
}

int VXVideoFrameHelperCpu::allocate_frame_memory(VXVideoFrame* frame, int32_t memory_kind,
                                                 VXVideoFrameMemoryPool* pool) const {
  if (!frame) return kVXFrameInvalidDestination;
  VXMemoryRef block;
  int32_t alignment = kDefaultAlignment;
  if (pool) {
    block = pool->acquire();
    if (pool->alignment() != 0) alignment = pool->alignment();
  } else {
    block = create_memory(memory_kind, frame->pixel_format(), frame->width(), frame->height(),
                          kDefaultAlignment, 0);
  }
  if (!block) return kVXFrameNoMemory;

  VXPlaneLayout layout;
  ComputePlaneLayout(frame->pixel_format(), frame->width(), frame->height(), alignment, &layout);
  VXByteMemory* bytes = block->byte_memory();
  // A block (from a pool of another geometry) too small for this frame's
  // planes is refused rather than overrun.
  if (bytes && bytes->size() < layout.block_size) return kVXFrameNoMemory;

  uint8_t* base = nullptr;
  if (bytes) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(bytes->data());
    base = bytes->data() + (AlignUp(address, alignment) - address);
  }
  frame->replace_memory(std::move(block));
  for (int i = 0; i < 3; ++i) {
    if (i < layout.planes) {
      // A block that is not CPU memory gets offsets in place of pointers.
      frame->set_plane_data(i, base ? base + layout.offset[i]
                                    : reinterpret_cast<uint8_t*>(layout.offset[i]));
      frame->set_plane_stride(i, layout.stride[i]);
    } else {
      frame->set_plane_data(i, nullptr);
      frame->set_plane_stride(i, 0);
    }
  }
  return kVXFrameOk;
}

int VXVideoFrameHelperCpu::copy(VXVideoFrame* dst, const VXVideoFrame& src) const {
  const int32_t format = src.pixel_format();
  const bool supported = IsPacked32(format) || format == kVXPixelI420 ||
                         format == kVXPixelNV12 || format == kVXPixelNV21 ||
                         format == kVXPixelRGB24;
  if (!supported) return kVXFrameNotSupported;
  // Rows are copied with the destination's geometry: it must match the source.
  if (!dst || dst->pixel_format() != format || dst->width() != src.width() ||
      dst->height() != src.height() || !HasPlanes(*dst) || !HasPlanes(src)) {
    return kVXFrameInvalidDestination;
  }
  const int w = dst->width();
  const int h = dst->height();
  const int cw = (w + 1) / 2;
  const int ch = (h + 1) / 2;
  switch (format) {
    case kVXPixelI420:
      CopyRows(dst->plane_data(0), dst->plane_stride(0), src.plane_data(0), src.plane_stride(0),
               w, h);
      CopyRows(dst->plane_data(1), dst->plane_stride(1), src.plane_data(1), src.plane_stride(1),
               cw, ch);
      CopyRows(dst->plane_data(2), dst->plane_stride(2), src.plane_data(2), src.plane_stride(2),
               cw, ch);
      break;
    case kVXPixelNV12:
    case kVXPixelNV21:
      CopyRows(dst->plane_data(0), dst->plane_stride(0), src.plane_data(0), src.plane_stride(0),
               w, h);
      CopyRows(dst->plane_data(1), dst->plane_stride(1), src.plane_data(1), src.plane_stride(1),
               2 * cw, ch);
      break;
    default: {
      const int bpp = format == kVXPixelRGB24 ? 3 : 4;
      CopyRows(dst->plane_data(0), dst->plane_stride(0), src.plane_data(0), src.plane_stride(0),
               bpp * w, h);
      break;
    }
  }
  return kVXFrameOk;
}

int VXVideoFrameHelperCpu::convert(VXVideoFrame* dst, const VXVideoFrame& src) const {
  if (src.memory_kind() != kVXMemoryCpu) return kVXFrameNotSupported;
  if (!dst) return kVXFrameInvalidDestination;
  const int32_t to = dst->pixel_format();
  const int32_t from = src.pixel_format();
  if (to != kVXPixelI420 && to != kVXPixelNV12) return kVXFrameNotSupported;
  if (from == to) {
    ShareMemory(dst, src);
    return kVXFrameOk;
  }

  const bool known = to == kVXPixelI420
                         ? (IsPacked32(from) || from == kVXPixelNV12 || from == kVXPixelNV21 ||
                            from == kVXPixelRGB24 || from == kVXPixelYUY2)
                         : from == kVXPixelI420;
  if (!known) return kVXFrameNotSupported;
  // The pixels are written with the source's geometry.
  if (dst->width() != src.width() || dst->height() != src.height() || !HasPlanes(*dst)) {
    return kVXFrameInvalidDestination;
  }
  if (!HasPlanes(src)) return -1;

  const int w = src.width();
  const int h = src.height();
  const Planes s = SourcePlanes(src);
  const DstPlanes d = DestinationPlanes(*dst);
  if (to == kVXPixelNV12) {
    return libyuv::I420ToNV12(s.data[0], s.stride[0], s.data[1], s.stride[1], s.data[2],
                              s.stride[2], d.data[0], d.stride[0], d.data[1], d.stride[1], w, h);
  }
  switch (from) {
    case kVXPixelARGB:
      return libyuv::BGRAToI420(s.data[0], s.stride[0], d.data[0], d.stride[0], d.data[1],
                                d.stride[1], d.data[2], d.stride[2], w, h);
    case kVXPixelBGRA:
      return libyuv::ARGBToI420(s.data[0], s.stride[0], d.data[0], d.stride[0], d.data[1],
                                d.stride[1], d.data[2], d.stride[2], w, h);
    case kVXPixelRGBA:
      return libyuv::ABGRToI420(s.data[0], s.stride[0], d.data[0], d.stride[0], d.data[1],
                                d.stride[1], d.data[2], d.stride[2], w, h);
    case kVXPixelNV12:
      return libyuv::NV12ToI420(s.data[0], s.stride[0], s.data[1], s.stride[1], d.data[0],
                                d.stride[0], d.data[1], d.stride[1], d.data[2], d.stride[2], w, h);
    case kVXPixelNV21:
      return libyuv::NV21ToI420(s.data[0], s.stride[0], s.data[1], s.stride[1], d.data[0],
                                d.stride[0], d.data[1], d.stride[1], d.data[2], d.stride[2], w, h);
    case kVXPixelRGB24:
      return libyuv::RAWToI420(s.data[0], s.stride[0], d.data[0], d.stride[0], d.data[1],
                               d.stride[1], d.data[2], d.stride[2], w, h);
    case kVXPixelYUY2:
      return libyuv::YUY2ToI420(s.data[0], s.stride[0], d.data[0], d.stride[0], d.data[1],
                                d.stride[1], d.data[2], d.stride[2], w, h);
    default:
      return kVXFrameNotSupported;
  }
}

int VXVideoFrameHelperCpu::crop_and_scale(VXVideoFrame* dst, const VXVideoFrame& src,
                                          int32_t mode, int32_t filter) const {
  if (!dst || dst->width() == 0 || dst->height() == 0 || !HasPlanes(*dst)) {
    return kVXFrameInvalidDestination;
  }
  // The scalers write the source's layout into the destination's planes.
  if (dst->pixel_format() != src.pixel_format() || dst->width() < 0 || dst->height() < 0 ||
      src.width() <= 0 || src.height() <= 0 || !HasPlanes(src)) {
    return kVXFrameInvalidDestination;
  }
  if (!IsLibyuvFilter(filter) && !IsSwsFilter(filter)) return kVXFrameNotSupported;

  const uint32_t sw = static_cast<uint32_t>(src.width());
  const uint32_t sh = static_cast<uint32_t>(src.height());
  const uint32_t dw = static_cast<uint32_t>(dst->width());
  const uint32_t dh = static_cast<uint32_t>(dst->height());
  const int32_t format = src.pixel_format();
  const Planes s = SourcePlanes(src);
  const DstPlanes d = DestinationPlanes(*dst);

  if (format == kVXPixelI420 && mode == kVXScaleFit) {
    const uint32_t cw = std::min(dw, static_cast<uint32_t>(uint64_t{dh} * sw / sh));
    const uint32_t ch = std::min(dh, static_cast<uint32_t>(uint64_t{dw} * sh / sw));
    if (cw != dw || ch != dh) dst->fill_black();
    DstPlanes at = d;
    if (cw < dw) {
      at.data[0] += (dw - cw) / 2;
      at.data[1] += (dw - cw) / 4;
      at.data[2] += (dw - cw) / 4;
    } else {
      at.data[0] += static_cast<ptrdiff_t>((dh - ch) / 2) * d.stride[0];
      at.data[1] += static_cast<ptrdiff_t>((dh - ch) / 4) * d.stride[1];
      at.data[2] += static_cast<ptrdiff_t>((dh - ch) / 4) * d.stride[2];
    }
    return ScaleI420(s, static_cast<int>(sw), static_cast<int>(sh), at, static_cast<int>(cw),
                     static_cast<int>(ch), filter);
  }
  if (format == kVXPixelI420 && mode != kVXScaleCropToFill && mode != kVXScaleCropToFillAlt) {
    return ScaleI420(s, static_cast<int>(sw), static_cast<int>(sh), d, static_cast<int>(dw),
                     static_cast<int>(dh), filter);
  }

  // Crop to fill: the largest centred part with the destination's aspect.
  const uint32_t cw = std::min(sw, static_cast<uint32_t>(uint64_t{dw} * sh / dh));
  const uint32_t ch = std::min(sh, static_cast<uint32_t>(uint64_t{dh} * sw / dw));
  const uint32_t x = ((sw - cw) / 2) & ~1u;
  const uint32_t y = (sh - ch) / 2;
  const uint32_t yc = y / 2;
  Planes at = s;
  switch (format) {
    case kVXPixelARGB:
    case kVXPixelBGRA:
    case kVXPixelRGBA:
      at.data[0] += static_cast<ptrdiff_t>(y) * s.stride[0] + 4 * x;
      return Scale32(format, at, static_cast<int>(cw), static_cast<int>(ch), d,
                     static_cast<int>(dw), static_cast<int>(dh), filter);
    case kVXPixelI420:
      at.data[0] += static_cast<ptrdiff_t>(2 * yc) * s.stride[0] + x;
      at.data[1] += static_cast<ptrdiff_t>(yc) * s.stride[1] + x / 2;
      at.data[2] += static_cast<ptrdiff_t>(yc) * s.stride[2] + x / 2;
      return ScaleI420(at, static_cast<int>(cw), static_cast<int>(ch), d, static_cast<int>(dw),
                       static_cast<int>(dh), filter);
    case kVXPixelNV12:
      at.data[0] += static_cast<ptrdiff_t>(y) * s.stride[0] + x;
      at.data[1] += static_cast<ptrdiff_t>(yc) * s.stride[1] + x;
      return ScaleNV12(at, static_cast<int>(cw), static_cast<int>(ch), d, static_cast<int>(dw),
                       static_cast<int>(dh), filter);
    default:
      return kVXFrameNotSupported;
  }
}

}  // namespace vexa
