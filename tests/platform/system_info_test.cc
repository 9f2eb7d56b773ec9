#include "platform/system_info.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace {

platform::SystemRoot Fixture(const std::string& name) {
  return platform::SystemRoot{std::string(CORVANE_PLATFORM_FIXTURES) + "/" + name};
}

struct MachineCase {
  const char* fixture;
  int32_t mhz;
  int32_t cores;
  int32_t logical;
  int64_t memory_bytes;
  const char* processor;
  const char* kernel_name;
  const char* kernel_release;
  const char* os_name;
  const char* os_version;
};

void PrintTo(const MachineCase& c, std::ostream* os) { *os << c.fixture; }

class SystemInfoFixtureTest : public ::testing::TestWithParam<MachineCase> {};

TEST_P(SystemInfoFixtureTest, ReadsEveryFactFromTheTree) {
  const MachineCase& c = GetParam();
  const platform::SystemRoot root = Fixture(c.fixture);

  EXPECT_EQ(platform::ReadCpuFrequencyMhz(root), c.mhz);
  const platform::CpuTopology topology = platform::ReadCpuTopology(root);
  EXPECT_EQ(topology.cores, c.cores);
  EXPECT_EQ(topology.logical, c.logical);
  EXPECT_EQ(platform::ReadPhysicalMemoryBytes(root), c.memory_bytes);
  EXPECT_EQ(platform::ReadProcessorName(root), c.processor);
  const platform::OsInfo os = platform::ReadOsInfo(root);
  EXPECT_EQ(os.kernel_name, c.kernel_name);
  EXPECT_EQ(os.kernel_release, c.kernel_release);
  EXPECT_EQ(os.name, c.os_name);
  EXPECT_EQ(os.version_id, c.os_version);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, SystemInfoFixtureTest,
    ::testing::Values(
        // sysfs topology wins over /proc/cpuinfo; the offline cpu8 is not
        // counted; cpufreq's maximum wins over its base and over "cpu MHz".
        MachineCase{"desktop_smt", 3600, 4, 8, 16318412LL * 1024, "Fixture CPU @ 3.60GHz",
                    "Linux", "6.1.0-fixture", "Debian GNU/Linux", "12"},
        // No sysfs: (physical id, core id) pairs of /proc/cpuinfo, "cpu MHz"
        // rounded, os-release from /usr/lib with single quotes.
        MachineCase{"server_cpuinfo", 2097, 4, 4, 2048LL * 1024, "Server CPU", "", "",
                    "Fedora Linux", "39"},
        // cpufreq base frequency alone; two threads on one core.
        MachineCase{"base_frequency", 2400, 1, 2, 0, "", "", "", "", ""},
        // Unreadable numbers everywhere give "not available".
        MachineCase{"malformed", 0, 0, 0, 0, "", "", "", "", ""},
        // A tree without any of the files.
        MachineCase{"does_not_exist", 0, 0, 0, 0, "", "", "", "", ""}),
    [](const ::testing::TestParamInfo<MachineCase>& info) { return std::string(info.param.fixture); });

TEST(OsReleaseValueTest, QuotingAndEscapes) {
  const std::string text =
      "# comment NAME=\"no\"\n"
      "NAME=\"Debian GNU/Linux\"\n"
      "ID=debian\n"
      "VARIANT=\"say \\\"hi\\\"\"\n"
      "SINGLE='a b'\n"
      "EMPTY=\n"
      "NAMESAKE=wrong\n";
  struct {
    const char* key;
    const char* value;
  } cases[] = {
      {"NAME", "Debian GNU/Linux"}, {"ID", "debian"},    {"VARIANT", "say \"hi\""},
      {"SINGLE", "a b"},            {"EMPTY", ""},       {"MISSING", ""},
      {"NAMESAK", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::OsReleaseValue(text, c.key), c.value) << c.key;
  }
}

// The live readers agree with the system calls that report the same facts.
TEST(SystemInfoLiveTest, AgreesWithSystemCalls) {
  const platform::SystemRoot live;
  ASSERT_TRUE(live.live());

  struct sysinfo info = {};
  ASSERT_EQ(sysinfo(&info), 0);
  EXPECT_EQ(platform::ReadPhysicalMemoryBytes(live),
            static_cast<int64_t>(info.totalram) * static_cast<int64_t>(info.mem_unit));

  const platform::CpuTopology topology = platform::ReadCpuTopology(live);
  EXPECT_EQ(topology.logical, sysconf(_SC_NPROCESSORS_ONLN));
  EXPECT_GE(topology.cores, 1);
  EXPECT_LE(topology.cores, topology.logical);

  const platform::OsInfo os = platform::ReadOsInfo(live);
  EXPECT_EQ(os.kernel_name, "Linux");
  EXPECT_FALSE(os.kernel_release.empty());
}

}  // namespace
