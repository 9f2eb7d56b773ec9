#pragma once

// The media engine's view of the machine: processor and memory use of this
// process and of the whole machine, battery and power state, GPU use and
// display brightness. Every call is a fresh sample; the CPU figures are rates
// over the time since the previous call of the same operation. The
// performance collector owns the monitor and is its only caller, one thread
// at a time; the monitor has no lock.
//
// Readings the machine does not offer are reported with the neutral values
// below: -1 (or -1.0) for "absent", 0 for counts and sizes that could not be
// read.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/machine_load.h"

namespace vexa {

class VXPerformanceMonitor {
 public:
  virtual ~VXPerformanceMonitor() = default;

  virtual int32_t get_thread_count() = 0;        // threads of this process, 0 unknown
  virtual int32_t get_cpu_cores() = 0;           // logical processors
  virtual double get_cpu_app_usage() = 0;        // this process, fraction of the machine
  virtual double get_cpu_total_usage() = 0;      // the machine, fraction
  virtual std::string get_top_threads() = 0;
  virtual double get_device_time_cpu_app_usage() = 0;
  virtual double get_device_time_cpu_total_usage(int64_t now_ms) = 0;
  virtual double get_app_memory_usage() = 0;     // MiB, 0 unknown
  virtual uint64_t get_total_memory_usage() { return get_full_memory() - get_free_memory(); }
  virtual uint64_t get_full_memory() = 0;        // MiB
  virtual uint64_t get_free_memory() = 0;        // MiB
  virtual double get_app_memory_ratio() {
    const uint64_t full = get_full_memory();
    return full == 0 ? 0.0 : get_app_memory_usage() / static_cast<double>(full) * 100;
  }
  virtual double get_total_memory_ratio() {
    const uint64_t full = get_full_memory();
    return full == 0 ? 0.0 : static_cast<double>(get_total_memory_usage()) / full * 100;
  }
  virtual int32_t get_battery_level() = 0;       // 0..100, -1 no battery
  virtual int32_t get_charge_status() = 0;       // 1 charging, 0 not, -1 no battery
  virtual int32_t get_battery_save_status() = 0; // 0/1, -1 unknown
  virtual int32_t get_battery_temperature() = 0; // °C, -1 unknown
  virtual int32_t get_thermal_state() = 0;
  virtual double get_gpu_app_usage() = 0;        // fraction, from the last GPU sample
  virtual double get_gpu_total_usage() = 0;      // takes a GPU sample; fraction
  virtual int32_t get_screen_brightness() = 0;   // 0..100, -1 unknown
  virtual int64_t get_cpu_cur_frequency() = 0;   // -1 unknown
};

// Linux: /proc and /sys under `root` (the live system when its prefix is
// empty). Processor count and total memory are taken at construction.
class VXPerformanceMonitorLinux : public VXPerformanceMonitor {
 public:
  explicit VXPerformanceMonitorLinux(platform::SystemRoot root = {});

  int32_t get_thread_count() override;
  int32_t get_cpu_cores() override { return cpu_cores_; }
  double get_cpu_app_usage() override;
  double get_cpu_total_usage() override;
  std::string get_top_threads() override { return ""; }
  double get_device_time_cpu_app_usage() override { return -1.0; }
  double get_device_time_cpu_total_usage(int64_t) override { return -1.0; }
  double get_app_memory_usage() override;
  uint64_t get_full_memory() override { return full_memory_mib_; }
  uint64_t get_free_memory() override;
  int32_t get_battery_level() override;
  int32_t get_charge_status() override;
  int32_t get_battery_save_status() override { return -1; }
  int32_t get_battery_temperature() override;
  int32_t get_thermal_state() override { return 4; }
  double get_gpu_app_usage() override { return gpu_app_usage_; }
  double get_gpu_total_usage() override;
  int32_t get_screen_brightness() override;
  int64_t get_cpu_cur_frequency() override { return -1; }

 private:
  const platform::SystemRoot root_;
  int32_t cpu_cores_ = 0;
  uint64_t full_memory_mib_ = 0;
  // History of get_cpu_total_usage.
  uint64_t prev_machine_total_ = 0;
  uint64_t prev_machine_idle_ = 0;
  // History of get_cpu_app_usage, kept apart so the two do not disturb
  // each other.
  uint64_t prev_process_ticks_ = 0;
  uint64_t prev_machine_for_process_ = 0;
  // No per-process GPU figure on Linux: absent.
  double gpu_app_usage_ = -1.0;
};

std::unique_ptr<VXPerformanceMonitor> CreatePerformanceMonitor();

}  // namespace vexa
