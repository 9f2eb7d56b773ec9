// Momentary load figures of the machine and of this process, read from the
// kernel's files: processor times (/proc/stat, /proc/self/stat), memory
// (/proc/meminfo), battery and mains (/sys/class/power_supply), GPU busy
// percentage (/sys/class/drm) and display brightness (/sys/class/backlight).
// Each reader answers nullopt when its source is absent or unreadable; none
// keeps state, so rates are the caller's business. The root is injectable
// (SystemRoot), as for the other system readers.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/system_info.h"

namespace platform {

// Cumulative processor time of all processors, in clock ticks (USER_HZ).
struct MachineCpuTimes {
  uint64_t total = 0;  // every state of the "cpu" line of /proc/stat
  uint64_t idle = 0;   // idle + iowait
};
std::optional<MachineCpuTimes> ReadMachineCpuTimes(const SystemRoot& root);

// This process, from /proc/self/stat.
struct ProcessStat {
  uint64_t cpu_ticks = 0;    // utime + stime, clock ticks (USER_HZ)
  int32_t threads = 0;       // num_threads
  uint64_t rss_bytes = 0;    // resident pages × page size
};
std::optional<ProcessStat> ReadProcessStat(const SystemRoot& root);

// /proc/meminfo, bytes.
struct MemoryFigures {
  uint64_t total = 0;      // MemTotal
  uint64_t available = 0;  // MemAvailable, else MemFree + Buffers + Cached
};
std::optional<MemoryFigures> ReadMemoryFigures(const SystemRoot& root);

// The first supply of type "Battery" (in name order) and whether any supply of
// type "Mains" is online. Fields a supply does not publish stay nullopt.
struct PowerFigures {
  bool has_battery = false;
  std::optional<int32_t> battery_percent;     // "capacity", 0..100
  std::optional<bool> charging;               // "status" is "Charging"
  std::optional<int32_t> battery_celsius;     // "temp" in tenths of a degree
  std::optional<bool> on_mains;               // some "Mains" supply is online
};
PowerFigures ReadPowerFigures(const SystemRoot& root);

// The largest "device/gpu_busy_percent" of the DRM cards (card0, card1, ...,
// not their connectors), 0..100.
std::optional<int32_t> ReadGpuBusyPercent(const SystemRoot& root);

// brightness × 100 / max_brightness of the first backlight (name order),
// rounded, 0..100.
std::optional<int32_t> ReadBacklightPercent(const SystemRoot& root);

}  // namespace platform
