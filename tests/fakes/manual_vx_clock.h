// A media-engine clock that tests move by hand, in milliseconds.
#pragma once

#include <atomic>
#include <cstdint>

#include "src/vexa/base/vx_clock.h"

namespace corvane_test {

struct ManualVXClock : vexa::VXClock {
  explicit ManualVXClock(int64_t start_ms = 1000) : ms(start_ms) {}
  int64_t now() const override { return ms.load() * 1000000; }
  std::atomic<int64_t> ms;
};

}  // namespace corvane_test
