#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_jitter_estimator.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/fakes/log_capture.h"
#include "tests/fakes/manual_vx_clock.h"

namespace vexa {
namespace {

class JitterEstimatorTest : public ::testing::Test {
 protected:
  // Feeds `n` frames 33 ms apart whose delay is slope × size difference +
  // offset; the sizes cycle so that the differences vary and none is small
  // enough to skip the Kalman step.
  void FeedLinear(VXNetVCMJitterEstimator& e, int n, double slope, double offset) {
    static constexpr uint32_t kSizes[] = {2000, 2400, 3200, 2800, 2400};
    uint32_t prev = 0;
    for (int i = 0; i < n; ++i) {
      const uint32_t size = kSizes[i % 5];
      const double ds = prev == 0 ? 0 : static_cast<double>(size) - prev;
      e.add_frame_sample(std::llround(slope * ds + offset), size);
      prev = size;
      clock_.ms += 33;
    }
  }
  corvane_test::ManualVXClock clock_{1000};
};

TEST_F(JitterEstimatorTest, FreshEstimatorAndPrimingSample) {
  VXNetVCMJitterEstimator e(&clock_);
  // Noise term max(1, 2.33 × 2 − 30) = 1, no size term, plus 10 ms.
  EXPECT_EQ(e.get_jitter_estimate(1.0), 11);
  EXPECT_DOUBLE_EQ(e.expected_frame_interval_ms(), 1000);
  e.add_frame_sample(50, 0);     // ignored
  e.add_frame_sample(500, 800);  // primes the size only
  EXPECT_DOUBLE_EQ(e.size_delay_slope(), 1.0 / 64000);
  EXPECT_DOUBLE_EQ(e.delay_offset(), 0);
  EXPECT_DOUBLE_EQ(e.noise_var(), 4.0);
  int32_t bytes_per_ms, offset, threshold, max_size, avg_size;
  e.get_filter_state(&bytes_per_ms, &offset, &threshold, &max_size, &avg_size);
  EXPECT_EQ(max_size, 800);
  EXPECT_EQ(threshold, 1);
}

TEST_F(JitterEstimatorTest, KalmanFilterLearnsScriptedDelaySeries) {
  struct Case {
    double slope;  // ms per byte
    double offset;
  };
  for (const Case& c : {Case{0.005, 0}, Case{0.0025, 0}, Case{0.0025, 1}, Case{0.0025, -1}}) {
    VXNetVCMJitterEstimator e(&clock_);
    constexpr int kFrames = 3000;
    FeedLinear(e, kFrames, c.slope, c.offset);
    EXPECT_NEAR(e.size_delay_slope(), c.slope, c.slope * 0.1) << c.slope << "/" << c.offset;
    EXPECT_NEAR(e.delay_offset(), c.offset, 0.5) << c.slope << "/" << c.offset;
    // Exact data: the noise sits near its floor.
    EXPECT_LT(e.noise_var(), 2.0);
    int32_t bytes_per_ms, offset, threshold, max_size, avg_size;
    e.get_filter_state(&bytes_per_ms, &offset, &threshold, &max_size, &avg_size);
    EXPECT_NEAR(bytes_per_ms, 1 / c.slope, 0.1 / c.slope);
    const double expected = e.size_delay_slope() * (max_size - avg_size) + threshold + 10;
    EXPECT_NEAR(e.get_jitter_estimate(1.0), expected, 1.5);
    EXPECT_NEAR(e.get_frame_rate(), 1000.0 / 33, 0.01);
  }
}

TEST_F(JitterEstimatorTest, DelayClampedAndOutliersKeepKalmanState) {
  struct Case {
    uint32_t first_size;
    uint32_t second_size;
    int64_t delay;
    double noise_var;  // after the one filtered sample (weight 0)
    int kalman;        // sign of the offset change, 0 for none
  };
  for (const Case& c : {
           Case{1000, 1000, 1000, 49, 1},  // clamped to 3.5 × 2 + 0.5 → 7
           Case{1000, 1000, 8, 49, 1},
           Case{1000, 1000, -1000, 49, -1},
           Case{1000, 1000, 3, 9, 1},
           // 46.9 ms off the prediction, not large: outlier, noise gets +15 × sd
           Case{3000000, 1000, 0, 900, 0},
           // regular, but far smaller than its predecessor: no Kalman step
           Case{8000, 1000, 0, 1, 0},
       }) {
    VXNetVCMJitterEstimator e(&clock_);
    e.add_frame_sample(0, c.first_size);
    e.add_frame_sample(c.delay, c.second_size);
    EXPECT_NEAR(e.noise_var(), c.noise_var, 1e-9) << c.first_size << "/" << c.delay;
    if (c.kalman == 0) {
      EXPECT_DOUBLE_EQ(e.delay_offset(), 0) << c.first_size;
      EXPECT_DOUBLE_EQ(e.size_delay_slope(), 1.0 / 64000) << c.first_size;
    } else {
      EXPECT_GT(e.delay_offset() * c.kalman, 0) << c.delay;
    }
  }
}

TEST_F(JitterEstimatorTest, LowFrameRateScaling) {
  struct Case {
    int64_t interval_ms;
    bool disable;
    int32_t expected;
  };
  // Equal frames with no delay: the estimate is 1 + 10.
  for (const Case& c : {Case{400, false, 0}, Case{125, false, 7}, Case{50, false, 11},
                        Case{400, true, 11}}) {
    VXNetVCMJitterEstimator e(&clock_);
    e.set_disable_fps_scaling(c.disable);
    for (int i = 0; i < 4; ++i) {
      e.add_frame_sample(0, 500);
      clock_.ms += c.interval_ms;
    }
    EXPECT_EQ(e.get_jitter_estimate(1.0), c.expected) << c.interval_ms;
  }
}

TEST_F(JitterEstimatorTest, NackedFramesAddRttInNormalMode) {
  struct Case {
    int64_t rtt;
    int nacks;
    double multiplier;
    int64_t later_ms;
    int32_t expected;
  };
  for (const Case& c : {Case{100, 3, 1.0, 0, 111}, Case{100, 2, 1.0, 0, 11},
                        Case{100, 5, 0.5, 0, 61}, Case{100, 3, 0.0, 0, 11},
                        Case{2500, 3, 1.0, 0, 11}, Case{100, 3, 1.0, 60000000, 111},
                        Case{100, 3, 1.0, 60000001, 11}}) {
    VXNetVCMJitterEstimator e(&clock_);
    e.update_rtt(c.rtt);
    for (int i = 0; i < c.nacks; ++i) e.on_frame_nacked();
    clock_.ms += c.later_ms;
    EXPECT_EQ(e.get_jitter_estimate(c.multiplier), c.expected) << c.rtt << "/" << c.nacks;
  }
}

TEST_F(JitterEstimatorTest, FrameSizeTermCap) {
  struct Case {
    int32_t cap;
    int32_t expected;
  };
  // One 5,000,000-byte frame: size term (5e6 − 500) / 64000 = 78.1 ms.
  for (const Case& c : {Case{-1, 89}, Case{3000, 82}, Case{50, 61}}) {
    VXNetVCMJitterEstimator e(&clock_);
    e.set_max_jitter_by_frame_bps_var_ms(c.cap);
    e.add_frame_sample(0, 5000000);
    EXPECT_EQ(e.get_jitter_estimate(1.0), c.expected) << c.cap;
  }
}

TEST_F(JitterEstimatorTest, StallPeaksInLowDelayMode) {
  VXNetVCMJitterEstimator e(&clock_);
  e.set_low_delay_mode(true);
  EXPECT_EQ(e.nack_limit(), 5u);
  const int32_t base = e.get_jitter_estimate(1.0);
  e.on_stall(300, 0);
  clock_.ms += 20000;
  e.on_stall(100, 0);
  const int32_t two = e.get_jitter_estimate(1.0);
  EXPECT_LT(two, 100);  // two peaks: no peak term
  e.on_stall(150, 50);
  // The 300 ms peak is 20 s old: weight 1 − 10000 × 0.6 / 20000 = 0.7 → 210;
  // the second largest is 200.
  EXPECT_EQ(e.get_jitter_estimate(1.0), 200);
  clock_.ms += 10000;
  // Now 0.4 × 300 = 120 is second to 200.
  EXPECT_EQ(e.get_jitter_estimate(1.0), 120);
  // The terms never add more than the peek limit.
  e.set_low_delay_max_peek_add_ms(20);
  const int32_t capped = e.get_jitter_estimate(1.0);
  EXPECT_LE(capped, two + 21);
  EXPECT_GE(capped, base);
}

TEST_F(JitterEstimatorTest, SettersClampAndWarn) {
  vedodado::testing::LogCapture log;
  VXNetVCMJitterEstimator e(&clock_);
  e.set_low_delay_adaptive_range(3000, 200);
  EXPECT_FLOAT_EQ(e.low_delay_adaptive_min_ms(), 3000);
  EXPECT_FLOAT_EQ(e.low_delay_adaptive_max_ms(), 3100);
  EXPECT_EQ(log.Matching("low_delay_adaptive_max_ms ").size(), 1u);
  EXPECT_EQ(log.Matching("low_delay_adaptive_min_ms ").size(), 0u);
  e.set_stall_count_timeout_ms(5000);
  EXPECT_EQ(e.stall_count_timeout_ms(), 10000);
  EXPECT_EQ(log.Matching("stall_count_timeout_ms 5000stall_count_timeout_ms_ 10000 is Unequal! ")
                .size(),
            1u);
  e.set_low_delay_noise_std_devs(10);
  EXPECT_FLOAT_EQ(e.low_delay_noise_std_devs(), 5);
  EXPECT_DOUBLE_EQ(e.noise_std_devs(), 10);
  const size_t before = log.Matching("is Unequal!").size();
  e.set_low_jitter_update_interval_ms(100);
  e.set_max_jitter_by_frame_bps_var_ms(-1);
  e.set_low_delay_jitter_up_alpha(0.9f);
  e.set_low_delay_max_peek_add_ms(250);
  EXPECT_EQ(log.Matching("is Unequal!").size(), before);
  e.set_max_jitter_by_frame_bps_var_ms(-5);
  EXPECT_EQ(log.Matching("max_jitter_by_frame_bps_var_ms -5 max_jitter_by_frame_bps_var_ms_ -1")
                .size(),
            1u);
}

TEST(RttFilterTest, ZerosSpikesAndJumps) {
  VXNetRttFilter f;
  f.update(0);  // ignored before the first non-zero value
  EXPECT_EQ(f.rtt_ms(), 0);
  f.update(5000);
  EXPECT_EQ(f.rtt_ms(), 3000);
  f.reset();
  for (int i = 0; i < 40; ++i) f.update(100);
  f.update(400);  // a single spike: kept as the output
  EXPECT_EQ(f.rtt_ms(), 400);
  int updates = 0;
  for (; updates < 200 && f.rtt_ms() == 400; ++updates) f.update(100);
  EXPECT_EQ(f.rtt_ms(), 100);  // confirmed drift: the largest of the five samples
  EXPECT_GE(updates, 5);

  VXNetRttFilter down;
  for (int i = 0; i < 40; ++i) down.update(1000);
  for (int i = 0; i < 4; ++i) {
    down.update(100);
    EXPECT_EQ(down.rtt_ms(), 1000) << i;
  }
  down.update(150);  // fifth sample below: the jump is confirmed
  EXPECT_EQ(down.rtt_ms(), 150);
}

}  // namespace
}  // namespace vexa
