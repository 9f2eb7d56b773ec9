#include "src/vexa/engine/media/vx_perf_controller.h"

#include <algorithm>
#include <utility>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {
namespace {

// Bit masks of a unit; none for units whose bits would leave the word.
uint64_t PerfCtrlUpBit(int32_t unit) {
  return unit >= 1 && unit <= 32 ? uint64_t{1} << (unit - 1) : 0;
}
uint64_t PerfCtrlDownBit(int32_t unit) {
  return unit >= 1 && unit <= 32 ? uint64_t{1} << (unit + 31) : 0;
}

}  // namespace

VXPerfController::VXPerfController(VXGlobalContext* global_context,
                                   std::unique_ptr<VXClock> clock)
    : global_context_(global_context),
      clock_(clock ? std::move(clock) : std::make_unique<VXSystemClock>()) {}

VXPerfController::~VXPerfController() = default;

void VXPerfController::register_module_controller(VXModulePerfControllerInterface* module) {
  if (!module) return;
  modules_[module->get_type()] = module;
}

VXModulePerfControllerInterface* VXPerfController::module_of(int32_t unit) const {
  if (unit == 0) return nullptr;
  const int32_t kind = unit >= 1 && unit <= 6 ? 1 : 0;
  const auto it = modules_.find(kind);
  return it == modules_.end() ? nullptr : it->second;
}

bool VXPerfController::can_degrade_unit(int32_t unit) {
  if (unit == 0) return false;
  VXModulePerfControllerInterface* module = module_of(unit);
  if (module && module->can_degrade(unit)) return true;
  unit_limit_state_ |= PerfCtrlDownBit(unit);
  unit_global_state_ &= ~PerfCtrlDownBit(unit);
  unit_local_state_ &= ~PerfCtrlDownBit(unit);
  return false;
}

bool VXPerfController::can_upgrade_unit(int32_t unit) {
  if (unit == 0) return false;
  VXModulePerfControllerInterface* module = module_of(unit);
  if (module && module->can_upgrade(unit)) return true;
  unit_limit_state_ |= PerfCtrlUpBit(unit);
  unit_global_state_ &= ~PerfCtrlUpBit(unit);
  unit_local_state_ &= ~PerfCtrlUpBit(unit);
  return false;
}

int32_t VXPerfController::get_unit_local_state(int32_t unit) const {
  VXModulePerfControllerInterface* module = module_of(unit);
  return module ? module->get_local_perf_state(unit) : 0;
}

void VXPerfController::degrade_unit_global(int32_t unit) {
  RTC_LOG(LS_INFO) << "Engine Perf Controller degrade_unit_global unit:" << unit;
  unit_global_state_ = (unit_global_state_ | PerfCtrlDownBit(unit)) & ~PerfCtrlUpBit(unit);
  unit_limit_state_ &= ~PerfCtrlUpBit(unit);
  if (VXModulePerfControllerInterface* module = module_of(unit)) module->degrade_unit_global(unit);
}

void VXPerfController::upgrade_unit_global(int32_t unit) {
  RTC_LOG(LS_INFO) << "Engine Perf Controller upgrade_unit_global unit:" << unit;
  unit_global_state_ = (unit_global_state_ | PerfCtrlUpBit(unit)) & ~PerfCtrlDownBit(unit);
  unit_limit_state_ &= ~PerfCtrlDownBit(unit);
  if (VXModulePerfControllerInterface* module = module_of(unit)) module->upgrade_unit_global(unit);
}

void VXPerfController::degrade_unit_local(int32_t unit) {
  RTC_LOG(LS_INFO) << "Engine Perf Controller degrade_unit_local unit:" << unit;
  unit_local_state_ = (unit_local_state_ | PerfCtrlDownBit(unit)) & ~PerfCtrlUpBit(unit);
  unit_limit_state_ &= ~PerfCtrlUpBit(unit);
  if (VXModulePerfControllerInterface* module = module_of(unit)) module->degrade_unit_local(unit);
}

void VXPerfController::upgrade_unit_local(int32_t unit) {
  RTC_LOG(LS_INFO) << "Engine Perf Controller upgrade_unit_local unit:" << unit;
  unit_local_state_ = (unit_local_state_ | PerfCtrlUpBit(unit)) & ~PerfCtrlDownBit(unit);
  unit_limit_state_ &= ~PerfCtrlDownBit(unit);
  if (VXModulePerfControllerInterface* module = module_of(unit)) module->upgrade_unit_local(unit);
}

void VXPerfController::reset_counters() {
  high_count_ = 0;
  low_count_ = 0;
  local_overuse_count_ = 0;
  local_underuse_count_ = 0;
}

int32_t VXPerfController::now_seconds() const {
  return static_cast<int32_t>(clock_->now() / 1000000000);
}

void VXPerfController::notify(int32_t unit, int32_t direction) {
  if (observer_) {
    RTC_LOG(LS_INFO) << "Engine Perf Controller notify_perf_adjust_result unit:" << unit
                     << " direction:" << direction;
    observer_->on_perf_adjust_result(unit, direction);
  }
}

void VXPerfController::update_performance() {
  const bool active = manual_enabled_ ? manual_started_ : auto_enabled_;
  if (!active || !global_context_) return;
  ++sample_count_;
  if (sample_count_ <= skip_first_several_times_) return;
  ++local_overuse_count_;
  ++local_underuse_count_;
  const double c = global_context_->perf_samples().cpu_total_usage;
  if (c >= target_high_threshold_cpu_) {
    ++high_count_;
    low_count_ = 0;
  } else {
    global_overuse_latched_ = false;
    high_count_ = 0;
  }
  if (high_count_ >= high_consecutive_count_) {
    global_overuse_latched_ = true;
    apply_global_overuse();
  } else if (!global_overuse_latched_ && !apply_local_overuse()) {
    const int32_t interval = global_context_->settings().perf_control.upgrade_min_interval;
    if (now_seconds() >= last_upgrade_time_ + interval) {
      low_count_ = c <= target_low_threshold_cpu_ ? low_count_ + 1 : 0;
      if (low_count_ >= low_consecutive_count_) apply_global_underuse();
    }
    apply_local_underuse();
  }
  global_context_->set_unit_states(
      {unit_limit_state_, unit_global_state_, unit_local_state_, true});
}

bool VXPerfController::apply_global_overuse() {
  RTC_LOG(LS_INFO) << "Engine Perf Controller apply_global_overuse";
  configurable_ = false;
  if (manual_enabled_) {
    for (int32_t unit : degrade_ended_units_) {
      if (can_degrade_unit(unit)) {
        reset_counters();
        degrade_unit_global(unit);
        return true;
      }
    }
    if (can_degrade_unit(manual_degrade_unit_)) {
      upgrade_ended_units_.erase(manual_degrade_unit_);
      reset_counters();
      degrade_unit_global(manual_degrade_unit_);
      return true;
    }
    if (manual_degrade_unit_ == 0 || degrade_ended_units_.count(manual_degrade_unit_) != 0) {
      return false;
    }
    notify(manual_degrade_unit_, kVXPerfAdjustDown);
    degrade_ended_units_.insert(manual_degrade_unit_);
    return false;
  }
  if (!auto_enabled_ || perf_priority_.empty()) return false;
  for (int32_t unit : perf_priority_) {
    if (can_degrade_unit(unit)) {
      reset_counters();
      degrade_unit_global(unit);
      return true;
    }
  }
  return false;
}

bool VXPerfController::apply_global_underuse() {
  RTC_LOG(LS_INFO) << "Engine Perf Controller apply_global_underuse ";
  configurable_ = false;
  auto upgrade = [this](int32_t unit) {
    reset_counters();
    last_upgrade_time_ = now_seconds();
    upgrade_unit_global(unit);
  };
  if (manual_enabled_) {
    for (auto it = perf_priority_.rbegin(); it != perf_priority_.rend(); ++it) {
      const int32_t unit = *it;
      if (can_upgrade_unit(unit) && unit != manual_upgrade_unit_ &&
          degrade_ended_units_.count(unit) == 0) {
        upgrade(unit);
        return true;
      }
    }
    if (can_upgrade_unit(manual_upgrade_unit_)) {
      degrade_ended_units_.erase(manual_upgrade_unit_);
      upgrade(manual_upgrade_unit_);
      return true;
    }
    if (manual_upgrade_unit_ == 0 || upgrade_ended_units_.count(manual_upgrade_unit_) != 0) {
      return false;
    }
    notify(manual_upgrade_unit_, kVXPerfAdjustUp);
    upgrade_ended_units_.insert(manual_upgrade_unit_);
    return false;
  }
  if (!auto_enabled_ || perf_priority_.empty()) return false;
  for (auto it = perf_priority_.rbegin(); it != perf_priority_.rend(); ++it) {
    if (can_upgrade_unit(*it)) {
      upgrade(*it);
      return true;
    }
  }
  return false;
}

bool VXPerfController::apply_local_overuse() {
  if (local_overuse_count_ < high_consecutive_count_) return false;
  RTC_LOG(LS_INFO) << "Engine Perf Controller apply_local_overuse";
  if (perf_priority_.empty()) return false;
  for (int32_t unit : perf_priority_) {
    if (get_unit_local_state(unit) == 1 && can_degrade_unit(unit)) {
      reset_counters();
      degrade_unit_local(unit);
      return true;
    }
  }
  return false;
}

bool VXPerfController::apply_local_underuse() {
  if (local_underuse_count_ < low_consecutive_count_) return false;
  RTC_LOG(LS_INFO) << "Engine Perf Controller apply_local_underuse";
  if (perf_priority_.empty()) return false;
  for (auto it = perf_priority_.rbegin(); it != perf_priority_.rend(); ++it) {
    if (get_unit_local_state(*it) == 2 && degrade_ended_units_.count(*it) == 0) {
      reset_counters();
      upgrade_unit_local(*it);
      return true;
    }
  }
  return false;
}

bool VXPerfController::start_manual_perf_adjust(VXPerfCtrlObserver* observer) {
  if (!observer) return false;
  RTC_LOG(LS_INFO) << "Engine Perf Controller start_manual_perf_adjust success";
  observer_ = observer;
  manual_started_ = true;
  return true;
}

VXPerfAdjustResult VXPerfController::set_manual_perf_next_adjust_unit(int32_t unit,
                                                                      int32_t direction,
                                                                      VXPerfConfig config) {
  if (!manual_enabled_) return kVXPerfAdjustManualDisabled;
  if (!manual_started_) return kVXPerfAdjustNotStarted;
  configurable_ = false;
  if (manual_upgrade_unit_ != 0 && manual_upgrade_unit_ != unit &&
      upgrade_ended_units_.count(manual_upgrade_unit_) == 0) {
    return kVXPerfAdjustOtherPending;
  }
  if (manual_degrade_unit_ != 0 && manual_degrade_unit_ != unit &&
      degrade_ended_units_.count(manual_degrade_unit_) == 0) {
    return kVXPerfAdjustOtherPending;
  }
  if (direction == kVXPerfAdjustDown) {
    target_high_threshold_cpu_ = config.target_cpu;
    target_low_threshold_cpu_ = 0;
    if (degrade_ended_units_.count(unit) != 0) return kVXPerfAdjustUnitEnded;
    if (!can_degrade_unit(unit)) {
      degrade_ended_units_.insert(unit);
      return kVXPerfAdjustUnitEnded;
    }
    upgrade_ended_units_.erase(unit);
    manual_degrade_unit_ = unit;
    manual_upgrade_unit_ = 0;
  } else if (direction == kVXPerfAdjustUp) {
    target_low_threshold_cpu_ = config.target_cpu;
    target_high_threshold_cpu_ = 1.0;
    if (upgrade_ended_units_.count(unit) != 0) return kVXPerfAdjustUnitEnded;
    if (!can_upgrade_unit(unit)) {
      upgrade_ended_units_.insert(unit);
      return kVXPerfAdjustUnitEnded;
    }
    degrade_ended_units_.erase(unit);
    manual_upgrade_unit_ = unit;
    manual_degrade_unit_ = 0;
  }
  high_count_ = 0;
  low_count_ = 0;
  return kVXPerfAdjustAccepted;
}

void VXPerfController::update_configure() {
  if (!configurable_ || !global_context_) return;
  const VXPerfControlSettings& s = global_context_->settings().perf_control;
  manual_enabled_ = s.manual_enabled;
  auto_enabled_ = s.auto_enabled;
  perf_priority_.assign(s.perf_priority.begin(), s.perf_priority.end());
  high_consecutive_count_ = static_cast<uint32_t>(std::max(s.high_consecutive_count, 0));
  low_consecutive_count_ = static_cast<uint32_t>(std::max(s.low_consecutive_count, 0));
  skip_first_several_times_ = static_cast<uint32_t>(std::max(s.skip_first_several_times, 0));
  target_high_threshold_cpu_ = 1.0;
  target_low_threshold_cpu_ = 0.0;
  if (!manual_enabled_ && auto_enabled_) {
    target_high_threshold_cpu_ = s.high_cpu_threshold;
    target_low_threshold_cpu_ = s.low_cpu_threshold;
  }
  RTC_LOG(LS_INFO) << "Engine Perf Controller update_configure: "
                   << " manual_enabled_: " << manual_enabled_
                   << " auto_enabled_: " << auto_enabled_
                   << " high_consecutive_count_: " << high_consecutive_count_
                   << " low_consecutive_count_: " << low_consecutive_count_
                   << " skip_first_several_times_: " << skip_first_several_times_
                   << " target_high_threshold_cpu_: " << target_high_threshold_cpu_
                   << " target_low_threshold_cpu_: " << target_low_threshold_cpu_;
}

}  // namespace vexa
