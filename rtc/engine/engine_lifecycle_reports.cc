#include "rtc/engine/engine_lifecycle_reports.h"

#include <mutex>
#include <utility>

namespace vedodado {
namespace {

std::mutex& EngineLifecycleReportsSinkMutex() {
  static auto* m = new std::mutex();
  return *m;
}
std::shared_ptr<EngineLifecycleReportSink>& Sink() {
  static auto* sink = new std::shared_ptr<EngineLifecycleReportSink>();
  return *sink;
}
std::shared_ptr<EngineLifecycleReportSink> CurrentSink() {
  std::lock_guard<std::mutex> lock(EngineLifecycleReportsSinkMutex());
  return Sink();
}

}  // namespace

// Installs the sink only when none is installed; answers whether it did.
bool SetEngineLifecycleReportSinkIfUnset(std::shared_ptr<EngineLifecycleReportSink> sink) {
  std::lock_guard<std::mutex> lock(EngineLifecycleReportsSinkMutex());
  if (Sink()) return false;
  Sink() = std::move(sink);
  return true;
}

void SetEngineLifecycleReportSink(std::shared_ptr<EngineLifecycleReportSink> sink) {
  std::shared_ptr<EngineLifecycleReportSink> previous;
  std::lock_guard<std::mutex> lock(EngineLifecycleReportsSinkMutex());
  previous = std::exchange(Sink(), std::move(sink));
}

void ReportSdkInitEngine(const std::shared_ptr<EngineContext>& context, uint64_t create_time_ms,
                         int32_t phase, int32_t engine_count) {
  if (auto sink = CurrentSink()) sink->OnInitEngine(context, create_time_ms, phase, engine_count);
}

void SetCommonField1434(const std::shared_ptr<EngineContext>& context, int32_t status) {
  if (auto sink = CurrentSink()) sink->OnDeviceStatus(context, status);
}

}  // namespace vedodado
