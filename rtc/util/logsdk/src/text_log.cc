#include "rtc/util/logsdk/src/text_log.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "rtc/util/logsdk/src/log_sdk_config.h"
#include "rtc/util/logsdk/src/record/record_file.h"
#include "rtc/util/logsdk/src/record/record_folders.h"

namespace vedodado {

namespace {
constexpr uint32_t kTextLogFileLimit = 2097152;
}  // namespace

TextLog::TextLog()
    : level_names_{{0, "D"}, {1, "T"}, {2, "I"}, {3, "W"}, {4, "E"}, {5, "N"}} {}

TextLog::~TextLog() { Flush(true); }

std::string TextLog::FormatLine(int hour, int minute, int second, int millis, uint64_t thread_id,
                                int32_t level, const std::string& tag, const std::string& file,
                                const std::string& line, const std::string& message) const {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", hour, minute, second, millis);
  std::string out = stamp;
  if (!file.empty()) {
    auto it = level_names_.find(level);
    out += "[" + tag + "][" + (it == level_names_.end() ? std::string() : it->second) + "][" +
           std::to_string(thread_id) + "](" + file + ":" + line + "): ";
  }
  out += message;
  if (message.empty() || message.back() != '\n') out += "\n";
  return out;
}

void TextLog::Write(int32_t level, const std::string& tag, const std::string& file,
                    const std::string& line, const std::string& message) {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  int millis = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  localtime_r(&t, &local);
  std::string text = FormatLine(local.tm_hour, local.tm_min, local.tm_sec, millis,
                                static_cast<uint64_t>(::syscall(SYS_gettid)), level, tag, file,
                                line, message);
  std::lock_guard<std::mutex> g(queue_mutex_);
  queue_.push_back(std::move(text));
}

void TextLog::SetLimits(int32_t, uint32_t size_mib) {
  std::lock_guard<std::mutex> g(queue_mutex_);
  size_limit_ = static_cast<uint32_t>(static_cast<uint64_t>(size_mib) * 1048576u);
}

void TextLog::Flush(bool close) {
  std::list<std::string> lines;
  {
    std::lock_guard<std::mutex> g(queue_mutex_);
    if (queue_.empty()) return;
    lines.swap(queue_);
  }
  std::lock_guard<std::mutex> g(file_mutex_);
  if (folder_.empty()) {
    folder_ = GetLogSdkConfig().GetTextLogDir();
    if (!FileUtil::IsDirectory(folder_)) FileUtil::CreateDirs(folder_);
  }
  if (!file_.is_open() || !file_.good()) {
    if (!BeginNewFile()) return;
  }
  for (const std::string& line : lines) {
    if (static_cast<uint64_t>(bytes_in_file_) + line.size() > kTextLogFileLimit) {
      if (!BeginNewFile()) return;
    }
    bytes_in_file_ += static_cast<uint32_t>(line.size());
    file_.write(line.data(), static_cast<std::streamsize>(line.size()));
  }
  file_.flush();
  if (close && file_.is_open()) file_.close();
}

bool TextLog::BeginNewFile() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char name[64];
  std::snprintf(name, sizeof name, "%d-%02d-%02d_%02d%02d%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string path = folder_ + "/" + name + ".log";
  // A file begun in the same second as the current one gets a suffix that
  // keeps ".log" and the time order instead of emptying the current file.
  for (int n = 1; path == file_path_ || (n > 1 && FileUtil::Exists(path)); ++n) {
    path = folder_ + "/" + name + ".log." + std::to_string(n);
  }
  TrimFolder();
  bytes_in_file_ = 0;
  if (file_.is_open()) file_.close();
  file_.clear();
  file_.open(path, std::ios::binary | std::ios::out | std::ios::trunc);
  file_path_ = path;
  return file_.is_open();
}

void TextLog::TrimFolder() {
  if (folder_.empty() || !FileUtil::IsDirectory(folder_)) return;
  std::vector<std::string> names = FileUtil::ListDir(folder_, 0);
  std::sort(names.begin(), names.end(), std::greater<std::string>());
  uint64_t sum = 0;
  const uint32_t limit = size_limit_.load();
  for (size_t i = 0; i < names.size(); ++i) {
    sum += FileUtil::GetFileSize(folder_ + "/" + names[i]);
    if (sum > limit) {
      for (size_t j = i; j < names.size(); ++j) RemoveLogFile(folder_ + "/" + names[j]);
      return;
    }
  }
}

}  // namespace vedodado
