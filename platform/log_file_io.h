// File facilities of the log SDK's record store: fixed-size files mapped
// shared for reading and writing, exclusive lock files that other processes
// cannot take while they are held, renames that never replace a file, and
// folder listings in a stable (sorted) order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A file mapped whole (MAP_SHARED). Not thread-safe; the owner serialises.
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  enum Result { kOk, kOpenFailed, kResizeFailed, kSizeMismatch, kMapFailed };
  // create: opens or creates the file and sets its size to `size`;
  // otherwise the file must exist and have exactly `size` bytes, at least
  // `min_size`.
  Result Open(const std::string& path, bool create, uint32_t size, uint32_t min_size);
  void Close();
  uint8_t* data() const { return data_; }
  uint32_t size() const { return size_; }
  bool is_open() const { return data_ != nullptr; }

 private:
  int fd_ = -1;
  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
};

// An exclusive lock file: open(O_CREAT) then flock(LOCK_EX | LOCK_NB). Locks
// of other processes and of other open descriptors exclude each other.
class ExclusiveLockFile {
 public:
  explicit ExclusiveLockFile(std::string path) : path_(std::move(path)) {}
  ~ExclusiveLockFile() { Unlock(); }
  ExclusiveLockFile(const ExclusiveLockFile&) = delete;
  ExclusiveLockFile& operator=(const ExclusiveLockFile&) = delete;

  // recreate: a descriptor already open is closed and the file deleted first.
  bool TryLock(bool recreate);
  void Unlock();
  bool held() const { return locked_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool locked_ = false;
};

// renameat2(RENAME_NOREPLACE): fails when `to` exists.
bool RenameNoReplace(const std::string& from, const std::string& to);

// Entries of `folder` sorted by name, without names beginning with ".".
// mode 0: files only; 1: folders only; anything else: both.
std::vector<std::string> ListDirectorySorted(const std::string& folder, int mode);

// Page size of the system (sysconf), 20 when it reports none.
uint32_t SystemPageSize();

// strerror text of errno, empty when errno is 0.
std::string LastErrorText();

}  // namespace platform
