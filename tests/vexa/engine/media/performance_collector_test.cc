#include "src/vexa/engine/media/vx_performance_collector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "tests/fakes/manual_vx_clock.h"
#include "tests/fakes/rtc_log_capture.h"
#include "tests/vexa/engine/media/scripted_performance_monitor.h"

namespace vexa {
namespace {

using corvane_test::ManualVXClock;
using corvane_test::ScriptedPerformanceMonitor;

struct CollectorRig {
  CollectorRig() {
    auto owned_clock = std::make_unique<ManualVXClock>(1000);
    clock = owned_clock.get();
    auto owned_monitor = std::make_unique<ScriptedPerformanceMonitor>(clock);
    monitor = owned_monitor.get();
    collector = std::make_unique<VXPerformanceCollector>(std::move(owned_monitor), &context,
                                                         std::move(owned_clock));
  }
  VXGlobalContext context;
  ManualVXClock* clock;
  ScriptedPerformanceMonitor* monitor;
  std::unique_ptr<VXPerformanceCollector> collector;
};

TEST(PerformanceCollectorTest, EveryFigureReachesTheGlobalContextUnderItsName) {
  CollectorRig rig;
  corvane_test::RtcLogCapture log;
  rig.collector->collect();
  const VXPerfSamples s = rig.context.perf_samples();
  struct Row {
    const char* name;
    double got;
    double want;
  };
  const Row rows[] = {
      {"cpu_app_usage", s.cpu_app_usage, 0.125},
      {"cpu_total_usage", s.cpu_total_usage, 0.5},
      {"device_time_cpu_app_usage", s.device_time_cpu_app_usage, -1.0},
      {"device_time_cpu_total_usage", s.device_time_cpu_total_usage, -1.0},
      {"app_memory_usage", s.app_memory_usage, 256.0},
      {"cpu_cores", double(s.cpu_cores), 8},
      {"thread_count", double(s.thread_count), 17},
      {"charge_status", double(s.charge_status), 1},
      {"thermal_state", double(s.thermal_state), 4},
      {"battery_level", double(s.battery_level), 77},
      {"battery_save_status", double(s.battery_save_status), 0},
      {"battery_temperature", double(s.battery_temperature), 31},
      {"full_memory", double(s.full_memory), 16384},
      {"total_memory_usage", double(s.total_memory_usage), 12288},  // full - free
      {"free_memory", double(s.free_memory), 4096},
      {"app_memory_ratio", s.app_memory_ratio, 256.0 / 16384 * 100},
      {"total_memory_ratio", s.total_memory_ratio, 75.0},
      {"gpu_app_usage", s.gpu_app_usage, 0.0},  // no GPU sample before this step
      {"gpu_total_usage", s.gpu_total_usage, 0.25},
      {"screen_brightness", double(s.screen_brightness), 60},
      {"cpu_cur_frequency", double(s.cpu_cur_frequency), 2400},
  };
  for (const Row& r : rows) EXPECT_DOUBLE_EQ(r.got, r.want) << r.name;
  EXPECT_TRUE(log.Contains("Performance top n thread: t1:3%"));

  // The process GPU figure is read before the GPU sample: it lags one step.
  rig.monitor->figures.gpu_total = 0.75;
  rig.collector->collect();
  EXPECT_DOUBLE_EQ(rig.context.perf_samples().gpu_app_usage, 0.125);
  EXPECT_DOUBLE_EQ(rig.context.perf_samples().gpu_total_usage, 0.75);
  const std::vector<std::string>& calls = rig.monitor->calls;
  const auto app = std::find(calls.rbegin(), calls.rend(), "gpu_app");
  const auto total = std::find(calls.rbegin(), calls.rend(), "gpu_total");
  EXPECT_GT(app - calls.rbegin(), total - calls.rbegin());  // gpu_app came first
}

TEST(PerformanceCollectorTest, SyntheticLoadSeriesIsFollowedStepByStep) {
  CollectorRig rig;
  const double series[] = {0.05, 0.2, 0.8, 0.95, 0.95, 0.4, 0.0};
  for (double load : series) {
    rig.monitor->figures.cpu_total = load;
    rig.monitor->figures.cpu_app = load / 4;
    rig.monitor->figures.app_memory = 100 + load * 1000;
    rig.clock->ms += 2000;
    rig.collector->collect();
    EXPECT_DOUBLE_EQ(rig.context.perf_samples().cpu_total_usage, load);
    EXPECT_DOUBLE_EQ(rig.context.perf_samples().cpu_app_usage, load / 4);
    // The same readings are the system figures the RTCP senders report.
    EXPECT_DOUBLE_EQ(rig.context.system_cpu_usage.load(), load);
    EXPECT_DOUBLE_EQ(rig.context.process_cpu_usage.load(), load / 4);
    EXPECT_DOUBLE_EQ(rig.context.process_memory_mb.load(), 100 + load * 1000);
  }
  EXPECT_EQ(rig.collector->durations(), (std::deque<int64_t>{0, 0, 0}));
  EXPECT_FALSE(rig.collector->slow());
}

TEST(PerformanceCollectorTest, SwitchesChooseTheFigures) {
  struct Case {
    bool on, supplement;
    bool want_cpu, want_supplement;
  };
  const Case cases[] = {
      {true, true, true, true},
      {true, false, true, false},
      {false, true, false, true},
      {false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.on) + std::to_string(c.supplement));
    CollectorRig rig;
    rig.context.settings().stats.on = c.on;
    rig.context.settings().stats.supplement_on = c.supplement;
    rig.monitor->figures.device_time_total = 0.3;
    rig.collector->collect();
    const VXPerfSamples s = rig.context.perf_samples();
    const VXPerfSamples fresh;
    EXPECT_EQ(s.cpu_total_usage, c.want_cpu ? 0.5 : fresh.cpu_total_usage);
    EXPECT_EQ(rig.context.system_cpu_usage.load(), c.want_cpu ? 0.5 : 0.0);
    EXPECT_EQ(rig.context.process_memory_mb.load(), c.want_cpu ? 256.0 : 0.0);
    EXPECT_EQ(s.device_time_cpu_total_usage, c.want_cpu ? 0.3 : fresh.device_time_cpu_total_usage);
    EXPECT_EQ(s.battery_level, c.want_supplement ? 77 : fresh.battery_level);
    EXPECT_EQ(s.gpu_total_usage, c.want_supplement ? 0.25 : fresh.gpu_total_usage);
    // A duration is recorded even when nothing was sampled.
    EXPECT_EQ(rig.collector->durations().size(), 1u);
  }
}

TEST(PerformanceCollectorTest, SlowStepsSpaceSamplingUntilQuickAgain) {
  CollectorRig rig;
  struct Step {
    int64_t advance_ms;  // clock move before the call
    int64_t cost_ms;     // cost of the sampling, if it samples
    bool samples;
    bool slow_after;
  };
  const Step steps[] = {
      {0, 2500, true, false},   // one slow step
      {2000, 0, false, true},   // newest > 2000 ms: slow; within 10 s: skipped
      {5000, 0, false, true},
      {3000, 0, true, true},    // 10 s after the last start: samples (quickly)
      {2000, 0, false, true},   // [2500, 0]: too few to judge, still slow
      {10000, 0, true, true},   // [2500, 0, 0] afterwards
      {2000, 0, false, true},   // mean 833 ms: slow, skipped
      {10000, 0, true, true},   // samples: [0, 0, 0]
      {100, 0, true, false},    // mean 0 clears it: samples at once
  };
  size_t index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(index++);
    rig.clock->ms += step.advance_ms;
    rig.monitor->step_cost_ms = step.cost_ms;
    const size_t before = rig.monitor->calls.size();
    rig.collector->collect();
    const bool sampled =
        std::find(rig.monitor->calls.begin() + static_cast<std::ptrdiff_t>(before),
                  rig.monitor->calls.end(), "cpu_total") != rig.monitor->calls.end();
    EXPECT_EQ(sampled, step.samples);
    EXPECT_EQ(rig.collector->slow(), step.slow_after);
  }
  // Quick from now on: every call samples.
  for (int i = 0; i < 3; ++i) {
    const size_t before = rig.monitor->calls.size();
    rig.clock->ms += 100;
    rig.collector->collect();
    EXPECT_GT(rig.monitor->calls.size(), before + 5);
  }
}

TEST(PerformanceCollectorTest, MiddleMeansLeaveTheSlowStateAsItWas) {
  for (bool start_slow : {false, true}) {
    SCOPED_TRACE(start_slow);
    CollectorRig rig;
    if (start_slow) {
      rig.monitor->step_cost_ms = 2500;
      rig.collector->collect();
      rig.clock->ms += 10000;
      rig.collector->collect();  // judged slow, then samples at 2500 again
      ASSERT_TRUE(rig.collector->slow());
    }
    // Three steps of 300 ms each, 10 s apart so none is skipped.
    rig.monitor->step_cost_ms = 300;
    for (int i = 0; i < 4; ++i) {
      rig.clock->ms += 10000;
      rig.collector->collect();
    }
    EXPECT_EQ(rig.collector->durations(), (std::deque<int64_t>{300, 300, 300}));
    EXPECT_EQ(rig.collector->slow(), start_slow);
  }
}

TEST(PerformanceCollectorTest, DeviceTimeIsSampledFirstThenAtMostEvery20Seconds) {
  CollectorRig rig;
  const int64_t advances[] = {0, 5000, 15000, 1, 19999, 1};
  for (int64_t a : advances) {
    rig.clock->ms += a;
    rig.collector->collect();
  }
  // Start 1000 ms: sampled at 1000; 21000 is exactly 20 s later (not more);
  // 21001 is; 41000 is not; 41001 is not either (20000 ms after 21001).
  EXPECT_EQ(rig.monitor->device_time_calls, (std::vector<int64_t>{1000, 21001}));
  rig.clock->ms += 1;
  rig.collector->collect();
  EXPECT_EQ(rig.monitor->device_time_calls, (std::vector<int64_t>{1000, 21001, 41002}));
  // Off with the device-time switch.
  rig.context.settings().stats.gpu_and_device_time = false;
  rig.clock->ms += 30000;
  rig.collector->collect();
  EXPECT_EQ(rig.monitor->device_time_calls.size(), 3u);
}

}  // namespace
}  // namespace vexa
