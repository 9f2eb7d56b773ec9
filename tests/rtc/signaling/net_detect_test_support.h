// Records the network-detection reports while it lives and lets a test wait
// for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "rtc/signaling/net_detect/net_detect_reports.h"

namespace vedodado::testing {

class NetDetectReportRecorder {
 public:
  NetDetectReportRecorder() {
    SetNetDetectSink([this](const std::shared_ptr<EngineContext>&, const NetDetectReport& r) {
      std::lock_guard<std::mutex> lock(mu_);
      reports_.push_back(r);
      cv_.notify_all();
    });
  }
  ~NetDetectReportRecorder() { SetNetDetectSink(nullptr); }

  bool WaitFor(size_t count, int timeout_ms = 10000) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                        [&] { return reports_.size() >= count; });
  }
  std::vector<NetDetectReport> Reports() {
    std::lock_guard<std::mutex> lock(mu_);
    return reports_;
  }
  std::vector<NetDetectReport> Stage(int32_t stage) {
    std::vector<NetDetectReport> out;
    for (const NetDetectReport& r : Reports()) {
      if (r.stage == stage) out.push_back(r);
    }
    return out;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<NetDetectReport> reports_;
};

}  // namespace vedodado::testing
