#include "rtc/util/logsdk/src/log_sdk_config.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

#include "platform/shell_folders.h"
#include "rtc/util/logsdk/src/record/record_file.h"

namespace vedodado {

namespace {

struct PacingRow {
  uint32_t records;
  uint32_t interval_ms;
};

const std::map<int32_t, PacingRow>& UploadPacingTable() {
  static const std::map<int32_t, PacingRow> table = {
      {0, {30, 20}}, {1, {1, 3000}}, {2, {1, 120000}}};
  return table;
}

uint32_t DefaultIfZero(uint32_t& field, uint32_t value) {
  if (field == 0) field = value;
  return field;
}

}  // namespace

LogSdkConfig::LogSdkConfig() : log_root_dir_(GetDefaultLogRootDir()) {}

LogSdkConfig& GetLogSdkConfig() {
  static LogSdkConfig* config = new LogSdkConfig();
  return *config;
}

std::string GetDefaultLogRootDir() {
  std::string folder;
  if (!platform::ApplicationDataDirectory(&folder)) return std::string("./VerododiDad/");
  static const std::string kSuffix = "/VerododiDad/";
  return folder + kSuffix;
}

MessageCompressor LogSdkConfig::GetMessageCompressor() {
  std::lock_guard<std::mutex> g(mutex_);
  return message_compressor_;
}
uint32_t LogSdkConfig::GetUploadBatchSize() {
  std::lock_guard<std::mutex> g(mutex_);
  return DefaultIfZero(upload_batch_size_, UploadPacingTable().at(0).records);
}
uint32_t LogSdkConfig::GetRecordFileSize() {
  std::lock_guard<std::mutex> g(mutex_);
  return DefaultIfZero(record_file_size_, kDefaultRecordFileSize);
}
uint32_t LogSdkConfig::GetUploadAckTimeout() {
  std::lock_guard<std::mutex> g(mutex_);
  return DefaultIfZero(upload_ack_timeout_, 30000);
}
uint32_t LogSdkConfig::GetUploadMaxInterval() {
  std::lock_guard<std::mutex> g(mutex_);
  return DefaultIfZero(upload_max_interval_, 1000);
}
uint32_t LogSdkConfig::GetTextLogExpireTime() {
  std::lock_guard<std::mutex> g(mutex_);
  return DefaultIfZero(text_log_expire_time_, 604800);
}
uint32_t LogSdkConfig::GetUploadInterval() {
  std::lock_guard<std::mutex> g(mutex_);
  return DefaultIfZero(upload_interval_, UploadPacingTable().at(0).interval_ms);
}
bool LogSdkConfig::IsTextLogEnabled() {
  std::lock_guard<std::mutex> g(mutex_);
  return text_log_enabled_;
}
bool LogSdkConfig::IsMemoryUploadMode() {
  std::lock_guard<std::mutex> g(mutex_);
  return memory_upload_mode_;
}
std::string LogSdkConfig::GetLogRootDir() {
  std::lock_guard<std::mutex> g(mutex_);
  return log_root_dir_;
}
std::string LogSdkConfig::GetLogWebsocketUrl() {
  std::lock_guard<std::mutex> g(mutex_);
  return log_websocket_url_;
}
std::string LogSdkConfig::GetTextLogDir() {
  std::lock_guard<std::mutex> g(mutex_);
  if (text_log_dir_.empty()) text_log_dir_ = log_root_dir_ + "/" + "Logs";
  return text_log_dir_;
}
std::string LogSdkConfig::GetOtherLogDir() {
  std::lock_guard<std::mutex> g(mutex_);
  if (text_log_dir_.empty()) text_log_dir_ = log_root_dir_ + "/" + "Logs";
  return text_log_dir_ + "/" + "other";
}
std::string LogSdkConfig::GetMemoryUploadName() {
  std::lock_guard<std::mutex> g(mutex_);
  if (memory_upload_name_.empty()) memory_upload_name_ = "rtc_memory_upload";
  return memory_upload_name_;
}
uint32_t LogSdkConfig::GetLogExpireTime() {
  std::lock_guard<std::mutex> g(mutex_);
  return DefaultIfZero(log_expire_time_, 172800);
}
uint32_t LogSdkConfig::GetLogExpireNums() {
  std::lock_guard<std::mutex> g(mutex_);
  return DefaultIfZero(log_expire_nums_, 512);
}

void LogSdkConfig::SetUploadBatchSize(uint32_t v) {
  std::lock_guard<std::mutex> g(mutex_);
  upload_batch_size_ = v;
}
void LogSdkConfig::SetRecordFileSize(uint32_t v) {
  std::lock_guard<std::mutex> g(mutex_);
  record_file_size_ = v;
}
void LogSdkConfig::SetUploadAckTimeout(uint32_t v) {
  std::lock_guard<std::mutex> g(mutex_);
  upload_ack_timeout_ = v;
}
void LogSdkConfig::SetTextLogExpireTime(uint32_t v) {
  std::lock_guard<std::mutex> g(mutex_);
  text_log_expire_time_ = v;
}
void LogSdkConfig::SetMemoryUploadMode(bool v) {
  std::lock_guard<std::mutex> g(mutex_);
  memory_upload_mode_ = v;
}
void LogSdkConfig::SetLogWebsocketUrl(const std::string& url) {
  std::lock_guard<std::mutex> g(mutex_);
  log_websocket_url_ = url;
}
void LogSdkConfig::SetMemoryUploadName(const std::string& name) {
  std::lock_guard<std::mutex> g(mutex_);
  memory_upload_name_ = name;
}
void LogSdkConfig::SetMessageCompressor(MessageCompressor compressor) {
  std::lock_guard<std::mutex> g(mutex_);
  message_compressor_ = std::move(compressor);
}
void LogSdkConfig::SetLogExpireTime(uint32_t v) {
  std::lock_guard<std::mutex> g(mutex_);
  if (v != 0) log_expire_time_ = v;
}
void LogSdkConfig::SetLogExpireNums(uint32_t v) {
  std::lock_guard<std::mutex> g(mutex_);
  if (v != 0) log_expire_nums_ = v;
}
void LogSdkConfig::SetLogRootDir(const std::string& path) {
  if (path.empty()) return;
  std::lock_guard<std::mutex> g(mutex_);
  log_root_dir_ = path;
  FileUtil::CreateDirs(path);
}
void LogSdkConfig::SetLogPath(const std::string& path) {
  std::lock_guard<std::mutex> g(mutex_);
  if (path.empty()) {
    text_log_enabled_ = false;
    return;
  }
  text_log_enabled_ = true;
  text_log_dir_ = path + "/" + "rtc-sdk";
}
void LogSdkConfig::SetBandwidthState(int32_t state) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = UploadPacingTable().find(state);
  if (it == UploadPacingTable().end()) {
    state = 0;
    it = UploadPacingTable().find(0);
  }
  upload_batch_size_ = it->second.records;
  upload_interval_ = it->second.interval_ms;
  upload_ack_timeout_ = state == 2 ? it->second.interval_ms : 30000;
  upload_max_interval_ = state != 0 ? it->second.interval_ms : 1000;
}

void LogSdkConfig::SetRecoveryUploadHosts(const std::set<std::string>& hosts) {
  std::lock_guard<std::mutex> g(mutex_);
  recovery_upload_hosts_.clear();
  for (const std::string& h : hosts) recovery_upload_hosts_.insert(UrlHostOf("https://" + h + "/"));
}

bool LogSdkConfig::IsRecoveryUploadUrlAllowed(const std::string& url) {
  std::string lower = url.substr(0, 8);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower != "https://") return false;
  std::string host = UrlHostOf(url);
  if (host.empty()) return false;
  std::lock_guard<std::mutex> g(mutex_);
  if (recovery_upload_hosts_.empty()) return host == UrlHostOf(log_websocket_url_);
  return recovery_upload_hosts_.count(host) != 0;
}

std::string UrlHostOf(const std::string& url) {
  size_t scheme = url.find("://");
  if (scheme == std::string::npos) return std::string();
  size_t begin = scheme + 3;
  size_t end = url.find_first_of("/?#", begin);
  std::string authority = url.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  std::string host;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) return std::string();
    host = authority.substr(1, close - 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return host;
}

}  // namespace vedodado
