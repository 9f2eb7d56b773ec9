#pragma once

// Counts stalls of a frame stream: gaps between consecutive frames at least as
// long as a threshold. A collection reports the stalls and their total length
// since the previous one; a stall still running is counted in the period in
// which it reaches the threshold, and its remainder is added later without
// counting it again.

#include <cstdint>
#include <mutex>

class VXStallCounter {
 public:
  explicit VXStallCounter(int32_t threshold_ms) : threshold_(threshold_ms) {}
  VXStallCounter(const VXStallCounter& other);
  VXStallCounter& operator=(const VXStallCounter&) = delete;
  virtual ~VXStallCounter() = default;

  void on_frame();
  // Stall time in ms × 1000 + stall count of the period; both restart at 0.
  int32_t take_stats();
  void stop();
  void resume();
  void set_threshold(int32_t ms);
  int32_t threshold() const;
  void on_packet_received(int64_t now_ms);
  void set_network_aware(bool on);
  // Milliseconds since the previous call (0 on the first); one thread only.
  uint32_t elapsed_since_last_call();

 protected:
  // Steady clock, milliseconds.
  virtual int64_t now_ms() const;

 private:
  int64_t last_frame_ms_ = -1;
  int64_t last_call_ms_ = -1;
  int64_t last_packet_ms_ = 0;
  bool stall_open_ = false;
  int32_t stall_count_ = 0;
  int32_t stall_time_ms_ = 0;
  int32_t threshold_;
  bool network_aware_ = false;
  mutable std::mutex lock_;
  int64_t parked_network_ms_ = 0;
  uint32_t recorded_silence_ms_ = 0;
  int64_t silence_mark_ms_ = 0;
  bool stopped_ = false;
};
