// Per-frame cost of the encode-usage estimators: one captured frame, one
// encoded frame and a value read, as the encode node drives them.
#include <benchmark/benchmark.h>

#include "src/vexa/core/video/vx_overuse_frame_detector.h"

namespace {

void BM_DetectorPerFrame(benchmark::State& state) {
  vexa::VXOveruseOptions options;
  options.use_load_estimate = state.range(0) != 0;
  vexa::VXOveruseFrameDetector detector;
  detector.set_options(options);
  vexa::VXEncodeFrameStats stats;
  stats.width = 1280;
  stats.height = 720;
  stats.encode_ms = 8;
  int64_t t = 0;
  for (auto _ : state) {
    t += 33333;
    stats.capture_us = t;
    detector.on_frame_captured(t);
    detector.on_frame_encoded(stats);
    benchmark::DoNotOptimize(detector.usage_percent());
  }
}
BENCHMARK(BM_DetectorPerFrame)->Arg(0)->Arg(1)->ArgName("load_estimate");

}  // namespace

BENCHMARK_MAIN();
