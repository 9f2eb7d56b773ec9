#include "rtc/stream/stream_event_reports.h"

#include <mutex>
#include <utility>

namespace vedodado::stream_reports {
namespace {

std::mutex& StreamReportSinkMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<StreamReportSink>& StreamReportSinkSlot() {
  static std::shared_ptr<StreamReportSink> sink;
  return sink;
}

std::shared_ptr<StreamReportSink> CurrentStreamReportSink() {
  std::lock_guard<std::mutex> lock(StreamReportSinkMutex());
  return StreamReportSinkSlot();
}

}  // namespace

void SetStreamReportSink(std::shared_ptr<StreamReportSink> sink) {
  std::lock_guard<std::mutex> lock(StreamReportSinkMutex());
  StreamReportSinkSlot() = std::move(sink);
}

bool SetStreamReportSinkIfUnset(std::shared_ptr<StreamReportSink> sink) {
  std::lock_guard<std::mutex> lock(StreamReportSinkMutex());
  if (StreamReportSinkSlot()) return false;
  StreamReportSinkSlot() = std::move(sink);
  return true;
}

void ReportRtcFirstFrame(const std::shared_ptr<EngineContext>& context,
                         const std::string& session_key, const FirstFrameRecord& record) {
  if (std::shared_ptr<StreamReportSink> sink = CurrentStreamReportSink()) {
    sink->OnFirstFrame(context, session_key, record);
  }
}

}  // namespace vedodado::stream_reports
