#pragma once

// Helpers shared by the media-engine thread tests.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/platform_thread_types.h"

namespace vexa {
namespace testing_support {

constexpr int kWaitMs = 10000;  // generous: loaded machines under sanitizers

// Collects base-layer log lines while it lives.
class LogCapture : public rtc::LogSink {
 public:
  LogCapture() { rtc::LogMessage::AddLogToStream(this, rtc::LS_VERBOSE); }
  ~LogCapture() override { rtc::LogMessage::RemoveLogToStream(this); }
  void OnLogMessage(const std::string& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(message);
  }
  int Count(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) {
      return l.find(text) != std::string::npos;
    }));
  }
  bool Contains(const std::string& text) { return Count(text) > 0; }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Polls `done` until it holds or the wait limit passes.
inline bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline int NiceOfThread(int tid) { return getpriority(PRIO_PROCESS, static_cast<id_t>(tid)); }
inline int NiceOfCurrentThread() { return NiceOfThread(rtc::CurrentThreadId()); }

}  // namespace testing_support
}  // namespace vexa
