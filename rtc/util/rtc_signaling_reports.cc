#include "rtc/util/rtc_signaling_reports.h"

#include <mutex>
#include <utility>

namespace vedodado {
namespace {

std::mutex& RtcSignalingReportsSinkMutex() {
  static auto* m = new std::mutex();
  return *m;
}
std::shared_ptr<SignalingManagerReportSink>& Sink() {
  static auto* sink = new std::shared_ptr<SignalingManagerReportSink>();
  return *sink;
}
std::shared_ptr<SignalingManagerReportSink> CurrentSink() {
  std::lock_guard<std::mutex> lock(RtcSignalingReportsSinkMutex());
  return Sink();
}

}  // namespace

// Installs the sink only when none is installed; answers whether it did.
bool SetSignalingManagerReportSinkIfUnset(std::shared_ptr<SignalingManagerReportSink> sink) {
  std::lock_guard<std::mutex> lock(RtcSignalingReportsSinkMutex());
  if (Sink()) return false;
  Sink() = std::move(sink);
  return true;
}

void SetSignalingManagerReportSink(std::shared_ptr<SignalingManagerReportSink> sink) {
  std::shared_ptr<SignalingManagerReportSink> previous;
  std::lock_guard<std::mutex> lock(RtcSignalingReportsSinkMutex());
  previous = std::exchange(Sink(), std::move(sink));
}

void ReportRtcSendSignaling(const std::shared_ptr<EngineContext>& context, const std::string& key,
                            int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  if (auto sink = CurrentSink()) sink->OnSendSignaling(context, key, a, b, c, d, e);
}

void SetCommonField20(const std::shared_ptr<EngineContext>& context, bool value) {
  if (auto sink = CurrentSink()) sink->SetCommonField20(context, value);
}

void ReportRtcGetConfig(const std::shared_ptr<EngineContext>& context,
                        const GetConfigReport& report) {
  if (auto sink = CurrentSink()) sink->OnGetConfig(context, report);
}

void ReportRtcGetConfigPhase(const std::shared_ptr<EngineContext>& context,
                             const GetConfigPhaseReport& report) {
  if (auto sink = CurrentSink()) sink->OnGetConfigPhase(context, report);
}

}  // namespace vedodado
