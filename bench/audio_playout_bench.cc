// Audio playout decisions per second: a 20 ms packet stream with loss and
// reorder goes into the audio jitter buffer while a decoder model pulls every
// 10 ms of fake time; items are pulls (decision plus extraction).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "src/vexa/nodes/network/jitter_buffer/neteq/audio_jitter_buffer_core.h"
#include "tests/fakes/audio_playout_driver.h"
#include "tests/fakes/manual_vx_clock.h"

namespace {

void BM_AudioPlayoutDecisions(benchmark::State& state) {
  const int packets = 500;  // 10 s of audio, 1000 pulls
  auto table = corvane_test::SteadyAudioStream(packets);
  for (int i = 37; i < packets; i += 53) table.erase(table.begin() + i);  // loss
  for (size_t i = 20; i + 1 < table.size(); i += 31) {
    std::swap(table[i].arrival_ms, table[i + 1].arrival_ms);  // reorder
  }
  int64_t pulls = 0;
  for (auto _ : state) {
    corvane_test::ManualVXClock clock(100000);
    vexa::VXNetAudioJitterBufferConfig config;
    vexa::AudioJitterBufferCore core(clock, config);
    core.SetSampleRate(48000);
    core.Setup();
    corvane_test::AudioPlayoutDriver driver(clock, core);
    driver.Run(table, 10000);
    pulls += static_cast<int64_t>(driver.records().size());
    benchmark::DoNotOptimize(driver.records().data());
  }
  state.SetItemsProcessed(pulls);
}
BENCHMARK(BM_AudioPlayoutDecisions)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
