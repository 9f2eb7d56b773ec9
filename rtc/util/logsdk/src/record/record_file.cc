#include "rtc/util/logsdk/src/record/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/log_file_io.h"

namespace vedodado {

namespace {
constexpr uint32_t kWriteWordAt = 8;
constexpr uint32_t kReadWordAt = 12;
constexpr uint32_t kAckedWordAt = 16;
}  // namespace

RecordFile::RecordFile() : map_(std::make_unique<platform::MappedFile>()) {}

RecordFile::~RecordFile() {
  if (view_ != nullptr) Close();
}

uint32_t RecordFile::HeaderWord(uint32_t at) const {
  if (view_ == nullptr) return 0;
  const uint8_t* p = view_ + at;
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void RecordFile::SetHeaderWord(uint32_t at, uint32_t value) {
  if (view_ == nullptr) return;
  uint8_t* p = view_ + at;
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

bool RecordFile::Fail(const char* text) {
  Close();
  error_text_ = text;
  return false;
}

bool RecordFile::Open(const std::string& path, bool create, uint32_t size) {
  path_ = path;
  size_ = size;
  error_text_.clear();
  if (size < kRecordHeaderSize) return Fail(create ? "SetEndOfFile failed" : "mmap file size error");
  if (create) {
    switch (map_->Open(path, true, size, 0)) {
      case platform::MappedFile::kOk: break;
      case platform::MappedFile::kOpenFailed: return Fail("create failed");
      case platform::MappedFile::kResizeFailed: return Fail("SetEndOfFile failed");
      case platform::MappedFile::kSizeMismatch: return Fail("SetEndOfFile failed");
      case platform::MappedFile::kMapFailed: return Fail("MapViewOfFile Error");
    }
    view_ = map_->data();
    std::memcpy(view_, "para", 4);
    std::memset(view_ + 4, 0, 16);
    SetWriteOffset(kRecordHeaderSize);
    SetReadOffset(kRecordHeaderSize);
    SetAckedOffset(kRecordHeaderSize);
    return true;
  }
  uint32_t page = platform::SystemPageSize();
  switch (map_->Open(path, false, size, page)) {
    case platform::MappedFile::kOk: break;
    case platform::MappedFile::kOpenFailed: return Fail("open failed");
    case platform::MappedFile::kResizeFailed:
    case platform::MappedFile::kSizeMismatch: return Fail("mmap file size error");
    case platform::MappedFile::kMapFailed: return Fail("MapViewOfFile Error");
  }
  view_ = map_->data();
  uint32_t write = HeaderWord(kWriteWordAt);
  uint32_t acked = HeaderWord(kAckedWordAt);
  // A write offset inside the header is as unusable as one past the end:
  // records would be read from the header bytes.
  if (std::memcmp(view_, "para", 4) != 0 || write < kRecordHeaderSize || write > size ||
      acked > write) {
    return Fail("format version unsupport error");
  }
  write_offset_ = write;
  SetReadOffset(acked == 0 ? kRecordHeaderSize : acked);
  return true;
}

void RecordFile::Close() {
  map_->Close();
  view_ = nullptr;
}

const uint8_t* RecordFile::RecordData(uint32_t offset) const {
  return view_ == nullptr ? nullptr : view_ + offset + 4;
}

uint32_t RecordFile::RecordLength(uint32_t offset) {
  if (view_ == nullptr) return 0;
  uint32_t write = HeaderWord(kWriteWordAt);
  if (write > size_) write = size_;
  if (offset >= write || write - offset < 4) {
    SetReadOffset(write);
    return 0;
  }
  int32_t length = static_cast<int32_t>(HeaderWord(offset));
  if (length > 0 && 4ull + static_cast<uint32_t>(length) <= write - offset) {
    last_length_ = static_cast<uint32_t>(length);
    return last_length_;
  }
  SetReadOffset(write);
  return 0;
}

bool RecordFile::Append(const uint8_t* data, uint32_t length) {
  if (view_ == nullptr || data == nullptr) return false;
  if (static_cast<uint64_t>(GetFreeSpace()) < 4ull + length) return false;
  uint32_t at = write_offset_;
  SetHeaderWord(at, length);
  std::memcpy(view_ + at + 4, data, length);
  SetWriteOffset(at + 4 + length);
  return true;
}

uint32_t RecordFile::NextOffset(uint32_t offset) {
  uint32_t next = read_offset_ < write_offset_ ? offset + 4 + last_length_ : write_offset_;
  if (next > write_offset_) next = write_offset_;
  read_offset_ = next;
  SetHeaderWord(kReadWordAt, next);
  return next;
}

uint32_t RecordFile::GetAckedOffset() const { return HeaderWord(kAckedWordAt); }
uint32_t RecordFile::GetWriteOffset() const { return HeaderWord(kWriteWordAt); }
uint32_t RecordFile::GetReadOffset() const { return HeaderWord(kReadWordAt); }

void RecordFile::SetReadOffset(uint32_t offset) {
  if (offset == 0) return;
  read_offset_ = offset;
  SetHeaderWord(kReadWordAt, offset);
}

void RecordFile::SetAckedOffset(uint32_t offset) {
  if (offset == 0) return;
  SetHeaderWord(kAckedWordAt, offset);
}

void RecordFile::SetWriteOffset(uint32_t offset) {
  write_offset_ = offset;
  SetHeaderWord(kWriteWordAt, offset);
}

uint8_t* RecordFile::CopyPending(uint8_t* destination, uint32_t& count) {
  if (view_ == nullptr || destination == nullptr) return destination;
  uint32_t from = GetAckedOffset();
  uint32_t to = GetWriteOffset();
  uint32_t done = 0;
  while (from + done < to) {
    uint32_t piece = std::min<uint32_t>(4096, to - from - done);
    std::memcpy(destination + done, view_ + from + done, piece);
    done += piece;
    count += piece;
  }
  return destination;
}

std::string RecordFile::GetPendingData() {
  if (view_ == nullptr || write_offset_ < kRecordHeaderSize) return std::string();
  return std::string(reinterpret_cast<const char*>(view_ + kRecordHeaderSize),
                     write_offset_ - kRecordHeaderSize);
}

uint32_t RecordFile::GetFreeSpace() const {
  return write_offset_ <= size_ ? size_ - write_offset_ : 0;
}

uint32_t RecordFile::GetUsedSize() const {
  uint32_t w = GetWriteOffset();
  return w >= kRecordHeaderSize ? w - kRecordHeaderSize : 0;
}

uint8_t* RecordFile::GetDataArea() {
  return view_ == nullptr ? nullptr : view_ + kRecordHeaderSize;
}

FileLock::FileLock(const std::string& path)
    : path_(path), lock_(std::make_unique<platform::ExclusiveLockFile>(path)) {}

FileLock::~FileLock() { Unlock(); }

bool FileLock::TryLock(bool recreate) { return lock_->TryLock(recreate); }

void FileLock::Unlock() { lock_->Unlock(); }

std::string FileUtil::ProcessIdString() { return std::to_string(::getpid()); }

std::string FileUtil::GetFileName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

uint32_t FileUtil::GetFileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<uint32_t>(st.st_size);
}

void FileUtil::GetFileTimes(const std::string& path, int64_t& creation, int64_t& modification) {
  struct statx sx;
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME | STATX_CTIME, &sx) != 0) return;
  creation = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec;
  modification = sx.stx_mtime.tv_sec;
}

std::vector<std::string> FileUtil::ListDir(const std::string& folder, int mode) {
  return platform::ListDirectorySorted(folder, mode);
}

std::string FileUtil::GetLastErrorText() { return platform::LastErrorText(); }

bool FileUtil::IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileUtil::Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

void FileUtil::SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool FileUtil::CreateDir(const std::string& path) {
  if (IsDirectory(path)) return true;
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

bool FileUtil::CreateDirs(const std::string& path) {
  if (path.empty()) return false;
  bool result = false;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '/' && i > 0) result = CreateDir(path.substr(0, i + 1));
  }
  if (path.back() != '/') result = CreateDir(path);
  return result;
}

bool FileUtil::Rename(const std::string& from, const std::string& to) {
  return platform::RenameNoReplace(from, to);
}

bool FileUtil::Remove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

}  // namespace vedodado
