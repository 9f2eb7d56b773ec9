#include "src/vexa/nodes/network/bandwidth_estimation/history_frame_ctl.h"

#include <algorithm>
#include <utility>

#include "webrtc/rtc_base/logging.h"

namespace vexa {

VxHistoryFrameCtl::VxHistoryFrameCtl(const VXClock* clock, bool enabled,
                                     std::shared_ptr<VxFrameStatistic> frame_statistic)
    : clock_(clock), frame_statistic_(std::move(frame_statistic)), enabled_(enabled) {}

void VxHistoryFrameCtl::configure(int32_t notallowsend_min_unacked_packets,
                                  int32_t frame_unactive_ms, bool pacerfree_forwardrtx,
                                  int32_t forwardrtx_limit_period_ms) {
  notallowsend_min_unacked_packets_ = notallowsend_min_unacked_packets;
  frame_unactive_ms_ = frame_unactive_ms;
  pacerfree_forwardrtx_ = pacerfree_forwardrtx;
  forwardrtx_limit_period_ms_ = forwardrtx_limit_period_ms;
  RTC_LOG(LS_ERROR) << "history frame ctl notallowsend_min_unacked_packets:"
                    << notallowsend_min_unacked_packets_
                    << " pacerfree_forwardrtx:" << (pacerfree_forwardrtx_ ? 1 : 0)
                    << " frame_unactive_ms:" << frame_unactive_ms_
                    << " forwardrtx_limit_period_ms:" << forwardrtx_limit_period_ms_;
}

void VxHistoryFrameCtl::update_network(int64_t rtt_ms, float loss_ratio) {
  rtt_ms_ = rtt_ms;
  loss_ratio_ = loss_ratio;
  const double loss = loss_ratio;
  loss_level_ = loss < 0.2 ? 1 : (loss >= 0.4 ? 3 : 2);
}

int32_t VxHistoryFrameCtl::FrameThreshold(uint32_t frame_rate, float factor) {
  int32_t threshold = static_cast<int32_t>(static_cast<float>(frame_rate) * factor);
  if (threshold >= 15) threshold = 15;
  if (threshold < 2) threshold = 2;
  return threshold;
}

bool VxHistoryFrameCtl::allow_media_send() {
  if (!enabled_) return true;
  const int64_t now = NowMs();
  uint32_t frames = 0;
  int32_t packets = 0;
  frame_statistic_->count_unacked_frames(rtt_ms_, &frames, &packets);
  const int32_t threshold = FrameThreshold(frame_statistic_->get_frame_rate(), frame_rate_factor_);
  allowed_ = static_cast<int64_t>(frames) <= threshold ||
             packets <= notallowsend_min_unacked_packets_ || loss_ratio_ <= loss_threshold_;
  if (allowed_ != reported_allowed_) {
    if (!allowed_) {
      pause_count_ += 1;
      pause_start_ms_ = now;
    } else {
      if (pause_start_ms_ != 0) paused_ms_ += static_cast<int32_t>(now - pause_start_ms_);
      pause_start_ms_ = 0;
    }
    RTC_LOG(LS_INFO) << "allow media send changeto:" << (allowed_ ? 1 : 0)
                     << " unacked_frames:" << frames << " unacked_packets:" << packets
                     << " loss:" << static_cast<double>(loss_ratio_) << " rtt:" << rtt_ms_;
    reported_allowed_ = allowed_;
  }
  return allowed_;
}

uint32_t VxHistoryFrameCtl::ForwardScore(const VxPacketInfo& packet, int64_t now_ms,
                                         int64_t rtt_ms, int32_t limit_period_ms) {
  const int64_t reference = packet.first_send_ms_ ? *packet.first_send_ms_ : packet.input_ms_;
  if (now_ms - reference >= limit_period_ms) return 0;
  uint32_t score = 0;
  if (now_ms - packet.last_nack_in_ms_ < 2 * std::max<int64_t>(rtt_ms, 20)) {
    const int64_t age = packet.first_send_ms_ ? now_ms - *packet.first_send_ms_ : 0;
    score = static_cast<uint32_t>(std::clamp<int64_t>(age / 100, 0, 10));
  }
  const uint32_t n = static_cast<uint32_t>(packet.nack_in_cnt_);
  if (n > 2) score += n * (n - 1) / 2;
  return std::min<uint32_t>(score, 30);
}

uint64_t VxHistoryFrameCtl::resend_frames(uint64_t budget,
                                          const std::function<void(uint16_t)>& send) {
  if (frame_statistic_->empty() || !enabled_) return 0;
  const int64_t now = NowMs();
  const bool allowed = allow_media_send();
  uint64_t bytes = 0;
  if (!allowed) {
    const int64_t periods[3] = {std::max<int64_t>(rtt_ms_, 100), std::min<int64_t>(rtt_ms_, 100),
                                0};
    for (int64_t period : periods) {
      auto paused_rule = [&](VxFrameStatistic::PacketEntry& entry, uint64_t& left,
                             int64_t at_ms) -> uint64_t {
        VxPacketInfo& packet = entry.second;
        const int64_t since = at_ms - packet.last_send_ms_.value_or(0);
        const bool due = since > period;
        if (packet.ack_cnt_ > 0 || !packet.first_send_ms_) return 0;
        if (!due && !(static_cast<uint32_t>(packet.forward_quota_) >
                      static_cast<uint32_t>(packet.forward_send_cnt_))) {
          return 0;
        }
        if (due) packet.forward_quota_ += loss_level_;
        const int32_t count = std::max(packet.forward_quota_ - packet.forward_send_cnt_, 0);
        uint64_t used = 0;
        for (int32_t i = 0; i < count; ++i) {
          if (left < packet.size_) {
            left = 0;
            break;
          }
          send(entry.first);
          paused_resend_size_ += static_cast<int32_t>(packet.size_);
          left -= packet.size_;
          used += packet.size_;
        }
        return used;
      };
      bytes += frame_statistic_->resend_pending_frames(&budget, now, paused_rule);
    }
  } else if (pacerfree_forwardrtx_) {
    for (uint8_t layer = 0; layer < 4 && budget != 0; ++layer) {
      auto forward_rule = [&](VxFrameStatistic::PacketEntry& entry, uint64_t& left,
                              int64_t at_ms) -> uint64_t {
        VxPacketInfo& packet = entry.second;
        if (packet.temporal_id_ != layer) return 0;
        const uint32_t score = ForwardScore(packet, at_ms, rtt_ms_, forwardrtx_limit_period_ms_);
        if (static_cast<uint32_t>(packet.forward_send_cnt_) >= score) return 0;
        if (left < packet.size_) {
          left = 0;
          return 0;
        }
        send(entry.first);
        forward_rtx_size_ += static_cast<int32_t>(packet.size_);
        left -= packet.size_;
        return packet.size_;
      };
      bytes += frame_statistic_->resend_pending_frames(&budget, now, forward_rule);
    }
  }
  return bytes;
}

HistoryFrameCtlStats VxHistoryFrameCtl::take_stats(int64_t now_ms) {
  if (pause_start_ms_ != 0) {
    paused_ms_ += static_cast<int32_t>(now_ms - pause_start_ms_);
    pause_start_ms_ = now_ms;
  }
  uint32_t frames = 0;
  int32_t packets = 0;
  frame_statistic_->count_unacked_frames(rtt_ms_, &frames, &packets);
  unacked_frames_ = static_cast<int32_t>(frames);
  unacked_packets_ = packets;
  uint32_t sum = 0;
  uint32_t count = 0;
  frame_statistic_->get_nack_resend_stats(&sum, &count);
  avg_nack_resend_delay_ms_ = count == 0 ? 0 : sum / count;

  HistoryFrameCtlStats stats;
  stats.pause_start_ms = pause_start_ms_;
  stats.last_snapshot_ms = last_snapshot_ms_;
  stats.pause_count = pause_count_;
  stats.avg_nack_resend_delay_ms = avg_nack_resend_delay_ms_;
  stats.paused_ms = paused_ms_;
  stats.unacked_frames = unacked_frames_;
  stats.unacked_packets = unacked_packets_;
  stats.paused_resend_size = paused_resend_size_;
  stats.forward_rtx_size = forward_rtx_size_;
  pause_count_ = 0;
  paused_ms_ = 0;
  unacked_frames_ = 0;
  unacked_packets_ = 0;
  paused_resend_size_ = 0;
  forward_rtx_size_ = 0;
  last_snapshot_ms_ = now_ms;
  return stats;
}

}  // namespace vexa
