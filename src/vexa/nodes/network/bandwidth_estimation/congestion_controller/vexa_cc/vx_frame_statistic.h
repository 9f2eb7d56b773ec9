#pragma once

// The send-side record of the frames of one outgoing media stream, kept by
// the sender-side congestion controller (one per stream that is not audio)
// and shared with its history-frame control. It tracks each frame's packets
// from input through sending to acknowledgement or removal, counts the
// frames in flight, and holds the measured frame rate and the retransmission
// delay of the current and the last window. No lock: its users serialise
// their access (the controller under its own lock).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "src/vexa/base/vx_clock.h"

namespace vexa {

class VxFrameStatistic {
 public:
  // One packet of a frame.
  struct PacketRecord {
    bool media = true;
    bool sent = false;
    bool acknowledged = false;
    bool removed = false;
    int64_t send_time_ms = -1;
  };
  // One frame in flight.
  struct FrameRecord {
    std::map<uint16_t, PacketRecord> packets;
    uint32_t media_packets_in = 0;
    uint32_t media_packets_sent = 0;
    uint32_t nack_resent = 0;
    uint32_t forwarded_retransmissions = 0;
    int64_t first_packet_ms = -1;
    int64_t first_send_ms = -1;
    int64_t last_send_ms = -1;
    int64_t last_activity_ms = -1;
  };
  using FrameSentCallback = std::function<void(uint64_t frame_id)>;

  static constexpr uint32_t kDefaultFrameRate = 30;
  static constexpr int64_t kWindowMs = 1000;

  // `clock` is not owned and must outlive the holder.
  explicit VxFrameStatistic(VXClock* clock);
  ~VxFrameStatistic();
  VxFrameStatistic(const VxFrameStatistic&) = delete;
  VxFrameStatistic& operator=(const VxFrameStatistic&) = delete;

  int32_t unacked_frames() const { return unacked_frames_; }
  size_t total_frames() const { return frames_.size(); }
  const std::vector<uint64_t>& frame_order() const { return frame_order_; }
  // The measured rate, 30 while none has been measured.
  uint32_t frame_rate() const { return frame_rate_known_ ? frame_rate_ : kDefaultFrameRate; }
  bool frame_rate_known() const { return frame_rate_known_; }
  // The last closed window's retransmission delay sum (ms) and count. A read
  // more than 1000 ms after the last close closes the current window first.
  uint32_t last_window_rtx_delay_sum();
  uint32_t last_window_rtx_count();
  void set_frame_sent_callback(FrameSentCallback callback) { frame_sent_ = std::move(callback); }
  bool has_frame_sent_callback() const { return static_cast<bool>(frame_sent_); }
  VXClock* clock() const { return clock_; }

 private:
  void CloseWindowIfDue();

  int32_t unacked_frames_;
  std::unordered_map<uint64_t, FrameRecord> frames_;
  std::vector<uint64_t> frame_order_;
  VXClock* clock_;
  uint32_t frames_in_rate_window_;
  bool frame_rate_known_;
  uint32_t frame_rate_;
  std::optional<int64_t> rate_window_start_ms_;
  int64_t rtx_delay_sum_ms_;
  uint32_t rtx_count_;
  uint32_t last_window_rtx_delay_sum_ms_;
  uint32_t last_window_rtx_count_;
  int64_t last_window_end_ms_;
  FrameSentCallback frame_sent_;
};

}  // namespace vexa
