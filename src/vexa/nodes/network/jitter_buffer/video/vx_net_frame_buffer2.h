#pragma once

// Frame buffer of one received video stream: holds the frames whose
// references the reference finder resolved, keyed by picture id and spatial
// layer, tracks how many references each still misses before it is
// continuous and before it is decodable, and hands the next decodable frame
// to the decoder when the timing model (or one of the pacing rules: smooth,
// low-delay, flexible, delayed-frames, change-frames-interval) says it is due.
// It also keeps smoothing statistics over arrival and render intervals and
// acknowledges long-term-reference recoveries to the sender.
//
// Thread: any. One recursive lock (`crit_`) guards all state; `InsertFrame`
// runs on the packet path, `NextFrame`/`TimeToNextFrame` on the decode path.
// The timing, the jitter estimator and the frame-ack sender are called with
// `crit_` held (they take only their own locks). The wait of `NextFrame`
// happens without `crit_`. Plain setters store without the lock and belong to
// the owner's configuration path. Lock order: see vx_net_packet_buffer.h (the
// packet-buffer lock, then `crit_`, then the NACK lock taken by the frame-ack
// sender; never `crit_` under the picture-map lock).
//
// With the stream's network figures and frame statistics set (the node's
// records in the global context), the buffer counts its drops, intervals and
// acknowledgements there and reads the assembled and complete frame rates.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/core/vx_video_recv_stats.h"
#include "src/vexa/core/vx_window_stats.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_decoded_frames_history.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_frame_object.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_inter_frame_delay.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_jitter_buffer_callbacks.h"
#include "webrtc/rtc_base/event.h"

namespace vexa {
class VXNetVCMTiming;
class VXNetVCMJitterEstimator;
}  // namespace vexa

namespace vexa::video_coding {

class VXNetFrameBuffer {
 public:
  static constexpr size_t kMaxFramesBuffered = 800;
  static constexpr int32_t kIntervalWindowSize = 5000;

  // Result codes of `NextFrame`.
  static constexpr int32_t kFrameFound = 0;
  static constexpr int32_t kTimeout = 1;
  static constexpr int32_t kStopped = 2;
  static constexpr int32_t kLtrLateSkipped = 3;

  // The clock, timing, estimator and sender belong to the caller and outlive
  // the buffer; `frame_ack_sender` may be null.
  VXNetFrameBuffer(const VXClock* clock, VXNetVCMJitterEstimator* jitter_estimator,
                   VXNetVCMTiming* timing, RevFrameAckSender* frame_ack_sender);
  virtual ~VXNetFrameBuffer();
  VXNetFrameBuffer(const VXNetFrameBuffer&) = delete;
  VXNetFrameBuffer& operator=(const VXNetFrameBuffer&) = delete;

  // Consumes `frame`; answers the picture id of the last continuous frame
  // after the call, or -1. `became_continuous` (optional) is set true only
  // when the frame became continuous.
  int64_t InsertFrame(std::unique_ptr<VXNetEncodedFrame> frame, bool* became_continuous = nullptr);
  // Waits up to `max_wait_ms` for the next decodable frame that is due; on
  // kFrameFound `out` holds it (a superframe joined into one frame).
  int32_t NextFrame(int64_t max_wait_ms, std::unique_ptr<VXNetEncodedFrame>* out,
                    bool keyframe_required);
  // Time until the next frame is due, at most `max_wait_ms`; 0 when stopped.
  int64_t TimeToNextFrame(int64_t max_wait_ms, bool keyframe_required);

  void Clear();
  void Start();
  void Stop();
  void SetProtectionMode(int32_t mode);
  void UpdateRtt(int64_t rtt_ms);
  size_t Size();
  int64_t BufferedReceiveSpanMs() const { return buffered_receive_span_ms_; }
  // Runs `fn` on the jitter estimator under the buffer's lock, which the
  // release side holds while it updates the estimator: every other user of
  // the estimator goes through here once the buffer exists.
  void WithJitterEstimator(const std::function<void(VXNetVCMJitterEstimator*)>& fn);

  // Long-term-reference acknowledgement.
  bool InLtrPeriod() const;
  bool UseNormalWait();
  void ResendLtrAck();
  void UpdateLtrJitter(int64_t jitter_ms);
  void SetLtrEventTime(int64_t ms) {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    ltr_event_ms_ = ms;
  }

  // Smoothing statistics.
  int32_t StallThresholdMs();
  int32_t SmoothDelayMs();

  // Configuration; every setter takes the buffer's lock.
  void SetEnableSmoothRender(bool on) {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    smooth_render_ = on;
  }
  void SetStallThreshold(int32_t ms) {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    stall_threshold_ = ms;
  }
  void SetMaxSmoothDelay(int32_t ms);
  void SetSmoothThreshold(int32_t ms) {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    smooth_threshold_ = ms;
  }
  void SetSmoothWinSize(int32_t ms) {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    smooth_win_size_ = ms;
  }
  void SetEnableLowDelayJitterMode(bool on);
  void SetEnableFlexibleRender(bool on) {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    flexible_render_ = on;
  }
  void SetAccelerateMaxRatio(float v) {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    accelerate_max_ratio_ = v;
  }
  void SetDecelerateMinRatio(float v) {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    decelerate_min_ratio_ = v;
  }
  void SetAccelerateThreshold(float v) {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    accelerate_threshold_ = v;
  }
  void SetDecelerateThreshold(float v) {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    decelerate_threshold_ = v;
  }
  void SetFrameIntervalMs(int64_t ms) {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    frame_interval_ms_ = ms;
  }
  void SetMaxFrameIntervalMs(int64_t ms) {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    max_frame_interval_ms_ = ms;
  }
  bool smooth_render_enabled() const { return smooth_render_; }
  bool flexible_render_enabled() const { return flexible_render_; }
  float accelerate_max_ratio() const { return accelerate_max_ratio_; }
  int64_t max_frame_interval_ms() const { return max_frame_interval_ms_; }
  void SetEnableDelayedFramesRender(bool on) {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    delayed_frames_render_ = on;
  }
  void SetEnableChangeFramesInterval(bool on) {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    change_frames_interval_ = on;
  }
  void SetEnableSkipFrames(bool on) {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    skip_frames_ = on;
  }
  void SetSkipFrameMinDelay(int32_t ms) {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    skip_frame_min_delay_ = ms;
  }
  void SetMinFrameIntervalFactor(float v) {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    min_frame_interval_factor_ = v;
  }
  void SetDelayedFrameRenderInterval(int64_t ms) {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    delayed_frame_render_interval_ = ms;
  }
  void SetMaxAllowedFrameDelay(int32_t ms) {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    max_allowed_frame_delay_ = ms;
  }
  void SetBypassDecodeWaitMs(int32_t ms) {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    bypass_decode_wait_ms_ = ms;
  }
  void SetEnableUpdateJitterNoDecFrame(bool on) {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    update_jitter_no_dec_frame_ = on;
  }
  void SetEnableLtr(bool on) {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    ltr_enabled_ = on;
  }
  void SetJbRequestLtrMultiFactor(float v) {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    jb_request_ltr_multi_factor_ = v;
  }
  void SetJbRequestMinLtrMultiFactor(float v) {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    jb_request_min_ltr_multi_factor_ = v;
  }
  void SetJbRequestMaxThresholdMs(float v) {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    jb_request_max_threshold_ms_ = static_cast<int32_t>(v);
  }
  void SetJbHistoryMaxMs(int32_t ms);
  void SetEnableDropFrames(bool on) {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    drop_frames_ = on;
  }
  void SetLargeDelayMode(bool on) {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    large_delay_mode_ = on;
  }
  void SetAccumulationTimeLimit(int64_t ms) {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    accumulation_limit_ms_ = ms;
  }
  // The stream's statistics records; null (the default) keeps none. They
  // must outlive the buffer.
  void SetNetworkStatistics(VXVideoRecvNetworkStatic* stats) {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    network_stats_ = stats;
  }
  void SetTrackStatistics(VXVideoReceiveTrackStatistics* stats) {
    std::lock_guard<std::recursive_mutex> lock(crit_);
    track_stats_ = stats;
  }

  // Read-outs of the release side's last values.
  int64_t buffered_duration_ms();
  int32_t flexible_speed_mode();
  int32_t flexible_outputs(int32_t mode);

 private:
  struct FrameInfo {
    std::vector<VXNetVideoLayerFrameId> dependent_frames;
    size_t num_missing_continuous = 0;
    size_t num_missing_decodable = 0;
    bool continuous = false;
    uint16_t seq_num = 0;
    std::unique_ptr<VXNetEncodedFrame> frame;
  };
  using FrameMap = std::map<VXNetVideoLayerFrameId, FrameInfo>;

  struct IntervalSample {
    int64_t time = 0;
    int32_t value = 0;
  };
  struct IntervalWindow {
    std::array<IntervalSample, kIntervalWindowSize> ring{};
    int32_t count = 0;
    int32_t start = 0;
    int32_t frames_per_second = 0;
    int32_t mean_interval = 0;
    int32_t max_interval = 0;
    void Reset() { count = start = frames_per_second = mean_interval = max_interval = 0; }
  };

  // The decode-time window reads the buffer's clock.
  class ClockSampleWindow : public VXSampleWindow {
   public:
    ClockSampleWindow(uint32_t capacity, const VXClock* clock)
        : VXSampleWindow(capacity), clock_(clock) {
      set_base_ms(now_ms());
    }
    int64_t now_ms() const override { return clock_->now() / 1000000; }

   private:
    const VXClock* clock_;
  };

  struct ScanState {
    int64_t wait = 0;
    uint32_t reasons = 0;
    bool late_accepted = false;
    bool ltr_late_skip = false;
    int64_t credit_used = 0;
  };

  int64_t NowMs() const { return clock_->now() / 1000000; }
  int64_t DecodeMargin();
  void Scan(bool next_frame, int64_t now, int64_t margin, bool keyframe_required,
            std::vector<FrameMap::iterator>* chosen, ScanState* st);
  void ApplyDelayedRender(int64_t now, int64_t margin, ScanState* st);
  std::unique_ptr<VXNetEncodedFrame> HandOut(int64_t now3);
  std::unique_ptr<VXNetEncodedFrame> CombineAndDeleteFrames(
      std::vector<std::unique_ptr<VXNetEncodedFrame>> frames);
  bool ValidReferences(const VXNetEncodedFrame& frame) const;
  // One insertion drop: its reason counter (may be null) and the total.
  void CountInsertDrop(std::atomic<int64_t>* reason);
  bool UpdateFrameInfoWithIncomingFrame(const VXNetEncodedFrame& frame, FrameMap::iterator info,
                                        int64_t now);
  void PropagateContinuity(FrameMap::iterator start);
  void PropagateDecodability(const FrameInfo& info);
  void ClearFramesAndHistory();
  bool HasBadRenderTiming(const VXNetEncodedFrame& frame, int64_t now);
  int64_t SmoothRenderTime(int64_t rt, int64_t now);
  int64_t LowDelayRenderTime(int64_t rt, int64_t now);
  int64_t BufferedDurationMs(int64_t now);
  int64_t FlexibleRenderIntervalMs(int64_t now, uint32_t ts);
  bool AdjustChangeFramesInterval(VXNetEncodedFrame* frame, int64_t now, int64_t* wait,
                                  bool* paced_skip);
  void SmoothingUpdate(const FrameInfo& info, int64_t now);
  void AddInterval(IntervalWindow* window, int32_t interval, int64_t time);
  void SendLtrAck(FrameMap::iterator entry);
  bool RecentStart(int64_t now) const {
    return first_output_ms_ == 0 || now - first_output_ms_ < 3000;
  }

  // core
  FrameMap frames_;
  VXNetDecodedFramesHistory decoded_frames_history_;
  std::recursive_mutex crit_;
  const VXClock* clock_;
  rtc::Event new_continuous_frame_event_;
  VXNetVCMJitterEstimator* const jitter_estimator_;
  VXNetVCMTiming* const timing_;
  VXNetInterFrameDelay inter_frame_delay_;
  std::shared_ptr<VXNetVideoLayerFrameId> last_continuous_frame_;
  std::vector<FrameMap::iterator> frames_to_decode_;
  bool stopped_ = false;
  int32_t protection_mode_ = 1;
  int64_t last_log_non_decoded_ms_ = -5000;
  RevFrameAckSender* const frame_ack_sender_;
  // release / insert
  int64_t last_render_time_ms_ = 0;
  int64_t last_output_ms_ = 0;
  int64_t last_continuous_insert_ms_ = 0;
  int64_t last_render_key_ms_ = 0;
  int64_t first_output_ms_ = 0;
  bool output_since_last_call_ = false;
  int64_t last_release_call_ms_ = 0;
  std::atomic<int64_t> buffered_receive_span_ms_{0};
  int64_t accumulation_limit_ms_ = 0;
  std::unique_ptr<IntervalWindow> arrival_window_;
  std::unique_ptr<IntervalWindow> render_window_;
  ClockSampleWindow decode_time_window_;
  int64_t last_output_timestamp_ = 0;
  std::set<int64_t> recent_timestamps_;
  int64_t buffer_delay_ewma_ms_ = 0;
  bool buffer_delay_ewma_started_ = false;
  int64_t unwrapped_timestamp_ = -1;
  int64_t last_paced_output_ms_ = 0;
  bool new_continuous_since_output_ = false;
  int64_t buffered_duration_ms_ = 0;
  int64_t target_delay_ms_ = 0;
  int32_t flexible_speed_mode_ = 0;
  std::array<int32_t, 3> flexible_outputs_{};  // normal, accelerate, decelerate; mod 10000
  int64_t flexible_planned_wait_ms_ = 0;
  int64_t flexible_wait_start_ms_ = 0;
  int64_t flexible_credit_ms_ = 0;
  uint32_t flexible_base_timestamp_ = 0;
  uint32_t composition_delay_ms_ = 0;
  bool paced_skip_ = false;
  // LTR
  std::atomic<int64_t> last_ltr_frame_ms_{0};
  std::atomic<int64_t> ltr_event_ms_{0};
  int64_t last_late_drop_ms_ = 0;
  uint16_t ack_seq_num_ = 0;
  uint16_t ack_picture_id_ = 0;
  int32_t ack_stream_index_ = 0;
  int64_t last_ack_ms_ = 0;
  double ltr_jitter_ms_ = 0;
  // configuration
  bool smooth_render_ = false;
  int32_t stall_threshold_ = 500;
  int32_t max_smooth_delay_ = 1000;
  int32_t smooth_threshold_ = 0;
  int32_t smooth_win_size_ = 10000;
  bool low_delay_jitter_mode_ = false;
  bool flexible_render_ = false;
  float accelerate_max_ratio_ = 1.5f;
  float decelerate_min_ratio_ = 0.5f;
  float accelerate_threshold_ = 1.0f;
  float decelerate_threshold_ = 0.8f;
  int64_t min_frame_interval_ms_ = 5;
  int64_t frame_interval_ms_ = 66;
  int64_t max_frame_interval_ms_ = 200;
  bool delayed_frames_render_ = false;
  bool change_frames_interval_ = false;
  bool skip_frames_ = false;
  int32_t skip_frame_min_delay_ = 300;
  float min_frame_interval_factor_ = 0;
  int64_t delayed_frame_render_interval_ = 0;
  int32_t max_allowed_frame_delay_ = 5;
  int32_t bypass_decode_wait_ms_ = 10;
  bool update_jitter_no_dec_frame_ = false;
  bool ltr_enabled_ = false;
  float jb_request_ltr_multi_factor_ = 2.0f;
  float jb_request_min_ltr_multi_factor_ = 1.5f;
  int32_t jb_request_max_threshold_ms_ = 500;
  int32_t jb_history_max_ms_ = 0;
  bool drop_frames_ = true;
  bool large_delay_mode_ = false;
  VXVideoRecvNetworkStatic* network_stats_ = nullptr;
  VXVideoReceiveTrackStatistics* track_stats_ = nullptr;
};

}  // namespace vexa::video_coding
