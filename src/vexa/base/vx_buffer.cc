#include "src/vexa/base/vx_buffer.h"

#include <cstring>
#include <new>

namespace vexa {

// ---- VXByteMemory ----

VXByteMemory::VXByteMemory(size_t capacity) {
  data_ = new (std::nothrow) uint8_t[capacity];
  capacity_ = data_ ? capacity : 0;
  owns_ = true;
}

VXByteMemory::VXByteMemory(uint8_t* data, size_t length, bool owns, void* release_context)
    : capacity_(length), size_(length), data_(data) {
  owns_ = owns;
  release_context_ = release_context;
}

VXByteMemory::~VXByteMemory() {
  if (!owns_) return;
  if (release_callback_) {
    release_callback_(data_, size_, release_context_);
  } else {
    delete[] data_;
  }
}

bool VXByteMemory::append(const uint8_t* bytes, size_t length) {
  if (length > capacity_ - size_) return false;
  if (length != 0) std::memcpy(data_ + size_, bytes, length);
  size_ += length;
  return true;
}

bool VXByteMemory::append(const VXByteMemory& other) {
  return append(other.data_, other.size_);
}

std::unique_ptr<VXByteMemory> VXByteMemory::clone() const {
  auto copy = std::make_unique<VXByteMemory>(capacity_);
  if (!copy->data_) return nullptr;
  if (size_ != 0) std::memcpy(copy->data_, data_, size_);
  copy->size_ = size_;
  return copy;
}

uint8_t* VXByteMemory::detach() {
  if (!owns_ || size_ == 0) return nullptr;
  owns_ = false;
  return data_;
}

// ---- VXBuffer ----

std::unique_ptr<VXBufferMeta> VXBuffer::MetaForType(uint32_t type) {
  switch (type) {
    case kVXBufferRawVideo: return std::make_unique<VXVideoFrameMeta>();
    case kVXBufferEncodedVideo: return std::make_unique<VXVideoStreamMeta>();
    case kVXBufferRawAudio: return std::make_unique<VXAudioFrameMeta>();
    case kVXBufferEncodedAudio: return std::make_unique<VXAudioStreamMeta>();
    case kVXBufferRtp: return std::make_unique<VXRtpMeta>();
    case kVXBufferRtcp: return std::make_unique<VXRtcpMeta>();
    default: return nullptr;
  }
}

VXBuffer::VXBuffer(uint32_t type) : type_(type), meta_(MetaForType(type)) {}

VXBuffer::VXBuffer(VXBuffer&& other) noexcept
    : timestamp_(other.timestamp_),
      type_(other.type_),
      meta_(std::move(other.meta_)),
      memories_(std::move(other.memories_)),
      properties_(std::move(other.properties_)) {
  other.memories_.clear();
  other.properties_ = PropertyMap(8);
}

VXBuffer& VXBuffer::operator=(VXBuffer&& other) noexcept {
  if (this != &other) {
    timestamp_ = other.timestamp_;
    type_ = other.type_;
    meta_ = std::move(other.meta_);
    memories_ = std::move(other.memories_);
    properties_ = std::move(other.properties_);
    other.memories_.clear();
    other.properties_ = PropertyMap(8);
  }
  return *this;
}

VXBuffer::VXBuffer(const VXBuffer& other)
    : timestamp_(other.timestamp_),
      type_(other.type_),
      meta_(other.meta_ ? other.meta_->copy() : nullptr),
      memories_(other.memories_),
      properties_(other.properties_) {}

VXBuffer& VXBuffer::operator=(const VXBuffer& other) {
  if (this != &other) {
    timestamp_ = other.timestamp_;
    type_ = other.type_;
    meta_ = other.meta_ ? other.meta_->copy() : nullptr;
    memories_ = other.memories_;
    properties_ = other.properties_;
  }
  return *this;
}

VXBuffer::~VXBuffer() = default;

std::unique_ptr<VXBuffer> VXBuffer::clone() const {
  auto copy = std::make_unique<VXBuffer>(type_);
  copy->timestamp_ = timestamp_;
  copy->memories_ = memories_;
  copy->properties_ = properties_;
  return copy;
}

#define VX_TYPED_META(Class, accessor, buffer_type)                              \
  const Class* VXBuffer::accessor() const {                                     \
    return type_ == buffer_type ? static_cast<const Class*>(meta_.get()) : nullptr; \
  }                                                                              \
  Class* VXBuffer::accessor() {                                                  \
    return type_ == buffer_type ? static_cast<Class*>(meta_.get()) : nullptr;    \
  }

VX_TYPED_META(VXVideoFrameMeta, video_frame_meta, kVXBufferRawVideo)
VX_TYPED_META(VXVideoStreamMeta, video_stream_meta, kVXBufferEncodedVideo)
VX_TYPED_META(VXAudioFrameMeta, audio_frame_meta, kVXBufferRawAudio)
VX_TYPED_META(VXAudioStreamMeta, audio_stream_meta, kVXBufferEncodedAudio)
VX_TYPED_META(VXRtpMeta, rtp_meta, kVXBufferRtp)
VX_TYPED_META(VXRtcpMeta, rtcp_meta, kVXBufferRtcp)

#undef VX_TYPED_META

VXMemory* VXBuffer::memory_at(size_t index) const {
  return index < memories_.size() ? memories_[index].get() : nullptr;
}

VXMemoryRef VXBuffer::memory_slot(size_t index) const {
  return index < memories_.size() ? memories_[index] : VXMemoryRef();
}

void VXBuffer::attach_memory(std::unique_ptr<VXMemory> memory) {
  memories_.emplace_back(std::move(memory));
}

std::vector<VXMemoryRef> VXBuffer::take_memories() {
  std::vector<VXMemoryRef> taken;
  taken.swap(memories_);
  return taken;
}

void VXBuffer::replace_memory(VXMemoryRef memory) {
  memories_.clear();
  memories_.push_back(std::move(memory));
}

bool VXBuffer::get_property(int32_t key, int64_t* value) const {
  auto it = properties_.find(key);
  if (it == properties_.end()) return false;
  if (value) *value = it->second;
  return true;
}

}  // namespace vexa
