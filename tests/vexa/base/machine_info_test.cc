#include "src/vexa/base/vx_system_info.h"

#include <sys/sysinfo.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/fakes/scoped_temp_dir.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;

struct Readings {
  int32_t mhz;
  int32_t cores;
  int32_t per_core;
  int32_t memory_mb;
  std::string model;
};

Readings ReadAll(VXMachineInfo& info) {
  Readings r;
  r.mhz = info.cpu_frequency_mhz();
  r.per_core = -7;
  r.cores = info.cpu_core_count(&r.per_core);
  r.memory_mb = info.physical_memory_mb();
  int32_t n1 = -7, n2 = -7;
  r.model = info.device_model(&n1, &n2);
  EXPECT_EQ(n1, 0);
  EXPECT_EQ(n2, 0);
  return r;
}

void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

TEST(MachineInfoTest, ReadsOnceAndKeepsTheValues) {
  corvane_test::ScopedTempDir tmp;
  ASSERT_TRUE(tmp.valid());
  const fs::path root = fs::path(tmp.path()) / "machine";
  fs::copy(fs::path(CORVANE_PLATFORM_FIXTURES) / "desktop_smt", root, fs::copy_options::recursive);

  VXMachineInfo cached(platform::SystemRoot{root.string()});
  const Readings first = ReadAll(cached);
  EXPECT_EQ(first.mhz, 3600);
  EXPECT_EQ(first.cores, 4);
  EXPECT_EQ(first.per_core, 2);
  EXPECT_EQ(first.memory_mb, 15935);  // 16318412 KiB
  EXPECT_EQ(first.model, "Linux");
  EXPECT_EQ(cached.cpu_core_count(nullptr), 4);

  // The machine "changes": half the processors go, clock and memory differ.
  const fs::path cpus = root / "sys/devices/system/cpu";
  for (int cpu = 4; cpu < 8; ++cpu) Write(cpus / ("cpu" + std::to_string(cpu)) / "online", "0\n");
  Write(cpus / "cpu0/cpufreq/cpuinfo_max_freq", "1000000\n");
  Write(root / "proc/meminfo", "MemTotal: 1048576 kB\n");
  Write(root / "proc/sys/kernel/ostype", "Other\n");

  const Readings again = ReadAll(cached);
  EXPECT_EQ(again.mhz, first.mhz);
  EXPECT_EQ(again.cores, first.cores);
  EXPECT_EQ(again.per_core, first.per_core);
  EXPECT_EQ(again.memory_mb, first.memory_mb);
  EXPECT_EQ(again.model, first.model);

  // A fresh reader does see the change, so the values above were kept.
  VXMachineInfo fresh(platform::SystemRoot{root.string()});
  const Readings changed = ReadAll(fresh);
  EXPECT_EQ(changed.mhz, 1000);
  EXPECT_EQ(changed.cores, 4);
  EXPECT_EQ(changed.per_core, 1);
  EXPECT_EQ(changed.memory_mb, 1024);
  EXPECT_EQ(changed.model, "Other");
}

TEST(MachineInfoTest, MissingFactsAreZero) {
  VXMachineInfo info(platform::SystemRoot{std::string(CORVANE_PLATFORM_FIXTURES) + "/malformed"});
  const Readings r = ReadAll(info);
  EXPECT_EQ(r.mhz, 0);
  EXPECT_EQ(r.cores, 0);
  EXPECT_EQ(r.per_core, 0);
  EXPECT_EQ(r.memory_mb, 0);
  EXPECT_EQ(r.model, "");
}

TEST(MachineInfoTest, ProcessWideFunctionsDescribeThisMachine) {
  struct sysinfo si = {};
  ASSERT_EQ(sysinfo(&si), 0);
  const int64_t total = static_cast<int64_t>(si.totalram) * si.mem_unit;
  EXPECT_EQ(GetPhysicalMemoryMb(), static_cast<int32_t>(total / (1024 * 1024)));

  int32_t per_core = 0;
  const int32_t cores = GetCpuCoreCount(&per_core);
  EXPECT_GE(cores, 1);
  EXPECT_GE(per_core, 1);
  EXPECT_EQ(GetCpuCoreCount(nullptr), cores);

  int32_t n1 = -1, n2 = -1;
  EXPECT_EQ(GetDeviceModel(&n1, &n2), "Linux");
  EXPECT_EQ(n1, 0);
  EXPECT_EQ(n2, 0);
}

}  // namespace
}  // namespace vexa
