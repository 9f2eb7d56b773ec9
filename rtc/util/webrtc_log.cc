#include "rtc/util/webrtc_log.h"

#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"

namespace vedodado {

namespace {

constexpr char kDefaultType[] = "Vexa";

void PostLine(const char* type, const char* level, const std::string& message) {
  BusEvent event(kBusEventLogLine, VD_FROM_HERE);
  event.AddArg("log_type", MakeBusArg(std::string(type ? type : kDefaultType)))
      .AddArg("log_level", MakeBusArg(std::string(level)))
      .AddArg("log_content", MakeBusArg(message));
  event.PostToLatest();
}

}  // namespace

const char* WebrtcSeverityLetter(int severity) {
  switch (severity) {
    case rtc::LS_VERBOSE:
      return "T";
    case rtc::LS_INFO:
      return "I";
    case rtc::LS_WARNING:
      return "W";
    case rtc::LS_ERROR:
      return "E";
    case rtc::LS_NONE:
      return "N";
    default:
      return "I";
  }
}

WebrtcLogSink::~WebrtcLogSink() { rtc::LogMessage::RemoveLogToStream(this); }

void WebrtcLogSink::OnLogMessage(const std::string& message) {
  PostLine(kDefaultType, "I", message);
}

void WebrtcLogSink::OnLogMessage(const std::string& message, rtc::LoggingSeverity severity) {
  PostLine(kDefaultType, WebrtcSeverityLetter(severity), message);
}

void WebrtcLogSink::OnLogMessage(const std::string& message, rtc::LoggingSeverity severity,
                                 const char* tag) {
  PostLine(tag ? tag : kDefaultType, WebrtcSeverityLetter(severity), message);
}

WebrtcLogSink* InstallWebrtcLogSink(const std::shared_ptr<EngineContext>&, const std::string&) {
  static WebrtcLogSink* sink = []() {
    auto* created = new WebrtcLogSink();  // lives until the process ends
    rtc::LogMessage::AddLogToStream(created, rtc::LS_INFO);
    return created;
  }();
  return sink;
}

}  // namespace vedodado
