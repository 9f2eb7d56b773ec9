#include "rtc/stats/stream_outcome_reports.h"

#include <mutex>
#include <utility>

namespace vedodado {
namespace {

std::mutex& StreamOutcomeReportsSinkMutex() {
  static auto* m = new std::mutex();
  return *m;
}
StreamOutcomeSink& Sink() {
  static auto* sink = new StreamOutcomeSink();
  return *sink;
}

void Deliver(const std::shared_ptr<EngineContext>& context, const StreamOutcomeReport& report) {
  StreamOutcomeSink sink;
  {
    std::lock_guard<std::mutex> lock(StreamOutcomeReportsSinkMutex());
    sink = Sink();
  }
  if (sink) sink(context, report);
}

}  // namespace

// Installs the sink only when none is installed; answers whether it did.
bool SetStreamOutcomeSinkIfUnset(StreamOutcomeSink sink) {
  std::lock_guard<std::mutex> lock(StreamOutcomeReportsSinkMutex());
  if (Sink()) return false;
  Sink() = std::move(sink);
  return true;
}

void SetStreamOutcomeSink(StreamOutcomeSink sink) {
  StreamOutcomeSink previous;
  std::lock_guard<std::mutex> lock(StreamOutcomeReportsSinkMutex());
  previous = std::exchange(Sink(), std::move(sink));
}

void ReportRtcPublishFail(const std::shared_ptr<EngineContext>& context, const std::string& key,
                          uint32_t screen, const std::string& event_session_id,
                          uint64_t request_time_ms, int32_t reason, int32_t succeeded) {
  StreamOutcomeReport report;
  report.kind = StreamOutcomeReport::Kind::kPublishFail;
  report.key = key;
  report.flag = screen;
  report.screen = screen;
  report.event_session_id = event_session_id;
  report.request_time_ms = request_time_ms;
  report.reason = reason;
  report.succeeded = succeeded;
  Deliver(context, report);
}

void ReportRtcSubscribeFail(const std::shared_ptr<EngineContext>& context, const std::string& key,
                            const std::string& stream_id, const std::string& user_id,
                            const std::string& event_session_id, uint64_t request_time_ms,
                            int32_t reason, int32_t succeeded) {
  StreamOutcomeReport report;
  report.kind = StreamOutcomeReport::Kind::kSubscribeFail;
  report.key = key;
  report.stream_id = stream_id;
  report.user_id = user_id;
  report.event_session_id = event_session_id;
  report.request_time_ms = request_time_ms;
  report.reason = reason;
  report.succeeded = succeeded;
  Deliver(context, report);
}

void ReportRtcPublishStat(const std::shared_ptr<EngineContext>& context, const std::string& key,
                          uint32_t failed, uint32_t screen, int32_t state, int32_t ice_state,
                          uint64_t request_time_ms, int32_t reason) {
  StreamOutcomeReport report;
  report.kind = StreamOutcomeReport::Kind::kPublishStat;
  report.key = key;
  report.flag = failed;
  report.screen = screen;
  report.state = state;
  report.ice_state = ice_state;
  report.request_time_ms = request_time_ms;
  report.reason = reason;
  Deliver(context, report);
}

void ReportRtcSubscribeStat(const std::shared_ptr<EngineContext>& context, const std::string& key,
                            uint32_t outcome, int32_t state, int32_t ice_state,
                            uint64_t request_time_ms, int32_t reason, const std::string& user_id) {
  StreamOutcomeReport report;
  report.kind = StreamOutcomeReport::Kind::kSubscribeStat;
  report.key = key;
  report.flag = outcome;
  report.state = state;
  report.ice_state = ice_state;
  report.request_time_ms = request_time_ms;
  report.reason = reason;
  report.user_id = user_id;
  Deliver(context, report);
}

}  // namespace vedodado
