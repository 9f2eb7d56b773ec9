#include "src/vexa/core/video/vx_overuse_frame_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vexa {
namespace {

VXEncodeFrameStats Record(int64_t capture_us, int32_t encode_ms, int32_t pending = 1,
                          int32_t dropped = 0) {
  VXEncodeFrameStats s;
  s.capture_us = capture_us;
  s.encode_ms = encode_ms;
  s.width = 640;
  s.height = 360;
  s.pending_frames = pending;
  s.dropped_frames = dropped;
  return s;
}

// Captures and encodes `count` frames every `interval_us`, each taking
// `encode_ms` in the encoder; returns the next capture time.
int64_t FeedFrames(VXOveruseFrameDetector& d, int64_t start_us, int count,
                   int64_t interval_us, int32_t encode_ms) {
  int64_t t = start_us;
  for (int i = 0; i < count; ++i, t += interval_us) {
    EXPECT_TRUE(d.on_frame_captured(t));
    EXPECT_TRUE(d.on_frame_encoded(Record(t, encode_ms)));
  }
  return t;
}

const VXFilteredProcessingUsage* FilteredOf(const VXOveruseFrameDetector& d) {
  return dynamic_cast<const VXFilteredProcessingUsage*>(d.usage());
}

TEST(OveruseFrameDetector, DefaultDetectorIsInertAndMovesItsEstimator) {
  VXOveruseFrameDetector d;
  EXPECT_FALSE(d.enabled());
  EXPECT_EQ(d.usage(), nullptr);
  EXPECT_EQ(d.usage_percent(), -1);
  EXPECT_FALSE(d.reset_all(100));
  EXPECT_FALSE(d.set_target_framerate(15));
  EXPECT_FALSE(d.on_frame_captured(1000));
  EXPECT_FALSE(d.on_frame_encoded(Record(1000, 5)));
  EXPECT_EQ(d.check_for_overuse(0), 0);
  EXPECT_EQ(d.check_for_overuse(200), 0);
  EXPECT_EQ(d.check_usage(), 0);
  EXPECT_EQ(d.encode_usage(), -1);
  EXPECT_EQ(d.max_framerate(), 30);
  EXPECT_EQ(d.rampup_delay(), 40000);

  VXOveruseOptions options;
  options.use_load_estimate = true;
  d.set_options(options);
  EXPECT_TRUE(d.enabled());
  ASSERT_NE(dynamic_cast<const VXLoadProcessingUsage*>(d.usage()), nullptr);
  const VXProcessingUsage* estimator = d.usage();

  std::vector<VXOveruseFrameDetector> detectors;
  detectors.push_back(std::move(d));
  detectors.emplace_back();  // grows the vector: moves the first again
  EXPECT_EQ(d.usage(), nullptr);
  EXPECT_EQ(d.usage_percent(), -1);
  EXPECT_FALSE(d.on_frame_captured(5));  // moved-from: no estimator to feed
  EXPECT_EQ(detectors[0].usage(), estimator);
  EXPECT_TRUE(detectors[0].enabled());
  EXPECT_EQ(detectors[0].usage_percent(), 67);

  options.use_load_estimate = false;
  detectors[0].set_options(options);  // replaces the estimator
  EXPECT_NE(FilteredOf(detectors[0]), nullptr);
}

TEST(OveruseFrameDetector, MaxSampleDiffFollowsTheTargetFramerate) {
  VXOveruseFrameDetector d;
  d.set_options(VXOveruseOptions());
  ASSERT_NE(FilteredOf(d), nullptr);
  EXPECT_FLOAT_EQ(FilteredOf(d)->max_sample_diff_ms(), 45.0f);
  struct Case {
    int32_t fps;
    int32_t kept;
    float diff_ms;
  } cases[] = {{60, 60, 22.5f}, {120, 60, 22.5f}, {30, 30, 45.0f},
               {5, 5, static_cast<float>(1000.0 / 7 * 1.35)}};
  for (const Case& c : cases) {
    EXPECT_TRUE(d.set_target_framerate(c.fps));
    EXPECT_EQ(d.max_framerate(), c.kept);
    EXPECT_FLOAT_EQ(FilteredOf(d)->max_sample_diff_ms(), c.diff_ms) << c.fps;
  }
  // A reset applies the kept frame rate again.
  d.set_target_framerate(60);
  EXPECT_TRUE(d.reset_all(1000));
  EXPECT_EQ(d.num_pixels(), 1000);
  EXPECT_FLOAT_EQ(FilteredOf(d)->max_sample_diff_ms(), 22.5f);
}

TEST(OveruseFrameDetector, UsageAt30And60FramesPerSecond) {
  struct Case {
    bool load_estimate;
    bool cap_interval;
    int32_t target_fps;
    int64_t interval_us;
    int frames;
    int32_t expected;
  } cases[] = {
      // 10 ms of encoding every 33.3 ms and every 16.7 ms.
      {false, false, 30, 33333, 200, 30},
      {false, false, 60, 16667, 200, 60},
      {true, false, 30, 33333, 1800, 30},
      {true, false, 60, 16667, 3600, 60},
      // Capped to 1000 / 60 * 1.35 = 22.5 ms although frames come at 30 fps.
      {false, true, 60, 33333, 200, 44},
      {false, false, 60, 33333, 200, 30},
  };
  for (const Case& c : cases) {
    VXOveruseOptions options;
    options.use_load_estimate = c.load_estimate;
    options.cap_frame_interval = c.cap_interval;
    VXOveruseFrameDetector d;
    d.set_options(options);
    d.set_target_framerate(c.target_fps);
    FeedFrames(d, 1000000, c.frames, c.interval_us, 10);
    EXPECT_EQ(d.usage_percent(), c.expected)
        << "load " << c.load_estimate << " cap " << c.cap_interval << " fps "
        << c.target_fps << " interval " << c.interval_us;
  }
}

TEST(OveruseFrameDetector, ResetsOnNewFrameSizeBackwardCaptureAndTimeout) {
  struct Case {
    const char* what;
    int64_t next_capture_offset_us;  // after the last frame
    int32_t width;
    bool resets;
  } cases[] = {
      {"steady", 33333, 640, false},
      {"gap within timeout", 1400000, 640, false},
      {"gap beyond timeout", 1600000, 640, true},
      {"capture goes backwards", -1000000, 640, true},
      {"new frame size", 33333, 1280, true},
  };
  for (const Case& c : cases) {
    VXOveruseFrameDetector d;
    d.set_options(VXOveruseOptions());
    const int64_t next = FeedFrames(d, 1000000, 200, 33333, 10);
    ASSERT_EQ(d.usage_percent(), 30) << c.what;
    const int64_t t = next - 33333 + c.next_capture_offset_us;
    d.on_frame_captured(t);
    VXEncodeFrameStats s = Record(t, 10);
    s.width = c.width;
    d.on_frame_encoded(s);
    EXPECT_EQ(FilteredOf(d)->samples() == 0, c.resets) << c.what;
    EXPECT_EQ(d.usage_percent() == 67, c.resets) << c.what;
  }
}

// ----------------------------------------------------------- variant A

TEST(FilteredProcessingUsage, SamplesOnlyFramesWithNothingQueuedBehind) {
  VXFilteredProcessingUsage usage{VXOveruseOptions()};
  EXPECT_EQ(usage.value(), 67);
  usage.on_frame_encoded(Record(0, 10));
  EXPECT_EQ(usage.samples(), 0u);  // the first record only stores its time
  usage.on_frame_encoded(Record(33333, 10, 1, 0));
  EXPECT_EQ(usage.samples(), 1u);
  EXPECT_FLOAT_EQ(usage.processing_ms(), 10.0f);
  usage.on_frame_encoded(Record(66666, 40, 2, 0));  // another frame waiting
  EXPECT_EQ(usage.samples(), 1u);
  usage.on_frame_encoded(Record(100000, 20, 2, 1));  // the other one was dropped
  EXPECT_EQ(usage.samples(), 2u);
  // The interval runs from the skipped record: 33 ms, not 66 ms.
  const float a = std::pow(0.98f, 33.0f / 33.333332f);
  EXPECT_FLOAT_EQ(usage.processing_ms(), a * 10.0f + (1 - a) * 20.0f);
  EXPECT_EQ(usage.value(), 67);  // fewer than 120 samples

  usage.reset();
  EXPECT_EQ(usage.samples(), 0u);
  EXPECT_EQ(usage.processing_ms(), -1.0f);
  EXPECT_EQ(usage.frame_interval_ms(), -1.0f);
}

TEST(FilteredProcessingUsage, ExponentsAreCappedAndScaledByTheFrameInterval) {
  VXFilteredProcessingUsage usage{VXOveruseOptions()};
  usage.on_frame_encoded(Record(0, 0));
  usage.on_frame_encoded(Record(33333, 10));
  usage.on_frame_encoded(Record(333333, 20));  // 300 ms: exponent 7, not 9
  const float a7 = std::pow(0.98f, 7.0f);
  EXPECT_FLOAT_EQ(usage.processing_ms(), a7 * 10.0f + (1 - a7) * 20.0f);

  usage.on_frame_captured(33.333332f);
  usage.on_frame_captured(10.0f);  // exponent 0.3
  const float a03 = std::pow(0.98f, 10.0f / 33.333332f);
  EXPECT_FLOAT_EQ(usage.frame_interval_ms(), a03 * 33.333332f + (1 - a03) * 10.0f);

  // A record captured before the previous one counts with no interval.
  const float before = usage.processing_ms();
  usage.on_frame_encoded(Record(300000, 90));
  EXPECT_FLOAT_EQ(usage.processing_ms(), before);
  EXPECT_EQ(usage.samples(), 3u);
}

TEST(FilteredProcessingUsage, ValueDividesByTheBoundedInterval) {
  struct Case {
    float interval_ms;
    bool cap;
    int32_t expected;
  } cases[] = {{0.5f, false, 1000}, {50.0f, true, 22}, {50.0f, false, 20},
               {40.0f, true, 25}};
  for (const Case& c : cases) {
    VXOveruseOptions options;
    options.min_frame_samples = 1;
    options.cap_frame_interval = c.cap;
    VXFilteredProcessingUsage usage(options);
    usage.set_max_sample_diff_ms(45.0f);
    usage.on_frame_captured(c.interval_ms);
    usage.on_frame_encoded(Record(0, 10));
    EXPECT_EQ(usage.value(), 67);  // no sample yet
    usage.on_frame_encoded(Record(33333, 10));
    EXPECT_EQ(usage.value(), c.expected) << c.interval_ms << " cap " << c.cap;
  }
  VXOveruseOptions options;
  options.min_frame_samples = -1;  // read as unsigned: never enough samples
  VXFilteredProcessingUsage never(options);
  never.on_frame_captured(33.3f);
  for (int i = 0; i < 300; ++i) never.on_frame_encoded(Record(i * 33333LL, 10));
  EXPECT_EQ(never.value(), 67);
}

// ----------------------------------------------------------- variant B

TEST(LoadProcessingUsage, ContinuousTimeAverageOfTheEncodeLoad) {
  VXLoadProcessingUsage usage{VXOveruseOptions()};
  EXPECT_DOUBLE_EQ(usage.load(), 0.67);
  EXPECT_EQ(usage.value(), 67);
  usage.on_frame_captured(33.0f);
  usage.set_max_sample_diff_ms(10.0f);
  EXPECT_DOUBLE_EQ(usage.load(), 0.67);

  usage.on_frame_encoded(Record(1000000, 50));
  EXPECT_DOUBLE_EQ(usage.load(), 0.67);  // the first record only stores its time
  // Not later than the previous sample: adds encode time / tau.
  usage.on_frame_encoded(Record(900000, 20));
  EXPECT_NEAR(usage.load(), 0.674, 1e-12);
  // The previous sample time was kept: 33.333 ms from 1000000 us.
  usage.on_frame_encoded(Record(1033333, 20));
  const double e = 0.033333 / 5.0;
  EXPECT_NEAR(usage.load(), std::exp(-e) * 0.674 + (-std::expm1(-e) / 0.033333) * 0.02,
              1e-12);

  VXLoadProcessingUsage fresh{VXOveruseOptions()};
  fresh.on_frame_encoded(Record(0, 0));
  fresh.on_frame_encoded(Record(33333, 20));
  EXPECT_NEAR(fresh.load(), 0.6695, 1e-4);
  EXPECT_EQ(fresh.value(), 67);

  VXOveruseOptions zero_tau;
  zero_tau.filter_time_ms = 0;
  VXLoadProcessingUsage instant(zero_tau);
  instant.on_frame_encoded(Record(0, 0));
  instant.on_frame_encoded(Record(33333, 10));
  EXPECT_TRUE(std::isfinite(instant.load()));
  EXPECT_NEAR(instant.load(), 0.3, 0.01);  // follows the last sample
}

// ------------------------------------------------------------- checks

// Options under which usage_percent equals the last frame's encode time in
// ms when frames come 100 ms apart.
VXOveruseOptions DirectOptions() {
  VXOveruseOptions o;
  o.min_frame_samples = 1;
  o.processing_weight = 0.0f;
  o.frame_interval_weight = 0.0f;
  o.frame_timeout_ms = 1000000000;
  return o;
}

void SetUsage(VXOveruseFrameDetector& d, int64_t now_ms, int32_t percent) {
  FeedFrames(d, (now_ms - 200) * 1000, 3, 100000, percent);
  ASSERT_EQ(d.usage_percent(), percent);
}

TEST(OveruseFrameDetector, ChecksReportOveruseUnderuseAndBackOffRampUps) {
  VXOveruseFrameDetector d;
  d.set_options(DirectOptions());
  struct Step {
    int64_t now_ms;
    int32_t usage;  // -1: unchanged
    int32_t result;
    int32_t rampup_delay;
  } steps[] = {
      {1000, 95, 0, 40000},     // the first call only stores its time
      {1050, -1, 0, 40000},     // the first check waits 100 ms
      {1100, -1, 0, 40000},     // one check above the threshold
      {2000, -1, 0, 40000},     // within check_interval_ms
      {6100, -1, 1, 40000},     // second in a row: overuse
      {11100, 10, 0, 40000},    // low, but the ramp-up delay has not passed
      {40100, 10, 2, 40000},    // underuse
      {45100, 95, 0, 40000},
      {50100, -1, 1, 80000},    // overuse 10 s after the ramp-up: delay doubles
      {55100, 10, 0, 80000},
      {120100, -1, 2, 80000},
      {125100, 95, 0, 80000},
      {130100, -1, 1, 160000},
      {135100, 10, 0, 160000},
      {280100, -1, 2, 160000},
      {285100, 95, 0, 160000},
      {290100, -1, 1, 240000},  // capped
      {295100, 10, 0, 240000},
      {530100, -1, 2, 240000},
      {575100, 95, 0, 240000},
      {580100, -1, 1, 40000},   // 50 s after the ramp-up, 4 overuses so far
  };
  for (const Step& s : steps) {
    if (s.usage >= 0) SetUsage(d, s.now_ms, s.usage);
    EXPECT_EQ(d.check_for_overuse(s.now_ms), s.result) << s.now_ms;
    EXPECT_EQ(d.rampup_delay(), s.rampup_delay) << s.now_ms;
  }
  EXPECT_EQ(d.overuse_detections(), 5);
  EXPECT_EQ(d.encode_usage(), 95);
}

TEST(OveruseFrameDetector, CheckUsageWithoutTiming) {
  VXOveruseFrameDetector d;
  d.set_options(DirectOptions());
  struct Step {
    int32_t usage;
    int32_t result;
  } steps[] = {{95, 0}, {95, 1}, {95, 1}, {10, 2}, {60, 0}, {95, 0}};
  int64_t now_ms = 1000;
  for (const Step& s : steps) {
    SetUsage(d, now_ms, s.usage);
    now_ms += 1000;
    EXPECT_EQ(d.check_usage(), s.result) << s.usage;
    EXPECT_EQ(d.encode_usage(), s.usage);
  }
}

}  // namespace
}  // namespace vexa
