#include "src/vexa/core/vx_stall_counter.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace {
constexpr int64_t kNetworkGapMs = 4000;
constexpr int64_t kSilenceMs = 1000;
constexpr int64_t kSilenceRecoveryMs = 4010;

// Adds without leaving the 32-bit range.
int32_t SaturatingAdd(int32_t total, int64_t add) {
  const int64_t sum = static_cast<int64_t>(total) + add;
  return static_cast<int32_t>(std::clamp<int64_t>(sum, 0, INT32_MAX));
}
}  // namespace

VXStallCounter::VXStallCounter(const VXStallCounter& other)
    : last_frame_ms_(other.last_frame_ms_),
      last_call_ms_(other.last_call_ms_),
      stall_open_(other.stall_open_),
      stall_count_(other.stall_count_),
      stall_time_ms_(other.stall_time_ms_),
      threshold_(other.threshold_),
      parked_network_ms_(other.parked_network_ms_),
      recorded_silence_ms_(other.recorded_silence_ms_),
      silence_mark_ms_(other.silence_mark_ms_) {}

int64_t VXStallCounter::now_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void VXStallCounter::on_frame() {
  std::lock_guard<std::mutex> hold(lock_);
  if (stopped_) return;
  const int64_t now = now_ms();
  const int64_t previous = last_frame_ms_;
  last_frame_ms_ = now;
  if (previous == -1) return;
  const int64_t gap = now - previous;
  const int64_t counted = network_aware_ && gap >= kNetworkGapMs ? 0 : gap;
  if (stall_open_) {
    stall_time_ms_ = SaturatingAdd(stall_time_ms_, counted);
    stall_open_ = false;
  } else if (gap >= threshold_) {
    ++stall_count_;
    stall_time_ms_ = SaturatingAdd(stall_time_ms_, counted);
  }
}

int32_t VXStallCounter::take_stats() {
  std::lock_guard<std::mutex> hold(lock_);
  const int64_t now = now_ms();
  if (network_aware_ && last_packet_ms_ > 0 && now - last_packet_ms_ > kNetworkGapMs) {
    last_frame_ms_ = -1;
    stall_open_ = false;
  }
  if (last_frame_ms_ != -1 && now - last_frame_ms_ >= threshold_) {
    int64_t gap = now - last_frame_ms_;
    last_frame_ms_ = now;
    if (!stall_open_) ++stall_count_;
    if (network_aware_ && last_packet_ms_ > 0) {
      const int64_t silence = now - last_packet_ms_;
      if (silence > kSilenceMs && silence > static_cast<int64_t>(recorded_silence_ms_)) {
        parked_network_ms_ += gap;
        gap = 0;
        if (recorded_silence_ms_ == 0) silence_mark_ms_ = last_packet_ms_;
        recorded_silence_ms_ = static_cast<uint32_t>(silence);
      } else if (silence < static_cast<int64_t>(recorded_silence_ms_)) {
        if (now - silence_mark_ms_ <= kSilenceRecoveryMs) {
          gap += std::min<int64_t>(parked_network_ms_, kNetworkGapMs);
        }
        recorded_silence_ms_ = 0;
        parked_network_ms_ = 0;
        silence_mark_ms_ = last_packet_ms_;
      }
    }
    stall_time_ms_ = SaturatingAdd(stall_time_ms_, gap);
    stall_open_ = true;
  } else if (network_aware_ && last_packet_ms_ > 0) {
    silence_mark_ms_ = last_packet_ms_;
  }
  // Periods of 2147483 ms or more of stall time saturate instead of wrapping.
  const int64_t packed = static_cast<int64_t>(stall_time_ms_) * 1000 + stall_count_;
  const int32_t result = static_cast<int32_t>(std::min<int64_t>(packed, INT32_MAX));
  stall_time_ms_ = 0;
  stall_count_ = 0;
  return result;
}

void VXStallCounter::stop() {
  std::lock_guard<std::mutex> hold(lock_);
  if (stopped_) return;
  const int64_t now = now_ms();
  if (last_frame_ms_ != -1 && now - last_frame_ms_ >= threshold_) {
    if (!stall_open_) ++stall_count_;
    stall_time_ms_ = SaturatingAdd(stall_time_ms_, now - last_frame_ms_);
  }
  stopped_ = true;
  stall_open_ = false;
  last_frame_ms_ = -1;
}

void VXStallCounter::resume() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!stopped_) return;
  stopped_ = false;
  last_frame_ms_ = -1;
}

void VXStallCounter::set_threshold(int32_t ms) {
  std::lock_guard<std::mutex> hold(lock_);
  threshold_ = ms;
}

int32_t VXStallCounter::threshold() const {
  std::lock_guard<std::mutex> hold(lock_);
  return threshold_;
}

void VXStallCounter::on_packet_received(int64_t now) {
  std::lock_guard<std::mutex> hold(lock_);
  last_packet_ms_ = now;
}

void VXStallCounter::set_network_aware(bool on) {
  std::lock_guard<std::mutex> hold(lock_);
  network_aware_ = on;
}

uint32_t VXStallCounter::elapsed_since_last_call() {
  const int64_t now = now_ms();
  uint32_t elapsed = 0;
  if (last_call_ms_ > 0 && last_call_ms_ < now) elapsed = static_cast<uint32_t>(now - last_call_ms_);
  last_call_ms_ = now;
  return elapsed;
}
