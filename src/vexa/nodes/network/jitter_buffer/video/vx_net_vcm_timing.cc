#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_vcm_timing.h"

#include <algorithm>
#include <vector>

namespace vexa {

namespace {
constexpr int64_t kVXTimingDecodeWindowMs = 10000;
constexpr int kVXTimingIgnoredDecodeSamples = 5;
constexpr int kVXTimingDefaultMaxPlayoutMs = 10000;
}  // namespace

void VXNetVCMTiming::DecodeTimeFilter::Add(int decode_ms, int64_t now_ms) {
  if (ignored_ < kVXTimingIgnoredDecodeSamples) {
    ++ignored_;
    return;
  }
  samples_.emplace_back(now_ms, decode_ms);
  while (!samples_.empty() && now_ms - samples_.front().first > kVXTimingDecodeWindowMs) {
    samples_.pop_front();
  }
}

int VXNetVCMTiming::DecodeTimeFilter::Percentile95() const {
  if (samples_.empty()) return 0;
  std::vector<int> values;
  values.reserve(samples_.size());
  for (const auto& s : samples_) values.push_back(s.second);
  const size_t index = (values.size() - 1) * 95 / 100;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index),
                   values.end());
  return values[index];
}

VXNetVCMTiming::VXNetVCMTiming(const VXClock* clock, VXNetVCMTiming* master)
    : clock_(clock), decode_filter_(std::make_unique<DecodeTimeFilter>()) {
  if (master != nullptr) {
    estimator_ = master->estimator_;
  } else {
    master_ = true;
    estimator_ = new VXNetTimestampExtrapolator(clock_->now() / 1000000);
  }
}

VXNetVCMTiming::~VXNetVCMTiming() {
  if (master_) delete estimator_;
}

int VXNetVCMTiming::ClampCurrent() const {
  return std::min(std::max(current_delay_ms_, min_playout_delay_ms_), max_playout_delay_ms_);
}

int VXNetVCMTiming::TargetDelayLocked() const {
  if (fixed_target_enabled_) return std::max(fixed_target_delay_ms_, min_playout_delay_ms_);
  const int base = jitter_delay_ms_ + render_delay_ms_ + DecodeTimeLocked();
  const int target = low_delay_jitter_mode_ ? min_target_delay_ms_
                                            : std::max(min_target_delay_ms_, base);
  return std::max(target, min_playout_delay_ms_);
}

int64_t VXNetVCMTiming::ComputeRenderTimeMs(uint32_t rtp_ts, int64_t now_ms) {
  std::lock_guard<std::mutex> guard(lock_);
  if (min_playout_delay_ms_ == 0 && max_playout_delay_ms_ == 0 && direct_mode_) return 0;
  int64_t t = estimator_->extrapolate_local_time(rtp_ts);
  if (t == -1) t = now_ms;
  if (low_delay_jitter_mode_) {
    t = static_cast<int64_t>(static_cast<double>(std::min(t, now_ms + 50)) - low_delay_offset_ms_);
  } else {
    t = std::min(t, now_ms);
  }
  clamped_current_delay_ms_ = ClampCurrent();
  return t + clamped_current_delay_ms_;
}

int64_t VXNetVCMTiming::WaitBudgetMs(int64_t render_time_ms, int64_t now_ms) {
  std::lock_guard<std::mutex> guard(lock_);
  return render_time_ms - render_delay_ms_ - DecodeTimeLocked() - now_ms;
}

bool VXNetVCMTiming::ReadTimings(int* last_decode_ms, int* decode_ms, int* current_delay_ms,
                                 int* target_delay_ms, int* jitter_delay_ms,
                                 int* min_playout_delay_ms, int* render_delay_ms) {
  std::lock_guard<std::mutex> guard(lock_);
  *last_decode_ms = last_decode_ms_;
  *decode_ms = DecodeTimeLocked();
  *current_delay_ms = clamped_current_delay_ms_;
  *target_delay_ms = TargetDelayLocked();
  *jitter_delay_ms = jitter_delay_ms_;
  *min_playout_delay_ms = min_playout_delay_ms_;
  *render_delay_ms = render_delay_ms_;
  return num_decoded_frames_ > 0;
}

void VXNetVCMTiming::OnFrameTimestamp(uint32_t rtp_ts, int64_t last_packet_time_ms) {
  std::lock_guard<std::mutex> guard(lock_);
  estimator_->update(last_packet_time_ms, rtp_ts);
}

int64_t VXNetVCMTiming::EstimatedLocalTimeMs(uint32_t rtp_ts, int64_t now_ms) {
  std::lock_guard<std::mutex> guard(lock_);
  int64_t t = estimator_->extrapolate_local_time(rtp_ts);
  if (low_delay_jitter_mode_) {
    const int64_t clock_now = clock_->now() / 1000000;
    t = static_cast<int64_t>(static_cast<double>(std::min(t, clock_now + 50)) -
                             low_delay_offset_ms_);
  }
  return std::min(t, now_ms);
}

void VXNetVCMTiming::SetJitterDelayMs(int v) {
  std::lock_guard<std::mutex> guard(lock_);
  if (v == jitter_delay_ms_) return;
  jitter_delay_ms_ = direct_mode_ ? v : std::min(v, jitter_delay_cap_ms_);
  if (current_delay_ms_ == 0) current_delay_ms_ = jitter_delay_ms_;
}

void VXNetVCMTiming::AdjustCurrentDelay(int64_t render_time_ms, int64_t actual_decode_time_ms) {
  std::lock_guard<std::mutex> guard(lock_);
  const int target = TargetDelayLocked();
  const int64_t delayed =
      actual_decode_time_ms - render_time_ms + DecodeTimeLocked() + render_delay_ms_;
  if (delayed < 0) return;
  if (!smooth_render_ && !low_delay_jitter_mode_) {
    if (current_delay_ms_ + delayed > target) {
      current_delay_ms_ = target;
    } else {
      current_delay_ms_ += static_cast<int>(delayed);
    }
    return;
  }
  int64_t step = 30;
  if (last_smooth_update_ms_ > 0) {
    step = static_cast<int64_t>(static_cast<float>(actual_decode_time_ms - last_smooth_update_ms_) *
                                smooth_step_factor_);
    step = std::min<int64_t>(step, 200);
  }
  last_smooth_update_ms_ = actual_decode_time_ms;
  if (target > current_delay_ms_) {
    current_delay_ms_ += static_cast<int>(
        std::min<int64_t>(step, std::max<int64_t>(target - current_delay_ms_, delayed)));
  } else if (gradual_decrease_) {
    current_delay_ms_ -= static_cast<int>(
        std::min<int64_t>(step >> 2, current_delay_ms_ - target));
  } else {
    current_delay_ms_ = target;
  }
}

void VXNetVCMTiming::SetMinTargetDelayMs(int v) {
  std::lock_guard<std::mutex> guard(lock_);
  if (v == min_target_delay_ms_) return;
  min_target_delay_ms_ = v;
  if (current_delay_ms_ == 0) current_delay_ms_ = v;
}

void VXNetVCMTiming::SetCurrentDelayMs(int v) {
  std::lock_guard<std::mutex> guard(lock_);
  current_delay_ms_ = v;
  clamped_current_delay_ms_ = ClampCurrent();
}

int VXNetVCMTiming::TargetDelayMs() {
  std::lock_guard<std::mutex> guard(lock_);
  return TargetDelayLocked();
}

int VXNetVCMTiming::RawTargetDelayMs() {
  std::lock_guard<std::mutex> guard(lock_);
  return jitter_delay_ms_ + render_delay_ms_ + DecodeTimeLocked();
}

int VXNetVCMTiming::ClampedCurrentDelayMs() {
  std::lock_guard<std::mutex> guard(lock_);
  clamped_current_delay_ms_ = ClampCurrent();
  return clamped_current_delay_ms_;
}

void VXNetVCMTiming::Reset() {
  std::lock_guard<std::mutex> guard(lock_);
  estimator_->reset(clock_->now() / 1000000);
  decode_filter_ = std::make_unique<DecodeTimeFilter>();
  render_delay_ms_ = 10;
  min_playout_delay_ms_ = 0;
  jitter_delay_ms_ = 0;
  current_delay_ms_ = 0;
  prev_frame_timestamp_ = 0;
  was_reset_ = true;
}

void VXNetVCMTiming::StepMinDelayRamp() {
  std::lock_guard<std::mutex> guard(lock_);
  const int steps = quick_sync_mode_ ? quick_sync_steps_ : 10;
  if (ramp_step_count_ >= steps) {
    ramp_phase_ = 1;
    return;
  }
  bool changed = false;
  if (ramp_phase_ == 0 && initial_min_delay_ms_ != 0 && steps > 0) {
    ramp_base_ms_ += initial_min_delay_ms_ / steps;
    changed = true;
  } else if (ramp_phase_ == 1 && ramp_base_ms_ != min_delay_target_ms_ && steps > 0) {
    ramp_base_ms_ += ramp_delta_ms_ / steps;
    changed = true;
  }
  if (changed) {
    min_playout_delay_ms_ = ramp_base_ms_;
    if (quick_sync_mode_) min_playout_delay_ms_ = std::max(min_playout_delay_ms_, sync_min_delay_ms_);
  }
  ++ramp_step_count_;
}

void VXNetVCMTiming::UpdateLowDelayOffset(double x) {
  std::lock_guard<std::mutex> guard(lock_);
  if (x < -0.001) {
    low_delay_offset_ms_ = 0;
    return;
  }
  const double y = x > 0 ? std::min(x, 90.0) : 0.01;
  low_delay_offset_ms_ += (y - low_delay_offset_ms_) * 0.5;
}

void VXNetVCMTiming::SetCompositionDelayMs(int v) {
  std::lock_guard<std::mutex> guard(lock_);
  composition_delay_ms_ = v;
}

void VXNetVCMTiming::SetJitterDelayCapMs(int v) {
  std::lock_guard<std::mutex> guard(lock_);
  jitter_delay_cap_ms_ = v;
}

std::shared_ptr<TimingFrameInfo> VXNetVCMTiming::TimingFrameInfoSnapshot() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!timing_frame_info_) return nullptr;
  return std::make_shared<TimingFrameInfo>(*timing_frame_info_);
}

int VXNetVCMTiming::SyncDelayMs() {
  std::lock_guard<std::mutex> guard(lock_);
  if (gradual_decrease_) return ClampCurrent() + composition_delay_ms_;
  return TargetDelayLocked() + composition_delay_ms_;
}

void VXNetVCMTiming::SetMinPlayoutLocked(int v, bool force) {
  if (force) {
    min_playout_delay_ms_ = v;
    return;
  }
  min_playout_delay_ms_ = std::max(v, ramp_base_ms_);
  if (quick_sync_mode_) min_playout_delay_ms_ = std::max(min_playout_delay_ms_, sync_min_delay_ms_);
}

void VXNetVCMTiming::SetSyncMinDelayMs(int v, bool force) {
  std::lock_guard<std::mutex> guard(lock_);
  sync_min_delay_ms_ = v;
  SetMinPlayoutLocked(v, force);
}

void VXNetVCMTiming::SetMinPlayoutDelayMs(int v, bool force) {
  std::lock_guard<std::mutex> guard(lock_);
  SetMinPlayoutLocked(v, force);
}

void VXNetVCMTiming::SetMaxPlayoutDelayMs(int v) {
  std::lock_guard<std::mutex> guard(lock_);
  if (v == -1 || v < 0 || (v == 0 && !direct_mode_)) {
    max_playout_delay_ms_ = kVXTimingDefaultMaxPlayoutMs;
  } else {
    max_playout_delay_ms_ = v;
  }
}

void VXNetVCMTiming::SetMinDelayTargetMs(int target, bool remember, bool immediate) {
  std::lock_guard<std::mutex> guard(lock_);
  int v = target;
  if (v == -1) {
    v = std::max(initial_min_delay_ms_, remembered_min_delay_ms_) + 3;
    if (v == 0) v = 5;
  } else if (v == 0) {
    return;
  }
  if (v == min_delay_target_ms_) return;
  min_delay_target_ms_ = v;
  ramp_delta_ms_ = v - ramp_base_ms_;
  if (immediate) {
    min_playout_delay_ms_ = v;
    ramp_base_ms_ = v;
    ramp_delta_ms_ = 0;
  }
  if (remember) remembered_min_delay_ms_ = v;
  ramp_step_count_ = 0;
  ramp_phase_ = 1;
}

int VXNetVCMTiming::RememberedMinDelayMs() {
  std::lock_guard<std::mutex> guard(lock_);
  return remembered_min_delay_ms_;
}
int VXNetVCMTiming::MinPlayoutDelayMs() {
  std::lock_guard<std::mutex> guard(lock_);
  return min_playout_delay_ms_;
}
int VXNetVCMTiming::MaxPlayoutDelayMs() {
  std::lock_guard<std::mutex> guard(lock_);
  return max_playout_delay_ms_;
}
int VXNetVCMTiming::MinDelayTargetMs() {
  std::lock_guard<std::mutex> guard(lock_);
  return min_delay_target_ms_;
}
bool VXNetVCMTiming::WasReset() {
  std::lock_guard<std::mutex> guard(lock_);
  return was_reset_;
}
void VXNetVCMTiming::ClearResetFlag() {
  std::lock_guard<std::mutex> guard(lock_);
  was_reset_ = false;
}
void VXNetVCMTiming::SetFixedTargetDelayMs(int v) {
  std::lock_guard<std::mutex> guard(lock_);
  fixed_target_delay_ms_ = v;
}
void VXNetVCMTiming::SetInitialMinDelayMs(int v) {
  std::lock_guard<std::mutex> guard(lock_);
  initial_min_delay_ms_ = v;
}
void VXNetVCMTiming::SetDirectMode(bool on) {
  std::lock_guard<std::mutex> guard(lock_);
  direct_mode_ = on;
}
void VXNetVCMTiming::SetChangeFramesInterval(bool on) {
  change_frames_interval_ = on;
  std::lock_guard<std::mutex> guard(lock_);
  estimator_->set_restore_skew(on);
}
void VXNetVCMTiming::SetExtrapolationLimitMs(int v) {
  std::lock_guard<std::mutex> guard(lock_);
  estimator_->set_max_extra_delay(v);
}
void VXNetVCMTiming::ReportDecodeTime(uint32_t rtp_ts, int decode_time_ms, int64_t now_ms) {
  (void)rtp_ts;
  std::lock_guard<std::mutex> guard(lock_);
  decode_filter_->Add(decode_time_ms, now_ms);
  last_decode_ms_ = decode_time_ms;
  ++num_decoded_frames_;
}
void VXNetVCMTiming::StoreTimingFrameInfo(const TimingFrameInfo& info) {
  std::lock_guard<std::mutex> guard(lock_);
  timing_frame_info_ = std::make_shared<TimingFrameInfo>(info);
}
void VXNetVCMTiming::SetRenderDelayMs(int v) {
  std::lock_guard<std::mutex> guard(lock_);
  render_delay_ms_ = v;
}
int VXNetVCMTiming::DecodeTimeMs() {
  std::lock_guard<std::mutex> guard(lock_);
  return DecodeTimeLocked();
}
int VXNetVCMTiming::CurrentDelayMs() {
  std::lock_guard<std::mutex> guard(lock_);
  return current_delay_ms_;
}
double VXNetVCMTiming::LowDelayOffsetMs() {
  std::lock_guard<std::mutex> guard(lock_);
  return low_delay_offset_ms_;
}

void VXNetVCMTiming::StepCurrentDelayByTimestamp(uint32_t rtp_ts) {
  std::lock_guard<std::mutex> guard(lock_);
  const int target = TargetDelayLocked();
  if (current_delay_ms_ == 0) {
    current_delay_ms_ = target;
  } else if (target != current_delay_ms_) {
    int64_t diff_ts = static_cast<int64_t>(rtp_ts) - static_cast<int64_t>(prev_frame_timestamp_);
    if (rtp_ts < 65535 && prev_frame_timestamp_ > 4294901760u) diff_ts += int64_t{1} << 32;
    const int64_t max_change = 100 * diff_ts / 90000;
    if (max_change <= 0) return;
    const int64_t delta = std::clamp<int64_t>(target - current_delay_ms_, -max_change, max_change);
    current_delay_ms_ += static_cast<int>(delta);
  }
  prev_frame_timestamp_ = rtp_ts;
}

}  // namespace vexa
