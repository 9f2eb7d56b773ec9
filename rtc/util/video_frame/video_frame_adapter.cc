#include "rtc/util/video_frame/video_frame_adapter.h"

#include <any>
#include <cstring>
#include <limits>
#include <new>

#include "rtc/util/video_frame/external_frame_memory.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/core/vx_video_frame.h"

namespace vedodado {
namespace {

using vexa::VXVideoFrame;

constexpr int64_t kNanosPerMilli = 1'000'000;

// Bytes per row and rows of each plane of a raw-memory internal format;
// false for formats without a CPU layout the builder accepts.
struct PlaneGeometry {
  int64_t row_bytes;
  int64_t rows;
};

bool PlaneGeometryOf(int32_t internal_format, int32_t width, int32_t height, int plane,
                     PlaneGeometry* out) {
  const int64_t w = width;
  const int64_t h = height;
  const int64_t cw = (w + 1) / 2;
  const int64_t ch = (h + 1) / 2;
  switch (internal_format) {
    case vexa::kVXPixelI420:
      *out = plane == 0 ? PlaneGeometry{w, h} : PlaneGeometry{cw, ch};
      return true;
    case vexa::kVXPixelNV12:
    case vexa::kVXPixelNV21:
      *out = plane == 0 ? PlaneGeometry{w, h} : PlaneGeometry{2 * cw, ch};
      return true;
    case vexa::kVXPixelARGB:
    case vexa::kVXPixelBGRA:
    case vexa::kVXPixelRGBA:
      *out = PlaneGeometry{4 * w, h};
      return true;
    default:
      return false;
  }
}

// Raw-memory records are read row by row (and copied when there is no
// release function): every plane must exist, hold its rows and stay
// addressable with 32-bit strides.
bool RawPlanesUsable(const VideoFrameBuildRecord& record, int32_t internal_format) {
  const int32_t width = record.width & ~1;
  const int32_t height = record.height & ~1;
  if (width <= 0 || height <= 0) {
    VD_LOGE << "buildVideoFrame: refused size " << record.width << "x" << record.height;
    return false;
  }
  const int planes = VXVideoFrame::PlaneCount(internal_format);
  for (int p = 0; p < planes; ++p) {
    PlaneGeometry geometry{};
    if (!PlaneGeometryOf(internal_format, width, height, p, &geometry)) {
      VD_LOGE << "buildVideoFrame: pixel format " << record.pixel_format
              << " has no raw-memory layout";
      return false;
    }
    const int64_t stride = record.linesize[p];
    if (!record.data[p] || stride < geometry.row_bytes ||
        stride * geometry.rows > std::numeric_limits<int32_t>::max()) {
      VD_LOGE << "buildVideoFrame: refused plane " << p << ", stride:" << stride;
      return false;
    }
  }
  return true;
}

uint8_t* BytesOf(const VXVideoFrame::Bytes& bytes, size_t* size) {
  const bool has = bytes && !bytes->empty();
  if (size) *size = has ? bytes->size() : 0;
  return has ? bytes->data() : nullptr;
}

VXVideoFrame::Bytes CopyBlock(const uint8_t* data, int32_t size) {
  return std::make_shared<std::vector<uint8_t>>(data, data + size);
}

}  // namespace

int32_t InternalPixelFormatOf(int32_t public_format) {
  switch (public_format) {
    case kVideoPixelFormatI420: return vexa::kVXPixelI420;
    case kVideoPixelFormatNV12: return vexa::kVXPixelNV12;
    case kVideoPixelFormatNV21: return vexa::kVXPixelNV21;
    case kVideoPixelFormatRGBA: return vexa::kVXPixelRGBA;
    case kVideoPixelFormatARGB: return vexa::kVXPixelARGB;
    case kVideoPixelFormatBGRA: return vexa::kVXPixelBGRA;
    case kVideoPixelFormatTexture2D: return vexa::kVXTexture2D;
    case kVideoPixelFormatTextureOES: return vexa::kVXTextureExternal;
    default: return -1;
  }
}

int32_t PublicPixelFormatOf(int32_t internal_format) {
  switch (internal_format) {
    case vexa::kVXPixelI420: return kVideoPixelFormatI420;
    case vexa::kVXPixelNV12: return kVideoPixelFormatNV12;
    case vexa::kVXPixelNV21: return kVideoPixelFormatNV21;
    case vexa::kVXPixelRGBA: return kVideoPixelFormatRGBA;
    case vexa::kVXPixelARGB: return kVideoPixelFormatARGB;
    case vexa::kVXPixelBGRA: return kVideoPixelFormatBGRA;
    case vexa::kVXTexture2D: return kVideoPixelFormatTexture2D;
    case vexa::kVXTextureExternal: return kVideoPixelFormatTextureOES;
    default: return kVideoPixelFormatUnknown;
  }
}

int32_t PublicFrameTypeOfMemoryKind(int32_t memory_kind) {
  switch (memory_kind) {
    case vexa::kVXMemoryCpuAlt: return kVideoFrameTypeRawMemoryAlt;
    case vexa::kVXMemoryClosure: return kVideoFrameTypeGLTexture;
    case vexa::kVXMemoryD3D11Texture: return kVideoFrameTypeHwSurface;
    case vexa::kVXMemoryD3D11Alt: return kVideoFrameTypeHwSurfaceAlt;
    case vexa::kVXMemoryCpuNoAlloc: return kVideoFrameTypeNone;
    default: return kVideoFrameTypeRawMemory;
  }
}

VideoFrameAdapter::VideoFrameAdapter(std::unique_ptr<VXVideoFrame> frame)
    : frame_(std::move(frame)) {
  SyncTypeAndFormat();
}

VideoFrameAdapter::VideoFrameAdapter(VideoFrameType type, VideoPixelFormat format)
    : type_(type), format_(format) {
  const int32_t internal = InternalPixelFormatOf(format);
  if (type != kVideoFrameTypeNone && internal >= 0) {
    frame_ = std::make_unique<VXVideoFrame>(internal);
  }
}

VideoFrameAdapter::~VideoFrameAdapter() = default;

bool VideoFrameAdapter::isBlackFrame() const {
  if (!frame_ || frame_->width() != 16 || frame_->height() != 16) return false;
  const std::unique_ptr<VXVideoFrame> cpu = frame_->to_cpu_frame();
  if (!cpu) return false;
  const auto rows_equal = [&](int plane, int rows, int bytes, uint8_t value) {
    const uint8_t* row = cpu->plane_data(plane);
    if (!row) return false;
    for (int r = 0; r < rows; ++r, row += cpu->plane_stride(plane)) {
      for (int i = 0; i < bytes; ++i) {
        if (row[i] != value) return false;
      }
    }
    return true;
  };
  return rows_equal(0, 16, 16, 0) && rows_equal(1, 8, 8, 0x80) && rows_equal(2, 8, 8, 0x80);
}

int64_t VideoFrameAdapter::timestampMs() const {
  return frame_ ? frame_->timestamp() / kNanosPerMilli : 0;
}
int32_t VideoFrameAdapter::width() const { return frame_ ? frame_->width() : 0; }
int32_t VideoFrameAdapter::height() const { return frame_ ? frame_->height() : 0; }
int32_t VideoFrameAdapter::rotation() const { return frame_ ? frame_->rotation() : 0; }
bool VideoFrameAdapter::flip() const { return frame_ && frame_->source_flag() != 0; }

VideoColorSpace VideoFrameAdapter::colorSpace() const {
  return frame_ ? static_cast<VideoColorSpace>(frame_->color_space()) : kVideoColorSpaceUnknown;
}

int32_t VideoFrameAdapter::planeCount() const {
  return frame_ ? VXVideoFrame::PlaneCount(frame_->pixel_format()) : 3;
}

uint8_t* VideoFrameAdapter::planeData(int32_t plane_index) const {
  if (!frame_ || plane_index < 0 || plane_index > 3) return nullptr;
  return frame_->header().plane_data[plane_index];
}

int32_t VideoFrameAdapter::planeStride(int32_t plane_index) const {
  if (!frame_ || plane_index < 0 || plane_index > 3) return 0;
  return frame_->header().plane_stride[plane_index];
}

uint8_t* VideoFrameAdapter::extraData(size_t* size) const {
  return BytesOf(frame_ ? frame_->extra_data() : nullptr, size);
}

// The frame carries the second block as its region data.
uint8_t* VideoFrameAdapter::supplementaryData(size_t* size) const {
  return BytesOf(frame_ ? frame_->region_data() : nullptr, size);
}

void* VideoFrameAdapter::hardwareSurface() const {
  vexa::VXMemory* first = frame_ ? frame_->memory_at(0) : nullptr;
  if (!first || first->kind() != vexa::kVXMemoryD3D11Texture) return nullptr;
  return static_cast<vexa::VXTextureMemory*>(first)->texture();
}

namespace {
const VXExternalTextureMemory* TextureOf(const VXVideoFrame* frame) {
  vexa::VXMemory* first = frame ? frame->memory_at(0) : nullptr;
  if (!first || first->kind() != vexa::kVXMemoryClosure) return nullptr;
  return dynamic_cast<const VXExternalTextureMemory*>(first);
}
}  // namespace

void* VideoFrameAdapter::textureContext() const {
  const VXExternalTextureMemory* texture = TextureOf(frame_.get());
  return texture ? texture->texture_context() : nullptr;
}

void VideoFrameAdapter::textureMatrix(float matrix[16]) const {
  const VXExternalTextureMemory* texture = TextureOf(frame_.get());
  if (!texture || !matrix) return;
  const std::array<float, 16> values = texture->texture_matrix();
  std::memcpy(matrix, values.data(), sizeof(float) * values.size());
}

uint32_t VideoFrameAdapter::textureId() const {
  const VXExternalTextureMemory* texture = TextureOf(frame_.get());
  return texture ? texture->texture_id() : 0;
}

IVideoFrame* VideoFrameAdapter::shallowCopy() const {
  VideoFrameAdapter* copy = frame_ ? new (std::nothrow) VideoFrameAdapter(frame_->clone())
                                   : new (std::nothrow) VideoFrameAdapter(type_, format_);
  if (!copy) return nullptr;
  copy->record_ = record_;
  copy->type_ = type_;
  copy->format_ = format_;
  return copy;
}

void VideoFrameAdapter::release() { delete this; }

void VideoFrameAdapter::convertToCpu() {
  std::unique_ptr<VXVideoFrame> cpu = frame_ ? frame_->to_cpu_frame() : nullptr;
  frame_ = std::move(cpu);
  SyncTypeAndFormat();
}

int32_t VideoFrameAdapter::frameAttribute() const {
  const std::any* value = frame_ ? frame_->find_attribute(0) : nullptr;
  const int32_t* attribute = value ? std::any_cast<int32_t>(value) : nullptr;
  return attribute ? *attribute : 3;
}

bool VideoFrameAdapter::Fill(const VideoFrameBuildRecord& record) {
  const int32_t internal = InternalPixelFormatOf(record.pixel_format);
  if (record.extra_data_size < 0 || record.supplementary_data_size < 0) {
    VD_LOGE << "buildVideoFrame: negative data block size";
    return false;
  }
  if (record.frame_type == kVideoFrameTypeRawMemory && internal >= 0 &&
      !RawPlanesUsable(record, internal)) {
    return false;
  }

  if (record.frame_type != kVideoFrameTypeNone) {
    if (!frame_) return false;
    frame_->take_memories();
    frame_->set_width(record.width & ~1);
    frame_->set_height(record.height & ~1);
    SetTimestampMs(record.timestamp_ms);
    frame_->set_rotation(record.rotation);
    frame_->set_source_flag(record.flip != 0 ? 1 : 0);
    frame_->set_color_space(record.color_space);
    const int planes = VXVideoFrame::PlaneCount(frame_->pixel_format());
    for (int p = 0; p < planes; ++p) {
      frame_->set_plane_data(p, record.data[p]);
      frame_->set_plane_stride(p, record.linesize[p]);
    }
  }
  record_ = record;

  switch (record.frame_type) {
    case kVideoFrameTypeRawMemory:
      if (record.release) {
        frame_->replace_memory(std::make_shared<VXExternalPlainMemory>(record));
      } else {
        // Without a release function the application may free its planes
        // as soon as the build returns: the frame keeps its own copy.
        std::unique_ptr<VXVideoFrame> copy = frame_->deep_copy();
        if (!copy) {
          VD_LOGE << "buildVideoFrame: copying the planes failed";
          return false;
        }
        frame_ = std::move(copy);
      }
      break;
    case kVideoFrameTypeGLTexture:
      frame_->replace_memory(std::make_shared<VXExternalTextureMemory>(record));
      break;
    case kVideoFrameTypeCuda:
      if (record.hw_buffer) {
        if (record.release) {
          frame_->replace_memory(std::make_shared<VXExternalCudaMemory>(record));
        } else {
          frame_->replace_memory(std::make_shared<VXOwnedCudaMemory>(record));
        }
      }
      break;
    case kVideoFrameTypeHwSurface:
      if (record.hw_buffer) {
        if (record.release) {
          frame_->replace_memory(std::make_shared<VXExternalSurfaceMemory>(record));
        } else {
          frame_->replace_memory(std::make_shared<vexa::VXTextureMemory>(
              static_cast<platform::ComUnknown*>(record.hw_buffer), true, record.hw_context));
        }
      }
      break;
    default:
      break;
  }

  if (!frame_ || !frame_->memory_at(0)) return false;

  if (record.extra_data) SetExtraData(CopyBlock(record.extra_data, record.extra_data_size));
  if (record.supplementary_data) {
    SetSupplementaryData(CopyBlock(record.supplementary_data, record.supplementary_data_size));
  }
  return true;
}

std::unique_ptr<VXVideoFrame> VideoFrameAdapter::ReleaseFrame() { return std::move(frame_); }

void VideoFrameAdapter::SetExtraData(Bytes data) {
  if (frame_) frame_->set_extra_data(std::move(data));
}

void VideoFrameAdapter::SetSupplementaryData(Bytes data) {
  if (frame_) frame_->set_region_data(std::move(data));
}

void VideoFrameAdapter::SetTimestampMs(int64_t timestamp_ms) {
  if (!frame_) return;
  // Saturate instead of overflowing the nanosecond clock.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / kNanosPerMilli;
  const int64_t ms = timestamp_ms > kLimit ? kLimit : (timestamp_ms < -kLimit ? -kLimit : timestamp_ms);
  frame_->set_timestamp(ms * kNanosPerMilli);
}

void VideoFrameAdapter::SyncTypeAndFormat() {
  vexa::VXMemory* first = frame_ ? frame_->memory_at(0) : nullptr;
  type_ = static_cast<VideoFrameType>(first ? PublicFrameTypeOfMemoryKind(first->kind())
                                            : kVideoFrameTypeRawMemory);
  format_ = static_cast<VideoPixelFormat>(frame_ ? PublicPixelFormatOf(frame_->pixel_format())
                                                 : kVideoPixelFormatUnknown);
}

}  // namespace vedodado

namespace vedodado {

IVideoFrame* BuildVideoFrame(const VideoFrameBuildRecord& record) {
  struct Releaser {
    void operator()(VideoFrameAdapter* frame) const { frame->release(); }
  };
  try {
    std::unique_ptr<VideoFrameAdapter, Releaser> frame(
        new VideoFrameAdapter(record.frame_type, record.pixel_format));
    if (!frame->Fill(record)) return nullptr;
    return frame.release();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace vedodado
