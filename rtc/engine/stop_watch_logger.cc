#include "rtc/engine/stop_watch_logger.h"

#include <cstdint>

#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {

void StopWatchLogger::LogSinceLastPhase(const std::string& phase) {
  const auto now = std::chrono::steady_clock::now();
  const int64_t elapsed_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now - last_).count();
  last_ = now;
  VD_LOG(kLogInfo) << "StopWatch, " << phase << ", elapse: " << elapsed_ms << " ms";
}

}  // namespace vedodado
