// The bridge from the base library's logging (webrtc/ rtc::LogMessage) to
// the engine: every line of info severity or above becomes a log-line event
// (type 1: "log_type", "log_level", "log_content") on the bus of the newest
// engine context. One bridge per process, never removed.
#pragma once

#include <memory>
#include <string>

#include "webrtc/rtc_base/logging.h"

namespace vedodado {

class EngineContext;

class WebrtcLogSink : public rtc::LogSink {
 public:
  WebrtcLogSink() = default;
  ~WebrtcLogSink() override;

  void OnLogMessage(const std::string& message) override;
  void OnLogMessage(const std::string& message, rtc::LoggingSeverity severity) override;
  void OnLogMessage(const std::string& message, rtc::LoggingSeverity severity,
                    const char* tag) override;
};

// One-letter level of a library severity: verbose "T", info "I", warning
// "W", error "E", none "N"; "I" for anything else.
const char* WebrtcSeverityLetter(int severity);

// Creates and registers the bridge on the first call; later calls return
// it unchanged. The level text is not used: the threshold stays info.
WebrtcLogSink* InstallWebrtcLogSink(const std::shared_ptr<EngineContext>& context,
                                    const std::string& level);

}  // namespace vedodado
