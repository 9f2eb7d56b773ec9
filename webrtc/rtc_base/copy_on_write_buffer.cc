#include "webrtc/rtc_base/copy_on_write_buffer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <utility>

namespace rtc {

class CopyOnWriteBuffer::Storage {
 public:
  explicit Storage(size_t capacity)
      : bytes_(new uint8_t[capacity > 0 ? capacity : 1]()), capacity_(capacity) {}

  void AddRef() const { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() const {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  bool HasOneRef() const { return refs_.load(std::memory_order_acquire) == 1; }

  uint8_t* bytes() { return bytes_.get(); }
  size_t capacity() const { return capacity_; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t capacity_;
  mutable std::atomic<int> refs_{0};
};

CopyOnWriteBuffer::CopyOnWriteBuffer() = default;
CopyOnWriteBuffer::CopyOnWriteBuffer(const CopyOnWriteBuffer& buf) = default;

CopyOnWriteBuffer::CopyOnWriteBuffer(CopyOnWriteBuffer&& buf) noexcept
    : buffer_(std::move(buf.buffer_)), offset_(buf.offset_), size_(buf.size_) {
  buf.offset_ = 0;
  buf.size_ = 0;
}

CopyOnWriteBuffer::CopyOnWriteBuffer(size_t size) : CopyOnWriteBuffer(size, size) {}

CopyOnWriteBuffer::CopyOnWriteBuffer(size_t size, size_t capacity)
    : size_(size) {
  capacity = std::max(size, capacity);
  if (capacity > 0) buffer_ = new Storage(capacity);
}

void CopyOnWriteBuffer::CopyIn(const void* data, size_t size) {
  if (size > 0 && data) std::memcpy(buffer_->bytes(), data, size);
}

CopyOnWriteBuffer::~CopyOnWriteBuffer() = default;

CopyOnWriteBuffer& CopyOnWriteBuffer::operator=(const CopyOnWriteBuffer& buf) {
  if (&buf != this) {
    buffer_ = buf.buffer_;
    offset_ = buf.offset_;
    size_ = buf.size_;
  }
  return *this;
}

CopyOnWriteBuffer& CopyOnWriteBuffer::operator=(CopyOnWriteBuffer&& buf) noexcept {
  if (&buf != this) {
    buffer_ = std::move(buf.buffer_);
    offset_ = buf.offset_;
    size_ = buf.size_;
    buf.offset_ = 0;
    buf.size_ = 0;
  }
  return *this;
}

const uint8_t* CopyOnWriteBuffer::data() const {
  return buffer_ ? buffer_->bytes() + offset_ : nullptr;
}

uint8_t* CopyOnWriteBuffer::MutableData() {
  if (!buffer_) return nullptr;
  UnshareAndEnsureCapacity(capacity());
  return buffer_->bytes() + offset_;
}

size_t CopyOnWriteBuffer::capacity() const {
  return buffer_ ? buffer_->capacity() - offset_ : 0;
}

bool CopyOnWriteBuffer::IsShared() const {
  return buffer_ && !buffer_->HasOneRef();
}

bool CopyOnWriteBuffer::operator==(const CopyOnWriteBuffer& other) const {
  if (size_ != other.size_) return false;
  if (size_ == 0) return true;
  return std::memcmp(data(), other.data(), size_) == 0;
}

void CopyOnWriteBuffer::SetData(const void* data, size_t size) {
  if (!buffer_ || buffer_->HasOneRef() == false) {
    // Never write into shared storage: start fresh storage.
    const size_t cap = std::max(size, capacity());
    buffer_ = cap > 0 ? new Storage(cap) : nullptr;
  } else if (size > buffer_->capacity()) {
    buffer_ = new Storage(size);
  }
  offset_ = 0;
  size_ = size;
  if (size > 0 && data) std::memcpy(buffer_->bytes(), data, size);
}

void CopyOnWriteBuffer::AppendData(const void* data, size_t size) {
  if (size == 0) return;
  const size_t old_size = size_;
  UnshareAndEnsureCapacity(old_size + size);
  if (data) std::memcpy(buffer_->bytes() + offset_ + old_size, data, size);
  size_ = old_size + size;
}

void CopyOnWriteBuffer::SetSize(size_t size) {
  if (size <= size_) {
    size_ = size;
    return;
  }
  const size_t old_size = size_;
  UnshareAndEnsureCapacity(size);
  std::memset(buffer_->bytes() + offset_ + old_size, 0, size - old_size);
  size_ = size;
}

void CopyOnWriteBuffer::EnsureCapacity(size_t capacity) {
  if (capacity <= this->capacity()) return;
  UnshareAndEnsureCapacity(capacity);
}

void CopyOnWriteBuffer::Clear() {
  if (!buffer_) return;
  if (!buffer_->HasOneRef()) {
    buffer_ = new Storage(capacity());
    offset_ = 0;
  }
  size_ = 0;
}

CopyOnWriteBuffer CopyOnWriteBuffer::Slice(size_t offset, size_t length) const {
  CopyOnWriteBuffer slice;
  if (!buffer_ || offset > size_) return slice;
  slice.buffer_ = buffer_;
  slice.offset_ = offset_ + offset;
  slice.size_ = std::min(length, size_ - offset);
  return slice;
}

void CopyOnWriteBuffer::swap(CopyOnWriteBuffer& other) noexcept {
  buffer_.swap(other.buffer_);
  std::swap(offset_, other.offset_);
  std::swap(size_, other.size_);
}

void CopyOnWriteBuffer::UnshareAndEnsureCapacity(size_t capacity) {
  if (buffer_ && buffer_->HasOneRef() && capacity <= this->capacity()) return;
  if (buffer_ && capacity <= this->capacity()) capacity = this->capacity();
  // Grow by at least half again so repeated appends stay linear.
  const size_t grown = buffer_ ? this->capacity() + this->capacity() / 2 : 0;
  if (capacity > this->capacity()) capacity = std::max(capacity, grown);
  scoped_refptr<Storage> fresh(new Storage(capacity));
  if (buffer_ && size_ > 0) std::memcpy(fresh->bytes(), data(), size_);
  buffer_ = std::move(fresh);
  offset_ = 0;
}

}  // namespace rtc
