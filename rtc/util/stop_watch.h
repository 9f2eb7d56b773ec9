// Times the phases of a start-up or a task on the monotonic clock and logs
// each as "StopWatch, <label>, elapse: <ms> ms" (info level, tag "Ostrel").
#pragma once

#include <cstdint>
#include <string>

namespace vedodado {

class StopWatch {
 public:
  // Nanoseconds of a monotonic clock.
  using Clock = int64_t (*)();

  // Starts now; `clock` replaces the steady clock (tests).
  explicit StopWatch(Clock clock = nullptr);
  ~StopWatch() = default;

  // Start and last phase become now.
  void Restart();
  // Microseconds since the last phase (or start), truncated; starts a new
  // phase.
  int64_t ElapsedSinceLastPhaseUs();
  // Microseconds since the start; starts a new phase.
  int64_t ElapsedSinceStartUs();

 protected:
  int64_t Now() const;

 private:
  Clock clock_;
  int64_t start_ns_;
  int64_t last_phase_ns_;
};

class StopWatchLogger : public StopWatch {
 public:
  explicit StopWatchLogger(Clock clock = nullptr) : StopWatch(clock) {}

  // Logs the time since the previous phase (or the start).
  void LogSinceLastPhase(const std::string& label);
  // Logs the time since the start.
  void LogSinceStart(const std::string& label);
};

}  // namespace vedodado
