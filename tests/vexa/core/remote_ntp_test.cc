#include <gtest/gtest.h>

#include <memory>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/core/network/rtcp_send_recv/vx_remote_ntp_time_estimator.h"
#include "tests/fakes/manual_vx_clock.h"
#include "webrtc/modules/rtp_rtcp/rtp_to_ntp_estimator.h"

namespace vexa {
namespace {

// NTP time of `ms` after an arbitrary epoch second.
void Ntp(int64_t ms, uint32_t* secs, uint32_t* frac) {
  *secs = static_cast<uint32_t>(3900000000u + ms / 1000);
  *frac = static_cast<uint32_t>((ms % 1000) * 4294967.296);
}

TEST(RtpToNtpEstimatorTest, FitsTheReportsAndUnwraps) {
  webrtc::RtpToNtpEstimator estimator;
  int64_t out = 0;
  EXPECT_FALSE(estimator.Estimate(0, &out)) << "no report yet";
  bool fresh = false;
  EXPECT_FALSE(estimator.UpdateMeasurements(0, 0, 100, &fresh)) << "zero NTP time";
  uint32_t s, f;
  // 90 kHz, time stamps crossing 2^32.
  const uint32_t base = 4294967295u - 90000;
  for (int k = 0; k < 3; ++k) {
    Ntp(1000 * k, &s, &f);
    ASSERT_TRUE(estimator.UpdateMeasurements(s, f, base + 90000u * k, &fresh));
    EXPECT_TRUE(fresh);
  }
  Ntp(2000, &s, &f);
  EXPECT_TRUE(estimator.UpdateMeasurements(s, f, base + 180000u, &fresh));
  EXPECT_FALSE(fresh) << "the same report again";
  Ntp(500, &s, &f);
  EXPECT_FALSE(estimator.UpdateMeasurements(s, f, base + 300000u, &fresh)) << "time went back";
  ASSERT_TRUE(estimator.Estimate(base + 45000u * 5, &out));
  EXPECT_EQ(out, webrtc::NtpToMs(3900000000u, 0) + 2500);
}

TEST(NtpOffsetFilterTest, TrustsTheSmallestRoundTrips) {
  VXNtpOffsetFilter filter;
  int64_t now = 5000;
  filter.add(20, 100, now);
  filter.add(400, 999, now);  // outside 1..300: not stored
  filter.add(25, 110, now);
  filter.add(40, 300, now);
  EXPECT_FALSE(filter.has_run());
  filter.add(80, 500, now);  // fourth sample: first run
  ASSERT_TRUE(filter.has_run());
  EXPECT_EQ(filter.filtered_rtt(), 22);
  EXPECT_EQ(filter.filtered_offset(), 105);
  EXPECT_EQ(filter.pending(), 0u);

  // The second run waits 30 s and five samples.
  for (int k = 0; k < 5; ++k) filter.add(30, 200, now + 1000);
  EXPECT_EQ(filter.runs(), 1u);
  filter.add(30, 200, now + 31000);
  EXPECT_EQ(filter.runs(), 2u);
  EXPECT_EQ(filter.filtered_offset(), 200) << "the second run replaces the estimate";

  // From the third run on, a sample near the filtered rtt but 46 ms off the
  // filtered offset is ignored: too few left, nothing changes.
  filter.set_interval(1000);
  for (int k = 0; k < 5; ++k) filter.add(30, 246, now + 40000);
  EXPECT_EQ(filter.runs(), 2u);
  EXPECT_EQ(filter.filtered_offset(), 200);
}

TEST(NtpOffsetFilterTest, RisingRoundTripKeepsTheEstimate) {
  VXNtpOffsetFilter filter;
  for (int k = 0; k < 4; ++k) filter.add(20, 100, 1000);
  for (int k = 0; k < 5; ++k) filter.add(20, 100, 40000);
  ASSERT_EQ(filter.runs(), 2u);
  filter.set_interval(1000);
  for (int k = 0; k < 5; ++k) filter.add(36, 400, 50000);
  EXPECT_EQ(filter.runs(), 3u);
  EXPECT_EQ(filter.filtered_offset(), 100) << "16 ms more round trip after a 5-sample run";
  EXPECT_EQ(filter.pending(), 0u);
}

TEST(RemoteNtpTimeEstimatorTest, MedianUntilTheFilterRuns) {
  auto clock = std::make_shared<corvane_test::ManualVXClock>();
  VXRemoteNtpTimeEstimator estimator(clock);
  EXPECT_EQ(estimator.estimate(1234), -1);
  uint32_t s, f;
  // The remote clock runs 700 ms behind the arrivals; rtt 40 ms.
  for (int k = 0; k < 3; ++k) {
    Ntp(1000 * k, &s, &f);
    ASSERT_TRUE(estimator.update_rtcp(40, s, f, 90000u * k,
                                      webrtc::NtpToMs(s, f) + 700 + 20));
  }
  EXPECT_FALSE(estimator.filtered_offset().has_value()) << "three reports only";
  const int64_t local_gap = NtpTimeNanos() / 1000000 - SteadyTimeNanos() / 1000000;
  const int64_t expected = webrtc::NtpToMs(3900000000u, 0) + 1000 + 700 + local_gap;
  EXPECT_NEAR(static_cast<double>(estimator.estimate(90000)), static_cast<double>(expected), 2);

  Ntp(3000, &s, &f);
  estimator.update_rtcp(40, s, f, 270000u, webrtc::NtpToMs(s, f) + 720);
  ASSERT_TRUE(estimator.filtered_offset().has_value());
  EXPECT_EQ(*estimator.filtered_offset(), 700);
  Ntp(4000, &s, &f);
  EXPECT_TRUE(estimator.update_rtcp(0, s, f, 360000u, webrtc::NtpToMs(s, f) + 700));
}

}  // namespace
}  // namespace vexa
