#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_frame_buffer2.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <utility>

#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/vx_thread.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_jitter_estimator.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_seq_num_util.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_vcm_timing.h"

namespace vexa::video_coding {

namespace {

constexpr int64_t kFrameBufferLtrPeriodMs = 3000;
constexpr int32_t kFrameBufferMaxSampleIntervalMs = 5000;

// Newer in 32-bit RTP timestamp order, equal values excluded.
bool FrameBufferTsNewer(uint32_t a, uint32_t b) { return AheadOf<uint32_t>(a, b); }

}  // namespace

VXNetFrameBuffer::VXNetFrameBuffer(const VXClock* clock, VXNetVCMJitterEstimator* jitter_estimator,
                                   VXNetVCMTiming* timing, RevFrameAckSender* frame_ack_sender)
    : decoded_frames_history_(8192),
      clock_(clock),
      jitter_estimator_(jitter_estimator),
      timing_(timing),
      inter_frame_delay_(clock->now() / 1000000),
      frame_ack_sender_(frame_ack_sender),
      arrival_window_(std::make_unique<IntervalWindow>()),
      render_window_(std::make_unique<IntervalWindow>()),
      decode_time_window_(150, clock) {}

VXNetFrameBuffer::~VXNetFrameBuffer() = default;

// ---------------------------------------------------------------------------
// Insertion and continuity.

int64_t VXNetFrameBuffer::InsertFrame(std::unique_ptr<VXNetEncodedFrame> frame,
                                      bool* became_continuous) {
  if (!frame) return -1;
  const uint16_t seq_num = frame->last_seq_num();
  // Declared before the lock: a dropped frame is destroyed after unlocking.
  std::unique_ptr<VXNetEncodedFrame> dropped;
  std::lock_guard<std::recursive_mutex> lock(crit_);
  const int64_t now = NowMs();
  int64_t last_continuous = last_continuous_frame_ ? last_continuous_frame_->picture_id : -1;
  const VXNetVideoLayerFrameId id = frame->id;
  const int pid = static_cast<int>(id.picture_id);
  const int sid = static_cast<int>(id.spatial_layer);

  if (!ValidReferences(*frame)) {
    VD_LOGW << "Frame with (picture_id:spatial_id) (" << pid << ":" << sid
            << ") has invalid frame references, dropping frame.";
    CountInsertDrop(network_stats_ ? &network_stats_->insert_invalid_count : nullptr);
    dropped = std::move(frame);
    return last_continuous;
  }

  if (ltr_enabled_) {
    std::shared_ptr<RTPVideoHeader> header = frame->GetRtpVideoHeader();
    if (header && header->generic_descriptor && header->generic_descriptor->frame_type == 2 &&
        !header->generic_descriptor->bit6_flag) {
      if (network_stats_ && frame->num_references > 0 &&
          static_cast<uint32_t>(frame->id.picture_id - frame->references[0]) > 1) {
        std::lock_guard<std::mutex> stats_lock(network_stats_->frame_buffer_mutex);
        network_stats_->ltr_gap_count.update(1);
      }
      last_ltr_frame_ms_ = now;
    }
  }

  if (frames_.size() >= kMaxFramesBuffered) {
    if (frame->is_keyframe()) {
      VD_LOGW << "Inserting keyframe (picture_id:spatial_id) (" << pid << ":" << sid
              << ") but buffer is full, clearing"
              << " buffer and inserting the frame.";
      ClearFramesAndHistory();
    } else {
      VD_LOGW << "Frame with (picture_id:spatial_id) (" << pid << ":" << sid
              << ") could not be inserted due to the frame "
              << "buffer being full, dropping frame.";
      CountInsertDrop(network_stats_ ? &network_stats_->insert_full_count : nullptr);
      dropped = std::move(frame);
      return last_continuous;
    }
  }

  std::shared_ptr<VXNetVideoLayerFrameId> last = decoded_frames_history_.GetLastDecodedFrameId();
  if (last && !(*last < id)) {
    const uint32_t last_ts = decoded_frames_history_.GetLastDecodedFrameTimestamp();
    if (frame->is_keyframe() && FrameBufferTsNewer(frame->rtp_timestamp_, last_ts)) {
      VD_LOGW << "A jump in picture id was detected, clearing buffer.";
      ClearFramesAndHistory();
      last_continuous = -1;
    } else {
      VD_LOGW << "Frame with (picture_id:spatial_id) (" << pid << ":" << sid
              << ") inserted after frame (" << static_cast<int>(last->picture_id) << ":"
              << static_cast<int>(last->spatial_layer)
              << ") was handed off for decoding, dropping frame.";
      CountInsertDrop(network_stats_ ? &network_stats_->insert_late_count : nullptr);
      dropped = std::move(frame);
      return last_continuous;
    }
  }

  // A clear above empties the history; the check reads it afresh.
  if (decoded_frames_history_.GetLastDecodedFrameId()) {
    const uint16_t last_seq = decoded_frames_history_.GetLastDecodedSeqNum();
    const uint32_t last_ts = decoded_frames_history_.GetLastDecodedFrameTimestamp();
    if (AheadOf<uint16_t>(seq_num, last_seq) &&
        FrameBufferTsNewer(last_ts, frame->rtp_timestamp_)) {
      const bool key = frame->is_keyframe();
      VD_LOGW << (key ? "Inserting keyframe (picture_id:spatial_id) ("
                      : "Inserting pframe (picture_id:spatial_id) (")
              << pid << ":" << sid << ") but timestamp is fail"
              << "(last_seq: " << last_seq << ", last_time: " << last_ts
              << "), (new_seq: " << seq_num << (key ? ", new_last_time: " : ", new_last_time:")
              << frame->rtp_timestamp_ << ") buffer and inserting the frame.";
      if (!key) {
        CountInsertDrop(network_stats_ ? &network_stats_->insert_late_count : nullptr);
        dropped = std::move(frame);
        return last_continuous;
      }
      ClearFramesAndHistory();
      last_continuous = -1;
    }
  }

  auto entry = frames_.try_emplace(id).first;
  if (entry->second.frame) {
    VD_LOGW << "Frame with (picture_id:spatial_id) (" << pid << ":" << sid
            << ") already inserted, dropping frame.";
    CountInsertDrop(network_stats_ ? &network_stats_->insert_invalid_count : nullptr);
    dropped = std::move(frame);
    return last_continuous;
  }

  if (!UpdateFrameInfoWithIncomingFrame(*frame, entry, now)) {
    CountInsertDrop(network_stats_ ? &network_stats_->insert_undecodable_count : nullptr);
    dropped = std::move(frame);
    return last_continuous;
  }

  const int32_t min_delay = frame->playout_delay_min_ms_;
  const int32_t max_delay = frame->playout_delay_max_ms_;
  timing_->SetMinDelayTargetMs(min_delay < 0 ? -1 : min_delay, false, large_delay_mode_);
  if (max_delay < 0) {
    timing_->SetMaxPlayoutDelayMs(-1);
    if (large_delay_mode_) timing_->SetMaxPlayoutDelayMs(100000);
  } else {
    timing_->SetMaxPlayoutDelayMs(max_delay);
  }

  if (!frame->WasRetransmitted()) {
    timing_->OnFrameTimestamp(frame->rtp_timestamp_, frame->ReceivedTime());
  }

  const uint32_t ts = frame->rtp_timestamp_;
  if (unwrapped_timestamp_ == -1) {
    unwrapped_timestamp_ = ts;
  } else {
    const uint32_t low = static_cast<uint32_t>(unwrapped_timestamp_);
    const int64_t d = static_cast<uint32_t>(ts - low);
    if (FrameBufferTsNewer(ts, low)) {
      unwrapped_timestamp_ += d;
    } else if (d != 0) {
      const int64_t back = unwrapped_timestamp_ + d - (int64_t{1} << 32);
      unwrapped_timestamp_ = back < 0 ? unwrapped_timestamp_ + d : back;
    }
  }

  if (change_frames_interval_) {
    if (!recent_timestamps_.empty() && unwrapped_timestamp_ > *recent_timestamps_.rbegin() + 90000) {
      recent_timestamps_.clear();
    }
    recent_timestamps_.insert(unwrapped_timestamp_);
    if (recent_timestamps_.size() > 10) recent_timestamps_.erase(recent_timestamps_.begin());
  }

  FrameInfo& info = entry->second;
  info.frame = std::move(frame);
  info.seq_num = seq_num;

  if (accumulation_limit_ms_ != 0 && frames_.begin()->second.frame) {
    buffered_receive_span_ms_ =
        info.frame->ReceivedTime() - frames_.begin()->second.frame->ReceivedTime();
  }

  if (info.num_missing_continuous == 0) {
    info.continuous = true;
    PropagateContinuity(entry);
    if (ltr_enabled_) SendLtrAck(entry);
    last_continuous = last_continuous_frame_ ? last_continuous_frame_->picture_id : -1;
    if (smooth_render_) SmoothingUpdate(info, now);
    if (network_stats_ && last_continuous_insert_ms_ > 0) {
      network_stats_->insert_interval_histogram.count(now - last_continuous_insert_ms_);
    }
    last_continuous_insert_ms_ = now;
    new_continuous_since_output_ = true;
    new_continuous_frame_event_.Set();
    if (became_continuous != nullptr) *became_continuous = true;
  }
  return last_continuous;
}

void VXNetFrameBuffer::CountInsertDrop(std::atomic<int64_t>* reason) {
  if (network_stats_ == nullptr) return;
  if (reason != nullptr) reason->fetch_add(1);
  network_stats_->insert_dropped_count.fetch_add(1);
}

bool VXNetFrameBuffer::ValidReferences(const VXNetEncodedFrame& frame) const {
  const size_t n = std::min(frame.num_references, VXNetEncodedFrame::kMaxFrameReferences);
  for (size_t i = 0; i < n; ++i) {
    if (frame.references[i] >= frame.id.picture_id) return false;
    for (size_t j = i + 1; j < n; ++j) {
      if (frame.references[i] == frame.references[j]) return false;
    }
  }
  return !(frame.inter_layer_predicted && frame.id.spatial_layer == 0);
}

bool VXNetFrameBuffer::UpdateFrameInfoWithIncomingFrame(const VXNetEncodedFrame& frame,
                                                        FrameMap::iterator info, int64_t now) {
  struct Dependency {
    VXNetVideoLayerFrameId id;
    bool continuous;
  };
  std::shared_ptr<VXNetVideoLayerFrameId> last = decoded_frames_history_.GetLastDecodedFrameId();
  std::vector<Dependency> pending;
  const size_t n = std::min(frame.num_references, VXNetEncodedFrame::kMaxFrameReferences);
  for (size_t i = 0; i < n; ++i) {
    const VXNetVideoLayerFrameId key{frame.references[i], frame.id.spatial_layer};
    if (last && !(*last < key)) {
      if (!decoded_frames_history_.WasDecoded(key)) {
        if (now > last_log_non_decoded_ms_ + 5000) {
          VD_LOGW << "Frame with (picture_id:spatial_id) (" << static_cast<int>(frame.id.picture_id)
                  << ":" << static_cast<int>(frame.id.spatial_layer)
                  << ") depends on a non-decoded frame more previous than"
                  << " the last decoded frame, dropping frame.";
          last_log_non_decoded_ms_ = now;
        }
        return false;
      }
      continue;
    }
    auto it = frames_.find(key);
    pending.push_back({key, it != frames_.end() && it->second.continuous});
  }
  if (frame.inter_layer_predicted) {
    const VXNetVideoLayerFrameId key{frame.id.picture_id,
                                     static_cast<uint8_t>(frame.id.spatial_layer - 1)};
    if (!last || *last != key) {
      auto it = frames_.find(key);
      pending.push_back({key, it != frames_.end() && it->second.continuous});
    }
  }
  info->second.num_missing_continuous = pending.size();
  info->second.num_missing_decodable = pending.size();
  for (const Dependency& dep : pending) {
    if (dep.continuous) --info->second.num_missing_continuous;
    frames_[dep.id].dependent_frames.push_back(frame.id);
  }
  return true;
}

void VXNetFrameBuffer::PropagateContinuity(FrameMap::iterator start) {
  std::deque<FrameMap::iterator> queue{start};
  while (!queue.empty()) {
    FrameMap::iterator entry = queue.front();
    queue.pop_front();
    if (!last_continuous_frame_ || *last_continuous_frame_ < entry->first) {
      last_continuous_frame_ = std::make_shared<VXNetVideoLayerFrameId>(entry->first);
    }
    for (const VXNetVideoLayerFrameId& dep_id : entry->second.dependent_frames) {
      auto dep = frames_.find(dep_id);
      if (dep == frames_.end()) continue;
      if (dep->second.num_missing_continuous > 0 && --dep->second.num_missing_continuous == 0) {
        dep->second.continuous = true;
        queue.push_back(dep);
      }
    }
  }
}

void VXNetFrameBuffer::PropagateDecodability(const FrameInfo& info) {
  for (const VXNetVideoLayerFrameId& dep_id : info.dependent_frames) {
    auto dep = frames_.find(dep_id);
    if (dep != frames_.end() && dep->second.num_missing_decodable > 0) {
      --dep->second.num_missing_decodable;
    }
  }
}

void VXNetFrameBuffer::ClearFramesAndHistory() {
  frames_.clear();
  last_continuous_frame_.reset();
  frames_to_decode_.clear();
  decoded_frames_history_.Clear();
  last_render_time_ms_ = 0;
  last_continuous_insert_ms_ = 0;
  last_render_key_ms_ = 0;
  arrival_window_->Reset();
  render_window_->Reset();
  recent_timestamps_.clear();
  ack_seq_num_ = 0;
  ack_picture_id_ = 0;
  ack_stream_index_ = 0;
  last_ack_ms_ = 0;
  last_ltr_frame_ms_ = 0;
  last_late_drop_ms_ = 0;
}

void VXNetFrameBuffer::Clear() {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  ClearFramesAndHistory();
}

void VXNetFrameBuffer::Start() {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  stopped_ = false;
}

void VXNetFrameBuffer::Stop() {
  {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    stopped_ = true;
  }
  new_continuous_frame_event_.Set();
}

void VXNetFrameBuffer::SetProtectionMode(int32_t mode) {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  protection_mode_ = mode;
}

void VXNetFrameBuffer::WithJitterEstimator(
    const std::function<void(VXNetVCMJitterEstimator*)>& fn) {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  fn(jitter_estimator_);
}

void VXNetFrameBuffer::UpdateRtt(int64_t rtt_ms) {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  jitter_estimator_->update_rtt(rtt_ms);
}

size_t VXNetFrameBuffer::Size() {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  return frames_.size();
}

void VXNetFrameBuffer::SetMaxSmoothDelay(int32_t ms) {
  max_smooth_delay_ = ms;
  std::lock_guard<std::recursive_mutex> lock(crit_);
  timing_->SetJitterDelayCapMs(ms);
}

void VXNetFrameBuffer::SetEnableLowDelayJitterMode(bool on) {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  low_delay_jitter_mode_ = on;
}

void VXNetFrameBuffer::SetJbHistoryMaxMs(int32_t ms) {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  jb_history_max_ms_ = ms;
  inter_frame_delay_.SetHistoryWindowMs(ms);
}

int64_t VXNetFrameBuffer::buffered_duration_ms() {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  return buffered_duration_ms_;
}

int32_t VXNetFrameBuffer::flexible_speed_mode() {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  return flexible_speed_mode_;
}

int32_t VXNetFrameBuffer::flexible_outputs(int32_t mode) {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  return mode >= 0 && mode < 3 ? flexible_outputs_[static_cast<size_t>(mode)] : 0;
}

// ---------------------------------------------------------------------------
// Release.

int64_t VXNetFrameBuffer::DecodeMargin() {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  int64_t margin = 10;
  if (output_since_last_call_) {
    const int64_t now = NowMs();
    decode_time_window_.add(static_cast<int32_t>(now) - static_cast<int32_t>(last_output_ms_));
    margin = std::max<int64_t>(1, decode_time_window_.average_within(2000) - 10);
    output_since_last_call_ = false;
  }
  return margin;
}

void VXNetFrameBuffer::Scan(bool next_frame, int64_t now, int64_t margin, bool keyframe_required,
                            std::vector<FrameMap::iterator>* chosen, ScanState* st) {
  const uint32_t last_decoded_ts = decoded_frames_history_.GetLastDecodedFrameTimestamp();
  auto it = frames_.begin();
  while (last_continuous_frame_ && it != frames_.end() && !(*last_continuous_frame_ < it->first)) {
    FrameInfo& info = it->second;
    if (!info.continuous || info.num_missing_decodable > 0 || !info.frame) {
      st->reasons |= 2;
      ++it;
      continue;
    }
    VXNetEncodedFrame* frame = info.frame.get();
    if (next_frame && large_delay_mode_ &&
        (last_output_ms_ == 0 || last_render_time_ms_ == 0 || last_decoded_ts == 0)) {
      const int32_t hold = std::max(100, timing_->ClampedCurrentDelayMs()) +
                           static_cast<int32_t>(frame->ReceivedTime()) -
                           static_cast<int32_t>(now);
      st->wait = std::max(0, hold);
      if (st->wait > 0) {
        chosen->clear();
        return;
      }
    }
    if (keyframe_required && !frame->is_keyframe()) {
      st->reasons |= 8;
      ++it;
      continue;
    }
    if (last_decoded_ts != 0 && FrameBufferTsNewer(last_decoded_ts, frame->rtp_timestamp_)) {
      st->reasons |= 4;
      ++it;
      continue;
    }
    if (frame->inter_layer_predicted) {
      st->reasons |= 8;
      ++it;
      continue;
    }
    std::vector<FrameMap::iterator> members{it};
    for (auto next = std::next(it);
         next != frames_.end() && next->first.picture_id == it->first.picture_id; ++next) {
      const FrameInfo& m = next->second;
      if (!m.continuous || !m.frame) break;
      if (m.num_missing_decodable > (m.frame->inter_layer_predicted ? 1u : 0u)) break;
      if (m.frame->rtp_timestamp_ != frame->rtp_timestamp_) {
        VD_LOGW << "Frames in a single superframe have different timestamps. Skipping "
                   "undecodable superframe.";
        break;
      }
      members.push_back(next);
    }
    if (!members.back()->second.frame->is_last_spatial_layer) {
      st->reasons |= 8;
      ++it;
      continue;
    }
    *chosen = members;

    if (frame->RenderTime() == -1 && !flexible_render_) {
      int64_t rt = timing_->ComputeRenderTimeMs(frame->rtp_timestamp_, now);
      if (low_delay_jitter_mode_) {
        rt = LowDelayRenderTime(rt, now);
        last_render_time_ms_ = rt;
      } else if (smooth_render_) {
        rt = SmoothRenderTime(rt, now);
        last_render_time_ms_ = rt;
      }
      frame->render_time_ms_ = rt;
    }
    buffered_duration_ms_ = BufferedDurationMs(now);
    target_delay_ms_ = timing_->TargetDelayMs();

    int64_t wait = 0;
    if (flexible_render_) {
      timing_->SetCurrentDelayMs(static_cast<int>(buffered_duration_ms_));
      const int64_t iv = FlexibleRenderIntervalMs(now, frame->rtp_timestamp_);
      const int64_t elapsed = now - last_output_ms_;
      if (next_frame) {
        st->credit_used = std::max<int64_t>(0, std::min(flexible_credit_ms_, iv - elapsed - margin));
        wait = iv - flexible_credit_ms_ - elapsed - margin;
      } else {
        wait = iv - elapsed - margin;
      }
      frame->render_time_ms_ = 0;
    } else {
      wait = timing_->WaitBudgetMs(frame->RenderTime(), now);
    }
    st->wait = wait;

    if (wait < -max_allowed_frame_delay_ && !change_frames_interval_) {
      const bool recent = RecentStart(now);
      const int64_t n = static_cast<int64_t>(frames_.size());
      const bool backlog = n > 50 && margin > 30 && n > (2 * timing_->TargetDelayMs()) / margin;
      if ((delayed_frames_render_ || flexible_render_ || frame->ltr_acked) && !recent &&
          !backlog) {
        st->late_accepted = true;
      } else if (!next_frame) {
        last_late_drop_ms_ = now;
        ++it;
        continue;
      } else if (large_delay_mode_) {
        st->late_accepted = true;
      } else if (drop_frames_) {
        st->reasons |= 1;
        last_late_drop_ms_ = now;
        if (frame->ltr_acked) st->ltr_late_skip = true;
        ++it;
        continue;
      }
    }

    if (change_frames_interval_) {
      int64_t adjusted = st->wait;
      if (AdjustChangeFramesInterval(frame, now, &adjusted, &paced_skip_)) {
        st->wait = adjusted;
        ++it;
        continue;
      }
      st->wait = adjusted;
    }
    return;
  }
}

void VXNetFrameBuffer::ApplyDelayedRender(int64_t now, int64_t margin, ScanState* st) {
  if (!delayed_frames_render_ || !st->late_accepted || change_frames_interval_ ||
      flexible_render_) {
    return;
  }
  int64_t iv = delayed_frame_render_interval_;
  if (iv == 0 && track_stats_ != nullptr) {
    iv = frames_.empty() ? 200 : target_delay_ms_ / static_cast<int64_t>(frames_.size());
    const double r = track_stats_->complete_frame_rate.rate(2000);
    iv = std::min<int64_t>({iv, r >= 2.0 ? static_cast<int64_t>(1000.0 / r) : 0, 200}) - margin;
  }
  if (st->wait < 0) st->wait = iv - (now - last_output_ms_);
}

int32_t VXNetFrameBuffer::NextFrame(int64_t max_wait_ms, std::unique_ptr<VXNetEncodedFrame>* out,
                                    bool keyframe_required) {
  int64_t now = NowMs();
  const int64_t latest = now + max_wait_ms;
  if (network_stats_ != nullptr && last_release_call_ms_ > 0) {
    const int32_t gap = static_cast<int32_t>(now) - static_cast<int32_t>(last_release_call_ms_);
    std::lock_guard<std::mutex> stats_lock(network_stats_->frame_buffer_mutex);
    network_stats_->release_call_gap_max.update(gap);
    network_stats_->release_call_gap_min.update(gap);
    network_stats_->release_call_gap_average.update(gap);
  }
  const int64_t margin = DecodeMargin();
  now = NowMs();

  std::unique_lock<std::recursive_mutex> lock(crit_);
  new_continuous_frame_event_.Reset();
  if (stopped_) return kStopped;

  ScanState st;
  bool ltr_late_skip = false;
  for (;;) {
    frames_to_decode_.clear();
    st = ScanState{};
    st.wait = max_wait_ms;
    Scan(true, now, margin, keyframe_required, &frames_to_decode_, &st);
    ltr_late_skip = ltr_late_skip || st.ltr_late_skip;
    ApplyDelayedRender(now, margin, &st);
    const int64_t wait = std::max<int64_t>(0, std::min(st.wait, latest - now));
    if (flexible_render_) {
      flexible_planned_wait_ms_ = wait;
      flexible_wait_start_ms_ = now;
    }
    const bool bypass = (flexible_render_ || delayed_frames_render_) && wait <= bypass_decode_wait_ms_;
    if (bypass) break;
    lock.unlock();
    const bool signalled = new_continuous_frame_event_.Wait(static_cast<int>(wait));
    lock.lock();
    if (!signalled) break;
    now = NowMs();
    new_continuous_frame_event_.Reset();
    if (stopped_) return kStopped;
  }

  const int64_t now3 = NowMs();
  if (flexible_render_) {
    flexible_credit_ms_ +=
        std::max<int64_t>(0, now3 - flexible_planned_wait_ms_ - flexible_wait_start_ms_) -
        st.credit_used;
  }
  if (frames_to_decode_.empty()) {
    const bool pace = delayed_frames_render_ || flexible_render_;
    const int32_t nap = bypass_decode_wait_ms_;
    lock.unlock();
    if (ltr_late_skip) return kLtrLateSkipped;
    // Retry only when the clock moved: a clock that stands still (a paused or
    // fake clock) would otherwise recurse without end.
    if (latest - now3 > 0 && now3 > now) {
      int64_t again = now3;
      if (pace) {
        VXThread::sleep_ms(nap);
        again = NowMs();
      }
      return NextFrame(latest - again, out, false);
    }
    lock.lock();
    last_release_call_ms_ = now;
    return kTimeout;
  }
  *out = HandOut(now3);
  if (network_stats_ != nullptr && st.reasons != 0) {
    for (size_t bit = 0; bit < network_stats_->skip_reason_counts.size(); ++bit) {
      network_stats_->skip_reason_counts[bit].fetch_add((st.reasons >> bit) & 1);
    }
  }
  return kFrameFound;
}

std::unique_ptr<VXNetEncodedFrame> VXNetFrameBuffer::HandOut(int64_t now3) {
  VXNetEncodedFrame* first = frames_to_decode_.front()->second.frame.get();
  const uint32_t first_ts = first->rtp_timestamp_;
  int64_t render = first->RenderTime();
  int64_t receive = first->ReceivedTime();
  if (HasBadRenderTiming(*first, now3)) {
    jitter_estimator_->reset();
    timing_->Reset();
    render = timing_->ComputeRenderTimeMs(first_ts, now3);
  }

  bool retransmitted = false;
  size_t size = 0;
  std::vector<std::unique_ptr<VXNetEncodedFrame>> taken;
  for (FrameMap::iterator member : frames_to_decode_) {
    std::unique_ptr<VXNetEncodedFrame> frame = std::move(member->second.frame);
    frame->render_time_ms_ = render == 0 ? now3 : render;
    retransmitted |= frame->WasRetransmitted();
    receive = std::max(receive, frame->ReceivedTime());
    size += frame->length_;
    PropagateDecodability(member->second);
    decoded_frames_history_.InsertDecoded(member->first, frame->rtp_timestamp_,
                                          member->second.seq_num);
    if (update_jitter_no_dec_frame_) {
      for (auto before = frames_.begin(); before != member; ++before) {
        const VXNetEncodedFrame* skipped = before->second.frame.get();
        if (skipped == nullptr || !HasBadRenderTiming(*skipped, now3)) continue;
        int64_t d = 0;
        if (inter_frame_delay_.CalculateDelay(skipped->rtp_timestamp_, &d, now3)) {
          jitter_estimator_->add_frame_sample(d, static_cast<uint32_t>(skipped->length_));
        }
      }
    }
    if (network_stats_ != nullptr) {
      const int64_t erased = std::distance(frames_.begin(), std::next(member));
      if (erased > 1) network_stats_->release_dropped_count.fetch_add(erased - 1);
    }
    frames_.erase(frames_.begin(), std::next(member));

    last_output_timestamp_ = frame->rtp_timestamp_;
    if (!paced_skip_) {
      last_paced_output_ms_ = now3;
      if (!buffer_delay_ewma_started_) {
        buffer_delay_ewma_started_ = true;
        buffer_delay_ewma_ms_ = now3 - receive;
      } else {
        buffer_delay_ewma_ms_ = (5 * (now3 - receive)) / 16 + (11 * buffer_delay_ewma_ms_) / 16;
      }
    }
    if (frame->composition_time_ms != 0) {
      if (frame->frame_type_ == 3) {
        composition_delay_ms_ = std::min<uint32_t>(frame->composition_time_ms, 200);
      } else {
        timing_->SetCompositionDelayMs(static_cast<int>(composition_delay_ms_));
      }
    }
    taken.push_back(std::move(frame));
  }
  frames_to_decode_.clear();

  int64_t delay = 0;
  if (low_delay_jitter_mode_) {
    if (retransmitted) jitter_estimator_->on_frame_nacked();
    if (inter_frame_delay_.CalculateDelay(first_ts, &delay, receive)) {
      jitter_estimator_->add_frame_sample(delay, static_cast<uint32_t>(size));
    }
    timing_->SetJitterDelayMs(jitter_estimator_->get_jitter_estimate(1.0));
    timing_->AdjustCurrentDelay(render, now3);
    const int32_t s = SmoothDelayMs();
    if (s >= smooth_threshold_) timing_->SetMinTargetDelayMs(s);
  } else if (!retransmitted) {
    if (inter_frame_delay_.CalculateDelay(first_ts, &delay, receive)) {
      jitter_estimator_->add_frame_sample(delay, static_cast<uint32_t>(size));
    }
    const double multiplier = smooth_render_ ? 1.0 : (protection_mode_ == 3 ? 0.0 : 1.0);
    timing_->SetJitterDelayMs(jitter_estimator_->get_jitter_estimate(multiplier));
    timing_->AdjustCurrentDelay(render, now3);
  }

  std::unique_ptr<VXNetEncodedFrame> out =
      taken.size() == 1 ? std::move(taken.front()) : CombineAndDeleteFrames(std::move(taken));
  timing_->StepMinDelayRamp();

  if (low_delay_jitter_mode_) {
    const int64_t gap = now3 - last_output_ms_;
    if (StallThresholdMs() < gap && gap < 10000) {
      jitter_estimator_->on_stall(static_cast<double>(gap), timing_->ClampedCurrentDelayMs());
    }
  }
  if (last_output_ms_ > 0 && flexible_speed_mode_ >= 0 && flexible_speed_mode_ < 3) {
    int32_t& count = flexible_outputs_[static_cast<size_t>(flexible_speed_mode_)];
    count = (count + 1) % 10000;
  }
  if (network_stats_ != nullptr && last_output_ms_ > 0) {
    network_stats_->output_interval_histogram.count(now3 - last_output_ms_);
    network_stats_->flexible_normal_count = flexible_outputs_[0];
    network_stats_->flexible_accelerate_count = flexible_outputs_[1];
    network_stats_->flexible_decelerate_count = flexible_outputs_[2];
    network_stats_->buffered_duration_ms = static_cast<int32_t>(buffered_duration_ms_);
    network_stats_->target_delay_ms = static_cast<int32_t>(target_delay_ms_);
  }
  last_output_ms_ = now3;
  last_release_call_ms_ = now3;
  flexible_base_timestamp_ = out->rtp_timestamp_;
  output_since_last_call_ = true;
  if (first_output_ms_ == 0) first_output_ms_ = now3;
  new_continuous_since_output_ = false;
  return out;
}

std::unique_ptr<VXNetEncodedFrame> VXNetFrameBuffer::CombineAndDeleteFrames(
    std::vector<std::unique_ptr<VXNetEncodedFrame>> frames) {
  std::unique_ptr<VXNetEncodedFrame> first = std::move(frames.front());
  const VXNetEncodedFrame& last = *frames.back();
  size_t total = 0;
  for (const auto& f : frames) {
    if (f) total += f->length_;
  }
  total += first->length_;
  const size_t first_length = first->length_;
  first->GrowBitstream(total);
  first->id.spatial_layer = last.id.spatial_layer;
  first->spatial_index_ = last.id.spatial_layer;
  first->timing_ms_[5] = last.timing_ms_[5];
  first->timing_ms_[7] = last.timing_ms_[7];
  size_t offset = first_length;
  for (size_t i = 1; i < frames.size(); ++i) {
    const VXNetEncodedFrame& f = *frames[i];
    if (f.length_ > 0 && f.data() != nullptr) {
      std::memcpy(first->mutable_data() + offset, f.data(), f.length_);
    }
    offset += f.length_;
  }
  first->length_ = total;
  return first;
}

int64_t VXNetFrameBuffer::TimeToNextFrame(int64_t max_wait_ms, bool keyframe_required) {
  int64_t now = NowMs();
  const int64_t latest = now + max_wait_ms;
  const int64_t margin = DecodeMargin();
  now = NowMs();
  std::lock_guard<std::recursive_mutex> lock(crit_);
  if (stopped_) return 0;
  ScanState st;
  st.wait = max_wait_ms;
  std::vector<FrameMap::iterator> chosen;
  Scan(false, now, margin, keyframe_required, &chosen, &st);
  ApplyDelayedRender(now, margin, &st);
  const int64_t w = std::max<int64_t>(0, std::min(st.wait, latest - now));
  if (!flexible_render_ && !delayed_frames_render_) return w;
  return w > bypass_decode_wait_ms_ ? w : 0;
}

bool VXNetFrameBuffer::HasBadRenderTiming(const VXNetEncodedFrame& frame, int64_t now) {
  const int64_t render = frame.RenderTime();
  if (render == 0) return false;
  if (render < 0) return true;
  const int64_t bound = large_delay_mode_ ? 30000 : 10000;
  const int64_t gap = std::llabs(render - now);
  if (gap > bound) {
    VD_LOGW << "A frame about to be decoded is out of the configured "
            << "delay bounds (" << static_cast<int32_t>(gap) << " > " << bound
            << "). Resetting the video jitter buffer.";
    return true;
  }
  if (timing_->TargetDelayMs() > bound) {
    VD_LOGW << "The video target delay has grown larger than " << bound << " ms.";
    return true;
  }
  return false;
}

int64_t VXNetFrameBuffer::SmoothRenderTime(int64_t rt, int64_t now) {
  if (now > rt) return rt;
  const int64_t c = StallThresholdMs();
  const int64_t last = last_render_time_ms_;
  if (last <= 0) return rt;
  return rt - last > c ? last + c : rt;
}

int64_t VXNetFrameBuffer::LowDelayRenderTime(int64_t rt, int64_t now) {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  const int64_t c = StallThresholdMs();
  const int64_t n = static_cast<int64_t>(jitter_estimator_->get_frame_rate() + 0.5);
  const int64_t t = timing_->ClampedCurrentDelayMs();
  const double f = jitter_estimator_->expected_frame_interval_ms();
  const int64_t m = static_cast<int64_t>(f * 0.4 + 0.5);
  const int64_t lo = last_output_ms_;
  int64_t r = rt;
  int64_t cc = c;
  if (last_render_time_ms_ > 0 && n > 1 && rt - last_render_time_ms_ > n * c) {
    r = rt - (n - 1) * c;
    if (r <= now) r = rt;
  } else {
    if (f > 10 && f < static_cast<double>(c)) {
      const double k = static_cast<double>(t) / f;
      int64_t cnt = 0;
      for (const auto& [id, info] : frames_) {
        if (info.continuous) ++cnt;
      }
      if (static_cast<double>(cnt) + 0.5 < k && k > 3 && cnt > 0.999) {
        const double x = static_cast<double>(t) / static_cast<double>(cnt) - f;
        if (jb_history_max_ms_ < 1) {
          rt = static_cast<int64_t>(std::min({x, f, 40.0}) + 0.5 + static_cast<double>(rt));
        } else {
          const int64_t y = static_cast<int64_t>(x + 0.5 + static_cast<double>(rt));
          const double z = std::min(static_cast<double>(c) * 0.6, f * 1.7);
          rt = std::max(rt, std::min(y, static_cast<int64_t>(static_cast<double>(lo) + z)));
        }
      }
    }
    cc = now - lo > c + 50 ? std::max<int64_t>(c, stall_threshold_ * 9 / 10) : c;
    r = (lo > 0 && n > 1 && rt - lo > cc) ? lo + cc : rt;
  }
  if (r - lo < m && m < cc && frames_.size() < 20) r = lo + m;
  return std::max(r, now);
}

int64_t VXNetFrameBuffer::BufferedDurationMs(int64_t now) {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  int64_t age = 0;
  int64_t acc = 0;
  bool first = true;
  uint32_t prev_ts = 0;
  for (auto it = frames_.begin();
       last_continuous_frame_ && it != frames_.end() && !(*last_continuous_frame_ < it->first);
       ++it) {
    const FrameInfo& info = it->second;
    if (!info.continuous || !info.frame) continue;
    const uint32_t ts = info.frame->rtp_timestamp_;
    age = std::max(age, std::max<int64_t>(0, now - info.frame->FirstPacketReceivedTime()));
    if (first) {
      const int64_t e = now - last_output_ms_;
      const uint32_t step = ts - flexible_base_timestamp_;
      if (e < 10000 && step < 900001u) {
        const int64_t span = std::min<int64_t>(step / 90, max_frame_interval_ms_);
        acc = std::max<int64_t>(0, std::max(e, span) - frame_interval_ms_);
      } else {
        acc = 0;
      }
      first = false;
    } else {
      acc += std::min<int64_t>(static_cast<uint32_t>(ts - prev_ts) / 90, max_frame_interval_ms_);
    }
    prev_ts = ts;
  }
  buffered_duration_ms_ = std::max(acc, age);
  return buffered_duration_ms_;
}

int64_t VXNetFrameBuffer::FlexibleRenderIntervalMs(int64_t now, uint32_t ts) {
  (void)now;
  const float b = static_cast<float>(buffered_duration_ms_);
  const float t = static_cast<float>(target_delay_ms_);
  const float dt = static_cast<float>(static_cast<uint32_t>(ts - flexible_base_timestamp_) / 90);
  int64_t iv = 0;
  if (t < 10) {
    flexible_speed_mode_ = 0;
    return 0;
  }
  if (b > t * accelerate_threshold_) {
    flexible_speed_mode_ = 1;
    const float ratio = std::max(0.5f, std::min(b / t, accelerate_max_ratio_));
    iv = static_cast<int64_t>(dt / ratio);
  } else if (b < t * decelerate_threshold_) {
    flexible_speed_mode_ = 2;
    if (decelerate_min_ratio_ < 0.1f) return 0;
    if (!new_continuous_since_output_) return max_frame_interval_ms_;
    const float ratio = std::max(0.1f, std::max(b / t, decelerate_min_ratio_));
    return std::min(static_cast<int64_t>(dt / ratio), max_frame_interval_ms_);
  } else {
    flexible_speed_mode_ = 0;
    iv = static_cast<int64_t>(dt);
  }
  return std::min(std::max(iv, min_frame_interval_ms_), max_frame_interval_ms_);
}

bool VXNetFrameBuffer::AdjustChangeFramesInterval(VXNetEncodedFrame* frame, int64_t now,
                                                  int64_t* wait, bool* paced_skip) {
  const bool recent = RecentStart(now);
  const int32_t r =
      track_stats_ ? static_cast<int32_t>(track_stats_->assembled_frame_rate.rate(2000)) : 0;
  uint64_t fps = 0;
  if (recent_timestamps_.size() >= 10) {
    const uint64_t span =
        static_cast<uint64_t>(*recent_timestamps_.rbegin() - *recent_timestamps_.begin());
    if (span > 0) fps = recent_timestamps_.size() * 90000u / span;
  }
  const int32_t ivt = fps > 0 ? static_cast<int32_t>(1000.0 / static_cast<double>(fps)) : 0;
  const int64_t dt = last_output_timestamp_ < 1
                         ? 0
                         : (static_cast<int64_t>(frame->rtp_timestamp_) - last_output_timestamp_) / 90;
  const int64_t dk = frame->frame_type_ == 3 ? 0 : dt;
  const int32_t since = static_cast<int32_t>(now) - static_cast<int32_t>(last_output_ms_);
  const int32_t ivr = r < 1 ? 0 : 1000 / r;
  const int32_t iv = std::max(ivt, ivr);

  int64_t extra = 0;
  const int32_t cd = timing_->ClampedCurrentDelayMs();
  const int64_t n = static_cast<int64_t>(frames_.size());
  if (iv != 0 && cd / iv != n - 1) {
    extra = (cd - (n - 1) * iv) / 5;
  } else if (cd < iv) {
    extra = (cd - buffer_delay_ewma_ms_) / 5;
  }
  int64_t target = dk + (ivt < ivr ? ivr - ivt : 0) + extra;
  const int32_t w0 = static_cast<int32_t>(*wait);

  const float factor = min_frame_interval_factor_;
  if (factor != 0) {
    const double floor_ms = static_cast<double>(dk) * factor;
    if (last_output_timestamp_ != 0 && static_cast<double>(target) < floor_ms) {
      target = static_cast<int64_t>(floor_ms);
    }
    if (*wait >= 0 && static_cast<double>(since + *wait) < floor_ms) {
      *wait = static_cast<int64_t>(floor_ms - since);
    }
  }
  if (*wait >= 0 && iv != 0 && cd / iv < n && iv * 1.3 < static_cast<double>(since + *wait)) {
    *wait = static_cast<int64_t>(iv * 1.3 - since);
  }
  if (w0 < -max_allowed_frame_delay_ && fps >= 4 && !recent) {
    *wait = std::min<int64_t>(StallThresholdMs(), target) - since;
    const double thr = *paced_skip ? skip_frame_min_delay_ * 0.2 : skip_frame_min_delay_;
    const int64_t k = *paced_skip ? 2 : 5;
    const bool is_last = last_continuous_frame_ && *last_continuous_frame_ == frame->id;
    if (iv != 0 && static_cast<double>(iv * n - cd) > thr && n > k && !is_last) {
      *wait = 0;
      if (skip_frames_ && now - last_paced_output_ms_ < iv / 2) {
        frame->render_skip = true;
        *paced_skip = true;
      }
      return true;
    }
  }
  *paced_skip = false;
  return false;
}

// ---------------------------------------------------------------------------
// Smoothing statistics.

void VXNetFrameBuffer::SmoothingUpdate(const FrameInfo& info, int64_t now) {
  const VXNetEncodedFrame& frame = *info.frame;
  const int64_t key = change_frames_interval_
                          ? static_cast<int64_t>(frame.rtp_timestamp_ / 90u)
                          : timing_->EstimatedLocalTimeMs(frame.rtp_timestamp_, now);
  const int32_t arrival =
      last_continuous_insert_ms_ < 1
          ? 0
          : static_cast<int32_t>(std::min<int64_t>(now - last_continuous_insert_ms_,
                                                   kFrameBufferMaxSampleIntervalMs));
  AddInterval(arrival_window_.get(), arrival, now);
  if (key != -1) {
    const int32_t render =
        last_render_key_ms_ < 1
            ? 0
            : static_cast<int32_t>(
                  std::min<int64_t>(key - last_render_key_ms_, kFrameBufferMaxSampleIntervalMs));
    AddInterval(render_window_.get(), render, key);
    last_render_key_ms_ = key;
  }
  const int32_t d = SmoothDelayMs();
  if (d >= smooth_threshold_) timing_->SetMinTargetDelayMs(d);
  if (frame.times_nacked > 1) jitter_estimator_->on_frame_nacked();
}

void VXNetFrameBuffer::AddInterval(IntervalWindow* w, int32_t interval, int64_t time) {
  const int64_t now = NowMs();
  int32_t dropped = 0;
  while (w->count > 0 && dropped < w->count &&
         w->ring[static_cast<size_t>(w->start)].time < now - smooth_win_size_ + 1) {
    w->start = (w->start + 1) % kIntervalWindowSize;
    --w->count;
    ++dropped;
  }
  w->ring[static_cast<size_t>((w->start + w->count) % kIntervalWindowSize)] = {time, interval};
  if (w->count == kIntervalWindowSize) {
    w->start = (w->start + 1) % kIntervalWindowSize;
  } else {
    ++w->count;
  }
  const IntervalSample& oldest = w->ring[static_cast<size_t>(w->start)];
  const IntervalSample& newest =
      w->ring[static_cast<size_t>((w->start + w->count - 1) % kIntervalWindowSize)];
  const int64_t span = newest.time - oldest.time;
  if (w->count > 0 && span > 500) {
    w->frames_per_second = static_cast<int32_t>((span / 2 + int64_t{w->count} * 1000) / span);
    if (w->frames_per_second > 0) w->mean_interval = 1000 / w->frames_per_second;
    int32_t max_interval = 0;
    int64_t sum = 0;
    int32_t n = 0;
    for (int32_t i = 0; i < w->count; ++i) {
      const int32_t v = w->ring[static_cast<size_t>((w->start + i) % kIntervalWindowSize)].value;
      max_interval = std::max(max_interval, v);
      if (v > 15 && v < w->mean_interval) {
        sum += v;
        ++n;
      }
    }
    w->max_interval = max_interval;
    if (w->count - n < 3) w->max_interval = (w->mean_interval + w->max_interval) / 2;
    if (n > 2 && (sum / n) * 3 / 2 < w->mean_interval && w->count * 3 / 4 < n) {
      w->mean_interval = static_cast<int32_t>(sum / n);
    }
  } else {
    w->frames_per_second = 0;
    w->mean_interval = 0;
    w->max_interval = 0;
  }
}

int32_t VXNetFrameBuffer::StallThresholdMs() {
  const int32_t t = stall_threshold_ * 9 / 10;
  if (low_delay_jitter_mode_) {
    const int32_t floor_ms = std::max(
        190, static_cast<int32_t>(jitter_estimator_->expected_frame_interval_ms() * 1.2 + 0.5));
    return std::min(t, floor_ms);
  }
  if (static_cast<uint32_t>(render_window_->max_interval - 1) < 399u &&
      static_cast<uint32_t>(render_window_->mean_interval - 1) < 199u && stall_threshold_ > 200) {
    return 200;
  }
  return t;
}

int32_t VXNetFrameBuffer::SmoothDelayMs() {
  const int32_t c = StallThresholdMs();
  int32_t d = 0;
  if (!low_delay_jitter_mode_) {
    const IntervalWindow& a = *arrival_window_;
    const IntervalWindow& r = *render_window_;
    const int32_t da = a.max_interval - c / 2 - (c < a.mean_interval ? 0 : a.mean_interval);
    const int32_t dr = r.max_interval - (c < r.mean_interval ? 0 : r.mean_interval) - c / 2;
    d = std::max(da, dr);
  } else {
    const double f = jitter_estimator_->expected_frame_interval_ms();
    d = static_cast<int32_t>(timing_->RawTargetDelayMs() -
                             (c + std::min(static_cast<double>(c), f)) * 0.5);
    if (ltr_enabled_) d -= 10;
    timing_->UpdateLowDelayOffset(-d);
  }
  d = std::min(d, max_smooth_delay_);
  return d < 1 ? 0 : d;
}

// ---------------------------------------------------------------------------
// Long-term-reference acknowledgement.

void VXNetFrameBuffer::SendLtrAck(FrameMap::iterator entry) {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  const int64_t now = NowMs();
  if (now >= last_ltr_frame_ms_ + kFrameBufferLtrPeriodMs) return;
  VXNetEncodedFrame* frame = entry->second.frame.get();
  const uint32_t last_ts = decoded_frames_history_.GetLastDecodedFrameTimestamp();
  if (last_ts != 0 && FrameBufferTsNewer(last_ts, frame->rtp_timestamp_)) {
    VD_LOGW << "+++Timestamp is old,curent stamp=" << frame->rtp_timestamp_
            << ",last_decoded_frame_timestamp=last_decoded_frame_timestamp";
    return;
  }
  std::vector<uint16_t> ids;
  uint16_t seq_num = 0;
  for (auto it = entry; it != frames_.end(); ++it) {
    if (it->first.picture_id < 0 || !it->second.continuous) continue;
    ids.push_back(static_cast<uint16_t>(it->first.picture_id & 0xFFF));
    seq_num = it->second.seq_num;
  }
  if (ids.empty()) return;
  std::shared_ptr<RTPVideoHeader> header = frame->GetRtpVideoHeader();
  const int32_t stream_index = header ? header->simulcast_index : 0;
  if (frame_ack_sender_ != nullptr) {
    frame_ack_sender_->SendFrameAckUpTo(seq_num, 0, now - ltr_event_ms_ < 1000, ids, stream_index);
  }
  if (network_stats_ != nullptr) {
    {
      std::lock_guard<std::mutex> stats_lock(network_stats_->frame_buffer_mutex);
      network_stats_->ltr_ack_count.update(1);
    }
    network_stats_->last_acked_picture_id = ids.back();
  }
  last_ack_ms_ = now;
  ack_seq_num_ = seq_num;
  ack_picture_id_ = ids.back();
  ack_stream_index_ = stream_index;
  frame->ltr_acked = true;
}

void VXNetFrameBuffer::ResendLtrAck() {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  const int64_t now = NowMs();
  if (now >= last_ltr_frame_ms_ + kFrameBufferLtrPeriodMs ||
      decoded_frames_history_.GetLastDecodedFrameTimestamp() == 0) {
    return;
  }
  const int32_t f = static_cast<int32_t>(jitter_estimator_->expected_frame_interval_ms());
  int32_t i = std::max(
      std::min(static_cast<int32_t>((f + ltr_jitter_ms_) * jb_request_ltr_multi_factor_), 200), f);
  const int64_t s = now - ltr_event_ms_;
  if (s >= 10001 && s <= 20000) {
    i += 100;
  } else if (s >= 20001 && s <= 30000) {
    i += 200;
  } else if (s > 30000) {
    i += 300;
  }
  int32_t j = jitter_estimator_->get_jitter_estimate(1.0) / 4;
  if (s > 10000) j *= 2;
  i = std::max(i, j);
  i = std::max(std::min(i, jb_request_max_threshold_ms_),
               static_cast<int32_t>(f * jb_request_min_ltr_multi_factor_));
  if (last_ack_ms_ < 1 || last_ack_ms_ + i <= now) {
    last_ack_ms_ = now;
    if (frame_ack_sender_ != nullptr) {
      frame_ack_sender_->SendFrameAckUpTo(ack_seq_num_, 1, s < 1000, {ack_picture_id_},
                                          ack_stream_index_);
    }
    if (network_stats_ != nullptr) {
      std::lock_guard<std::mutex> stats_lock(network_stats_->frame_buffer_mutex);
      network_stats_->ltr_ack_count.update(1);
      network_stats_->ltr_repeat_count.update(1);
    }
  }
}

void VXNetFrameBuffer::UpdateLtrJitter(int64_t jitter_ms) {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  const double v = static_cast<double>(jitter_ms);
  ltr_jitter_ms_ += (v - ltr_jitter_ms_) * (v > ltr_jitter_ms_ ? 0.9 : 0.2);
}

bool VXNetFrameBuffer::InLtrPeriod() const {
  return NowMs() < last_ltr_frame_ms_ + kFrameBufferLtrPeriodMs;
}

bool VXNetFrameBuffer::UseNormalWait() {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  const int64_t now = NowMs();
  return !(now < last_ltr_frame_ms_ + kFrameBufferLtrPeriodMs &&
           decoded_frames_history_.GetLastDecodedFrameTimestamp() != 0 &&
           last_late_drop_ms_ + kFrameBufferLtrPeriodMs < now);
}

}  // namespace vexa::video_coding
