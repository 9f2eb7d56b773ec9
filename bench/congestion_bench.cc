// Send-side congestion control on the simulated bottleneck: per scenario the
// link utilisation and the p95 queuing delay at steady state (the last 15 s),
// and for the capacity steps the time to reach 80 % of the stepped-up rate.
#include <benchmark/benchmark.h>

#include "tests/vexa/nodes/network/bandwidth_estimation/link_simulator.h"

namespace {

using vexa::sim::LinkConfig;
using vexa::sim::LinkSimulation;
using vexa::sim::SimResult;

constexpr int64_t kSec = 1000000;

LinkConfig Scenario(int index) {
  LinkConfig link;
  switch (index) {
    case 4:
    case 5:
    case 6:
      link.send_at_pacing_gain = index != 4;
      [[fallthrough]];
    case 1:
      link.capacity_bps = [](int64_t t) {
        return t < 20 * kSec || t >= 40 * kSec ? 2000000 : 500000;
      };
      break;
    case 2:
      link.loss_rate = 0.05;
      break;
    case 3:
      link.capacity_bps = [](int64_t) { return 1500000; };
      link.cross_traffic_bps = 500000;
      link.jitter_us = 5000;
      break;
    default:
      break;
  }
  return link;
}

void BM_LinkScenario(benchmark::State& state) {
  const int index = static_cast<int>(state.range(0));
  const int64_t duration = 80 * kSec;
  const LinkConfig link = Scenario(index);
  vexa::VexaNetworkControllerSettings settings;
  settings.delay_based_enabled = true;
  if (index >= 4) {
    // The capacity step again, with the active prober choosing the target:
    // 4 beside the loss-based rate (its default), media at the target;
    // 5 alone, media at its pacing gains; 6 the same in the enhanced mode.
    settings.active_prober_enabled = true;
    if (index >= 5) settings.use_gcc_if_higher = false;
    if (index == 6) settings.active_prober.enable_new_active_probe = true;
  }
  SimResult r;
  for (auto _ : state) {
    LinkSimulation sim(link, settings);
    r = sim.run(duration);
    benchmark::DoNotOptimize(r.samples.data());
  }
  const int64_t from = duration - 15 * kSec;
  state.counters["utilisation"] = LinkSimulation::utilisation(r, link, from, duration);
  state.counters["p95_queue_ms"] =
      static_cast<double>(LinkSimulation::p95_queue_delay_us(r, from, duration)) / 1000.0;
  if (index == 1 || index >= 4) {
    double recovery = -1;
    for (const auto& s : r.samples) {
      if (s.at_us >= 40 * kSec && s.target_bps >= 1600000) {
        recovery = static_cast<double>(s.at_us - 40 * kSec) / 1e6;
        break;
      }
    }
    state.counters["recovery_80pct_s"] = recovery;
  }
  static const char* const kNames[] = {"constant_1mbps",       "step_2m_500k_2m",
                                       "random_loss_5pct",     "competing_flow",
                                       "step_prober_with_loss_based", "step_prober_paced_gains",
                                       "step_prober_enhanced"};
  state.SetLabel(kNames[index]);
}
BENCHMARK(BM_LinkScenario)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
BENCHMARK_MAIN();
