// Helpers shared by the connection manager's source files.
#pragma once

#include <chrono>
#include <cstdint>

#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {
namespace connection_internal {

inline constexpr char kConnTag[] = "Conn";

// Monotonic milliseconds.
inline int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A log line of the connection layer: tag "Conn", the caller's function name.
inline LogMessage ConnLog(LogLevel level, const char* function) {
  return LogMessage(level, VD_FROM_HERE, function, kConnTag);
}

}  // namespace connection_internal
}  // namespace vedodado
