// First-frame reports of the stream objects outside rooms. Each goes to the
// sink that the event reporter installs; until one is installed a report goes
// nowhere. Offer and description reports use the engine's event-report entry
// points (rtc/engine/event_report_entries.h), signaling reports
// ReportRtcSignaling.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vedodado {

class EngineContext;

namespace stream_reports {

enum FirstFrameEventType : int32_t {
  kFirstFrameBeginSend = 0,
  kFirstFrameSentEnd = 1,
  kFirstFrameBeginRecv = 2,
  kFirstFrameRecvEnd = 3,
};
enum FirstFrameMediaType : int32_t { kFirstFrameAudio = 0, kFirstFrameVideo = 1 };
enum FirstFrameTraceType : int32_t { kFirstFramePublish = 0, kFirstFrameSubscribe = 1 };
enum FirstFrameSourceType : int32_t { kFirstFrameSourceNone = 0, kFirstFrameExternalCapture = 1 };

struct FirstFrameRecord {
  int32_t event_type = 0;
  int32_t media_type = 0;
  uint16_t counter = 0;
  int32_t trace_type = 0;
  int64_t time_ms = 0;
  bool arrived = false;
  std::string event_session_id;
  int32_t source_type = kFirstFrameSourceNone;
  bool second_flag = false;
  std::string stream_id;

  bool operator==(const FirstFrameRecord&) const = default;
};

// Receiver of the reports. Every operation has an empty default body.
class StreamReportSink {
 public:
  virtual ~StreamReportSink() = default;
  virtual void OnFirstFrame(const std::shared_ptr<EngineContext>& /*context*/,
                            const std::string& /*session_key*/,
                            const FirstFrameRecord& /*record*/) {}
};

// Installs the sink (null uninstalls); calls already running keep theirs.
void SetStreamReportSink(std::shared_ptr<StreamReportSink> sink);
// Installs `sink` only while none is installed; true when it was.
bool SetStreamReportSinkIfUnset(std::shared_ptr<StreamReportSink> sink);

void ReportRtcFirstFrame(const std::shared_ptr<EngineContext>& context,
                         const std::string& session_key, const FirstFrameRecord& record);

}  // namespace stream_reports
}  // namespace vedodado
