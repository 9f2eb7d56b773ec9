#pragma once

// Receives the report of one statistics request, on the signaling thread.

#include "webrtc/api/scoped_refptr.h"
#include "webrtc/api/stats/rtc_stats_report.h"
#include "webrtc/rtc_base/ref_count.h"

namespace webrtc {

class RTCStatsCollectorCallback : public rtc::RefCountInterface {
 public:
  virtual void OnStatsDelivered(const rtc::scoped_refptr<const RTCStatsReport>& report) = 0;

 protected:
  ~RTCStatsCollectorCallback() override = default;
};

}  // namespace webrtc
