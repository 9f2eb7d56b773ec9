#include "src/vexa/base/vx_system_info.h"

#include <utility>

namespace vexa {
namespace {

VXMachineInfo& LiveMachine() {
  // Never destroyed: callable during process exit.
  static VXMachineInfo* machine = new VXMachineInfo(platform::SystemRoot{});
  return *machine;
}

}  // namespace

VXMachineInfo::VXMachineInfo(platform::SystemRoot root) : root_(std::move(root)) {}

int32_t VXMachineInfo::cpu_frequency_mhz() {
  std::call_once(frequency_once_, [this] { frequency_mhz_ = platform::ReadCpuFrequencyMhz(root_); });
  return frequency_mhz_;
}

int32_t VXMachineInfo::cpu_core_count(int32_t* logical_per_core) {
  std::call_once(cores_once_, [this] {
    platform::CpuTopology topology = platform::ReadCpuTopology(root_);
    cores_ = topology.cores;
    logical_per_core_ = topology.cores > 0 ? topology.logical / topology.cores : 0;
  });
  if (logical_per_core) *logical_per_core = logical_per_core_;
  return cores_;
}

int32_t VXMachineInfo::physical_memory_mb() {
  std::call_once(memory_once_, [this] {
    int64_t mb = platform::ReadPhysicalMemoryBytes(root_) / (1024 * 1024);
    memory_mb_ = mb > INT32_MAX ? INT32_MAX : static_cast<int32_t>(mb);
  });
  return memory_mb_;
}

std::string VXMachineInfo::device_model(int32_t* number1, int32_t* number2) {
  std::call_once(model_once_, [this] { model_ = platform::ReadOsInfo(root_).kernel_name; });
  if (number1) *number1 = 0;
  if (number2) *number2 = 0;
  return model_;
}

int32_t GetCpuFrequencyMhz() { return LiveMachine().cpu_frequency_mhz(); }

int32_t GetCpuCoreCount(int32_t* logical_per_core) {
  return LiveMachine().cpu_core_count(logical_per_core);
}

int32_t GetPhysicalMemoryMb() { return LiveMachine().physical_memory_mb(); }

std::string GetDeviceModel(int32_t* number1, int32_t* number2) {
  return LiveMachine().device_model(number1, number2);
}

}  // namespace vexa
