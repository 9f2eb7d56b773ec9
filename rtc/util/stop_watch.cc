#include "rtc/util/stop_watch.h"

#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/vx_clock.h"

namespace vedodado {

StopWatch::StopWatch(Clock clock) : clock_(clock), start_ns_(Now()), last_phase_ns_(start_ns_) {}

int64_t StopWatch::Now() const { return clock_ ? clock_() : vexa::SteadyTimeNanos(); }

void StopWatch::Restart() {
  start_ns_ = Now();
  last_phase_ns_ = start_ns_;
}

int64_t StopWatch::ElapsedSinceLastPhaseUs() {
  const int64_t now = Now();
  const int64_t elapsed = (now - last_phase_ns_) / 1000;
  last_phase_ns_ = now;
  return elapsed;
}

int64_t StopWatch::ElapsedSinceStartUs() {
  const int64_t now = Now();
  last_phase_ns_ = now;
  return (now - start_ns_) / 1000;
}

void StopWatchLogger::LogSinceLastPhase(const std::string& label) {
  const double ms = static_cast<double>(ElapsedSinceLastPhaseUs()) / 1000.0;
  VD_LOG_FN(kLogInfo, kLogTagDefault, "vedodado::StopWatchLogger::LogSinceLastPhase")
      << "StopWatch, " << label << ", elapse: " << ms << " ms";
}

void StopWatchLogger::LogSinceStart(const std::string& label) {
  const double ms = static_cast<double>(ElapsedSinceStartUs()) / 1000.0;
  VD_LOG_FN(kLogInfo, kLogTagDefault, "vedodado::StopWatchLogger::LogSinceStart")
      << "StopWatch, " << label << ", elapse: " << ms << " ms";
}

}  // namespace vedodado
