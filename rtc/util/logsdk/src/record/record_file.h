// Record storages of the log SDK. A record is a 32-bit little-endian length
// word followed by that many payload bytes. `RecordFile` keeps records in a
// fixed-size file mapped whole: a 20-byte header ("para", version, and the
// write, read and acknowledged offsets) and the records back to back, so a
// file that survives a crash resumes at its acknowledged offset.
// `FileLock` is the exclusive lock file every process holds while it runs;
// `FileUtil` are the file helpers of the whole log SDK (paths use "/").
// None of these take locks: the record store serialises the calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class MappedFile;
class ExclusiveLockFile;
}  // namespace platform

namespace vedodado {

inline constexpr uint32_t kRecordHeaderSize = 20;
inline constexpr uint32_t kDefaultRecordFileSize = 1048576;

class RecordStorage {
 public:
  virtual ~RecordStorage() = default;
  virtual bool Open(const std::string& path, bool create, uint32_t size) = 0;
  virtual void Close() = 0;
  virtual std::string GetName() const = 0;
  virtual const uint8_t* RecordData(uint32_t offset) const = 0;
  virtual uint32_t RecordLength(uint32_t offset) = 0;
  virtual bool Append(const uint8_t* data, uint32_t length) = 0;
  virtual uint32_t NextOffset(uint32_t offset) = 0;
  virtual uint32_t GetAckedOffset() const = 0;
  virtual uint32_t GetWriteOffset() const = 0;
  virtual uint32_t GetReadOffset() const = 0;
  virtual void SetReadOffset(uint32_t offset) = 0;
  virtual void SetAckedOffset(uint32_t offset) = 0;
  virtual void SetWriteOffset(uint32_t offset) = 0;
  virtual uint8_t* CopyPending(uint8_t* destination, uint32_t& count) = 0;
  virtual std::string GetPendingData() = 0;
  virtual uint32_t GetFreeSpace() const = 0;
  virtual uint32_t GetUsedSize() const = 0;
  virtual uint32_t GetCapacity() const = 0;
  virtual uint8_t* GetDataArea() = 0;
};

class RecordFile : public RecordStorage {
 public:
  RecordFile();
  ~RecordFile() override;

  bool Open(const std::string& path, bool create, uint32_t size) override;
  void Close() override;
  std::string GetName() const override { return path_; }
  const uint8_t* RecordData(uint32_t offset) const override;
  uint32_t RecordLength(uint32_t offset) override;
  bool Append(const uint8_t* data, uint32_t length) override;
  uint32_t NextOffset(uint32_t offset) override;
  uint32_t GetAckedOffset() const override;
  uint32_t GetWriteOffset() const override;
  uint32_t GetReadOffset() const override;
  void SetReadOffset(uint32_t offset) override;
  void SetAckedOffset(uint32_t offset) override;
  void SetWriteOffset(uint32_t offset) override;
  uint8_t* CopyPending(uint8_t* destination, uint32_t& count) override;
  std::string GetPendingData() override;
  uint32_t GetFreeSpace() const override;
  uint32_t GetUsedSize() const override;
  uint32_t GetCapacity() const override { return size_; }
  uint8_t* GetDataArea() override;

  std::string GetErrorText() const { return error_text_; }

 private:
  uint32_t HeaderWord(uint32_t at) const;
  void SetHeaderWord(uint32_t at, uint32_t value);
  bool Fail(const char* text);

  std::string path_;
  std::unique_ptr<platform::MappedFile> map_;
  uint32_t size_ = 0;
  uint8_t* view_ = nullptr;
  uint32_t read_offset_ = 0;
  uint32_t write_offset_ = 0;
  uint32_t last_length_ = 0;
  std::string error_text_;
};

class FileLock {
 public:
  explicit FileLock(const std::string& path);
  virtual ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool TryLock(bool recreate);
  void Unlock();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::unique_ptr<platform::ExclusiveLockFile> lock_;
};

struct FileUtil {
  static std::string ProcessIdString();
  static std::string GetFileName(const std::string& path);
  static uint32_t GetFileSize(const std::string& path);
  // Seconds since 1970; creation is the status change time where the file
  // system keeps no birth time.
  static void GetFileTimes(const std::string& path, int64_t& creation, int64_t& modification);
  static std::vector<std::string> ListDir(const std::string& folder, int mode);
  static std::string GetLastErrorText();
  static bool IsDirectory(const std::string& path);
  static bool Exists(const std::string& path);
  static void SleepMs(uint32_t ms);
  static bool CreateDir(const std::string& path);
  static bool CreateDirs(const std::string& path);
  static bool Rename(const std::string& from, const std::string& to);
  static bool Remove(const std::string& path);
};

}  // namespace vedodado
