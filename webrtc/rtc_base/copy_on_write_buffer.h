#pragma once

#include <cstddef>
#include <cstdint>

#include "webrtc/api/scoped_refptr.h"

namespace rtc {

// A byte buffer whose copies share one reference-counted storage until one
// of them is written: writing through a shared buffer first gives it a copy
// of its own, so no holder ever sees another holder's changes. Copies and
// slices are cheap; sharing across threads is safe as long as each
// CopyOnWriteBuffer object is used by one thread at a time.
class CopyOnWriteBuffer {
 public:
  CopyOnWriteBuffer();
  CopyOnWriteBuffer(const CopyOnWriteBuffer& buf);
  CopyOnWriteBuffer(CopyOnWriteBuffer&& buf) noexcept;
  // `size` bytes (zeroed) with room for `capacity` (at least `size`).
  explicit CopyOnWriteBuffer(size_t size);
  CopyOnWriteBuffer(size_t size, size_t capacity);
  // `size` bytes copied from `data` (any pointer type; a literal 0 picks
  // the size forms above).
  template <class T>
  CopyOnWriteBuffer(const T* data, size_t size)
      : CopyOnWriteBuffer(size, size) {
    CopyIn(data, size);
  }
  template <class T>
  CopyOnWriteBuffer(const T* data, size_t size, size_t capacity)
      : CopyOnWriteBuffer(size, capacity) {
    CopyIn(data, size);
  }
  ~CopyOnWriteBuffer();

  CopyOnWriteBuffer& operator=(const CopyOnWriteBuffer& buf);
  CopyOnWriteBuffer& operator=(CopyOnWriteBuffer&& buf) noexcept;

  // Read access never copies. Null when the buffer has no storage.
  const uint8_t* data() const;
  const uint8_t* cdata() const { return data(); }
  // Write access: copies the bytes first when the storage is shared.
  uint8_t* MutableData();

  size_t size() const { return size_; }
  size_t capacity() const;
  bool empty() const { return size_ == 0; }
  // True when another buffer shares this one's storage.
  bool IsShared() const;

  uint8_t operator[](size_t index) const { return data()[index]; }
  bool operator==(const CopyOnWriteBuffer& other) const;
  bool operator!=(const CopyOnWriteBuffer& other) const { return !(*this == other); }

  void SetData(const void* data, size_t size);
  void AppendData(const void* data, size_t size);
  // Grows (new bytes zeroed) or shrinks the visible size.
  void SetSize(size_t size);
  void EnsureCapacity(size_t capacity);
  // Size 0; the capacity stays.
  void Clear();

  // A buffer over `length` bytes from `offset` that shares this storage.
  // The range is cut to the bytes that exist.
  CopyOnWriteBuffer Slice(size_t offset, size_t length) const;

  void swap(CopyOnWriteBuffer& other) noexcept;

 private:
  class Storage;
  void CopyIn(const void* data, size_t size);
  // Gives the buffer storage of its own with room for `capacity` bytes,
  // keeping the visible bytes.
  void UnshareAndEnsureCapacity(size_t capacity);

  scoped_refptr<Storage> buffer_;
  size_t offset_ = 0;
  size_t size_ = 0;
};

}  // namespace rtc
