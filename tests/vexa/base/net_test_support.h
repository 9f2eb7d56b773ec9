// Shared helpers of the network tests: a pumped socket thread, a log capture
// and a recording transport event sink.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "src/vexa/base/webrtc/rtc_base/transport_event_sink.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/socket_server.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/time_utils.h"

namespace rtc {
namespace nettest {

constexpr int kWaitMs = 20000;

// Runs the wrapped thread's loop until `done` holds or time runs out.
inline bool PumpUntil(Thread* thread, const std::function<bool()>& done) {
  const int64_t start = TimeMillis();
  while (!done()) {
    if (TimeMillis() - start > kWaitMs) return false;
    thread->ProcessMessages(5);
  }
  return true;
}

class LogCapture : public LogSink {
 public:
  LogCapture() { LogMessage::AddLogToStream(this, LS_VERBOSE); }
  ~LogCapture() override { LogMessage::RemoveLogToStream(this); }
  void OnLogMessage(const std::string& message, LoggingSeverity severity) override {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.push_back(message);
    severities_.push_back(severity);
  }
  void OnLogMessage(const std::string& message) override { OnLogMessage(message, LS_NONE); }

  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }
  int Count(const std::string& text) const {
    int n = 0;
    for (const auto& l : lines()) n += l.find(text) != std::string::npos;
    return n;
  }
  bool Has(const std::string& text) const { return Count(text) > 0; }
  // True when a line of exactly `severity` holds `text`.
  bool Has(LoggingSeverity severity, const std::string& text) const {
    std::lock_guard<std::mutex> lock(mu_);
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (severities_[i] == severity && lines_[i].find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Index of the first line holding `text`, -1 if none.
  int IndexOf(const std::string& text) const {
    const auto all = lines();
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i].find(text) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
  std::vector<LoggingSeverity> severities_;
};

struct ProxyStat {
  std::string proxy, local, remote, command;
  int code;
  int64_t elapsed_ms;
};

struct TransportReport {
  std::string name, json;
};

// Installed for the object's lifetime.
class SinkRecorder : public TransportEventSink {
 public:
  SinkRecorder() { SetTransportEventSink(this); }
  ~SinkRecorder() override { SetTransportEventSink(nullptr); }

  void OnEngineEvent(const std::string&, const std::string&) override {}
  void OnTransportEvent(const std::string& name, const std::string& json) override {
    std::lock_guard<std::mutex> lock(mu_);
    transport_.push_back({name, json});
  }
  void OnBandwidthStateChangeEvent(int32_t) override {}
  void OnSocks5ProxyStats(const std::string& proxy, const std::string& local,
                          const std::string& remote, const std::string& command, int32_t code,
                          int64_t elapsed_ms) override {
    std::lock_guard<std::mutex> lock(mu_);
    stats_.push_back({proxy, local, remote, command, code, elapsed_ms});
  }

  std::vector<ProxyStat> stats() const {
    std::lock_guard<std::mutex> lock(mu_);
    return stats_;
  }
  std::vector<int> codes() const {
    std::vector<int> out;
    for (const auto& s : stats()) out.push_back(s.code);
    return out;
  }
  bool HasCode(int code) const {
    for (int c : codes()) {
      if (c == code) return true;
    }
    return false;
  }
  std::vector<TransportReport> transport() const {
    std::lock_guard<std::mutex> lock(mu_);
    return transport_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<ProxyStat> stats_;
  std::vector<TransportReport> transport_;
};

}  // namespace nettest
}  // namespace rtc
