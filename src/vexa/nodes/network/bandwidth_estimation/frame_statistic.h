#pragma once

// Follows every video frame of one outgoing stream through the send side:
// which packets were handed in, sent (as media, NACK retransmission or
// forward retransmission), acknowledged or discarded. Gives the history frame
// control its figures, the sent frame rate and the NACK resend delay, and
// tells one listener when a frame's last media packet has gone out.
// The send-side congestion controller keeps one per video stream (never for
// audio), shared with the stream's history frame control. No lock: the
// controller calls it under its own lock.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"

namespace vexa {

struct VxPacketInfo {
  int32_t ack_cnt_ = 0;
  int64_t input_ms_ = 0;
  std::optional<int64_t> first_send_ms_;
  std::optional<int64_t> last_send_ms_;
  bool start_of_frame_ = false;
  bool end_of_frame_ = false;
  uint8_t temporal_id_ = 0;
  int32_t nack_send_cnt_ = 0;
  int32_t nack_in_cnt_ = 0;
  int32_t forward_send_cnt_ = 0;
  int32_t forward_quota_ = 0;
  uint64_t size_ = 0;
  int64_t last_nack_in_ms_ = 0;
  std::optional<int64_t> last_nack_resend_ms_;
};

struct VxFrameInfo {
  std::unordered_map<uint16_t, VxPacketInfo> packets_;
  std::optional<uint16_t> last_forward_rtx_seq_;
  int32_t noacked_cnt_ = 0;
  bool all_media_output_ = false;
  int32_t media_out_cnt_ = 0;
  int32_t nacked_cnt_ = 0;
  int32_t forwardrtx_cnt_ = 0;
  int64_t create_ms_ = 0;
  std::optional<int64_t> first_send_ms_;
  std::optional<int64_t> last_media_send_ms_;
  std::optional<int64_t> last_nack_resend_ms_;
  uint16_t first_seq_ = 0;
  std::optional<uint16_t> last_seq_;
  uint64_t frame_id_ = 0;
  int64_t last_active_ms_ = 0;
  int32_t nack_in_cnt_ = 0;
  int64_t last_nack_in_ms_ = 0;
};

class VxFrameStatistic {
 public:
  // Out types of a send.
  static constexpr int32_t kOutMedia = 0;
  static constexpr int32_t kOutNack = 1;
  static constexpr int32_t kOutForward = 2;

  using PacketEntry = std::pair<const uint16_t, VxPacketInfo>;
  using FrameSentCallback = std::function<void(uint64_t frame_id)>;

  static constexpr uint32_t kDefaultFrameRate = 30;

  // `clock` is not owned and must outlive the statistic.
  explicit VxFrameStatistic(const VXClock* clock);
  ~VxFrameStatistic();
  VxFrameStatistic(const VxFrameStatistic&) = delete;
  VxFrameStatistic& operator=(const VxFrameStatistic&) = delete;

  static void set_verbose(bool on);
  // The frame id of a packet: its signed 32-bit frame number widened.
  static uint64_t frame_id_of(const RtpPacketFrameInfo& info) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(info.frame_number)));
  }

  void on_media_packet_input(const RtpPacketFrameInfo& info, uint16_t seq, uint64_t size);
  void on_nack_packet_input(uint64_t frame_id, uint16_t seq);
  void on_packet_send_out(uint64_t frame_id, uint16_t seq, int32_t out_type);
  void on_packet_acked(uint64_t frame_id, uint16_t seq);
  void on_packet_removed(uint64_t frame_id, uint16_t seq);
  // The measured rate, 30 while none has been measured.
  uint32_t get_frame_rate() const;
  bool frame_rate_known() const { return frame_rate_.has_value(); }
  // The last closed delay window's figures; a call more than 1000 ms after
  // the window began closes it first.
  void get_nack_resend_stats(uint32_t* delay_sum_ms, uint32_t* count);
  void count_unacked_frames(int64_t rtt_ms, uint32_t* frames, int32_t* packets) const;
  bool empty() const { return frames_.empty(); }

  // Walks the packets that may be sent again; `visit` gets the entry, the
  // budget and now and answers the bytes it used.
  template <class Visit>
  uint64_t resend_pending_frames(uint64_t* budget, int64_t now_ms, Visit visit);

  // Called with the frame id when the frame's end-of-frame packet first goes
  // out; the call is the last thing the send report does, so it may drop
  // the statistic.
  void set_frame_sent_callback(FrameSentCallback callback) {
    frame_sent_callback_ = std::move(callback);
  }
  bool has_frame_sent_callback() const { return static_cast<bool>(frame_sent_callback_); }

  int32_t unacked_frame_count() const { return unacked_frame_count_; }
  size_t frame_count() const { return frames_.size(); }
  const std::vector<uint64_t>& frame_order() const { return frame_order_; }
  const VxFrameInfo* find_frame(uint64_t frame_id) const;
  const VXClock* clock() const { return clock_; }

 private:
  int64_t NowMs() const { return clock_->now() / 1000000; }
  void Complete(uint64_t frame_id, uint16_t seq);
  void RemoveFrame(uint64_t frame_id);

  int32_t unacked_frame_count_ = 0;
  std::unordered_map<uint64_t, VxFrameInfo> frames_;
  std::vector<uint64_t> frame_order_;
  const VXClock* clock_;
  int32_t frame_cnt_ = 0;
  std::optional<int32_t> frame_rate_;
  std::optional<int64_t> rate_window_start_ms_;
  int64_t nack_resend_delay_sum_ms_ = 0;
  int32_t nack_resend_count_ = 0;
  int32_t last_window_delay_sum_ms_ = 0;
  int32_t last_window_resend_count_ = 0;
  int64_t resend_window_start_ms_ = 0;
  FrameSentCallback frame_sent_callback_;
};

template <class Visit>
uint64_t VxFrameStatistic::resend_pending_frames(uint64_t* budget, int64_t now_ms, Visit visit) {
  uint64_t total = 0;
  for (uint64_t id : frame_order_) {
    auto f = frames_.find(id);
    if (f == frames_.end()) continue;
    VxFrameInfo& frame = f->second;
    if (frame.noacked_cnt_ == 0 || !frame.all_media_output_ || frame.nack_in_cnt_ == 0) continue;
    if (*budget == 0) break;
    auto& packets = frame.packets_;
    if (packets.empty()) continue;
    auto start = packets.begin();
    if (frame.last_forward_rtx_seq_) {
      auto it = packets.find(*frame.last_forward_rtx_seq_);
      if (it != packets.end()) start = it;
    }
    if (static_cast<uint32_t>(start->second.forward_quota_) <=
        static_cast<uint32_t>(start->second.forward_send_cnt_)) {
      ++start;
      if (start == packets.end()) start = packets.begin();
    }
    // Round robin: from the start to the end, then from the beginning up to it.
    auto it = start;
    do {
      if (it->second.ack_cnt_ == 0) {
        if (*budget == 0) break;
        total += visit(*it, *budget, now_ms);
      }
      ++it;
      if (it == packets.end()) it = packets.begin();
    } while (it != start);
  }
  return total;
}

}  // namespace vexa
