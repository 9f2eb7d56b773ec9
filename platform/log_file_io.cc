#include "platform/log_file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

MappedFile::~MappedFile() { Close(); }

MappedFile::Result MappedFile::Open(const std::string& path, bool create, uint32_t size,
                                    uint32_t min_size) {
  Close();
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return kOpenFailed;
  if (create) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      Close();
      return kResizeFailed;
    }
  } else {
    struct stat st;
    if (::fstat(fd_, &st) != 0 || st.st_size < static_cast<off_t>(min_size) ||
        st.st_size != static_cast<off_t>(size)) {
      Close();
      return kSizeMismatch;
    }
  }
  if (size == 0) {
    Close();
    return kMapFailed;
  }
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (p == MAP_FAILED) {
    Close();
    return kMapFailed;
  }
  data_ = static_cast<uint8_t*>(p);
  size_ = size;
  return kOk;
}

void MappedFile::Close() {
  if (data_ != nullptr) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool ExclusiveLockFile::TryLock(bool recreate) {
  if (fd_ >= 0 && recreate) {
    ::close(fd_);
    fd_ = -1;
    locked_ = false;
    ::unlink(path_.c_str());
  }
  if (fd_ < 0) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return false;
  }
  locked_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  return locked_;
}

void ExclusiveLockFile::Unlock() {
  if (fd_ < 0) return;
  if (locked_) ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
  locked_ = false;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

std::vector<std::string> ListDirectorySorted(const std::string& folder, int mode) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (struct dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::string full = folder + "/" + e->d_name;
    struct stat st;
    bool is_dir = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (mode == 0 && is_dir) continue;
    if (mode == 1 && !is_dir) continue;
    names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

uint32_t SystemPageSize() {
  long page = ::sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<uint32_t>(page) : 20u;
}

std::string LastErrorText() {
  int err = errno;
  if (err == 0) return std::string();
  char buf[256];
  const char* text = ::strerror_r(err, buf, sizeof buf);
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace platform
