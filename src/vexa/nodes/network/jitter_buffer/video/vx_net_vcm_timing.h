#pragma once

// Video timing of one received stream: maps a frame's 90 kHz RTP timestamp
// to the local time it is expected complete and adds the current playout
// delay, which follows a target built from the jitter delay, render delay and
// decode time within the minimum and maximum playout delays; audio/video
// synchronisation, ramps, a fixed target and a low-delay offset act on it.
//
// Thread: any. All operations but the plain flag and number setters take the
// timing's lock.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/base/vx_net_timestamp_extrapolator.h"

namespace vexa {

// Timing record of one frame; stored and passed whole.
struct TimingFrameInfo {
  uint32_t rtp_timestamp = 0;
  int64_t capture_time_ms = -1;
  int64_t encode_start_ms = -1;
  int64_t encode_finish_ms = -1;
  int64_t packetization_finish_ms = -1;
  int64_t pacer_exit_ms = -1;
  int64_t network_timestamp_ms = -1;
  int64_t network2_timestamp_ms = -1;
  int64_t receive_start_ms = -1;
  int64_t receive_finish_ms = -1;
  int64_t decode_start_ms = -1;
  int64_t decode_finish_ms = -1;
  int64_t render_time_ms = -1;
  uint8_t flags = 255;
};

class VXNetVCMTiming {
 public:
  // Without `master` the timing owns its RTP-to-local-time estimator.
  VXNetVCMTiming(const VXClock* clock, VXNetVCMTiming* master = nullptr);
  virtual ~VXNetVCMTiming();
  VXNetVCMTiming(const VXNetVCMTiming&) = delete;
  VXNetVCMTiming& operator=(const VXNetVCMTiming&) = delete;

  virtual int64_t ComputeRenderTimeMs(uint32_t rtp_ts, int64_t now_ms);
  virtual int64_t WaitBudgetMs(int64_t render_time_ms, int64_t now_ms);
  virtual bool ReadTimings(int* last_decode_ms, int* decode_ms, int* current_delay_ms,
                           int* target_delay_ms, int* jitter_delay_ms, int* min_playout_delay_ms,
                           int* render_delay_ms);

  void OnFrameTimestamp(uint32_t rtp_ts, int64_t last_packet_time_ms);
  int64_t EstimatedLocalTimeMs(uint32_t rtp_ts, int64_t now_ms);
  void SetJitterDelayMs(int v);
  void AdjustCurrentDelay(int64_t render_time_ms, int64_t actual_decode_time_ms);
  void SetMinTargetDelayMs(int v);
  void SetCurrentDelayMs(int v);
  int TargetDelayMs();
  int RawTargetDelayMs();
  int ClampedCurrentDelayMs();
  void Reset();
  void StepMinDelayRamp();
  void UpdateLowDelayOffset(double x);
  void SetCompositionDelayMs(int v);
  void SetJitterDelayCapMs(int v);
  std::shared_ptr<TimingFrameInfo> TimingFrameInfoSnapshot();

  int SyncDelayMs();
  void SetSyncMinDelayMs(int v, bool force);
  void SetMinDelayTargetMs(int target, bool remember, bool immediate);
  int RememberedMinDelayMs();
  int MinPlayoutDelayMs();
  int MaxPlayoutDelayMs();
  int MinDelayTargetMs();
  bool WasReset();
  void ClearResetFlag();
  void SetFixedTargetDelayMs(int v);
  void SetMinPlayoutDelayMs(int v, bool force);
  void SetMaxPlayoutDelayMs(int v);
  void SetInitialMinDelayMs(int v);
  void SetDirectMode(bool on);
  void SetSmoothRender(bool on) { smooth_render_ = on; }
  void SetLowDelayJitterMode(bool on) { low_delay_jitter_mode_ = on; }
  void SetGradualDecrease(bool on) { gradual_decrease_ = on; }
  void SetQuickSyncMode(bool on) { quick_sync_mode_ = on; }
  void SetQuickSyncSteps(int v) { quick_sync_steps_ = v; }
  void SetSmoothStepFactor(float v) { smooth_step_factor_ = v; }
  void SetChangeFramesInterval(bool on);
  void SetExtrapolationLimitMs(int v);
  void SetFixedTargetEnabled(bool on) { fixed_target_enabled_ = on; }
  bool smooth_render() const { return smooth_render_; }
  bool fixed_target_enabled() const { return fixed_target_enabled_; }

  void ReportDecodeTime(uint32_t rtp_ts, int decode_time_ms, int64_t now_ms);
  void StoreTimingFrameInfo(const TimingFrameInfo& info);
  void SetRenderDelayMs(int v);
  int DecodeTimeMs();
  void StepCurrentDelayByTimestamp(uint32_t rtp_ts);
  int CurrentDelayMs();
  double LowDelayOffsetMs();

 private:
  // 95th percentile of the decode times of the last 10 s; the first five
  // reports are ignored.
  class DecodeTimeFilter {
   public:
    void Add(int decode_ms, int64_t now_ms);
    int Percentile95() const;

   private:
    std::deque<std::pair<int64_t, int>> samples_;
    int ignored_ = 0;
  };

  int TargetDelayLocked() const;
  int DecodeTimeLocked() const { return decode_filter_ ? decode_filter_->Percentile95() : 0; }
  void SetMinPlayoutLocked(int v, bool force);
  int ClampCurrent() const;

  const VXClock* clock_;
  std::mutex lock_;
  bool master_ = false;
  VXNetTimestampExtrapolator* estimator_ = nullptr;
  std::unique_ptr<DecodeTimeFilter> decode_filter_;
  int render_delay_ms_ = 10;
  int min_playout_delay_ms_ = 0;
  int max_playout_delay_ms_ = 10000;
  int jitter_delay_ms_ = 0;
  int min_target_delay_ms_ = 0;
  int current_delay_ms_ = 0;
  int clamped_current_delay_ms_ = 0;
  int last_decode_ms_ = 0;
  uint32_t prev_frame_timestamp_ = 0;
  std::shared_ptr<TimingFrameInfo> timing_frame_info_;
  uint64_t num_decoded_frames_ = 0;
  int initial_min_delay_ms_ = 0;
  bool direct_mode_ = false;
  int jitter_delay_cap_ms_ = 10000;
  uint16_t ramp_step_count_ = 0;
  int ramp_base_ms_ = 0;
  int sync_min_delay_ms_ = 0;
  int ramp_phase_ = 0;
  int min_delay_target_ms_ = 0;
  int ramp_delta_ms_ = 0;
  int composition_delay_ms_ = 0;
  int64_t last_smooth_update_ms_ = 0;
  float smooth_step_factor_ = 0.5f;
  bool smooth_render_ = false;
  bool low_delay_jitter_mode_ = false;
  int remembered_min_delay_ms_ = -1;
  double low_delay_offset_ms_ = 0.0;
  bool gradual_decrease_ = false;
  // Set by audio/video synchronisation on its own thread.
  std::atomic<bool> quick_sync_mode_{false};
  int quick_sync_steps_ = 10;
  bool was_reset_ = false;
  bool change_frames_interval_ = false;
  int fixed_target_delay_ms_ = 0;
  bool fixed_target_enabled_ = false;
};

}  // namespace vexa
