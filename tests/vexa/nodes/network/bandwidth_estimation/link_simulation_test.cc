// Convergence of the send-side estimate on a simulated bottleneck.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/vexa/nodes/network/bandwidth_estimation/link_simulator.h"

namespace vexa::sim {
namespace {

VexaNetworkControllerSettings DelayBasedSettings() {
  VexaNetworkControllerSettings s;
  s.delay_based_enabled = true;
  return s;
}

void Dump(const SimResult& r) {
  for (const auto& s : r.samples) {
    if (s.at_us % 1000000 == 0) {
      std::printf("t=%5.1fs target=%8lld cap=%8lld\n", s.at_us / 1e6,
                  static_cast<long long>(s.target_bps), static_cast<long long>(s.capacity_bps));
    }
  }
}

TEST(LinkSimulation, Debug) {
  LinkConfig link;
  LinkSimulation sim(link, DelayBasedSettings());
  SimResult r = sim.run(30000000);
  Dump(r);
  std::printf("util=%.3f p95=%lld\n", LinkSimulation::utilisation(r, link, 10000000, 30000000),
              static_cast<long long>(LinkSimulation::p95_queue_delay_us(r, 10000000, 30000000)));
}

}  // namespace
}  // namespace vexa::sim
