#include "rtc/util/rtc_connection_event_reports.h"

#include <mutex>
#include <utility>

namespace vedodado {
namespace {

std::mutex& SinkMutex() {
  static auto* m = new std::mutex();
  return *m;
}
RtcErrorSink& ErrorSink() {
  static auto* sink = new RtcErrorSink();
  return *sink;
}
MultiLinkStateSink& StateSink() {
  static auto* sink = new MultiLinkStateSink();
  return *sink;
}

}  // namespace

void SetRtcErrorSink(RtcErrorSink sink) {
  RtcErrorSink previous;
  std::lock_guard<std::mutex> lock(SinkMutex());
  previous = std::exchange(ErrorSink(), std::move(sink));
}

void SetMultiLinkStateSink(MultiLinkStateSink sink) {
  MultiLinkStateSink previous;
  std::lock_guard<std::mutex> lock(SinkMutex());
  previous = std::exchange(StateSink(), std::move(sink));
}

void ReportRtcError(const std::shared_ptr<EngineContext>& context, const std::string& first,
                    const std::string& message, int32_t code) {
  RtcErrorSink sink;
  {
    std::lock_guard<std::mutex> lock(SinkMutex());
    sink = ErrorSink();
  }
  if (sink) sink(context, RtcErrorReport{first, message, code});
}

void ReportRtcMultiLinkState(const std::shared_ptr<EngineContext>& context,
                             const std::string& message, int32_t status,
                             const std::string& connection_id) {
  MultiLinkStateSink sink;
  {
    std::lock_guard<std::mutex> lock(SinkMutex());
    sink = StateSink();
  }
  if (sink) sink(context, MultiLinkStateReport{message, status, connection_id});
}

}  // namespace vedodado
