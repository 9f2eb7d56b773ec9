// Cost of one packet at the multi-link duplicate window when every packet
// jumps the sequence forward by `step`: it should not grow with the step.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "p2p/base/multi_link_redundancy.h"

namespace {

void BM_AcceptWithJump(benchmark::State& state) {
  const auto step = static_cast<uint16_t>(state.range(0));
  cricket::MultiLinkDuplicateWindow window;
  uint16_t seq = 0;
  uint16_t moved = 0;
  for (auto _ : state) {
    seq = static_cast<uint16_t>(seq + step);
    benchmark::DoNotOptimize(window.Accept(seq, &moved));
  }
}
BENCHMARK(BM_AcceptWithJump)->Arg(1)->Arg(64)->Arg(4096)->Arg(32767)->ArgName("step");

}  // namespace

BENCHMARK_MAIN();
