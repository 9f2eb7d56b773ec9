#include "rtc/util/platform_info.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/fakes/scoped_temp_dir.h"

namespace vedodado {
namespace {

class PlatformInfoTest : public ::testing::Test {
 protected:
  void Write(const std::string& path, const std::string& text) {
    const std::string full = dir_.path() + path;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full, std::ios::binary) << text;
  }
  platform::SystemRoot Root() const { return platform::SystemRoot{dir_.path()}; }
  corvane_test::ScopedTempDir dir_;
};

TEST_F(PlatformInfoTest, MachineTextsFromAFixtureTree) {
  Write("/proc/sys/kernel/ostype", "Linux\n");
  Write("/proc/sys/kernel/osrelease", "6.1.0-13-amd64\n");
  Write("/etc/os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
  Write("/proc/cpuinfo", "processor\t: 0\nmodel name\t:   Brand CPU @ 3.00GHz   \n\n");
  Write("/sys/class/dmi/id/sys_vendor", "Maker Inc.\n");
  Write("/sys/class/dmi/id/product_family", std::string("Fam\xC3\xA9", 5) + "\n");
  Write("/sys/class/dmi/id/product_name", std::string("Bad\xC3(", 5) + "\n");
  Write("/sys/class/drm/card0/device/uevent", "DRIVER=i915\nPCI_ID=8086:46A6\n");
  Write("/sys/class/drm/card0-HDMI-A-1/status", "connected\n");
  Write("/sys/class/drm/card1/device/uevent", "DRIVER=nouveau\nPCI_ID=10DE:2204\n");
  Write("/proc/meminfo", "MemTotal:       16672358 kB\nCommitLimit:    2048000 kB\n"
                         "Committed_AS:   1024000 kB\n");

  EXPECT_EQ(GetOsName(Root()), "Debian GNU/Linux 6.1");
  EXPECT_EQ(GetCpuBrand(Root()), "Brand CPU @ 3.00GHz");
  EXPECT_EQ(GetSystemManufacturer(Root()), "Maker Inc.");
  EXPECT_EQ(GetSystemFamily(Root()), "Fam\xC3\xA9");
  EXPECT_EQ(GetSystemProductName(Root()), "invalidate utf8 string");
  EXPECT_EQ(GetGpuNames(Root()), "i915 8086:46A6;nouveau 10DE:2204;");
  EXPECT_EQ(GetTotalMemoryGb(Root()), 16);  // 15.9 GiB
  double total = -1, used = -1, process = -1;
  EXPECT_TRUE(GetMemoryUsageMb(&total, &used, &process, Root()));
  EXPECT_DOUBLE_EQ(total, 2000.0);
  EXPECT_DOUBLE_EQ(used, 1000.0);
}

TEST_F(PlatformInfoTest, EmptyTreeGivesFallbacks) {
  EXPECT_EQ(GetOsName(Root()), " 0.0");
  EXPECT_EQ(GetCpuBrand(Root()), "");
  EXPECT_EQ(GetSystemManufacturer(Root()), "");
  EXPECT_EQ(GetGpuNames(Root()), "");
  EXPECT_EQ(GetCpuFrequencyGhz(Root()), 0.0f);
  EXPECT_EQ(GetPhysicalCoreCount(Root()), 0u);
  Write("/proc/meminfo", "MemTotal:       16148070 kB\n");  // 15.4 GiB
  EXPECT_EQ(GetTotalMemoryGb(Root()), 15);
}

TEST(PlatformInfoFormsTest, AddressesTextsAndHosts) {
  EXPECT_TRUE(IsIPv4Address("10.0.0.1"));
  EXPECT_FALSE(IsIPv4Address("example.test"));
  EXPECT_FALSE(IsIPv4Address("255.255.255.255"));
  EXPECT_EQ(GetOsType(), "linux");
  EXPECT_EQ(GetRomVersion(), "");
  EXPECT_GT(GetSystemUptimeSeconds(), 0);
  EXPECT_EQ(WideToUtf8(Utf8ToWide("h\xC3\xA9llo")), "h\xC3\xA9llo");
  EXPECT_EQ(Utf8ToWide("").size(), 0u);
  const struct {
    std::string text;
    bool valid;
  } utf8[] = {{"", true}, {"abc", true}, {"\xE2\x82\xAC", true}, {"\xF0\x9F\x98\x80", true},
              {"\xC0\xAF", false}, {"\xED\xA0\x80", false}, {"\xE2\x82", false},
              {"\xF4\x90\x80\x80", false}, {"\xFF", false}};
  for (const auto& c : utf8) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
  for (int kind : {0, 1, 2, 7}) {
    EXPECT_TRUE(DefaultHostProvider::Instance().GetConfigHosts(kind).empty());
    EXPECT_TRUE(DefaultHostProvider::Instance().GetAccessHosts(kind).empty());
    EXPECT_TRUE(DefaultHostProvider::Instance().GetExtraHosts(kind).empty());
  }
}

}  // namespace
}  // namespace vedodado
