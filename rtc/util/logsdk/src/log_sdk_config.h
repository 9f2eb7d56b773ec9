// Process-wide settings of the log SDK. An integer of 0 or an empty string
// reads as not set: the getter stores and returns the built-in default. One
// mutex guards everything; no other lock is taken while it is held.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace vedodado {

using MessageCompressor = std::function<std::string(const std::string&)>;

class LogSdkConfig {
 public:
  LogSdkConfig();

  MessageCompressor GetMessageCompressor();
  uint32_t GetUploadBatchSize();
  uint32_t GetRecordFileSize();
  uint32_t GetUploadAckTimeout();
  uint32_t GetUploadMaxInterval();
  uint32_t GetTextLogExpireTime();
  uint32_t GetUploadInterval();
  bool IsTextLogEnabled();
  bool IsMemoryUploadMode();
  std::string GetLogRootDir();
  std::string GetLogWebsocketUrl();
  std::string GetTextLogDir();
  std::string GetOtherLogDir();
  std::string GetMemoryUploadName();
  uint32_t GetLogExpireTime();
  uint32_t GetLogExpireNums();

  void SetUploadBatchSize(uint32_t value);
  void SetRecordFileSize(uint32_t value);
  void SetUploadAckTimeout(uint32_t value);
  void SetTextLogExpireTime(uint32_t value);
  void SetMemoryUploadMode(bool value);
  void SetLogWebsocketUrl(const std::string& url);
  void SetMemoryUploadName(const std::string& name);
  void SetMessageCompressor(MessageCompressor compressor);
  void SetLogExpireTime(uint32_t value);
  void SetLogExpireNums(uint32_t value);
  void SetLogRootDir(const std::string& path);
  void SetLogPath(const std::string& path);
  void SetBandwidthState(int32_t state);

  // Hosts that log-recovery packages may be uploaded to (https only). Empty:
  // only the host of the log websocket URL.
  void SetRecoveryUploadHosts(const std::set<std::string>& hosts);
  // True when `url` is https and its host is allowed.
  bool IsRecoveryUploadUrlAllowed(const std::string& url);

 private:
  std::mutex mutex_;
  MessageCompressor message_compressor_;
  uint32_t upload_batch_size_ = 0;
  uint32_t record_file_size_ = 0;
  uint32_t upload_ack_timeout_ = 0;
  uint32_t upload_max_interval_ = 0;
  uint32_t text_log_expire_time_ = 0;
  uint32_t upload_interval_ = 0;
  bool text_log_enabled_ = true;
  bool memory_upload_mode_ = false;
  std::string log_root_dir_;
  std::string log_websocket_url_;
  std::string text_log_dir_;
  std::string memory_upload_name_;
  uint32_t log_expire_time_ = 0;
  uint32_t log_expire_nums_ = 0;
  std::set<std::string> recovery_upload_hosts_;
};

LogSdkConfig& GetLogSdkConfig();
// The user's application-data folder followed by "/VerododiDad/".
std::string GetDefaultLogRootDir();
// Host of a "scheme://host[:port]/..." URL, lower case, without the port;
// empty when there is none.
std::string UrlHostOf(const std::string& url);

}  // namespace vedodado
