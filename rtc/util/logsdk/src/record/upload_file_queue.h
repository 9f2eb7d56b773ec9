// The upload side's choice of storages: `UploadFileQueue` answers this
// process's record files in creation order and takes over the files of
// ended processes from the ready folder (proved by their lock files, made
// final by a rename carrying this process's id); `RecordFileReader` is the
// upload service's handle on one storage through the record store's
// handler. Both are used by the upload thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vedodado {

class EventTrackingHandler;

class UploadFileQueue {
 public:
  std::string NextFile();
  std::string CurrentOldFile();
  void Advance(const std::string& path);
  // The old file being uploaded, without taking one over.
  const std::string& old_file() const { return old_file_; }

 private:
  void Rescan();
  void TakeOverNextOldFile();

  uint64_t index_ = 0;
  std::vector<std::string> files_;
  std::string old_file_;
};

class RecordFileReader {
 public:
  explicit RecordFileReader(const std::string& name);
  virtual ~RecordFileReader() = default;
  bool Open();
  bool HasNext();
  std::string ReadNext();
  uint32_t GetReadOffset();
  uint32_t GetAckedOffset();
  uint32_t GetWriteOffset();
  bool IsMemory() const { return is_memory_; }
  void SetReadOffset(uint32_t offset);
  void SetAckedOffset(uint32_t offset);

 private:
  EventTrackingHandler* handler_;
  bool is_memory_;
  std::string name_;
};

}  // namespace vedodado
