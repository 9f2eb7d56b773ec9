#pragma once

// Receives the media engine's event reports (device events, download
// reports). The creator of the media engine implements it; the engine calls
// it on the thread that raised the event.

#include <string>

namespace webrtc {

class EventReportDelegate {
 public:
  virtual ~EventReportDelegate() = default;
  // One report: its category (for example "audio_device_event"), a code,
  // a detail text and the event name.
  virtual void OnEventReport(const std::string& category, int code, const std::string& detail,
                             const std::string& event_name) = 0;
};

}  // namespace webrtc
