#pragma once

// Streaming diagnostic log of the base layer.
//
//   RTC_LOG(LS_INFO) << "bound " << address;
//
// A line is built only when some output (the debug output or a registered
// sink) accepts its severity; it is handed to the outputs when the statement
// ends. Sinks registered with LogMessage::AddLogToStream are called on the
// logging thread, under the log's lock: a sink must not block, and once
// RemoveLogToStream has returned the sink is never called again.

#include <cerrno>
#include <ostream>
#include <string>

namespace rtc {

enum LoggingSeverity {
  LS_VERBOSE,
  LS_INFO,
  LS_WARNING,
  LS_ERROR,
  LS_NONE,
};

// "VERBOSE", "INFO", "WARNING", "ERROR" or "NONE".
const char* LoggingSeverityName(LoggingSeverity severity);

// Receiver of finished log lines. Implement at least the one-argument form;
// the default two- and three-argument forms forward to it (the tagged form
// first prefixes the tag and ": ").
class LogSink {
 public:
  LogSink() = default;
  LogSink(const LogSink&) = delete;
  LogSink& operator=(const LogSink&) = delete;
  virtual ~LogSink();

  virtual void OnLogMessage(const std::string& message,
                            LoggingSeverity severity,
                            const char* tag);
  virtual void OnLogMessage(const std::string& message,
                            LoggingSeverity severity);
  virtual void OnLogMessage(const std::string& message) = 0;
};

class LogMessage {
 public:
  LogMessage(const char* file, int line, LoggingSeverity severity);
  // Appends ": [err] <text of err>" to the line; `err` is an errno value or
  // one of the socket error numbers of socket_errors.h.
  LogMessage(const char* file, int line, LoggingSeverity severity, int err);
  // Tagged line; sinks receive the tag through the three-argument form.
  LogMessage(const char* file, int line, LoggingSeverity severity,
             const char* tag);
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;
  ~LogMessage();

  std::ostream& stream();

  // Registers `sink` for lines of `min_severity` and above (registering it
  // again changes its severity). Sinks are not owned.
  static void AddLogToStream(LogSink* sink, LoggingSeverity min_severity);
  static void RemoveLogToStream(LogSink* sink);
  // Minimum severity of `sink`, or of all sinks when null (LS_NONE if none).
  static LoggingSeverity GetLogToStream(LogSink* sink = nullptr);

  // Minimum severity written to standard error; LS_NONE (the default) turns
  // the debug output off.
  static void LogToDebug(LoggingSeverity min_severity);
  static LoggingSeverity GetLogToDebug();

  // Floor below which nothing is logged, whatever the outputs accept
  // (LS_VERBOSE, the default, lets every line through).
  static void SetMinSeverity(LoggingSeverity floor);
  static LoggingSeverity GetMinSeverity();
  // Whether a line starts with "(" file name ":" line "): " (the default).
  static void SetShowFileName(bool show);
  static bool GetShowFileName();

  // Lowest severity any output accepts.
  static LoggingSeverity GetMinLogSeverity();
  // True when no output would take a line of this severity.
  static bool IsNoop(LoggingSeverity severity);
  static bool Loggable(LoggingSeverity severity) { return !IsNoop(severity); }

 private:
  struct Line;
  Line* line_;
};

// Ends a streaming statement; makes both branches of the macros' ?: void.
class LogMessageVoidify {
 public:
  void operator&(std::ostream&) {}
};

}  // namespace rtc

// `skip ? (void)0 : stream` is one expression: safe inside unbraced if/else,
// and the streamed operands are not evaluated when nothing takes the line.
#define RTC_LOG_FILE_LINE(sev, file, line)                 \
  ::rtc::LogMessage::IsNoop(sev)                           \
      ? (void)0                                            \
      : ::rtc::LogMessageVoidify() &                       \
            ::rtc::LogMessage((file), (line), (sev)).stream()

// Severity given as an expression of type rtc::LoggingSeverity.
#define RTC_LOG_V(sev) RTC_LOG_FILE_LINE((sev), __FILE__, __LINE__)
// Severity given by name: RTC_LOG(LS_INFO).
#define RTC_LOG(sev) RTC_LOG_V(::rtc::sev)
// Prefixes the enclosing function's name and ": ".
#define RTC_LOG_F(sev) RTC_LOG(sev) << __func__ << ": "

// Appends the text of error `err` (errno or socket error number).
#define RTC_LOG_ERR_EX(sev, err)                                   \
  ::rtc::LogMessage::IsNoop(::rtc::sev)                            \
      ? (void)0                                                    \
      : ::rtc::LogMessageVoidify() &                               \
            ::rtc::LogMessage(__FILE__, __LINE__, ::rtc::sev,      \
                              static_cast<int>(err))               \
                .stream()
// Appends the text of the current errno.
#define RTC_LOG_ERR(sev) RTC_LOG_ERR_EX(sev, errno)

#define RTC_LOG_TAG(sev, tag)                                          \
  ::rtc::LogMessage::IsNoop(sev)                                       \
      ? (void)0                                                        \
      : ::rtc::LogMessageVoidify() &                                   \
            ::rtc::LogMessage(__FILE__, __LINE__, (sev), (tag)).stream()
