#pragma once

// The peer connection's event log, and the log that records nothing.

#include <cstdint>
#include <memory>

#include "webrtc/api/rtc_event_log_output.h"

namespace webrtc {

// One logged event; kinds derive from it.
class RtcEvent {
 public:
  virtual ~RtcEvent() = default;
  int64_t timestamp_us() const { return timestamp_us_; }

 protected:
  explicit RtcEvent(int64_t timestamp_us) : timestamp_us_(timestamp_us) {}

 private:
  int64_t timestamp_us_;
};

class RtcEventLog {
 public:
  // Period that writes every event at once.
  static constexpr int64_t kImmediateOutput = 0;

  virtual ~RtcEventLog() = default;
  // Starts writing to `output`; false (and the output dropped) when refused.
  virtual bool StartLogging(std::unique_ptr<RtcEventLogOutput> output,
                            int64_t output_period_ms) = 0;
  virtual void StopLogging() = 0;
  virtual void Log(std::unique_ptr<RtcEvent> event) = 0;
};

// Refuses to start and drops every event.
class RtcEventLogNull final : public RtcEventLog {
 public:
  bool StartLogging(std::unique_ptr<RtcEventLogOutput> /*output*/,
                    int64_t /*output_period_ms*/) override {
    return false;
  }
  void StopLogging() override {}
  void Log(std::unique_ptr<RtcEvent> /*event*/) override {}
};

}  // namespace webrtc
