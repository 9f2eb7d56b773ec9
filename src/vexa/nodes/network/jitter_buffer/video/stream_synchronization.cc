#include "src/vexa/nodes/network/jitter_buffer/video/stream_synchronization.h"

#include <algorithm>
#include <cstdlib>

#include "src/vexa/base/quill_basic_log.h"

namespace vexa {

namespace {
constexpr int kMaxStepMs = 80;
constexpr int kQuickSyncMaxStepMs = 50;
constexpr int kFilterDeadBandMs = 30;
}  // namespace

StreamSynchronization::StreamSynchronization(uint32_t video_stream_id, uint32_t audio_stream_id,
                                             int min_delta_diff_ms, int max_delta_ms)
    : video_stream_id_(video_stream_id),
      audio_stream_id_(audio_stream_id),
      min_delta_diff_ms_(min_delta_diff_ms),
      max_delta_ms_(std::min(max_delta_ms, kMaxDeltaLimitMs)) {}

bool StreamSynchronization::MeasureRelativeDelay(const Measurement& audio,
                                                 const Measurement& video, int audio_offset,
                                                 int video_offset, int* relative_delay_ms) const {
  int64_t audio_capture_ms = 0;
  int64_t video_capture_ms = 0;
  if (!audio.rtp_to_ntp.Estimate(audio.latest_timestamp, &audio_capture_ms) ||
      audio_capture_ms < 0) {
    return false;
  }
  if (!video.rtp_to_ntp.Estimate(video.latest_timestamp, &video_capture_ms) ||
      video_capture_ms < 0) {
    return false;
  }
  const int32_t receive_diff =
      static_cast<int32_t>(video.latest_receive_time_ms - audio.latest_receive_time_ms);
  const int32_t capture_diff = static_cast<int32_t>(video_capture_ms - audio_capture_ms);
  *relative_delay_ms = receive_diff - capture_diff + audio_offset - video_offset;
  return *relative_delay_ms >= -max_delta_ms_ && *relative_delay_ms <= max_delta_ms_;
}

bool StreamSynchronization::UpdateTargetDelays(int relative_delay_ms, int current_audio_delay_ms,
                                               int* audio_target_ms, int* video_target_ms) {
  const int audio = current_audio_delay_ms;
  const int video = *video_target_ms;
  const int current_diff = video - audio + relative_delay_ms;
  if (video % 4 == 0) {
    VD_LOGD << "com_dly, A/V delay: " << audio << "/" << video
            << ", relative diff: " << relative_delay_ms << ", cur diff: " << current_diff
            << ", stream id: " << audio_stream_id_;
  }
  if (low_delay_mode_) {
    avg_diff_ms_ = (current_diff + 6 * avg_diff_ms_) / 7;
  } else {
    avg_diff_ms_ = (current_diff + 3 * avg_diff_ms_) / 4;
  }
  int step = avg_diff_ms_ / 2;
  const int base = base_target_delay_ms_;

  if (low_delay_mode_ || quick_sync_) {
    if (std::abs(avg_diff_ms_) < min_delta_diff_ms_) {
      // Relax toward the base instead.
      if (last_video_delay_ms_ <= base && last_audio_delay_ms_ <= base) return false;
      const int r = std::clamp(
          (std::max(extra_video_delay_ms_, extra_audio_delay_ms_) - base) / 10 + 5, 5, 80);
      extra_video_delay_ms_ = last_video_delay_ms_ = std::max(extra_video_delay_ms_ - r, base);
      extra_audio_delay_ms_ = last_audio_delay_ms_ = std::max(extra_audio_delay_ms_ - r, base);
      *video_target_ms = extra_video_delay_ms_;
      *audio_target_ms = extra_audio_delay_ms_;
      return true;
    }
  } else if (std::abs(avg_diff_ms_) < kFilterDeadBandMs ||
             (avg_diff_ms_ > 0 && avg_diff_ms_ < min_delta_diff_ms_)) {
    return false;
  }

  if (quick_sync_) {
    const int jump = std::max(big_diff_, static_cast<int>(1.5 * min_delta_diff_ms_));
    if (avg_diff_ms_ > jump && extra_audio_delay_ms_ < audio) {
      extra_video_delay_ms_ = last_video_delay_ms_ = std::max(last_video_delay_ms_ - 80, base);
      extra_audio_delay_ms_ = last_audio_delay_ms_ = audio;
    } else if (avg_diff_ms_ < -jump && extra_video_delay_ms_ < video) {
      extra_video_delay_ms_ = last_video_delay_ms_ = video;
      extra_audio_delay_ms_ = last_audio_delay_ms_ = std::max(last_audio_delay_ms_ - 80, base);
    }
  }

  step = std::clamp(step, -kMaxStepMs, kMaxStepMs);
  if (!quick_sync_) {
    avg_diff_ms_ = 0;
  } else {
    avg_diff_ms_ = static_cast<int>((avg_diff_ms_ - step) * 0.5);
    step = std::clamp(step, -kQuickSyncMaxStepMs, kQuickSyncMaxStepMs);
  }

  if (step > 0) {
    // Video is behind.
    if (extra_video_delay_ms_ > base) {
      extra_video_delay_ms_ -= step;
      extra_audio_delay_ms_ = base;
    } else if (audio_extra_delay_allowed_) {
      extra_audio_delay_ms_ += step;
      extra_video_delay_ms_ = base;
    }
  } else if (extra_audio_delay_ms_ > base) {
    if (audio_extra_delay_allowed_) {
      extra_audio_delay_ms_ += step;
      extra_video_delay_ms_ = base;
    }
  } else {
    extra_video_delay_ms_ -= step;
    extra_audio_delay_ms_ = base;
  }
  extra_video_delay_ms_ = std::max(extra_video_delay_ms_, base);

  int video_target = extra_video_delay_ms_ > base ? extra_video_delay_ms_
                                                  : (quick_sync_ ? base : last_video_delay_ms_);
  if (quick_sync_) video_target = std::max(video_target, last_video_delay_ms_ - 80);
  video_target = std::min(std::max(video_target, extra_video_delay_ms_), base + max_delta_ms_);

  int audio_target = extra_audio_delay_ms_ > base ? extra_audio_delay_ms_
                                                  : (quick_sync_ ? base : last_audio_delay_ms_);
  if (quick_sync_) audio_target = std::max(audio_target, last_audio_delay_ms_ - 80);
  audio_target = std::min(std::max(audio_target, extra_audio_delay_ms_), base + max_delta_ms_);

  if (quick_sync_) {
    extra_video_delay_ms_ = video_target;
    audio_target = std::min(audio_target, std::max(audio + 320, 4 * audio / 3));
    extra_audio_delay_ms_ = audio_target;
  }

  VD_LOGD << "com_dly, Sync video delay " << video_target << " for video stream "
          << video_stream_id_ << " and audio delay " << extra_audio_delay_ms_
          << " for audio stream " << audio_stream_id_
          << ", min_delta_diff_ms_: " << min_delta_diff_ms_;

  last_video_delay_ms_ = video_target;
  last_audio_delay_ms_ = audio_target;
  *video_target_ms = video_target;
  *audio_target_ms = audio_target;
  return true;
}

void StreamSynchronization::SetBaseTargetDelay(int target_ms) {
  const int delta = target_ms - base_target_delay_ms_;
  base_target_delay_ms_ = target_ms;
  extra_audio_delay_ms_ += delta;
  last_audio_delay_ms_ += delta;
  extra_video_delay_ms_ += delta;
  last_video_delay_ms_ += delta;
}

void StreamSynchronization::SetDeltaLimits(int min_delta_diff_ms, int max_delta_ms) {
  min_delta_diff_ms_ = min_delta_diff_ms;
  max_delta_ms_ = max_delta_ms;
}

}  // namespace vexa
