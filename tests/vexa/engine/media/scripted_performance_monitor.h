// A performance monitor whose figures the test sets, which records the order
// of the calls and may advance a manual clock on each CPU sample to play a
// slow machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/vexa/engine/media/vx_performance_monitor.h"
#include "tests/fakes/manual_vx_clock.h"

namespace corvane_test {

class ScriptedPerformanceMonitor : public vexa::VXPerformanceMonitor {
 public:
  struct Figures {
    int32_t threads = 17;
    int32_t cores = 8;
    double cpu_app = 0.125;
    double cpu_total = 0.5;
    double device_time_app = -1.0;
    double device_time_total = -1.0;
    double app_memory = 256.0;
    uint64_t full_memory = 16384;
    uint64_t free_memory = 4096;
    int32_t battery_level = 77;
    int32_t charge_status = 1;
    int32_t battery_save = 0;
    int32_t battery_temperature = 31;
    int32_t thermal_state = 4;
    double gpu_total = 0.25;
    int32_t brightness = 60;
    int64_t frequency = 2400;
  };

  // `clock` (may be null) advances by `step_cost_ms` at each CPU sample.
  explicit ScriptedPerformanceMonitor(ManualVXClock* clock = nullptr) : clock_(clock) {}

  Figures figures;
  int64_t step_cost_ms = 0;
  std::vector<std::string> calls;
  std::vector<int64_t> device_time_calls;  // the now_ms of each call

  int32_t get_thread_count() override { return Note("threads", figures.threads); }
  int32_t get_cpu_cores() override { return Note("cores", figures.cores); }
  double get_cpu_app_usage() override { return Note("cpu_app", figures.cpu_app); }
  double get_cpu_total_usage() override {
    if (clock_) clock_->ms += step_cost_ms;
    return Note("cpu_total", figures.cpu_total);
  }
  std::string get_top_threads() override { return Note("top", std::string("t1:3%")); }
  double get_device_time_cpu_app_usage() override {
    return Note("device_app", figures.device_time_app);
  }
  double get_device_time_cpu_total_usage(int64_t now_ms) override {
    device_time_calls.push_back(now_ms);
    return Note("device_total", figures.device_time_total);
  }
  double get_app_memory_usage() override { return Note("app_memory", figures.app_memory); }
  uint64_t get_full_memory() override { return Note("full_memory", figures.full_memory); }
  uint64_t get_free_memory() override { return Note("free_memory", figures.free_memory); }
  int32_t get_battery_level() override { return Note("battery", figures.battery_level); }
  int32_t get_charge_status() override { return Note("charge", figures.charge_status); }
  int32_t get_battery_save_status() override { return Note("save", figures.battery_save); }
  int32_t get_battery_temperature() override {
    return Note("temperature", figures.battery_temperature);
  }
  int32_t get_thermal_state() override { return Note("thermal", figures.thermal_state); }
  // The process figure is that of the previous GPU sample.
  double get_gpu_app_usage() override { return Note("gpu_app", gpu_app_); }
  double get_gpu_total_usage() override {
    gpu_app_ = figures.gpu_total / 2;
    return Note("gpu_total", figures.gpu_total);
  }
  int32_t get_screen_brightness() override { return Note("brightness", figures.brightness); }
  int64_t get_cpu_cur_frequency() override { return Note("frequency", figures.frequency); }

 private:
  template <typename T>
  T Note(const char* name, T value) {
    calls.emplace_back(name);
    return value;
  }

  ManualVXClock* clock_;
  double gpu_app_ = 0;
};

}  // namespace corvane_test
