// Collects the lines of the WebRTC-style log (rtc::LogSink) while it lives.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "webrtc/rtc_base/logging.h"

namespace corvane_test {

class RtcLogCapture : public rtc::LogSink {
 public:
  explicit RtcLogCapture(rtc::LoggingSeverity min = rtc::LS_VERBOSE) {
    rtc::LogMessage::AddLogToStream(this, min);
  }
  ~RtcLogCapture() override { rtc::LogMessage::RemoveLogToStream(this); }

  void OnLogMessage(const std::string& message, rtc::LoggingSeverity severity) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(severity, message);
  }
  void OnLogMessage(const std::string& message) override { OnLogMessage(message, rtc::LS_NONE); }

  // Lines of exactly `severity` that contain `text`.
  int Count(rtc::LoggingSeverity severity, const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), [&](const auto& l) {
      return l.first == severity && l.second.find(text) != std::string::npos;
    }));
  }

  // Whether any line of any severity contains `text`.
  bool Contains(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const auto& l) { return l.second.find(text) != std::string::npos; });
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<rtc::LoggingSeverity, std::string>> lines_;
};

}  // namespace corvane_test
