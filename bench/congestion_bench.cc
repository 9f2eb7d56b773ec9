// Send-side congestion control on the simulated bottleneck: per scenario the
// link utilisation and the p95 queuing delay at steady state (the last 15 s),
// and for the capacity step the time to reach 80 % of the stepped-up rate.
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
  if (index == 1) {
    double recovery = -1;
    for (const auto& s : r.samples) {
      if (s.at_us >= 40 * kSec && s.target_bps >= 1600000) {
        recovery = static_cast<double>(s.at_us - 40 * kSec) / 1e6;
        break;
      }
    }
    state.counters["recovery_80pct_s"] = recovery;
  }
  static const char* const kNames[] = {"constant_1mbps", "step_2m_500k_2m", "random_loss_5pct",
                                       "competing_flow"};
  state.SetLabel(kNames[index]);
}
BENCHMARK(BM_LinkScenario)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
BENCHMARK_MAIN();
