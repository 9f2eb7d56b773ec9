#include "rtc/signaling/connection_reports.h"

#include <utility>

#include "rtc/signaling/connection_events.h"

namespace vedodado {
namespace {

void Send(const std::shared_ptr<EngineContext>& context, const char* operation, int32_t event_id,
          std::vector<std::pair<std::string, std::string>> args) {
  ConnectionReport report;
  report.operation = operation;
  report.event_id = event_id;
  report.args = std::move(args);
  SendConnectionReport(context, report);
}

std::string Number(int64_t value) { return std::to_string(value); }

}  // namespace

void ReportRtcInterruptState(const std::shared_ptr<EngineContext>& context, int32_t count,
                             int32_t state, int32_t mapped_error, int32_t raw_error) {
  Send(context, "ReportRtcInterruptState", 0,
       {{"count", Number(count)},
        {"state", Number(state)},
        {"error", Number(mapped_error)},
        {"raw_error", Number(raw_error)}});
}

void ReportRtcSdkCallback(const std::shared_ptr<EngineContext>& context, const std::string& key,
                          const std::string& callback, const std::string& text) {
  Send(context, "ReportRtcSdkCallback", 0, {{"key", key}, {"callback", callback}, {"text", text}});
}

void ReportRtcMultiLinkConfig(const std::shared_ptr<EngineContext>& context,
                              const std::string& message, int32_t config_event) {
  Send(context, "ReportRtcMultiLinkConfig", 74,
       {{"message", message}, {"config_event", Number(config_event)}});
}

void SetCommonServerIpV1(const std::shared_ptr<EngineContext>& context, const std::string& ip) {
  Send(context, "SetCommonServerIpV1", 0, {{"value", ip}});
}

void SetCommonConnectionIdV1(const std::shared_ptr<EngineContext>& context,
                             const std::string& id) {
  Send(context, "SetCommonConnectionIdV1", 0, {{"value", id}});
}

void SetCommonConnectSessionIdV1(const std::shared_ptr<EngineContext>& context,
                                 const std::string& id) {
  Send(context, "SetCommonConnectSessionIdV1", 0, {{"value", id}});
}

void SetCommonField24(const std::shared_ptr<EngineContext>& context, int32_t value) {
  Send(context, "SetCommonField24", 0, {{"value", Number(value)}});
}

void SetCommonField35(const std::shared_ptr<EngineContext>& context, int32_t value) {
  Send(context, "SetCommonField35", 0, {{"value", Number(value)}});
}

void SetCommonField819(const std::shared_ptr<EngineContext>& context, int32_t value) {
  Send(context, "SetCommonField819", 0, {{"value", Number(value)}});
}

void SetCommonField977(const std::shared_ptr<EngineContext>& context, bool value) {
  Send(context, "SetCommonField977", 0, {{"value", value ? "1" : "0"}});
}

void SetCommonField1437(const std::shared_ptr<EngineContext>& context,
                        const std::vector<int32_t>& values) {
  std::string text = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) text += ",";
    text += Number(values[i]);
  }
  text += "]";
  Send(context, "SetCommonField1437", 0, {{"value", text}});
}

int32_t MapInterruptError(int32_t error) {
  switch (error) {
    case 22: return 1;
    case 10049: return 5;
    case 10051: return 3;
    case 10057: return 2;
    case 10065: return 4;
    default: return 0;
  }
}

}  // namespace vedodado
