#pragma once

// Guards one outgoing screen-content stream against piling new frames on top
// of frames still being repaired: when too many frames are held up by NACK
// traffic, with enough unacknowledged packets, under enough loss, it
// withdraws the permission to send new media and spends the pacer's byte
// budget on resending stored packets of those frames. No lock: the send-side
// congestion controller calls it under its own lock.

#include <cstdint>
#include <functional>
#include <memory>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/nodes/network/bandwidth_estimation/frame_statistic.h"

namespace vexa {

struct HistoryFrameCtlStats {
  int64_t pause_start_ms = 0;
  int64_t last_snapshot_ms = 0;
  int32_t pause_count = 0;
  uint32_t avg_nack_resend_delay_ms = 0;
  int32_t paused_ms = 0;
  int32_t unacked_frames = 0;
  int32_t unacked_packets = 0;
  int32_t paused_resend_size = 0;
  int32_t forward_rtx_size = 0;
  int32_t reserved = 0;
};

class VxHistoryFrameCtl {
 public:
  VxHistoryFrameCtl(const VXClock* clock, bool enabled,
                    std::shared_ptr<VxFrameStatistic> frame_statistic);

  void configure(int32_t notallowsend_min_unacked_packets, int32_t frame_unactive_ms,
                 bool pacerfree_forwardrtx, int32_t forwardrtx_limit_period_ms);
  void update_network(int64_t rtt_ms, float loss_ratio);
  bool allow_media_send();
  uint64_t resend_frames(uint64_t budget, const std::function<void(uint16_t)>& send);
  HistoryFrameCtlStats take_stats(int64_t now_ms);

  int32_t loss_level() const { return loss_level_; }
  // Frame threshold of a frame rate: rate x factor, kept within 2..15.
  static int32_t FrameThreshold(uint32_t frame_rate, float factor = 0.3f);
  // Forward-retransmission score of a packet (0..30).
  static uint32_t ForwardScore(const VxPacketInfo& packet, int64_t now_ms, int64_t rtt_ms,
                               int32_t limit_period_ms);

 private:
  int64_t NowMs() const { return clock_->now() / 1000000; }

  const VXClock* clock_;
  int64_t rtt_ms_ = 0;
  float loss_ratio_ = 0;
  int32_t loss_level_ = 1;
  float loss_threshold_ = 0.1f;
  std::shared_ptr<VxFrameStatistic> frame_statistic_;
  bool pacerfree_forwardrtx_ = false;
  int32_t frame_unactive_ms_ = 5000;
  int32_t forwardrtx_limit_period_ms_ = 2147483647;
  bool reported_allowed_ = true;
  bool allowed_ = true;
  float frame_rate_factor_ = 0.3f;
  int32_t notallowsend_min_unacked_packets_ = 20;
  int64_t pause_start_ms_ = 0;
  int64_t last_snapshot_ms_ = 0;
  int32_t pause_count_ = 0;
  uint32_t avg_nack_resend_delay_ms_ = 0;
  int32_t paused_ms_ = 0;
  int32_t unacked_frames_ = 0;
  int32_t unacked_packets_ = 0;
  int32_t paused_resend_size_ = 0;
  int32_t forward_rtx_size_ = 0;
  bool enabled_;
};

}  // namespace vexa
