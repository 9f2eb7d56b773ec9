#include "src/vexa/nodes/video/video_common/vx_video_timestamp_aligner.h"

#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {

constexpr int64_t kAlignerResetThresholdUs = 300000;
constexpr int32_t kAlignerWindowFrames = 100;
constexpr int64_t kAlignerMinIntervalUs = 1000;

}  // namespace

int64_t VXTimestampAligner::update_offset(int64_t capture_us, int64_t system_us) {
  const int64_t diff = system_us - capture_us - offset_us_;
  if (diff > kAlignerResetThresholdUs || diff < -kAlignerResetThresholdUs) {
    frames_seen_ = 0;
    clip_bias_us_ = 0;
  }
  if (frames_seen_ < kAlignerWindowFrames) ++frames_seen_;
  offset_us_ += diff / frames_seen_;
  return capture_us + offset_us_;
}

int64_t VXTimestampAligner::clip(int64_t filtered_us, int64_t system_us) {
  int64_t t = filtered_us - clip_bias_us_;
  if (t > system_us) {
    clip_bias_us_ += t - system_us;
    t = system_us;
  } else if (previous_us_ != std::numeric_limits<int64_t>::min() &&
             t < previous_us_ + kAlignerMinIntervalUs) {
    t = previous_us_ + kAlignerMinIntervalUs;
    if (t > system_us) {
      RTC_LOG(LS_WARNING) << "too short translated timestamp interval: "
                          << "system time (us) = " << system_us
                          << ", interval (us) = " << system_us - previous_us_;
      t = system_us;
    }
  }
  previous_us_ = t;
  return t;
}

int64_t VXTimestampAligner::translate(int64_t capture_us, int64_t system_us) {
  return clip(update_offset(capture_us, system_us), system_us);
}

}  // namespace vexa
