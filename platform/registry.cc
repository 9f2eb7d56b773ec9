#include "platform/registry.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/file_io.h"

namespace platform {
namespace {

constexpr char kFileHeader[] = "CRVREG 1\n";
constexpr char kDataFile[] = "registry.dat";
constexpr char kLockFile[] = "registry.lock";
constexpr char kDroppedTopComponent[] = "Software";

std::mutex& RootMutex() {
  static std::mutex m;
  return m;
}

std::string& RootOverride() {
  static std::string root;
  return root;
}

// fcntl locks belong to the process, so threads of one process are kept
// apart by this mutex and processes by the lock file.
std::mutex& OperationMutex() {
  static std::mutex m;
  return m;
}

// Holds the advisory lock of a key folder for one operation.
class FolderLock {
 public:
  FolderLock(const std::string& folder, bool exclusive) {
    const std::string path = folder + "/" + kLockFile;
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    struct flock fl {};
    fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    int rc;
    do {
      rc = ::fcntl(fd_, F_SETLKW, &fl);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the fcntl lock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};


bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Replaces the data file with `bytes`: temporary file in the same folder,
// flushed, then renamed over the old file.
bool ReplaceFile(const std::string& path, const std::string& bytes) {
  const std::string tmp = path + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

bool MakeFolders(const std::string& folder) {
  std::string partial;
  size_t pos = 0;
  while (pos <= folder.size()) {
    size_t next = folder.find('/', pos);
    if (next == std::string::npos) next = folder.size();
    partial = folder.substr(0, next);
    pos = next + 1;
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFolder(const std::string& folder) {
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads a decimal number terminated by `term` at `*pos`; advances past it.
bool ReadNumber(std::string_view s, size_t* pos, char term, uint64_t* out) {
  const size_t start = *pos;
  size_t end = start;
  while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
  if (end == start || end - start > 12 || end >= s.size() || s[end] != term) return false;
  if (end - start > 1 && s[start] == '0') return false;  // canonical form only
  uint64_t v = 0;
  const auto res = std::from_chars(s.data() + start, s.data() + end, v);
  if (res.ec != std::errc()) return false;
  *out = v;
  *pos = end + 1;
  return true;
}

RegValueList LoadValues(const std::string& folder, bool* ok) {
  RegValueList values;
  std::string bytes;
  // A missing file is an empty key.
  *ok = ReadWholeFile(folder + "/" + kDataFile, &bytes) || errno == ENOENT;
  if (*ok && !bytes.empty() && !ParseRegistryFile(bytes, &values)) values.clear();
  return values;
}

}  // namespace

void SetRegistryRoot(const std::string& folder) {
  std::lock_guard<std::mutex> lock(RootMutex());
  RootOverride() = folder;
}

std::string RegistryRoot() {
  {
    std::lock_guard<std::mutex> lock(RootMutex());
    if (!RootOverride().empty()) return RootOverride();
  }
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config";
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof(buf), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return std::string(found->pw_dir) + "/.config";
  }
  return std::string();  // no home: the hive is unavailable
}

std::string RegistryKeyFolder(std::string_view path) {
  std::string folder = RegistryRoot();
  if (folder.empty()) return std::string();
  size_t pos = 0;
  bool first = true;
  bool any = false;
  while (pos <= path.size()) {
    size_t next = path.find('\\', pos);
    if (next == std::string_view::npos) next = path.size();
    const std::string_view part = path.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty() || part == "." || part == ".." ||
        part.find('/') != std::string_view::npos ||
        part.find('\0') != std::string_view::npos) {
      return std::string();
    }
    if (first && part == kDroppedTopComponent) {
      first = false;
      continue;
    }
    first = false;
    folder.push_back('/');
    folder.append(part);
    any = true;
  }
  return any ? folder : std::string();
}

std::unique_ptr<RegistryKey> RegistryKey::Open(std::string_view path) {
  std::string folder = RegistryKeyFolder(path);
  if (folder.empty() || !IsFolder(folder)) return nullptr;
  return std::unique_ptr<RegistryKey>(new RegistryKey(std::move(folder)));
}

std::unique_ptr<RegistryKey> RegistryKey::Create(std::string_view path) {
  std::string folder = RegistryKeyFolder(path);
  if (folder.empty() || !MakeFolders(folder)) return nullptr;
  return std::unique_ptr<RegistryKey>(new RegistryKey(std::move(folder)));
}

bool RegistryKey::SetString(const std::string& name, const std::string& text) {
  RegValue v;
  v.type = RegValueType::kString;
  v.data = text;
  v.data.push_back('\0');
  return SetValue(name, v);
}

bool RegistryKey::SetDword(const std::string& name, uint32_t value) {
  RegValue v;
  v.type = RegValueType::kDword;
  for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  return SetValue(name, v);
}

bool RegistryKey::SetValue(const std::string& name, const RegValue& value) {
  std::lock_guard<std::mutex> op(OperationMutex());
  FolderLock lock(folder_, /*exclusive=*/true);
  if (!lock.held()) return false;
  bool ok = false;
  RegValueList values = LoadValues(folder_, &ok);
  if (!ok) return false;
  bool replaced = false;
  for (auto& entry : values) {
    if (entry.first == name) {
      entry.second = value;
      replaced = true;
      break;
    }
  }
  if (!replaced) values.emplace_back(name, value);
  return ReplaceFile(folder_ + "/" + kDataFile, SerializeRegistryFile(values));
}

bool RegistryKey::DeleteValue(const std::string& name) {
  std::lock_guard<std::mutex> op(OperationMutex());
  FolderLock lock(folder_, /*exclusive=*/true);
  if (!lock.held()) return false;
  bool ok = false;
  RegValueList values = LoadValues(folder_, &ok);
  if (!ok) return false;
  RegValueList kept;
  bool found = false;
  for (auto& entry : values) {
    if (entry.first == name) {
      found = true;
    } else {
      kept.push_back(std::move(entry));
    }
  }
  if (!found) return false;
  return ReplaceFile(folder_ + "/" + kDataFile, SerializeRegistryFile(kept));
}

std::optional<RegValue> RegistryKey::Query(const std::string& name) const {
  std::lock_guard<std::mutex> op(OperationMutex());
  FolderLock lock(folder_, /*exclusive=*/false);
  if (!lock.held()) return std::nullopt;
  bool ok = false;
  RegValueList values = LoadValues(folder_, &ok);
  for (auto& entry : values) {
    if (entry.first == name) return std::move(entry.second);
  }
  return std::nullopt;
}

std::optional<std::string> RegistryKey::QueryString(const std::string& name) const {
  auto v = Query(name);
  if (!v) return std::nullopt;
  const size_t zero = v->data.find('\0');
  if (zero != std::string::npos) v->data.resize(zero);
  return std::move(v->data);
}

std::optional<uint32_t> RegistryKey::QueryDword(const std::string& name) const {
  auto v = Query(name);
  if (!v || v->data.size() != 4) return std::nullopt;
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    out |= static_cast<uint32_t>(static_cast<unsigned char>(v->data[i])) << (8 * i);
  }
  return out;
}

bool ParseRegistryFile(std::string_view bytes, RegValueList* out) {
  const std::string_view header(kFileHeader);
  if (bytes.substr(0, header.size()) != header) return false;
  RegValueList parsed;
  size_t pos = header.size();
  while (pos < bytes.size()) {
    uint64_t type = 0, name_len = 0, data_len = 0;
    if (!ReadNumber(bytes, &pos, ' ', &type) || !ReadNumber(bytes, &pos, ' ', &name_len) ||
        !ReadNumber(bytes, &pos, '\n', &data_len)) {
      return false;
    }
    if (type != static_cast<uint64_t>(RegValueType::kString) &&
        type != static_cast<uint64_t>(RegValueType::kBinary) &&
        type != static_cast<uint64_t>(RegValueType::kDword)) {
      return false;
    }
    const size_t remaining = bytes.size() - pos;
    if (name_len > remaining || data_len > remaining - name_len ||
        remaining - name_len - data_len < 1) {
      return false;
    }
    std::string name(bytes.substr(pos, name_len));
    pos += name_len;
    RegValue value;
    value.type = static_cast<RegValueType>(type);
    value.data.assign(bytes.substr(pos, data_len));
    pos += data_len;
    if (bytes[pos] != '\n') return false;
    ++pos;
    parsed.emplace_back(std::move(name), std::move(value));
  }
  out->insert(out->end(), std::make_move_iterator(parsed.begin()),
              std::make_move_iterator(parsed.end()));
  return true;
}

std::string SerializeRegistryFile(const RegValueList& values) {
  std::string out(kFileHeader);
  for (const auto& [name, value] : values) {
    out += std::to_string(static_cast<uint32_t>(value.type));
    out.push_back(' ');
    out += std::to_string(name.size());
    out.push_back(' ');
    out += std::to_string(value.data.size());
    out.push_back('\n');
    out += name;
    out += value.data;
    out.push_back('\n');
  }
  return out;
}

}  // namespace platform
