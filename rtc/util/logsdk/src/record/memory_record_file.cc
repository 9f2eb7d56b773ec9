#include "rtc/util/logsdk/src/record/memory_record_file.h"

#include <cstring>
#include <new>

namespace vedodado {

MemoryRecordFile::MemoryRecordFile()
    : capacity_(kMemoryRecordCapacity),
      buffer_(new (std::nothrow) uint8_t[kMemoryRecordCapacity]) {}

MemoryRecordFile::~MemoryRecordFile() = default;

bool MemoryRecordFile::Open(const std::string&, bool, uint32_t) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!buffer_) return false;
  std::memset(buffer_.get(), 0, capacity_);
  return true;
}

void MemoryRecordFile::Close() {
  std::lock_guard<std::mutex> guard(lock_);
  buffer_.reset();
}

const uint8_t* MemoryRecordFile::RecordData(uint32_t offset) const {
  return buffer_ ? buffer_.get() + offset + 4 : nullptr;
}

uint32_t MemoryRecordFile::LengthAtLocked(uint32_t offset) const {
  if (!buffer_) return 0;
  if (wrap_mark_ != 0 && offset == wrap_mark_) return 0;
  if (offset >= capacity_ || capacity_ - offset < 4) return 0;
  uint32_t length;
  std::memcpy(&length, buffer_.get() + offset, 4);
  return length;
}

uint32_t MemoryRecordFile::RecordLength(uint32_t offset) {
  uint32_t length = LengthAtLocked(offset);
  // A length that runs past the buffer cannot be a record.
  if (length != 0 && static_cast<uint64_t>(offset) + 4 + length > capacity_) return 0;
  return length;
}

uint32_t MemoryRecordFile::GetFreeSpace() const {
  if (pending_ == 0) return capacity_;
  if (acked_ < write_) return capacity_ - (write_ - acked_);
  return acked_ - write_;
}

bool MemoryRecordFile::Append(const uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!buffer_ || data == nullptr) return false;
  uint64_t need = static_cast<uint64_t>(length) + 4;
  if (GetFreeSpace() < need) return false;
  if (write_ + need > capacity_) {
    wrap_mark_ = write_;
    write_ = 0;
  }
  if (GetFreeSpace() < need) return false;
  std::memcpy(buffer_.get() + write_, &length, 4);
  std::memcpy(buffer_.get() + write_ + 4, data, length);
  write_ += static_cast<uint32_t>(need);
  pending_ += static_cast<uint32_t>(need);
  return true;
}

uint32_t MemoryRecordFile::NextOffset(uint32_t offset) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!buffer_) return write_;
  uint32_t length = RecordLength(offset);
  if (static_cast<int32_t>(length) <= 0 || length >= capacity_) {
    read_ = 0;
    return 0;
  }
  uint32_t next = offset + 4 + length;
  read_ = next;
  if (wrap_mark_ != 0 && next == wrap_mark_) {
    next = 0;
    read_ = 0;
  }
  uint32_t following = RecordLength(next);
  if (pending_ >= 4 && following > pending_ - 4) {
    read_ = write_;
    return write_;
  }
  return next;
}

void MemoryRecordFile::SetReadOffset(uint32_t offset) {
  std::lock_guard<std::mutex> guard(lock_);
  read_ = offset;
}

void MemoryRecordFile::SetAckedOffset(uint32_t offset) {
  std::lock_guard<std::mutex> guard(lock_);
  acked_ = offset;
  pending_ = offset <= write_ ? write_ - offset : wrap_mark_ - offset + write_;
}

void MemoryRecordFile::SetWriteOffset(uint32_t offset) {
  std::lock_guard<std::mutex> guard(lock_);
  write_ = offset;
}

uint8_t* MemoryRecordFile::CopyPending(uint8_t* destination, uint32_t& count) {
  std::lock_guard<std::mutex> guard(lock_);
  if (pending_ == 0 || destination == nullptr || !buffer_) return destination;
  if (acked_ < write_) {
    std::memcpy(destination, buffer_.get() + acked_, write_ - acked_);
    count += write_ - acked_;
  } else {
    uint32_t first = wrap_mark_ > acked_ ? wrap_mark_ - acked_ : 0;
    std::memcpy(destination, buffer_.get() + acked_, first);
    std::memcpy(destination + first, buffer_.get(), write_);
    count += first + write_;
  }
  return destination;
}

std::string MemoryRecordFile::GetPendingData() {
  std::string out;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (pending_ == 0 || !buffer_) return out;
    if (acked_ < write_) {
      out.assign(reinterpret_cast<const char*>(buffer_.get() + acked_), write_ - acked_);
    } else {
      uint32_t first = wrap_mark_ > acked_ ? wrap_mark_ - acked_ : 0;
      out.assign(reinterpret_cast<const char*>(buffer_.get() + acked_), first);
      out.append(reinterpret_cast<const char*>(buffer_.get()), write_);
    }
  }
  return out;
}

RecordStorageList::Element RecordStorageList::PushBack(Element storage) {
  elements_.push_back(storage);
  last_ = storage;
  if (elements_.size() == 1) current_ = storage;
  return storage;
}

void RecordStorageList::Erase(const Element& element) {
  for (auto it = elements_.begin(); it != elements_.end(); ++it) {
    if (*it != element) continue;
    Element keep = *it;
    keep->Close();
    elements_.erase(it);
    if (current_ == keep) current_.reset();
    if (last_ == keep) last_ = elements_.empty() ? nullptr : elements_.back();
    return;
  }
}

std::pair<const uint8_t*, uint32_t> RecordStorageList::RecordAt(uint32_t offset) {
  if (!current_) return {nullptr, 0};
  return {current_->RecordData(offset), current_->RecordLength(offset)};
}

}  // namespace vedodado
