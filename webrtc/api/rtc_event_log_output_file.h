#pragma once

// RtcEventLogOutputFile: an event-log output that writes into a stdio file
// it owns (closed when the output is destroyed), up to a maximum size.
// Used on the thread that runs the event log.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "webrtc/api/rtc_event_log_output.h"

namespace webrtc {

class RtcEventLogOutputFile final : public RtcEventLogOutput {
 public:
  // Takes the file (may be null: the output is then inactive); a
  // `max_size_bytes` of 0 means no limit.
  RtcEventLogOutputFile(FILE* file, size_t max_size_bytes);
  ~RtcEventLogOutputFile() override;
  RtcEventLogOutputFile(const RtcEventLogOutputFile&) = delete;
  RtcEventLogOutputFile& operator=(const RtcEventLogOutputFile&) = delete;

  bool IsActive() const override;
  // Refuses (and stays active) a write that would pass the limit; a failed
  // write closes the file.
  bool Write(const std::string& output) override;
  void Flush() override;
  size_t written_bytes() const { return written_bytes_; }

 private:
  FILE* file_;
  const size_t max_size_bytes_;
  size_t written_bytes_ = 0;
};

}  // namespace webrtc
