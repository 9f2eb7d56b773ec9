// Logs the time spent in the phases of a start-up sequence:
// "StopWatch, <phase>, elapse: <ms> ms" at info level, tag "Ostrel".
#pragma once

#include <chrono>
#include <string>

namespace vedodado {

class StopWatchLogger {
 public:
  StopWatchLogger() : last_(std::chrono::steady_clock::now()) {}

  // Logs the milliseconds since the previous phase (or the start) and starts
  // the next phase.
  void LogSinceLastPhase(const std::string& phase);

 private:
  std::chrono::steady_clock::time_point last_;
};

}  // namespace vedodado
