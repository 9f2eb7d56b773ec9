#include "src/vexa/core/vx_transport_seq_tracker.h"

#include <algorithm>

namespace vexa {

void VXTransportSeqTracker::on_packet(uint16_t sequence_number, int64_t now_ms) {
  std::lock_guard<std::mutex> guard(lock_);
  int64_t number = sequence_number;
  if (highest_ >= 0) {
    // The unwrapped number nearest to the highest one.
    const int16_t delta = static_cast<int16_t>(sequence_number - static_cast<uint16_t>(highest_));
    number = highest_ + delta;
    if (number < 0) return;
    if (number < highest_) ++reordered_;
    if (number <= highest_ - kWindow) return;  // older than the window
  }
  Slot& slot = slots_[static_cast<size_t>(number % kWindow)];
  slot.number = number;
  slot.arrival_ms = now_ms;
  highest_ = std::max(highest_, number);
  last_arrival_ms_ = now_ms;
}

VXTransportSeqTracker::Stats VXTransportSeqTracker::stats() const {
  std::lock_guard<std::mutex> guard(lock_);
  Stats out;
  out.highest = highest_;
  out.reordered = reordered_;
  out.last_arrival_ms = last_arrival_ms_;
  if (highest_ < 0) return out;
  // The window ends at the highest number and starts at the lowest one
  // still held.
  int64_t lowest = highest_;
  for (const Slot& slot : slots_) {
    if (slot.number > highest_ - kWindow && slot.number >= 0) {
      ++out.received;
      lowest = std::min(lowest, slot.number);
    }
  }
  out.missing = highest_ - lowest + 1 - out.received;
  return out;
}

}  // namespace vexa
