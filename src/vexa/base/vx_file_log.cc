#include "src/vexa/base/vx_file_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <initializer_list>

#include "platform/shell_folders.h"

namespace vexa {
namespace {

constexpr unsigned kFolderMode = 0700;
constexpr char kBackupSuffix[] = ".bak";

// The sink writing on this thread, so that lines it logs itself (its
// warnings, which reach every sink) are not written back into it.
thread_local const VXFileLog* t_writing_sink = nullptr;

class WritingScope {
 public:
  explicit WritingScope(const VXFileLog* sink) : previous_(t_writing_sink) {
    t_writing_sink = sink;
  }
  ~WritingScope() { t_writing_sink = previous_; }

 private:
  const VXFileLog* previous_;
};

std::mutex& BaseDirectoryMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

std::string& BaseDirectoryOverride() {
  static std::string* directory = new std::string();
  return *directory;
}

void MakeFolder(const std::string& path) { mkdir(path.c_str(), kFolderMode); }

bool ExistingFileSize(const std::string& path, int64_t* size) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  *size = static_cast<int64_t>(st.st_size);
  return true;
}

// Base + each level, created in turn.
std::string DumpFolder(std::initializer_list<const char*> levels) {
  std::string path = GetBaseDirectory();
  for (const char* level : levels) {
    path += level;
    MakeFolder(path);
  }
  return path;
}

bool IsUtf8CodePage(uint32_t code_page) {
  return code_page == kCodePageUtf8 || code_page == kCodePageAnsi || code_page == kCodePageOem ||
         code_page == kCodePageThreadAnsi;
}

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at text[*i], advancing *i. Malformed input
// yields U+FFFD and advances past the longest valid prefix (at least 1).
char32_t DecodeUtf8(const std::string& text, size_t* i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(*i);
  ++*i;
  if (lead < 0x80) return lead;
  int extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    return kReplacement;
  }
  for (int k = 0; k < extra; ++k) {
    if (*i >= text.size() || (byte(*i) & 0xC0) != 0x80) return kReplacement;
    cp = (cp << 6) | (byte(*i) & 0x3F);
    ++*i;
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
  return cp;
}

void AppendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

VXFileLog::VXFileLog() : VXFileLog(std::string()) {}

VXFileLog::VXFileLog(const std::string& directory)
    : directory_(directory), path_(GetLogFilePath(directory.c_str())) {}

VXFileLog::~VXFileLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

void VXFileLog::OnLogMessage(const std::string& line) {
  if (t_writing_sink == this) return;
  WritingScope scope(this);
  std::lock_guard<std::mutex> lock(mutex_);

  ensure_open_locked();
  if (!file_) return;  // Cannot be opened: the line is lost.

  const std::string text = FormatLogTimestamp() + " " + line;
  const size_t written = std::fwrite(text.data(), 1, text.size(), file_);
  if (written == text.size() && std::fflush(file_) == 0) {
    write_failure_reported_ = false;
    return;
  }
  // Keep what the file and its backup hold: close it (the next line reopens
  // it for appending) and say so once per run of failures.
  std::fclose(file_);
  file_ = nullptr;
  if (!write_failure_reported_) {
    write_failure_reported_ = true;
    RTC_LOG(LS_WARNING) << "vexa logging file write failed";
  }
}

void VXFileLog::rotate() {
  WritingScope scope(this);
  std::lock_guard<std::mutex> lock(mutex_);
  rotate_locked();
}

void VXFileLog::ensure_open() {
  WritingScope scope(this);
  std::lock_guard<std::mutex> lock(mutex_);
  ensure_open_locked();
}

int64_t VXFileLog::current_size() {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_size_locked();
}

void VXFileLog::ensure_open_locked() {
  if (file_ && current_size_locked() >= kMaxFileSize) rotate_locked();
  if (!file_) open_locked();
}

void VXFileLog::open_locked() {
  int64_t size = 0;
  if (!opened_before_) {
    opened_before_ = true;
    // A log an earlier run left behind becomes the backup.
    if (ExistingFileSize(path_, &size) && size > 0 &&
        std::rename(path_.c_str(), (path_ + kBackupSuffix).c_str()) != 0) {
      RTC_LOG(LS_WARNING) << "vexa logging file rename to bak failed";
    }
  }
  // Append to what is there (a file kept after a failed write or a failed
  // rename), unless it is already over the limit: then start it afresh.
  const bool over_limit = ExistingFileSize(path_, &size) && size >= kMaxFileSize;
  file_ = std::fopen(path_.c_str(), over_limit ? "w+" : "a+");
}

void VXFileLog::rotate_locked() {
  if (!file_) return;
  std::fclose(file_);
  file_ = nullptr;
  if (std::rename(path_.c_str(), (path_ + kBackupSuffix).c_str()) != 0) {
    RTC_LOG(LS_WARNING) << "vexa logging file rename to bak failed";
  }
}

int64_t VXFileLog::current_size_locked() {
  if (!file_) return 0;
  if (std::fseek(file_, 0, SEEK_END) != 0) return 0;
  const long position = std::ftell(file_);
  return position < 0 ? 0 : static_cast<int64_t>(position);
}

std::string FormatLogTimestamp() { return FormatLogTimestamp(std::chrono::system_clock::now()); }

std::string FormatLogTimestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto since_epoch = time.time_since_epoch();
  auto secs = duration_cast<seconds>(since_epoch);
  auto millis = duration_cast<milliseconds>(since_epoch - secs).count();
  if (millis < 0) {
    millis += 1000;
    secs -= seconds(1);
  }
  const std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm local = {};
  localtime_r(&t, &local);
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  return buf;
}

std::string GetBaseDirectory() {
  {
    std::lock_guard<std::mutex> lock(BaseDirectoryMutex());
    if (!BaseDirectoryOverride().empty()) return BaseDirectoryOverride();
  }
  std::string folder;
  if (!platform::ApplicationDataDirectory(&folder)) {
    // No home to be found: a per-user folder under /tmp.
    std::string fallback = "/tmp/VedodADO-" + std::to_string(getuid()) + "/";
    MakeFolder(fallback);
    return fallback;
  }
  if (folder.empty() || folder.back() != '/') folder += '/';
  folder += "VedodADO/";
  MakeFolder(folder);
  return folder;
}

void SetBaseDirectory(const std::string& directory) {
  std::lock_guard<std::mutex> lock(BaseDirectoryMutex());
  BaseDirectoryOverride() = directory;
}

std::string GetLogFilePath(const char* directory) {
  std::string path = GetBaseDirectory() + (directory ? directory : "");
  if (path.empty() || path.back() != '/') path += '/';
  MakeFolder(path);
  return path + "vexa.log";
}

std::string GetAudioDumpDirectory() { return DumpFolder({"audio/"}); }
std::string GetAudioDumpPath(const std::string& name) { return GetAudioDumpDirectory() + name; }
std::string GetAudioGenDirectory() { return DumpFolder({"audio/", "gen/"}); }
std::string GetAudioGenFilePath(const std::string& file_name) {
  return GetAudioGenDirectory() + file_name;
}
std::string GetVideoDumpDirectory() { return DumpFolder({"video/"}); }
std::string GetVideoDumpPath(const std::string& name) { return GetVideoDumpDirectory() + name; }
std::string GetVideoGenDirectory() { return DumpFolder({"video/", "gen/"}); }
std::string GetVideoGenFilePath(const std::string& file_name) {
  return GetVideoGenDirectory() + file_name;
}

std::u16string ToWideString(const std::string& text, uint32_t code_page) {
  std::u16string out;
  if (!IsUtf8CodePage(code_page)) return out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char32_t cp = DecodeUtf8(text, &i);
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string ToNarrowString(const std::u16string& text, uint32_t code_page) {
  std::string out;
  if (!IsUtf8CodePage(code_page)) return out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;  // unpaired surrogate
    }
    AppendUtf8(cp, &out);
  }
  return out;
}

std::string ToHexText(const uint8_t* bytes, size_t length, bool compact) {
  if (!bytes || length == 0) return "";
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 3 + length / 8 * 2 + 2);
  for (size_t i = 0; i < length; ++i) {
    if (!compact) {
      if (i % 8 == 0) out.push_back('\n');
      else if (i % 8 == 4) out.push_back(' ');
    }
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0F]);
    if (!compact) out.push_back(' ');
  }
  if (!compact) out.push_back('\n');
  return out;
}

std::string ToHexText(const std::vector<uint8_t>& bytes, bool compact) {
  return ToHexText(bytes.data(), bytes.size(), compact);
}

}  // namespace vexa
