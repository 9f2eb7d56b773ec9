#include "src/vexa/engine/media/vx_performance_monitor.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace vexa {
namespace {

// A scratch tree standing in for /proc and /sys.
class MonitorTree {
 public:
  MonitorTree() {
    char name[] = "/tmp/vx_monitor_XXXXXX";
    root_ = mkdtemp(name);
  }
  ~MonitorTree() { std::filesystem::remove_all(root_); }
  void Write(const std::string& path, const std::string& text) {
    const std::filesystem::path full = root_ + path;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full) << text;
  }
  void Remove(const std::string& path) { std::filesystem::remove_all(root_ + path); }
  platform::SystemRoot root() const { return {root_}; }

 private:
  std::string root_;
};

// utime and stime are fields 14 and 15, threads 20, rss 24 (pages).
std::string SelfStat(uint64_t utime, uint64_t stime, int threads, uint64_t rss_pages) {
  return "4242 (my (odd) name) S 1 4242 4242 0 -1 4194304 99 0 0 0 " + std::to_string(utime) +
         " " + std::to_string(stime) + " 0 0 20 0 " + std::to_string(threads) + " 0 64906 " +
         "3133440 " + std::to_string(rss_pages) + " 18446744073709551615 0 0 0\n";
}

std::string ProcStat(uint64_t user, uint64_t system, uint64_t idle, uint64_t iowait) {
  return "cpu  " + std::to_string(user) + " 0 " + std::to_string(system) + " " +
         std::to_string(idle) + " " + std::to_string(iowait) + " 0 0 0 0 0\n" +
         "cpu0 1 2 3 4 5 6 7 8 9 10\nintr 1 2 3\n";
}

TEST(PerformanceMonitorTest, CpuUsagesAreRatesOverTheirOwnIntervals) {
  MonitorTree tree;
  tree.Write("/proc/meminfo", "MemTotal: 16777216 kB\nMemAvailable: 4194304 kB\n");
  tree.Write("/proc/stat", ProcStat(100, 100, 700, 100));
  tree.Write("/proc/self/stat", SelfStat(10, 10, 5, 1024));
  VXPerformanceMonitorLinux monitor(tree.root());
  // First calls measure from machine start: busy 200 of 1000, process 20 of 1000.
  EXPECT_DOUBLE_EQ(monitor.get_cpu_total_usage(), 0.2);
  EXPECT_DOUBLE_EQ(monitor.get_cpu_app_usage(), 0.02);
  // Nothing elapsed: 0.
  EXPECT_DOUBLE_EQ(monitor.get_cpu_total_usage(), 0.0);

  struct Step {
    uint64_t user, system, idle, iowait, process;
    double total, app;
  };
  const Step steps[] = {
      {400, 200, 1000, 200, 20, 0.5, 0.0},      // +400 busy, +400 idle; process idle
      {1200, 200, 1000, 200, 420, 1.0, 0.5},    // all busy; the process took half
      {1200, 200, 1400, 200, 420, 0.0, 0.0},    // all idle
  };
  for (const Step& s : steps) {
    tree.Write("/proc/stat", ProcStat(s.user, s.system, s.idle, s.iowait));
    tree.Write("/proc/self/stat", SelfStat(s.process, 0, 5, 1024));
    EXPECT_DOUBLE_EQ(monitor.get_cpu_total_usage(), s.total);
    EXPECT_DOUBLE_EQ(monitor.get_cpu_app_usage(), s.app);
  }
}

TEST(PerformanceMonitorTest, FiguresFromAFullTree) {
  MonitorTree tree;
  tree.Write("/proc/meminfo", "MemTotal: 16777216 kB\nMemFree: 1 kB\nMemAvailable: 4194304 kB\n");
  tree.Write("/proc/self/stat", SelfStat(1, 1, 23, 65536));
  tree.Write("/sys/class/power_supply/AC/type", "Mains\n");
  tree.Write("/sys/class/power_supply/AC/online", "1\n");
  tree.Write("/sys/class/power_supply/BAT0/type", "Battery\n");
  tree.Write("/sys/class/power_supply/BAT0/capacity", "64\n");
  tree.Write("/sys/class/power_supply/BAT0/status", "Charging\n");
  tree.Write("/sys/class/power_supply/BAT0/temp", "315\n");
  tree.Write("/sys/class/drm/card0/device/gpu_busy_percent", "12\n");
  tree.Write("/sys/class/drm/card1/device/gpu_busy_percent", "40\n");
  tree.Write("/sys/class/drm/card1-HDMI-A-1/device/gpu_busy_percent", "99\n");
  tree.Write("/sys/class/backlight/panel/brightness", "300\n");
  tree.Write("/sys/class/backlight/panel/max_brightness", "1200\n");
  VXPerformanceMonitorLinux monitor(tree.root());
  const long page = sysconf(_SC_PAGESIZE);
  EXPECT_EQ(monitor.get_thread_count(), 23);
  EXPECT_DOUBLE_EQ(monitor.get_app_memory_usage(), 65536.0 * page / 1024 / 1024);
  EXPECT_EQ(monitor.get_full_memory(), 16384u);
  EXPECT_EQ(monitor.get_free_memory(), 4096u);
  EXPECT_EQ(monitor.get_total_memory_usage(), 12288u);
  EXPECT_DOUBLE_EQ(monitor.get_total_memory_ratio(), 75.0);
  EXPECT_EQ(monitor.get_battery_level(), 64);
  EXPECT_EQ(monitor.get_charge_status(), 1);
  EXPECT_EQ(monitor.get_battery_temperature(), 31);
  EXPECT_DOUBLE_EQ(monitor.get_gpu_total_usage(), 0.40);  // busiest card, connectors ignored
  EXPECT_EQ(monitor.get_screen_brightness(), 25);
  tree.Write("/sys/class/power_supply/BAT0/status", "Discharging\n");
  EXPECT_EQ(monitor.get_charge_status(), 0);
}

TEST(PerformanceMonitorTest, AbsentReadingsAreReportedAsAbsent) {
  MonitorTree tree;  // empty: no /proc, no /sys
  VXPerformanceMonitorLinux monitor(tree.root());
  EXPECT_EQ(monitor.get_thread_count(), 0);
  EXPECT_DOUBLE_EQ(monitor.get_cpu_total_usage(), 0.0);
  EXPECT_DOUBLE_EQ(monitor.get_cpu_app_usage(), 0.0);
  EXPECT_DOUBLE_EQ(monitor.get_app_memory_usage(), 0.0);
  EXPECT_EQ(monitor.get_full_memory(), 0u);
  EXPECT_EQ(monitor.get_total_memory_usage(), 0u);
  EXPECT_DOUBLE_EQ(monitor.get_total_memory_ratio(), 0.0);
  EXPECT_EQ(monitor.get_battery_level(), -1);
  EXPECT_EQ(monitor.get_charge_status(), -1);
  EXPECT_EQ(monitor.get_battery_save_status(), -1);
  EXPECT_EQ(monitor.get_battery_temperature(), -1);
  EXPECT_DOUBLE_EQ(monitor.get_gpu_total_usage(), -1.0);
  EXPECT_DOUBLE_EQ(monitor.get_gpu_app_usage(), -1.0);
  EXPECT_EQ(monitor.get_screen_brightness(), -1);
  EXPECT_EQ(monitor.get_cpu_cur_frequency(), -1);
  EXPECT_DOUBLE_EQ(monitor.get_device_time_cpu_total_usage(5), -1.0);
  EXPECT_EQ(monitor.get_top_threads(), "");

  // Malformed files count as absent; a battery that publishes no status has
  // no charge state; a mains supply alone is no battery.
  tree.Write("/proc/stat", "cpu  x y z\n");
  tree.Write("/proc/self/stat", "4242 (cut short) S 1 2\n");
  tree.Write("/sys/class/power_supply/AC/type", "Mains\n");
  tree.Write("/sys/class/backlight/panel/brightness", "900\n");
  tree.Write("/sys/class/backlight/panel/max_brightness", "0\n");
  tree.Write("/sys/class/drm/card0/device/gpu_busy_percent", "250\n");
  EXPECT_DOUBLE_EQ(monitor.get_cpu_total_usage(), 0.0);
  EXPECT_EQ(monitor.get_thread_count(), 0);
  EXPECT_EQ(monitor.get_charge_status(), -1);
  EXPECT_EQ(monitor.get_screen_brightness(), -1);
  EXPECT_DOUBLE_EQ(monitor.get_gpu_total_usage(), -1.0);
  tree.Write("/sys/class/power_supply/BAT1/type", "Battery\n");
  tree.Write("/sys/class/power_supply/BAT1/capacity", "101\n");
  EXPECT_EQ(monitor.get_battery_level(), -1);
  EXPECT_EQ(monitor.get_charge_status(), -1);
}

// The figures of the machine the tests run on, printed; absent ones are
// shown as their neutral values.
TEST(PerformanceMonitorTest, ReadingsOfThisMachine) {
  std::unique_ptr<VXPerformanceMonitor> monitor = CreatePerformanceMonitor();
  monitor->get_cpu_total_usage();
  monitor->get_cpu_app_usage();
  // Some work between the samples.
  volatile uint64_t spin = 0;
  for (int i = 0; i < 20000000; ++i) spin = spin + static_cast<uint64_t>(i);
  usleep(50000);
  const double total = monitor->get_cpu_total_usage();
  const double app = monitor->get_cpu_app_usage();
  std::cout << "cpu_cores " << monitor->get_cpu_cores() << "\nthread_count "
            << monitor->get_thread_count() << "\ncpu_app_usage " << app << "\ncpu_total_usage "
            << total << "\napp_memory_usage_mib " << monitor->get_app_memory_usage()
            << "\nfull_memory_mib " << monitor->get_full_memory() << "\nfree_memory_mib "
            << monitor->get_free_memory() << "\ntotal_memory_ratio "
            << monitor->get_total_memory_ratio() << "\nbattery_level "
            << monitor->get_battery_level() << "\ncharge_status " << monitor->get_charge_status()
            << "\nbattery_temperature " << monitor->get_battery_temperature()
            << "\ngpu_total_usage " << monitor->get_gpu_total_usage() << "\ngpu_app_usage "
            << monitor->get_gpu_app_usage() << "\nscreen_brightness "
            << monitor->get_screen_brightness() << "\n";
  EXPECT_GE(monitor->get_cpu_cores(), 1);
  EXPECT_GE(monitor->get_thread_count(), 1);
  EXPECT_GT(monitor->get_full_memory(), 0u);
  EXPECT_LE(monitor->get_free_memory(), monitor->get_full_memory());
  EXPECT_GT(monitor->get_app_memory_usage(), 0.0);
  EXPECT_GT(total, 0.0);  // this process kept a processor busy
  EXPECT_LE(total, 1.0);
  EXPECT_GT(app, 0.0);
  EXPECT_LE(app, 1.0);
  const int32_t battery = monitor->get_battery_level();
  EXPECT_TRUE(battery == -1 || (battery >= 0 && battery <= 100));
  const double gpu = monitor->get_gpu_total_usage();
  EXPECT_TRUE(gpu == -1.0 || (gpu >= 0.0 && gpu <= 1.0));
  const int32_t brightness = monitor->get_screen_brightness();
  EXPECT_TRUE(brightness == -1 || (brightness >= 0 && brightness <= 100));
}

}  // namespace
}  // namespace vexa
