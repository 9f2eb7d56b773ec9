#include "src/vexa/core/vx_video_frame.h"

#include <cstring>

#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/core/imgutils/vx_video_frame_helper.h"

namespace vexa {
namespace {

using CS = webrtc::ColorSpace;

void FillPlane(uint8_t* plane, int32_t stride, int32_t row_bytes, int32_t rows, uint8_t value) {
  if (!plane || row_bytes <= 0 || rows <= 0) return;
  for (int32_t r = 0; r < rows; ++r) {
    std::memset(plane + static_cast<ptrdiff_t>(r) * stride, value, row_bytes);
  }
}

void SetBytes(uint8_t* plane, int64_t count, uint8_t value) {
  if (plane && count > 0) std::memset(plane, value, static_cast<size_t>(count));
}

}  // namespace

VXVideoFrame::VXVideoFrame(int32_t pixel_format) : VXBuffer(kVXBufferRawVideo) {
  set_meta(std::make_unique<VXVideoFrameMeta>(pixel_format));
}

VXVideoFrame::VXVideoFrame(const VXVideoFrame& other)
    : VXBuffer(other),
      extra_data_(other.extra_data_),
      side_items_(other.side_items_),
      region_data_(other.region_data_),
      side_object_(other.side_object_),
      source_flag_(other.source_flag_),
      attributes_(other.attributes_),
      helper_(other.helper_) {}

VXVideoFrame& VXVideoFrame::operator=(const VXVideoFrame& other) {
  if (this != &other) {
    VXBuffer::operator=(other);
    extra_data_ = other.extra_data_;
    side_items_ = other.side_items_;
    region_data_ = other.region_data_;
    side_object_ = other.side_object_;
    source_flag_ = other.source_flag_;
    attributes_ = other.attributes_;
    helper_ = other.helper_;
  }
  return *this;
}

VXVideoFrame::VXVideoFrame(VXVideoFrame&& other) noexcept
    : VXBuffer(std::move(other)),
      extra_data_(std::move(other.extra_data_)),
      side_items_(std::move(other.side_items_)),
      region_data_(std::move(other.region_data_)),
      side_object_(std::move(other.side_object_)),
      source_flag_(other.source_flag_),
      attributes_(other.attributes_),
      helper_(other.helper_) {
  // The source stays a usable frame of its format.
  other.set_meta(std::make_unique<VXVideoFrameMeta>(header().pixel_format));
  other.side_items_.clear();
  other.source_flag_ = 0;
}

VXVideoFrame& VXVideoFrame::operator=(VXVideoFrame&& other) noexcept {
  if (this != &other) {
    VXBuffer::operator=(std::move(other));
    extra_data_ = std::move(other.extra_data_);
    side_items_ = std::move(other.side_items_);
    other.side_items_.clear();
    region_data_ = std::move(other.region_data_);
    side_object_ = std::move(other.side_object_);
    source_flag_ = other.source_flag_;
    other.source_flag_ = 0;
    attributes_ = other.attributes_;
    helper_ = other.helper_;
    other.set_meta(std::make_unique<VXVideoFrameMeta>(header().pixel_format));
  }
  return *this;
}

VXVideoFrame::~VXVideoFrame() = default;

std::unique_ptr<VXVideoFrame> VXVideoFrame::Create(int32_t width, int32_t height,
                                                   int32_t pixel_format, int32_t memory_kind,
                                                   VXVideoFrameMemoryPool* pool) {
  const VXVideoFrameHelper* helper = GetVideoFrameHelper(memory_kind);
  if (!helper) return nullptr;
  auto frame = std::make_unique<VXVideoFrame>(pixel_format);
  frame->set_width(width);
  frame->set_height(height);
  if (helper->allocate_frame_memory(frame.get(), memory_kind, pool) != kVXFrameOk) {
    return nullptr;
  }
  return frame;
}

std::unique_ptr<VXVideoFrame> VXVideoFrame::CreateFormat1(int32_t width, int32_t height,
                                                          VXVideoFrameMemoryPool* pool) {
  return Create(width, height, kVXPixelARGB, kVXMemoryCpu, pool);
}

std::unique_ptr<VXVideoFrame> VXVideoFrame::CreateFormat4(int32_t width, int32_t height,
                                                          VXVideoFrameMemoryPool* pool) {
  return Create(width, height, kVXPixelI420, kVXMemoryCpu, pool);
}

std::unique_ptr<VXVideoFrame> VXVideoFrame::CreateFormat5(int32_t width, int32_t height,
                                                          VXVideoFrameMemoryPool* pool) {
  return Create(width, height, kVXPixelNV12, kVXMemoryCpu, pool);
}

std::unique_ptr<VXVideoFrame> VXVideoFrame::CreateTexture(int32_t width, int32_t height,
                                                          int32_t texture_target) {
  if (texture_target != kVXTexture2D && texture_target != kVXTextureExternal) return nullptr;
  auto frame = std::make_unique<VXVideoFrame>(texture_target);
  frame->set_width(width);
  frame->set_height(height);
  return frame;
}

int32_t VXVideoFrame::PlaneCount(int32_t pixel_format) {
  switch (pixel_format) {
    case kVXPixelI420: return 3;
    case kVXPixelNV12:
    case kVXPixelNV21: return 2;
    default: return 1;
  }
}

webrtc::ColorSpace VXVideoFrame::ColorSpaceFromCode(int32_t code) {
  switch (code) {
    case kVXColorSpaceBT601Limited:
      return kVXBT601LimitedColorSpace;
    case kVXColorSpaceBT601Full:
      return CS(CS::PrimaryID::kSMPTE170M, CS::TransferID::kSMPTE170M, CS::MatrixID::kSMPTE170M,
                CS::RangeID::kFull);
    case kVXColorSpaceBT709Limited:
      return kVXBT709LimitedColorSpace;
    case kVXColorSpaceBT709Full:
      return CS(CS::PrimaryID::kBT709, CS::TransferID::kBT709, CS::MatrixID::kBT709,
                CS::RangeID::kFull);
    default:
      return CS(CS::PrimaryID::kUnspecified, CS::TransferID::kUnspecified,
                CS::MatrixID::kUnspecified, CS::RangeID::kInvalid);
  }
}

int32_t VXVideoFrame::CodeFromColorSpace(const webrtc::ColorSpace& cs) {
  const bool bt601 = cs.primaries() == CS::PrimaryID::kSMPTE170M &&
                     cs.transfer() == CS::TransferID::kSMPTE170M &&
                     cs.matrix() == CS::MatrixID::kSMPTE170M;
  const bool bt709 = cs.primaries() == CS::PrimaryID::kBT709 &&
                     cs.transfer() == CS::TransferID::kBT709 &&
                     cs.matrix() == CS::MatrixID::kBT709;
  if (bt601 || bt709) {
    if (cs.range() == CS::RangeID::kLimited) {
      return bt601 ? kVXColorSpaceBT601Limited : kVXColorSpaceBT709Limited;
    }
    if (cs.range() == CS::RangeID::kFull) {
      return bt601 ? kVXColorSpaceBT601Full : kVXColorSpaceBT709Full;
    }
  }
  return kVXColorSpaceUnknown;
}

std::unique_ptr<VXVideoFrame> VXVideoFrame::clone() const {
  auto copy = std::make_unique<VXVideoFrame>(*this);
  copy->side_items_.clear();
  return copy;
}

uint8_t* VXVideoFrame::plane_data(int index) const {
  return index >= 0 && index < 3 ? header().plane_data[index] : nullptr;
}

void VXVideoFrame::set_plane_data(int index, uint8_t* data) {
  if (index >= 0 && index < 3) header().plane_data[index] = data;
}

int32_t VXVideoFrame::plane_stride(int index) const {
  return index >= 0 && index < 3 ? header().plane_stride[index] : 0;
}

void VXVideoFrame::set_plane_stride(int index, int32_t stride) {
  if (index >= 0 && index < 3) header().plane_stride[index] = stride;
}

const std::any* VXVideoFrame::find_attribute(int32_t key) const {
  auto it = attributes_.find(key);
  return it == attributes_.end() ? nullptr : &it->second;
}

int32_t VXVideoFrame::memory_kind() const {
  VXMemory* first = memory_at(0);
  return first ? first->kind() : kVXMemoryCpu;
}

const VXVideoFrameHelper* VXVideoFrame::effective_helper() const {
  return helper_ ? helper_.get() : GetVideoFrameHelper(memory_kind());
}

int VXVideoFrame::allocate_memory(int32_t memory_kind, VXVideoFrameMemoryPool* pool) {
  const VXVideoFrameHelper* helper = GetVideoFrameHelper(memory_kind);
  if (!helper) return kVXFrameNotSupported;
  return helper->allocate_frame_memory(this, memory_kind, pool);
}

bool VXVideoFrame::crop_in_place(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (x < 0 || y < 0) return false;
  if (static_cast<uint32_t>(x) + static_cast<uint32_t>(w) > static_cast<uint32_t>(width()) ||
      static_cast<uint32_t>(y) + static_cast<uint32_t>(h) > static_cast<uint32_t>(height())) {
    return false;
  }
  const int64_t x2 = x / 2;
  const int64_t y2 = y / 2;
  VXVideoFrameMeta& m = header();
  if (m.plane_data[0]) m.plane_data[0] += y2 * 2 * m.plane_stride[0] + x2 * 2;
  for (int p = 1; p < 3; ++p) {
    if (m.plane_data[p]) m.plane_data[p] += y2 * m.plane_stride[p] + x2;
  }
  m.width = w;
  m.height = h;
  return true;
}

std::unique_ptr<VXVideoFrame> VXVideoFrame::crop_and_scale(int32_t width, int32_t height,
                                                           int32_t mode,
                                                           VXVideoFrameMemoryPool* pool,
                                                           int32_t filter) {
  if (this->width() == 0 || this->height() == 0 || width <= 0 || height <= 0) return nullptr;
  const VXVideoFrameHelper* helper = effective_helper();
  if (!helper) return nullptr;

  auto result = clone();
  result->set_width(width);
  result->set_height(height);
  result->replace_memory(nullptr);

  const int32_t kind = memory_kind();
  if (kind != kVXMemoryCpuNoAlloc && kind != kVXMemoryClosure) {
    const int rc = helper->allocate_frame_memory(result.get(), kind, pool);
    if (rc != kVXFrameOk) {
      VD_LOGE << "failed to alloc frame memory: " << rc;
      return nullptr;
    }
  }
  const int rc = helper->crop_and_scale(result.get(), *this, mode, filter);
  if (rc != kVXFrameOk) {
    VD_LOGE << "failed to crop and scale: " << rc;
    return nullptr;
  }

  const float ratio = (static_cast<float>(this->height()) * static_cast<float>(width)) /
                      (static_cast<float>(this->width()) * static_cast<float>(height));
  if ((ratio < 0.95f || ratio > 1.05f) && mode != kVXScaleStretch) {
    result->set_region_data(nullptr);
  }
  return result;
}

std::unique_ptr<VXVideoFrame> VXVideoFrame::deep_copy(VXVideoFrameMemoryPool* pool) const {
  const int32_t kind = memory_kind();
  const VXVideoFrameHelper* helper = GetVideoFrameHelper(kind);
  if (!helper) return nullptr;
  auto result = clone();
  if (helper->allocate_frame_memory(result.get(), kind, pool) != kVXFrameOk) return nullptr;
  if (helper->copy(result.get(), *this) != kVXFrameOk) return nullptr;
  return result;
}

std::unique_ptr<VXVideoFrame> VXVideoFrame::to_cpu_frame(VXVideoFrameMemoryPool* pool) const {
  const int32_t kind = memory_kind();
  if (pixel_format() == kVXPixelI420 && kind == kVXMemoryCpu) return clone();

  auto result = clone();
  result->set_pixel_format(kVXPixelI420);
  result->set_helper(nullptr);
  result->replace_memory(nullptr);
  if (kind != kVXMemoryCpuNoAlloc && kind != kVXMemoryClosure) {
    const VXVideoFrameHelper* cpu = GetVideoFrameHelper(kVXMemoryCpu);
    if (cpu->allocate_frame_memory(result.get(), kVXMemoryCpu, pool) != kVXFrameOk) {
      return nullptr;
    }
  }
  const VXVideoFrameHelper* helper = effective_helper();
  if (!helper) return nullptr;
  if (helper->convert(result.get(), *this) != kVXFrameOk) return nullptr;
  return result;
}

void VXVideoFrame::fill_black() {
  const int32_t kind = memory_kind();
  const int32_t format = pixel_format();
  const int32_t w = width();
  const int32_t h = height();
  if (kind == kVXMemoryCpu) {
    if (format == kVXPixelI420) {
      const int32_t cw = (w + 1) / 2;
      const int32_t ch = (h + 1) / 2;
      FillPlane(plane_data(0), plane_stride(0), w, h, 16);
      FillPlane(plane_data(1), plane_stride(1), cw, ch, 128);
      FillPlane(plane_data(2), plane_stride(2), cw, ch, 128);
    } else if (format == kVXPixelNV12) {
      SetBytes(plane_data(0), static_cast<int64_t>(plane_stride(0)) * h, 16);
      SetBytes(plane_data(1), static_cast<int64_t>(plane_stride(1)) * ((h + 1) / 2), 128);
    }
  } else if (kind == kVXMemoryCpuAlt &&
             (format == kVXPixelI420 || format == kVXPixelNV12 || format == kVXPixelNV21 ||
              format == kVXPixelBGRA)) {
    if (const VXVideoFrameHelper* helper = GetVideoFrameHelper(kind)) helper->fill_black(this);
  }
}

void VXVideoFrame::clear_to_zero() {
  const int32_t h = height();
  SetBytes(plane_data(0), static_cast<int64_t>(h) * plane_stride(0), 0);
  SetBytes(plane_data(1), static_cast<int64_t>((h + 1) / 2) * plane_stride(1), 0);
  SetBytes(plane_data(2), static_cast<int64_t>((h + 1) / 2) * plane_stride(2), 0);
}

}  // namespace vexa
