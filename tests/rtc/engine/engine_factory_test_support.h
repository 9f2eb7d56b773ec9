// Shared pieces of the engine factory tests: recording report sinks, a
// recording video handler and small waiting helpers.
#pragma once

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/rtc_engine_event_handler.h"
#include "corvane/rtc_video_event_handler.h"
#include "rtc/engine/engine_lifecycle_reports.h"
#include "rtc/util/rtc_session_reports.h"
#include "tests/rtc/engine/config_test_support.h"

namespace vedodado::test {

// Polls `done` until it holds or the (generous) time runs out.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline int ThreadCount() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
  }
  return count;
}

struct ApiCallRecord {
  std::string session_key;
  std::string api_name;
  int64_t value = 0;
  std::string params;
};

struct InitEngineRecord {
  uint64_t create_time_ms = 0;
  int32_t phase = 0;
  int32_t engine_count = 0;
};

// Records API-call reports and engine-initialisation reports while alive.
// A report raised on an engine thread may still be running when the recorder
// goes: the sinks share what they record, so such a late call writes to
// storage that is still there.
class RecordingReports {
 public:
  RecordingReports() : state_(std::make_shared<State>()) {
    sink_ = std::make_shared<Sink>(state_);
    lifecycle_ = std::make_shared<LifecycleSink>(state_);
    SetSessionReportSink(sink_);
    SetEngineLifecycleReportSink(lifecycle_);
  }
  ~RecordingReports() {
    SetSessionReportSink(nullptr);
    SetEngineLifecycleReportSink(nullptr);
  }
  RecordingReports(const RecordingReports&) = delete;
  RecordingReports& operator=(const RecordingReports&) = delete;

  std::vector<ApiCallRecord> Calls() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->calls;
  }
  std::vector<ApiCallRecord> CallsNamed(const std::string& name) {
    std::vector<ApiCallRecord> out;
    for (auto& call : Calls()) {
      if (call.api_name == name) out.push_back(call);
    }
    return out;
  }
  std::vector<InitEngineRecord> Inits() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->inits;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->calls.clear();
    state_->inits.clear();
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<ApiCallRecord> calls;
    std::vector<InitEngineRecord> inits;
  };
  struct Sink : SessionReportSink {
    explicit Sink(std::shared_ptr<State> state) : state(std::move(state)) {}
    void OnApiCall(const std::shared_ptr<EngineContext>&, const std::string& session_key,
                   const std::string& api_name, int64_t value,
                   const std::string& params) override {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->calls.push_back({session_key, api_name, value, params});
    }
    std::shared_ptr<State> state;
  };
  struct LifecycleSink : EngineLifecycleReportSink {
    explicit LifecycleSink(std::shared_ptr<State> state) : state(std::move(state)) {}
    void OnInitEngine(const std::shared_ptr<EngineContext>&, uint64_t create_time_ms,
                      int32_t phase, int32_t engine_count) override {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->inits.push_back({create_time_ms, phase, engine_count});
    }
    std::shared_ptr<State> state;
  };

  std::shared_ptr<State> state_;
  std::shared_ptr<Sink> sink_;
  std::shared_ptr<LifecycleSink> lifecycle_;
};

// Records the engine-level callbacks the tests look at.
class RecordingVideoHandler : public IRTCVideoEventHandler {
 public:
  struct CreateRoomState {
    std::string room_id;
    int error = 0;
  };
  void OnWarning(int warn) override {
    std::lock_guard<std::mutex> lock(mutex_);
    warnings_.push_back(warn);
  }
  void OnCreateRoomStateChanged(const char* room_id, int error_code) override {
    std::lock_guard<std::mutex> lock(mutex_);
    create_room_.push_back({room_id ? room_id : "", error_code});
  }
  std::vector<CreateRoomState> CreateRoomStates() {
    std::lock_guard<std::mutex> lock(mutex_);
    return create_room_;
  }
  void onEchoTestResult(int result) override {
    std::lock_guard<std::mutex> lock(mutex_);
    echo_results_.push_back(result);
  }
  std::vector<int> Warnings() {
    std::lock_guard<std::mutex> lock(mutex_);
    return warnings_;
  }
  std::vector<int> EchoResults() {
    std::lock_guard<std::mutex> lock(mutex_);
    return echo_results_;
  }

 private:
  std::mutex mutex_;
  std::vector<int> warnings_;
  std::vector<CreateRoomState> create_room_;
  std::vector<int> echo_results_;
};

// The warnings an older engine raises, in order.
class WarningRecorder : public IRtcEngineEventHandler {
 public:
  void OnWarning(int warn) override {
    std::lock_guard<std::mutex> lock(mutex_);
    warnings_.push_back(warn);
  }
  std::vector<int> Warnings() {
    std::lock_guard<std::mutex> lock(mutex_);
    return warnings_;
  }

 private:
  std::mutex mutex_;
  std::vector<int> warnings_;
};

}  // namespace vedodado::test
