// Receive-side estimate from absolute send times: probe clusters at start,
// small packets, missing extensions and reports to the observer.
#include <gtest/gtest.h>

#include <vector>

#include "src/vexa/nodes/network/bandwidth_estimation/remote_bitrate_estimator_abs_send_time.h"

namespace vexa {
namespace {

class StepClock : public VXClock {
 public:
  int64_t now() const override { return ms * 1000000; }
  int64_t ms = 100000;
};

struct Reports : RemoteBitrateObserver {
  void on_receive_bitrate_changed(const std::vector<uint32_t>& s, uint32_t bitrate) override {
    ssrcs = s;
    bitrates.push_back(bitrate);
  }
  std::vector<uint32_t> ssrcs;
  std::vector<uint32_t> bitrates;
};

class AbsSendTimeFixture : public ::testing::Test {
 protected:
  // Packet sent at send_ms (on the 24-bit clock) arriving now.
  void In(int64_t send_ms, uint64_t size, uint32_t ssrc = 11) {
    est.incoming_packet(clock.ms, size, ssrc,
                        RemoteBitrateEstimatorAbsSendTime::convert_ms_to_24bits(send_ms));
  }
  StepClock clock;
  Reports reports;
  RemoteBitrateEstimatorAbsSendTime est{&reports, &clock};
};

TEST(AbsSendTime, ConversionToTimestamp) {
  EXPECT_EQ(RemoteBitrateEstimatorAbsSendTime::convert_ms_to_24bits(1000), 1u << 18);
  EXPECT_EQ(RemoteBitrateEstimatorAbsSendTime::convert_ms_to_24bits(64000), 0u);  // wraps
  // 1024 on the 24-bit clock is 1/256 s: stamp 0x40000, 3 ms truncated.
  EXPECT_EQ(static_cast<int64_t>((1024u << 8) * InterArrival::kTimestampToMs), 3);
}

TEST_F(AbsSendTimeFixture, FiveProbesOneMillisecondApartSetTheEstimate) {
  for (int i = 0; i < 5; ++i) {
    In(1000 + i, 1200);
    if (i < 4) {
      EXPECT_TRUE(reports.bitrates.empty()) << "packet " << i;
    }
    ++clock.ms;
  }
  // One cluster of four deltas: 1200 bytes per 1 ms = 9.6 Mbps; the fifth
  // packet forces a report.
  ASSERT_EQ(reports.bitrates.size(), 1u);
  EXPECT_GE(reports.bitrates[0], 9600000u);
  EXPECT_LE(reports.bitrates[0], 9601000u);
  EXPECT_EQ(reports.ssrcs, (std::vector<uint32_t>{11}));
  std::vector<uint32_t> ssrcs;
  uint32_t bitrate = 0;
  ASSERT_TRUE(est.latest_estimate(&ssrcs, &bitrate));
  EXPECT_EQ(bitrate, reports.bitrates[0]);
}

TEST_F(AbsSendTimeFixture, SlowerReceiveFailsTheProbe) {
  // Received 4 ms apart though sent 1 ms apart: 3 ms more than sent.
  for (int i = 0; i < 5; ++i) {
    In(1000 + i, 1200);
    clock.ms += 4;
  }
  std::vector<uint32_t> ssrcs;
  uint32_t bitrate = 0;
  EXPECT_FALSE(est.latest_estimate(&ssrcs, &bitrate));
  EXPECT_TRUE(reports.bitrates.empty());
}

TEST_F(AbsSendTimeFixture, SmallPacketsAndMissingExtension) {
  for (int i = 0; i < 5; ++i) {
    In(1000 + i, 200);  // not larger than 200 bytes: never a probe
    ++clock.ms;
  }
  EXPECT_EQ(est.probe_count(), 0u);
  est.incoming_packet(clock.ms, 1200, 11, std::nullopt);
  EXPECT_EQ(est.probe_count(), 0u);
  In(2000, 1200);
  EXPECT_EQ(est.probe_count(), 1u);
}

TEST_F(AbsSendTimeFixture, SteadyStreamGetsAnEstimateAndBacksOffOnGrowingDelay) {
  // 1000-byte packets every 10 ms (800 kbps), too far apart to form probes.
  int64_t send = 0;
  for (int i = 0; i < 700; ++i) {
    In(send, 1000);
    send += 10;
    clock.ms += 10;
  }
  std::vector<uint32_t> ssrcs;
  uint32_t before = 0;
  ASSERT_TRUE(est.latest_estimate(&ssrcs, &before));  // 5 s after the first rate
  EXPECT_GT(before, 0u);
  // Each packet now waits 3 ms longer than the one before it.
  const size_t reports_before = reports.bitrates.size();
  for (int i = 0; i < 60; ++i) {
    In(send, 1000);
    send += 10;
    clock.ms += 13;
  }
  ASSERT_GT(reports.bitrates.size(), reports_before);
  EXPECT_LT(reports.bitrates.back(), before);
}

}  // namespace
}  // namespace vexa
