// Processor clock, core topology, installed memory and device model of the
// machine, for sizing the engine's work. Each value is read once, on first
// use, and kept; 0 (or an empty text) means not available.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/system_info.h"

namespace vexa {

// The cached readings over one file-system root (the live system for the
// process-wide functions below; a fixture tree in tests).
class VXMachineInfo {
 public:
  explicit VXMachineInfo(platform::SystemRoot root);
  VXMachineInfo(const VXMachineInfo&) = delete;
  VXMachineInfo& operator=(const VXMachineInfo&) = delete;

  int32_t cpu_frequency_mhz();
  // Cores; logical processors per core through `logical_per_core` when set.
  int32_t cpu_core_count(int32_t* logical_per_core);
  int32_t physical_memory_mb();
  // The operating system's name ("Linux"); both numbers are 0.
  std::string device_model(int32_t* number1, int32_t* number2);

 private:
  const platform::SystemRoot root_;
  std::once_flag frequency_once_;
  int32_t frequency_mhz_ = 0;
  std::once_flag cores_once_;
  int32_t cores_ = 0;
  int32_t logical_per_core_ = 0;
  std::once_flag memory_once_;
  int32_t memory_mb_ = 0;
  std::once_flag model_once_;
  std::string model_;
};

int32_t GetCpuFrequencyMhz();
int32_t GetCpuCoreCount(int32_t* logical_per_core);
int32_t GetPhysicalMemoryMb();
std::string GetDeviceModel(int32_t* number1, int32_t* number2);

}  // namespace vexa
