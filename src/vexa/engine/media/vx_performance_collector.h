#pragma once

// Turns the performance monitor's samples into the engine-wide performance
// figures of the global context, which the statistics report publishes and
// the performance controllers decide on. The media engine creates one and
// runs collect() from its periodic performance task on the stats thread; only
// that thread calls it. The collector watches its own cost: after slow steps
// it samples at most once per 10 s until its steps are quick again. The same
// readings give the context's system figures, which the RTCP senders report.

#include <cstdint>
#include <deque>
#include <memory>

namespace vexa {

class VXClock;
class VXGlobalContext;
class VXPerformanceMonitor;

class VXPerformanceCollector {
 public:
  // Takes the monitor; `clock` null means the steady clock. The context is
  // not owned and must outlive the collector.
  VXPerformanceCollector(std::unique_ptr<VXPerformanceMonitor> monitor,
                         VXGlobalContext* global_context,
                         std::unique_ptr<VXClock> clock = nullptr);
  ~VXPerformanceCollector();
  VXPerformanceCollector(const VXPerformanceCollector&) = delete;
  VXPerformanceCollector& operator=(const VXPerformanceCollector&) = delete;

  void collect();

  bool slow() const { return slow_; }
  const std::deque<int64_t>& durations() const { return durations_; }
  // No configuration key sets it; on by default.
  void set_throttle(bool on) { throttle_ = on; }

 private:
  std::unique_ptr<VXPerformanceMonitor> monitor_;
  std::unique_ptr<VXClock> clock_;
  bool slow_ = false;
  std::deque<int64_t> durations_;  // ms, oldest first, at most 3
  int64_t last_collection_start_ms_ = 0;
  int64_t last_device_time_sample_ms_ = 0;
  bool throttle_ = true;
  VXGlobalContext* const global_context_;
};

}  // namespace vexa
