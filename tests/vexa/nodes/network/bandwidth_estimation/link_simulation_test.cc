// Convergence of the send-side estimate on a simulated bottleneck: the
// controller, the transport-feedback adapter and the delay-based estimate run
// on a fake clock against a queue with capacity, delay, jitter and loss.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/vexa/nodes/network/bandwidth_estimation/link_simulator.h"

namespace vexa::sim {
namespace {

constexpr int64_t kSec = 1000000;

VexaNetworkControllerSettings DelayBasedSettings() {
  VexaNetworkControllerSettings s;
  s.delay_based_enabled = true;
  return s;
}

// The target must stay inside [lo, hi] x the capacity left for the flow at
// every 100 ms sample of [from, to).
struct Band {
  int64_t from_us;
  int64_t to_us;
  double lo;
  double hi;
};

struct Scenario {
  std::string name;
  LinkConfig link;
  int64_t duration_us;
  std::vector<Band> bands;
  double min_utilisation;  // over the last 15 s
  int64_t max_p95_queue_us;  // over the last 15 s
};

std::vector<Scenario> Scenarios() {
  std::vector<Scenario> out;
  {
    Scenario s{"constant_1mbps", {}, 60 * kSec, {{10 * kSec, 60 * kSec, 0.75, 1.10}}, 0.90,
               100000};
    out.push_back(s);
  }
  {
    Scenario s{"step_2m_500k_2m", {}, 80 * kSec,
               {{10 * kSec, 20 * kSec, 0.75, 1.10},
                {24 * kSec, 40 * kSec, 0.70, 1.15},
                {60 * kSec, 80 * kSec, 0.75, 1.10}},
               0.85, 100000};
    s.link.capacity_bps = [](int64_t t) {
      return t < 20 * kSec || t >= 40 * kSec ? 2000000 : 500000;
    };
    out.push_back(s);
  }
  {
    Scenario s{"random_loss_5pct", {}, 70 * kSec, {{5 * kSec, 70 * kSec, 0.55, 1.10},
                                                  {45 * kSec, 70 * kSec, 0.75, 1.10}},
               0.80, 100000};
    s.link.loss_rate = 0.05;
    out.push_back(s);
  }
  {
    Scenario s{"competing_flow", {}, 60 * kSec, {{10 * kSec, 60 * kSec, 0.75, 1.10}}, 0.90,
               100000};
    s.link.capacity_bps = [](int64_t) { return 1500000; };
    s.link.cross_traffic_bps = 500000;
    s.link.jitter_us = 5000;
    out.push_back(s);
  }
  return out;
}

class LinkScenarioTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(LinkScenarioTest, EstimateConvergesAndStaysInsideItsBand) {
  const Scenario& sc = GetParam();
  LinkSimulation sim(sc.link, DelayBasedSettings());
  const SimResult r = sim.run(sc.duration_us);
  ASSERT_FALSE(r.samples.empty());
  for (const Band& b : sc.bands) {
    for (const Sample& s : r.samples) {
      if (s.at_us < b.from_us || s.at_us >= b.to_us) continue;
      const double available = static_cast<double>(s.capacity_bps - sc.link.cross_traffic_bps);
      const double ratio = static_cast<double>(s.target_bps) / available;
      EXPECT_GE(ratio, b.lo) << sc.name << " at " << s.at_us / 1e6 << " s";
      EXPECT_LE(ratio, b.hi) << sc.name << " at " << s.at_us / 1e6 << " s";
    }
  }
  const int64_t from = sc.duration_us - 15 * kSec;
  EXPECT_GE(LinkSimulation::utilisation(r, sc.link, from, sc.duration_us), sc.min_utilisation)
      << sc.name;
  EXPECT_LT(LinkSimulation::p95_queue_delay_us(r, from, sc.duration_us), sc.max_p95_queue_us)
      << sc.name;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, LinkScenarioTest, ::testing::ValuesIn(Scenarios()),
                         [](const auto& info) { return info.param.name; });

// After the step back up to 2 Mbps the estimate climbs by the increase rules
// alone (8 % a second away from the known capacity; no drop to probe after):
// 80 % of the new capacity within 20 s.
TEST(LinkSimulation, StepUpRecoveryTime) {
  LinkConfig link;
  link.capacity_bps = [](int64_t t) { return t < 20 * kSec || t >= 40 * kSec ? 2000000 : 500000; };
  LinkSimulation sim(link, DelayBasedSettings());
  const SimResult r = sim.run(70 * kSec);
  int64_t reached = -1;
  for (const Sample& s : r.samples) {
    if (s.at_us >= 40 * kSec && s.target_bps >= 1600000) {
      reached = s.at_us;
      break;
    }
  }
  ASSERT_GE(reached, 0);
  EXPECT_LE(reached - 40 * kSec, 20 * kSec);
  // It does not jump there: the increase is gradual, not a probe overshoot.
  EXPECT_GE(reached - 40 * kSec, 2 * kSec);
}

// The active prober choosing the target alone, with a source that always has
// data for the pacer: each probe-up phase paces 25 % above the estimate, the
// delivered rate of that phase becomes the new maximum, and the estimate
// climbs a quarter per gain cycle after the step. The basic and the enhanced
// mode reach 80 % of the new capacity within 5 s and then hold between 70 %
// and 110 % of it (round-trip probing dips to three quarters; the estimate
// settles at the delivered rate itself, so the
// queue is longer than with the delay-based rate; the benchmark shows it).
TEST(LinkSimulation, ActiveProberRecoversFromAStepUpWithinFiveSeconds) {
  for (const bool enhanced : {false, true}) {
    LinkConfig link;
    link.capacity_bps = [](int64_t t) {
      return t < 20 * kSec || t >= 40 * kSec ? 2000000 : 500000;
    };
    link.send_at_pacing_gain = true;
    VexaNetworkControllerSettings settings = DelayBasedSettings();
    settings.active_prober_enabled = true;
    settings.use_gcc_if_higher = false;
    settings.active_prober.enable_new_active_probe = enhanced;
    LinkSimulation sim(link, settings);
    const SimResult r = sim.run(60 * kSec);
    int64_t reached = -1;
    int64_t low_after_step = INT64_MAX;
    for (const Sample& s : r.samples) {
      if (s.at_us >= 46 * kSec) {
        EXPECT_GE(s.target_bps, 1400000) << enhanced << " at " << s.at_us / 1e6;
        EXPECT_LE(s.target_bps, 2200000) << enhanced << " at " << s.at_us / 1e6;
      }
      if (s.at_us >= 24 * kSec && s.at_us < 40 * kSec) low_after_step = std::min(low_after_step, s.target_bps);
      if (reached < 0 && s.at_us >= 40 * kSec && s.target_bps >= 1600000) reached = s.at_us;
    }
    ASSERT_GE(reached, 0) << enhanced;
    EXPECT_LE(reached - 40 * kSec, 5 * kSec) << enhanced;
    // The step down was followed: the estimate sat near 500 kbps before.
    EXPECT_LT(low_after_step, 650000) << enhanced;
  }
}

// Beside the loss-based rate (the prober's default), with media at the
// target, the prober does not lift the rate faster than the increase rules.
TEST(LinkSimulation, ActiveProberBesideTheLossBasedRateStillClimbsSlowly) {
  LinkConfig link;
  link.capacity_bps = [](int64_t t) { return t < 20 * kSec || t >= 40 * kSec ? 2000000 : 500000; };
  VexaNetworkControllerSettings settings = DelayBasedSettings();
  settings.active_prober_enabled = true;
  LinkSimulation sim(link, settings);
  const SimResult r = sim.run(60 * kSec);
  int64_t reached = -1;
  for (const Sample& s : r.samples) {
    if (s.at_us >= 40 * kSec && s.target_bps >= 1600000) {
      reached = s.at_us;
      break;
    }
  }
  ASSERT_GE(reached, 0);
  EXPECT_GT(reached - 40 * kSec, 10 * kSec);
}

// With delay-based estimation off (the default) only loss moves the rate: on a
// loss-free link it climbs past the capacity and the queue fills, which the
// delay-based runs above avoid.
TEST(LinkSimulation, LossOnlyControllerOvershootsALossFreeLink) {
  LinkConfig link;
  link.queue_limit_us = 2000000;
  LinkSimulation sim(link, VexaNetworkControllerSettings{});
  const SimResult r = sim.run(30 * kSec);
  int64_t peak = 0;
  for (const Sample& s : r.samples) peak = std::max(peak, s.target_bps);
  EXPECT_GT(peak, 1300000);
  EXPECT_GT(LinkSimulation::p95_queue_delay_us(r, 10 * kSec, 30 * kSec), 300000);
}

// A second sender with its own controller joins a 2 Mbps link at 20 s: from
// 60 s on each holds between 30 % and 70 % of the link and together they
// use 75 % to 110 % of it, without a standing queue.
TEST(LinkSimulation, TwoResponsiveFlowsShareTheLink) {
  LinkConfig link;
  link.capacity_bps = [](int64_t) { return 2000000; };
  link.second_flow_start_us = 20 * kSec;
  LinkSimulation sim(link, DelayBasedSettings());
  const SimResult r = sim.run(120 * kSec);
  ASSERT_FALSE(r.second_flow_samples.empty());
  size_t checked = 0;
  for (const Sample& b : r.second_flow_samples) {
    if (b.at_us < 60 * kSec) continue;
    const Sample& a = r.samples[static_cast<size_t>(b.at_us / 100000)];
    ASSERT_EQ(a.at_us, b.at_us);
    const double share_a = static_cast<double>(a.target_bps) / 2e6;
    const double share_b = static_cast<double>(b.target_bps) / 2e6;
    EXPECT_GE(share_a, 0.30) << b.at_us / 1e6;
    EXPECT_LE(share_a, 0.70) << b.at_us / 1e6;
    EXPECT_GE(share_b, 0.30) << b.at_us / 1e6;
    EXPECT_LE(share_b, 0.70) << b.at_us / 1e6;
    EXPECT_GE(share_a + share_b, 0.75) << b.at_us / 1e6;
    EXPECT_LE(share_a + share_b, 1.10) << b.at_us / 1e6;
    ++checked;
  }
  EXPECT_GT(checked, 500u);
  EXPECT_LT(LinkSimulation::p95_queue_delay_us(r, 60 * kSec, 120 * kSec), 100000);
}

}  // namespace
}  // namespace vexa::sim
