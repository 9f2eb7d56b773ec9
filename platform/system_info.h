// Processor, memory and operating-system facts read from the Linux kernel's
// files (/proc, /sys) and /etc/os-release. Every reader takes the file-system
// root it reads under, so tests point it at a fixture tree.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct SystemRoot {
  // Prefix put before "/proc/...", "/sys/...", "/etc/..." and "/usr/lib/...".
  // Empty means the live system.
  std::string prefix;

  // Live system: missing kernel files may fall back to system calls
  // (uname, sysinfo, sysconf). A fixture tree never does.
  bool live() const { return prefix.empty(); }
  std::string path(const std::string& absolute) const { return prefix + absolute; }
};

// Nominal processor clock in MHz: cpufreq's maximum frequency of the first
// processor, else its base frequency, else the "cpu MHz" of the first
// processor in /proc/cpuinfo (rounded). 0 when none is readable.
int32_t ReadCpuFrequencyMhz(const SystemRoot& root);

struct CpuTopology {
  int32_t cores = 0;     // distinct (package, core) pairs of online processors
  int32_t logical = 0;   // online logical processors counted with them
};

// Core topology from /sys/devices/system/cpu/cpuN/topology of the online
// processors, else from the "physical id"/"core id" lines of /proc/cpuinfo.
// Both counts are 0 when neither source is readable.
CpuTopology ReadCpuTopology(const SystemRoot& root);

// Installed memory in bytes: "MemTotal" of /proc/meminfo, else (live system
// only) sysinfo(). 0 when neither is available.
int64_t ReadPhysicalMemoryBytes(const SystemRoot& root);

// "model name" of the first processor in /proc/cpuinfo; "" when absent.
std::string ReadProcessorName(const SystemRoot& root);

struct OsInfo {
  std::string kernel_name;     // "Linux"
  std::string kernel_release;  // e.g. "6.1.0-13-amd64"
  std::string name;            // os-release NAME, e.g. "Debian GNU/Linux"
  std::string version_id;      // os-release VERSION_ID, e.g. "12"
  std::string pretty_name;     // os-release PRETTY_NAME
};

// Kernel name and release from /proc/sys/kernel/{ostype,osrelease} (uname on
// the live system when those are unreadable); distribution from
// /etc/os-release, else /usr/lib/os-release. Unknown fields stay empty.
OsInfo ReadOsInfo(const SystemRoot& root);

// One value of an os-release text ("KEY=value" lines, values optionally
// quoted with " or ' and backslash-escaped). "" when the key is absent.
std::string OsReleaseValue(const std::string& text, const std::string& key);

}  // namespace platform
