#include "src/vexa/core/video/vx_overuse_frame_detector.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/numerics/exp_filter.h"

namespace vexa {
namespace {

// Frame interval at 30 frames per second, in single precision.
constexpr float kDefaultFrameIntervalMs = 1000.0f / 30.0f;
constexpr float kMaxExponent = 7.0f;
constexpr float kInitialMaxSampleDiffMs = 45.0f;

constexpr int64_t kFirstCheckDelayMs = 100;
constexpr int32_t kMaxFramerate = 60;
constexpr int32_t kMinFramerate = 7;
constexpr double kMaxSampleDiffFactor = 1.35;
constexpr int32_t kStandardRampupDelayMs = 40000;
constexpr int32_t kMaxRampupDelayMs = 240000;
constexpr int32_t kMaxOveruseDetectionsForQuickRetry = 4;

// Truncation toward zero into int32, saturating instead of overflowing.
int32_t SaturatedInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(v);
}

int32_t ThresholdMidpoint(const VXOveruseOptions& o) {
  const float mid =
      static_cast<float>(o.underuse_threshold_percent + o.overuse_threshold_percent) *
          0.5f +
      0.5f;
  return SaturatedInt(mid);
}

}  // namespace

// ------------------------------------------------------------ variant A

VXFilteredProcessingUsage::VXFilteredProcessingUsage(const VXOveruseOptions& options)
    : options_(options),
      processing_filter_(std::make_unique<rtc::ExpFilter>(options.processing_weight)),
      interval_filter_(std::make_unique<rtc::ExpFilter>(options.frame_interval_weight)) {
  reset();
}

VXFilteredProcessingUsage::~VXFilteredProcessingUsage() = default;

void VXFilteredProcessingUsage::reset() {
  samples_ = 0;
  last_sample_us_ = -1;
  last_dropped_ = -1;
  max_sample_diff_ms_ = kInitialMaxSampleDiffMs;
  interval_filter_->Reset(options_.frame_interval_weight);
  processing_filter_->Reset(options_.processing_weight);
}

void VXFilteredProcessingUsage::set_options(const VXOveruseOptions& options) {
  options_ = options;
  reset();
}

void VXFilteredProcessingUsage::set_max_sample_diff_ms(float diff_ms) {
  max_sample_diff_ms_ = diff_ms;
}

void VXFilteredProcessingUsage::on_frame_captured(float interval_ms) {
  const float exp = std::min(interval_ms / kDefaultFrameIntervalMs, kMaxExponent);
  interval_filter_->Apply(exp, interval_ms);
}

void VXFilteredProcessingUsage::on_frame_encoded(const VXEncodeFrameStats& stats) {
  if (last_sample_us_ == -1) {
    last_sample_us_ = stats.capture_us;
    return;
  }
  const float diff_ms = std::max(
      0.0f, std::trunc(static_cast<float>(
                static_cast<double>(stats.capture_us - last_sample_us_) * 0.001)));
  if (last_dropped_ == -1) last_dropped_ = stats.dropped_frames;

  // Only a frame with nothing queued behind it (drops since the previous
  // record not counted) measures the encoder alone.
  const int64_t waiting = static_cast<int64_t>(stats.pending_frames) + last_dropped_ -
                          stats.dropped_frames;
  if (waiting < 2) {
    ++samples_;
    const float exp = std::min(diff_ms / kDefaultFrameIntervalMs, kMaxExponent);
    processing_filter_->Apply(exp, static_cast<float>(stats.encode_ms));
  }
  last_dropped_ = stats.dropped_frames;
  last_sample_us_ = stats.capture_us;
}

int32_t VXFilteredProcessingUsage::value() const {
  const uint64_t min_samples =
      static_cast<uint32_t>(options_.min_frame_samples);
  if (samples_ < min_samples) return ThresholdMidpoint(options_);
  float interval = std::max(interval_filter_->filtered(), 1.0f);
  if (options_.cap_frame_interval && interval > max_sample_diff_ms_) {
    interval = max_sample_diff_ms_;
  }
  const float usage = processing_filter_->filtered() * 100.0f / interval;
  return SaturatedInt(static_cast<double>(usage) + 0.5);
}

float VXFilteredProcessingUsage::processing_ms() const {
  return processing_filter_->filtered();
}

float VXFilteredProcessingUsage::frame_interval_ms() const {
  return interval_filter_->filtered();
}

// ------------------------------------------------------------ variant B

VXLoadProcessingUsage::VXLoadProcessingUsage(const VXOveruseOptions& options)
    : options_(options) {
  reset();
}

void VXLoadProcessingUsage::reset() {
  prev_time_us_ = -1;
  load_ = static_cast<double>(options_.underuse_threshold_percent +
                              options_.overuse_threshold_percent) /
          200.0;
}

void VXLoadProcessingUsage::set_options(const VXOveruseOptions& options) {
  options_ = options;
  reset();
}

void VXLoadProcessingUsage::set_max_sample_diff_ms(float) {}

void VXLoadProcessingUsage::on_frame_captured(float) {}

void VXLoadProcessingUsage::on_frame_encoded(const VXEncodeFrameStats& stats) {
  int64_t t = stats.capture_us;
  if (prev_time_us_ == -1) {
    prev_time_us_ = t;
    return;
  }
  t = std::max(t, prev_time_us_);
  const double d = static_cast<double>(t - prev_time_us_) * 0.000001;
  const double tau = static_cast<double>(std::max(options_.filter_time_ms, 1)) * 0.001;
  const double x = static_cast<double>(stats.encode_ms) * 0.001;
  const double e = d / tau;
  // For very short intervals (including none) use the limit of the
  // expm1 form, which would divide zero by zero.
  const double c = e < 0.0001 ? (1.0 - e / 2.0) / tau : -std::expm1(-e) / d;
  load_ = std::exp(-e) * load_ + c * x;
  prev_time_us_ = t;
}

int32_t VXLoadProcessingUsage::value() const { return SaturatedInt(load_ * 100.0 + 0.5); }

// ------------------------------------------------------------- detector

VXOveruseFrameDetector::VXOveruseFrameDetector() = default;

VXOveruseFrameDetector::VXOveruseFrameDetector(VXOveruseFrameDetector&& other) noexcept
    : options_(other.options_),
      enabled_(other.enabled_),
      last_check_ms_(other.last_check_ms_),
      encode_usage_(other.encode_usage_),
      last_capture_us_(other.last_capture_us_),
      num_pixels_(other.num_pixels_),
      max_framerate_(other.max_framerate_),
      last_overuse_ms_(other.last_overuse_ms_),
      checks_above_high_(other.checks_above_high_),
      overuse_detections_(other.overuse_detections_),
      last_rampup_ms_(other.last_rampup_ms_),
      quick_rampup_(other.quick_rampup_),
      rampup_delay_(other.rampup_delay_),
      first_check_done_(other.first_check_done_),
      usage_(std::move(other.usage_)) {}

VXOveruseFrameDetector::~VXOveruseFrameDetector() = default;

void VXOveruseFrameDetector::set_options(const VXOveruseOptions& options) {
  options_ = options;
  num_pixels_ = 0;
  if (options_.use_load_estimate) {
    usage_ = std::make_unique<VXLoadProcessingUsage>(options_);
  } else {
    usage_ = std::make_unique<VXFilteredProcessingUsage>(options_);
  }
  reset_all(0);
  enabled_ = true;
}

void VXOveruseFrameDetector::apply_max_sample_diff() {
  const double diff = 1000.0 / std::max(kMinFramerate, max_framerate_) * kMaxSampleDiffFactor;
  usage_->set_max_sample_diff_ms(static_cast<float>(diff));
}

bool VXOveruseFrameDetector::reset_all(int32_t num_pixels) {
  if (!enabled_ || !usage_) return false;
  num_pixels_ = num_pixels;
  usage_->reset();
  encode_usage_ = -1;
  first_check_done_ = false;
  last_capture_us_ = -1;
  max_framerate_ = std::min(max_framerate_, kMaxFramerate);
  apply_max_sample_diff();
  return true;
}

bool VXOveruseFrameDetector::set_target_framerate(int32_t fps) {
  if (!enabled_ || !usage_) return false;
  max_framerate_ = std::min(fps, kMaxFramerate);
  apply_max_sample_diff();
  return true;
}

bool VXOveruseFrameDetector::on_frame_captured(int64_t capture_time_us) {
  if (!enabled_ || !usage_) return false;
  if (capture_time_us < last_capture_us_ ||
      (last_capture_us_ != -1 &&
       capture_time_us - last_capture_us_ >
           static_cast<int64_t>(options_.frame_timeout_ms) * 1000)) {
    reset_all(num_pixels_);
  }
  if (last_capture_us_ != -1) {
    usage_->on_frame_captured(
        static_cast<float>(static_cast<double>(capture_time_us - last_capture_us_) * 0.001));
  }
  last_capture_us_ = capture_time_us;
  return true;
}

bool VXOveruseFrameDetector::on_frame_encoded(const VXEncodeFrameStats& stats) {
  if (!enabled_ || !usage_) return false;
  const int32_t pixels = static_cast<int32_t>(static_cast<uint32_t>(stats.width) *
                                              static_cast<uint32_t>(stats.height));
  if (pixels != num_pixels_) reset_all(pixels);
  usage_->on_frame_encoded(stats);
  return true;
}

int32_t VXOveruseFrameDetector::usage_percent() const {
  return usage_ ? usage_->value() : -1;
}

int32_t VXOveruseFrameDetector::check_for_overuse(int64_t now_ms) {
  if (!enabled_ || !usage_) return kNothing;
  if (last_check_ms_ == -1) {
    last_check_ms_ = now_ms;
    return kNothing;
  }
  if (!first_check_done_ && now_ms - last_check_ms_ >= kFirstCheckDelayMs) {
    first_check_done_ = true;
  } else if (now_ms - last_check_ms_ < options_.check_interval_ms) {
    return kNothing;
  }
  last_check_ms_ = now_ms;
  encode_usage_ = usage_->value();

  if (encode_usage_ >= options_.overuse_threshold_percent) {
    ++checks_above_high_;
  } else {
    checks_above_high_ = 0;
  }

  int32_t result = kNothing;
  int32_t shown_delay = 0;
  if (checks_above_high_ >= options_.high_threshold_checks) {
    // Overuse soon after a ramp-up (or after many overuses) backs off the
    // next ramp-up further.
    if (last_rampup_ms_ > last_overuse_ms_) {
      if (now_ms - last_rampup_ms_ < kStandardRampupDelayMs ||
          overuse_detections_ > kMaxOveruseDetectionsForQuickRetry) {
        rampup_delay_ = std::min(rampup_delay_ * 2, kMaxRampupDelayMs);
      } else {
        rampup_delay_ = kStandardRampupDelayMs;
      }
    }
    ++overuse_detections_;
    quick_rampup_ = false;
    checks_above_high_ = 0;
    last_overuse_ms_ = now_ms;
    result = kOveruse;
    shown_delay = rampup_delay_;
  } else {
    const int32_t delay = quick_rampup_ ? options_.quick_rampup_delay_ms : rampup_delay_;
    if (now_ms >= last_rampup_ms_ + delay &&
        encode_usage_ < options_.underuse_threshold_percent) {
      last_rampup_ms_ = now_ms;
      quick_rampup_ = true;
      result = kUnderuse;
      shown_delay = options_.quick_rampup_delay_ms;
    } else {
      shown_delay = delay;
    }
  }
  RTC_LOG(LS_INFO) << "frame stats, encode_usage: " << encode_usage_
                   << " overuse_detections: " << overuse_detections_
                   << " rampup_delay: " << shown_delay;
  return result;
}

int32_t VXOveruseFrameDetector::check_usage() {
  if (!enabled_ || !usage_) return kNothing;
  encode_usage_ = usage_->value();
  if (encode_usage_ >= options_.overuse_threshold_percent) {
    ++checks_above_high_;
  } else {
    checks_above_high_ = 0;
  }
  RTC_LOG(LS_INFO) << "frame stats, encode_usage: " << encode_usage_;
  if (checks_above_high_ >= options_.high_threshold_checks) return kOveruse;
  if (encode_usage_ < options_.underuse_threshold_percent) return kUnderuse;
  return kNothing;
}

}  // namespace vexa
