#pragma once

// Encode-usage estimation of one encoded stream: the time the encoder spends
// on a frame as a percentage of the time between captured frames, and the
// overuse frame detector that owns the estimator.

#include <cstdint>
#include <memory>

#include "src/vexa/core/video/vx_encode_frame_stats.h"

namespace rtc {
class ExpFilter;
}

namespace vexa {

struct VXOveruseOptions {
  int64_t check_interval_ms = 5000;
  int32_t underuse_threshold_percent = 44;
  int32_t overuse_threshold_percent = 90;
  float ratio = 0.8f;  // carried, not read
  int32_t frame_timeout_ms = 1500;
  int32_t min_frame_samples = 120;
  int32_t min_process_count = 3;  // carried, not read
  int32_t high_threshold_checks = 2;
  int32_t quick_rampup_delay_ms = 10000;
  bool use_load_estimate = false;
  float frame_interval_weight = 0.98f;
  float processing_weight = 0.98f;
  float initial_frame_interval_ms = 66.6f;  // carried, not read
  bool cap_frame_interval = false;
  int32_t filter_time_ms = 5000;
};

// Estimator interface; owned by one detector, which serialises the calls.
class VXProcessingUsage {
 public:
  virtual void reset() = 0;
  virtual void set_options(const VXOveruseOptions& options) = 0;
  virtual void set_max_sample_diff_ms(float diff_ms) = 0;
  virtual void on_frame_encoded(const VXEncodeFrameStats& stats) = 0;
  virtual void on_frame_captured(float interval_ms) = 0;
  // Encode usage in percent.
  virtual int32_t value() const = 0;
  virtual ~VXProcessingUsage() = default;
};

// Smoothed encode time over smoothed capture interval. An encoded frame is a
// sample only when no other input waited behind it in the encoder (frames the
// encoder dropped since the previous record not counted). Reports the
// midpoint of the thresholds until min_frame_samples samples are in. A record
// captured before the previous one counts with a zero interval.
class VXFilteredProcessingUsage : public VXProcessingUsage {
 public:
  explicit VXFilteredProcessingUsage(const VXOveruseOptions& options);
  ~VXFilteredProcessingUsage() override;

  void reset() override;
  void set_options(const VXOveruseOptions& options) override;
  void set_max_sample_diff_ms(float diff_ms) override;
  void on_frame_encoded(const VXEncodeFrameStats& stats) override;
  void on_frame_captured(float interval_ms) override;
  int32_t value() const override;

  uint64_t samples() const { return samples_; }
  float max_sample_diff_ms() const { return max_sample_diff_ms_; }
  // Filter values; -1 while a filter has no sample.
  float processing_ms() const;
  float frame_interval_ms() const;

 private:
  VXOveruseOptions options_;
  int64_t last_sample_us_ = -1;
  int32_t last_dropped_ = -1;
  std::unique_ptr<rtc::ExpFilter> processing_filter_;
  std::unique_ptr<rtc::ExpFilter> interval_filter_;
  uint64_t samples_ = 0;
  float max_sample_diff_ms_ = 45.0f;
};

// Continuous-time exponential average of the encode load with time constant
// filter_time_ms; every encoded-frame record after the first is a sample.
// A filter_time_ms below 1 counts as 1 ms.
class VXLoadProcessingUsage : public VXProcessingUsage {
 public:
  explicit VXLoadProcessingUsage(const VXOveruseOptions& options);

  void reset() override;
  void set_options(const VXOveruseOptions& options) override;
  void set_max_sample_diff_ms(float diff_ms) override;
  void on_frame_encoded(const VXEncodeFrameStats& stats) override;
  void on_frame_captured(float interval_ms) override;
  int32_t value() const override;

  // Share of real time spent encoding (1.0 = 100 %).
  double load() const { return load_; }

 private:
  VXOveruseOptions options_;
  int64_t prev_time_us_ = -1;
  double load_ = 0.0;
};

// Overuse detector of one encoded stream. Inert until set_options; the owner
// serialises all calls.
class VXOveruseFrameDetector {
 public:
  enum CheckResult : int32_t { kNothing = 0, kOveruse = 1, kUnderuse = 2 };

  VXOveruseFrameDetector();
  VXOveruseFrameDetector(VXOveruseFrameDetector&& other) noexcept;
  VXOveruseFrameDetector(const VXOveruseFrameDetector&) = delete;
  VXOveruseFrameDetector& operator=(const VXOveruseFrameDetector&) = delete;
  ~VXOveruseFrameDetector();

  // Copies the options, replaces the estimator (load variant when
  // use_load_estimate is set), resets and enables the detector.
  void set_options(const VXOveruseOptions& options);
  bool reset_all(int32_t num_pixels);
  bool set_target_framerate(int32_t fps);
  bool on_frame_captured(int64_t capture_time_us);
  bool on_frame_encoded(const VXEncodeFrameStats& stats);
  // The estimator's value; -1 without an estimator.
  int32_t usage_percent() const;
  // Timed check: the first one at least 100 ms after the first call, then
  // every check_interval_ms. Returns a CheckResult.
  int32_t check_for_overuse(int64_t now_ms);
  // Check without timing or ramp-up logic.
  int32_t check_usage();

  const VXOveruseOptions& options() const { return options_; }
  bool enabled() const { return enabled_; }
  int32_t encode_usage() const { return encode_usage_; }
  int32_t num_pixels() const { return num_pixels_; }
  int32_t max_framerate() const { return max_framerate_; }
  int32_t overuse_detections() const { return overuse_detections_; }
  int32_t rampup_delay() const { return rampup_delay_; }
  const VXProcessingUsage* usage() const { return usage_.get(); }

 private:
  // 1000 / max(7, max_framerate) * 1.35 ms.
  void apply_max_sample_diff();

  VXOveruseOptions options_;
  bool enabled_ = false;
  int64_t last_check_ms_ = -1;
  int32_t encode_usage_ = -1;
  int64_t last_capture_us_ = -1;
  int32_t num_pixels_ = 0;
  int32_t max_framerate_ = 30;
  int64_t last_overuse_ms_ = -1;
  int32_t checks_above_high_ = 0;
  int32_t overuse_detections_ = 0;
  int64_t last_rampup_ms_ = -1;
  bool quick_rampup_ = false;
  int32_t rampup_delay_ = 40000;
  bool first_check_done_ = false;
  std::unique_ptr<VXProcessingUsage> usage_;
};

}  // namespace vexa
