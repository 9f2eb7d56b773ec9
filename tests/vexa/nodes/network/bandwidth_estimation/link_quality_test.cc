// Link-quality figures from synthetic feedback: trains, loss samples, delay,
// jitter and the stale report.
#include <gtest/gtest.h>

#include <functional>

#include "src/vexa/nodes/network/bandwidth_estimation/net_link_quality_estimation.h"

namespace vexa {
namespace {

// Every `spacing` ms `burst` 1000-byte packets leave together and arrive
// 4 ms apart after `delay(i)`; `lost(i)` drops packet i. A report every 100 ms carries
// the packets sent in the last 100 ms; the report time is its last arrival.
struct Feed {
  std::function<int64_t(int64_t)> delay = [](int64_t) { return 50; };
  std::function<bool(int64_t)> lost = [](int64_t) { return false; };
  int64_t spacing = 10;
  int burst = 2;
  int64_t report_ms = 100;

  int64_t run(NetLinkQualityEstimation& q, int64_t from_ms, int64_t to_ms) {
    int64_t report_at = from_ms;
    for (int64_t t = from_ms; t < to_ms; t += report_ms) {
      TransportFeedbackReport r;
      for (int64_t s = t; s < t + report_ms; s += spacing) {
        for (int k = 0; k < burst; ++k) {
          const int64_t i = seq++;
          PacketFeedbackResult p;
          p.sent.send_time_us = s * 1000;
          p.sent.size = 1000;
          p.sent.sequence_number = i;
          p.receive_time_us = lost(i) ? kPlusInfinity : (s + delay(i) + 4 * k) * 1000;
          if (!lost(i)) report_at = std::max(report_at, p.receive_time_us / 1000);
          r.packet_results.push_back(p);
        }
      }
      r.feedback_time_us = report_at * 1000;
      q.on_feedback(r, report_at);
    }
    return report_at;
  }
  int64_t seq = 1;
};

TEST(LinkQuality, CleanLinkIsGood) {
  NetLinkQualityEstimation q;
  Feed feed;
  const int64_t now = feed.run(q, 1000, 11000);
  LinkQualityReport r;
  q.report(&r, now);
  // Each pair: 1000 bytes over 4 ms = 2000 kbps.
  EXPECT_EQ(r.receive_rate_bps, 2000000);
  EXPECT_EQ(r.flags, NetLinkQualityEstimation::kFlagGoodLink);
  EXPECT_EQ(r.mean_loss_percent, 0);
  EXPECT_EQ(r.smoothed_delay_ms, 50);
}

TEST(LinkQuality, SteadyLossSetsItsFlagAfterTenSamples) {
  NetLinkQualityEstimation q;
  Feed feed;
  feed.lost = [](int64_t i) { return i % 5 == 0; };  // 20 %
  int64_t now = feed.run(q, 1000, 6000);
  LinkQualityReport r;
  q.report(&r, now);
  EXPECT_EQ(r.flags & NetLinkQualityEstimation::kFlagSteadyLoss, 0);  // too few samples
  now = feed.run(q, 6000, 20000);
  q.report(&r, now);
  EXPECT_EQ(q.loss_sample_count(), 10u);
  EXPECT_EQ(r.mean_loss_percent, 20);
  EXPECT_NE(r.flags & NetLinkQualityEstimation::kFlagSteadyLoss, 0);
  EXPECT_EQ(r.flags & NetLinkQualityEstimation::kFlagGoodLink, 0);
}

TEST(LinkQuality, HighJitterDoublesTheDeviation) {
  NetLinkQualityEstimation calm;
  NetLinkQualityEstimation shaky;
  Feed a;
  Feed b;
  // One packet per 100 ms, 0 or 90 ms on the way in turn, four to a report:
  // each variation is +-90 ms.
  b.spacing = 100;
  b.burst = 1;
  b.report_ms = 400;
  b.delay = [](int64_t i) { return i % 2 ? 0 : 90; };
  const int64_t now_a = a.run(calm, 1000, 6000);
  const int64_t now_b = b.run(shaky, 1000, 6000);
  LinkQualityReport ra, rb;
  calm.report(&ra, now_a);
  shaky.report(&rb, now_b);
  EXPECT_EQ(ra.flags & NetLinkQualityEstimation::kFlagHighJitter, 0);
  EXPECT_NE(rb.flags & NetLinkQualityEstimation::kFlagHighJitter, 0);
  EXPECT_LE(ra.delay_deviation_ms, 5);
  EXPECT_NEAR(rb.delay_deviation_ms, 2 * 90, 5);
}

TEST(LinkQuality, StaleAfterFifteenSeconds) {
  NetLinkQualityEstimation q;
  Feed feed;
  const int64_t now = feed.run(q, 1000, 4000);
  LinkQualityReport r;
  q.report(&r, now + 14999);
  EXPECT_GT(r.receive_rate_bps, 0);
  q.report(&r, now + 15000);
  EXPECT_EQ(r.receive_rate_bps, 0);
  EXPECT_EQ(r.flags, 0);
  EXPECT_EQ(r.reserved2, 0);
}

}  // namespace
}  // namespace vexa
