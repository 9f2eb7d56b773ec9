#include "src/vexa/nodes/network/resilience_controller/vx_fec_control.h"

#include "webrtc/rtc_base/logging.h"

namespace vexa {

void VXFecControl::set_enabled(bool enabled) {
  enabled_ = enabled;
  if (enabled) state_ = kNormal;
}

void VXFecControl::EnterNormal() {
  state_ = kNormal;
  RTC_LOG(LS_INFO) << "VXFecControl: " << "EnterNormal ";
}

void VXFecControl::update(const VXNetworkInformation& info, int64_t now_ms) {
  if (!enabled_) return;
  if (info.congested) {
    congestion_time_ms_ = now_ms;
    last_loss_time_ms_ = now_ms;
    state_ = kCongest;
    RTC_LOG(LS_INFO) << "VXFecControl: " << "EnterCongest ";
  }
  switch (state_) {
    case kCongest:
      if (info.loss > 0.001f) last_loss_time_ms_ = now_ms;
      if (now_ms - last_loss_time_ms_ > 500) {
        no_fec_time_ms_ = now_ms;
        state_ = kNoFec;
        RTC_LOG(LS_INFO) << "VXFecControl: " << "EnterNoFec ";
      } else if (now_ms - congestion_time_ms_ > 5000) {
        EnterNormal();
      }
      break;
    case kNoFec:
      if (info.loss > 0.0f || now_ms - congestion_time_ms_ > 5500) EnterNormal();
      break;
    case kNormal:
      break;
  }
}

}  // namespace vexa
