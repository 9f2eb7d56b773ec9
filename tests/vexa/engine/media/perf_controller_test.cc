#include "src/vexa/engine/media/vx_perf_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/media/vx_perf_manager.h"
#include "src/vexa/engine/media/vx_performance_collector.h"
#include "tests/vexa/engine/media/scripted_performance_monitor.h"
#include "tests/fakes/manual_vx_clock.h"
#include "tests/fakes/rtc_log_capture.h"

namespace vexa {
namespace {

// A video module whose units each sit at a level between 0 (lowest) and a
// top; it records every call it gets.
class LevelledVideoModule : public VXModulePerfControllerInterface {
 public:
  int32_t get_type() override { return 1; }
  void degrade_unit_global(int32_t u) override { Move(u, -1, "gd"); }
  void upgrade_unit_global(int32_t u) override { Move(u, +1, "gu"); }
  void degrade_unit_local(int32_t u) override { Move(u, -1, "ld"); }
  void upgrade_unit_local(int32_t u) override { Move(u, +1, "lu"); }
  int32_t get_local_perf_state(int32_t u) override { return local[u]; }
  bool can_degrade(int32_t u) override {
    ++checks;
    return level[u] > 0;
  }
  bool can_upgrade(int32_t u) override {
    ++checks;
    return level[u] < top[u];
  }
  std::string TakeCalls() {
    std::string out;
    out.swap(calls);
    return out;
  }

  std::map<int32_t, int32_t> level;
  std::map<int32_t, int32_t> top;
  std::map<int32_t, int32_t> local;
  int checks = 0;

 private:
  void Move(int32_t u, int32_t by, const char* what) {
    level[u] += by;
    calls += std::string(calls.empty() ? "" : " ") + what + std::to_string(u);
  }
  std::string calls;
};

class RecordingPerfObserver : public VXPerfCtrlObserver {
 public:
  void on_perf_adjust_result(int32_t unit, int32_t direction) override {
    results.emplace_back(unit, direction);
  }
  std::vector<std::pair<int32_t, int32_t>> results;
};

struct ControllerRig {
  explicit ControllerRig(bool automatic) {
    VXPerfControlSettings& s = context.settings().perf_control;
    s.manual_enabled = !automatic;
    s.auto_enabled = automatic;
    s.low_consecutive_count = 3;
    auto owned = std::make_unique<corvane_test::ManualVXClock>(0);
    clock = owned.get();
    controller = std::make_unique<VXPerfController>(&context, std::move(owned));
    controller->update_configure();
    controller->register_module_controller(&module);
    // Every unit sits one level below its top of 2.
    for (int32_t u = 1; u <= 6; ++u) {
      module.level[u] = 1;
      module.top[u] = 2;
    }
  }
  std::string Step(double cpu) {
    VXPerfSamples s;
    s.cpu_total_usage = cpu;
    context.set_perf_samples(s);
    controller->update_performance();
    return module.TakeCalls();
  }

  VXGlobalContext context;
  corvane_test::ManualVXClock* clock;
  LevelledVideoModule module;
  std::unique_ptr<VXPerfController> controller;
};

TEST(PerfControllerTest, AutomaticModeFollowsASyntheticLoadCurve) {
  ControllerRig rig(/*automatic=*/true);
  EXPECT_DOUBLE_EQ(rig.controller->target_high_threshold_cpu(), 0.75);
  EXPECT_DOUBLE_EQ(rig.controller->target_low_threshold_cpu(), 0.45);
  // Priority 4, 1, 5, 2: degrades from the front, upgrades from the back;
  // every unit starts one level below its top of 2.
  struct Row {
    double cpu;
    std::string calls;
  };
  const Row rows[] = {
      {0.95, ""}, {0.95, ""}, {0.95, ""},
      {0.80, ""}, {0.80, "gd4"},
      {0.90, ""}, {0.90, "gd1"},
      {0.76, ""}, {0.76, "gd5"},
      {0.60, ""},
      {0.40, ""}, {0.40, ""}, {0.40, "gu2"},
      {0.30, ""}, {0.30, ""}, {0.30, "gu5"},  // 2 is at its top now
      {0.30, ""}, {0.30, ""}, {0.30, "gu5"},
      {0.30, ""}, {0.30, ""}, {0.30, "gu1"},
      {0.30, ""}, {0.30, ""}, {0.30, "gu1"},
      {0.30, ""}, {0.30, ""}, {0.30, "gu4"},
      {0.30, ""}, {0.30, ""}, {0.30, "gu4"},
      {0.30, ""}, {0.30, ""}, {0.30, ""},     // everything at its top
      {0.80, ""}, {0.80, "gd4"},
  };
  int index = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE("step " + std::to_string(index++) + " cpu " + std::to_string(r.cpu));
    EXPECT_EQ(rig.Step(r.cpu), r.calls);
  }
  EXPECT_TRUE(rig.context.unit_states().valid);
  EXPECT_EQ(rig.context.unit_states().unit_global_state, rig.controller->unit_global_state());
  // Refused checks clear a unit's global bit and set its limit bit: 1, 2 and 5
  // were refused going up; 4 went down last; unit 7's initial up bit stays.
  const uint64_t up_limits = (uint64_t{1} << 0) | (uint64_t{1} << 1) | (uint64_t{1} << 4);
  EXPECT_EQ(rig.controller->unit_global_state(), uint64_t{0x40} | (uint64_t{1} << 35));
  EXPECT_EQ(rig.controller->unit_limit_state(), up_limits);
  EXPECT_FALSE(rig.controller->configurable());
}

TEST(PerfControllerTest, LatchedOveruseStopsLocalAndUpgradeSteps) {
  ControllerRig rig(true);
  rig.module.level[4] = 0;  // nothing to degrade first
  for (int32_t u = 1; u <= 6; ++u) rig.module.level[u] = 0;
  rig.module.local[2] = 2;  // the module asks for a local upgrade of 2
  for (int i = 0; i < 3; ++i) rig.Step(0.9);
  EXPECT_EQ(rig.Step(0.9), "");
  EXPECT_EQ(rig.Step(0.9), "");  // overuse, nothing can degrade: latched
  for (int i = 0; i < 6; ++i) EXPECT_EQ(rig.Step(0.9), "") << i;
  // Below the high threshold the latch opens and the waiting local upgrade
  // runs.
  EXPECT_EQ(rig.Step(0.5), "lu2");
}

TEST(PerfControllerTest, UpgradesWaitForTheMinimumInterval) {
  ControllerRig rig(true);
  rig.context.settings().perf_control.upgrade_min_interval = 60;
  rig.clock->ms = 100000;  // 100 s
  for (int i = 0; i < 3; ++i) rig.Step(0.1);
  EXPECT_EQ(rig.Step(0.1), "");
  EXPECT_EQ(rig.Step(0.1), "");
  EXPECT_EQ(rig.Step(0.1), "gu2");  // 100 >= 0 + 60
  for (int i = 0; i < 10; ++i) EXPECT_EQ(rig.Step(0.1), "") << i;  // within 60 s
  rig.clock->ms = 159000;
  EXPECT_EQ(rig.Step(0.1), "");
  rig.clock->ms = 160000;
  EXPECT_EQ(rig.Step(0.1), "");
  EXPECT_EQ(rig.Step(0.1), "");
  EXPECT_EQ(rig.Step(0.1), "gu5");
}

TEST(PerfControllerTest, InactiveUntilManualAdjustmentStarts) {
  ControllerRig rig(false);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(rig.Step(1.0), "");
  EXPECT_FALSE(rig.context.unit_states().valid);
  EXPECT_EQ(rig.controller->set_manual_perf_next_adjust_unit(1, 1, {0.5}), kVXPerfAdjustNotStarted);
  EXPECT_FALSE(rig.controller->start_manual_perf_adjust(nullptr));
  RecordingPerfObserver observer;
  ASSERT_TRUE(rig.controller->start_manual_perf_adjust(&observer));

  VXGlobalContext other;
  other.settings().perf_control.manual_enabled = false;
  VXPerfController off(&other);
  off.update_configure();
  EXPECT_EQ(off.set_manual_perf_next_adjust_unit(1, 1, {0.5}), kVXPerfAdjustManualDisabled);
}

TEST(PerfControllerTest, ManualDegradeRunsToItsEndAndNotifies) {
  ControllerRig rig(false);
  RecordingPerfObserver observer;
  ASSERT_TRUE(rig.controller->start_manual_perf_adjust(&observer));
  rig.module.level[1] = 2;
  ASSERT_EQ(rig.controller->set_manual_perf_next_adjust_unit(1, kVXPerfAdjustDown, {0.6}),
            kVXPerfAdjustAccepted);
  EXPECT_DOUBLE_EQ(rig.controller->target_high_threshold_cpu(), 0.6);
  EXPECT_DOUBLE_EQ(rig.controller->target_low_threshold_cpu(), 0.0);
  // Another unit while 1 is pending.
  EXPECT_EQ(rig.controller->set_manual_perf_next_adjust_unit(2, kVXPerfAdjustDown, {0.6}),
            kVXPerfAdjustOtherPending);
  for (int i = 0; i < 3; ++i) rig.Step(0.7);
  EXPECT_EQ(rig.Step(0.7), "");
  EXPECT_EQ(rig.Step(0.7), "gd1");
  EXPECT_EQ(rig.Step(0.7), "");
  EXPECT_EQ(rig.Step(0.7), "gd1");
  EXPECT_EQ(rig.Step(0.7), "");
  EXPECT_EQ(rig.Step(0.7), "");  // 1 is at 0: the manual degrade has ended
  ASSERT_EQ(observer.results.size(), 1u);
  EXPECT_EQ(observer.results[0], std::make_pair(1, 1));
  EXPECT_NE(rig.controller->unit_limit_state() & (uint64_t{1} << 32), 0u);  // 1 cannot go down
  // Now 2 may be chosen; a unit that cannot move ends at once, then answers
  // without asking its module again.
  rig.module.level[3] = 0;
  EXPECT_EQ(rig.controller->set_manual_perf_next_adjust_unit(3, kVXPerfAdjustDown, {0.6}),
            kVXPerfAdjustUnitEnded);
  const int checks = rig.module.checks;
  EXPECT_EQ(rig.controller->set_manual_perf_next_adjust_unit(3, kVXPerfAdjustDown, {0.6}),
            kVXPerfAdjustUnitEnded);
  EXPECT_EQ(rig.module.checks, checks);
  // Configuration is no longer taken.
  rig.context.settings().perf_control.high_consecutive_count = 9;
  rig.context.settings().perf_control.manual_enabled = false;
  rig.controller->update_configure();
  EXPECT_DOUBLE_EQ(rig.controller->target_high_threshold_cpu(), 0.6);
}

TEST(PerfControllerTest, ManualUpgradeAndMaskBits) {
  ControllerRig rig(false);
  RecordingPerfObserver observer;
  ASSERT_TRUE(rig.controller->start_manual_perf_adjust(&observer));
  // A degrade then an upgrade of unit 4 leaves exactly its up bit.
  ASSERT_EQ(rig.controller->set_manual_perf_next_adjust_unit(4, kVXPerfAdjustDown, {0.5}), 0);
  for (int i = 0; i < 3; ++i) rig.Step(0.9);
  rig.Step(0.9);
  EXPECT_EQ(rig.Step(0.9), "gd4");
  ASSERT_EQ(rig.controller->set_manual_perf_next_adjust_unit(4, kVXPerfAdjustUp, {0.3}), 0);
  EXPECT_DOUBLE_EQ(rig.controller->target_low_threshold_cpu(), 0.3);
  EXPECT_DOUBLE_EQ(rig.controller->target_high_threshold_cpu(), 1.0);
  // Low samples: units other than the manual one are upgraded first, from
  // the back of the priority list (2, 5, 1), then the manual unit.
  std::vector<std::string> moves;
  const uint64_t bit4_up = uint64_t{1} << 3;
  const uint64_t bit4_down = uint64_t{1} << 35;
  for (int i = 0; i < 40; ++i) {
    const std::string calls = rig.Step(0.1);
    if (calls.empty()) continue;
    if (calls == "gu4" && std::count(moves.begin(), moves.end(), "gu4") == 0) {
      // Degraded, then upgraded: exactly the up bit.
      EXPECT_EQ(rig.controller->unit_global_state() & (bit4_up | bit4_down), bit4_up);
    }
    moves.push_back(calls);
  }
  EXPECT_EQ(moves, (std::vector<std::string>{"gu2", "gu5", "gu1", "gu4", "gu4"}));
  ASSERT_EQ(observer.results.size(), 1u);
  EXPECT_EQ(observer.results[0], std::make_pair(4, 0));
  // The ended upgrade's refused check cleared the bit again and set the limit.
  EXPECT_EQ(rig.controller->unit_global_state() & bit4_up, 0u);
  EXPECT_NE(rig.controller->unit_limit_state() & bit4_up, 0u);
}

TEST(PerfControllerTest, UnitsWithoutAModuleOnlySetLimitBits) {
  ControllerRig rig(true);
  rig.context.settings().perf_control.perf_priority = {9, 7};
  VXPerfController controller(&rig.context, std::make_unique<corvane_test::ManualVXClock>(0));
  controller.update_configure();
  controller.register_module_controller(&rig.module);
  VXPerfSamples s;
  s.cpu_total_usage = 0.99;
  rig.context.set_perf_samples(s);
  for (int i = 0; i < 6; ++i) controller.update_performance();
  EXPECT_EQ(rig.module.TakeCalls(), "");
  EXPECT_EQ(rig.module.checks, 0);
  const uint64_t down_bits = (uint64_t{1} << (9 + 31)) | (uint64_t{1} << (7 + 31));
  EXPECT_EQ(controller.unit_limit_state() & down_bits, down_bits);
}

// The chain the engine's performance task runs: the collector samples the
// monitor into the global context, the controller decides on that figure and
// publishes its unit states, and the capture performance manager stands aside
// from then on.
TEST(PerfControllerTest, CollectedLoadDrivesTheControllerAndSilencesTheCaptureManager) {
  ControllerRig rig(true);
  auto monitor = std::make_unique<corvane_test::ScriptedPerformanceMonitor>();
  corvane_test::ScriptedPerformanceMonitor* script = monitor.get();
  VXPerformanceCollector collector(std::move(monitor), &rig.context,
                                   std::make_unique<corvane_test::ManualVXClock>(0));
  rig.context.settings().video_send.perf_manager_enable = true;
  rig.context.add_video_send_stream(1, 1, 1);
  VXPerfManager manager(&rig.context, 2000);

  const double load[] = {0.2, 0.2, 0.2, 0.9, 0.9};
  std::string moves;
  for (size_t i = 0; i < std::size(load); ++i) {
    script->figures.cpu_total = load[i];
    collector.collect();
    // Before the controller's first active step the manager still looks.
    corvane_test::RtcLogCapture log;
    manager.on_timer(static_cast<int64_t>(i) * 2000);
    EXPECT_EQ(log.Contains("PerfMngr: layerState"), !rig.context.unit_states().valid) << i;
    rig.controller->update_performance();
    moves += rig.module.TakeCalls();
  }
  EXPECT_EQ(moves, "gd4");
  EXPECT_TRUE(rig.context.unit_states().valid);
  corvane_test::RtcLogCapture log;
  EXPECT_TRUE(manager.on_timer(20000));
  EXPECT_FALSE(log.Contains("PerfMngr"));
}

}  // namespace
}  // namespace vexa
