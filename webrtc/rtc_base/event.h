#pragma once

#include <condition_variable>
#include <mutex>

namespace rtc {

// A waitable flag. An auto-reset event lets one Wait() through per Set();
// a manual-reset event stays set until Reset().
class Event {
 public:
  static constexpr int kForever = -1;

  Event() : Event(false, false) {}
  Event(bool manual_reset, bool initially_signaled)
      : manual_reset_(manual_reset), signaled_(initially_signaled) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // Waits until the event is set or `give_up_after_ms` passed (kForever:
  // no limit). True when the event was set.
  bool Wait(int give_up_after_ms);

 private:
  const bool manual_reset_;
  bool signaled_;
  std::mutex mutex_;
  std::condition_variable cv_;
};

}  // namespace rtc
