#include "rtc/signaling/net_detect/net_detect_reports.h"

#include <mutex>
#include <utility>

namespace vedodado {
namespace {

std::mutex& NetDetectReportsSinkMutex() {
  static std::mutex mutex;
  return mutex;
}

NetDetectSink& Sink() {
  static NetDetectSink sink;
  return sink;
}

}  // namespace

// Installs the sink only when none is installed; answers whether it did.
bool SetNetDetectSinkIfUnset(NetDetectSink sink) {
  std::lock_guard<std::mutex> lock(NetDetectReportsSinkMutex());
  if (Sink()) return false;
  Sink() = std::move(sink);
  return true;
}

void SetNetDetectSink(NetDetectSink sink) {
  std::lock_guard<std::mutex> lock(NetDetectReportsSinkMutex());
  Sink() = std::move(sink);
}

void ReportRtcNetDetectEvent(const std::shared_ptr<EngineContext>& context, int32_t detect_method,
                             const std::string& host, int32_t stage, const std::string& config_id,
                             const std::string& group_config_id, int64_t code,
                             const std::string& reason, const std::string& message,
                             int64_t elapsed_ms) {
  NetDetectSink sink;
  {
    std::lock_guard<std::mutex> lock(NetDetectReportsSinkMutex());
    sink = Sink();
  }
  if (!sink) return;
  NetDetectReport report;
  report.detect_method = detect_method;
  report.host = host;
  report.stage = stage;
  report.config_id = config_id;
  report.group_config_id = group_config_id;
  report.code = code;
  report.reason = reason;
  report.message = message;
  report.elapsed_ms = elapsed_ms;
  sink(context, report);
}

}  // namespace vedodado
