#include "src/vexa/nodes/network/bandwidth_estimation/frame_statistic.h"

#include <algorithm>

#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {
bool g_frame_statistic_verbose = false;
}  // namespace

#define VX_FRAME_DETAIL(text)                               \
  do {                                                      \
    if (g_frame_statistic_verbose) RTC_LOG(LS_INFO) << text; \
  } while (0)

VxFrameStatistic::VxFrameStatistic(const VXClock* clock) : clock_(clock) {
  frames_.max_load_factor(1.0f);
  frames_.rehash(8);
}

VxFrameStatistic::~VxFrameStatistic() {
  // The listener goes first, then the order, then the records with their packets.
  if (frame_sent_callback_) frame_sent_callback_ = nullptr;
  std::vector<uint64_t>().swap(frame_order_);
  frames_.clear();
}

void VxFrameStatistic::set_verbose(bool on) { g_frame_statistic_verbose = on; }

const VxFrameInfo* VxFrameStatistic::find_frame(uint64_t frame_id) const {
  auto it = frames_.find(frame_id);
  return it == frames_.end() ? nullptr : &it->second;
}

void VxFrameStatistic::on_media_packet_input(const RtpPacketFrameInfo& info, uint16_t seq,
                                             uint64_t size) {
  const int64_t now = NowMs();
  const uint64_t id = frame_id_of(info);
  VX_FRAME_DETAIL("frame: " << id << " seq: " << seq << " is_nack: false" << " input");
  auto found = frames_.find(id);
  if (found != frames_.end() && info.first_packet != 0) {
    const VxFrameInfo& old = found->second;
    VX_FRAME_DETAIL("frame: " << old.frame_id_ << "  will replace after waiting: "
                              << now - old.last_active_ms_ << " ms, " << ", noacked_cnt: "
                              << old.noacked_cnt_ << ", media_cnt: " << old.packets_.size()
                              << ", nacked_cnt: " << old.nacked_cnt_
                              << ", forwardrtx_cnt: " << old.forwardrtx_cnt_);
    RemoveFrame(id);
  }
  auto it = frames_.find(id);
  if (it == frames_.end()) {
    frame_order_.push_back(id);
    VxFrameInfo fresh;
    fresh.create_ms_ = now;
    fresh.frame_id_ = id;
    fresh.packets_.max_load_factor(1.0f);
    fresh.packets_.rehash(8);
    it = frames_.emplace(id, std::move(fresh)).first;
    VX_FRAME_DETAIL("frame: " << id << " first packet input");
  }
  VxFrameInfo& frame = it->second;
  if (info.first_packet != 0) frame.first_seq_ = seq;
  if (info.last_packet != 0) {
    frame.last_seq_ = seq;
    VX_FRAME_DETAIL("frame: " << id << " all media input, seq: " << frame.first_seq_ << "---"
                              << seq << " media_in_cnt: " << frame.packets_.size()
                              << " total_frame: " << frames_.size()
                              << " unacked_frame: " << unacked_frame_count_);
  }
  frame.last_active_ms_ = now;
  auto p = frame.packets_.find(seq);
  if (p == frame.packets_.end()) {
    VxPacketInfo packet;
    packet.input_ms_ = now;
    p = frame.packets_.emplace(seq, packet).first;
  }
  p->second.start_of_frame_ = info.first_packet != 0;
  p->second.end_of_frame_ = info.last_packet != 0;
  p->second.temporal_id_ = info.temporal_id;
  p->second.size_ = size;
}

void VxFrameStatistic::on_nack_packet_input(uint64_t frame_id, uint16_t seq) {
  VX_FRAME_DETAIL("frame: " << frame_id << " seq: " << seq << " is_nack: true" << " input");
  auto it = frames_.find(frame_id);
  if (it == frames_.end()) return;
  const int64_t now = NowMs();
  it->second.nack_in_cnt_ += 1;
  it->second.last_nack_in_ms_ = now;
  auto p = it->second.packets_.find(seq);
  if (p == it->second.packets_.end()) return;
  p->second.nack_in_cnt_ += 1;
  p->second.last_nack_in_ms_ = now;
}

void VxFrameStatistic::on_packet_send_out(uint64_t frame_id, uint16_t seq, int32_t out_type) {
  auto it = frames_.find(frame_id);
  if (it == frames_.end()) return;
  const int64_t now = NowMs();
  VxFrameInfo& frame = it->second;
  if (!frame.first_send_ms_) {
    unacked_frame_count_ += 1;
    frame.first_send_ms_ = now;
  }
  if (out_type == kOutNack) {
    frame.last_active_ms_ = now;
    frame.nacked_cnt_ += 1;
  } else if (out_type == kOutForward) {
    frame.forwardrtx_cnt_ += 1;
  } else {
    frame.last_active_ms_ = now;
  }
  VX_FRAME_DETAIL("frame: " << frame_id << " seq: " << seq << " out_type: " << out_type
                            << " is send_out");
  auto p = frame.packets_.find(seq);
  if (p == frame.packets_.end()) return;
  VxPacketInfo& packet = p->second;
  if (!packet.first_send_ms_) {
    packet.first_send_ms_ = now;
    frame.noacked_cnt_ += 1;
  }
  packet.last_send_ms_ = now;
  if (out_type == kOutNack) {
    packet.nack_send_cnt_ += 1;
    const int64_t delay =
        now - (packet.last_nack_resend_ms_ ? *packet.last_nack_resend_ms_ : *packet.first_send_ms_);
    nack_resend_delay_sum_ms_ += delay;
    nack_resend_count_ += 1;
    packet.last_nack_resend_ms_ = now;
    frame.last_nack_resend_ms_ = now;
  } else if (out_type == kOutForward) {
    packet.forward_send_cnt_ += 1;
    frame.last_forward_rtx_seq_ = seq;
  } else {
    frame.last_media_send_ms_ = now;
    frame.media_out_cnt_ += 1;
    if (out_type == kOutMedia && packet.end_of_frame_) frame_cnt_ += 1;
  }
  if (!rate_window_start_ms_) rate_window_start_ms_ = now;
  const int64_t period = now - *rate_window_start_ms_;
  if (period >= 1000) {
    frame_rate_ = static_cast<int32_t>(frame_cnt_ * 1000 / period);
    VX_FRAME_DETAIL("frame_cnt: " << frame_cnt_ << ", period_ms: " << period
                                  << ", frame_rate: " << *frame_rate_);
    frame_cnt_ = 1;
    rate_window_start_ms_ = now;
  }
  if (packet.end_of_frame_ && !frame.all_media_output_) {
    frame.all_media_output_ = true;
    VX_FRAME_DETAIL("frame: " << frame_id << " all media output, seq: " << frame.first_seq_
                              << "---" << frame.last_seq_.value_or(0)
                              << ", media_out_cnt: " << frame.media_out_cnt_
                              << ", total_frame: " << frames_.size()
                              << ", unacked_frame: " << unacked_frame_count_);
    if (frame_sent_callback_) {
      // Copied: the listener may drop this statistic or replace itself.
      FrameSentCallback listener = frame_sent_callback_;
      listener(frame_id);
    }
  }
}

void VxFrameStatistic::on_packet_acked(uint64_t frame_id, uint16_t seq) {
  auto it = frames_.find(frame_id);
  if (it == frames_.end()) return;
  VX_FRAME_DETAIL("frame: " << frame_id << " seq: " << seq << " is_acked");
  it->second.last_active_ms_ = NowMs();
  Complete(frame_id, seq);
}

void VxFrameStatistic::on_packet_removed(uint64_t frame_id, uint16_t seq) {
  VX_FRAME_DETAIL("frame: " << frame_id << " seq: " << seq << " is_removed");
  Complete(frame_id, seq);
}

void VxFrameStatistic::Complete(uint64_t frame_id, uint16_t seq) {
  auto it = frames_.find(frame_id);
  if (it == frames_.end()) return;
  VxFrameInfo& frame = it->second;
  auto p = frame.packets_.find(seq);
  if (p == frame.packets_.end()) {
    RTC_LOG(LS_ERROR) << "no packet found for seq: " << seq << " in frame: " << frame_id;
    return;
  }
  if (p->second.ack_cnt_ == 0 && p->second.first_send_ms_) frame.noacked_cnt_ -= 1;
  p->second.ack_cnt_ += 1;
  if (frame.noacked_cnt_ == 0 && frame.all_media_output_) {
    unacked_frame_count_ -= 1;
    if (g_frame_statistic_verbose) {
      const int64_t now = NowMs();
      const int64_t first = frame.first_send_ms_.value_or(0);
      const int temporal = frame.packets_.empty() ? 0 : frame.packets_.begin()->second.temporal_id_;
      RTC_LOG(LS_INFO) << "frame: " << frame_id << ", all_media_output cost_ms: "
                       << frame.last_media_send_ms_.value_or(0) - first
                       << ", all_acked cost_ms: " << now - first
                       << ", all cost_ms: " << now - frame.create_ms_
                       << ", media_cnt: " << frame.packets_.size()
                       << ", nacked_cnt: " << frame.nacked_cnt_
                       << ", forward_cnt: " << frame.forwardrtx_cnt_ << ", temp_id:" << temporal;
    }
    RemoveFrame(frame_id);
  }
}

void VxFrameStatistic::RemoveFrame(uint64_t frame_id) {
  auto pos = std::find(frame_order_.begin(), frame_order_.end(), frame_id);
  if (pos != frame_order_.end()) frame_order_.erase(pos);
  frames_.erase(frame_id);
}

uint32_t VxFrameStatistic::get_frame_rate() const {
  return frame_rate_ ? static_cast<uint32_t>(*frame_rate_) : kDefaultFrameRate;
}

void VxFrameStatistic::get_nack_resend_stats(uint32_t* delay_sum_ms, uint32_t* count) {
  const int64_t now = NowMs();
  if (now - resend_window_start_ms_ > 1000) {
    last_window_delay_sum_ms_ =
        nack_resend_count_ == 0 ? 0 : static_cast<int32_t>(nack_resend_delay_sum_ms_);
    last_window_resend_count_ = nack_resend_count_;
    nack_resend_delay_sum_ms_ = 0;
    nack_resend_count_ = 0;
    resend_window_start_ms_ = now;
  }
  if (delay_sum_ms != nullptr) *delay_sum_ms = static_cast<uint32_t>(last_window_delay_sum_ms_);
  if (count != nullptr) *count = static_cast<uint32_t>(last_window_resend_count_);
}

void VxFrameStatistic::count_unacked_frames(int64_t rtt_ms, uint32_t* frames,
                                            int32_t* packets) const {
  const int64_t now = NowMs();
  uint32_t frame_total = 0;
  int32_t packet_total = 0;
  for (const auto& [id, frame] : frames_) {
    if (frame.noacked_cnt_ == 0) continue;
    if (!(now - frame.last_nack_in_ms_ < 2 * std::max<int64_t>(rtt_ms, 20))) continue;
    if (!frame.all_media_output_) continue;
    if (!(now - frame.last_media_send_ms_.value_or(0) >= std::max<int64_t>(rtt_ms, 100))) continue;
    if (!(static_cast<uint32_t>(frame.nacked_cnt_) > static_cast<uint32_t>(frame.media_out_cnt_))) {
      continue;
    }
    ++frame_total;
    packet_total += frame.noacked_cnt_;
  }
  if (frames != nullptr) *frames = frame_total;
  if (packets != nullptr) *packets = packet_total;
}

#undef VX_FRAME_DETAIL

}  // namespace vexa
