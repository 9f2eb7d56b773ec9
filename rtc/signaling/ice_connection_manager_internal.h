// Helpers shared by the connection manager's source files.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "rtc/signaling/signaling_json.h"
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

// At most this many nodes of one list open channels; the rest are left out.
inline constexpr size_t kMaxChannelsPerOpen = 16;

// Compact JSON text without the closing line feed.
inline std::string JsonLine(const Json::Value& value) {
  std::string text = signaling::CompactText(value);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A log line of the connection layer: tag "Conn", the caller's function name.
inline LogMessage ConnLog(LogLevel level, const char* function) {
  return LogMessage(level, VD_FROM_HERE, function, kConnTag);
}

}  // namespace connection_internal
}  // namespace vedodado
