#pragma once

#include <string>

namespace webrtc {

// Where an event log writes its encoded output.
class RtcEventLogOutput {
 public:
  virtual ~RtcEventLogOutput() = default;
  // False once the output cannot take more (closed, full, failed).
  virtual bool IsActive() const = 0;
  // False when the write failed; the output is then inactive.
  virtual bool Write(const std::string& output) = 0;
  virtual void Flush() {}
};

}  // namespace webrtc
