#pragma once

// Receives the media engine's event reports (device events, download
// reports). The creator of the media engine implements it; the engine calls
// it on the thread that raised the event.

#include <cstdint>
#include <string>

namespace webrtc {

class EventReportDelegate {
 public:
  virtual ~EventReportDelegate() = default;
  // One report: its category (for example "audio_device_event"), a code,
  // a detail text and the event name.
  virtual void OnEventReport(const std::string& category, int code, const std::string& detail,
                             const std::string& event_name) = 0;
  // One model download report: model name, success, file path, message,
  // model configuration, result code, mode, test-environment flag and the
  // request's extra word. Called on the download thread.
  virtual void OnModelDownloadReport(const std::string& /*name*/, bool /*success*/,
                                     const std::string& /*path*/, const std::string& /*message*/,
                                     const std::string& /*model_config*/, int32_t /*code*/,
                                     uint8_t /*mode*/, uint8_t /*test_environment*/,
                                     const std::string& /*extra*/) {}
};

}  // namespace webrtc
