#pragma once

// Checks of the RTP parameters an application hands to a sender.

#include "webrtc/api/rtc_error.h"
#include "webrtc/api/rtp_parameters.h"

namespace webrtc {

// True when `parameters` ask for something the engine does not implement:
// a mid; on any encoding a codec payload type, FEC, RTX, DTX, ptime, a scale
// factor, a rid or dependency rids; on any encoding but the first a bitrate
// or network priority other than exactly 1.0.
bool UnimplementedRtpParameterHasValue(const RtpParameters& parameters);

// The first change from `old_parameters` that may not be made, or the
// first value of `parameters` out of range; logged at error level. OK when
// there is none.
RTCError CheckRtpParametersInvalidModificationAndValues(
    const RtpParameters& old_parameters, const RtpParameters& parameters);

}  // namespace webrtc
