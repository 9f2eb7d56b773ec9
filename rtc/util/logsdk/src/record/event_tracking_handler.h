// The record store. `RecordWriterRegistry` (owned by the log SDK context)
// appends records to this process's newest record file, rotating to a new
// file when it is full; `EventTrackingHandler` (process-wide) holds every
// open storage and serves the upload side: open a storage by name, read its
// records in order, move its offsets, close it. When no record file can be
// written, records go to the 1 MiB memory ring, and while the ring runs
// short whole groups of events are switched off.
//
// Threads: writes come from the threads that report events (under the log
// SDK context's mutex), reads from the upload thread. One recursive mutex of
// the handler serialises its lists; it is never held while the handler calls
// the upload file registry or the deny rules. The upload side never changes
// deny rules itself: its memory-pressure checks are deferred to the next
// entry point that holds the context's mutex (ApplyDeferredMemoryPressure).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "rtc/util/logsdk/src/record/memory_record_file.h"
#include "rtc/util/logsdk/src/record/record_folders.h"

namespace vedodado {

class RecordWriterRegistry;

class EventTrackingHandler {
 public:
  static EventTrackingHandler& Instance();

  void AddWriteFile(std::shared_ptr<RecordStorage> storage);
  bool AppendToWriteFile(const uint8_t* data, uint32_t length);
  bool RecordToMemory(const uint8_t* data, uint32_t length);
  void MigrateMemoryToWriteFile();
  // writer_side: the caller holds the context's mutex and may change deny
  // rules now; otherwise the check is kept for ApplyDeferredMemoryPressure.
  void CheckMemoryPressure(uint32_t free_bytes, bool writer_side);
  // Runs a check kept by the upload side; the caller holds the context's mutex.
  void ApplyDeferredMemoryPressure();

  bool OpenReadFile(const std::string& name);
  bool HasNext();
  std::string ReadNext();
  uint32_t GetReadOffset();
  uint32_t GetAckedOffset();
  uint32_t GetWriteOffset();
  bool SetReadOffset(uint32_t offset);
  bool SetAckedOffset(uint32_t offset);
  bool CloseFile(const std::string& name);

  bool down_sampling() const { return down_sampling_.load(); }
  size_t OpenWriteFileCount();
  std::shared_ptr<RecordStorage> MemoryStorage();
  // Tests only: closes everything and forgets the down-sampling state.
  void ResetForTest();

  static std::set<int32_t> PartialDownSampleSet();
  static std::set<int32_t> FullDownSampleSet();

 private:
  EventTrackingHandler();
  std::shared_ptr<RecordStorage> SelectedCurrent();

  std::recursive_mutex mutex_;
  RecordStorageList write_files_;
  RecordStorageList memory_files_;
  RecordStorageList read_files_;
  RecordStorageList* selected_ = nullptr;
  RecordStorageList* cursor_list_ = nullptr;
  uint32_t cursor_offset_ = 0;
  std::shared_ptr<RecordStorage> read_file_;
  std::shared_ptr<RecordStorage> memory_file_;
  std::map<std::string, std::shared_ptr<RecordStorage>> open_files_;
  std::string current_read_name_;
  uint32_t record_file_size_;
  std::atomic<bool> down_sampling_{false};
  std::atomic<int64_t> deferred_free_{-1};
};

class RecordFileWriter {
 public:
  explicit RecordFileWriter(std::weak_ptr<std::unique_ptr<FileLock>> slot) : slot_(std::move(slot)) {}
  bool OpenNewFile(int32_t key);
  int Write(const std::string& record);
  bool HasFile() const { return file_ != nullptr; }
  void Release() { file_ = nullptr; }

 private:
  std::weak_ptr<std::unique_ptr<FileLock>> slot_;
  RecordStorage* file_ = nullptr;
};

class RecordWriterRegistry {
 public:
  RecordWriterRegistry();
  ~RecordWriterRegistry();
  // 0 written; 1 no record file took it; 2 the writer was dead.
  int Write(int32_t key, const std::string& record);
  // 0 written to the memory storage, 3 not written.
  int WriteToMemoryFile(const std::string& record);

 private:
  bool OpenWriter(RecordFileWriter& writer, int32_t key);
  void RetireWriter(int32_t key);

  std::map<int32_t, std::shared_ptr<RecordFileWriter>> writers_;
  ProcessLockSlot process_lock_;
};

std::shared_ptr<RecordFile> CreateRecordFile(const ProcessLockSlot& slot, int32_t key);

}  // namespace vedodado
