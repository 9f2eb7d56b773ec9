#pragma once

#include <cstdint>
#include <memory>

#include "src/vexa/base/vx_clock.h"

namespace vexa {

// Counts playout ticks (10 ms each by default); stopwatches taken from it
// measure either ticks or, when the timer uses the steady clock, clock ms.
class TickTimer {
 public:
  class Stopwatch {
   public:
    explicit Stopwatch(const TickTimer& timer)
        : timer_(timer), start_(timer.use_steady_clock_ ? timer.NowMs() : timer.ticks_) {}
    int64_t ElapsedMs() const {
      if (timer_.use_steady_clock_) return timer_.NowMs() - start_;
      return (timer_.ticks_ - start_) * timer_.ms_per_tick_;
    }

   private:
    const TickTimer& timer_;
    int64_t start_;
  };

  TickTimer(const VXClock& clock, bool use_steady_clock, int32_t ms_per_tick = 10)
      : clock_(clock), use_steady_clock_(use_steady_clock), ms_per_tick_(ms_per_tick) {}

  void Increment() { ++ticks_; }
  int64_t ticks() const { return ticks_; }
  int32_t ms_per_tick() const { return ms_per_tick_; }
  std::unique_ptr<Stopwatch> GetNewStopwatch() const { return std::make_unique<Stopwatch>(*this); }

 private:
  int64_t NowMs() const { return clock_.now() / 1000000; }

  const VXClock& clock_;
  const bool use_steady_clock_;
  const int32_t ms_per_tick_;
  int64_t ticks_ = 0;
};

}  // namespace vexa
