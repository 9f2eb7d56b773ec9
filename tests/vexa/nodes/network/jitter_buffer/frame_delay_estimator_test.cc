#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_frame_delay_estimator.h"

#include <gtest/gtest.h>

#include "tests/fakes/log_capture.h"

namespace vexa {
namespace {

// Frames `ticks` apart, one packet each, 33 ms apart, each assembled
// `latency_ms` after its packet.
int64_t FeedFrames(VXNetFrameDelayEstimator& e, int frames, uint32_t ticks, int64_t latency_ms,
                   int64_t start_ms = 1000, uint32_t first_ts = 0) {
  int64_t last = start_ms;
  for (int k = 0; k < frames; ++k) {
    const uint32_t ts = first_ts + static_cast<uint32_t>(k) * ticks;
    const int64_t t = start_ms + 33 * k;
    EXPECT_TRUE(e.OnPacketReceived(ts, t));
    if (latency_ms >= 0) {
      EXPECT_TRUE(e.OnFrameAssembled(ts, t + latency_ms));
      last = t + latency_ms;
    } else {
      last = t;
    }
  }
  return last;
}

TEST(FrameDelayEstimatorTest, FrameIntervalAndWaitBound) {
  struct Case {
    int frames;
    uint32_t ticks;
    int interval;
    int wait_bound;
  };
  for (const Case& c : {Case{1, 3000, 66, 180}, Case{3, 3000, 33, 180}, Case{3, 18000, 200, 200},
                        Case{4, 900, 10, 180}, Case{3, 90, 5, 180}}) {
    VXNetFrameDelayEstimator e(0);
    const int64_t last = FeedFrames(e, c.frames, c.ticks, -1);
    e.EstimateDelayMs(last + 1);
    EXPECT_EQ(e.FrameIntervalMs(), c.interval) << c.ticks;
    EXPECT_EQ(e.WaitBoundMs(), c.wait_bound) << c.ticks;
    EXPECT_EQ(e.FrameRate(), 1000 / c.interval) << c.ticks;
  }
}

TEST(FrameDelayEstimatorTest, QuietStreamLowersLargestTermByWaitBound) {
  struct Case {
    int64_t latency;
    int32_t weights_code;
    int64_t min_delay;
    int64_t delay;
  };
  // Every frame assembled: no incompleteness; latency term = the latency.
  for (const Case& c : {Case{250, 0, 0, 70}, Case{250, 25252525, 0, 0},
                        Case{250, 25252524, 0, 70}, Case{100, 0, 0, 0}, Case{100, 0, 40, 40},
                        Case{0, 0, 0, 0}}) {
    VXNetFrameDelayEstimator e(0);
    VXNetFrameDelayEstimator::Settings s;
    s.weights_code = c.weights_code;
    s.min_delay_ms = c.min_delay;
    e.Configure(s);
    EXPECT_EQ(e.weights_valid(), c.weights_code == 25252525);
    const int64_t last = FeedFrames(e, 10, 3000, c.latency);
    EXPECT_EQ(e.EstimateDelayMs(last + 1), c.delay) << c.latency << "/" << c.weights_code;
    EXPECT_EQ(e.ReadStats().latency_term, c.latency);
    // Within 100 ms of the last pass nothing moves.
    EXPECT_EQ(e.EstimateDelayMs(last + 50), c.delay);
  }
}

TEST(FrameDelayEstimatorTest, FallsSmoothlyRisesAtOnce) {
  VXNetFrameDelayEstimator e(0);
  int64_t last = FeedFrames(e, 10, 3000, 400);
  EXPECT_EQ(e.EstimateDelayMs(last + 1), 220);
  // The window drops the slow frames; new fast ones bring the target to 0,
  // which is approached by 0.1 of the way per pass.
  last = FeedFrames(e, 10, 3000, 0, last + 20000, 1800000);
  EXPECT_NEAR(e.EstimateDelayMs(last + 1), 0.9f * 220, 1);  // float smoothing, truncated
}

TEST(FrameDelayEstimatorTest, RepeatsAndOldPackets) {
  vedodado::testing::LogCapture log;
  VXNetFrameDelayEstimator e(0);
  EXPECT_TRUE(e.OnPacketReceived(1000, 5000));
  EXPECT_FALSE(e.OnPacketReceived(1000, 5010));  // same timestamp: only the time moves
  EXPECT_TRUE(e.OnPacketReceived(4000, 5033));
  EXPECT_FALSE(e.OnPacketReceived(1000, 5040));  // already known
  EXPECT_EQ(e.num_frames(), 2u);
  EXPECT_FALSE(e.OnFrameAssembled(77, 5050));
  // 61 s of RTP time after the oldest frame.
  EXPECT_TRUE(e.OnPacketReceived(1000 + 61 * 90000, 5100));
  EXPECT_EQ(e.num_frames(), 1u);
  EXPECT_EQ(log.Matching("receiving too old video packets, reset delay manager").size(), 1u);
  // After the reset the delay is bounded by 1000 until configured again.
  VXNetFrameDelayEstimator r(0);
  r.Reset(0);
  int64_t last = FeedFrames(r, 10, 3000, 2000);
  EXPECT_EQ(r.EstimateDelayMs(last + 1), 1000);
  r.Configure(VXNetFrameDelayEstimator::Settings{});
  EXPECT_EQ(r.EstimateDelayMs(last + 200), 1820);
}

}  // namespace
}  // namespace vexa
