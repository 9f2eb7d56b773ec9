#pragma once

#include <cstdint>

#include "webrtc/modules/rtp_rtcp/rtp_to_ntp_estimator.h"

namespace vexa {

// Audio/video lip sync: turns the two streams' capture-versus-receive
// difference into total audio and video delay targets, moved in bounded steps.
// Not synchronised: the owner calls it under its sync lock.
class StreamSynchronization {
 public:
  struct Measurement {
    uint32_t latest_timestamp = 0;
    int64_t latest_receive_time_ms = 0;
    webrtc::RtpToNtpEstimator rtp_to_ntp;
  };

  static constexpr int kMaxDeltaLimitMs = 10000;

  StreamSynchronization(uint32_t video_stream_id, uint32_t audio_stream_id, int min_delta_diff_ms,
                        int max_delta_ms);

  // How late video is against audio (ms); written even when out of bounds.
  bool MeasureRelativeDelay(const Measurement& audio, const Measurement& video, int audio_offset,
                            int video_offset, int* relative_delay_ms) const;
  // `video_target` holds the current video delay on entry; on success both
  // targets hold the new total delays.
  bool UpdateTargetDelays(int relative_delay_ms, int current_audio_delay_ms, int* audio_target_ms,
                          int* video_target_ms);
  void SetBaseTargetDelay(int target_ms);
  void SetDeltaLimits(int min_delta_diff_ms, int max_delta_ms);
  void SetLowDelayMode(bool on) { low_delay_mode_ = on; }
  void SetAllowAudioExtraDelay(bool allow) { audio_extra_delay_allowed_ = allow; }
  void EnableQuickSync(bool on) { quick_sync_ = on; }
  void SetQuickSyncBigDiff(int big_diff) { big_diff_ = big_diff != 0 ? 1 : 0; }

  int extra_audio_delay_ms() const { return extra_audio_delay_ms_; }
  int extra_video_delay_ms() const { return extra_video_delay_ms_; }

 private:
  int extra_video_delay_ms_ = 0;
  int last_video_delay_ms_ = 0;
  int extra_audio_delay_ms_ = 0;
  int last_audio_delay_ms_ = 0;
  const uint32_t video_stream_id_;
  const uint32_t audio_stream_id_;
  int base_target_delay_ms_ = 0;
  int avg_diff_ms_ = 0;
  int min_delta_diff_ms_;
  int max_delta_ms_;
  bool low_delay_mode_ = false;
  bool audio_extra_delay_allowed_ = true;
  bool quick_sync_ = false;
  int big_diff_ = 1;
};

}  // namespace vexa
