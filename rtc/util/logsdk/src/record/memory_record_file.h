// The memory record file: a 1 MiB ring on the heap behind the record storage
// interface, used while no record file can be written; acknowledgements free
// its space. `RecordStorageList` holds the record store's storages with a
// current (read) and a last (written) element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "rtc/util/logsdk/src/record/record_file.h"

namespace vedodado {

inline constexpr uint32_t kMemoryRecordCapacity = 1048576;

class MemoryRecordFile : public RecordStorage {
 public:
  MemoryRecordFile();
  ~MemoryRecordFile() override;

  bool Open(const std::string& path, bool create, uint32_t size) override;
  void Close() override;
  std::string GetName() const override { return std::string(); }
  const uint8_t* RecordData(uint32_t offset) const override;
  uint32_t RecordLength(uint32_t offset) override;
  bool Append(const uint8_t* data, uint32_t length) override;
  uint32_t NextOffset(uint32_t offset) override;
  uint32_t GetAckedOffset() const override { return acked_; }
  uint32_t GetWriteOffset() const override { return write_; }
  uint32_t GetReadOffset() const override { return read_; }
  void SetReadOffset(uint32_t offset) override;
  void SetAckedOffset(uint32_t offset) override;
  void SetWriteOffset(uint32_t offset) override;
  uint8_t* CopyPending(uint8_t* destination, uint32_t& count) override;
  std::string GetPendingData() override;
  uint32_t GetFreeSpace() const override;
  uint32_t GetUsedSize() const override { return pending_; }
  uint32_t GetCapacity() const override { return capacity_; }
  uint8_t* GetDataArea() override { return buffer_.get(); }

  uint32_t wrap_mark() const { return wrap_mark_; }

 private:
  uint32_t LengthAtLocked(uint32_t offset) const;

  const uint32_t capacity_;
  uint32_t acked_ = 0;
  uint32_t write_ = 0;
  uint32_t read_ = 0;
  uint32_t wrap_mark_ = 0;
  uint32_t pending_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
  std::mutex lock_;
};

class RecordStorageList {
 public:
  using Element = std::shared_ptr<RecordStorage>;

  RecordStorageList() = default;
  Element PushBack(Element storage);
  // Closes and removes the element; current and last never keep it.
  void Erase(const Element& element);
  size_t Size() const { return elements_.size(); }
  bool Empty() const { return elements_.empty(); }
  Element Current() const { return current_; }
  void SetCurrent(Element element) { current_ = std::move(element); }
  Element Last() const { return last_; }
  const std::list<Element>& elements() const { return elements_; }
  uint32_t ReadPosition() const { return current_ ? current_->GetReadOffset() : 0; }
  uint32_t WritePosition() const { return current_ ? current_->GetWriteOffset() : 0; }
  std::pair<const uint8_t*, uint32_t> RecordAt(uint32_t offset);
  uint32_t NextOffset(uint32_t offset) { return current_ ? current_->NextOffset(offset) : 0; }
  bool AppendToLast(const uint8_t* data, uint32_t length) {
    return last_ ? last_->Append(data, length) : false;
  }
  uint32_t LastFreeSpace() const { return last_ ? last_->GetFreeSpace() : 0; }

 private:
  std::list<Element> elements_;
  Element current_;
  Element last_;
};

}  // namespace vedodado
