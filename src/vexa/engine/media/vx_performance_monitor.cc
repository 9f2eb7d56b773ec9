#include "src/vexa/engine/media/vx_performance_monitor.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

namespace vexa {

VXPerformanceMonitorLinux::VXPerformanceMonitorLinux(platform::SystemRoot root)
    : root_(std::move(root)) {
  const long online = root_.live() ? sysconf(_SC_NPROCESSORS_ONLN) : 0;
  cpu_cores_ = online > 0 ? static_cast<int32_t>(std::min<long>(online, 0xFFFF)) : 0;
  if (!root_.live()) {
    cpu_cores_ = platform::ReadCpuTopology(root_).logical;
  }
  if (const auto memory = platform::ReadMemoryFigures(root_)) {
    full_memory_mib_ = memory->total >> 20;
  }
}

int32_t VXPerformanceMonitorLinux::get_thread_count() {
  const auto stat = platform::ReadProcessStat(root_);
  return stat ? stat->threads : 0;
}

double VXPerformanceMonitorLinux::get_cpu_total_usage() {
  const platform::MachineCpuTimes now =
      platform::ReadMachineCpuTimes(root_).value_or(platform::MachineCpuTimes{});
  // Counters that went backwards (another source) count as no time.
  const uint64_t d_total = now.total > prev_machine_total_ ? now.total - prev_machine_total_ : 0;
  const uint64_t d_idle = now.idle > prev_machine_idle_ ? now.idle - prev_machine_idle_ : 0;
  prev_machine_total_ = now.total;
  prev_machine_idle_ = now.idle;
  if (d_total == 0) return 0.0;
  return static_cast<double>(d_total - std::min(d_idle, d_total)) / static_cast<double>(d_total);
}

double VXPerformanceMonitorLinux::get_cpu_app_usage() {
  const uint64_t machine =
      platform::ReadMachineCpuTimes(root_).value_or(platform::MachineCpuTimes{}).total;
  const auto stat = platform::ReadProcessStat(root_);
  const uint64_t process = stat ? stat->cpu_ticks : 0;
  const uint64_t d_machine =
      machine > prev_machine_for_process_ ? machine - prev_machine_for_process_ : 0;
  const uint64_t d_process = process > prev_process_ticks_ ? process - prev_process_ticks_ : 0;
  prev_machine_for_process_ = machine;
  prev_process_ticks_ = process;
  if (d_machine == 0) return 0.0;
  return std::min(1.0, static_cast<double>(d_process) / static_cast<double>(d_machine));
}

double VXPerformanceMonitorLinux::get_app_memory_usage() {
  const auto stat = platform::ReadProcessStat(root_);
  if (!stat) return 0.0;
  return static_cast<double>(stat->rss_bytes) / 1024 / 1024;
}

uint64_t VXPerformanceMonitorLinux::get_free_memory() {
  const auto memory = platform::ReadMemoryFigures(root_);
  // Unknown free memory counts as none used.
  return memory ? memory->available >> 20 : full_memory_mib_;
}

int32_t VXPerformanceMonitorLinux::get_battery_level() {
  const platform::PowerFigures power = platform::ReadPowerFigures(root_);
  return power.battery_percent.value_or(-1);
}

int32_t VXPerformanceMonitorLinux::get_charge_status() {
  const platform::PowerFigures power = platform::ReadPowerFigures(root_);
  if (!power.has_battery || !power.charging) return -1;
  return *power.charging ? 1 : 0;
}

int32_t VXPerformanceMonitorLinux::get_battery_temperature() {
  return platform::ReadPowerFigures(root_).battery_celsius.value_or(-1);
}

double VXPerformanceMonitorLinux::get_gpu_total_usage() {
  const auto busy = platform::ReadGpuBusyPercent(root_);
  return busy ? *busy / 100.0 : -1.0;
}

int32_t VXPerformanceMonitorLinux::get_screen_brightness() {
  return platform::ReadBacklightPercent(root_).value_or(-1);
}

std::unique_ptr<VXPerformanceMonitor> CreatePerformanceMonitor() {
  return std::make_unique<VXPerformanceMonitorLinux>();
}

}  // namespace vexa
