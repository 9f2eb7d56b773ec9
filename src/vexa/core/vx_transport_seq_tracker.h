#pragma once

// Arrivals of transport-wide sequence numbers over the last 512 numbers, for
// the loss and reorder figures of the engine's global context. The receive
// side's congestion-control node feeds it from its packet task; readers may
// be on any thread (own lock).

#include <array>
#include <cstdint>
#include <mutex>

namespace vexa {

class VXTransportSeqTracker {
 public:
  static constexpr int64_t kWindow = 512;

  struct Stats {
    int64_t highest = -1;   // unwrapped highest number seen, -1 none
    int64_t received = 0;   // numbers of the window that arrived
    int64_t missing = 0;    // numbers of the window that did not
    int64_t reordered = 0;  // arrivals older than a number already seen
    int64_t last_arrival_ms = -1;
  };

  void on_packet(uint16_t sequence_number, int64_t now_ms);
  Stats stats() const;

 private:
  struct Slot {
    int64_t number = -1;  // unwrapped
    int64_t arrival_ms = 0;
  };

  mutable std::mutex lock_;
  std::array<Slot, kWindow> slots_{};
  int64_t highest_ = -1;
  int64_t reordered_ = 0;
  int64_t last_arrival_ms_ = -1;
};

}  // namespace vexa
