#include "src/vexa/base/quill_basic_log.h"

#include <atomic>
#include <cstring>
#include <sstream>

#include "src/vexa/base/rw_guard.h"

namespace vedodado {

const char* SourceLocation::FileName() const {
  const char* slash = std::strrchr(file_, '\\');
  return slash ? slash + 1 : file_;
}

std::string SourceLocation::ToString() const {
  std::string out(file_);
  out += ':';
  out += std::to_string(line_);
  return out;
}

namespace {

// Plain values by design (a change is seen by lines created after it);
// relaxed atomics keep concurrent readers well-defined.
std::atomic<LogLevel> g_min_level{kLogTrace};
std::atomic<bool> g_show_file_name{true};

struct CallbackSlot {
  RWGuard guard;
  LogCallback callback;
};

CallbackSlot& Slot() {
  // Never destroyed: threads may log while the process exits.
  static CallbackSlot* slot = new CallbackSlot();
  return *slot;
}

}  // namespace

const char* LogLevelLetter(LogLevel level) {
  switch (level) {
    case kLogDebug: return "D";
    case kLogTrace: return "T";
    case kLogInfo: return "I";
    case kLogWarning: return "W";
    case kLogError: return "E";
    default: return "N";
  }
}

LogLevel LogLevelFromName(std::string_view name) {
  if (name == "debug") return kLogDebug;
  if (name == "trace") return kLogTrace;
  if (name == "info") return kLogInfo;
  if (name == "warning") return kLogWarning;
  if (name == "error") return kLogError;
  return kLogNone;
}

void SetMinLogLevel(LogLevel level) { g_min_level.store(level, std::memory_order_relaxed); }
LogLevel MinLogLevel() { return g_min_level.load(std::memory_order_relaxed); }
void SetLogShowFileName(bool show) { g_show_file_name.store(show, std::memory_order_relaxed); }
bool LogShowFileName() { return g_show_file_name.load(std::memory_order_relaxed); }

void SetLogCallback(LogCallback callback) {
  CallbackSlot& slot = Slot();
  LogCallback copy(std::move(callback));
  slot.guard.Lock();
  slot.callback.swap(copy);
  // The previous callback goes before the exclusive side is released.
  { LogCallback old(std::move(copy)); }
  slot.guard.Unlock();
}

namespace {

// Set while this thread runs the callback. The slot's guard is not
// re-entrant, and a line the callback raises would be fed back to it.
thread_local bool tls_log_dispatching = false;

class LogDispatchMark {
 public:
  LogDispatchMark() { tls_log_dispatching = true; }
  ~LogDispatchMark() { tls_log_dispatching = false; }
  LogDispatchMark(const LogDispatchMark&) = delete;
  LogDispatchMark& operator=(const LogDispatchMark&) = delete;
};

}  // namespace

void DispatchLogLine(LogLevel level, const std::string& tag, const SourceLocation& location,
                     const std::string& function, const std::string& text) {
  if (tls_log_dispatching) return;
  CallbackSlot& slot = Slot();
  RWGuard::SharedScope scope(&slot.guard);
  if (!slot.callback) return;
  LogDispatchMark mark;
  slot.callback(level, tag, location, function, text);
}

std::string QualifiedFunctionName(std::string_view s) {
  // The parameter list starts at the first '(' outside template brackets,
  // skipping the "()" of a call operator.
  size_t open = std::string_view::npos;
  int depth = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '<') {
      ++depth;
    } else if (c == '>') {
      if (depth > 0) --depth;
    } else if (c == '(' && depth == 0) {
      if (s.substr(0, i).ends_with("operator") && s.substr(i).starts_with("()")) {
        ++i;
        continue;
      }
      constexpr std::string_view kAnonymous = "(anonymous namespace)";
      if (s.substr(i).starts_with(kAnonymous)) {
        i += kAnonymous.size() - 1;
        continue;
      }
      open = i;
      break;
    }
  }
  std::string_view head = s.substr(0, open);
  // The name starts after the last space outside template brackets (the
  // return type and qualifiers come before it).
  size_t start = 0;
  depth = 0;
  for (size_t i = head.size(); i-- > 0;) {
    char c = head[i];
    if (c == '>' || c == ')') {
      ++depth;
    } else if (c == '<' || c == '(') {
      if (depth > 0) --depth;
    } else if (c == ' ' && depth == 0) {
      start = i + 1;
      break;
    }
  }
  return std::string(head.substr(start));
}

LogMessage::LogMessage(LogLevel level, const SourceLocation& location, std::string_view function,
                       std::string_view tag, FunctionSpelling spelling)
    : level_(level),
      enabled_(level >= MinLogLevel() && level != kLogNone),
      location_(location) {
  if (!enabled_) return;
  tag_.assign(tag.data(), tag.size());
  if (spelling == kPrettyFunction) {
    function_ = QualifiedFunctionName(function);
  } else {
    function_.assign(function.data(), function.size());
  }
}

LogMessage::~LogMessage() { Flush(); }

std::ostream& LogMessage::Stream() {
  if (!stream_) stream_ = std::make_unique<std::ostringstream>();
  return *stream_;
}

void LogMessage::Flush() {
  if (!enabled_ || !stream_) return;
  auto* out = static_cast<std::ostringstream*>(stream_.get());
  std::string text = out->str();
  if (text.empty()) return;
  DispatchLogLine(level_, tag_, location_, function_, text);
  out->str(std::string());
  out->clear();
}

}  // namespace vedodado
