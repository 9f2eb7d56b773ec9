#include "src/vexa/engine/media/vx_performance_collector.h"

#include <numeric>
#include <string>
#include <utility>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/media/vx_performance_monitor.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {
namespace {

constexpr int64_t kSlowStepMs = 2000;
constexpr int64_t kSlowMeanMs = 500;
constexpr int64_t kQuickMeanMs = 200;
constexpr int64_t kSlowSpacingMs = 10000;
constexpr int64_t kDeviceTimeSpacingMs = 20000;
constexpr size_t kKeptDurations = 3;

}  // namespace

VXPerformanceCollector::VXPerformanceCollector(std::unique_ptr<VXPerformanceMonitor> monitor,
                                               VXGlobalContext* global_context,
                                               std::unique_ptr<VXClock> clock)
    : monitor_(std::move(monitor)),
      clock_(clock ? std::move(clock) : std::make_unique<VXSystemClock>()),
      global_context_(global_context) {}

VXPerformanceCollector::~VXPerformanceCollector() = default;

void VXPerformanceCollector::collect() {
  if (!monitor_ || !global_context_) return;
  const VXPerfStatsSwitches switches = global_context_->settings().stats;
  const bool device_time = switches.gpu_and_device_time;

  bool skip = false;
  if (throttle_ && !durations_.empty()) {
    if (durations_.back() > kSlowStepMs) {
      slow_ = true;
    } else if (durations_.size() >= kKeptDurations) {
      const int64_t mean =
          std::accumulate(durations_.begin(), durations_.end(), int64_t{0}) /
          static_cast<int64_t>(durations_.size());
      if (mean > kSlowMeanMs) {
        slow_ = true;
      } else if (mean < kQuickMeanMs) {
        slow_ = false;
      }
    }
    skip = slow_ && clock_->now() / 1000000 - last_collection_start_ms_ < kSlowSpacingMs;
  }

  if (!skip) {
    const int64_t start_ms = clock_->now() / 1000000;
    VXPerfSamples s = global_context_->perf_samples();
    if (switches.on) {
      s.cpu_app_usage = monitor_->get_cpu_app_usage();
      s.cpu_total_usage = monitor_->get_cpu_total_usage();
      if (device_time) s.device_time_cpu_app_usage = monitor_->get_device_time_cpu_app_usage();
      s.app_memory_usage = monitor_->get_app_memory_usage();
      global_context_->process_cpu_usage.store(s.cpu_app_usage);
      global_context_->system_cpu_usage.store(s.cpu_total_usage);
      global_context_->process_memory_mb.store(s.app_memory_usage);
    }
    if (switches.supplement_on) {
      s.cpu_cores = monitor_->get_cpu_cores();
      s.thread_count = monitor_->get_thread_count();
      s.charge_status = monitor_->get_charge_status();
      s.thermal_state = monitor_->get_thermal_state();
      s.battery_level = monitor_->get_battery_level();
      s.battery_save_status = monitor_->get_battery_save_status();
      s.battery_temperature = monitor_->get_battery_temperature();
      s.full_memory = monitor_->get_full_memory();
      s.total_memory_usage = monitor_->get_total_memory_usage();
      s.free_memory = monitor_->get_free_memory();
      s.app_memory_ratio = monitor_->get_app_memory_ratio();
      s.total_memory_ratio = monitor_->get_total_memory_ratio();
      // Read before the GPU sample: the process figure of the previous step.
      s.gpu_app_usage = monitor_->get_gpu_app_usage();
      s.gpu_total_usage = monitor_->get_gpu_total_usage();
      s.screen_brightness = monitor_->get_screen_brightness();
      s.cpu_cur_frequency = monitor_->get_cpu_cur_frequency();
      RTC_LOG(LS_INFO) << "Performance top n thread: " << monitor_->get_top_threads();
    }
    if (switches.on || switches.supplement_on) global_context_->set_perf_samples(s);
    const int64_t duration = clock_->now() / 1000000 - start_ms;
    if (durations_.size() >= kKeptDurations) durations_.pop_front();
    durations_.push_back(duration);
    last_collection_start_ms_ = start_ms;
  }

  if (switches.on && device_time) {
    const int64_t now_ms = clock_->now() / 1000000;
    if (last_device_time_sample_ms_ == 0 ||
        now_ms - last_device_time_sample_ms_ > kDeviceTimeSpacingMs) {
      last_device_time_sample_ms_ = now_ms;
      VXPerfSamples s = global_context_->perf_samples();
      s.device_time_cpu_total_usage = monitor_->get_device_time_cpu_total_usage(now_ms);
      global_context_->set_perf_samples(s);
    }
  }
}

}  // namespace vexa
