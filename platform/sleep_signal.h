// The system's suspend and resume, from logind's "PrepareForSleep" signal on
// the D-Bus system bus (sd-bus). Absent where there is no system bus or no
// logind: Create then answers null and logs why once per call.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

class SleepSignalWatcher {
 public:
  // going_to_sleep: true before the system suspends, false after it resumed.
  // Called on the watcher's own thread.
  using Callback = std::function<void(bool going_to_sleep)>;

  // Null when the system bus cannot be reached or the match is refused;
  // *why (when given) then says which step failed.
  static std::unique_ptr<SleepSignalWatcher> Create(Callback callback, std::string* why);
  ~SleepSignalWatcher();
  SleepSignalWatcher(const SleepSignalWatcher&) = delete;
  SleepSignalWatcher& operator=(const SleepSignalWatcher&) = delete;

 private:
  struct State;
  explicit SleepSignalWatcher(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace platform
