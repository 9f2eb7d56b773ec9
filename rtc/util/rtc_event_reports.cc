#include "rtc/util/rtc_event_reports.h"

#include <mutex>
#include <utility>

namespace vedodado {
namespace {

std::mutex& RtcEventReportsSinkMutex() {
  static auto* m = new std::mutex();
  return *m;
}
InvokeStatusSink& InvokeSink() {
  static auto* sink = new InvokeStatusSink();
  return *sink;
}
SignalingSink& SignalSink() {
  static auto* sink = new SignalingSink();
  return *sink;
}

}  // namespace

// Installs the sink only when none is installed; answers whether it did.
bool SetInvokeStatusSinkIfUnset(InvokeStatusSink sink) {
  std::lock_guard<std::mutex> lock(RtcEventReportsSinkMutex());
  if (InvokeSink()) return false;
  InvokeSink() = std::move(sink);
  return true;
}

void SetInvokeStatusSink(InvokeStatusSink sink) {
  InvokeStatusSink previous;
  std::lock_guard<std::mutex> lock(RtcEventReportsSinkMutex());
  previous = std::exchange(InvokeSink(), std::move(sink));
}

// Installs the sink only when none is installed; answers whether it did.
bool SetSignalingReportSinkIfUnset(SignalingSink sink) {
  std::lock_guard<std::mutex> lock(RtcEventReportsSinkMutex());
  if (SignalSink()) return false;
  SignalSink() = std::move(sink);
  return true;
}

void SetSignalingReportSink(SignalingSink sink) {
  SignalingSink previous;
  std::lock_guard<std::mutex> lock(RtcEventReportsSinkMutex());
  previous = std::exchange(SignalSink(), std::move(sink));
}

void ReportRtcInvokeStatus(const std::shared_ptr<EngineContext>& context, const std::string& session,
                           const std::string& message, int32_t code, const std::string& api_name,
                           const std::string& stream_id, int32_t value) {
  InvokeStatusSink sink;
  {
    std::lock_guard<std::mutex> lock(RtcEventReportsSinkMutex());
    sink = InvokeSink();
  }
  if (!sink) return;
  InvokeStatusReport report;
  report.session = session;
  report.message = message;
  report.code = code;
  report.api_name = api_name;
  report.stream_id = stream_id;
  report.value = value;
  sink(context, report);
}

void ReportRtcSignaling(const std::shared_ptr<EngineContext>& context, const SignalingReport& report) {
  SignalingSink sink;
  {
    std::lock_guard<std::mutex> lock(RtcEventReportsSinkMutex());
    sink = SignalSink();
  }
  if (sink) sink(context, report);
}

namespace {
IcmpPingSink& PingSink() {
  static auto* sink = new IcmpPingSink();
  return *sink;
}
}  // namespace

// Installs the sink only when none is installed; answers whether it did.
bool SetIcmpPingSinkIfUnset(IcmpPingSink sink) {
  std::lock_guard<std::mutex> lock(RtcEventReportsSinkMutex());
  if (PingSink()) return false;
  PingSink() = std::move(sink);
  return true;
}

void SetIcmpPingSink(IcmpPingSink sink) {
  IcmpPingSink previous;
  std::lock_guard<std::mutex> lock(RtcEventReportsSinkMutex());
  previous = std::exchange(PingSink(), std::move(sink));
}

void ReportRtcIcmpPingEvent(const std::shared_ptr<EngineContext>& context, int32_t result_code,
                            const std::string& host, const std::string& ip, int32_t rtt_ms,
                            float loss_rate) {
  IcmpPingSink sink;
  {
    std::lock_guard<std::mutex> lock(RtcEventReportsSinkMutex());
    sink = PingSink();
  }
  if (!sink) return;
  IcmpPingReport report;
  report.result_code = result_code;
  report.host = host;
  report.ip = ip;
  report.rtt_ms = rtt_ms;
  report.loss_rate = loss_rate;
  sink(context, report);
}

namespace {
ErrorReportSink& ErrorSink() {
  static auto* sink = new ErrorReportSink();
  return *sink;
}
IceWorkerInvokeSink& IceInvokeSink() {
  static auto* sink = new IceWorkerInvokeSink();
  return *sink;
}
}  // namespace

// Installs the sink only when none is installed; answers whether it did.
bool SetErrorReportSinkIfUnset(ErrorReportSink sink) {
  std::lock_guard<std::mutex> lock(RtcEventReportsSinkMutex());
  if (ErrorSink()) return false;
  ErrorSink() = std::move(sink);
  return true;
}

void SetErrorReportSink(ErrorReportSink sink) {
  ErrorReportSink previous;
  std::lock_guard<std::mutex> lock(RtcEventReportsSinkMutex());
  previous = std::exchange(ErrorSink(), std::move(sink));
}

void ReportRtcError(const std::shared_ptr<EngineContext>& context, const std::string& key,
                    const std::string& message, int32_t code) {
  ErrorReportSink sink;
  {
    std::lock_guard<std::mutex> lock(RtcEventReportsSinkMutex());
    sink = ErrorSink();
  }
  if (!sink) return;
  ErrorReport report;
  report.key = key;
  report.message = message;
  report.code = code;
  sink(context, report);
}

// Installs the sink only when none is installed; answers whether it did.
bool SetIceWorkerInvokeSinkIfUnset(IceWorkerInvokeSink sink) {
  std::lock_guard<std::mutex> lock(RtcEventReportsSinkMutex());
  if (IceInvokeSink()) return false;
  IceInvokeSink() = std::move(sink);
  return true;
}

void SetIceWorkerInvokeSink(IceWorkerInvokeSink sink) {
  IceWorkerInvokeSink previous;
  std::lock_guard<std::mutex> lock(RtcEventReportsSinkMutex());
  previous = std::exchange(IceInvokeSink(), std::move(sink));
}

void ReportRtcIceWorkerInvoke(const std::shared_ptr<EngineContext>& context,
                              const std::string& key, const std::string& connection_id) {
  IceWorkerInvokeSink sink;
  {
    std::lock_guard<std::mutex> lock(RtcEventReportsSinkMutex());
    sink = IceInvokeSink();
  }
  if (sink) sink(context, key, connection_id);
}

namespace {
MultiLinkStateSink& StateSink() {
  static auto* sink = new MultiLinkStateSink();
  return *sink;
}
}  // namespace

// Installs the sink only when none is installed; answers whether it did.
bool SetMultiLinkStateSinkIfUnset(MultiLinkStateSink sink) {
  std::lock_guard<std::mutex> lock(RtcEventReportsSinkMutex());
  if (StateSink()) return false;
  StateSink() = std::move(sink);
  return true;
}

void SetMultiLinkStateSink(MultiLinkStateSink sink) {
  MultiLinkStateSink previous;
  std::lock_guard<std::mutex> lock(RtcEventReportsSinkMutex());
  previous = std::exchange(StateSink(), std::move(sink));
}

void ReportRtcMultiLinkState(const std::shared_ptr<EngineContext>& context,
                             const std::string& message, int32_t status,
                             const std::string& connection_id) {
  MultiLinkStateSink sink;
  {
    std::lock_guard<std::mutex> lock(RtcEventReportsSinkMutex());
    sink = StateSink();
  }
  if (sink) sink(context, MultiLinkStateReport{message, status, connection_id});
}

}  // namespace vedodado

