// The process-wide log hub: every layer builds its lines with LogMessage and
// each finished line is handed, synchronously on the writing thread, to one
// process-wide callback. The hub owns no file, thread or buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

#include "src/vexa/base/source_location.h"

namespace vedodado {

using LogLevel = int32_t;
inline constexpr LogLevel kLogDebug = 0;
inline constexpr LogLevel kLogTrace = 1;  // ranks above debug
inline constexpr LogLevel kLogInfo = 2;
inline constexpr LogLevel kLogWarning = 3;
inline constexpr LogLevel kLogError = 4;
inline constexpr LogLevel kLogNone = 5;  // never emitted

// Module tags of the public layer.
inline constexpr const char kLogTagDefault[] = "Ostrel";
inline constexpr const char kLogTagApiCall[] = "RtcApiCall";

// Letter of a level: "D", "T", "I", "W", "E"; "N" for every other value.
const char* LogLevelLetter(LogLevel level);
// Level of a configuration name: "debug" 0, "trace" 1, "info" 2, "warning" 3,
// "error" 4; any other text 5.
LogLevel LogLevelFromName(std::string_view name);

// (level, tag, location, function, text).
using LogCallback = std::function<void(int32_t, const std::string&, const SourceLocation&,
                                       const std::string&, const std::string&)>;

// Lines below the minimum (initially 1) are disabled when created.
void SetMinLogLevel(LogLevel level);
LogLevel MinLogLevel();
// Stored for log consumers; the hub itself does not read it (initially true).
void SetLogShowFileName(bool show);
bool LogShowFileName();
// Replaces the callback (an empty one uninstalls). Returns once no call of
// the previous callback is running; the previous one is destroyed before.
// Must not be called from inside the callback.
void SetLogCallback(LogCallback callback);
// Hands one line to the installed callback, if any. A line raised on the
// thread that is running the callback (by the callback or by anything it
// calls) is dropped: it would re-enter the callback.
void DispatchLogLine(LogLevel level, const std::string& tag, const SourceLocation& location,
                     const std::string& function, const std::string& text);

// "ret ns::Class::Method(args) const" -> "ns::Class::Method".
std::string QualifiedFunctionName(std::string_view pretty_function);

// One line being built; normally a temporary that lives for one statement.
// A disabled line (level below the minimum, or level 5) does no formatting
// and no allocation for its text.
class LogMessage {
 public:
  // How the function argument is spelled: as the caller's qualified name, or
  // as __PRETTY_FUNCTION__ to be reduced to the qualified name.
  enum FunctionSpelling { kQualifiedName, kPrettyFunction };

  LogMessage(LogLevel level, const SourceLocation& location, std::string_view function,
             std::string_view tag, FunctionSpelling spelling = kQualifiedName);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  bool enabled() const { return enabled_; }
  LogLevel level() const { return level_; }
  const SourceLocation& location() const { return location_; }

  // Dispatches the text collected so far (if any) and starts a new line.
  void Flush();

  LogMessage& operator<<(const char* text) {
    if (enabled_ && text) Stream() << text;
    return *this;
  }
  LogMessage& operator<<(char* text) { return *this << static_cast<const char*>(text); }
  // A stream manipulator ends the line collected so far; it is not applied.
  LogMessage& operator<<(std::ostream& (*)(std::ostream&)) {
    Flush();
    return *this;
  }
  LogMessage& operator<<(std::ios_base& (*)(std::ios_base&)) {
    Flush();
    return *this;
  }
  template <typename T>
  LogMessage& operator<<(const T& value) {
    if (enabled_) Stream() << value;
    return *this;
  }

  // For macros that end in an expression of type LogMessage&.
  LogMessage& self() { return *this; }

 private:
  std::ostream& Stream();

  LogLevel level_;
  bool enabled_;
  SourceLocation location_;
  std::unique_ptr<std::ostream> stream_;  // created on first enabled insertion
  std::string tag_;
  std::string function_;
};

}  // namespace vedodado

// Logging macros. The function name is the calling function's qualified name.
//   VD_LOG(kLogInfo) << "key:" << value;          tag "Ostrel"
//   VD_LOG_TAG(kLogWarning, "Rtm") << ...;         tag of the caller's module
//   VD_LOG_FN(kLogInfo, "RtcApiCall", "vedodado::AudioKitImplBase::PlayEffect") << ...;
#define VD_LOG_TAG(level, tag)                                                      \
  ::vedodado::LogMessage((level), VD_FROM_HERE, __PRETTY_FUNCTION__, (tag),         \
                         ::vedodado::LogMessage::kPrettyFunction)                   \
      .self()
#define VD_LOG(level) VD_LOG_TAG(level, ::vedodado::kLogTagDefault)
#define VD_LOG_FN(level, tag, function) \
  ::vedodado::LogMessage((level), VD_FROM_HERE, (function), (tag)).self()
#define VD_LOGD VD_LOG(::vedodado::kLogDebug)
#define VD_LOGT VD_LOG(::vedodado::kLogTrace)
#define VD_LOGI VD_LOG(::vedodado::kLogInfo)
#define VD_LOGW VD_LOG(::vedodado::kLogWarning)
#define VD_LOGE VD_LOG(::vedodado::kLogError)
