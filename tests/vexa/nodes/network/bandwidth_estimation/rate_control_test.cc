// AIMD steps, the loss-based rate and its bounds, and probing, against
// hand-worked values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/vexa/nodes/network/bandwidth_estimation/aimd_bitrate_control.h"
#include "src/vexa/nodes/network/bandwidth_estimation/congestion_controller/vexa_cc/vexa_network_controller.h"
#include "src/vexa/nodes/network/bandwidth_estimation/congestion_controller/vexa_cc/vx_probe_bitrate_estimator.h"
#include "src/vexa/nodes/network/bandwidth_estimation/congestion_controller/vexa_cc/vx_probe_controller.h"

namespace vexa {
namespace {

constexpr int64_t kSec = 1000000;

RateControlSample S(UsageState state, std::optional<int64_t> throughput) {
  return RateControlSample{state, throughput};
}

TEST(AimdBitrateControl, UninitialisedHoldsUntilFirstOveruse) {
  AimdBitrateControl a;
  EXPECT_EQ(a.update(S(UsageState::kNormal, 500000), 0), 30000000);
  EXPECT_EQ(a.update(S(UsageState::kUnderusing, 500000), kSec), 30000000);
  EXPECT_FALSE(a.valid_estimate());
  EXPECT_EQ(a.update(S(UsageState::kOverusing, 1000000), 2 * kSec), 850000);
  EXPECT_TRUE(a.valid_estimate());
}

struct AimdStep {
  std::string name;
  int64_t start;
  float low_rate_factor;
  std::vector<std::pair<RateControlSample, int64_t>> steps;  // sample, time
  int64_t expected;
};

class AimdTable : public ::testing::TestWithParam<AimdStep> {};

TEST_P(AimdTable, RateAfterSteps) {
  const AimdStep& c = GetParam();
  AimdBitrateControl a;
  a.set_start_bitrate(c.start);
  a.set_low_rate_increase_factor(c.low_rate_factor);
  int64_t rate = 0;
  for (const auto& [sample, at] : c.steps) rate = a.update(sample, at);
  EXPECT_EQ(rate, c.expected) << c.name;
}

// 300000 -> +1000 (factor^0) -> 301000 x factor^1.
// Additive: at 680000 a 1/30 s frame is 2833 bytes in 3 packets of 944,
// 944 x 8e6 / 300 ms = 25173 bps per second.
INSTANTIATE_TEST_SUITE_P(
    Cases, AimdTable,
    ::testing::Values(
        AimdStep{"multiplicative_low_rate", 300000, 1.08f,
                 {{S(UsageState::kNormal, std::nullopt), 0},
                  {S(UsageState::kNormal, std::nullopt), kSec}},
                 301000 + 24080},
        AimdStep{"low_rate_factor_below_400k", 300000, 1.2f,
                 {{S(UsageState::kNormal, std::nullopt), 0},
                  {S(UsageState::kNormal, std::nullopt), kSec}},
                 301000 + 60200},
        AimdStep{"factor_ignored_from_400k", 500000, 1.2f,
                 {{S(UsageState::kNormal, std::nullopt), 0},
                  {S(UsageState::kNormal, std::nullopt), kSec}},
                 501000 + 40080},
        AimdStep{"decrease_to_085_throughput", 1000000, 1.08f,
                 {{S(UsageState::kOverusing, 800000), 0}},
                 680000},
        AimdStep{"additive_near_capacity", 1000000, 1.08f,
                 {{S(UsageState::kOverusing, 800000), 0},
                  {S(UsageState::kNormal, std::nullopt), kSec},
                  {S(UsageState::kNormal, std::nullopt), 2 * kSec}},
                 680000 + 25173},
        AimdStep{"underuse_holds", 1000000, 1.08f,
                 {{S(UsageState::kUnderusing, 900000), 0},
                  {S(UsageState::kUnderusing, 900000), kSec}},
                 1000000},
        AimdStep{"increase_capped_by_throughput", 1000000, 1.08f,
                 {{S(UsageState::kNormal, 100000), 0},
                  {S(UsageState::kNormal, 100000), kSec}},
                 1000000},
        AimdStep{"never_below_minimum", 1000000, 1.08f,
                 {{S(UsageState::kOverusing, 100000), 0}},
                 200000}),
    [](const auto& info) { return info.param.name; });

TEST(AimdBitrateControl, FeedbackIntervalBounds) {
  struct Row {
    int64_t rate;
    int64_t interval_us;
  };
  for (const Row& r : {Row{64000, 200000}, Row{1000000, 200000}, Row{32000, 400000},
                       Row{12800, 1000000}, Row{1000, 1000000}}) {
    AimdBitrateControl a;
    a.set_min_bitrate(0);
    a.set_start_bitrate(r.rate);
    EXPECT_EQ(a.feedback_interval_us(), r.interval_us) << r.rate;
  }
}

// Loss-based rate of the controller at loss fractions.
struct LossCase {
  std::string name;
  int32_t start;
  float low_rate_factor;
  std::vector<int32_t> lost_of_256;  // one report per entry, 100 ms apart
  int64_t expected;
};

class LossBasedTable : public ::testing::TestWithParam<LossCase> {};

TEST_P(LossBasedTable, RateAfterReports) {
  const LossCase& c = GetParam();
  VexaNetworkControllerSettings s;
  s.start_bitrate_bps = c.start;
  s.low_rate_increase_factor = c.low_rate_factor;
  VexaNetworkController ctl(s, nullptr);
  int64_t t = kSec;
  for (int32_t lost : c.lost_of_256) {
    ctl.on_transport_loss_report(t, lost, 256);
    t += 100000;
  }
  EXPECT_EQ(ctl.current_bitrate(), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LossBasedTable,
    ::testing::Values(
        // 5/256 is below 0.02: 1.08 x the lowest rate of the last second + 1 kbps.
        LossCase{"low_loss_increases", 350000, 1.08f, {5}, 379000},
        LossCase{"low_rate_factor", 300000, 1.2f, {5}, 361000},
        // 64/256 = 0.25: (512 - 64) / 512 of the rate, once per fraction.
        LossCase{"high_loss_decreases", 350000, 1.08f, {64}, 306250},
        LossCase{"second_report_within_300ms_holds", 350000, 1.08f, {64, 64}, 306250},
        // 12/256 lies between the thresholds.
        LossCase{"middle_loss_holds", 350000, 1.08f, {12}, 350000},
        // A decrease to below the minimum stops at 200 kbps.
        LossCase{"bounded_by_minimum", 210000, 1.08f, {128}, 200000}),
    [](const auto& info) { return info.param.name; });

TEST(LossBasedRate, StaleReportHoldsAndFewPacketsWait) {
  VexaNetworkController ctl(VexaNetworkControllerSettings{}, nullptr);
  ctl.on_transport_loss_report(kSec, 1, 19);  // under 20 expected: nothing yet
  EXPECT_EQ(ctl.last_fraction_loss(), 0);
  EXPECT_EQ(ctl.current_bitrate(), 350000);
  ctl.on_transport_loss_report(kSec + 1000, 0, 33);  // 1 x 256 / 52 = 4: increase
  EXPECT_EQ(ctl.last_fraction_loss(), 4);
  EXPECT_EQ(ctl.current_bitrate(), 379000);
  ctl.on_process_interval(kSec + 1000 + 6 * kSec);  // report 6 s old: holds
  EXPECT_EQ(ctl.current_bitrate(), 379000);
}

TEST(LossBasedRate, ReceiverEstimateAndMinimumSetting) {
  struct Row {
    std::optional<int64_t> min_setting;
    int64_t receiver_estimate;
    int64_t expected;
  };
  for (const Row& r : {Row{std::nullopt, 150000, 200000}, Row{6999, 5000, 200000},
                       Row{7000, 5000, 7000}, Row{std::nullopt, 300000, 300000}}) {
    VexaNetworkControllerSettings s;
    s.min_bitrate_bps = r.min_setting;
    VexaNetworkController ctl(s, nullptr);
    ctl.on_receiver_estimate(kSec, r.receiver_estimate);
    EXPECT_EQ(ctl.current_bitrate(), r.expected) << r.receiver_estimate;
  }
}

TEST(LossBasedRate, StartPhaseTakesLargestEstimate) {
  VexaNetworkController ctl(VexaNetworkControllerSettings{}, nullptr);
  ctl.on_transport_loss_report(kSec, 0, 100);  // fraction 0: 1.08 x 350000 + 1000
  EXPECT_EQ(ctl.current_bitrate(), 379000);
  ctl.on_receiver_estimate(kSec, 900000);  // bounds only: min(379000, 900000)
  EXPECT_EQ(ctl.current_bitrate(), 379000);
  ctl.on_process_interval(kSec + 500000);  // start phase: max(current, receiver)
  EXPECT_EQ(ctl.current_bitrate(), 900000);
}

// The low-quality boost of the bounds: a 300 kbps rate with a 500 kbps
// delay-based estimate (unless a row says otherwise).
TEST(LossBasedRate, LowQualityBoostRaisesTowardsTheDelayEstimate) {
  struct Row {
    const char* name;
    bool boost;
    int64_t flags;
    int32_t smoothed_delay_ms;
    int32_t equal_results;
    int32_t receive_rate_bps;
    int64_t delay_based_bps;
    int64_t expected;
    int32_t expected_equal_results;
  };
  constexpr int64_t kSteadyLoss = NetLinkQualityEstimation::kFlagSteadyLoss;
  const Row rows[] = {
      {"off", false, kSteadyLoss, 100, 12, 2000000, 500000, 300000, 0},
      {"to the delay estimate", true, kSteadyLoss, 100, 0, 2000000, 500000, 500000, 0},
      // 12 equal results: a third of the receive rate, 0.33 x 2 Mbps.
      {"third of the receive rate", true, kSteadyLoss, 100, 12, 2000000, 500000, 660000, 12},
      {"capped at 800 kbps", true, kSteadyLoss, 100, 12, 3000000, 500000, 800000, 12},
      {"delay estimate capped", true, kSteadyLoss, 100, 0, 0, 900000, 800000, 0},
      {"no steady loss", true, 0, 100, 12, 2000000, 500000, 300000, 0},
      {"delay 300 ms", true, kSteadyLoss, 300, 12, 2000000, 500000, 300000, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    VexaNetworkControllerSettings s;
    s.low_quality_boost = r.boost;
    VexaNetworkController ctl(s, nullptr);
    EXPECT_EQ(ctl.low_quality_boost(), r.boost);
    LinkQualityReport& report = ctl.link_quality_report_for_test();
    report.flags = r.flags;
    report.smoothed_delay_ms = r.smoothed_delay_ms;
    report.receive_rate_bps = r.receive_rate_bps;
    ctl.set_delay_based_bitrate_for_test(r.delay_based_bps);
    ctl.set_equal_delay_result_count_for_test(r.equal_results);
    ctl.cap_bitrate_to_thresholds(kSec, 300000);
    EXPECT_EQ(ctl.current_bitrate(), r.expected);
    EXPECT_EQ(ctl.equal_delay_result_count(), r.expected_equal_results);
  }
}

// A report of 64/256 lost (above the high threshold) normally takes the rate
// from 350 to 306.25 kbps. High jitter with little remote loss makes it no
// loss; the remote report's loss replaces it on a fast link.
TEST(LossBasedRate, LossFromJitterAndRemoteReport) {
  struct Row {
    const char* name;
    bool jitter_adjust;
    bool remote_substitution;
    int64_t flags;
    uint8_t remote[3];
    int32_t receive_rate_bps;
    int64_t expected;
  };
  constexpr int64_t kJitter = NetLinkQualityEstimation::kFlagHighJitter;
  const Row rows[] = {
      {"plain", false, false, kJitter, {10, 0, 0}, 700000, 306250},
      {"jitter: no loss", true, false, kJitter, {10, 0, 5}, 700000, 379000},
      {"jitter with remote loss 6", true, false, kJitter, {10, 0, 6}, 700000, 306250},
      {"no jitter flag", true, false, 0, {10, 0, 0}, 700000, 306250},
      // 5 % remote: 5 x 255 / 100 = 12 of 256, between the thresholds.
      {"remote 5 % holds", false, true, 0, {10, 0, 5}, 700000, 350000},
      // 1 %: 2 of 256, below the low threshold.
      {"remote 1 % increases", false, true, 0, {20, 0, 1}, 700000, 379000},
      {"slow link", false, true, 0, {10, 0, 1}, 600000, 306250},
      {"first remote value 21", false, true, 0, {21, 0, 1}, 700000, 306250},
      {"first remote value 0", false, true, 0, {0, 0, 1}, 700000, 306250},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    VexaNetworkControllerSettings s;
    s.enable_jitter_adjust = r.jitter_adjust;
    s.remote_low_loss_substitution = r.remote_substitution;
    VexaNetworkController ctl(s, nullptr);
    EXPECT_EQ(ctl.remote_low_loss_substitution(), r.remote_substitution);
    ctl.set_remote_quality_for_test(r.remote[0], r.remote[1], r.remote[2]);
    LinkQualityReport& report = ctl.link_quality_report_for_test();
    report.flags = r.flags;
    report.receive_rate_bps = r.receive_rate_bps;
    ctl.on_transport_loss_report(kSec, 64, 256);
    EXPECT_EQ(ctl.current_bitrate(), r.expected);
  }
}

// Probe cluster results: four 1000-byte packets sent 10 ms apart; minimum
// 5 probes (80 %: 4) and 4000 bytes (80 % x 8: 25600 bits).
struct ProbeCase {
  std::string name;
  std::vector<int64_t> arrivals;
  int32_t expected;
};

class ProbeResultTable : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeResultTable, RateFromCluster) {
  const ProbeCase& c = GetParam();
  VXProbeBitrateEstimator est;
  int32_t result = -1;
  for (size_t i = 0; i < c.arrivals.size(); ++i) {
    SentPacketRecord p;
    p.send_time_ms = static_cast<int64_t>(i) * 10;
    p.arrival_time_ms = c.arrivals[i];
    p.unwrapped_sequence_number = 100 + static_cast<int64_t>(i);
    p.payload_size = 1000;
    p.pacing_info.probe_cluster_id = 7;
    p.pacing_info.probe_cluster_min_probes = 5;
    p.pacing_info.probe_cluster_min_bytes = 4000;
    result = est.handle_probe_and_estimate_bitrate(p);
    if (i < 3) EXPECT_EQ(result, -1) << "packet " << i;
  }
  EXPECT_EQ(result, c.expected) << c.name;
  EXPECT_EQ(est.fetch_and_reset_estimate(),
            c.expected > 0 ? std::optional<int32_t>(c.expected) : std::nullopt);
  EXPECT_EQ(est.fetch_and_reset_estimate(), std::nullopt);
}

// Sent 24000 bits over 30 ms = 800 kbps.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeResultTable,
    ::testing::Values(ProbeCase{"same_rate", {100, 110, 120, 130}, 800000},
                      ProbeCase{"slightly_slower_takes_min", {100, 111, 122, 133}, 727272},
                      ProbeCase{"much_slower_takes_95pct", {100, 120, 140, 160}, 380000},
                      ProbeCase{"ratio_above_two_rejected", {100, 101, 102, 103}, -1},
                      ProbeCase{"same_millisecond_in_order", {100, 100, 100, 100}, 500000}),
    [](const auto& info) { return info.param.name; });

TEST(ProbeBitrateEstimator, OldClustersAreDropped) {
  VXProbeBitrateEstimator est;
  SentPacketRecord p;
  p.payload_size = 1000;
  p.pacing_info.probe_cluster_id = 1;
  p.arrival_time_ms = 100;
  p.send_time_ms = 0;
  est.handle_probe_and_estimate_bitrate(p);
  p.pacing_info.probe_cluster_id = 2;
  p.arrival_time_ms = 1100;  // cluster 1 last heard exactly 1000 ms ago: kept
  est.handle_probe_and_estimate_bitrate(p);
  EXPECT_EQ(est.cluster_count(), 2u);
  p.arrival_time_ms = 1101;
  est.handle_probe_and_estimate_bitrate(p);
  EXPECT_EQ(est.cluster_count(), 1u);
}

std::vector<int64_t> Rates(const std::vector<ProbeClusterRequest>& v) {
  std::vector<int64_t> out;
  for (const auto& c : v) {
    EXPECT_EQ(c.id, 1);
    out.push_back(c.target_rate_bps);
  }
  return out;
}

TEST(ProbeController, ExponentialProbingUntilCapped) {
  VXProbeController pc;
  EXPECT_EQ(Rates(pc.set_bitrates(200000, 300000, -1, 0)),
            (std::vector<int64_t>{900000, 1800000}));
  EXPECT_EQ(pc.state(), VXProbeController::State::kWaitingForProbingResult);
  // Threshold 70 % of 1.8 M = 1.26 M.
  EXPECT_TRUE(pc.set_estimated_bitrate(1260000, 100).empty());
  EXPECT_EQ(Rates(pc.set_estimated_bitrate(1300000, 200)), (std::vector<int64_t>{2600000}));
  EXPECT_EQ(Rates(pc.set_estimated_bitrate(2000000, 300)), (std::vector<int64_t>{4000000}));
  // 6 M is capped at 5 M, which ends probing.
  EXPECT_EQ(Rates(pc.set_estimated_bitrate(3000000, 400)), (std::vector<int64_t>{5000000}));
  EXPECT_EQ(pc.state(), VXProbeController::State::kProbingComplete);
  EXPECT_TRUE(pc.set_estimated_bitrate(4000000, 500).empty());
}

TEST(ProbeController, WaitingTimesOutAfterOneSecond) {
  VXProbeController pc;
  pc.set_bitrates(200000, 300000, -1, 0);
  EXPECT_TRUE(pc.process(1000).empty());
  EXPECT_EQ(pc.state(), VXProbeController::State::kWaitingForProbingResult);
  EXPECT_TRUE(pc.process(1001).empty());
  EXPECT_EQ(pc.state(), VXProbeController::State::kProbingComplete);
}

TEST(ProbeController, ProbesOnceAfterLargeDrop) {
  VXProbeController pc;
  pc.reset(0);
  pc.set_probing_complete();
  pc.set_estimated_bitrate(1000000, 6000);
  pc.set_estimated_bitrate(600000, 6100);  // below 66 %: a large drop
  EXPECT_EQ(Rates(pc.request_probe(6200)), (std::vector<int64_t>{850000}));
  EXPECT_TRUE(pc.request_probe(6300).empty());  // one per 5 s
  // Raising the maximum probes once at it.
  EXPECT_EQ(Rates(pc.set_bitrates(0, 0, 2000000, 7000)), (std::vector<int64_t>{2000000}));
}

}  // namespace
}  // namespace vexa
