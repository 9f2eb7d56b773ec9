#pragma once

// Thread proxy of an RTP transceiver, typed on the concrete transceiver:
// every call, and the release of the transceiver, on the signaling thread.

#include "webrtc/api/proxy.h"
#include "webrtc/api/rtp_transceiver_interface.h"

namespace webrtc {

BEGIN_PROXY_MAP(RtpTransceiver, RtpTransceiver)
  PROXY_CONSTMETHOD0(cricket::MediaType, media_type)
  PROXY_CONSTMETHOD0(std::optional<std::string>, mid)
  PROXY_CONSTMETHOD0(rtc::scoped_refptr<RtpSenderInterface>, sender)
  PROXY_CONSTMETHOD0(rtc::scoped_refptr<RtpReceiverInterface>, receiver)
  PROXY_CONSTMETHOD0(bool, stopped)
  PROXY_CONSTMETHOD0(RtpTransceiverDirection, direction)
  PROXY_METHOD1(void, SetDirection, RtpTransceiverDirection)
  PROXY_CONSTMETHOD0(std::optional<RtpTransceiverDirection>, current_direction)
  PROXY_CONSTMETHOD0(std::optional<RtpTransceiverDirection>, fired_direction)
  PROXY_METHOD0(void, Stop)
  PROXY_METHOD1(void, SetCodecPreferences, const std::vector<RtpCodecCapability>&)
END_PROXY_MAP()

}  // namespace webrtc
