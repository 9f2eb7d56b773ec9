#include "webrtc/rtc_base/logging.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

#include "webrtc/rtc_base/socket_errors.h"

namespace rtc {
namespace {

struct SinkEntry {
  LogSink* sink;
  LoggingSeverity min_severity;
};

// Process-wide state; never destroyed so that lines logged during process
// exit stay safe.
struct LogState {
  // Recursive: a sink may log (its line reaches the sinks re-entrantly).
  std::recursive_mutex mutex;
  std::vector<SinkEntry> sinks;
  std::atomic<int> debug_min{LS_NONE};
  std::atomic<int> floor{LS_VERBOSE};
  std::atomic<bool> show_file_name{true};
  // Lowest severity of the debug output and every sink; read without lock.
  std::atomic<int> min{LS_NONE};
};

LogState& State() {
  static LogState* state = new LogState();
  return *state;
}

// Called with the mutex held.
void UpdateMinSeverity(LogState& st) {
  int min = st.debug_min.load(std::memory_order_relaxed);
  for (const SinkEntry& e : st.sinks) min = std::min<int>(min, e.min_severity);
  min = std::max<int>(min, st.floor.load(std::memory_order_relaxed));
  st.min.store(min, std::memory_order_relaxed);
}

const char* BaseName(const char* file) {
  if (!file) return "";
  const char* slash = std::strrchr(file, '/');
  const char* back = std::strrchr(file, '\\');
  const char* last = slash > back ? slash : back;
  return last ? last + 1 : file;
}

}  // namespace

const char* LoggingSeverityName(LoggingSeverity severity) {
  switch (severity) {
    case LS_VERBOSE: return "VERBOSE";
    case LS_INFO: return "INFO";
    case LS_WARNING: return "WARNING";
    case LS_ERROR: return "ERROR";
    case LS_NONE: return "NONE";
  }
  return "NONE";
}

LogSink::~LogSink() = default;

void LogSink::OnLogMessage(const std::string& message,
                           LoggingSeverity severity,
                           const char* tag) {
  OnLogMessage(std::string(tag ? tag : "") + ": " + message, severity);
}

void LogSink::OnLogMessage(const std::string& message,
                           LoggingSeverity /*severity*/) {
  OnLogMessage(message);
}

struct LogMessage::Line {
  explicit Line(LoggingSeverity sev) : severity(sev) {}
  LoggingSeverity severity;
  const char* tag = nullptr;
  bool has_error = false;
  int error = 0;
  std::ostringstream text;
};

LogMessage::LogMessage(const char* file, int line, LoggingSeverity severity)
    : line_(new Line(severity)) {
  if (State().show_file_name.load(std::memory_order_relaxed)) {
    line_->text << "(" << BaseName(file) << ":" << line << "): ";
  }
}

LogMessage::LogMessage(const char* file, int line, LoggingSeverity severity,
                       int err)
    : LogMessage(file, line, severity) {
  line_->has_error = true;
  line_->error = err;
}

LogMessage::LogMessage(const char* file, int line, LoggingSeverity severity,
                       const char* tag)
    : LogMessage(file, line, severity) {
  line_->tag = tag;
}

LogMessage::~LogMessage() {
  if (line_->has_error) {
    line_->text << ": [" << line_->error << "] "
                << SocketErrorText(line_->error);
  }
  line_->text << "\n";
  const std::string text = line_->text.str();
  const LoggingSeverity severity = line_->severity;
  const char* tag = line_->tag;
  delete line_;

  LogState& st = State();
  if (severity >= st.debug_min.load(std::memory_order_relaxed)) {
    std::string out = std::string("[") + LoggingSeverityName(severity) + "] ";
    if (tag) out += std::string(tag) + ": ";
    out += text;
    std::fwrite(out.data(), 1, out.size(), stderr);
  }

  std::lock_guard<std::recursive_mutex> lock(st.mutex);
  // A sink may add or remove sinks while it is called: walk a copy and call
  // only entries that are still registered.
  const std::vector<SinkEntry> sinks = st.sinks;
  for (const SinkEntry& e : sinks) {
    if (severity < e.min_severity) continue;
    const bool still_registered =
        std::any_of(st.sinks.begin(), st.sinks.end(),
                    [&](const SinkEntry& s) { return s.sink == e.sink; });
    if (!still_registered) continue;
    if (tag) {
      e.sink->OnLogMessage(text, severity, tag);
    } else {
      e.sink->OnLogMessage(text, severity);
    }
  }
}

std::ostream& LogMessage::stream() { return line_->text; }

void LogMessage::AddLogToStream(LogSink* sink, LoggingSeverity min_severity) {
  if (!sink) return;
  LogState& st = State();
  std::lock_guard<std::recursive_mutex> lock(st.mutex);
  auto it = std::find_if(st.sinks.begin(), st.sinks.end(),
                         [&](const SinkEntry& e) { return e.sink == sink; });
  if (it != st.sinks.end()) {
    it->min_severity = min_severity;
  } else {
    st.sinks.push_back({sink, min_severity});
  }
  UpdateMinSeverity(st);
}

void LogMessage::RemoveLogToStream(LogSink* sink) {
  LogState& st = State();
  std::lock_guard<std::recursive_mutex> lock(st.mutex);
  st.sinks.erase(std::remove_if(st.sinks.begin(), st.sinks.end(),
                                [&](const SinkEntry& e) { return e.sink == sink; }),
                 st.sinks.end());
  UpdateMinSeverity(st);
}

LoggingSeverity LogMessage::GetLogToStream(LogSink* sink) {
  LogState& st = State();
  std::lock_guard<std::recursive_mutex> lock(st.mutex);
  int min = LS_NONE;
  for (const SinkEntry& e : st.sinks) {
    if (!sink || e.sink == sink) min = std::min<int>(min, e.min_severity);
  }
  return static_cast<LoggingSeverity>(min);
}

void LogMessage::LogToDebug(LoggingSeverity min_severity) {
  LogState& st = State();
  std::lock_guard<std::recursive_mutex> lock(st.mutex);
  st.debug_min.store(min_severity, std::memory_order_relaxed);
  UpdateMinSeverity(st);
}

LoggingSeverity LogMessage::GetLogToDebug() {
  return static_cast<LoggingSeverity>(
      State().debug_min.load(std::memory_order_relaxed));
}

void LogMessage::SetMinSeverity(LoggingSeverity floor) {
  LogState& st = State();
  std::lock_guard<std::recursive_mutex> lock(st.mutex);
  st.floor.store(floor, std::memory_order_relaxed);
  UpdateMinSeverity(st);
}

LoggingSeverity LogMessage::GetMinSeverity() {
  return static_cast<LoggingSeverity>(State().floor.load(std::memory_order_relaxed));
}

void LogMessage::SetShowFileName(bool show) {
  LogState& st = State();
  std::lock_guard<std::recursive_mutex> lock(st.mutex);
  st.show_file_name.store(show, std::memory_order_relaxed);
}

bool LogMessage::GetShowFileName() {
  return State().show_file_name.load(std::memory_order_relaxed);
}

LoggingSeverity LogMessage::GetMinLogSeverity() {
  return static_cast<LoggingSeverity>(State().min.load(std::memory_order_relaxed));
}

bool LogMessage::IsNoop(LoggingSeverity severity) {
  return severity >= LS_NONE ||
         severity < State().min.load(std::memory_order_relaxed);
}

}  // namespace rtc
