// A log SDK double behind the event reporter's hand-off: keeps every record
// handed over (stored or not) with the upload registration of its engine
// session, answers deny rules and the server time the test sets.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "rtc/util/logsdk/log_transfer.h"

namespace vedodado::testing {

class LogTransferRecorder : public LogTransferBackend {
 public:
  struct Record {
    int32_t handle = 0;
    std::string key;
    int32_t event_id = 0;
    std::string bytes;
    bool stored = false;
  };

  bool IsEventDisabled(const std::string& app_id, int32_t event_id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return denied_events_.count({app_id, event_id}) != 0;
  }
  bool IsFieldDisabled(const std::string& app_id, int32_t event_id, int32_t field) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return denied_fields_.count({app_id, event_id * 100000 + field}) != 0;
  }
  uint64_t ServerTimeMs() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return server_time_ms_;
  }
  void RecordEvent(int32_t handle, const std::string& key, int32_t event_id,
                   const std::string& bytes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back({handle, key, event_id, bytes, upload_.count(key) != 0});
  }
  void SendCommon(int32_t, const std::string& device_id, const std::string& bytes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    commons_.emplace_back(device_id, bytes);
  }
  void SendEngineCreate(int32_t, const std::string& bytes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    creates_.push_back(bytes);
  }
  void SendEngineDestroy(int32_t, const std::string& bytes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    destroys_.push_back(bytes);
  }
  void SetUploadSession(const std::string& id, bool on) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (on) upload_.insert(id); else upload_.erase(id);
  }

  bool HasLogPath() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return has_log_path_;
  }
  void WriteLog(int32_t level, const std::string& tag, const std::string&, int32_t,
                const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    log_lines_.push_back(std::to_string(level) + " " + tag + " " + text);
  }
  void SetHasLogPath(bool value) {
    std::lock_guard<std::mutex> lock(mutex_);
    has_log_path_ = value;
  }
  std::vector<std::string> LogLines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_lines_;
  }

  void DenyEvent(const std::string& app_id, int32_t event_id) {
    std::lock_guard<std::mutex> lock(mutex_);
    denied_events_.insert({app_id, event_id});
  }
  void DenyField(const std::string& app_id, int32_t event_id, int32_t field) {
    std::lock_guard<std::mutex> lock(mutex_);
    denied_fields_.insert({app_id, event_id * 100000 + field});
  }
  void SetServerTimeMs(uint64_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    server_time_ms_ = value;
  }
  std::vector<Record> Records() {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }
  std::vector<std::pair<std::string, std::string>> Commons() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commons_;
  }
  std::vector<std::string> Creates() {
    std::lock_guard<std::mutex> lock(mutex_);
    return creates_;
  }
  std::vector<std::string> Destroys() {
    std::lock_guard<std::mutex> lock(mutex_);
    return destroys_;
  }

 private:
  std::mutex mutex_;
  std::set<std::pair<std::string, int32_t>> denied_events_;
  std::set<std::pair<std::string, int64_t>> denied_fields_;
  uint64_t server_time_ms_ = 0;
  std::set<std::string> upload_;
  std::vector<Record> records_;
  std::vector<std::pair<std::string, std::string>> commons_;
  std::vector<std::string> creates_;
  std::vector<std::string> destroys_;
  bool has_log_path_ = false;
  std::vector<std::string> log_lines_;
};

}  // namespace vedodado::testing
