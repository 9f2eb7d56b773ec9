#pragma once

// The engine-wide performance controller. It watches the machine's total CPU
// usage (the performance collector writes it into the global context) and,
// while the CPU stays too busy, degrades one performance unit at a time (a
// published or subscribed camera, screen or screencast video stream); while
// it stays idle enough, it upgrades one. A module performance controller
// owns each unit and performs the change; besides these global adjustments
// the controller makes local ones that a module asks for. In manual mode the
// application picks the next unit and a target CPU; in automatic mode the
// configured priority list is walked. After every active step the unit state
// masks are published into the global context (bit u-1 up, bit u+31 down).
//
// No lock: every call runs on the engine's worker thread.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>

#include "src/vexa/engine/media/vx_perf_types.h"

namespace vexa {

class VXClock;
class VXGlobalContext;

class VXPerfCtrlObserver {
 public:
  virtual ~VXPerfCtrlObserver() = default;
  virtual void on_perf_adjust_result(int32_t unit, int32_t direction) = 0;
};

class VXModulePerfControllerInterface {
 public:
  virtual ~VXModulePerfControllerInterface() = default;
  virtual int32_t get_type() = 0;
  virtual void degrade_unit_global(int32_t unit) = 0;
  virtual void upgrade_unit_global(int32_t unit) = 0;
  virtual void degrade_unit_local(int32_t unit) = 0;
  virtual void upgrade_unit_local(int32_t unit) = 0;
  // 1 local overuse, 2 local underuse, anything else neither.
  virtual int32_t get_local_perf_state(int32_t unit) = 0;
  virtual bool can_degrade(int32_t unit) = 0;
  virtual bool can_upgrade(int32_t unit) = 0;
};

class VXPerfController {
 public:
  // `clock` null means the steady clock.
  explicit VXPerfController(VXGlobalContext* global_context, std::unique_ptr<VXClock> clock = nullptr);
  virtual ~VXPerfController();

  // Not owned; replaces an earlier module of the same kind.
  void register_module_controller(VXModulePerfControllerInterface* module);
  void update_performance();
  void update_configure();
  bool start_manual_perf_adjust(VXPerfCtrlObserver* observer);
  VXPerfAdjustResult set_manual_perf_next_adjust_unit(int32_t unit, int32_t direction,
                                                      VXPerfConfig config);

  uint64_t unit_limit_state() const { return unit_limit_state_; }
  uint64_t unit_global_state() const { return unit_global_state_; }
  uint64_t unit_local_state() const { return unit_local_state_; }
  double target_high_threshold_cpu() const { return target_high_threshold_cpu_; }
  double target_low_threshold_cpu() const { return target_low_threshold_cpu_; }
  bool configurable() const { return configurable_; }

 private:
  VXModulePerfControllerInterface* module_of(int32_t unit) const;
  bool can_degrade_unit(int32_t unit);
  bool can_upgrade_unit(int32_t unit);
  int32_t get_unit_local_state(int32_t unit) const;
  void degrade_unit_global(int32_t unit);
  void upgrade_unit_global(int32_t unit);
  void degrade_unit_local(int32_t unit);
  void upgrade_unit_local(int32_t unit);
  bool apply_global_overuse();
  bool apply_global_underuse();
  bool apply_local_overuse();
  bool apply_local_underuse();
  void notify(int32_t unit, int32_t direction);
  void reset_counters();
  int32_t now_seconds() const;

  uint32_t high_count_ = 0;
  uint32_t low_count_ = 0;
  uint32_t local_overuse_count_ = 0;
  uint32_t local_underuse_count_ = 0;
  bool configurable_ = true;
  double target_high_threshold_cpu_ = 1.0;
  double target_low_threshold_cpu_ = 0.0;
  uint32_t skip_first_several_times_ = 3;
  uint32_t high_consecutive_count_ = 2;
  uint32_t low_consecutive_count_ = 5;
  int32_t last_upgrade_time_ = 0;
  uint32_t sample_count_ = 0;
  bool manual_enabled_ = true;
  bool auto_enabled_ = false;
  bool manual_started_ = false;
  bool global_overuse_latched_ = false;
  std::list<int32_t> perf_priority_;
  std::set<int32_t> upgrade_ended_units_;
  std::set<int32_t> degrade_ended_units_;
  int32_t manual_upgrade_unit_ = 0;
  int32_t manual_degrade_unit_ = 0;
  uint64_t unit_limit_state_ = 0;
  uint64_t unit_global_state_ = 0x42;
  uint64_t unit_local_state_ = 0;
  VXGlobalContext* const global_context_;
  std::map<int32_t, VXModulePerfControllerInterface*> modules_;
  std::unique_ptr<VXClock> clock_;
  VXPerfCtrlObserver* observer_ = nullptr;
};

}  // namespace vexa
